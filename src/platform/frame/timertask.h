#pragma once

#include "platform/frame/mainloop.h"

#include <cstdint>

namespace kelp::core {

// One 60th of a second in nanoseconds, rounded up: the period of frame tasks.
inline constexpr std::uint64_t kFramePeriodNs = 16'666'667;

// A unit of timed work run on the main thread by the timer-task manager. Scheduling links the
// task into the manager's ordered list (no allocation); a task is in the list at most once.
// Destroying a scheduled task unlinks it, so it never runs afterwards.
class TimerTask {
public:
    enum Kind : std::int32_t { kIdle = 0, kOneShot = 1, kFixedRate = 2, kFixedDelay = 3 };

    TimerTask() = default;
    TimerTask(const TimerTask&) = delete;
    TimerTask& operator=(const TimerTask&) = delete;
    virtual ~TimerTask();

    // The work of the task.
    virtual void run() = 0;

    // One run ms / ns from now, or ns after the manager's task time.
    static void scheduleOnce(TimerTask* task, std::uint32_t ms);
    static void scheduleOnceNs(TimerTask* task, std::uint64_t ns);
    static void scheduleOnceFromTaskTimeNs(TimerTask* task, std::uint64_t ns);
    // Fixed delay: first run after the delay, then each run the interval after the run time of
    // the pass that ran it (no catch-up). An interval of 0 runs the task once per loop turn.
    static void scheduleRepeat(TimerTask* task, std::uint32_t delayMs, std::uint32_t intervalMs);
    static void scheduleRepeatFromTaskTimeNs(TimerTask* task, std::uint64_t delayNs,
                                             std::uint64_t intervalNs);
    // Fixed rate: first run after the delay, then every period after the previous due time
    // (a late task catches up within one pass). A period of 0 becomes 1 ns.
    static void schedulePeriodic(TimerTask* task, std::uint32_t delayMs, std::uint32_t periodMs);
    static void schedulePeriodicFromTaskTimeNs(TimerTask* task, std::uint64_t delayNs,
                                               std::uint64_t periodNs);
    // Fixed rate at 60 runs per second, the first one frame from now.
    static void scheduleEveryFrame(TimerTask* task);
    // Unschedules the task; nothing when it is not scheduled.
    static void cancel(TimerTask* task);

    std::int32_t getKind() const { return kind_; }
    bool isScheduled() const { return kind_ != kIdle; }
    std::int32_t getPriority() const { return priority_; }
    // Clock time of the next run.
    std::uint64_t getDue() const { return due_; }
    std::uint64_t getPeriod() const { return period_; }
    // The due time of the latest run, and the manager's run time of the pass that ran it; their
    // difference is how late the run came.
    std::uint64_t getFiredDue() const { return firedDue_; }
    std::uint64_t getFiredNow() const { return firedNow_; }

private:
    friend class GlobalTimerTaskManager;

    std::int32_t kind_ = kIdle;
    std::int32_t priority_ = 0;
    std::uint64_t due_ = 0;
    std::uint64_t period_ = 1000;
    TimerTask* next_ = nullptr;
    TimerTask* previous_ = nullptr;
    std::uint64_t firedDue_ = 0;
    std::uint64_t firedNow_ = 0;
};

// A task that does nothing: the list sentinels.
class NullTimerTask : public TimerTask {
public:
    void run() override {}
};

// The one timer-task manager of the process, a time wait object of the main loop. It keeps the
// scheduled tasks ordered by due time relative to its task time (ties first-in first-out) and
// runs the due ones in each pass.
class GlobalTimerTaskManager : public MainLoopTimeWaitObject {
public:
    // Created on first use with run time and task time at the clock reading.
    static GlobalTimerTaskManager& instance();

    GlobalTimerTaskManager(const GlobalTimerTaskManager&) = delete;
    GlobalTimerTaskManager& operator=(const GlobalTimerTaskManager&) = delete;
    ~GlobalTimerTaskManager() override;

    // Milliseconds until the first task is due, rounded up; kInfinite when none is scheduled.
    std::uint32_t getWaitTime(std::uint64_t now) override;
    // One pass at a fresh clock reading; always true.
    bool run() override;
    // One pass at the given clock reading.
    void runDueTasks(std::uint64_t now);

    std::uint64_t getRunTime() const { return runTime_; }
    std::uint64_t getTaskTime() const { return taskTime_; }

    // Unschedules every task and sets run time and task time to the clock reading, as at
    // creation. For tests that drive the clock themselves.
    void resetForTesting();

private:
    friend class TimerTask;

    GlobalTimerTaskManager();

    void schedule(TimerTask* task, std::int32_t kind, std::uint64_t due, std::uint64_t period);
    void insertByOrder(TimerTask* task);
    std::int64_t key(const TimerTask* task) const;
    static void unlink(TimerTask* task);
    static void linkBefore(TimerTask* task, TimerTask* position);
    void detachAll(NullTimerTask& head, NullTimerTask& tail);

    std::uint64_t runTime_ = 0;
    std::uint64_t taskTime_ = 0;
    NullTimerTask dueHead_;
    NullTimerTask dueTail_;
    NullTimerTask nextTurnHead_;
    NullTimerTask nextTurnTail_;
};

// The manager's run time: the clock reading of the current or latest pass.
std::uint64_t getTimerRunTime();
// The manager's task time: inside a task's run, the due time of that run.
std::uint64_t getTimerTaskTime();

} // namespace kelp::core
