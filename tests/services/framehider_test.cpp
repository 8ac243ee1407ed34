// Frame hiding: the counted hider over real components, the scenario's commands 80-82 with
// "HideFrames" between them, and the executor's record.

#include "enginecore/commands/enginetest.h"
#include "enginecore/pausestate.h"
#include "screen/component.h"
#include "services/framehider.h"
#include "services/servicestest.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::imagecompo::Component;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;

// A click catcher that the test closes.
class TestCatcher : public nov::ClickCatcher {
public:
    // Counts the shows and the started hints. click() reports the close to the listener the same
    // way the hider side expects from a real catcher.
    explicit TestCatcher(nov::ClickCatcherListener& listener) : listener(listener) {}
    void show() override { ++shows; }
    // Always claims a message, so the hint path is always open.
    bool hasMessage() const override { return true; }
    void startMessage() override { ++messages; }
    void click() { listener.onClickCatcherClosed(*this); }
    nov::ClickCatcherListener& listener;
    int shows = 0;
    int messages = 0;
};

// Hands out TestCatchers and keeps a plain pointer to the newest one. That pointer is valid only
// while the caller still holds the returned unique_ptr, and the messageVisible flag is ignored.
class TestCatchers : public nov::ClickCatcherFactory {
public:
    std::unique_ptr<nov::ClickCatcher> create(nov::ClickCatcherListener& listener,
                                              bool /*messageVisible*/) override {
        auto catcher = std::make_unique<TestCatcher>(listener);
        last = catcher.get();
        return catcher;
    }
    TestCatcher* last = nullptr;
};

// Two visible components under a visible root, each registered with the hider once.
struct Frames {
    Frames() {
        root->setVisible(true);
        for (auto& frame : frames) {
            frame = makeComponent<Component>();
            frame->setVisible(true);
            root->addChild(frame.get());
            hider.addFrame(frame.get());
        }
    }
    // Gives one character per frame in order, '1' when visible; "10" means only the first shows.
    std::string visible() const {
        std::string s;
        for (const auto& frame : frames) {
            s += frame->isVisible() ? '1' : '0';
        }
        return s;
    }
    Ref<Component> root = makeComponent<Component>();
    Ref<Component> frames[2];
    // Declared after root and frames, so the hider is built after them and destroyed before them.
    nov::NovFrameHider hider;
};

// Hiding is counted. The first hide returns true because it changed visibility, and the second
// only raises the count to 2. show returns true only when the count reaches 0 and the frames
// reappear.
TEST(FrameHiderTest, HidingIsCountedAndAnUnpairedShowChangesNothing) {
    LogCapture log;
    Frames f;
    EXPECT_FALSE(f.hider.addFrame(f.frames[0].get())) << "held once";
    EXPECT_FALSE(f.hider.addFrame(nullptr));
    EXPECT_TRUE(f.hider.hide(nullptr, false));
    EXPECT_FALSE(f.hider.hide(nullptr, false));
    EXPECT_EQ(f.visible(), "00");
    EXPECT_FALSE(f.hider.show(nullptr, false));
    EXPECT_EQ(f.visible(), "00") << "one hide is left";
    EXPECT_TRUE(f.hider.show(nullptr, false));
    EXPECT_EQ(f.visible(), "11");

    // A show without a hide stays at 0 and is logged.
    EXPECT_FALSE(f.hider.show(nullptr, false));
    // The unpaired show leaves the count at 0 and writes one debug line.
    EXPECT_EQ(f.hider.hideCount(), 0);
    EXPECT_EQ(log.debugLines().size(), 1u);
    // From 0, one hide is enough to hide again, which proves the count did not go negative.
    EXPECT_TRUE(f.hider.hide(nullptr, false));
    EXPECT_EQ(f.visible(), "00") << "the count did not go below 0";
    f.hider.show(nullptr, false);
}

