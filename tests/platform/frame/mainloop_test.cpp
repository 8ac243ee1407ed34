/*
 * Tests MainLoop turns with scripted time wait objects and signal wait objects that record what
 * they did in a journal or in counters. RecordingWaiter only logs the time-out of each wait and
 * never sleeps, so the order of turns can be traced. ConditionWaiter really sleeps and must be
 * woken by a signal, a posted message or a timer. The tests cover the order of runs within a turn,
 * the time-out chosen as the smallest unsigned wait time, removal during a turn, draining of
 * signalled handles, and that an idle loop sleeps instead of polling.
 */
#include "platform/frame/eventmessage.h"
#include "platform/frame/mainloop.h"
#include "platform/frame/messagepump.h"
#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"
#include "support/fakeclock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using kelp::core::kInfinite;
using kelp::core::MainLoop;
using kelp::core::MainLoopSignalWaitObject;
using kelp::core::MainLoopTimeWaitObject;
using kelp::core::SignalEvent;
using kelp::core::SignalHandle;
using ::testing::ElementsAre;

// A waiter that never sleeps and records the time-outs it was asked to wait for.
class RecordingWaiter : public kelp::core::MainLoopWaiter {
public:
    void waitForEvents(std::uint32_t timeoutMs) override { timeouts.push_back(timeoutMs); }
    void wake() override { ++wakes; }
    std::vector<std::uint32_t> timeouts;
    // Atomic because wake may be called from another thread while the loop runs.
    std::atomic<int> wakes{0};
};

// A time wait object with a scripted wait time and result, recording its runs in a journal.
class ScriptedObject : public MainLoopTimeWaitObject {
public:
    ScriptedObject(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}
    std::uint32_t getWaitTime(std::uint64_t now) override {
        // Keeps the clock reading the loop passed in, so a test can compare it with the fake
        // clock.
        lastNow = now;
        return waitTime;
    }
    bool run() override {
        journal_.push_back(name_);
        if (onRun) {
            onRun();
        }
        ++runs;
        // The object keeps the loop going until runs reaches stopAfter, then returns
        // !stopWhenDone. With stopAfter 3 and stopWhenDone true, runs 1 and 2 return true and run
        // 3 returns false; with stopWhenDone false it never ends the loop.
        return runs < stopAfter ? true : !stopWhenDone;
    }

