/*
 * Tests the global timer task manager against a fake clock. Tasks are scheduled through
 * TimerTask's static functions with delays given in milliseconds or nanoseconds, and the fixture's
 * pass() runs one manager pass at the fake clock's current reading. RecordingTask appends its name
 * to a shared journal and keeps, for each run, the due time, the pass's reading and the global
 * task time, so tests can check the run order, rescheduling, fixed-rate against fixed-delay
 * catch-up, destruction, wait-time rounding and order across the clock's wrap. A last test checks
 * that the nano clock reads monotonically and that its source can be swapped and restored.
 */
#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"
#include "support/fakeclock.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelp::core::GlobalTimerTaskManager;
using kelp::core::kInfinite;
using kelp::core::TimerTask;
using quaven::test::FakeClock;
using ::testing::ElementsAre;

// Due times are in nanoseconds; delays in milliseconds scale by kMs, as the "once" and "onceNs"
// cases below show.
constexpr std::uint64_t kMs = FakeClock::kMs;

// A task that records its runs in a shared journal and may act when it runs.
class RecordingTask : public TimerTask {
public:
    RecordingTask(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}
    // The run's values are recorded before the action runs, so an action that reschedules or
    // destroys tasks does not change what this run saw.
    void run() override {
        journal_.push_back(name_);
        fires.push_back({getFiredDue(), getFiredNow(), kelp::core::getTimerTaskTime()});
        if (action) {
            action();
        }
    }

    struct Fire {
        std::uint64_t due, now, taskTime;
    };
    std::vector<Fire> fires;
    // Optional code run inside the task's run(), used to schedule or destroy tasks in the middle
    // of a pass.
    std::function<void()> action;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

class TimerTest : public ::testing::Test {
protected:
    GlobalTimerTaskManager& manager() { return GlobalTimerTaskManager::instance(); }
    // One pass at the fake clock's reading; tests move the clock, then call this.
    void pass() { manager().runDueTasks(clock_.now()); }

    FakeClock clock_;
    std::vector<std::string> journal_;
};

// With t0 as the start: a and b fall due at t0+10, early is scheduled at t0+5 with no delay, and
// the clock is then wound back so that c also falls due at t0+10. At t0+9 only early runs; at
// t0+10 the three equal due times run in the order they were scheduled. Nothing repeats, so the
// wait becomes kInfinite.
TEST_F(TimerTest, EqualDueTimesRunInSchedulingOrder) {
    RecordingTask a("a", journal_), b("b", journal_), c("c", journal_), early("early", journal_);
    TimerTask::scheduleOnce(&a, 10);
    TimerTask::scheduleOnce(&b, 10);
    clock_.advanceMs(5);
    TimerTask::scheduleOnce(&early, 0);
    // Winding the clock back makes c's due time equal to a's and b's while c is still scheduled
    // last.
    clock_.set(clock_.now() - 5 * kMs);
    TimerTask::scheduleOnce(&c, 10);

    clock_.advanceMs(9);
    pass();
    EXPECT_THAT(journal_, ElementsAre("early"));
    clock_.advanceMs(1);
    pass();
    EXPECT_THAT(journal_, ElementsAre("early", "a", "b", "c"));
    EXPECT_FALSE(a.isScheduled());
    EXPECT_EQ(manager().getWaitTime(clock_.now()), kInfinite);
}

// Scheduling a again moves it from 10 ms to 30 ms rather than adding a second entry, so b (20 ms)
// runs first and a runs only once.
TEST_F(TimerTest, SchedulingAgainMovesTheTask) {
    RecordingTask a("a", journal_), b("b", journal_);
    TimerTask::scheduleOnce(&a, 10);
    TimerTask::scheduleOnce(&b, 20);
    TimerTask::scheduleOnce(&a, 30);
    EXPECT_EQ(a.getDue(), clock_.now() + 30 * kMs);
    clock_.advanceMs(100);
    pass();
    EXPECT_THAT(journal_, ElementsAre("b", "a"));
}

// Both tasks fall due at 10 ms, and the pass comes at 45 ms. The fixed-rate task runs for 10, 20,
// 30 and 40 in that one pass, each run seeing its own due time, and its next due time is 50. The
// fixed-delay task runs once and is next due at 45 + 10 = 55.
TEST_F(TimerTest, LatePassCatchesUpFixedRateButNotFixedDelay) {
    RecordingTask rate("rate", journal_), delay("delay", journal_);
    const std::uint64_t t0 = clock_.now();
    TimerTask::schedulePeriodic(&rate, 10, 10);
    TimerTask::scheduleRepeat(&delay, 10, 10);

    clock_.set(t0 + 45 * kMs); // the pass comes 35 ms after the first due time
    pass();

    ASSERT_EQ(rate.fires.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rate.fires[i].due, t0 + (10 + 10 * i) * kMs);
        EXPECT_EQ(rate.fires[i].now, t0 + 45 * kMs);
        EXPECT_EQ(rate.fires[i].taskTime, rate.fires[i].due) << "task time is the run's due time";
    }
    EXPECT_EQ(rate.getDue(), t0 + 50 * kMs);
    EXPECT_EQ(rate.getKind(), TimerTask::kFixedRate);

