/*
 * Drives linear volume fades of an AudioFaderTarget's channels from a table of slots. addFade
 * fills a slot, startFade and stopFade keep a count of running fades, and tick moves each running
 * fade one step on the fader's own clock. The first running fade wakes a timer thread, which is
 * created once and calls tick each period. When the count falls to zero the thread parks, and only
 * the destructor ends it.
 */
#include "media/audio/audiofader.h"

#include <chrono>

namespace nov {

AudioFader::AudioFader(bool timerThread) : timerThread_(timerThread) {}

AudioFader::~AudioFader() {
    {
        // The flag is set under the timer lock before the notify, so a loop that is about to wait
        // cannot miss it.
        std::lock_guard<std::mutex> guard(timerLock_);
        timerQuit_ = true;
    }
    timerWake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AudioFader::setTarget(AudioFaderTarget* target) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    target_ = target;
}

bool AudioFader::valid(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < fades_.size();
}

std::int32_t AudioFader::addFade(std::int32_t channel, std::int32_t volume, std::int32_t duration) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (target_ == nullptr || channel == -1) {
        return -1;
    }
    // Only one fade per channel: an older one is stopped and its slot freed, which also lowers the
    // running count.
    for (std::size_t i = 0; i < fades_.size(); ++i) {
        if (fades_[i].used && fades_[i].channel == channel) {
            removeFade(static_cast<std::int32_t>(i));
        }
    }
    std::size_t index = 0;
    while (index < fades_.size() && fades_[index].used) {
        ++index;
    }
    if (index == fades_.size()) {
        fades_.emplace_back();
    }
    SoundFade& fade = fades_[index];
    fade.used = true;
    fade.running = false;
    fade.channel = channel;
    fade.from = target_->getVolume(channel);
    fade.to = volume;
    // Times are in fader ticks, not wall time: at clock 50 a duration of 200 ends at 250, after 20
    // running ticks. A duration of zero or less finishes on the first tick.
    fade.start = clock_;
    fade.end = clock_ + duration;
    return static_cast<std::int32_t>(index);
}

void AudioFader::startFade(std::int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!valid(index) || !fades_[index].used || fades_[index].running) {
        return;
    }
    fades_[index].running = true;
    // Without a timer thread the flag is still set, but the caller must call tick. The thread is
    // created once and afterwards only woken.
    if (running_ == 0 && !timerRunning_) {
        timerRunning_ = true;
        if (timerThread_) {
            {
                std::lock_guard<std::mutex> timer(timerLock_);
                timerActive_ = true;
            }
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { timerLoop(); });
            }
            timerWake_.notify_all();
        }
    }
    ++running_;
}

void AudioFader::stopFade(std::int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!valid(index) || !fades_[index].used || !fades_[index].running) {
        return;
    }
    fades_[index].running = false;
    // lock_ is held while timerLock_ is taken, which is the only order in which both locks are
    // held together.
    if (--running_ == 0) {
        timerRunning_ = false;
        std::lock_guard<std::mutex> timer(timerLock_);
        timerActive_ = false;
    }
}

void AudioFader::finishFade(std::int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!valid(index) || !fades_[index].used || !fades_[index].running) {
        return;
    }
    if (target_ != nullptr) {
        target_->setVolume(fades_[index].channel, fades_[index].to);
    }
    stopFade(index);
}

void AudioFader::removeFade(std::int32_t index) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!valid(index) || !fades_[index].used) {
        return;
    }
    stopFade(index);
    fades_[index].used = false;
}

void AudioFader::tick() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A tick of the timer thread that comes after the last fade stopped changes nothing.
    if (target_ == nullptr || (timerThread_ && !timerRunning_)) {
        return;
    }
    clock_ += kTickMs;
    for (std::size_t i = 0; i < fades_.size(); ++i) {
        SoundFade& fade = fades_[i];
        if (!fade.used || !fade.running) {
            continue;
        }
        // The divisor is positive because clock_ has already moved past start. Example: from 0 to
        // 10000 with start 0 and end 100, clock 30 gives 3000.
        if (fade.end - clock_ > 0) {
            // 64-bit products: long fades do not overflow.
            const std::int64_t value = fade.from + (clock_ - fade.start) *
                                                       (std::int64_t(fade.to) - fade.from) /
                                                       (fade.end - fade.start);
            target_->setVolume(fade.channel, static_cast<std::int32_t>(value));
        } else {
            target_->setVolume(fade.channel, fade.to);
            stopFade(static_cast<std::int32_t>(i));
        }
    }
}

bool AudioFader::isTimerRunning() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return timerRunning_;
}

std::int32_t AudioFader::clock() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<std::int32_t>(clock_);
}

void AudioFader::timerLoop() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(kTickMs);
    // The timer lock is released around tick, which takes the fader lock. Holding it there would
    // deadlock with stopFade, which takes the timer lock while holding the fader lock.
    std::unique_lock<std::mutex> timer(timerLock_);
    auto next = Clock::now() + period;
    for (;;) {
        if (timerQuit_) {
            return;
        }
        if (!timerActive_) {
            timerWake_.wait(timer, [this] { return timerQuit_ || timerActive_; });
            next = Clock::now() + period;
            continue;
        }
        // True only on quit. A deactivation is seen only after this tick, which then returns early
        // because timerRunning_ is false.
        if (timerWake_.wait_until(timer, next, [this] { return timerQuit_; })) {
            return;
        }
        next += period;
        // A loop that falls behind resyncs to now instead of replaying the ticks it missed.
        if (next < Clock::now()) {
            next = Clock::now() + period;
        }
        timer.unlock();
        tick();
        timer.lock();
    }
}

} // namespace nov
