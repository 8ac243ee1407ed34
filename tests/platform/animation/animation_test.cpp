/*
 * Exercises the animation classes in layers: key-time preparation and setters of AnimationValues,
 * the linear, discrete and spline curve functions, and then AnimationManager runs driven by
 * explicit ticks or by the global timer-task manager. Tasks write through RecordingTarget, where a
 * value becomes visible only when applyAttributes runs, so tests can count how often the manager
 * applies per frame. End-of-run events travel through the process-wide message pump and reach
 * RecordingListener only when it delivers, which is why the fixture drains the pump first and
 * tests call deliver before reading events. Times are nanoseconds throughout.
 */
#include "platform/animation/animationmanager.h"
#include "platform/frame/messagepump.h"
#include "support/fakeclock.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using kelp::animation::AnimationEvent;
using kelp::animation::AnimationFuncDiscrete;
using kelp::animation::AnimationFuncLinear;
using kelp::animation::AnimationFuncSpline;
using kelp::animation::AnimationListener;
using kelp::animation::AnimationManager;
using kelp::animation::AnimationTargetElement;
using kelp::animation::AnimationTask;
using kelp::animation::AnimationValues;
using kelp::animation::SplineControlPoints;
using quaven::test::FakeClock;
using ::testing::ElementsAre;

// One millisecond in the nanosecond time base used by key times, delays and ticks.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1000 * kMs;
// One frame at 60 per second: 1,000,000,000 / 60 is 16,666,666.67, rounded to 16,666,667. It is
// used to step the fake clock by whole frames.
constexpr std::int64_t kFrame = 16'666'667;

// Keeps attribute values; pending values take effect only on applyAttributes, which is counted.
class RecordingTarget : public AnimationTargetElement {
public:
    // Reads only applied values, so a value that is set but not yet applied stays invisible.
    // std::map::operator[] yields 0 for an attribute never written, and inserts it.
    double getAttribute(std::int32_t attribute) override { return applied[attribute]; }
    // Every call is counted, even one that repeats a value already pending or applied. The
    // equal-value test relies on this to see whether the manager skipped a set.
    void setAttribute(std::int32_t attribute, double value) override {
        pending[attribute] = value;
        ++sets;
    }
    // Moves every pending value into applied and then empties pending, so a later apply with no
    // new sets only raises the count.
    void applyAttributes() override {
        for (const auto& [attribute, value] : pending) {
            applied[attribute] = value;
        }
        pending.clear();
        ++applies;
    }

    // Visible values, written only by applyAttributes. Tests seed a base value here before a run.
    std::map<std::int32_t, double> applied;
    std::map<std::int32_t, double> pending;
    // Counters the tests compare before and after ticks: sets grows per setAttribute call, applies
    // per applyAttributes call.
    int sets = 0;
    int applies = 0;
};

// Stores every delivered event in arrival order for later inspection.
class RecordingListener : public AnimationListener {
public:
    void onAnimationEvent(const AnimationEvent& event) override { events.push_back(event); }
    std::vector<AnimationEvent> events;
};

// Builds an AnimationValues from explicit values over a duration for one attribute of a target,
// leaving interpolation and the other fields at their defaults, and lets prepareKeyTimes derive
// the key times.
AnimationValues linear(std::vector<double> values, std::int64_t duration,
                       AnimationTargetElement* target, std::int32_t attribute = 0) {
    AnimationValues v;
    v.values = std::move(values);
    v.duration = duration;
    v.target = target;
    v.attribute = attribute;
    v.prepareKeyTimes();
    return v;
}

class AnimationTest : public ::testing::Test {
protected:
    // Delivers anything still queued in the process-wide pump, so events posted by an earlier test
    // never reach this test's listener.
    void SetUp() override { kelp::core::MessagePump::instance().deliverAll(); }

    // A timely frame tick at the time.
    void frameAt(std::int64_t time) { manager_.tick(time, time); }
    // Events the manager posts during tick reach listeners here, not inside tick.
    void deliver() { kelp::core::MessagePump::instance().deliverAll(); }

    // startTaskNow takes its start time from this clock. It moves only through advanceNs, so a
    // time read before or after a start call is the same.
    FakeClock clock_;
    RecordingTarget target_;
    RecordingListener listener_;
    // Declared last, so it is destroyed before the target and listener it points at.
    AnimationManager manager_;
};

