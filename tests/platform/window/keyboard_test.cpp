/*
 * Feeds SDL events through the test window and checks what the keyboard and mouse parts make of
 * them. Listeners get key, character, focus and mouse events in the order they were added. A
 * listener that sets consumed stops later listeners and keeps the raw message from going on to the
 * recorded tail. Text input is turned into character events in the active code page. Alt
 * combinations and F10 stay system messages, and a part that outlives its window must not touch
 * it.
 */
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/window/windowkeyboard.h"
#include "platform/window/windowmouse.h"
#include "windowfixture.h"

#include <cstring>
#include <gmock/gmock.h>

namespace {

using kelp::core::WindowKeyboard;
using kelp::core::WindowKeyEvent;
using kelp::core::WindowMessageId;
using kelp::core::WindowMouse;
using kelp::core::WindowMouseEvent;

// One call seen by a recorder: which callback ran, and the event's kind, code, pressed and repeat
// flags.
struct KeyRecord {
    const char* slot;
    int kind;
    int code;
    bool pressed;
    bool repeat;
    friend bool operator==(const KeyRecord& a, const KeyRecord& b) {
        return std::strcmp(a.slot, b.slot) == 0 && a.kind == b.kind && a.code == b.code &&
               a.pressed == b.pressed && a.repeat == b.repeat;
    }
    friend std::ostream& operator<<(std::ostream& os, const KeyRecord& r) {
        return os << r.slot << "(" << r.kind << ", " << r.code << ", " << r.pressed << ", "
                  << r.repeat << ")";
    }
};

class KeyRecorder : public kelp::core::WindowKeyboardListener {
public:
    void onKey(WindowKeyEvent& e) override { take("key", e); }
    void onChar(WindowKeyEvent& e) override { take("char", e); }
    void onFocusGained(WindowKeyEvent& e) override { take("gained", e); }
    void onFocusLost(WindowKeyEvent& e) override { take("lost", e); }

    std::vector<KeyRecord> records;
    bool consume = false;
    // Runs inside the callback, before consumed is set, so a test can change the listener list
    // mid-dispatch.
    std::function<void()> during;

private:
    void take(const char* slot, WindowKeyEvent& e) {
        records.push_back({slot, e.kind, e.code, e.pressed, e.repeat});
        if (during) {
            during();
        }
        // The flag is set after recording, so a consuming recorder still records the event it
        // stops.
        e.consumed = consume;
    }
};

class KeyboardTest : public quaven::test::SdlWindowTest {
protected:
    void SetUp() override {
        SdlWindowTest::SetUp();
        createWindow();
        // Registered on the window under its name, while the fixture keeps its own reference.
        keyboard = std::make_shared<WindowKeyboard>(*window);
        window->setPart("WindowKeyboard", keyboard);
        recordTail();
        keyboard->addListener(&first);
    }
    void TearDown() override {
        // A test may have reset the keyboard already.
        if (keyboard) {
            keyboard->removeListener(&first);
        }
        SdlWindowTest::TearDown();
    }

