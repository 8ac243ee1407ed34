/*
 * Drives the SDL mouse hider through a fake window, a fake clock and a fake cursor, stepping the
 * global timer tasks 200 ms at a time. FakeCursor writes into a Shared record owned by the
 * fixture, so tests can move the cursor, make it unreadable and read back every showCursor call.
 * The tests fix the twentieth idle tick as the moment of hiding and full screen, focus and being
 * enabled as the conditions for it. They also require an immediate show when the hider is switched
 * off or the window loses focus, and no idle time while the cursor cannot be read.
 */
#include "platform/window/mousehider.h"
#include "platform/frame/timertask.h"
#include "platform/window/window.h"
#include "support/fakeclock.h"
#include "support/fakewindow.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using kelp::core::WindowMouseHiderSdl;
using kelp::core::WindowPoint;

class FakeCursor : public kelp::core::CursorControl {
public:
    // Lives in the fixture rather than in the FakeCursor the hider owns, so the test keeps reading
    // what the hider did through the cursor.
    struct Shared {
        WindowPoint position;
        bool readable = true;
        std::vector<bool> calls; // showCursor arguments in order
    };
    explicit FakeCursor(Shared& s) : s_(s) {}
    bool getScreenPosition(WindowPoint& p) override {
        p = s_.position;
        // The position is written even when it is unreadable, so the return value alone tells the
        // hider whether to use it.
        return s_.readable;
    }
    void showCursor(bool show) override { s_.calls.push_back(show); }

private:
    Shared& s_;
};

class MouseHiderTest : public ::testing::Test {
protected:
    // The fake window starts created, full screen and focused, so every condition for hiding holds
    // from the start. fake is a raw pointer into the Window that owns the fake, kept so tests can
    // flip those flags later.
    MouseHiderTest() {
        auto impl = std::make_unique<quaven::test::FakeWindow>();
        fake = impl.get();
        fake->created = true;
        fake->fullscreen = true;
        fake->focus = true;
        window = std::make_unique<kelp::core::Window>(std::move(impl));
        hider =
            std::make_unique<WindowMouseHiderSdl>(*window, std::make_unique<FakeCursor>(cursor));
    }
    // Releases the hider explicitly before the window and the cursor record it was built with.
    ~MouseHiderTest() override { hider.reset(); }

    void tick() {
        // Each tick is 200 ms of fake time, so the twentieth idle tick falls at 4000 ms without
        // movement.
        clock.advanceMs(200);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
    }
    // Ticks until the cursor is hidden; the number of ticks, or -1 after 100.
    int ticksUntilHidden() {
        for (int n = 1; n <= 100; ++n) {
            tick();
            if (hider->isCursorHidden()) {
                return n;
            }
        }
        return -1;
    }

    quaven::test::FakeClock clock;
    FakeCursor::Shared cursor;
    quaven::test::FakeWindow* fake = nullptr;
    std::unique_ptr<kelp::core::Window> window;
    std::unique_ptr<WindowMouseHiderSdl> hider;
};

TEST_F(MouseHiderTest, HidesAtTheTwentiethIdleTickAndShowsOnMovement) {
    cursor.position = {10, 10};
    tick(); // the first reading is a movement from (0, 0)
    // Counting starts after the movement tick. The twentieth idle tick brings exactly one
    // showCursor(false).
    EXPECT_EQ(ticksUntilHidden(), 20);
    EXPECT_EQ(cursor.calls, std::vector<bool>{false});
    cursor.position = {11, 10};
    tick();
    EXPECT_FALSE(hider->isCursorHidden());
    EXPECT_EQ(cursor.calls, (std::vector<bool>{false, true}));
}

TEST_F(MouseHiderTest, HidesOnlyInFullScreenWithFocusWhileEnabled) {
    struct Case {
        bool fullscreen, focus, enabled, hides;
    };
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false}};
    for (const Case& c : cases) {
        fake->fullscreen = c.fullscreen;
        fake->focus = c.focus;
        hider->setEnabled(c.enabled);
        // Nudging the cursor resets idle time, so each case starts from a movement. It then gets
        // 25 idle ticks, more than the 20 that hide the cursor.
        cursor.position.x += 1;
        tick();
        for (int i = 0; i < 25; ++i) {
            tick();
        }
        EXPECT_EQ(hider->isCursorHidden(), c.hides) << c.fullscreen << c.focus << c.enabled;
        // Disabling after each case shows the cursor again, so the next case starts visible.
        hider->setEnabled(false);
    }
}

TEST_F(MouseHiderTest, SwitchingOffOrLosingTheFocusShowsTheCursorAtOnce) {
    ASSERT_GT(ticksUntilHidden(), 0);
    hider->setEnabled(false);
    EXPECT_FALSE(hider->isCursorHidden());
    hider->setEnabled(true);
    EXPECT_TRUE(hider->isCursorHidden()) << "still idle: enabling hides again at once";

    kelp::core::WindowSdlRaw raw;
    kelp::core::WindowMessage kill;
    kill.id = kelp::core::WindowMessageId::KillFocus;
    bool handled = true;
    // handled starts true, so the check below proves the hider wrote false rather than leaving the
    // value alone.
    hider->onMessage(raw, kill, handled);
    EXPECT_FALSE(handled) << "the hider never consumes a message";
    EXPECT_FALSE(hider->isCursorHidden());
    // Hiding and showing stay paired.
    EXPECT_EQ(cursor.calls, (std::vector<bool>{false, true, false, true}));
}

TEST_F(MouseHiderTest, UnreadableCursorCountsNoIdleTime) {
    cursor.readable = false;
    for (int i = 0; i < 30; ++i) {
        tick();
    }
    // With every reading failing, neither movement nor idle time is recorded, so the cursor is
    // still shown after 30 ticks (6000 ms).
    EXPECT_EQ(hider->getIdleMs(), 0u);
    EXPECT_FALSE(hider->isCursorHidden());
}

} // namespace
