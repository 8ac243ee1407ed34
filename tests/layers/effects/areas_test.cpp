// The graph and screen areas and the screen fade commands 144 and 145.

#include "effecttest.h"
#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "layers/grapharea.h"
#include "layers/layerattributes.h"
#include "layers/screenarea.h"
#include "layers/screencmdexecutor.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>

using effecttest::Box;
using effecttest::kBlack;
using effecttest::kWhite;
using kelp::image::Argb;
using nov::ImageEffector;

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// The size of every surface in this file: the effector, root, screen area, graph area, box and
// back buffer.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;
constexpr Argb kRed = 0xFFFF0000u;

// The areas as the player wires them: root, screen area, graph area (z 1000), one box of
// layers in the graph area.
struct Areas {
    // effector binds to *shared during construction. That works only because shared is declared
    // before effector; with the fields swapped, the reference would bind through an empty pointer.
    // The graph area is given z 1000 and holds a single red box that fills it.
    Areas() : shared(std::make_shared<ImageEffector>(kW, kH)), effector(*shared) {
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        root->setBounds(Rect{0, 0, kW, kH});
        root->setVisible(true);
        screen = kelp::imagecompo::makeComponent<nov::ScreenArea>(shared);
        screen->setBounds(Rect{0, 0, kW, kH});
        screen->setVisible(true);
        root->addChild(screen.get());
        graph = kelp::imagecompo::makeComponent<nov::GraphArea>(nullptr, shared);
        graph->setZ(1000);
        graph->setVisible(true);
        graph->setSizeAndPosition(kW, kH, 0, 0);
        screen->addChild(graph.get());
        kelp::imagecompo::Ref<Box> b = kelp::imagecompo::makeComponent<Box>();
        b->setBounds(Rect{0, 0, kW, kH});
        b->setVisible(true);
        b->colour = kRed;
        graph->addChild(b.get());
        box = b.get();
        backBuffer = kelp::image::newImageBRGB(kW, kH, 4, false);
    }
    // The graph is detached from the effector before finish() is called on the effector.
    ~Areas() {
        graph->detachFromEffector();
        effector.finish();
    }

    // The buffer is cleared to a colour none of the tests expect. A pixel that nothing painted
    // therefore cannot pass for black, white or red.
    Argb paintAt(int32_t x, int32_t y) {
        backBuffer->setClipRect(Rect{0, 0, kW, kH});
        kelp::image::clearRect(backBuffer.get(), 0, 0, kW, kH, 0xFF123456u);
        kelp::screen2d::Canvas canvas(backBuffer, nullptr);
        root->paintVisible(canvas);
        return kelp::image::readPixelArgb(backBuffer.get(), x, y);
    }

    std::shared_ptr<ImageEffector> shared;
    ImageEffector& effector;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> root;
    kelp::imagecompo::Ref<nov::ScreenArea> screen;
    kelp::imagecompo::Ref<nov::GraphArea> graph;
    Box* box = nullptr;
    std::shared_ptr<kelp::image::ImageBRGB> backBuffer;
};

// A scenario of screen commands run against the areas.
struct FadeScript {
    // The execution speed is built on a four-entry bit set. The screen command executor acts on
    // the screen area with that speed and is registered with the decoder so that commands 144 and
    // 145 reach it. areas is declared before h, so the areas exist before the harness.
    explicit FadeScript(const Script& script) : h(script) {
        auto readSet = std::make_shared<nov::BitSet>(4);
        speed = std::make_shared<nov::ExecSpeed>(readSet);
        executor = std::make_unique<nov::ScreenCmdExecutor>(areas.screen.get(), speed);
        h.decoder->registerExecutor(*executor);
    }
    // One clock turn after starting lets the decoder reach the first command, so a fade has begun
    // when start returns.
    void start() {
        h.decoder->start();
        TickingClock::turn();
    }
    // Time counts only once the clock turns, so every check of a fade's progress follows a call to
    // after.
    void after(uint64_t ms) {
        h.clock.advanceMs(ms);
        TickingClock::turn();
    }
    // True while the decoder is held inside a command, which is how a running fade blocks the
    // script.
    bool waiting() const { return h.decoder->state() == nov::Decoder::kInCommand; }

    Areas areas;
    EngineHarness h;
    std::shared_ptr<nov::ExecSpeed> speed;
    std::unique_ptr<nov::ScreenCmdExecutor> executor;
};

// Returns the record that the holder's save() writes.
std::string saveOf(nov::ContextHolder& holder) {
    kelp::io::ByteArrayOutputStream out;
    holder.save(out);
    return std::string(out.view());
}

} // namespace

// ---- Screen fades -----------------------------------------------------------------------------

