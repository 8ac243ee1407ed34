/*
 * Mixes PCM voices in software into a 16-bit stereo output. Each Voice holds its own sample buffer
 * and a 32.32 fixed-point play position that advances by frequency / kOutputRate per output frame.
 * The Mixer keeps raw pointers to registered voices under lock_, which every Voice accessor also
 * takes. renderPass adds each playing voice into an int32 accumulator with linear interpolation
 * and Q16 left and right gains, then clamps the sum to int16. A voice crossing a block boundary
 * notifies its WakeEvent, which can raise a pending counter that waitForRefills polls down to
 * zero.
 */
#include "media/dsound/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace kelp::dsound {

namespace {

// Monotonic nanoseconds, used to time how long a voice takes to start.
std::uint64_t steadyNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Q16 factor of an attenuation in hundredths of a decibel (0 or less).
std::int32_t attenuationQ16(std::int32_t mb) {
    // E.g. -600 gives 10^-0.3 ≈ 0.5012, which is 32846 in Q16. -10000 and below are silent.
    if (mb <= -10000) {
        return 0;
    }
    if (mb >= 0) {
        return 65536;
    }
    return static_cast<std::int32_t>(std::lround(std::pow(10.0, mb / 2000.0) * 65536.0));
}

// 8-bit samples are unsigned and are recentred to the signed 16-bit range. 16-bit samples are
// little-endian and assembled byte by byte, so the data needs no alignment.
template <int Bits>
inline std::int32_t sampleAt(const std::uint8_t* p) {
    if constexpr (Bits == 8) {
        return (std::int32_t(*p) - 128) << 8;
    } else {
        return static_cast<std::int16_t>(std::uint16_t(p[0] | p[1] << 8));
    }
}

} // namespace

// ---- WakeEvent

WakeEvent::~WakeEvent() {
    // A notification still set and counted is uncounted here, so the shared counter does not stay
    // above zero.
    if ((bits_.load() & kNotify) != 0 && pending_ != nullptr) {
        handled();
    }
}

void WakeEvent::notify() {
    // Only a notify that finds the bit clear adds to pending_, so repeated notifies before a wait
    // add one at most.
    std::uint32_t before = bits_.fetch_or(kNotify);
    if ((before & kNotify) == 0) {
        if (pending_ != nullptr) {
            pending_->fetch_add(1);
        }
        bits_.notify_all();
    }
}

// wait never clears the quit bit, so every later wait returns at once.
void WakeEvent::quit() {
    bits_.fetch_or(kQuit);
    bits_.notify_all();
}

// Sleeps while no bit is set, then clears the notify bit and returns the bits it saw, e.g. kNotify
// | kQuit. handled undoes notify's increment of pending_.
std::uint32_t WakeEvent::wait() {
    for (;;) {
        std::uint32_t seen = bits_.load();
        if (seen == 0) {
            bits_.wait(0);
            continue;
        }
        // fetch_and returns the bits from before the clear. Zero means another waiter took the
        // notify, so this one waits again.
        seen = bits_.fetch_and(~kNotify);
        if (seen != 0) {
            return seen;
        }
    }
}

void WakeEvent::handled() {
    if (pending_ != nullptr) {
        pending_->fetch_sub(1);
    }
}

// ---- Voice

Voice::Voice(std::shared_ptr<Mixer> mixer, const PcmFormat& format, std::size_t bytes, bool ring)
    : mixer_(std::move(mixer)), format_(format), data_(bytes, silenceByte(format)), ring_(ring) {
    // Only whole frames count, and the starting frequency is clamped into the allowed range.
    frames_ = format.blockAlign == 0 ? 0 : bytes / format.blockAlign;
    frequency_ = std::clamp(format.samplesPerSec, kMinFrequency, kMaxSampleRate);
    updateStep();
}

Voice::~Voice() {
    // Unregistering under the mixer's lock means a render pass that is running finishes before the
    // pointer is removed.
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    auto& voices = mixer_->voices_;
    voices.erase(std::remove(voices.begin(), voices.end(), this), voices.end());
}

void Voice::updateStep() {
    // A voice at half kOutputRate steps 2^31, which is half a source frame per output frame.
    step_ = (std::uint64_t(frequency_) << 32) / kOutputRate;
}