    ASSERT_EQ(delay.fires.size(), 1u);
    EXPECT_EQ(delay.getDue(), t0 + 55 * kMs) << "next run one interval after the pass";
    EXPECT_EQ(delay.getKind(), TimerTask::kFixedDelay);

    // After the pass, both the run time and the task time are expected to equal the pass's
    // reading, 45 ms.
    EXPECT_EQ(kelp::core::getTimerRunTime(), t0 + 45 * kMs);
    EXPECT_EQ(kelp::core::getTimerTaskTime(), t0 + 45 * kMs);
    // The wait is 50 - 45 = 5 ms, since the fixed-rate task is due sooner than the fixed-delay
    // one.
    EXPECT_EQ(manager().getWaitTime(clock_.now()), 5u);
}

// A fresh task is idle with a period of 1000. The table below gives kind 1 for one-shots, 3 for
// repeat and 2 for periodic. Millisecond periods are scaled to nanoseconds, the ...Ns variants
// take raw nanoseconds, and a periodic period of 0 is expected to become 1 ns while a repeat
// period of 0 stays 0.
TEST_F(TimerTest, SchedulingOperationsSetKindDueAndPeriod) {
    RecordingTask task("t", journal_);
    EXPECT_EQ(task.getPeriod(), 1000u);
    EXPECT_EQ(task.getKind(), TimerTask::kIdle);

    // Task time differs from now, to tell the two bases apart.
    manager().runDueTasks(clock_.now());
    // Task time from this pass; the clock then moves 3 ms, so schedules based on now and on task
    // time come 3 ms apart.
    const std::uint64_t taskTime = manager().getTaskTime();
    clock_.advanceMs(3);
    const std::uint64_t now = clock_.now();

    struct Case {
        const char* name;
        std::function<void()> schedule;
        std::int32_t kind;
        std::uint64_t due, period;
    };
    const Case cases[] = {
        {"once", [&] { TimerTask::scheduleOnce(&task, 7); }, 1, now + 7 * kMs, 0},
        {"onceNs", [&] { TimerTask::scheduleOnceNs(&task, 5); }, 1, now + 5, 0},
        {"onceFromTaskTime", [&] { TimerTask::scheduleOnceFromTaskTimeNs(&task, 5); }, 1,
         taskTime + 5, 0},
        {"repeat", [&] { TimerTask::scheduleRepeat(&task, 2, 0); }, 3, now + 2 * kMs, 0},
        {"repeatFromTaskTime", [&] { TimerTask::scheduleRepeatFromTaskTimeNs(&task, 4, 9); }, 3,
         taskTime + 4, 9},
        {"periodic", [&] { TimerTask::schedulePeriodic(&task, 1, 20); }, 2, now + kMs, 20 * kMs},
        {"periodic0", [&] { TimerTask::schedulePeriodic(&task, 1, 0); }, 2, now + kMs, 1},
        {"periodicFromTaskTime0", [&] { TimerTask::schedulePeriodicFromTaskTimeNs(&task, 3, 0); },
         2, taskTime + 3, 1},
        {"everyFrame", [&] { TimerTask::scheduleEveryFrame(&task); }, 2, now + 16'666'667,
         16'666'667},
    };
    // Each case reschedules the same task, so it also checks that a new schedule replaces the
    // previous kind, due time and period; the priority stays 0 throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.schedule();
        EXPECT_EQ(task.getKind(), c.kind);
        EXPECT_EQ(task.getDue(), c.due);
        EXPECT_EQ(task.getPeriod(), c.period);
        EXPECT_EQ(task.getPriority(), 0);
    }
    // After cancelling, the task is idle again. The calls below are expected to do nothing, so the
    // final pass runs no task.
    TimerTask::cancel(&task);
    EXPECT_EQ(task.getKind(), TimerTask::kIdle);
    TimerTask::cancel(&task); // cancelling an idle task does nothing
    TimerTask::scheduleOnce(nullptr, 1);
    TimerTask::cancel(nullptr);
    clock_.advanceMs(100);
    pass();
    EXPECT_TRUE(journal_.empty());
}

// b is destroyed before the pass. d is destroyed by a's action while the pass is running, after d
// was already due. Neither must run, and neither the periodic b nor the repeating d leaves
// anything scheduled.
TEST_F(TimerTest, DestroyedTasksNeverRun) {
    RecordingTask a("a", journal_), c("c", journal_);
    auto b = std::make_unique<RecordingTask>("b", journal_);
    auto d = std::make_unique<RecordingTask>("d", journal_);
    TimerTask::scheduleOnce(&a, 1);
    TimerTask::schedulePeriodic(b.get(), 2, 1);
    TimerTask::scheduleOnce(&c, 3);
    TimerTask::scheduleRepeat(d.get(), 4, 0);
    b.reset();
    a.action = [&] { d.reset(); }; // destroyed by an earlier task of the same pass
    clock_.advanceMs(10);
    pass();
    EXPECT_THAT(journal_, ElementsAre("a", "c"));
    EXPECT_EQ(manager().getWaitTime(clock_.now()), kInfinite);
}