TEST(ScreenFade, FadeInFromBlackBlocksUntilItEnds) {
    // Command 144 with no arguments fades in from black over 1000 ms, going by the checks. At 500
    // ms the red box shows about half its red, 127 give or take 2, with no green. At 1000 ms the
    // fade has ended and the decoder is free. One command runs in all.
    FadeScript f(Script().command(144, {}).end());
    f.areas.box->colour = kRed;
    f.start();
    EXPECT_TRUE(f.waiting());
    EXPECT_TRUE(f.executor->isWaiting());
    EXPECT_EQ(f.areas.paintAt(5, 5), kBlack);
    f.after(500);
    const Argb mid = f.areas.paintAt(5, 5);
    EXPECT_NEAR(kelp::image::argbRed(mid), 127, 2);
    EXPECT_EQ(kelp::image::argbGreen(mid), 0);
    f.after(500);
    EXPECT_FALSE(f.waiting());
    EXPECT_FALSE(f.executor->isWaiting());
    EXPECT_EQ(f.areas.paintAt(5, 5), kRed);
    EXPECT_EQ(f.h.runToEnd(), 1);
}

// Argument 0 is the duration and argument 1 the colour selector. A fade in (144) starts from white
// with -1 and from black with 0, then ends on the red box. A fade out (145) starts on the box and
// ends on black with -1 and on white with 0.
TEST(ScreenFade, ColourSelectorsAndTheCoveredScreen) {
    struct Case {
        int32_t id;
        int32_t selector;
        Argb firstPicture; // at the start of the fade
        Argb lastPicture;  // after it
    };
    const Case cases[] = {
        {144, -1, kWhite, kRed},
        {144, 0, kBlack, kRed},
        {145, -1, kRed, kBlack},
        {145, 0, kRed, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " selector " << c.selector);
        FadeScript f(Script().command(c.id, {arg(0, num(200)), arg(1, num(c.selector))}).end());
        f.start();
        EXPECT_EQ(f.areas.paintAt(3, 3), c.firstPicture);
        f.after(200);
        EXPECT_FALSE(f.waiting());
        EXPECT_EQ(f.areas.paintAt(3, 3), c.lastPicture);
        // A fade out leaves the colour with the children hidden.
        EXPECT_EQ(f.areas.screen->colourFill(), c.id == 145);
        EXPECT_EQ(f.areas.screen->childrenVisible(), c.id == 144);
    }
}

// With fast forward running, a fade out jumps straight to its end colour. The decoder never waits,
// and the effector is idle afterwards.
TEST(ScreenFade, FastForwardChangesAtOnceWithoutBlocking) {
    FadeScript f(Script().command(145, {arg(1, num(-1))}).end());
    f.speed->setPermitted(true);
    f.speed->setAlways(true);
    f.speed->startFastForward(0);
    ASSERT_TRUE(f.speed->isFastForwarding());
    f.start();
    EXPECT_FALSE(f.waiting());
    EXPECT_EQ(f.areas.paintAt(3, 3), kBlack);
    EXPECT_EQ(f.areas.effector.getState(), ImageEffector::kIdle);
}

// Skipping the fade out 100 ms into it shows its end picture, white for selector 0. The decoder
// then needs one clock turn to start the fade in. Skipping that as well shows the red box, and the
// script ends.
TEST(ScreenFade, SkipJumpsToTheEndAndEndsOnce) {
    FadeScript f(Script().command(145, {arg(1, num(0))}).command(144, {}).end());
    f.start();
    f.after(100);
    ASSERT_TRUE(f.waiting());
    f.h.decoder->skipCommand();
    EXPECT_EQ(f.areas.paintAt(3, 3), kWhite) << "the end picture of the fade out";
    // The decoder went on to the next command: the fade in now runs and blocks.
    TickingClock::turn();
    EXPECT_TRUE(f.waiting());
    EXPECT_TRUE(f.executor->isWaiting());
    f.h.decoder->skipCommand();
    TickingClock::turn();
    EXPECT_EQ(f.areas.paintAt(3, 3), kRed);
    EXPECT_EQ(f.h.decoder->state(), nov::Decoder::kEnded);
}

// The fade is paused at 200 ms, and the 2000 ms while paused do not count. After resuming, 800 ms
// more completes the 1000 ms fade.
TEST(ScreenFade, PauseHoldsTheFade) {
    FadeScript f(Script().command(144, {}).end());
    f.start();
    f.after(200);
    f.executor->pauseCommand();
    EXPECT_EQ(f.areas.effector.getState(), ImageEffector::kPaused);
    f.after(2000);
    EXPECT_TRUE(f.waiting());
    f.executor->resumeCommand();
    f.after(800);
    EXPECT_FALSE(f.waiting());
}

