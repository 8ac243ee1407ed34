/*
 * Runs the scenario's numbered timers as timer tasks that post timer events to the event manager,
 * and keeps the handlers waiting for them. The source owns the timers in a map by id and indexes
 * raw handler pointers by timer id; each handler enters the index when built and leaves it when
 * destroyed. A repeating firing that cannot be delivered becomes a missed count, sent later with
 * the next post or when the manager returns to waiting. Pause notifications cancel scheduled
 * timers and keep their time left, the last resume rearms them, and save and load carry the timers
 * with that time.
 */
#include "enginecore/timerevents.h"

#include "enginecore/eventmanager.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/codepointer.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace nov {

namespace {

// Marker that opens the saved record; load checks it before reading anything else.
constexpr char kTag[4] = {'T', 'E', 'v', 'S'};
constexpr std::uint64_t kNsPerMs = 1'000'000;
// One below the int32 maximum so that missed_ + 1 in post cannot overflow.
constexpr std::int32_t kMaxMissed = std::numeric_limits<std::int32_t>::max() - 1;

// Zero and negative times give 0; 250 ms gives 250,000,000 ns, and even the int32 maximum fits in
// 64 bits once multiplied.
std::uint64_t msToNs(std::int32_t ms) {
    return ms > 0 ? static_cast<std::uint64_t>(ms) * kNsPerMs : 0;
}

} // namespace

// ---- TimerEvent

const char* TimerEvent::typeName() const {
    return TimerEventSource::kTypeName;
}

std::int32_t TimerEvent::param(std::uint32_t index) const {
    if (index == 0) {
        return timerId_;
    }
    if (index == 1) {
        return count_;
    }
    return 0;
}

// ---- TimerEventHandler

TimerEventHandler::TimerEventHandler(TimerEventSource& source, std::int32_t codePosition,
                                     std::int32_t runCount, std::int32_t timerId)
    : ManagedEventHandlerBase(codePosition, runCount), source_(&source), timerId_(timerId) {
    // A multimap, because one timer id can have several handlers; the handler enters itself so the
    // source can find it by id.
    source.handlers_.emplace(timerId, this);
}

// source_ is null once the source is destroyed, and then there is no index left to leave.
TimerEventHandler::~TimerEventHandler() {
    if (source_ != nullptr) {
        source_->unindex(*this);
    }
}

const char* TimerEventHandler::typeName() const {
    return TimerEventSource::kTypeName;
}

bool TimerEventHandler::matches(const ManagedEvent& event) const {
    // Compares the pointers, not the text: only events returning this exact constant pass, and the
    // cast then confirms the type before the id is read.
    if (event.typeName() != TimerEventSource::kTypeName) {
        return false;
    }
    const auto* timerEvent = dynamic_cast<const TimerEvent*>(&event);
    return timerEvent != nullptr && timerEvent->timerId() == timerId_;
}

// ---- TimerEventTimer

TimerEventTimer::TimerEventTimer(TimerEventSource& source, std::int32_t id, std::int32_t delayMs,
                                 std::int32_t intervalMs, bool catchUp)
    : source_(source), id_(id), delayMs_(std::max(delayMs, 0)),
      intervalMs_(std::max(intervalMs, 0)), catchUp_(catchUp) {}

void TimerEventTimer::run() {
    EventManager* manager = source_.eventManager();
    // With no manager the firing is dropped and not counted as missed.
    if (manager == nullptr) {
        return;
    }
    // A one-shot timer posts whatever the manager's state and then stops itself, so it reads as
    // not started and can be started again.
    if (intervalMs_ == 0) {
        post();
        source_.stop(*this);
        return;
    }
    // Late when the firing came at least one interval after its due time: with a 100 ms interval,
    // 130 ms late is late and 60 ms is not.
    const bool late = getFiredNow() - getFiredDue() >= msToNs(intervalMs_);
    if (late || manager->queuedEventCount() != 0 || manager->state() != EventManager::kWaiting) {
        countMissed();
    } else {
        post();
    }
}

void TimerEventTimer::countMissed() {
    // Saturates at kMaxMissed, so post's count stays in range.
    if (missed_ < kMaxMissed) {
        ++missed_;
    }
}

