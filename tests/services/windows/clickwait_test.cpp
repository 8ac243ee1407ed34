// The click-wait window: the inputs that close it (real SDL input), the keys it leaves alone,
// and the hint's fade on a fake clock.
#include "services/windows/clickwaitwindow.h"
#include "support/fakeclock.h"
#include "ui/sdlscreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

using nov::ClickWaitMessage;
using nov::ClickWaitWindow;
using quaven::test::FakeClock;

struct Closings : nov::ClickWaitWindowListener {
    // Records each closed window in order, so a repeated report shows up as an extra entry.
    void onClickWaitWindowClosed(ClickWaitWindow* w) override { closed.push_back(w); }
    std::vector<ClickWaitWindow*> closed;
};

// Records the key strokes that travel past the window to the root.
struct RootKeys : kelp::imagecompo::KeyListener {
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& e) override {
        if (e.kind == kelp::imagecompo::kKeyDown) {
            downs.push_back(e.code);
        }
        // Returning false leaves the stroke unclaimed, so recording it at the root does not change
        // where it goes.
        return false;
    }
    std::vector<int32_t> downs;
};

class ClickWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered here and removed in TearDown before rootKeys is destroyed, so the root never
        // keeps a listener that is gone.
        ASSERT_TRUE(sdl.ok);
        sdl.root->addKeyListener(&rootKeys);
    }
    void TearDown() override {
        sdl.root->removeKeyListener(&rootKeys);
        sdl.pump();
    }
    void runMs(int ms) {
        // Advances one millisecond at a time and runs due tasks at each step, so timer tasks fire
        // at their exact millisecond rather than in one batch.
        for (int i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        }
    }

    FakeClock clock;
    uitest::SdlScreen sdl;
    Closings closings;
    RootKeys rootKeys;
};

TEST_F(ClickWaitTest, ClicksAndTheFixedKeysCloseItOtherKeysTravelOn) {
    enum Kind { kLeft, kRight, kKey };
    struct Case {
        const char* what;
        Kind kind;
        SDL_Keycode key;
        bool closes;
    };
    const Case cases[] = {
        {"left click", kLeft, 0, true},     {"right click", kRight, 0, true},
        {"Enter", kKey, SDLK_RETURN, true}, {"Escape", kKey, SDLK_ESCAPE, true},
        {"Space", kKey, SDLK_SPACE, true},  {"a letter", kKey, SDLK_a, false},
        {"Down", kKey, SDLK_DOWN, false},
    };
    // Every case runs once without the hint and once with it; the hint must not change which
    // inputs close the window.
    for (bool withMessage : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (withMessage ? " with the hint" : ""));
            closings.closed.clear();
            rootKeys.downs.clear();
            auto w = kelp::imagecompo::makeComponent<ClickWaitWindow>(&closings, withMessage);
            w->show(sdl.root.get());
            // The window covers the root's full width.
            EXPECT_EQ(w->bounds().width, sdl.root->bounds().width);
            EXPECT_EQ(w->parent(), sdl.root.get());
            sdl.pump();
            switch (c.kind) {
            case kLeft:
                sdl.click(300, 200);
                break;
            case kRight:
                sdl.move(300, 200);
                sdl.button(300, 200, true, SDL_BUTTON_RIGHT);
                sdl.button(300, 200, false, SDL_BUTTON_RIGHT);
                break;
            case kKey:
                sdl.tap(c.key);
                break;
            }
            EXPECT_EQ(w->isShown(), !c.closes);
            EXPECT_EQ(closings.closed.size(), c.closes ? 1u : 0u);
            EXPECT_EQ(w->parent() == nullptr, c.closes);
            if (c.kind == kKey) {
                // A key that closes the window is claimed; any other reaches the root.
                EXPECT_EQ(rootKeys.downs.empty(), c.closes);
            }
            // Closes a window that a non-closing key left open, so the next case starts with no
            // window on the root.
            w->close();
        }
    }
}