TEST(AnimationValuesTest, KeyTimesAreSpreadOverTheDuration) {
    struct Case {
        std::int32_t interpolation;
        std::size_t valueCount;
        std::int64_t duration;
        std::vector<std::int64_t> given;
        std::vector<std::int64_t> expected;
    };
    // Discrete steps split the duration by the value count, 400 ms / 4 giving 100 ms apart. Linear
    // spreads over count - 1 gaps with integer division, 1001 / 2 giving 500. Given key times of
    // the wrong count are replaced, while a matching count is kept. One value sits at the end for
    // linear but at 0 for discrete. No values leave no key times.
    const std::vector<Case> cases = {
        {AnimationValues::kDiscrete, 4, 400 * kMs, {}, {0, 100 * kMs, 200 * kMs, 300 * kMs}},
        {AnimationValues::kLinear, 3, 1001, {}, {0, 500, 1001}},
        {AnimationValues::kSpline, 2, 1000, {5}, {0, 1000}},
        {AnimationValues::kLinear, 1, 700, {}, {700}},
        {AnimationValues::kDiscrete, 1, 700, {}, {0}},
        {AnimationValues::kLinear, 2, 1000, {3, 9}, {3, 9}},
        {AnimationValues::kLinear, 0, 1000, {1, 2}, {}},
        // Large durations do not overflow the product.
        {AnimationValues::kLinear, 3, INT64_MAX, {}, {0, INT64_MAX / 2, INT64_MAX}},
    };
    for (const Case& c : cases) {
        AnimationValues v;
        v.interpolation = c.interpolation;
        // The values are all 1.0 because only their count enters the expected key times.
        v.values.assign(c.valueCount, 1.0);
        v.duration = c.duration;
        v.keyTimes = c.given;
        v.prepareKeyTimes();
        EXPECT_EQ(v.keyTimes, c.expected)
            << "interpolation " << c.interpolation << ", " << c.valueCount << " values";
    }
}

TEST(AnimationValuesTest, SettersReplaceValuesAndKeyTimes) {
    AnimationValues v;
    v.keyTimes = {1, 2, 3};
    v.absolute = 1;
    // setBy makes a pair starting at 0, clears absolute and drops earlier key times, so
    // prepareKeyTimes has to run again before the values are used.
    v.setBy(5);
    EXPECT_THAT(v.values, ElementsAre(0.0, 5.0));
    EXPECT_EQ(v.absolute, 0);
    EXPECT_TRUE(v.keyTimes.empty());
    v.setTo(7);
    EXPECT_THAT(v.values, ElementsAre(7.0));
    EXPECT_EQ(v.absolute, 1);
    // absolute is reset to 0 here, so the check after setFromTo shows only that it ends at 0, not
    // whether setFromTo writes it.
    v.absolute = 0;
    v.setFromTo(1, 2);
    EXPECT_THAT(v.values, ElementsAre(1.0, 2.0));
    EXPECT_EQ(v.absolute, 0);
}

TEST(AnimationFuncTest, LinearAndDiscreteCurvesInAnyTimeOrder) {
    AnimationFuncLinear line;
    AnimationFuncDiscrete steps;
    for (auto* f : {static_cast<kelp::animation::AnimationFuncMultiInterval*>(&line),
                    static_cast<kelp::animation::AnimationFuncMultiInterval*>(&steps)}) {
        for (double v : {1.0, 2.0, 3.0, 4.0}) {
            f->addValue(v);
        }
        for (std::int64_t t : {0, 100, 200, 300}) {
            f->addKeyTime(t);
        }
    }
    struct Case {
        std::int64_t time;
        double linear;
        double discrete;
    };
    // Forward, then backward, then jumps: the cached interval must follow.
    const std::vector<Case> cases = {
        {-5, 1.0, 1.0},  {0, 1.0, 1.0},   {50, 1.5, 1.0},   {100, 2.0, 2.0},
        {250, 3.5, 3.0}, {300, 4.0, 4.0}, {999, 4.0, 4.0},  {150, 2.5, 2.0},
        {10, 1.1, 1.0},  {-1, 1.0, 1.0},  {299, 3.99, 3.0}, {0, 1.0, 1.0},
    };
    // Values 1 to 4 sit at keys 0, 100, 200 and 300. Linear at 250 is halfway from 3 to 4, giving
    // 3.5, and at 299 it is 3 + 99/100 = 3.99. Discrete holds the value of the last key at or
    // before the time, so 250 and 299 both give 3. Times before the first key give the first
    // value, and times after the last key give the last value.
    for (const Case& c : cases) {
        EXPECT_NEAR(line.valueAt(c.time), c.linear, 1e-9) << "t=" << c.time;
        EXPECT_EQ(steps.valueAt(c.time), c.discrete) << "t=" << c.time;
    }
    // With no values the curve yields 0.
    AnimationFuncLinear empty;
    EXPECT_EQ(empty.valueAt(10), 0.0);
}