// Once its last reference goes, the first frame drops out of frames(), and hide and show act only
// on the frame that remains.
TEST(FrameHiderTest, ADestroyedFrameIsNeverTouched) {
    Frames f;
    f.root->removeChild(f.frames[0].get());
    f.frames[0] = Ref<Component>(); // the only reference: the component is destroyed
    EXPECT_EQ(f.hider.frames().size(), 1u);
    EXPECT_TRUE(f.hider.hide(nullptr, false));
    EXPECT_FALSE(f.frames[1]->isVisible());
    EXPECT_TRUE(f.hider.show(nullptr, false));
    EXPECT_TRUE(f.frames[1]->isVisible());
    // removeFrame refuses null and accepts a registered frame, leaving the list empty.
    EXPECT_FALSE(f.hider.removeFrame(nullptr));
    EXPECT_TRUE(f.hider.removeFrame(f.frames[1].get()));
    EXPECT_TRUE(f.hider.frames().empty());
}

// A wait that stays in progress until skipped (command 950).
class Pause950 : public nov::CodeCmdExecutorImpl<Pause950> {
public:
    static const nov::CodeCmdEntry<Pause950> kCommandTable[];
    // Ends the blocking wait only while a decoder is running it; otherwise the skip does nothing.
    void skipCommand() override {
        if (currentDecoder() != nullptr) {
            finishBlockingCommand();
        }
    }
    void wait() {}
};
// The zero entry ends the table.
const nov::CodeCmdEntry<Pause950> Pause950::kCommandTable[] = {
    {950, true, &Pause950::wait},
    {0, false, nullptr},
};

// The scenario's commands and the player's "HideFrames" over one hider.
struct HideFramesScene {
    // Wires the player's HideFrames command, with the test catchers, and the scenario executor to
    // the same hider. It registers both executors, starts the decoder and runs to the first wait,
    // so each test begins with the script's first commands done.
    explicit HideFramesScene(const Script& script) : h(script) {
        hideFrames = std::make_shared<nov::UserCmdHideFrames>(f.hider, pause, true);
        hideFrames->setClickCatcherFactory(catchers);
        executor =
            std::make_shared<nov::FrameHiderCmdExecutor>(f.hider, hideFrames, nullptr, nullptr);
        h.decoder->registerExecutor(*executor);
        h.decoder->registerExecutor(wait);
        h.decoder->start();
        toNextWait();
    }
    // Runs the code on to the next command 950 (or the end).
    void toNextWait() {
        // Releases the current 950 so the decoder can move on; at the very start there is no wait
        // to release.
        h.decoder->skipCommand();
        // Turns the clock at most 100 times, stopping at the end of the code or at the next 950 in
        // progress.
        for (int i = 0; i < 100; ++i) {
            TickingClock::turn();
            if (h.decoder->state() == nov::Decoder::kEnded ||
                (h.decoder->state() == nov::Decoder::kInCommand &&
                 h.decoder->currentCommandId() == 950)) {
                return;
            }
        }
        ADD_FAILURE() << "the code did not reach its wait";
    }
    Frames f;
    EngineHarness h;
    Pause950 wait;
    nov::PauseState pause;
    std::shared_ptr<TestCatchers> catchers = std::make_shared<TestCatchers>();
    std::shared_ptr<nov::UserCmdHideFrames> hideFrames;
    std::shared_ptr<nov::FrameHiderCmdExecutor> executor;
};

// Command 82 hides once, and the player's start raises the count to 2 and takes the pause. The
// click drops the count back to 1, so the frames stay hidden while the pause is released.
TEST(FrameHiderTest, TheScenarioHidesThenThePlayer) {
    // 82, the player hides and clicks: the frames stay hidden and the command finishes at
    // once; the scenario's 81 shows them.
    HideFramesScene s(Script().command(82).command(950).command(81).command(950).end());
    EXPECT_EQ(s.f.visible(), "00");
    EXPECT_TRUE(s.hideFrames->start());
    EXPECT_EQ(s.f.hider.hideCount(), 2);
    EXPECT_EQ(s.pause.count(), 1);
    ASSERT_NE(s.catchers->last, nullptr);
    EXPECT_EQ(s.catchers->last->shows, 1);
    EXPECT_EQ(s.catchers->last->messages, 1) << "the frames were hidden already: the hint starts";
    // A second start while the first is running is refused.
    EXPECT_FALSE(s.hideFrames->start()) << "running";
    s.catchers->last->click();
    EXPECT_FALSE(s.hideFrames->isRunning());
    EXPECT_EQ(s.f.hider.hideCount(), 1);
    EXPECT_EQ(s.f.visible(), "00");
    EXPECT_EQ(s.pause.count(), 0);
    s.toNextWait();
    EXPECT_EQ(s.f.visible(), "11");
    EXPECT_TRUE(s.executor->framesVisible());
}