TEST_F(ClickWaitTest, InputQueuedBehindTheClosingOneTellsNobodyAgain) {
    auto w = kelp::imagecompo::makeComponent<ClickWaitWindow>(&closings, false);
    w->show(sdl.root.get());
    sdl.pump();
    // Enter and Space are queued and handled in one pump; only the first closes the window, and
    // neither Space nor the later click reports a second close.
    sdl.key(SDLK_RETURN, true, false);
    sdl.key(SDLK_SPACE, true, false);
    sdl.pump();
    sdl.click(10, 10);
    EXPECT_EQ(closings.closed, std::vector<ClickWaitWindow*>{w.get()});
    // Shown again: the next input closes it again.
    w->show(sdl.root.get());
    sdl.pump();
    sdl.tap(SDLK_ESCAPE);
    EXPECT_EQ(closings.closed.size(), 2u);
}

TEST_F(ClickWaitTest, TheJoystickButtonsCloseIt) {
    for (int32_t code : {288, 320}) {
        closings.closed.clear();
        auto w = kelp::imagecompo::makeComponent<ClickWaitWindow>(&closings, false);
        w->show(sdl.root.get());
        const kelp::imagecompo::KeyEvent down{w.get(), kelp::imagecompo::kKeyDown, code, false, 0};
        // The window claims the key down but not the key up; keyDown then closes it once for each
        // code.
        EXPECT_TRUE(w->handleKeyStroke(down));
        EXPECT_FALSE(w->handleKeyStroke({w.get(), kelp::imagecompo::kKeyUp, code, false, 0}));
        w->keyDown(down);
        EXPECT_EQ(closings.closed.size(), 1u) << code;
    }
}

TEST_F(ClickWaitTest, TheHintFadesInHoldsAndFadesOut) {
    auto w = kelp::imagecompo::makeComponent<ClickWaitWindow>(&closings, true);
    w->show(sdl.root.get());
    ClickWaitMessage* m = w->message();
    ASSERT_NE(m, nullptr);
    m->start(w.get());
    EXPECT_EQ(m->state(), ClickWaitMessage::kFadingIn);
    m->start(w.get()); // a second start changes nothing
    // The first step comes at 20 ms and each later one 10 ms after the last, adding 7: 7 at 20 ms,
    // 21 at 40 ms, and the 22nd step at 230 ms is capped at 150.
    runMs(19);
    EXPECT_EQ(m->alpha(), 0);
    runMs(1);
    EXPECT_EQ(m->alpha(), 7);
    runMs(210); // 22 steps reach 150
    EXPECT_EQ(m->alpha(), 150);
    EXPECT_EQ(m->state(), ClickWaitMessage::kHolding);
    // Holding lasts past 1400 ms; the fade-out has begun by 1550 ms and reaches 0 within a further
    // 1600 ms.
    runMs(1400);
    EXPECT_EQ(m->alpha(), 150);
    runMs(150);
    EXPECT_LT(m->alpha(), 150);
    EXPECT_GT(m->alpha(), 130);
    runMs(1600);
    EXPECT_EQ(m->alpha(), 0);
    EXPECT_EQ(m->state(), ClickWaitMessage::kFinished);
    // The text ends 8 px from the right and bottom edges.
    const Rect& t = m->textRect();
    EXPECT_EQ(m->x() + t.x + t.width, w->bounds().width - 8);
    EXPECT_EQ(m->y() + t.y + t.height, w->bounds().height - 8);

    // Closing stops the task and the next show and start begin at alpha 0.
    w->close();
    // Closing sets the message back to idle and unschedules its task.
    EXPECT_EQ(m->state(), ClickWaitMessage::kIdle);
    EXPECT_FALSE(m->isScheduled());
    w->show(sdl.root.get());
    m->start(w.get());
    runMs(40);
    // 21 after 40 ms is the same three-step count as a first start, so the fade began again from
    // 0.
    EXPECT_EQ(m->alpha(), 21);
    w->close();
    EXPECT_FALSE(m->isScheduled());
}

} // namespace