// Evaluates a one-interval spline rising from 0 to 100 across the given key times. The time is
// truncated to an integer before valueAt.
double splineAt(SplineControlPoints points, std::vector<std::int64_t> keys, double time) {
    AnimationFuncSpline f;
    f.addValue(0.0);
    f.addValue(100.0);
    for (auto k : keys) {
        f.addKeyTime(k);
    }
    f.addControlPoints(points);
    return f.valueAt(static_cast<std::int64_t>(time));
}

TEST(AnimationFuncTest, SplineIntervals) {
    // The diagonal is the straight line.
    for (double t : {0.0, 100.0, 250.0, 500.0, 999.0}) {
        // Control points (0, 0) and (1, 1) make the curve the diagonal, so over keys 0 to 1000 the
        // value is time / 10; for example, 250 gives 25.
        EXPECT_NEAR(splineAt({0, 0, 1, 1}, {0, 1000}, t), t / 10.0, 1e-4) << t;
    }
    // Ease-in starts slowly and still ends on the key value.
    EXPECT_LT(splineAt({0.42, 0, 1, 1}, {0, 1000}, 200), 20.0 * 0.5);
    // Ease-in at 200 stays under half of the linear 20. Near the end it is within 1 of 100, and at
    // the last key it is exactly 100.
    EXPECT_NEAR(splineAt({0.42, 0, 1, 1}, {0, 1000}, 999), 100.0, 1.0);
    EXPECT_EQ(splineAt({0.42, 0, 1, 1}, {0, 1000}, 1000), 100.0);
}

TEST(AnimationFuncTest, DegenerateSplinesStayFiniteAndMonotone) {
    struct Case {
        SplineControlPoints points;
        std::vector<std::int64_t> keys;
    };
    // Time control points a third apart make the cubic term vanish; equal key times leave an
    // interval of length zero; the second interval has no control points at all.
    const std::vector<Case> cases = {
        {{0.0, 0.0, 1.0 / 3.0, 1.0}, {0, 1000}},
        {{1.0 / 3.0, 0.2, 2.0 / 3.0, 0.8}, {0, 1000}},
        {{0.5, 0.5, 0.5 + 1.0 / 3.0, 0.5}, {0, 1000}},
        {{0.42, 0.0, 1.0, 1.0}, {500, 500}},
    };
    // Samples from before the first key to after the last in steps of 10. Each value must be
    // finite, inside 0 to 100, and no more than 1e-6 below the previous one. previous starts at -1
    // so that the first sample passes.
    for (const Case& c : cases) {
        double previous = -1.0;
        for (int t = -10; t <= 1010; t += 10) {
            const double v = splineAt(c.points, c.keys, t);
            ASSERT_TRUE(std::isfinite(v)) << "x1=" << c.points.x1 << " t=" << t;
            EXPECT_GE(v, previous - 1e-6) << "x1=" << c.points.x1 << " t=" << t;
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 100.0 + 1e-6);
            previous = v;
        }
    }
    // A third apart: the value at the interval's middle lies on the Bezier curve of s = 0.5
    // only when the mapping is solved, here for the symmetric case.
    EXPECT_NEAR(splineAt({1.0 / 3.0, 0.0, 2.0 / 3.0, 1.0}, {0, 1000}, 500), 50.0, 1e-3);
}

