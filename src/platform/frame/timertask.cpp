/*
 * Keeps timed tasks in an intrusive doubly linked list between two sentinel tasks, ordered by due
 * time relative to the manager's task time, and runs the due ones from the main loop. The static
 * TimerTask calls turn a delay into an absolute due time, taken from the clock or from the task
 * time, and hand it to the one manager. A pass reschedules each due task by its kind before
 * calling its run, so run may cancel or reschedule its own task. Zero-interval fixed-delay tasks
 * wait on a second list until the pass ends.
 */
#include "platform/frame/timertask.h"

#include "platform/frame/nanoclock.h"

namespace kelp::core {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

// Widened before multiplying, so 4294967295 ms cannot overflow 32 bits.
std::uint64_t msToNs(std::uint32_t ms) {
    return static_cast<std::uint64_t>(ms) * kNsPerMs;
}

} // namespace

// ---- TimerTask ----

TimerTask::~TimerTask() {
    if (kind_ != kIdle) {
        GlobalTimerTaskManager::unlink(this);
        kind_ = kIdle;
    }
}

void TimerTask::scheduleOnce(TimerTask* task, std::uint32_t ms) {
    auto& manager = GlobalTimerTaskManager::instance();
    manager.schedule(task, kOneShot, getNanoTime() + msToNs(ms), 0);
}

void TimerTask::scheduleOnceNs(TimerTask* task, std::uint64_t ns) {
    auto& manager = GlobalTimerTaskManager::instance();
    manager.schedule(task, kOneShot, getNanoTime() + ns, 0);
}

void TimerTask::scheduleOnceFromTaskTimeNs(TimerTask* task, std::uint64_t ns) {
    auto& manager = GlobalTimerTaskManager::instance();
    // Inside a run the task time is that run's due time, so a chain of one-shots keeps step with
    // its schedule however late the pass came.
    manager.schedule(task, kOneShot, manager.taskTime_ + ns, 0);
}

void TimerTask::scheduleRepeat(TimerTask* task, std::uint32_t delayMs, std::uint32_t intervalMs) {
    auto& manager = GlobalTimerTaskManager::instance();
    manager.schedule(task, kFixedDelay, getNanoTime() + msToNs(delayMs), msToNs(intervalMs));
}

void TimerTask::scheduleRepeatFromTaskTimeNs(TimerTask* task, std::uint64_t delayNs,
                                             std::uint64_t intervalNs) {
    auto& manager = GlobalTimerTaskManager::instance();
    manager.schedule(task, kFixedDelay, manager.taskTime_ + delayNs, intervalNs);
}

void TimerTask::schedulePeriodic(TimerTask* task, std::uint32_t delayMs, std::uint32_t periodMs) {
    auto& manager = GlobalTimerTaskManager::instance();
    // A zero fixed-rate period would leave the due time unchanged, so the task would stay due and
    // run forever within one pass.
    const std::uint64_t period = periodMs == 0 ? 1 : msToNs(periodMs);
    manager.schedule(task, kFixedRate, getNanoTime() + msToNs(delayMs), period);
}

void TimerTask::schedulePeriodicFromTaskTimeNs(TimerTask* task, std::uint64_t delayNs,
                                               std::uint64_t periodNs) {
    auto& manager = GlobalTimerTaskManager::instance();
    manager.schedule(task, kFixedRate, manager.taskTime_ + delayNs, periodNs == 0 ? 1 : periodNs);
}

void TimerTask::scheduleEveryFrame(TimerTask* task) {
    auto& manager = GlobalTimerTaskManager::instance();
    manager.schedule(task, kFixedRate, getNanoTime() + kFramePeriodNs, kFramePeriodNs);
}

void TimerTask::cancel(TimerTask* task) {
    if (task == nullptr || task->kind_ == kIdle) {
        return;
    }
    task->kind_ = kIdle;
    GlobalTimerTaskManager::unlink(task);
}

// ---- GlobalTimerTaskManager ----

GlobalTimerTaskManager& GlobalTimerTaskManager::instance() {
    static GlobalTimerTaskManager manager;
    return manager;
}

GlobalTimerTaskManager::GlobalTimerTaskManager() {
    // An empty list is its head linked to its tail, so a scheduled task always has non-null
    // neighbours for unlink and linkBefore.
    dueHead_.next_ = &dueTail_;
    dueTail_.previous_ = &dueHead_;
    nextTurnHead_.next_ = &nextTurnTail_;
    nextTurnTail_.previous_ = &nextTurnHead_;
    runTime_ = taskTime_ = getNanoTime();
}

GlobalTimerTaskManager::~GlobalTimerTaskManager() {
    // Tasks that outlive the manager must not reach into its sentinels.
    detachAll(dueHead_, dueTail_);
    detachAll(nextTurnHead_, nextTurnTail_);
}