void TimerEventTimer::post() {
    // The count covers this firing plus the missed ones: 3 missed gives count 4. The missed count
    // is cleared even if no manager takes the event.
    auto event = std::make_shared<TimerEvent>(id_, missed_ + 1);
    missed_ = 0;
    if (EventManager* manager = source_.eventManager()) {
        manager->postEvent(std::move(event));
    }
}

std::uint64_t TimerEventTimer::timeLeftNs() const {
    if (paused_) {
        return remaining_;
    }
    if (!isScheduled()) {
        return 0;
    }
    const std::uint64_t now = kelp::core::getTimerTaskTime();
    // The unsigned difference is cast to signed, so a due time already past gives a negative
    // value, which is reported as 0.
    const auto left = static_cast<std::int64_t>(getDue() - now);
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

// ---- TimerEventSource

TimerEventSource::TimerEventSource(std::shared_ptr<QelReader> scenario)
    : scenario_(std::move(scenario)) {}

TimerEventSource::~TimerEventSource() {
    for (auto& [id, handler] : handlers_) {
        // Clears each handler's back pointer so that a handler destroyed after the source does not
        // call unindex on it.
        handler->source_ = nullptr;
    }
}

void TimerEventSource::unindex(TimerEventHandler& handler) {
    auto [first, last] = handlers_.equal_range(handler.timerId_);
    for (auto it = first; it != last; ++it) {
        // Only this handler's entry is erased; other handlers of the same timer stay indexed.
        if (it->second == &handler) {
            handlers_.erase(it);
            return;
        }
    }
}

TimerEventTimer* TimerEventSource::findTimer(std::int32_t id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? nullptr : it->second.get();
}

void TimerEventSource::removeHandlersOf(std::int32_t id) {
    // Without an event manager nothing is removed, and the handlers stay in the index.
    if (manager_ == nullptr) {
        return;
    }
    // Each removal destroys the handler, which leaves the index.
    std::vector<TimerEventHandler*> handlers;
    // The pointers are copied first so the loop never walks entries that are erased during the
    // removals.
    auto [first, last] = handlers_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        handlers.push_back(it->second);
    }
    for (TimerEventHandler* handler : handlers) {
        manager_->removeHandlerObject(handler);
    }
}

void TimerEventSource::createTimer(std::int32_t id, std::int32_t delayMs, std::int32_t intervalMs,
                                   bool catchUp) {
    // Removing first takes the old timer's handlers out of the manager, and the new timer starts
    // out stopped.
    removeTimer(id);
    timers_[id] = std::make_shared<TimerEventTimer>(*this, id, delayMs, intervalMs, catchUp);
}

void TimerEventSource::removeTimer(std::int32_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    removeHandlersOf(id);
    timers_.erase(id);
}

void TimerEventSource::removeTimerRange(std::int32_t first, std::int32_t last) {
    // Only the ids that exist: a wide range costs no more than the timers there are.
    auto from = timers_.lower_bound(first);
    // Ids are collected first because removeTimer erases map entries, which would break the
    // running iterator.
    std::vector<std::int32_t> ids;
    for (auto it = from; it != timers_.end() && it->first <= last; ++it) {
        ids.push_back(it->first);
    }
    for (std::int32_t id : ids) {
        removeTimer(id);
    }
}

void TimerEventSource::removeAllTimers() {
    // Handlers leave the manager only when there is one, but the timers are cleared in every case.
    if (manager_ != nullptr) {
        std::vector<TimerEventHandler*> handlers;
        for (auto& [id, handler] : handlers_) {
            handlers.push_back(handler);
        }
        for (TimerEventHandler* handler : handlers) {
            manager_->removeHandlerObject(handler);
        }
    }
    timers_.clear();
}

void TimerEventSource::arm(TimerEventTimer& timer, std::uint64_t delayNs) {
    const std::uint64_t interval = msToNs(timer.intervalMs_);
    // A repeating timer never fires with zero delay: with a 500 ms interval and delay 0 the first
    // firing comes after 500 ms, while a one-shot timer with delay 0 is scheduled at once.
    if (interval != 0 && delayNs == 0) {
        delayNs = interval;
    }
    // While paused the delay is kept as remaining_, and onResume arms the timer with it later.
    if (pauseDepth_ > 0) {
        timer.paused_ = true;
        timer.remaining_ = delayNs;
        kelp::core::TimerTask::cancel(&timer);
        return;
    }
    timer.paused_ = false;
    if (interval == 0) {
        kelp::core::TimerTask::scheduleOnceFromTaskTimeNs(&timer, delayNs);
    } else if (timer.catchUp_) {
        kelp::core::TimerTask::schedulePeriodicFromTaskTimeNs(&timer, delayNs, interval);
    } else {
        kelp::core::TimerTask::scheduleRepeatFromTaskTimeNs(&timer, delayNs, interval);
    }
}