TEST_F(AnimationTest, LinearRunEndsWithOneEvent) {
    // Base 7 at attribute 3 is overwritten because the values are absolute. Halfway through the
    // 10-to-20 run the value is 15.
    target_.applied[3] = 7.0;
    manager_.addListener(&listener_);
    manager_.addTask(1, linear({10, 20}, kSecond, &target_, 3));
    const std::int64_t start = static_cast<std::int64_t>(clock_.now());
    manager_.startTaskNow(1);
    EXPECT_EQ(manager_.getTask(1)->getStartTime(), start);

    // The first tick, at the start time, applies the first value, 10.
    frameAt(start);
    EXPECT_EQ(target_.applied[3], 10.0);
    frameAt(start + kSecond / 2);
    EXPECT_EQ(target_.applied[3], 15.0);
    // Delivering mid-run shows that no event is queued before the end.
    deliver();
    EXPECT_TRUE(listener_.events.empty());
    frameAt(start + kSecond);
    EXPECT_EQ(target_.applied[3], 20.0);
    EXPECT_EQ(manager_.getTask(1)->getState(), AnimationTask::kIdle);
    deliver();
    ASSERT_EQ(listener_.events.size(), 1u);
    // One completion event, carrying the task id, a completion count of 1 and the manager as its
    // source.
    EXPECT_EQ(listener_.events[0].id, 1);
    EXPECT_EQ(listener_.events[0].count, 1);
    EXPECT_EQ(listener_.events[0].source, &manager_);
    // Ended tasks stay and apply nothing more.
    const int applies = target_.applies;
    frameAt(start + 2 * kSecond);
    EXPECT_EQ(target_.applies, applies);
}

TEST_F(AnimationTest, ValueModes) {
    struct Case {
        const char* name;
        double base;
        AnimationValues values;
        double atHalf;
        double atEnd;
    };
    // With restore = 1, the base the target held, 3 here, is put back after the end instead of the
    // last value 20.
    auto restoring = linear({10, 20}, kSecond, &target_);
    restoring.restore = 1;
    // Relative values are added to the base while running; the restore gives the base back.
    auto restoringRelative = restoring;
    restoringRelative.absolute = 0;
    // setBy(5) gives relative values 0 and 5, added to the base 100: 102.5 at half time and 105 at
    // the end. Because setBy clears key times, prepareKeyTimes runs again.
    auto by = linear({}, kSecond, &target_);
    by.setBy(5);
    by.prepareKeyTimes();
    // setTo(50) leaves one absolute value, and the run starts from the base, 20, so half time
    // gives 20 + 0.5 × 30 = 35.
    auto to = linear({}, kSecond, &target_);
    to.setTo(50);
    to.prepareKeyTimes();
    // Discrete with a single to-value has already jumped to 50 by half time.
    auto toDiscrete = linear({}, kSecond, &target_);
    toDiscrete.interpolation = AnimationValues::kDiscrete;
    toDiscrete.setTo(50);
    toDiscrete.prepareKeyTimes();
    // With a 500 ms delay the run starts at half time, giving 0 there. It ends at 1.5 s, before
    // the 2 s check.
    auto delayed = linear({0, 100}, kSecond, &target_);
    delayed.delay = kSecond / 2;
    // A delay of -250 ms starts the run already 250 ms in, so half time is 750 ms into it, giving
    // 75.
    auto early = linear({0, 100}, kSecond, &target_);
    early.delay = -kSecond / 4;
    const std::vector<Case> cases = {
        {"restore", 3, restoring, 15, 3},
        {"by", 100, by, 102.5, 105},
        {"to", 20, to, 35, 50},
        {"to discrete", 20, toDiscrete, 50, 50},
        {"delayed", 1, delayed, 0, 100},
        {"negative delay", 1, early, 75, 100},
        {"restore relative", 3, restoringRelative, 18, 3},
    };
    // Each case gets its own target and manager, so values and task state do not carry over. The
    // copied values are pointed at that target.
    for (const Case& c : cases) {
        RecordingTarget target;
        target.applied[0] = c.base;
        AnimationValues values = c.values;
        values.target = &target;
        AnimationManager manager;
        manager.addTask(9, values);
        manager.startTaskNow(9);
        const auto start = static_cast<std::int64_t>(clock_.now());
        manager.tick(start, start);
        manager.tick(start + kSecond / 2, start + kSecond / 2);
        EXPECT_DOUBLE_EQ(target.applied[0], c.atHalf) << c.name;
        manager.tick(start + 2 * kSecond, start + 2 * kSecond);
        EXPECT_DOUBLE_EQ(target.applied[0], c.atEnd) << c.name;
    }
}

