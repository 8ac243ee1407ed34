// Widgets on the screen's input root: the tool tip shown once the pointer rests over its target,
// and focus moved by keys that travel down the focus chain.
#include "platform/frame/messagepump.h"
#include "screen/screen2d.h"
#include "screen/screen2dinput.h"
#include "screen/screeninputcomponent.h"
#include "support/fakeclock.h"
#include "ui/uitest.h"
#include "ui/widgets/tooltip.h"

#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::imagecompo::ScreenInputComponent;
using quaven::test::FakeClock;

// Reports no key as down and a default pointer position, and ignores listeners, so the tests drive
// every event through the root component.
class StillInput : public kelp::screen2d::Screen2DInput {
public:
    void addListener(kelp::screen2d::Screen2DInputListener*) override {}
    void removeListener(kelp::screen2d::Screen2DInputListener*) override {}
    void setImePosition(int32_t, int32_t, int32_t, int32_t) override {}
    kelp::screen2d::InputPoint getMousePosition() override { return {}; }
    bool isKeyDown(int32_t) override { return false; }
};

// A fixed 300 by 200 screen without a canvas that is never busy; the height of 200 is what makes
// the tool tip at y 170 go above the pointer, since 170 + 24 + 20 would end at 214.
class BareScreen : public kelp::screen2d::Screen2D {
public:
    kelp::screen2d::Canvas* canvas() override { return nullptr; }
    bool busy() override { return false; }
    bool needsFullRedraw() override { return false; }
    void updateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void updateAll() override {}
    void endUpdate() override {}
    void flip() override {}
    bool supportsPartialUpdate() override { return true; }
    int32_t width() override { return 300; }
    int32_t height() override { return 200; }
    kelp::screen2d::Screen2DInput* input() override { return &input_; }

private:
    StillInput input_;
};

class ToolTipHoverTest : public UiTest {
protected:
    // Pending messages are delivered before the tree is built, so the pump is empty when the test
    // starts.
    void SetUp() override {
        UiTest::SetUp();
        deliver();
        root = makeComponent<ScreenInputComponent>(std::make_shared<BareScreen>());
        root->setVisible(true);
        root->setKeyEnabled(true);
        // The rules must exist before the target is made, because the tool tip is created while
        // the target is built; the 40-wide size is what the centring below halves.
        addRule({{"", "t", ""}}, {}, {{"tooltip-text", std::string("tip")}});
        addRule({{"ToolTip"}}, {},
                {{"width", LayoutProperty::pixels(40)}, {"height", LayoutProperty::pixels(20)}});
        panel = makeComponent<kelp::rux::Panel>(root.get(), "p", "");
        panel->setBounds(Rect{0, 0, 300, 200});
        target = makeComponent<Box>(panel.get(), "t", "");
        // The target covers x 50 to 149 and y 50 to 199, so the pointer at 80 to 84, 90 and at
        // 120, 170 is inside, and at 10, 10 outside.
        target->setBounds(Rect{0, 0, 100, 150});
        target->setPosition(50, 50);
        tip = target->toolTip();
    }
    // The tree is released from the target up to the root, and the messages that posts are
    // delivered before the base tear-down.
    void TearDown() override {
        target.reset();
        panel.reset();
        root.reset();
        deliver();
        UiTest::TearDown();
    }
    static void deliver() { kelp::core::MessagePump::instance().deliverAll(); }
    // Sends a pointer move to the root and delivers what it posts.
    void moveTo(int32_t x, int32_t y) {
        root->mouseMove(x, y, 0);
        deliver();
    }
    // The hover delay runs on timer tasks, which fire only when the fake clock is advanced and the
    // due tasks are run here.
    void advance(uint64_t ms) {
        clock.advanceMs(ms);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        deliver();
    }

    FakeClock clock;
    Ref<ScreenInputComponent> root;
    Ref<kelp::rux::Panel> panel;
    Ref<Box> target;
    kelp::rux::ToolTip* tip = nullptr;
};

TEST_F(ToolTipHoverTest, ShowsAfterThePointerRestsAndHidesWhenItLeaves) {
    ASSERT_NE(tip, nullptr);
    ASSERT_EQ(tip->parent(), root.get());
    // Each move restarts the delay, so five moves 60 ms apart never show the tip; 60 ms more, 120
    // ms after the last move, does.
    for (int i = 0; i < 5; ++i) {
        moveTo(80 + i, 90);
        advance(60);
        EXPECT_FALSE(tip->isVisible()) << "moving " << i;
    }
    advance(60);
    ASSERT_TRUE(tip->isVisible());
    // Centred under the pointer, 24 below it.
    EXPECT_EQ(tip->bounds().width, 40);
    // The tip is centred on the last pointer x: 84 - 40 / 2 = 64, and 90 + 24 = 114.
    EXPECT_EQ((std::pair{tip->x(), tip->y()}), (std::pair{84 - 20, 90 + 24}));

    // Near the bottom the tool tip goes above the pointer.
    moveTo(120, 170);
    advance(100);
    // Moved near the bottom, x is 120 - 20 = 100 and y is 170 - 24 = 146.
    EXPECT_EQ((std::pair{tip->x(), tip->y()}), (std::pair{100, 170 - 24}));

    moveTo(10, 10); // out of the target
    // Leaving the target hides the tip at once, and it stays hidden as time passes.
    EXPECT_FALSE(tip->isVisible());
    advance(200);
    EXPECT_FALSE(tip->isVisible());
}

// Leaving 50 ms after arriving cancels the pending show, so nothing appears even 200 ms later.
TEST_F(ToolTipHoverTest, LeavingBeforeTheDelayShowsNothing) {
    moveTo(80, 90);
    advance(50);
    moveTo(10, 10);
    advance(200);
    EXPECT_FALSE(tip->isVisible());
}

// A widget that moves the focus with the navigation keys, as the key-taking widgets do.
class NavButton : public Button {
public:
    using Button::Button;
    // Navigation keys move the focus and count as handled; any other key goes to the button.
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override {
        if (isFocusNavigationKey(event)) {
            navigateByKey(event);
            return true;
        }
        return Button::handleKeyStroke(event);
    }
};

TEST_F(ToolTipHoverTest, KeysFromTheScreenMoveTheFocus) {
    // The default key bindings are installed before any key is pressed.
    kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
    std::vector<Ref<NavButton>> buttons;
    for (int i = 0; i < 3; ++i) {
        auto b = makeComponent<NavButton>(panel.get(), "b" + std::to_string(i));
        b->setBounds(Rect{0, 0, 20, 20});
        // The buttons sit in a row at x 10, 50 and 90, so right and tab both move to the next one.
        b->setPosition(10 + 40 * i, 10);
        buttons.push_back(b);
    }
    buttons[0]->requestFocus();
    ASSERT_TRUE(buttons[0]->hasFocus());
    // Each press sends a key down and a key up to the root, then delivers the messages they post.
    auto press = [this](int32_t code) {
        bool handled = false;
        root->keyEvent(handled, code, true, false);
        root->keyEvent(handled, code, false, false);
        deliver();
    };
    press(39); // right
    EXPECT_TRUE(buttons[1]->hasFocus());
    press(9); // tab
    EXPECT_TRUE(buttons[2]->hasFocus());
    press(36); // home
    EXPECT_TRUE(buttons[0]->hasFocus());
    // Key 13 is not a navigation key, so the button handles it and the focus stays.
    press(13); // no navigation key: the focus stays
    EXPECT_TRUE(buttons[0]->hasFocus());
}

} // namespace