    std::uint32_t waitTime = kInfinite;
    int runs = 0;
    int stopAfter = 1;
    bool stopWhenDone = false;
    std::uint64_t lastNow = 0;
    std::function<void()> onRun;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

class SignalObject : public MainLoopSignalWaitObject {
public:
    explicit SignalObject(SignalHandle handle) : handle_(std::move(handle)) {}
    bool getHandle(SignalHandle& handle) override {
        // When wanted is false the object offers no handle, so its signal is never served.
        if (!wanted) {
            return false;
        }
        handle = handle_;
        return true;
    }
    bool onSignalled() override {
        ++signalled;
        if (onSignal) {
            onSignal();
        }
        return keepRunning;
    }
    bool wanted = true;
    bool keepRunning = true;
    int signalled = 0;
    std::function<void()> onSignal;

private:
    SignalHandle handle_;
};

TEST(MainLoop, TwoObjectsStoppingInOneTurnBothRunAndTheLoopEndsOnce) {
    quaven::test::FakeClock clock;
    std::vector<std::string> journal;
    ScriptedObject a("a", journal), b("b", journal), c("c", journal);
    a.stopWhenDone = true;
    b.stopWhenDone = true;
    MainLoop loop;
    loop.addTimeWaitObject(&a);
    loop.addTimeWaitObject(&b);
    loop.addTimeWaitObject(&c);
    loop.addTimeWaitObject(&a); // already there: not added twice
    RecordingWaiter waiter;
    loop.run(waiter);
    // a and b both end the loop on their first run, yet c still runs in that turn and no second
    // turn follows; a appears once because the duplicate add was ignored.
    EXPECT_THAT(journal, ElementsAre("a", "b", "c"));
}

TEST(MainLoop, EveryTurnWaitsForTheSmallestWaitTimeAndRunsAllObjects) {
    quaven::test::FakeClock clock;
    std::vector<std::string> journal;
    ScriptedObject a("a", journal), b("b", journal), stopper("stop", journal);
    a.waitTime = 40;
    b.waitTime = 7;
    stopper.stopAfter = 3;
    stopper.stopWhenDone = true;
    // stopper runs after b, and runs is incremented only after onRun. Traced: turn 1 waits min(40,
    // 7, kInfinite) = 7, then b becomes 0xFFFFFFF0. Turn 2 waits 40, which is right only if
    // 0xFFFFFFF0 is compared as unsigned, then b becomes kInfinite. Turn 3 waits 40, and stopper's
    // third run ends the loop.
    stopper.onRun = [&] { b.waitTime = stopper.runs == 0 ? 0xFFFFFFF0u : kInfinite; };
    MainLoop loop;
    loop.addTimeWaitObject(&a);
    loop.addTimeWaitObject(&b);
    loop.addTimeWaitObject(&stopper);
    RecordingWaiter waiter;
    loop.run(waiter);
    EXPECT_THAT(waiter.timeouts, ElementsAre(7u, 40u, 40u)) << "compared as unsigned";
    EXPECT_EQ(a.runs, 3);
    EXPECT_EQ(b.runs, 3);
    EXPECT_EQ(a.lastNow, clock.now()) << "one clock reading per turn";
}

TEST(MainLoop, ReadyObjectMeansNoWait) {
    std::vector<std::string> journal;
    ScriptedObject ready("ready", journal);
    // A wait time of 0 means the loop runs without calling waitForEvents at all, and getTimeout
    // then reports 0.
    ready.waitTime = 0;
    ready.stopWhenDone = true;
    MainLoop loop;
    loop.addTimeWaitObject(&ready);
    RecordingWaiter waiter;
    loop.run(waiter);
    EXPECT_TRUE(waiter.timeouts.empty());
    EXPECT_EQ(loop.getTimeout(), 0u);
}

TEST(MainLoop, ObjectRemovedDuringATurnDoesNotRunAnyMore) {
    std::vector<std::string> journal;
    ScriptedObject a("a", journal), b("b", journal);
    MainLoop loop;
    a.stopWhenDone = true;
    // a runs first and removes b in the same turn, so b never runs and one object remains.
    a.onRun = [&] { loop.removeTimeWaitObject(&b); };
    loop.addTimeWaitObject(&a);
    loop.addTimeWaitObject(&b);
    RecordingWaiter waiter;
    loop.run(waiter);
    EXPECT_THAT(journal, ElementsAre("a"));
    EXPECT_EQ(loop.getTimeWaitObjects().size(), 1u);
}

TEST(MainLoop, SignalledHandlesAreServedUntilNoneIsSignalled) {
    std::vector<std::string> journal;
    auto manual = std::make_shared<SignalEvent>();
    auto automatic = std::make_shared<SignalEvent>(SignalEvent::ResetMode::Automatic);
    auto unwanted = std::make_shared<SignalEvent>();
    // drains uses a manual-reset event that stays signalled until reset, once an automatic one
    // that clears when consumed, and off an event it never offers.
    SignalObject drains(manual), once(automatic), off(unwanted);
    off.wanted = false;
    // Stays signalled for three polls, as an event whose owner drains a little at a time.
    drains.onSignal = [&] {
        if (drains.signalled == 3) {
            manual->reset();
        }
    };
    ScriptedObject stopper("stop", journal);
    stopper.stopWhenDone = true;
    MainLoop loop;
    loop.addSignalWaitObject(&off);
    loop.addSignalWaitObject(&drains);
    loop.addSignalWaitObject(&once);
    loop.addTimeWaitObject(&stopper);
    manual->signal();
    automatic->signal();
    unwanted->signal();
    RecordingWaiter waiter;
    loop.run(waiter);
    EXPECT_EQ(drains.signalled, 3);
    EXPECT_EQ(once.signalled, 1);
    EXPECT_FALSE(automatic->isSignalled());
    EXPECT_EQ(off.signalled, 0);
    // drains is served three times and stopper ends the loop on its first run, so all the serving
    // happens within that one turn without a wait.
    EXPECT_TRUE(waiter.timeouts.empty()) << "a signalled handle means no sleep";
}

TEST(MainLoop, SignalObjectReportingFalseEndsTheLoopAfterTheTurn) {
    std::vector<std::string> journal;
    auto event = std::make_shared<SignalEvent>(SignalEvent::ResetMode::Automatic);
    SignalObject object(event);
    object.keepRunning = false;
    ScriptedObject after("after", journal);
    MainLoop loop;
    loop.addSignalWaitObject(&object);
    loop.addTimeWaitObject(&after);
    event->signal();
    RecordingWaiter waiter;
    loop.run(waiter);
    EXPECT_EQ(object.signalled, 1);
    // after still runs in the turn where the signal object returns false, and the loop then ends.
    EXPECT_THAT(journal, ElementsAre("after")) << "time wait objects still run in that turn";

    loop.removeSignalWaitObject(&object);
    EXPECT_TRUE(loop.getSignalWaitObjects().empty());
}

TEST(MainLoop, SignalFromAnotherThreadWakesASleepingLoop) {
    auto event = std::make_shared<SignalEvent>(SignalEvent::ResetMode::Automatic);
    SignalObject object(event);
    object.keepRunning = false;
    MainLoop loop;
    loop.addSignalWaitObject(&object);
    kelp::core::ConditionWaiter waiter;
    std::thread signaller([&] {
        // The delay lets the loop reach its wait before the event is signalled.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        event->signal();
    });
    loop.run(waiter); // nothing is due: only the signal can end the wait
    signaller.join();
    EXPECT_EQ(object.signalled, 1);
}

// Ends the loop once its flag is set.
class StopFlag : public MainLoopTimeWaitObject {
public:
    std::uint32_t getWaitTime(std::uint64_t) override { return kInfinite; }
    // Returns false, ending the loop, once another thread or callback has set stop.
    bool run() override { return !stop.load(); }
    std::atomic<bool> stop{false};
};

class StopListener : public kelp::core::ChangeListener {
public:
    explicit StopListener(StopFlag& flag) : flag_(flag) {}
    void onChange(const kelp::core::ChangeEvent&) override {
        // deliveredAt stays default-constructed if the message never arrives, which the test
        // checks below.
        deliveredAt = std::chrono::steady_clock::now();
        flag_.stop = true;
    }
    std::chrono::steady_clock::time_point deliveredAt;

private:
    StopFlag& flag_;
};

TEST(MainLoop, PostFromAWorkerWakesALoopThatSleepsWithNothingDue) {
    // Delivers anything left in the pump first, so only this test's post can set the flag.
    kelp::core::MessagePump::instance().deliverAll();
    StopFlag flag;
    StopListener listener(flag);
    MainLoop loop;
    // The pump runs as a time wait object of the loop, so the posted message reaches the listener
    // on the loop's thread.
    loop.addTimeWaitObject(&kelp::core::MessagePump::instance());
    loop.addTimeWaitObject(&flag);
    kelp::core::ConditionWaiter waiter;

    std::atomic<bool> finished{false};
    std::atomic<bool> freed{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(&listener,
                                                                      kelp::core::ChangeEvent{});
        // If the post failed to wake the loop, free it after two minutes so the test fails
        // instead of hanging.
        for (int i = 0; i < 12000 && !finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!finished) {
            freed = true;
            flag.stop = true;
            waiter.wake();
        }
    });
    loop.run(waiter);
    finished = true;
    worker.join();
    ASSERT_TRUE(listener.deliveredAt != std::chrono::steady_clock::time_point{})
        << "the message was never delivered";
    // Both objects report kInfinite, so the loop's wait had no time-out and only the post could
    // end it.
    EXPECT_EQ(loop.getTimeout(), kInfinite) << "the loop slept without a time-out";
    EXPECT_FALSE(freed) << "the post did not wake the loop";
}

