// The screen's input object: client to back-buffer mapping through the present rectangle,
// clamping with the framing move and leave, key and focus handling, and its registration with
// the window's parts.

#include "platform/window/window.h"
#include "screen/screen2dinputbywindow.h"
#include "support/fakewindow.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelp::core::WindowKeyEvent;
using kelp::core::WindowMouseEvent;
using kelp::screen2d::InputPoint;

// Stub mouse backend that ignores the receiver, so events reach the input object only through
// dispatch in send(). It reports a fixed cursor at (3,4), which the registration test reads back.
class FakeMouseImpl : public kelp::core::WindowMouseImpl {
public:
    void setReceiver(kelp::core::WindowMouse*) override {}
    kelp::core::WindowPoint getCursorPosition() const override { return {3, 4}; }
};

// Stub keyboard backend that reports only key 0x10 as down. It stores the last composition
// rectangle it receives so the IME checks can inspect it.
class FakeKeyboardImpl : public kelp::core::WindowKeyboardImpl {
public:
    void setReceiver(kelp::core::WindowKeyboard*) override {}
    bool isKeyDown(int vk) const override { return vk == 0x10; }
    void setCompositionRect(const kelp::core::WindowRect& r) override { composition = r; }
    kelp::core::WindowRect composition{-1, -1, 0, 0};
};

// An input object whose present rectangle and back-buffer size the test sets.
class TestInput : public kelp::screen2d::Screen2DInputByWindow {
public:
    Rect presentRect() override { return rect; }
    InputPoint screenSize() override { return size; }
    // With these defaults the present rectangle equals the back buffer, so client and back-buffer
    // coordinates coincide until a test changes rect or size.
    Rect rect{0, 0, 640, 480};
    InputPoint size{640, 480};
};

// Appends one line per callback to a shared journal, prefixed with its name, so a single vector
// shows the order of calls across several listeners.
class Recorder : public kelp::screen2d::Screen2DInputListener {
public:
    Recorder(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}
    void mouseMove(int32_t x, int32_t y, int32_t b) override { log("move", x, y, b); }
    void leftButtonDown(int32_t x, int32_t y, int32_t b, bool) override { log("down", x, y, b); }
    void leftButtonUp(int32_t x, int32_t y, int32_t b) override { log("up", x, y, b); }
    // For the wheel, the logged extra value is the delta, not the button state passed third.
    void mouseWheel(int32_t x, int32_t y, int32_t, int32_t d) override { log("wheel", x, y, d); }
    void mouseLeave() override { journal_->push_back(name_ + " leave"); }
    void keyEvent(bool& handled, int32_t code, bool down, bool) override {
        journal_->push_back(name_ + " key " + std::to_string(code) + (down ? " down" : " up"));
        // The value of consumeKeys decides whether this listener stops keys and characters from
        // reaching the listeners added after it.
        handled = consumeKeys;
    }
    void charEvent(bool& handled, int32_t code, bool) override {
        journal_->push_back(name_ + " char " + std::to_string(code));
        handled = consumeKeys;
    }
    void activated() override { journal_->push_back(name_ + " activated"); }
    void deactivated() override { journal_->push_back(name_ + " deactivated"); }
    bool consumeKeys = false;

private:
    void log(const char* what, int32_t x, int32_t y, int32_t extra) {
        journal_->push_back(name_ + " " + what + " " + std::to_string(x) + "," + std::to_string(y) +
                            " " + std::to_string(extra));
    }
    std::string name_;
    std::vector<std::string>* journal_;
};

struct ScreenInput : ::testing::Test {
    // Keeps raw pointers to the fakes before ownership moves into the window and its parts.
    // Listener "1" is registered here, but the input is not attached, so each test calls attach
    // itself.
    ScreenInput() {
        auto impl = std::make_unique<quaven::test::FakeWindow>();
        fake = impl.get();
        fake->created = true;
        window = std::make_shared<kelp::core::Window>(std::move(impl));
        auto keyboardImpl = std::make_unique<FakeKeyboardImpl>();
        keyboardFake = keyboardImpl.get();
        mouse = std::make_shared<kelp::core::WindowMouse>(std::make_unique<FakeMouseImpl>());
        keyboard = std::make_shared<kelp::core::WindowKeyboard>(std::move(keyboardImpl));
        // The input object finds the mouse and keyboard through these part names; the last test
        // removes "WindowMouse" to show it then listens to the keyboard only.
        window->setPart("WindowMouse", mouse);
        window->setPart("WindowKeyboard", keyboard);
        input.addListener(&first);
    }
    // Detaching removes the input object from the parts' listener lists before the fixture's
    // members are destroyed.
    ~ScreenInput() override { input.attach(nullptr); }