    std::shared_ptr<WindowKeyboard> keyboard;
    KeyRecorder first;
};

TEST_F(KeyboardTest, HeldKeyRepeatsAndReleaseIsAPlainKeyUp) {
    // The third argument marks SDL's key repeat. The repeats arrive as presses with repeat set,
    // and the release has repeat cleared.
    key(SDL_KEYDOWN, SDL_SCANCODE_A);
    key(SDL_KEYDOWN, SDL_SCANCODE_A, 1);
    key(SDL_KEYDOWN, SDL_SCANCODE_A, 1);
    key(SDL_KEYUP, SDL_SCANCODE_A);
    key(SDL_KEYDOWN, SDL_SCANCODE_INTERNATIONAL3);
    // Key events have kind 0 and carry the letter's code 'A'; the international 3 key maps to
    // 0xDC.
    EXPECT_THAT(first.records, ::testing::ElementsAre(KeyRecord{"key", 0, 'A', true, false},
                                                      KeyRecord{"key", 0, 'A', true, true},
                                                      KeyRecord{"key", 0, 'A', true, true},
                                                      KeyRecord{"key", 0, 'A', false, false},
                                                      KeyRecord{"key", 0, 0xDC, true, false}));
    // Nobody consumed them: the raw messages went on down the chain.
    EXPECT_EQ(tail.messages.size(), 5u);
}

// SDL gives no text for Backspace: the keyboard part types character 8 after each key down, as
// the window system's keyboard translation does, so that edit boxes can erase.
TEST_F(KeyboardTest, BackspaceTypesCharacterEightAfterEachKeyDown) {
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, 1);
    key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE);
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, 0, KMOD_LCTRL); // types nothing
    key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, 0, KMOD_LCTRL);
    key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, 0, KMOD_LALT); // the window's own
    // Each typed 8 is kind 1, not pressed, and copies the repeat flag of its key down. With Ctrl
    // only the key down and up arrive, and the Alt press reaches no listener at all.
    EXPECT_THAT(first.records,
                ::testing::ElementsAre(
                    KeyRecord{"key", 0, 8, true, false}, KeyRecord{"char", 1, 8, false, false},
                    KeyRecord{"key", 0, 8, true, true}, KeyRecord{"char", 1, 8, false, true},
                    KeyRecord{"key", 0, 8, false, false}, KeyRecord{"key", 0, 8, true, false},
                    KeyRecord{"key", 0, 8, false, false}));
}