// Pan attenuates only the far side. Pan +600 keeps right at 65536 and sets left to about 32846;
// each side is then multiplied by the volume in Q16, with rounding.
void Voice::updateGains() {
    std::int32_t volume = attenuationQ16(gainMb_);
    std::int32_t left = attenuationQ16(panMb_ > 0 ? -panMb_ : 0);
    std::int32_t right = attenuationQ16(panMb_ < 0 ? panMb_ : 0);
    gainLeft_ = static_cast<std::int32_t>((std::int64_t(volume) * left + 32768) >> 16);
    gainRight_ = static_cast<std::int32_t>((std::int64_t(volume) * right + 32768) >> 16);
}

// Start latency is measured from the first play of a stopped voice. An empty buffer never plays,
// and ring voices always loop.
void Voice::play(bool looping) {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    if (!playing_) {
        playRequestNs_ = steadyNs();
        startLatencyNs_.store(0);
    }
    playing_ = frames_ > 0;
    looping_ = looping || ring_;
}

void Voice::stop() {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    playing_ = false;
}

bool Voice::isPlaying() const {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    return playing_;
}

// Drops any part of a frame, and an offset at or past the end wraps to 0. E.g. byte 10 in a 4-byte
// stereo frame format is frame 2.
void Voice::setCursor(std::size_t byte) {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    std::uint64_t frame = format_.blockAlign == 0 ? 0 : byte / format_.blockAlign;
    if (frame >= frames_) {
        frame = 0;
    }
    position_ = frame << 32;
}

// play is the byte of the current frame. write lies ahead of it by the frames the next pass may
// read, wrapping around the buffer, and equals play while the voice is stopped. played counts
// every frame passed, across laps, in bytes.
void Voice::cursors(std::size_t* play, std::size_t* write, std::uint64_t* played) const {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    const std::uint64_t frame = position_ >> 32;
    const std::size_t playByte = static_cast<std::size_t>(frame * format_.blockAlign);
    if (play != nullptr) {
        *play = playByte;
    }
    if (played != nullptr) {
        *played = playedFrames_ * format_.blockAlign;
    }
    if (write != nullptr && !playing_) {
        *write = playByte;
    } else if (write != nullptr) {
        // The frames one pass may read at this rate, and the one after for interpolation.
        std::uint64_t lead = ((std::uint64_t(kMaxPullFrames) * step_) >> 32) + 2;
        if (frames_ > 1) {
            lead = std::min<std::uint64_t>(lead, frames_ - 1);
        } else {
            lead = 0;
        }
        std::uint64_t w = frames_ == 0 ? 0 : (frame + lead) % frames_;
        *write = static_cast<std::size_t>(w * format_.blockAlign);
    }
}