    WindowMouseEvent mouseEvent(int kind, int x, int y, int flags = 0) {
        WindowMouseEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.flags = flags;
        return e;
    }
    void send(int kind, int x, int y, int flags = 0) {
        WindowMouseEvent e = mouseEvent(kind, x, y, flags);
        mouse->dispatch(e);
        EXPECT_FALSE(e.consumed) << "mouse events go on to the window's other listeners";
    }
    // Returns the calls gathered since the previous take and empties the journal.
    std::vector<std::string> take() { return std::exchange(journal, {}); }

    quaven::test::FakeWindow* fake = nullptr;
    FakeKeyboardImpl* keyboardFake = nullptr;
    std::shared_ptr<kelp::core::Window> window;
    std::shared_ptr<kelp::core::WindowMouse> mouse;
    std::shared_ptr<kelp::core::WindowKeyboard> keyboard;
    TestInput input;
    std::vector<std::string> journal;
    Recorder first{"1", &journal};
};

using Journal = std::vector<std::string>;

TEST_F(ScreenInput, MapsThroughThePresentRectangle) {
    struct Case {
        Rect rect;
        int cx, cy;
        InputPoint mapped;
        bool inside;
        InputPoint clamped;
    };
    // Row 5: client x 100 is 7 pixels left of the picture at 107, and -7 * 640 / 1066 = -4.2 is
    // expected as -4, so the mapping truncates toward zero. Row 3: 1065 * 640 / 1066 = 639.4 gives
    // 639. Row 4 reaches exactly 640, one past the last column, so it is outside and clamps to
    // 639.
    const Case cases[] = {
        {{0, 0, 1280, 960}, 100, 50, {50, 25}, true, {50, 25}},
        {{107, 0, 1066, 800}, 107, 0, {0, 0}, true, {0, 0}},
        {{107, 0, 1066, 800}, 1172, 799, {639, 479}, true, {639, 479}},
        {{107, 0, 1066, 800}, 1173, 0, {640, 0}, false, {639, 0}},
        {{107, 0, 1066, 800}, 100, 10, {-4, 6}, false, {0, 6}},
        {{-20, -40, 640, 480}, 0, 0, {20, 40}, true, {20, 40}},
        {{0, 0, 0, 0}, 10, 10, {-1, -1}, false, {0, 0}}, // a minimised window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.width) + " at " + std::to_string(c.cx));
        input.rect = c.rect;
        EXPECT_EQ(input.clientToScreen(c.cx, c.cy), c.mapped);
        EXPECT_EQ(input.isInsideScreen(c.mapped), c.inside);
        bool outside = false;
        // The clamped call must flag outside exactly when the unclamped point fails
        // isInsideScreen.
        EXPECT_EQ(input.clientToScreenClamped(c.cx, c.cy, outside), c.clamped);
        EXPECT_EQ(outside, !c.inside);
    }
    input.rect = {0, 0, 1280, 960};
    // The reverse mapping scales by rect over size: 50 * 1280 / 640 = 100.
    EXPECT_EQ(input.screenToClient(50, 25), (InputPoint{100, 50}));
    input.size = {0, 0};
    EXPECT_EQ(input.screenToClient(50, 25), (InputPoint{0, 0})) << "no division by zero";
}

TEST_F(ScreenInput, ClicksInTheBandsAreClampedAndFramed) {
    input.attach(window);
    input.rect = {107, 0, 1066, 800};
    send(WindowMouseEvent::kLeftDown, 100, 10, 1);
    // A press in the band still reaches the listener, clamped to column 0 and preceded by a move
    // to that point, and a leave follows because the point was outside. The y value is 10 * 480 /
    // 800 = 6.
    EXPECT_EQ(take(), (Journal{"1 move 0,6 1", "1 down 0,6 1", "1 leave"}));
    EXPECT_FALSE(input.mouseInside());

    // Inside: one call. A move into the band leaves once; a second move there says nothing.
    send(WindowMouseEvent::kMove, 200, 100);
    send(WindowMouseEvent::kLeftUp, 200, 100);
    send(WindowMouseEvent::kMove, 100, 10);
    send(WindowMouseEvent::kMove, 90, 10);
    // Client (200,100) maps to (55,60): 93 * 640 / 1066 = 55.8 gives 55, and 100 * 480 / 800 = 60.
    // The button value is 0 because send defaults flags to 0.
    EXPECT_EQ(take(), (Journal{"1 move 55,60 0", "1 up 55,60 0", "1 leave"}));
    // The window's own leave, only while inside.
    send(WindowMouseEvent::kMove, 200, 100);
    send(WindowMouseEvent::kLeave, 0, 0);
    // The repeated window leave finds the mouse already counted as outside, so it logs nothing.
    send(WindowMouseEvent::kLeave, 0, 0);
    EXPECT_EQ(take(), (Journal{"1 move 55,60 0", "1 leave"}));
}

