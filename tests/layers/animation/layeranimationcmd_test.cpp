// Commands 224-231: describing, starting, chaining, finishing and waiting for layer animations.

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "layers/animation/layeranimation.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/dynamiclayercontrollercmdexecutor.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

#include <gmock/gmock.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::animation::AnimationTask;
using kelp::animation::AnimationValues;
using kelp::animation::SplineControlPoints;
using nov::Decoder;
using nov::DynamicLayerControllerCmdExecutor;
using ::testing::ElementsAre;

// Nanoseconds per millisecond: millisecond arguments such as duration 500 come back from the task
// as 500 * kNs.
constexpr std::int64_t kNs = 1'000'000;

// Builds one engine harness around a layer manager holding a single FakeAnimatedLayer, added under
// 1, the layer id that describe and addShortAnimation use. The command executor and a recording
// text executor are both registered with the decoder, so animation commands and script text run in
// one decoder.
struct Animations {
    explicit Animations(const Script& script) : h(script) {
        readSet = std::make_shared<nov::BitSet>(4);
        speed = std::make_shared<nov::ExecSpeed>(readSet);
        auto fake = std::make_shared<FakeAnimatedLayer>();
        // The raw pointer stays valid because layers keeps the shared owner for the fixture's
        // whole life.
        layer = fake.get();
        layers.addLayer(fake, false, 1);
        controller = std::make_unique<nov::DynamicLayerController>(&layers, h.reader.get());
        executor = std::make_unique<DynamicLayerControllerCmdExecutor>(controller.get(), speed,
                                                                       h.reader.get());
        h.decoder->registerExecutor(*executor);
        h.decoder->registerExecutor(text);
    }
    // Members would otherwise be destroyed in reverse order, leaving the decoder (inside h) alive
    // after the executor it holds a reference to. Resetting decoder, then executor, then
    // controller tears each down before what it points at.
    ~Animations() {
        h.decoder.reset();
        executor.reset();
        controller.reset();
    }
    kelp::animation::AnimationManager& manager() { return controller->animationManager(); }
    std::shared_ptr<AnimationTask> task(std::int32_t id) { return manager().getTask(id); }
    // Stays true while a command such as a wait (228) has not finished.
    bool inCommand() const { return h.decoder->state() == Decoder::kInCommand; }
    // Starts the decoder and runs n turns.
    void start(int turns = 1) {
        h.decoder->start();
        for (int i = 0; i < turns; ++i) {
            TickingClock::turn();
        }
    }
    // Moves the harness clock first and then turns once, so work due at the new time is handled in
    // that turn.
    void after(std::uint64_t ms) {
        h.clock.advanceMs(ms);
        TickingClock::turn();
    }

    EngineHarness h;
    nov::LayerManager layers;
    FakeAnimatedLayer* layer = nullptr;
    std::shared_ptr<nov::BitSet> readSet;
    std::shared_ptr<nov::ExecSpeed> speed;
    std::unique_ptr<nov::DynamicLayerController> controller;
    std::unique_ptr<DynamicLayerControllerCmdExecutor> executor;
    RecordingTextExecutor text;
};