// Runs a task on the real clock and stops the loop from it.
class StopTask : public kelp::core::TimerTask {
public:
    explicit StopTask(StopFlag& flag) : flag_(flag) {}
    void run() override { flag_.stop = true; }

private:
    StopFlag& flag_;
};

// RUSAGE_THREAD counts the user and system time of the calling thread only, so other threads do
// not add to it; microseconds are turned into seconds by dividing by 1e6.
double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(MainLoop, IdleLoopSleepsUntilTheTimerIsDue) {
    auto& manager = kelp::core::GlobalTimerTaskManager::instance();
    // Starts from the manager's reset state, so only this test's task decides when the loop wakes.
    manager.resetForTesting();
    StopFlag flag;
    StopTask task(flag);
    MainLoop loop;
    loop.addTimeWaitObject(&manager);
    loop.addTimeWaitObject(&flag);
    kelp::core::ConditionWaiter waiter;

    // The start is read before the task takes its due time: a hold-up between the two must not
    // shorten the span the loop is checked against.
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = threadCpuSeconds();
    kelp::core::TimerTask::scheduleOnce(&task, 200);
    loop.run(waiter);
    const double cpu = threadCpuSeconds() - cpuBefore;
    const auto wall = std::chrono::steady_clock::now() - start;

    EXPECT_GE(wall, std::chrono::milliseconds(200));
    // Sleeping for 200 ms should cost almost no CPU; a loop that polled through the wait would use
    // far more than 0.05 s of this thread's time.
    EXPECT_LT(cpu, 0.05) << "the loop must sleep, not poll";
}

} // namespace