// Gain can only attenuate: -10000..0 hundredths of a decibel.
bool Voice::setGainMb(std::int32_t mb) {
    if (mb < -10000 || mb > 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    gainMb_ = mb;
    updateGains();
    return true;
}

std::int32_t Voice::gainMb() const {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    return gainMb_;
}

// Negative pans attenuate the right side and positive pans the left.
bool Voice::setPanMb(std::int32_t mb) {
    if (mb < -10000 || mb > 10000) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    panMb_ = mb;
    updateGains();
    return true;
}

std::int32_t Voice::panMb() const {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    return panMb_;
}

bool Voice::setFrequency(std::uint32_t hz) {
    if (hz < kMinFrequency || hz > kMaxSampleRate) {
        return false;
    }
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    frequency_ = hz;
    updateStep();
    return true;
}

std::uint32_t Voice::frequency() const {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    return frequency_;
}

void Voice::setBlockNotify(std::size_t blockBytes, WakeEvent* event) {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    blockBytes_ = blockBytes;
    event_ = event;
}

// Mixing past this count, measured like played, is silent while the cursor keeps moving.
void Voice::setDataEnd(std::uint64_t playedBytes) {
    std::lock_guard<std::mutex> guard(mixer_->lock_);
    dataEndFrames_ = format_.blockAlign == 0 ? 0 : playedBytes / format_.blockAlign;
}

// E.g. left 3, frac 0 and step 2^31 (half speed): limit = 2 << 32, and (limit - 0) / step + 1 = 5
// output frames, the last one reading frame 2 exactly.
std::size_t Voice::framesBeforeDataEnd(std::size_t frames) const {
    if (dataEndFrames_ <= playedFrames_ || frames == 0) {
        return 0;
    }
    // The frame under the play cursor is frame playedFrames_ of the count. Output frame i reads
    // the frame at frac + i x step from it, and the one after when that falls between frames:
    // both must lie before the end.
    const std::uint64_t left = dataEndFrames_ - playedFrames_;
    const std::uint64_t frac = position_ & 0xFFFFFFFFu;
    const std::uint64_t last = frac + (frames - 1) * step_;
    // Rounding last up to whole frames gives the highest frame any output frame reads.
    if (((last + 0xFFFFFFFFu) >> 32) < left) {
        return frames;
    }
    // Here left is no more than the frames one pass reads.
    const std::uint64_t limit = (left - 1) << 32;
    if (limit < frac) {
        return 0;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(frames, (limit - frac) / step_ + 1));
}

// Chooses the template for the format. Anything that is not 8-bit is read as 16-bit.
void Voice::mixRun(std::int32_t* acc, std::size_t frames, bool audible) {
    const bool stereo = format_.channels == 2;
    if (format_.bitsPerSample == 8) {
        stereo ? mixFrames<8, 2>(acc, frames, audible) : mixFrames<8, 1>(acc, frames, audible);
    } else {
        stereo ? mixFrames<16, 2>(acc, frames, audible) : mixFrames<16, 1>(acc, frames, audible);
    }
}

template <int Bits, int Channels>
void Voice::mixFrames(std::int32_t* acc, std::size_t frames, bool audible) {
    constexpr int kSampleBytes = Bits / 8;
    constexpr int kFrameBytes = kSampleBytes * Channels;
    const std::uint8_t* base = data_.data();
    const std::uint64_t total = frames_;
    const std::int32_t gl = gainLeft_;
    const std::int32_t gr = gainRight_;
    // A silent run still moves the position and counts frames, so the cursor keeps going past the
    // data end.
    const bool silent = !audible || (gl == 0 && gr == 0);
    std::uint64_t pos = position_;
    // The frames the position passed: its whole frames at the end, plus every lap, less those
    // at the start.
    std::uint64_t passed = 0;
    const std::uint64_t startFrame = pos >> 32;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint64_t index = pos >> 32;
        if (!silent) {
            const auto frac = static_cast<std::int64_t>(pos & 0xFFFFFFFFu);
            std::uint64_t next = index + 1;
            // At the last frame, a looping voice interpolates toward frame 0 and a one-shot voice
            // repeats its last frame.
            if (next >= total) {
                next = looping_ ? 0 : index;
            }
            const std::uint8_t* p0 = base + index * kFrameBytes;
            const std::uint8_t* p1 = base + next * kFrameBytes;
            std::int32_t l0 = sampleAt<Bits>(p0);
            std::int32_t l1 = sampleAt<Bits>(p1);
            std::int32_t left = l0;
            if (frac != 0) {
                // Linear interpolation with a 32-bit fraction: halfway between 1000 and 2000 gives
                // 1500.
                left = l0 + static_cast<std::int32_t>((std::int64_t(l1 - l0) * frac) >> 32);
            }
            std::int32_t right = left;
            if constexpr (Channels == 2) {
                std::int32_t r0 = sampleAt<Bits>(p0 + kSampleBytes);
                std::int32_t r1 = sampleAt<Bits>(p1 + kSampleBytes);
                right = r0;
                if (frac != 0) {
                    right = r0 + static_cast<std::int32_t>((std::int64_t(r1 - r0) * frac) >> 32);
                }
            }
            // Q16 gain: 65536 passes the sample through unchanged.
            acc[2 * i] += (left * gl) >> 16;
            acc[2 * i + 1] += (right * gr) >> 16;
        }
        pos += step_;
        // A high rate over a tiny buffer can pass the end more than once in one step; laps counts
        // the wraps.
        if ((pos >> 32) >= total) {
            const std::uint64_t laps = (pos >> 32) / total;
            passed += total * laps;
            if (looping_) {
                pos -= (total << 32) * laps;
            } else {
                // A one-shot voice stops at its end and starts from the beginning next time.
                playing_ = false;
                passed = total;
                pos = 0;
                break;
            }
        }
    }
    // E.g. starting at frame 10 and ending at frame 3 after one lap of 100 frames: 100 + 3 - 10 =
    // 93 frames played.
    playedFrames_ += passed + (pos >> 32) - startFrame;
    position_ = pos;
}