TEST_F(AnimationTest, LateTickEndsTasksButAppliesOnlyOnTheNextTimelyTick) {
    manager_.addListener(&listener_);
    manager_.addTask(1, linear({10, 20}, kSecond, &target_));
    manager_.startTaskNow(1);
    const auto start = static_cast<std::int64_t>(clock_.now());
    frameAt(start);
    const int applies = target_.applies;
    // The second argument is 20 ms later than the frame time, so this tick is late. The task ends
    // and posts its event, yet nothing is applied.
    manager_.tick(start + kSecond, start + kSecond + 20 * kMs);
    EXPECT_EQ(target_.applies, applies);
    EXPECT_EQ(manager_.getTask(1)->getState(), AnimationTask::kIdle);
    deliver();
    EXPECT_EQ(listener_.events.size(), 1u);
    // The next timely tick applies the pending final value, 20.
    frameAt(start + kSecond + kFrame);
    EXPECT_EQ(target_.applies, applies + 1);
    EXPECT_EQ(target_.applied[0], 20.0);
}

TEST_F(AnimationTest, OneApplyPerTargetPerFrameAndNoneForEqualValues) {
    manager_.addTask(1, linear({0, 10}, kSecond, &target_, 1));
    // Both tasks animate the same target on different attributes and share one apply per frame.
    // The second goes from 5 to 5, so after the first frame its value never changes.
    manager_.addTask(2, linear({5, 5}, kSecond, &target_, 2));
    manager_.startTaskNow(1);
    manager_.startTaskNow(2);
    const auto start = static_cast<std::int64_t>(clock_.now());
    frameAt(start);
    EXPECT_EQ(target_.applies, 1);
    EXPECT_EQ(target_.applied[1], 0.0);
    EXPECT_EQ(target_.applied[2], 5.0);
    // The next frame should add only the set for attribute 1, which is 1 at a tenth of a second.
    const int sets = target_.sets;
    frameAt(start + kSecond / 10);
    EXPECT_EQ(target_.applies, 2);
    EXPECT_EQ(target_.sets, sets + 1); // the constant attribute is not set again
}

TEST_F(AnimationTest, ChainsStartDependentsAtTheEndTime) {
    RecordingTarget other;
    manager_.addTask(1, linear({0, 10}, kSecond, &target_));
    manager_.addTask(2, linear({0, 10}, kSecond, &other));
    auto second = linear({0, 10}, kSecond, &other);
    // A 1 ms delay: unlike id 2, this dependent does not begin in the tick that ends task 1.
    second.delay = kMs;
    manager_.addTask(0, second);
    auto first = manager_.getTask(1);
    // addDependent returns the dependent's index in the list. Adding id 2 again returns its
    // existing index 0 and does not add it twice.
    EXPECT_EQ(first->addDependent(manager_.getTask(2)), 0);
    EXPECT_EQ(first->addDependent(manager_.getTask(0)), 1);
    EXPECT_EQ(first->addDependent(manager_.getTask(2)), 0);
    manager_.startTaskNow(1);
    const auto start = static_cast<std::int64_t>(clock_.now());
    frameAt(start);
    // This tick comes 5 ms past the end of task 1, which ends at start + kSecond.
    frameAt(start + kSecond + 5 * kMs);
    // Id 2 comes after 1 and has no delay: it begins in the same tick. Id 0 waits.
    EXPECT_EQ(manager_.getTask(2)->getState(), AnimationTask::kRunning);
    // The dependent's start time is task 1's end time, not the tick time.
    EXPECT_EQ(manager_.getTask(2)->getStartTime(), start + kSecond);
    EXPECT_EQ(manager_.getTask(0)->getState(), AnimationTask::kWaiting);
    EXPECT_DOUBLE_EQ(other.applied[0], 0.05); // 5 ms into the chained run
    auto status = manager_.queryTask(1);
    ASSERT_TRUE(status.has_value());
    EXPECT_THAT(status->dependentIds, ElementsAre(2, 0));
    // Removing a task also drops it from other tasks' dependent lists.
    manager_.removeTask(2);
    EXPECT_THAT(manager_.queryTask(1)->dependentIds, ElementsAre(0));
}