void GlobalTimerTaskManager::detachAll(NullTimerTask& head, NullTimerTask& tail) {
    TimerTask* p = head.next_;
    while (p != nullptr && p != &tail) {
        TimerTask* next = p->next_;
        p->kind_ = TimerTask::kIdle;
        p->next_ = nullptr;
        p->previous_ = nullptr;
        p = next;
    }
    head.next_ = &tail;
    tail.previous_ = &head;
}

void GlobalTimerTaskManager::resetForTesting() {
    detachAll(dueHead_, dueTail_);
    detachAll(nextTurnHead_, nextTurnTail_);
    runTime_ = taskTime_ = getNanoTime();
}

std::int64_t GlobalTimerTaskManager::key(const TimerTask* task) const {
    // The unsigned difference read as signed keeps the order across clock wraparound: a task due 5
    // ns before the task time has key -5.
    return static_cast<std::int64_t>(task->due_ - taskTime_);
}

void GlobalTimerTaskManager::unlink(TimerTask* task) {
    if (task->previous_ != nullptr) {
        task->previous_->next_ = task->next_;
    }
    if (task->next_ != nullptr) {
        task->next_->previous_ = task->previous_;
    }
    task->next_ = nullptr;
    task->previous_ = nullptr;
}

void GlobalTimerTaskManager::linkBefore(TimerTask* task, TimerTask* position) {
    task->next_ = position;
    task->previous_ = position->previous_;
    position->previous_->next_ = task;
    position->previous_ = task;
}

void GlobalTimerTaskManager::insertByOrder(TimerTask* task) {
    const std::int64_t k = key(task);
    TimerTask* y = dueHead_.next_;
    // Stops before the first task with a later key, or with an equal key and a higher priority; a
    // new task goes after equal ones, so ties run first-in first-out.
    for (; y != &dueTail_; y = y->next_) {
        const std::int64_t ky = key(y);
        if (ky > k || (ky == k && y->priority_ > task->priority_)) {
            break;
        }
    }
    linkBefore(task, y);
}

void GlobalTimerTaskManager::schedule(TimerTask* task, std::int32_t kind, std::uint64_t due,
                                      std::uint64_t period) {
    if (task == nullptr) {
        return;
    }
    if (task->kind_ != TimerTask::kIdle) {
        unlink(task);
    }
    task->kind_ = kind;
    task->priority_ = 0;
    task->due_ = due;
    task->period_ = period;
    insertByOrder(task);
}

std::uint32_t GlobalTimerTaskManager::getWaitTime(std::uint64_t now) {
    const TimerTask* head = dueHead_.next_;
    if (head == &dueTail_) {
        return kInfinite;
    }
    const auto d = static_cast<std::int64_t>(head->due_ - now);
    if (d <= 0) {
        return 0;
    }
    // Rounded up so the loop never wakes before the task is due: 2,000,001 ns waits 3 ms.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(d) + (kNsPerMs - 1)) / kNsPerMs);
}

bool GlobalTimerTaskManager::run() {
    runDueTasks(getNanoTime());
    return true;
}

void GlobalTimerTaskManager::runDueTasks(std::uint64_t now) {
    // A clock reading earlier than the task time skips the pass entirely.
    if (static_cast<std::int64_t>(now - taskTime_) < 0) {
        return;
    }
    runTime_ = now;
    for (;;) {
        TimerTask* p = dueHead_.next_;
        if (p == &dueTail_ || key(p) > static_cast<std::int64_t>(now - taskTime_)) {
            break;
        }
        p->firedNow_ = runTime_;
        p->firedDue_ = p->due_;
        // Overdue tasks with a key at or below 0 leave the task time alone, so it never moves
        // backwards.
        if (key(p) > 0) {
            taskTime_ = p->due_;
        }
        switch (p->kind_) {
        case TimerTask::kFixedRate:
            unlink(p);
            // Rescheduled from the old due time: with a 10 ms period and the pass 35 ms late, this
            // loop runs the task four times.
            p->due_ += p->period_;
            insertByOrder(p);
            break;
        case TimerTask::kFixedDelay:
            unlink(p);
            p->due_ = runTime_ + p->period_;
            if (p->period_ == 0) {
                // A due time equal to the run time would stay due, so the task would run again in
                // this same pass; it waits on the second list instead.
                linkBefore(p, &nextTurnTail_);
            } else {
                insertByOrder(p);
            }
            break;
        default:
            // Idle before run, so run may schedule the task again.
            p->kind_ = TimerTask::kIdle;
            unlink(p);
            break;
        }
        p->run();
    }
    taskTime_ = now;
    // Merged after the task time becomes now, so these keys are 0 and the tasks fall due in the
    // next pass.
    while (nextTurnHead_.next_ != &nextTurnTail_) {
        TimerTask* p = nextTurnHead_.next_;
        unlink(p);
        insertByOrder(p);
    }
}

std::uint64_t getTimerRunTime() {
    return GlobalTimerTaskManager::instance().getRunTime();
}

std::uint64_t getTimerTaskTime() {
    return GlobalTimerTaskManager::instance().getTaskTime();
}

} // namespace kelp::core