// Here the player hides first at count 1, and the scenario's 82 raises it to 2. The click then
// leaves one hide held by the scenario.
TEST(FrameHiderTest, ThePlayerHidesThenTheScenario) {
    HideFramesScene s(Script().command(950).command(82).command(950).command(81).end());
    EXPECT_TRUE(s.hideFrames->start());
    EXPECT_EQ(s.f.visible(), "00");
    ASSERT_NE(s.catchers->last, nullptr);
    EXPECT_EQ(s.catchers->last->messages, 1);
    s.toNextWait(); // 82 while the player hides
    EXPECT_EQ(s.f.hider.hideCount(), 2);
    s.catchers->last->click();
    EXPECT_FALSE(s.hideFrames->isRunning());
    EXPECT_EQ(s.pause.count(), 0);
    EXPECT_EQ(s.f.visible(), "00") << "hidden until 81";
    s.toNextWait();
    EXPECT_EQ(s.h.decoder->state(), nov::Decoder::kEnded);
    EXPECT_EQ(s.f.visible(), "11");

    // Alone, the player's click brings them back; the catcher is made once.
    TestCatcher* catcher = s.catchers->last;
    // After 81 the count is back at 0, so this start hides the frames again on its own.
    EXPECT_TRUE(s.hideFrames->start());
    EXPECT_EQ(s.f.visible(), "00");
    catcher->click();
    EXPECT_EQ(s.f.visible(), "11");
    EXPECT_EQ(s.catchers->last, catcher);
    EXPECT_EQ(catcher->shows, 2);
}

// Two 80 commands with false leave the disable count at 1, not 2. One 80 with true brings it back
// to 0.
TEST(FrameHiderTest, TheScenarioDisablesHideFramesWithOneCount) {
    HideFramesScene s(Script()
                          .command(80, {arg(1, boolean(false))})
                          .command(80, {arg(1, boolean(false))})
                          .command(950)
                          .command(80, {arg(1, boolean(true))})
                          .command(81) // visible already: ends at once
                          .command(950)
                          .end());
    EXPECT_EQ(s.hideFrames->getDisableCount(), 1);
    EXPECT_FALSE(s.hideFrames->start());
    // The six-byte record saved while disabled with the frames shown starts with byte 1, followed
    // by zeros.
    const std::string disabled = saveRecord(*s.executor);
    EXPECT_EQ(disabled, std::string("\x01\x00\x00\x00\x00\x00", 6));
    s.toNextWait();
    EXPECT_EQ(s.hideFrames->getDisableCount(), 0);
    EXPECT_EQ(s.f.visible(), "11");

    // A record with the frames hidden hides them at once; reset shows them again.
    ASSERT_TRUE(loadRecord(*s.executor, std::string("\x00\x00\x00\x00\x00\x00", 6)));
    EXPECT_EQ(s.f.visible(), "00");
    EXPECT_EQ(s.hideFrames->getDisableCount(), 1);
    ASSERT_TRUE(s.executor->reset());
    EXPECT_EQ(s.f.visible(), "11");
    EXPECT_EQ(s.hideFrames->getDisableCount(), 0);
    // A one-byte record and an eight-byte record with other values are both format errors.
    EXPECT_THROW(loadRecord(*s.executor, std::string("\x01", 1)), kelp::io::IOFormatException);
    EXPECT_THROW(loadRecord(*s.executor, std::string("\x01\x01\x02\x00\x00\x00\x05\x00", 8)),
                 kelp::io::IOFormatException);
}

// With no click catcher factory, start reports success but runs nothing: no hide and no pause.
TEST(FrameHiderTest, WithoutAClickCatcherHideFramesLeavesTheFramesAlone) {
    Frames f;
    nov::PauseState pause;
    nov::UserCmdHideFrames hideFrames(f.hider, pause, true);
    EXPECT_TRUE(hideFrames.start());
    EXPECT_FALSE(hideFrames.isRunning());
    EXPECT_EQ(f.visible(), "11");
    EXPECT_EQ(pause.count(), 0);
}

} // namespace