TEST_F(AnimationTest, StopTaskAppliesAtOnceAndIgnoresIdleTasks) {
    manager_.addTask(1, linear({10, 20}, kSecond, &target_));
    manager_.addTask(2, linear({10, 20}, kSecond, &target_));
    manager_.getTask(1)->addDependent(manager_.getTask(2));
    // Stopping a task that was never started counts no completion and applies nothing.
    manager_.stopTask(5, 1, true, true);
    EXPECT_EQ(manager_.getTask(1)->getCompletionCount(), 0);
    EXPECT_EQ(target_.applies, 0);

    manager_.startTaskNow(1);
    // Stopping a running task with both flags true applies its last value at once and counts a
    // completion. The stop time 123 goes to its dependent as start time, and the dependent then
    // waits.
    manager_.stopTask(123, 1, true, true);
    EXPECT_EQ(target_.applies, 1);
    EXPECT_EQ(target_.applied[0], 20.0);
    EXPECT_EQ(manager_.getTask(1)->getCompletionCount(), 1);
    EXPECT_EQ(manager_.getTask(2)->getState(), AnimationTask::kWaiting);
    EXPECT_EQ(manager_.getTask(2)->getStartTime(), 123);

    manager_.startTaskNow(1);
    // With both flags false nothing is applied, but the stop still counts as a completion.
    manager_.stopTask(456, 1, false, false);
    EXPECT_EQ(target_.applies, 1);
    EXPECT_EQ(manager_.getTask(1)->getCompletionCount(), 2);
    manager_.stopTask(0, 77, true, true); // unknown ids are ignored
}

TEST_F(AnimationTest, StartAtResumesARunWhereItWas) {
    target_.applied[0] = 1000; // not read: the base value comes with the restart
    auto values = linear({}, kSecond, &target_);
    values.setTo(50);
    values.prepareKeyTimes();
    manager_.addTask(1, values);
    const auto now = static_cast<std::int64_t>(clock_.now());
    // Starts 400 ms in the past with base 20. Heading toward 50, 400 ms of 1 s gives 20 + 0.4 × 30
    // = 32 at the first tick.
    manager_.startTaskAt(1, true, true, now - 400 * kMs, 20);
    EXPECT_EQ(manager_.getTask(1)->getState(), AnimationTask::kRunning);
    frameAt(now);
    EXPECT_DOUBLE_EQ(target_.applied[0], 32.0);
    // With the first flag false, the call leaves the running task's start time as it was.
    manager_.startTaskAt(1, false, false, 0, 0);
    EXPECT_EQ(manager_.getTask(1)->getStartTime(), now - 400 * kMs);
    // With the first flag true and the second false, the task goes to waiting instead of running.
    manager_.startTaskAt(1, true, false, now, 0);
    EXPECT_EQ(manager_.getTask(1)->getState(), AnimationTask::kWaiting);
}

TEST_F(AnimationTest, FrameTaskRunsWhileTasksExist) {
    auto& timers = kelp::core::GlobalTimerTaskManager::instance();
    // The manager is scheduled on the global timer-task manager while it holds at least one task,
    // started or not, as the removals below show.
    EXPECT_FALSE(manager_.isScheduled());
    manager_.addTask(1, linear({0, 10}, kSecond, &target_));
    manager_.addTask(2, linear({0, 10}, kSecond, &target_));
    EXPECT_TRUE(manager_.isScheduled());
    EXPECT_EQ(manager_.getKind(), kelp::core::TimerTask::kFixedRate);
    manager_.startTaskNow(1);
    // Driven by the timer-task manager: late passes catch up without applying.
    clock_.advanceNs(kFrame);
    // One frame after the start, a timely pass applies once.
    timers.runDueTasks(clock_.now());
    EXPECT_EQ(target_.applies, 1);
    clock_.advanceNs(3 * kFrame);
    timers.runDueTasks(clock_.now());
    EXPECT_EQ(target_.applies, 2); // only the last, timely run of the burst applied
    manager_.removeTask(1);
    EXPECT_TRUE(manager_.isScheduled());
    manager_.removeTask(2);
    EXPECT_FALSE(manager_.isScheduled());
    manager_.addTask(3, linear({0, 10}, kSecond, &target_));
    // clearTasks unschedules the manager, as removing the last task does.
    manager_.clearTasks();
    EXPECT_FALSE(manager_.isScheduled());
}

TEST_F(AnimationTest, EventsForARemovedListenerAreNotDelivered) {
    {
        // gone is removed and destroyed after the event was posted but before delivery, so the
        // delivery below must skip it.
        RecordingListener gone;
        manager_.addListener(&gone);
        manager_.addListener(&listener_);
        // Adding listener_ twice still yields a single event.
        manager_.addListener(&listener_);
        // Duration 0 makes the task end on its first frame and post its event.
        manager_.addTask(1, linear({0, 1}, 0, &target_));
        manager_.startTaskNow(1);
        frameAt(static_cast<std::int64_t>(clock_.now()));
        manager_.removeListener(&gone);
    }
    deliver();
    EXPECT_EQ(listener_.events.size(), 1u);
}

} // namespace