// Because freezeBlack has frozen the graph area, the fade in is refused. The decoder does not
// wait, and the effector stays with its target, the graph area.
TEST(ScreenFade, RefusedWhileTheGraphAreaIsFrozen) {
    FadeScript f(Script().command(144, {}).end());
    f.areas.graph->freezeBlack();
    ASSERT_TRUE(f.areas.graph->isFrozen());
    f.start();
    EXPECT_FALSE(f.waiting());
    EXPECT_EQ(f.areas.effector.getTarget(), f.areas.graph.get());
}

// Saving the command state with no fade running throws, while saving during a fade writes nothing.
// The screen area's own five-byte record is what keeps the fade's colour and the hidden children.
// Loading it into another screen shows black with the children hidden, and a record cut to 3 bytes
// throws.
TEST(ScreenFade, CommandStateAcrossSaveAndLoad) {
    FadeScript f(Script().command(145, {}).end());
    kelp::io::ByteArrayOutputStream idle;
    EXPECT_THROW(f.executor->saveCommandState(idle), kelp::io::IOException);
    f.start();
    f.after(300);
    kelp::io::ByteArrayOutputStream state;
    f.executor->saveCommandState(state);
    EXPECT_EQ(state.size(), 0u);
    // Saved during the fade out: the record keeps the colour, and a load shows it.
    const std::string record = saveOf(*f.areas.screen);
    EXPECT_EQ(record, std::string("\x01\x00\x00\x00\x00", 5));
    Areas other;
    other.screen->reset();
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(other.screen->load(in));
    EXPECT_EQ(other.paintAt(3, 3), kBlack);
    EXPECT_FALSE(other.screen->childrenVisible());
    // A short record throws.
    kelp::io::MemoryInputStream shortIn(record.data(), 3);
    EXPECT_THROW(other.screen->load(shortIn), kelp::io::IOFormatException);
}

// A decoder reset aborts the running fade. The effector becomes idle, the executor stops waiting,
// and the fade's end picture, black, is shown.
TEST(ScreenFade, ResetOfTheDecoderAbortsTheFadeAndShowsItsEnd) {
    FadeScript f(Script().command(145, {}).end());
    f.start();
    ASSERT_TRUE(f.waiting());
    f.h.decoder->reset();
    EXPECT_EQ(f.areas.effector.getState(), ImageEffector::kIdle);
    EXPECT_FALSE(f.executor->isWaiting());
    EXPECT_EQ(f.areas.paintAt(3, 3), kBlack);
}

// ---- Graph area -------------------------------------------------------------------------------

TEST(GraphArea, OnlyThePositionIsAnimatable) {
    // X and Y stay pending until applyAttributes, which rounds them down: 10.7 becomes 10 and -3.5
    // becomes -4. Opacity keeps reading 1 after 0.2 is set. Image and hit image read -1, and
    // attribute 30 reads 0.
    Areas a;
    a.graph->setAttribute(nov::attr::kX, 10.7);
    a.graph->setAttribute(nov::attr::kOpacity, 0.2);
    EXPECT_DOUBLE_EQ(a.graph->getAttribute(nov::attr::kX), 10.7) << "pending";
    a.graph->applyAttributes();
    EXPECT_EQ(a.graph->x(), 10);
    EXPECT_EQ(a.graph->y(), 0);
    EXPECT_DOUBLE_EQ(a.graph->getAttribute(nov::attr::kX), 10);
    EXPECT_DOUBLE_EQ(a.graph->getAttribute(nov::attr::kOpacity), 1);
    EXPECT_DOUBLE_EQ(a.graph->getAttribute(nov::attr::kImage), -1);
    EXPECT_DOUBLE_EQ(a.graph->getAttribute(nov::attr::kHitImage), -1);
    EXPECT_DOUBLE_EQ(a.graph->getAttribute(30), 0);
    a.graph->setAttribute(nov::attr::kY, -3.5);
    a.graph->applyAttributes();
    EXPECT_EQ(a.graph->y(), -4);
    EXPECT_EQ(a.graph->x(), 10);
    // As a managed layer it writes nothing.
    kelp::io::ByteArrayOutputStream out;
    // The cast calls save as a managed layer, which writes nothing, unlike the area's own record
    // that saveOf writes.
    static_cast<nov::ManagedLayer&>(*a.graph).save(out);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_STREQ(a.graph->getTypeName(), "GraphArea");
}

// A reset gives the area back the place a new game starts it at, wherever graph commands or a
// load had put it since: a restarted game shows its layers as the first start did.
TEST(GraphArea, AResetReturnsToTheStartBounds) {
    Areas a;
    // The arguments are width, height, x and y, so (64, 48, 0, 0) gives the bounds {0, 0, 64, 48}.
    a.graph->setStartBounds(64, 48, 0, 0);
    EXPECT_EQ(a.graph->bounds(), (Rect{0, 0, 64, 48}));
    a.graph->setSizeAndPosition(10, 10, 3, 4);
    ASSERT_TRUE(a.graph->reset());
    EXPECT_EQ(a.graph->bounds(), (Rect{0, 0, 64, 48}));
}