void TimerEventSource::start(TimerEventTimer& timer) {
    // Only a stopped timer is armed, so starting twice does not restart the delay.
    if (timer.started_) {
        return;
    }
    timer.started_ = true;
    arm(timer, msToNs(timer.delayMs_));
}

void TimerEventSource::stop(TimerEventTimer& timer) {
    if (!timer.started_) {
        return;
    }
    // Clearing the missed count and the kept time makes a later start begin with the full delay
    // and no old misses.
    timer.started_ = false;
    timer.paused_ = false;
    timer.missed_ = 0;
    timer.remaining_ = 0;
    kelp::core::TimerTask::cancel(&timer);
}

void TimerEventSource::startTimer(std::int32_t id) {
    if (TimerEventTimer* timer = findTimer(id)) {
        start(*timer);
    }
}

void TimerEventSource::stopTimer(std::int32_t id) {
    if (TimerEventTimer* timer = findTimer(id)) {
        stop(*timer);
    }
}

void TimerEventSource::startTimerRange(std::int32_t first, std::int32_t last) {
    // Iterates the map directly because start and stop leave its entries in place; a first above
    // last selects nothing.
    for (auto it = timers_.lower_bound(first); it != timers_.end() && it->first <= last; ++it) {
        start(*it->second);
    }
}

void TimerEventSource::stopTimerRange(std::int32_t first, std::int32_t last) {
    for (auto it = timers_.lower_bound(first); it != timers_.end() && it->first <= last; ++it) {
        stop(*it->second);
    }
}

void TimerEventSource::startAllTimers() {
    for (auto& [id, timer] : timers_) {
        start(*timer);
    }
}

void TimerEventSource::stopAllTimers() {
    for (auto& [id, timer] : timers_) {
        stop(*timer);
    }
}

std::shared_ptr<TimerEventHandler> TimerEventSource::createTimerHandler(std::int32_t codePosition,
                                                                        std::int32_t runCount,
                                                                        std::int32_t timerId) {
    // Returns null for an unknown timer id, so neither the command nor readHandler can create a
    // handler for a timer that does not exist.
    if (findTimer(timerId) == nullptr) {
        return nullptr;
    }
    return std::make_shared<TimerEventHandler>(*this, codePosition, runCount, timerId);
}

// ---- event type

void TimerEventSource::writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) {
    // Written through param, so any event gives its id and count; readEvent reads the two back as
    // unsigned values cast to int32.
    writeI32(out, event.param(0));
    writeI32(out, event.param(1));
}

std::shared_ptr<ManagedEvent> TimerEventSource::readEvent(kelp::io::InputStream& in) {
    const auto id = static_cast<std::int32_t>(kelp::io::readU32(in));
    const auto count = static_cast<std::int32_t>(kelp::io::readU32(in));
    return std::make_shared<TimerEvent>(id, count);
}

void TimerEventSource::writeHandler(kelp::io::OutputStream& out,
                                    const ManagedEventHandler& handler) {
    const auto* timerHandler = dynamic_cast<const TimerEventHandler*>(&handler);
    // A handler of another type aborts the write with an IO exception.
    if (timerHandler == nullptr) {
        throw kelp::io::IOException();
    }
    writeCodePointer(out, *scenario_, timerHandler->codePosition());
    writeI32(out, timerHandler->runCount());
    writeI32(out, timerHandler->timerId());
}

std::shared_ptr<ManagedEventHandler> TimerEventSource::readHandler(kelp::io::InputStream& in) {
    const std::int32_t codePosition = readCodePointer(in, *scenario_);
    const auto runCount = static_cast<std::int32_t>(kelp::io::readU32(in));
    const auto timerId = static_cast<std::int32_t>(kelp::io::readU32(in));
    // Yields null unless a timer with that id already exists in this source.
    return createTimerHandler(codePosition, runCount, timerId);
}