// Mixes audible frames up to the data end, then a silent run for the rest. It notifies event_ if
// the play byte moved into another blockBytes_ block.
void Voice::mixInto(std::int32_t* acc, std::size_t frames, std::uint64_t passNs) {
    if (frames_ == 0) {
        playing_ = false;
        return;
    }
    if (startLatencyNs_.load(std::memory_order_relaxed) == 0) {
        // Latency runs from play to the first pass that mixes the voice. It is at least 1, so 0
        // keeps meaning not yet measured.
        startLatencyNs_.store(
            std::max<std::uint64_t>(1, passNs - std::min(passNs, playRequestNs_)));
    }
    const std::uint64_t beforeByte = (position_ >> 32) * format_.blockAlign;
    const std::size_t audible = dataEndFrames_ == UINT64_MAX ? frames : framesBeforeDataEnd(frames);
    mixRun(acc, audible, true);
    if (audible < frames && playing_) {
        // Past the end of the data: silence, the cursor going on.
        mixRun(acc + 2 * audible, frames - audible, false);
    }
    if (event_ != nullptr && blockBytes_ > 0) {
        const std::uint64_t afterByte = (position_ >> 32) * format_.blockAlign;
        // E.g. with blockBytes 4096, moving from byte 4000 to 4200 enters block 1 and notifies. A
        // wrap back to a lower block also differs and notifies.
        if (afterByte / blockBytes_ != beforeByte / blockBytes_) {
            event_->notify();
        }
    }
}

// ---- Mixer

std::shared_ptr<Mixer> Mixer::create() {
    return std::shared_ptr<Mixer>(new Mixer());
}

// Only mono or stereo formats that isPlayablePcm accepts get a voice. Each voice holds a
// shared_ptr to the mixer, so the mixer lives at least as long as its voices.
std::shared_ptr<Voice> Mixer::createVoice(const PcmFormat& format, std::size_t bytes, bool ring) {
    if (format.channels < 1 || format.channels > 2 || !isPlayablePcm(format)) {
        return nullptr;
    }
    std::shared_ptr<Voice> voice(new Voice(shared_from_this(), format, bytes, ring));
    std::lock_guard<std::mutex> guard(lock_);
    voices_.push_back(voice.get());
    return voice;
}

std::size_t Mixer::voiceCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return voices_.size();
}

void Mixer::renderPass(std::int16_t* out, std::size_t frames) {
    // The accumulator holds one pass; render and renderSettled split requests so no pass exceeds
    // kMaxPullFrames.
    std::int32_t acc[2 * kMaxPullFrames];
    std::memset(acc, 0, sizeof(std::int32_t) * 2 * frames);
    const std::uint64_t now = steadyNs();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (Voice* voice : voices_) {
            if (voice->playing_) {
                voice->mixInto(acc, frames, now);
            }
        }
    }
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        // Voices are summed without limits, and saturation happens only here.
        out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
    }
}

void Mixer::render(std::int16_t* out, std::size_t frames) {
    while (frames > 0) {
        std::size_t n = std::min(frames, kMaxPullFrames);
        renderPass(out, n);
        out += 2 * n;
        frames -= n;
    }
}

// Waits after each pass for the refills that pass triggered, so refilled data is in place before
// the next pass reads it.
void Mixer::renderSettled(std::int16_t* out, std::size_t frames) {
    while (frames > 0) {
        std::size_t n = std::min(frames, kMaxPullFrames);
        renderPass(out, n);
        waitForRefills();
        out += 2 * n;
        frames -= n;
    }
}

// Polls every 20 microseconds, and returns false if refills are still pending when the deadline
// passes.
bool Mixer::waitForRefills(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pending_.load() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

} // namespace kelp::dsound