// Every command 224 needs an animation id (tag 0), layer 1 (tag 1) and the X attribute (tag 7).
// Extra arguments go after these, so repeated tags follow this prefix.
std::vector<Arg> describe(std::int32_t id, std::vector<Arg> more) {
    std::vector<Arg> args = {arg(0, num(id)), arg(1, num(1)), arg(7, num(nov::attr::kX))};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// With tags 18 and 19 set to 1 and 2 and tag 20 to 2, the keyframes at indices 1 and 2 (values 2
// and 3) are appended twice more. Each copy follows the previous key by 100 ms, then 200 ms, so
// the times run 300 → 400 → 600 → 700 → 900 ms.
TEST(LayerAnimationCmdTest, RepeatedSectionsExtendValuesAndKeyTimes) {
    Script script;
    script.command(224,
                   describe(1, {arg(8, realValue(1)), arg(8, realValue(2)), arg(8, realValue(3)),
                                arg(9, num(0)), arg(9, num(100)), arg(9, num(300)), arg(18, num(1)),
                                arg(19, num(2)), arg(20, num(2))}));
    // No key times or section tags here; only the huge repeat count in tag 20, which must be cut
    // off rather than allocate a billion keyframes.
    script.command(224, describe(2, {arg(8, realValue(1)), arg(8, realValue(2)),
                                     arg(8, realValue(3)), arg(20, num(1'000'000'000))}));
    Animations a(script.end());
    ASSERT_GT(a.h.runToEnd(), 0);
    ASSERT_TRUE(a.task(1));
    const AnimationValues& v = a.task(1)->getValues();
    EXPECT_THAT(v.values, ElementsAre(1, 2, 3, 2, 3, 2, 3));
    EXPECT_THAT(v.keyTimes,
                ElementsAre(0, 100 * kNs, 300 * kNs, 400 * kNs, 600 * kNs, 700 * kNs, 900 * kNs));
    // A billion repeats stop at the keyframe cap.
    ASSERT_TRUE(a.task(2));
    // The bounds show the cap was reached: more than 60,000 values but no more than kMaxKeyframes.
    EXPECT_LE(a.task(2)->getValues().values.size(),
              DynamicLayerControllerCmdExecutor::kMaxKeyframes);
    EXPECT_GT(a.task(2)->getValues().values.size(), 60'000u);
}

// A start value alone, or nothing, adds no task. From+to and from+by give two values (5+2 = 7). By
// beats to and gives a relative 0..2 (absolute 0). A lone to gives {9} and stays absolute even
// with tag 5 = 0. Explicit values beat from/to, and tag 5 = 0 makes them relative.
TEST(LayerAnimationCmdTest, ValueSourcesAndDefaults) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        bool added;
        std::vector<double> values;
        std::int32_t absolute;
    };
    const std::vector<Case> cases = {
        {"from only", {arg(14, realValue(5))}, false, {}, 1},
        {"nothing", {}, false, {}, 1},
        {"from to", {arg(14, realValue(5)), arg(15, realValue(9))}, true, {5, 9}, 1},
        {"from by", {arg(14, realValue(5)), arg(16, realValue(2))}, true, {5, 7}, 1},
        {"by", {arg(16, realValue(2)), arg(15, realValue(9))}, true, {0, 2}, 0},
        {"to", {arg(15, realValue(9)), arg(5, num(0))}, true, {9}, 1},
        {"values win",
         {arg(14, realValue(5)), arg(15, realValue(9)), arg(8, realValue(3))},
         true,
         {3},
         1},
        {"relative values", {arg(5, num(0)), arg(8, realValue(3))}, true, {3}, 0},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so no task from a previous case can satisfy the next one.
        Animations a(Script().command(224, describe(1, c.args)).end());
        ASSERT_GT(a.h.runToEnd(), 0) << c.name;
        const auto task = a.task(1);
        // The script still runs to its end when a command adds no task, so a bad description is
        // dropped without stopping the scenario.
        ASSERT_EQ(static_cast<bool>(task), c.added) << c.name;
        if (task) {
            EXPECT_EQ(task->getValues().values, c.values) << c.name;
            EXPECT_EQ(task->getValues().absolute, c.absolute) << c.name;
        }
    }
}

TEST(LayerAnimationCmdTest, TimingCurvesAndLimits) {
    // Tags 3, 2 and 6 are each given twice or with edge values. The checks show the duration stays
    // 500 rather than taking the later -1, and the delay may be negative (-20 ms).
    std::vector<Arg> args = {arg(3, num(500)),     arg(3, num(-1)),     arg(2, num(-20)),
                             arg(4, num(0)),       arg(6, num(2)),      arg(6, num(7)),
                             arg(8, realValue(0)), arg(8, realValue(1))};
    // 257 curve entries, more than kMaxCurveEntries allows. The first entry's -3 and 4 come back
    // as 0 and 1, while the 0.5 values pass unchanged.
    for (int i = 0; i < 257; ++i) {
        args.push_back(arg(10, realValue(i == 0 ? -3.0 : 0.25)));
        args.push_back(arg(11, realValue(0.5)));
        args.push_back(arg(12, realValue(i == 0 ? 4.0 : 0.75)));
        args.push_back(arg(13, realValue(0.5)));
    }
    Animations a(Script().command(224, describe(1, args)).end());
    ASSERT_GT(a.h.runToEnd(), 0);
    ASSERT_TRUE(a.task(1));
    const AnimationValues& v = a.task(1)->getValues();
    EXPECT_EQ(v.duration, 500 * kNs);
    EXPECT_EQ(v.delay, -20 * kNs);
    EXPECT_EQ(v.restore, 1);
    EXPECT_EQ(v.interpolation, AnimationValues::kSpline);
    ASSERT_EQ(v.splinePoints.size(), DynamicLayerControllerCmdExecutor::kMaxCurveEntries);
    EXPECT_EQ(v.splinePoints[0], (SplineControlPoints{0.0, 0.5, 1.0, 0.5}));
}

TEST(LayerAnimationCmdTest, StartChainFinishAndStop) {
    Script script;
    for (std::int32_t id : {1, 2, 3, 4}) {
        // Animation id runs from 10*id to 10*id+5 over 1000 ms, so animation 4 ends at 45.
        script.command(224, describe(id, {arg(8, realValue(10 * id)),
                                          arg(8, realValue(10 * id + 5)), arg(3, num(1000))}));
    }
    script.command(227, {arg(0, num(1)), arg(1, num(2))});
    // Chaining to 99, which has no task, leaves task 1 with only the dependent 2.
    script.command(227, {arg(0, num(1)), arg(1, num(99))});
    script.command(226, {arg(0, num(1)), arg(1, num(3)), arg(2, num(INT32_MAX)), arg(0, num(42))});
    // 229 jumps 1 to its end and starts its chain; 230 finishes 3, then, with chains on, 4.
    script.command(229, {arg(0, num(1)), arg(1, boolean(true)), arg(2, boolean(true))});
    script.command(230, {arg(1, num(3)), arg(0, boolean(true)), arg(2, num(4)), arg(3, num(4))});
    script.command(231, {arg(0, num(1)), arg(1, num(2))});
    script.command(225, {arg(3, num(9)), arg(2, num(3)), arg(3, num(INT32_MAX))});
    Animations a(script.end());
    // Seven turns run the decoder through the seven commands before 229, so the checks below see
    // the state before it.
    a.start(7);
    // After 224 x4, 227 x2, 226:
    ASSERT_TRUE(a.task(1) && a.task(2) && a.task(3) && a.task(4));
    EXPECT_EQ(a.task(1)->getDependentCount(), 1u);
    EXPECT_EQ(a.task(1)->getState(), AnimationTask::kWaiting);
    EXPECT_EQ(a.task(2)->getState(), AnimationTask::kIdle);
    EXPECT_EQ(a.task(3)->getState(), AnimationTask::kWaiting);
    EXPECT_EQ(a.task(4)->getState(), AnimationTask::kWaiting);
    ASSERT_GT(a.h.runToEnd(), 0);
    EXPECT_EQ(a.layer->values[nov::attr::kX], 45.0) << "230 applied the end value of 4 last";
    EXPECT_EQ(a.task(1)->getCompletionCount(), 1);
    EXPECT_EQ(a.task(2)->getState(), AnimationTask::kWaiting) << "229 started the chain";
    EXPECT_EQ(a.task(1)->getDependentCount(), 0u) << "231 unchained";
    EXPECT_FALSE(a.task(3)) << "225 removed 3..max";
    EXPECT_FALSE(a.task(4));
    EXPECT_TRUE(a.task(2));
}

// An animation of the layer that ends 100 ms after it is started.
void addShortAnimation(Animations& a, std::int32_t id) {
    // Bypasses the script: the X attribute goes from 0 to 1 over 100 ms and starts at once, so a
    // 228 wait has a running task 5 to watch.
    nov::LayerAnimationRequest r;
    r.layerId = 1;
    r.values.attribute = nov::attr::kX;
    r.values.values = {0, 1};
    r.values.duration = 100 * kNs;
    a.controller->addAnimation(r, id);
    a.manager().startTaskNow(id);
}

TEST(LayerAnimationCmdTest, WaitEndsOnTheAwaitedEndCount) {
    struct Case {
        std::vector<Arg> args;
        bool waits;
    };
    // Waiting on 5 blocks until its end. An awaited count of 0, the missing task 6 or no id at all
    // end at once. So does a relative wait (tag 4 = 1) with count 0.
    const std::vector<Case> cases = {
        {{arg(0, num(5))}, true},
        {{arg(0, num(5)), arg(1, num(0))}, false},
        {{arg(0, num(6))}, false},
        {{}, false},
        {{arg(0, num(5)), arg(4, num(1)), arg(1, num(0))}, false},
    };
    for (const Case& c : cases) {
        // The text after 228 gives the decoder something to move on to once the wait ends.
        Animations a(Script().command(228, c.args).text("after").end());
        addShortAnimation(a, 5);
        a.start();
        EXPECT_EQ(a.inCommand(), c.waits) << c.args.size();
        if (!c.waits) {
            continue;
        }
        EXPECT_TRUE(a.executor->isWaiting());
        // 50 ms is half of the 100 ms run, so the wait holds. 60 more brings the clock to 110 ms,
        // past the end.
        a.after(50);
        EXPECT_TRUE(a.inCommand());
        a.after(60);
        EXPECT_FALSE(a.inCommand());
        EXPECT_FALSE(a.executor->isWaiting());
    }
}

TEST(LayerAnimationCmdTest, RelativeWaitWaitsForTheNextEnd) {
    Animations a(Script().command(228, {arg(0, num(5)), arg(4, num(1))}).end());
    addShortAnimation(a, 5);
    // Stopping counts one end. With tag 4 = 1 the wait then targets that count plus one, 1 + 1 =
    // 2, which is the targetCount checked below.
    a.manager().stopTask(0, 5, false, false); // one end already
    a.manager().startTaskNow(5);
    a.start();
    EXPECT_TRUE(a.inCommand());
    EXPECT_EQ(a.executor->targetCount(), 2);
    a.after(110);
    EXPECT_FALSE(a.inCommand());
}

TEST(LayerAnimationCmdTest, SkippableWaitsAndFastForward) {
    Script script = Script()
                        .command(900)
                        .command(228, {arg(0, num(5)), arg(2, address("skip"))})
                        .text("skipped")
                        .label("skip")
                        .text("landed")
                        .end();
    {
        // With fast forward always on, the wait jumps straight to the tag 2 address, so "skipped"
        // never shows.
        Animations a(script);
        addShortAnimation(a, 5);
        a.speed->setAlways(true);
        a.speed->startFastForward(-1);
        ASSERT_TRUE(a.speed->isFastForwarding());
        a.start(4);
        EXPECT_THAT(a.text.texts, ElementsAre("landed"));
    }
    {
        Animations a(script);
        addShortAnimation(a, 5);
        a.start(2);
        ASSERT_TRUE(a.inCommand());
        // A skip while waiting leaves the wait and takes the same jump to "skip".
        a.h.decoder->skipCommand();
        // Restarts the decoder without a turn; the two turns after it carry execution to the
        // "landed" text.
        a.start(0);
        TickingClock::turn();
        TickingClock::turn();
        EXPECT_THAT(a.text.texts, ElementsAre("landed"));
    }
    {
        // Not skippable: a skip does nothing, fast forward waits.
        Animations a(
            Script()
                .command(900)
                .command(228, {arg(0, num(5)), arg(2, address("skip")), arg(3, boolean(false))})
                .label("skip")
                .end());
        addShortAnimation(a, 5);
        a.speed->setAlways(true);
        a.speed->startFastForward(-1);
        a.start(2);
        EXPECT_TRUE(a.inCommand());
        a.h.decoder->skipCommand();
        EXPECT_TRUE(a.inCommand());
    }
}

TEST(LayerAnimationCmdTest, WaitStateSurvivesSaveAndRestart) {
    Animations a(Script().command(228, {arg(0, num(5)), arg(1, num(3))}).end());
    addShortAnimation(a, 5);
    kelp::io::ByteArrayOutputStream idle;
    // Nothing is waiting yet, so saving the wait state must fail with an IOException.
    EXPECT_THROW(a.executor->saveCommandState(idle), kelp::io::IOException);
    a.start();
    ASSERT_TRUE(a.executor->isWaiting());
    kelp::io::ByteArrayOutputStream out;
    a.executor->saveCommandState(out);
    const std::string state(reinterpret_cast<const char*>(out.data()), out.size());

    DynamicLayerControllerCmdExecutor other(a.controller.get(), a.speed, a.h.reader.get());
    // Each truncated prefix of 0 to 8 bytes of the saved state must be rejected as malformed
    // rather than restored partly.
    for (std::size_t length = 0; length < 9; ++length) {
        kelp::io::MemoryInputStream in(state.data(), length);
        EXPECT_THROW(other.restartCommand(in, 228, a.h.decoder->codeReader(), *a.h.decoder, false),
                     kelp::io::IOFormatException)
            << length;
    }
    kelp::io::MemoryInputStream in(state.data(), state.size());
    // Both executors share one controller, so the first one drops its wait before the second takes
    // it over from the saved bytes.
    a.executor->abortCommand();
    EXPECT_FALSE(a.executor->isWaiting());
    other.restartCommand(in, 228, a.h.decoder->codeReader(), *a.h.decoder, false);
    EXPECT_TRUE(other.isWaiting());
    EXPECT_EQ(other.awaitedId(), 5);
    EXPECT_EQ(other.targetCount(), 3);
    other.abortCommand();
}

} // namespace

namespace {

TEST(LayerAnimationCmdTest, AValueOfTheWrongShapeDropsTheCommand) {
    Script script;
    // A string is an array of bytes, not of ints; an int is not a record of four reals.
    script.command(224, describe(1, {arg(8, realValue(1)), arg(23, str("ab"))}));
    script.command(224, describe(2, {arg(8, realValue(1)), arg(21, varRef(vA))}));
    // A well-formed description after the two bad ones, to show they were dropped one by one.
    script.command(224, describe(3, {arg(8, realValue(1)), arg(8, realValue(2))}));
    Animations a(script.end());
    ASSERT_GT(a.h.runToEnd(), 0);
    EXPECT_FALSE(a.task(1));
    EXPECT_FALSE(a.task(2));
    EXPECT_TRUE(a.task(3)) << "the scenario goes on";
}

} // namespace