void TimerEventSource::onManagerStateChanged() {
    // Acts only when the manager is waiting with an empty queue, the same condition under which
    // run posts at once.
    if (manager_ == nullptr || manager_->queuedEventCount() != 0 ||
        manager_->state() != EventManager::kWaiting) {
        return;
    }
    for (auto& [id, timer] : timers_) {
        // Sends at most one event per call, for the lowest id with misses; its count is the missed
        // count alone, since no new firing comes with it: 3 missed gives count 3.
        if (timer->started_ && timer->missed_ >= 1) {
            auto event = std::make_shared<TimerEvent>(id, timer->missed_);
            timer->missed_ = 0;
            manager_->postEvent(std::move(event));
            return;
        }
    }
}

// ---- pause

void TimerEventSource::onPause(const PauseEvent& /*event*/) {
    // Only the first of nested pauses acts; later ones only deepen the count.
    if (pauseDepth_++ != 0) {
        return;
    }
    for (auto& [id, timer] : timers_) {
        if (timer->started_ && !timer->paused_ && timer->isScheduled()) {
            // The time left is read before paused_ is set, so it is measured from the due time and
            // not taken from the old remaining_.
            timer->remaining_ = timer->timeLeftNs();
            timer->paused_ = true;
            kelp::core::TimerTask::cancel(timer.get());
        }
    }
}

void TimerEventSource::onResume(const PauseEvent& /*event*/) {
    // A resume with no pause pending is ignored, so the depth never goes below 0; only the last
    // resume rearms.
    if (pauseDepth_ == 0 || --pauseDepth_ != 0) {
        return;
    }
    for (auto& [id, timer] : timers_) {
        if (timer->started_ && timer->paused_) {
            // For a repeating timer a kept time of 0 becomes one full interval in arm.
            arm(*timer, timer->remaining_);
        }
    }
}

// ---- saved state

bool TimerEventSource::reset() {
    // Unlike removeAllTimers, this clears the map without asking the manager to drop any handlers.
    timers_.clear();
    return true;
}

void TimerEventSource::save(kelp::io::OutputStream& out) {
    writeBytes(out, std::string_view(kTag, 4));
    writeU32(out, static_cast<std::uint32_t>(timers_.size()));
    for (const auto& [id, timer] : timers_) {
        writeI32(out, id);
        writeI32(out, timer->delayMs_);
        writeI32(out, timer->intervalMs_);
        writeU8(out, timer->catchUp_ ? 1 : 0);
        writeU8(out, timer->started_ ? 1 : 0);
        // Only started timers carry the missed count and time left, matching what load reads.
        if (timer->started_) {
            writeI32(out, timer->missed_);
            kelp::io::writeU64(out, timer->timeLeftNs());
        }
    }
}

bool TimerEventSource::load(kelp::io::InputStream& in) {
    std::string tag = kelp::io::readFixedString(in, 4);
    // A wrong marker fails before any timer changes; timers already present stay, and only ids in
    // the record are replaced.
    if (tag != std::string_view(kTag, 4)) {
        return false;
    }
    // Each timer takes bytes of the record: a count beyond them ends in a short read.
    const std::uint32_t count = kelp::io::readU32(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto id = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto delayMs = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto intervalMs = static_cast<std::int32_t>(kelp::io::readU32(in));
        const bool catchUp = kelp::io::readU8(in) != 0;
        const bool started = kelp::io::readU8(in) != 0;
        // createTimer treats negative times as 0 and replaces any timer of the same id, dropping
        // its handlers.
        createTimer(id, delayMs, intervalMs, catchUp);
        if (!started) {
            continue;
        }
        const auto missed = static_cast<std::int32_t>(kelp::io::readU32(in));
        // Read as unsigned and cast to signed, so values above the int64 maximum turn negative and
        // are clamped to 0, and the top is held to kMaxTimeNs.
        const auto left = static_cast<std::int64_t>(kelp::io::readU64(in));
        TimerEventTimer& timer = *timers_[id];
        timer.started_ = true;
        timer.missed_ = std::clamp(missed, 0, kMaxMissed);
        // Arming directly makes the saved time left the next firing, not the delay; if the game is
        // paused it is kept as remaining_.
        arm(timer, static_cast<std::uint64_t>(
                       std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(kMaxTimeNs))));
    }
    return true;
}

} // namespace nov