// 1.5 ms away rounds up to 2; 0.5 ms and 1 ns away both round up to 1. At or past the due time the
// wait is 0, never a wrapped-around large number.
TEST_F(TimerTest, WaitTimeRoundsUpToWholeMilliseconds) {
    RecordingTask a("a", journal_);
    EXPECT_EQ(manager().getWaitTime(clock_.now()), kInfinite);
    TimerTask::scheduleOnceNs(&a, 1'500'000);
    EXPECT_EQ(manager().getWaitTime(clock_.now()), 2u);
    EXPECT_EQ(manager().getWaitTime(clock_.now() + 1'000'000), 1u);
    EXPECT_EQ(manager().getWaitTime(clock_.now() + 1'499'999), 1u);
    EXPECT_EQ(manager().getWaitTime(clock_.now() + 1'500'000), 0u);
    EXPECT_EQ(manager().getWaitTime(clock_.now() + 9'000'000), 0u);
}

// a runs at 1 ms and schedules two tasks from inside its run. The task with no delay is due at the
// pass's own reading and runs in the same pass; the one due 1 ms later waits for the next pass.
TEST_F(TimerTest, TasksScheduledFromARunJoinThePassOnlyWhenDue) {
    RecordingTask a("a", journal_), immediate("immediate", journal_), later("later", journal_);
    a.action = [&] {
        TimerTask::scheduleOnce(&immediate, 0); // due at the pass's own reading
        TimerTask::scheduleOnce(&later, 1);
    };
    TimerTask::scheduleOnce(&a, 1);
    clock_.advanceMs(1);
    pass();
    EXPECT_THAT(journal_, ElementsAre("a", "immediate"));
    clock_.advanceMs(1);
    pass();
    EXPECT_THAT(journal_, ElementsAre("a", "immediate", "later"));
}

TEST_F(TimerTest, OneShotReschedulingItselfRunsAgainOnlyWhenNotAfterNow) {
    RecordingTask a("a", journal_);
    int runs = 0;
    a.action = [&] {
        if (++runs < 3) {
            // Based on the task time, which equals the run's due time, rather than on now. The
            // chain therefore goes 10, 20, 30 ms regardless of when the pass comes.
            TimerTask::scheduleOnceFromTaskTimeNs(&a, 10 * kMs);
        }
    };
    TimerTask::scheduleOnce(&a, 10);
    clock_.advanceMs(25); // due at 10; re-armed at 20 (not after now), then 30 (after now)
    pass();
    EXPECT_EQ(runs, 2);
    clock_.advanceMs(5);
    pass();
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(a.isScheduled());
}

// A repeat with no delay and no interval runs once per pass rather than looping inside one pass,
// and it keeps the wait at 0 until it is cancelled.
TEST_F(TimerTest, ZeroIntervalRepeatRunsOncePerPass) {
    RecordingTask spin("spin", journal_);
    TimerTask::scheduleRepeat(&spin, 0, 0);
    pass();
    pass();
    EXPECT_EQ(spin.fires.size(), 2u);
    EXPECT_EQ(manager().getWaitTime(clock_.now()), 0u) << "the loop must not sleep";
    TimerTask::cancel(&spin);
    EXPECT_EQ(manager().getWaitTime(clock_.now()), kInfinite);
}

TEST_F(TimerTest, PassBeforeTheTaskTimeDoesNothing) {
    RecordingTask a("a", journal_);
    TimerTask::scheduleOnce(&a, 0);
    // A reading 1 ns before a's due time runs nothing.
    manager().runDueTasks(clock_.now() - 1);
    EXPECT_TRUE(journal_.empty());
    pass();
    EXPECT_THAT(journal_, ElementsAre("a"));
}

// The clock starts 5 ms below the wrap of the 64-bit counter, and the reset makes the manager
// start from that reading. after falls due past the wrap, with a small raw value; before is due at
// 2 ms, still below the wrap. The expected order follows time, not the raw values.
TEST_F(TimerTest, OrderHoldsAcrossTheWrapOfTheClock) {
    clock_.set(~std::uint64_t{0} - 5 * kMs);
    manager().resetForTesting();
    RecordingTask before("before", journal_), after("after", journal_);
    TimerTask::scheduleOnce(&after, 10); // due after the wrap, a small number
    TimerTask::scheduleOnce(&before, 2);
    clock_.advanceMs(20);
    pass();
    EXPECT_THAT(journal_, ElementsAre("before", "after"));
}

// setNanoClockSourceForTesting returns the source it replaces, so it can be put back. Reading
// again after the restore must not go below the earlier reading b.
TEST(NanoClock, MonotonicAndReplaceable) {
    const std::uint64_t a = kelp::core::getNanoTime();
    const std::uint64_t b = kelp::core::getNanoTime();
    EXPECT_LE(a, b);
    auto previous = kelp::core::setNanoClockSourceForTesting([] { return std::uint64_t{42}; });
    EXPECT_EQ(kelp::core::getNanoTime(), 42u);
    kelp::core::setNanoClockSourceForTesting(std::move(previous));
    EXPECT_GE(kelp::core::getNanoTime(), b);
}

} // namespace