TEST_F(ScreenInput, AMinimisedWindowDropsButtonsAndLeavesOnce) {
    input.attach(window);
    send(WindowMouseEvent::kMove, 10, 10);
    take();
    // A zero rectangle puts every point outside. The first event only ends the inside state, and
    // the press, wheel, move and release deliver no coordinates.
    input.rect = {0, 0, 0, 0};
    send(WindowMouseEvent::kLeftDown, 10, 10, 1);
    send(WindowMouseEvent::kWheel, 10, 10);
    send(WindowMouseEvent::kMove, 10, 10);
    send(WindowMouseEvent::kLeftUp, 10, 10);
    EXPECT_EQ(take(), (Journal{"1 leave"}));
}

// Keys go to the listeners in the order they were added. Handling one also marks the window's
// event consumed.
TEST_F(ScreenInput, KeysStopAtTheListenerThatHandlesThem) {
    input.attach(window);
    Recorder second("2", &journal);
    input.addListener(&second);
    input.addListener(&second); // kept once

    WindowKeyEvent e;
    e.kind = WindowKeyEvent::kKey;
    e.code = 0x41;
    e.pressed = true;
    keyboard->dispatch(e);
    EXPECT_FALSE(e.consumed);
    // The code 0x41 is logged in decimal as 65. Neither listener handles it, so both see it.
    EXPECT_EQ(take(), (Journal{"1 key 65 down", "2 key 65 down"}));

    first.consumeKeys = true;
    e = WindowKeyEvent{};
    e.kind = WindowKeyEvent::kChar;
    e.code = 'a';
    keyboard->dispatch(e);
    EXPECT_TRUE(e.consumed);
    EXPECT_EQ(take(), (Journal{"1 char 97"}));

    input.removeListener(&second);
    input.removeListener(&second); // absent: nothing
    // After both removals only the fixture's listener "1" remains.
    EXPECT_EQ(input.listeners().size(), 1u);
}

TEST_F(ScreenInput, FocusChangesAreAnnouncedOnce) {
    auto focus = [&](bool gained) {
        WindowKeyEvent e;
        e.kind = gained ? WindowKeyEvent::kFocusGained : WindowKeyEvent::kFocusLost;
        keyboard->dispatch(e);
    };
    input.attach(window);
    focus(true);
    focus(true);
    focus(false);
    focus(false);
    EXPECT_EQ(take(), (Journal{"1 activated", "1 deactivated"}));
    // A window that has the focus at attach announces nothing on its first gain.
    fake->focus = true;
    input.attach(window);
    focus(true);
    EXPECT_TRUE(take().empty());
}

TEST_F(ScreenInput, RegistersInFrontOfTheWindowListenersOfItsPriority) {
    kelp::core::WindowMouseListener low, zero, high;
    mouse->addListener(&high, 5);
    mouse->addListener(&zero, 0);
    mouse->addListener(&low, -1);
    input.attach(window);
    // The input object lands after the priority -1 listener and before the priority 0 one.
    EXPECT_EQ(mouse->listeners(),
              (std::vector<kelp::core::WindowMouseListener*>{&low, &input, &zero, &high}));
    EXPECT_EQ(keyboard->listeners().front(), &input);
    // With the default identity mapping, the fake cursor (3,4) comes back unchanged. isKeyDown
    // reaches the fake backend.
    EXPECT_EQ(input.getMousePosition(), (InputPoint{3, 4}));
    EXPECT_TRUE(input.isKeyDown(0x10));

    // The IME goes where the back-buffer caret is shown, with the caret's size as shown.
    input.rect = {0, 0, 1280, 960};
    input.setImePosition(50, 25, 3, 16);
    // A 2x picture doubles both the position and the caret size.
    EXPECT_EQ(keyboardFake->composition, (kelp::core::WindowRect{100, 50, 6, 32}));
    input.setImePosition(50, 25, 0, -4); // never smaller than a pixel
    EXPECT_EQ(keyboardFake->composition, (kelp::core::WindowRect{100, 50, 1, 1}));

    // Without a mouse part only the keyboard is listened to; none leaves the object silent.
    window->setPart("WindowMouse", std::any());
    input.attach(window);
    // Reattaching without a mouse part drops the input from the mouse's list, leaving the three
    // test listeners. The keyboard keeps a single entry.
    EXPECT_EQ(mouse->listeners().size(), 3u);
    EXPECT_EQ(keyboard->listeners().size(), 1u);
    input.attach(nullptr);
    EXPECT_TRUE(keyboard->listeners().empty());
    // Once detached, position and key queries answer zero and false without reaching the fakes.
    EXPECT_EQ(input.getMousePosition(), (InputPoint{0, 0}));
    EXPECT_FALSE(input.isKeyDown(0x10));
}

} // namespace