TEST_F(KeyboardTest, AltCombinationsAndF10AreLeftToTheWindow) {
    struct Case {
        SDL_Scancode scancode;
        Uint16 mod;
        bool reachesListeners;
    };
    // Alt on its own, Alt with a key, right Alt with Return and F10 turn into system key messages
    // that skip the listeners. Adding either Ctrl to Alt makes them ordinary keys again, as does
    // Shift.
    const Case cases[] = {
        {SDL_SCANCODE_LALT, KMOD_LALT, false},
        {SDL_SCANCODE_X, KMOD_LALT, false},
        {SDL_SCANCODE_RETURN, KMOD_RALT, false},
        {SDL_SCANCODE_F10, KMOD_NONE, false},
        {SDL_SCANCODE_X, KMOD_LALT | KMOD_LCTRL, true},
        {SDL_SCANCODE_LALT, KMOD_LALT | KMOD_RCTRL, true},
        {SDL_SCANCODE_X, KMOD_LSHIFT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        first.records.clear();
        tail.messages.clear();
        key(SDL_KEYDOWN, c.scancode, 0, c.mod);
        key(SDL_KEYUP, c.scancode, 0, c.mod);
        EXPECT_EQ(first.records.size(), c.reachesListeners ? 2u : 0u);
        // Either way both raw messages reach the tail, so only the message id and the listener
        // calls differ.
        ASSERT_EQ(tail.messages.size(), 2u);
        EXPECT_EQ(tail.messages[0].id,
                  c.reachesListeners ? WindowMessageId::KeyDown : WindowMessageId::SysKeyDown);
        EXPECT_EQ(tail.messages[1].id,
                  c.reachesListeners ? WindowMessageId::KeyUp : WindowMessageId::SysKeyUp);
    }
}

TEST_F(KeyboardTest, ConsumingListenerStopsTheDispatchAndTheMessage) {
    KeyRecorder second;
    keyboard->addListener(&second);
    first.consume = true;
    key(SDL_KEYDOWN, SDL_SCANCODE_B);
    EXPECT_EQ(first.records.size(), 1u);
    EXPECT_TRUE(second.records.empty());
    EXPECT_TRUE(tail.messages.empty()) << "a consumed key message goes no further";

    first.consume = false;
    key(SDL_KEYUP, SDL_SCANCODE_B);
    // With consume off, the key up reaches the second listener and the tail.
    EXPECT_EQ(second.records.size(), 1u);
    EXPECT_EQ(tail.messages.size(), 1u);
    keyboard->removeListener(&second);
}

TEST_F(KeyboardTest, ListenerRemovedDuringADispatchIsNotCalled) {
    KeyRecorder second;
    KeyRecorder third;
    keyboard->addListener(&second);
    keyboard->addListener(&third);
    // Removing third while first runs keeps third from being called in the same dispatch; second,
    // which sits between them, is still called.
    first.during = [&] { keyboard->removeListener(&third); };
    key(SDL_KEYDOWN, SDL_SCANCODE_C);
    EXPECT_EQ(second.records.size(), 1u);
    EXPECT_TRUE(third.records.empty());
    keyboard->removeListener(&second);
}

TEST_F(KeyboardTest, TextIsConsumedEvenWithoutAListener) {
    keyboard->removeListener(&first);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strcpy(e.text.text, "x");
    dispatch(e);
    EXPECT_TRUE(tail.messages.empty());
    keyboard->addListener(&first);
}

TEST_F(KeyboardTest, JapaneseTextArrivesAsCodePageCharacters) {
    // Sets code page 932 for this scope only, so characters are converted to its codes.
    kelp::ScopedAcpForTesting acp(932);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    // "かな" then a full-width "Ａ" and an ASCII "!" in UTF-8, as an input method commits them.
    std::strcpy(e.text.text, "\xE3\x81\x8B\xE3\x81\xAA\xEF\xBC\xA1!");
    dispatch(e);
    // Each character becomes one kind 1 event. Two-byte characters carry lead and trail byte as
    // one code, such as 0x82A9, while '!' stays a single byte.
    EXPECT_THAT(first.records, ::testing::ElementsAre(KeyRecord{"char", 1, 0x82A9, false, false},
                                                      KeyRecord{"char", 1, 0x82C8, false, false},
                                                      KeyRecord{"char", 1, 0x8260, false, false},
                                                      KeyRecord{"char", 1, '!', false, false}));
    EXPECT_TRUE(tail.messages.empty());
}

// Under code page 65001 each character, of any length in UTF-8, is one character event: a byte
// for ASCII, else its tagged code point.
TEST_F(KeyboardTest, TextUnderCodePage65001ArrivesAsOneCodePerCharacter) {
    kelp::ScopedAcpForTesting acp(65001);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    // "A", "é", "日" and an emoji outside the basic plane: one to four bytes each.
    std::strcpy(e.text.text, "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
    dispatch(e);
    EXPECT_THAT(
        first.records,
        ::testing::ElementsAre(KeyRecord{"char", 1, 'A', false, false},
                               KeyRecord{"char", 1, kelp::unicodeCharCode(0xE9), false, false},
                               KeyRecord{"char", 1, kelp::unicodeCharCode(0x65E5), false, false},
                               KeyRecord{"char", 1, kelp::unicodeCharCode(0x1F600), false, false}));
}

TEST_F(KeyboardTest, FocusChangesBecomeFocusEvents) {
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // Focus events have kinds 2 and 3 and code -1.
    EXPECT_THAT(first.records, ::testing::ElementsAre(KeyRecord{"gained", 2, -1, false, false},
                                                      KeyRecord{"lost", 3, -1, false, false}));
}

TEST_F(KeyboardTest, ModifierStateAnswersIsKeyDown) {
    // The answer follows SDL's modifier state. With left Shift and right Alt set, codes 0x10 and
    // 0x12 read as down and 0x11 does not, and a letter reads as up.
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RALT));
    EXPECT_TRUE(keyboard->isKeyDown(0x10));
    EXPECT_FALSE(keyboard->isKeyDown(0x11));
    EXPECT_TRUE(keyboard->isKeyDown(0x12));
    SDL_SetModState(KMOD_NONE);
    EXPECT_FALSE(keyboard->isKeyDown(0x10));
    EXPECT_FALSE(keyboard->isKeyDown('Q'));
}

TEST_F(KeyboardTest, PartThatOutlivesTheWindowForgetsIt) {
    // Someone else still holds the part when the window object goes: the window tells it to
    // forget the window, and releasing it later must not touch the window any more.
    std::shared_ptr<WindowKeyboard> kept = keyboard;
    // The listener and the tail recorder are detached first so that no pointer into the fixture is
    // left in the parts.
    keyboard->removeListener(&first);
    raw().removeRawListener(&tail);
    keyboard.reset();
    // Only kept holds the part after the reset above. The window goes first, and releasing kept
    // afterwards is the step that must not reach it.
    window.reset();
    kept.reset();
}