// The record is 21 bytes: the tag "Grph" first and the frozen flag in byte 20. An area reset
// without start bounds has empty bounds, and loading gives back a record that saves identically. A
// foreign tag makes load return false rather than throw, while a record cut to 0, 3, 4, 12 or 20
// bytes throws.
TEST(GraphArea, RecordRoundTripAndMalformedRecords) {
    Areas a;
    a.graph->setSizeAndPosition(320, 200, 5, -6);
    const std::string record = saveOf(*a.graph);
    ASSERT_EQ(record.size(), 21u);
    EXPECT_EQ(record.substr(0, 4), "Grph");
    EXPECT_EQ(record[20], 0) << "not frozen";

    Areas b;
    ASSERT_TRUE(b.graph->reset());
    EXPECT_EQ(b.graph->bounds(), (Rect{0, 0, 0, 0}));
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(b.graph->load(in));
    EXPECT_EQ(saveOf(*b.graph), record);

    std::string foreign = record;
    foreign[0] = 'X';
    kelp::io::MemoryInputStream foreignIn(foreign.data(), foreign.size());
    EXPECT_FALSE(b.graph->load(foreignIn));
    for (size_t n : {0u, 3u, 4u, 12u, 20u}) {
        kelp::io::MemoryInputStream shortIn(record.data(), n);
        EXPECT_THROW(b.graph->load(shortIn), kelp::io::IOFormatException) << n;
    }
    // Negative sizes count as 0.
    std::string negative = record;
    // All four bytes at offset 12 are set to 0xff, and the test reads the result through the
    // width.
    negative[12] = negative[13] = negative[14] = negative[15] = '\xff';
    kelp::io::MemoryInputStream negativeIn(negative.data(), negative.size());
    ASSERT_TRUE(b.graph->load(negativeIn));
    EXPECT_EQ(b.graph->bounds().width, 0);
}

TEST(GraphArea, AFrozenAreaIsSavedAndLoadedAsBlack) {
    Areas a;
    // setTarget, capturing the old picture, resetting the work image and suspending the target are
    // the steps that leave the graph area frozen.
    ASSERT_TRUE(a.effector.setTarget(a.graph.get()));
    ASSERT_TRUE(a.effector.captureTarget(ImageEffector::kCaptureOld));
    a.effector.resetWorkImage();
    a.effector.suspendTarget();
    ASSERT_TRUE(a.graph->isFrozen());
    const std::string record = saveOf(*a.graph);
    EXPECT_EQ(record[20], 1);

    Areas b;
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(b.graph->load(in));
    EXPECT_TRUE(b.graph->isFrozen());
    EXPECT_EQ(b.paintAt(7, 7), kBlack) << "black until the next transition";
    // The next transition runs from black.
    b.box->paint(kWhite);
    ASSERT_TRUE(b.effector.captureTarget(ImageEffector::kCaptureNew));
    b.effector.start(0, 0);
    EXPECT_EQ(b.paintAt(7, 7), kWhite);
}

// With the area frozen, a paint still shows the captured red after the box turns white. Detaching
// clears the effector's target and shows the live white layers, with no effect running.
TEST(GraphArea, TransitionWithoutEffectShowsTheLayersAtOnce) {
    Areas a;
    ASSERT_TRUE(a.effector.setTarget(a.graph.get()));
    ASSERT_TRUE(a.effector.captureTarget(ImageEffector::kCaptureOld));
    a.effector.resetWorkImage();
    a.effector.suspendTarget();
    a.box->paint(kWhite);
    EXPECT_EQ(a.paintAt(1, 1), kRed) << "frozen";
    a.graph->detachFromEffector();
    EXPECT_EQ(a.effector.getTarget(), nullptr);
    EXPECT_EQ(a.paintAt(1, 1), kWhite);
    EXPECT_FALSE(a.graph->isEffectRunning());
}

// Resetting the area during a running transition calls the completion callback exactly once,
// clears the effector's target and leaves the children visible.
TEST(GraphArea, ResetFinishesARunningTransition) {
    Areas a;
    FakeClock clock;
    ASSERT_TRUE(a.effector.setTarget(a.graph.get()));
    a.effector.captureTarget(ImageEffector::kCaptureOld);
    a.effector.resetWorkImage();
    a.effector.suspendTarget();
    a.effector.captureTarget(ImageEffector::kCaptureNew);
    int32_t done = 0;
    a.effector.setCompletionCallback([&] { ++done; });
    a.effector.start(1000, 25);
    EXPECT_TRUE(a.graph->isEffectRunning());
    a.graph->reset();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(a.effector.getTarget(), nullptr);
    EXPECT_TRUE(a.graph->childrenVisible());
}
