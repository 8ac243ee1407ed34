#pragma once

#include "enginecore/managedevent.h"
#include "enginecore/pausestate.h"
#include "platform/frame/timertask.h"
#include "scenario/contextholder.h"

#include <cstdint>
#include <map>
#include <memory>

namespace nov {

class EventManager;
class QelReader;
class TimerEventSource;

// A timer firing: the timer id (parameter 0) and how many firings it stands for (parameter 1).
class TimerEvent : public ManagedEvent {
public:
    TimerEvent(std::int32_t timerId, std::int32_t count) : timerId_(timerId), count_(count) {}

    const char* typeName() const override;
    std::int32_t param(std::uint32_t index) const override;
    std::int32_t timerId() const { return timerId_; }
    std::int32_t count() const { return count_; }

private:
    std::int32_t timerId_;
    std::int32_t count_;
};

// A handler for the events of one timer. It keeps its entry in the source's handler index
// while it lives.
class TimerEventHandler : public ManagedEventHandlerBase {
public:
    TimerEventHandler(TimerEventSource& source, std::int32_t codePosition, std::int32_t runCount,
                      std::int32_t timerId);
    ~TimerEventHandler() override;
    TimerEventHandler(const TimerEventHandler&) = delete;
    TimerEventHandler& operator=(const TimerEventHandler&) = delete;

    const char* typeName() const override;
    bool matches(const ManagedEvent& event) const override;
    std::int32_t timerId() const { return timerId_; }

private:
    friend class TimerEventSource;

    TimerEventSource* source_;
    std::int32_t timerId_;
};

// One numbered timer: a one-shot (interval 0) or repeating timer task. A repeating timer whose
// firing cannot be delivered at once (it came late by an interval or more, events are queued,
// or the scenario is not waiting for events) counts it as missed; the missed firings travel
// with the next event that the timer posts.
class TimerEventTimer : public kelp::core::TimerTask {
public:
    TimerEventTimer(TimerEventSource& source, std::int32_t id, std::int32_t delayMs,
                    std::int32_t intervalMs, bool catchUp);

    void run() override;

    std::int32_t id() const { return id_; }
    std::int32_t delayMs() const { return delayMs_; }
    std::int32_t intervalMs() const { return intervalMs_; }
    bool catchUp() const { return catchUp_; }
    bool started() const { return started_; }
    bool paused() const { return paused_; }
    std::int32_t missed() const { return missed_; }
    // Nanoseconds until the next firing: the kept time while paused, else the time from the
    // timer manager's task time to the due time (0 when not scheduled).
    std::uint64_t timeLeftNs() const;

private:
    friend class TimerEventSource;

    // Posts {id, missed + 1} and clears the missed count.
    void post();
    void countMissed();

    TimerEventSource& source_;
    std::int32_t id_;
    std::int32_t delayMs_;
    std::int32_t intervalMs_;
    bool catchUp_;
    bool started_ = false;
    bool paused_ = false;
    std::int32_t missed_ = 0;
    std::uint64_t remaining_ = 0;
};

// The source of "TIMER_EVENT" events: the scenario's numbered timers and the index of the
// handlers that wait for them. Timers stand still while the game is paused, and go into the
// game's save data with the time they have left.
//
// Record "TEvS": u32 timer count, then per timer in id order: i32 id, i32 delay ms, i32
// interval ms, u8 catch-up, u8 started; a started timer adds i32 missed and u64 ns left.
class TimerEventSource : public ManagedEventType, public PauseListener, public ContextHolder {
public:
    static constexpr char kTypeName[] = "TIMER_EVENT";
    // The longest time a timer can be set for; a loaded time left is held to it.
    static constexpr std::uint64_t kMaxTimeNs = 0x7fffffffull * 1'000'000ull;

    explicit TimerEventSource(std::shared_ptr<QelReader> scenario);
    ~TimerEventSource() override;
    TimerEventSource(const TimerEventSource&) = delete;
    TimerEventSource& operator=(const TimerEventSource&) = delete;

    void setEventManager(EventManager* manager) { manager_ = manager; }
    EventManager* eventManager() const { return manager_; }

    // Replaces any timer of that id (its handlers leave the event manager). Negative times
    // count as 0; an interval of 0 makes a one-shot timer.
    void createTimer(std::int32_t id, std::int32_t delayMs, std::int32_t intervalMs, bool catchUp);
    void removeTimer(std::int32_t id);
    // Every id from first to last, both included.
    void removeTimerRange(std::int32_t first, std::int32_t last);
    void removeAllTimers();
    // Starting a started timer, or stopping a stopped one, changes nothing.
    void startTimer(std::int32_t id);
    void stopTimer(std::int32_t id);
    void startTimerRange(std::int32_t first, std::int32_t last);
    void stopTimerRange(std::int32_t first, std::int32_t last);
    void startAllTimers();
    void stopAllTimers();
    // A handler for timer id, entered in the index; null when there is no such timer.
    std::shared_ptr<TimerEventHandler>
    createTimerHandler(std::int32_t codePosition, std::int32_t runCount, std::int32_t timerId);

    TimerEventTimer* findTimer(std::int32_t id) const;
    std::size_t timerCount() const { return timers_.size(); }
    std::size_t handlerIndexSize() const { return handlers_.size(); }

    // ManagedEventType
    const char* typeName() const override { return kTypeName; }
    void writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) override;
    std::shared_ptr<ManagedEvent> readEvent(kelp::io::InputStream& in) override;
    void writeHandler(kelp::io::OutputStream& out, const ManagedEventHandler& handler) override;
    std::shared_ptr<ManagedEventHandler> readHandler(kelp::io::InputStream& in) override;
    void onManagerStateChanged() override;

    // PauseListener
    void onPause(const PauseEvent& event) override;
    void onResume(const PauseEvent& event) override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;
    bool afterLoad() override { return true; }

private:
    friend class TimerEventHandler;
    friend class TimerEventTimer;

    void start(TimerEventTimer& timer);
    void stop(TimerEventTimer& timer);
    // Schedules the timer's next firing after delayNs (repeating timers: a delay of 0 means
    // one interval), or keeps the time while the game is paused.
    void arm(TimerEventTimer& timer, std::uint64_t delayNs);
    void removeHandlersOf(std::int32_t id);
    void unindex(TimerEventHandler& handler);

    std::shared_ptr<QelReader> scenario_;
    EventManager* manager_ = nullptr;
    std::map<std::int32_t, std::shared_ptr<TimerEventTimer>> timers_;
    std::multimap<std::int32_t, TimerEventHandler*> handlers_;
    // Pauses not yet resumed, as the notifications told them.
    std::int32_t pauseDepth_ = 0;
};

} // namespace nov