// ---- mouse

class MouseRecorder : public kelp::core::WindowMouseListener {
public:
    void onMouseMove(WindowMouseEvent& e) override { take(e); }
    void onLeftButtonDown(WindowMouseEvent& e) override { take(e); }
    void onLeftButtonUp(WindowMouseEvent& e) override { take(e); }
    void onRightButtonDown(WindowMouseEvent& e) override { take(e); }
    void onRightButtonUp(WindowMouseEvent& e) override { take(e); }
    void onMiddleButtonDown(WindowMouseEvent& e) override { take(e); }
    void onMiddleButtonUp(WindowMouseEvent& e) override { take(e); }
    void onMouseWheel(WindowMouseEvent& e) override { take(e); }
    void onMouseLeave(WindowMouseEvent& e) override { take(e); }

    // Events are stored by value, so the tests read the fields as they were at delivery.
    std::vector<WindowMouseEvent> events;
    bool consume = false;

private:
    void take(WindowMouseEvent& e) {
        events.push_back(e);
        // Set after copying, so the stored copy keeps the consumed flag as it came in.
        e.consumed = consume;
    }
};

class MouseTest : public quaven::test::SdlWindowTest {
protected:
    void SetUp() override {
        SdlWindowTest::SetUp();
        createWindow();
        mouse = std::make_shared<WindowMouse>(*window);
        recordTail();
        mouse->addListener(&listener);
    }
    void TearDown() override {
        mouse->removeListener(&listener);
        mouse.reset();
        SdlWindowTest::TearDown();
    }
    // Sends one mouse button event for the test window; clicks defaults to 1, and 2 marks a double
    // click.
    void button(Uint32 type, Uint8 which, int x, int y, Uint8 clicks = 1) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id;
        e.button.button = which;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        dispatch(e);
    }

    std::shared_ptr<WindowMouse> mouse;
    MouseRecorder listener;
};

TEST_F(MouseTest, MessagesBecomeEventsOfTheirKind) {
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6, 2); // a double click is a plain down
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 6);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, -7, 8);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, -7, 8);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 2);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = -1;
    dispatch(wheel);
    windowEvent(SDL_WINDOWEVENT_LEAVE);

    std::vector<int> kinds;
    for (const auto& e : listener.events) {
        kinds.push_back(e.kind);
    }
    // Left down and up are kinds 1 and 2, right 3 and 4, middle 5 and 6, the wheel 7 and leaving
    // the window 8; the double click adds a second kind 1.
    EXPECT_THAT(kinds, ::testing::ElementsAre(1, 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(listener.events[0].x, 5);
    EXPECT_EQ(listener.events[0].y, 6);
    EXPECT_TRUE(listener.events[0].flags & kelp::core::kMkLButton);
    EXPECT_EQ(listener.events[3].x, -7);
    // One wheel step down arrives as a delta of -120, kept out of the high bits of flags.
    EXPECT_EQ(listener.events[7].wheelDelta, -120);
    EXPECT_EQ(listener.events[7].flags & ~0xFFFF, 0);
    EXPECT_EQ(listener.events[0].wheelDelta, 0);
    const WindowMouseEvent& leave = listener.events[8];
    // Leaving carries no position and no button flags.
    EXPECT_EQ(leave.x, 0);
    EXPECT_EQ(leave.flags, 0);
    EXPECT_EQ(tail.messages.size(), 9u) << "nothing consumed";
}

TEST_F(MouseTest, AMessageIsConsumedOnlyWhenAListenerConsumesIt) {
    listener.consume = true;
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1);
    // The button down that the listener consumed never reaches the tail; the up, left alone, does.
    EXPECT_TRUE(tail.messages.empty());
    listener.consume = false;
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 1);
    EXPECT_EQ(tail.messages.size(), 1u);
}

TEST_F(MouseTest, CursorPositionWithoutAWindowIsTheOrigin) {
    window->destroy();
    // Once the window is destroyed the part reports the origin instead of asking for a cursor
    // position.
    EXPECT_EQ(mouse->getCursorPosition(), (kelp::core::WindowPoint{0, 0}));
}

} // namespace
