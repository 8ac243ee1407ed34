/*
 * Checks that an SDL window turns SDL events into Windows-style messages and delivers them to its
 * raw listeners in order. Each test starts from a fixture that selects the dummy video driver,
 * creates a 200x100 window titled "raw test", and registers a RecordingListener ahead of any
 * listener a test adds. Input reaches the window either through dispatchSdlEvent, keyed by the
 * window id, or directly through sendMessage. The tests then compare the recorded ids, wparam and
 * lparam. A test that adds local listeners resets the window before those listeners go out of
 * scope, because the window still calls onDetach on every listener it holds.
 */
#include "platform/text/acpoverride.h"
#include "platform/frame/appsdl.h"
#include "platform/window/sdlkeymap.h"
#include "platform/window/windowmessage.h"
#include "platform/window/windowsdl.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kelp::core::WindowMessage;
using kelp::core::WindowMessageId;
using kelp::core::WindowSdl;
using kelp::core::WindowSdlRaw;

// Records the messages it sees; handles those its predicate accepts.
class RecordingListener : public kelp::core::WindowSdlRawListener {
public:
    void onDetach() override { ++detached; }
    // Records the message, and whether the window handle was still live when it arrived, then runs
    // onEach, which may call back into the window. It reports handled only when the handles
    // predicate accepts the message, and the result it returns matters only in that case.
    std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                           bool& handled) override {
        messages.push_back(message);
        handlesWereLive.push_back(window.getHandle() != nullptr);
        if (onEach) {
            onEach(message);
        }
        // With no predicate set, nothing is handled, so dispatch goes on to later listeners and
        // then to the window's own handling.
        handled = handles && handles(message);
        return handled ? result : 0;
    }

    std::vector<WindowMessageId> ids() const {
        std::vector<WindowMessageId> out;
        for (const auto& m : messages) {
            out.push_back(m.id);
        }
        return out;
    }

    std::vector<WindowMessage> messages;
    std::vector<bool> handlesWereLive;
    std::function<bool(const WindowMessage&)> handles;
    std::function<void(const WindowMessage&)> onEach;
    std::int64_t result = 0;
    int detached = 0;
};

class WindowSdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(kelp::core::initSdlApp(0, nullptr).init());
        window_ = std::make_unique<WindowSdl>();
        window_->setTitle("raw test");
        window_->setClientSize(200, 100);
        ASSERT_TRUE(window_->create());
        // Added before anything a test adds, so this listener is first in dispatch order; the
        // later tests depend on that order.
        window_->getRaw().addRawListener(&listener_);
        // The id is kept because it still identifies the window for fromWindowId after the handle
        // is gone.
        id_ = window_->getRaw().getWindowId();
    }

    void dispatch(SDL_Event event) { kelp::core::dispatchSdlEvent(event); }

    RecordingListener listener_; // outlives the window, which tells it onDetach
    std::unique_ptr<WindowSdl> window_;
    std::uint32_t id_ = 0;
};

TEST_F(WindowSdlTest, CreationParametersApply) {
    // A second create on a window that already exists fails and leaves that window as it was.
    EXPECT_FALSE(window_->create()) << "already created";
    EXPECT_EQ(window_->getClientSize().width, 200);
    EXPECT_EQ(window_->getClientSize().height, 100);
    EXPECT_STREQ(SDL_GetWindowTitle(window_->getRaw().getHandle()), "raw test");
    EXPECT_EQ(WindowSdlRaw::fromWindowId(id_), &window_->getRaw());
}

TEST_F(WindowSdlTest, FirstListenerLeavingHandledTrueEndsTheDispatch) {
    RecordingListener second, third;
    second.handles = [](const WindowMessage& m) { return m.id == WindowMessageId::Close; };
    second.result = 42;
    window_->getRaw().addRawListener(&second);
    window_->getRaw().addRawListener(&third);
    // Adding a listener that is already present does not make a second entry, so second sees each
    // message only once.
    window_->getRaw().addRawListener(&second); // present already

    WindowMessage close;
    close.id = WindowMessageId::Close;
    // listener_ passes the Close on, second handles it and returns 42, so third never sees it and
    // the window's default close handling never runs.
    EXPECT_EQ(window_->getRaw().sendMessage(close), 42);
    EXPECT_THAT(listener_.ids(), ::testing::ElementsAre(WindowMessageId::Close));
    EXPECT_EQ(second.messages.size(), 1u);
    EXPECT_TRUE(third.messages.empty());
    EXPECT_NE(window_->getRaw().getHandle(), nullptr) << "a handled Close keeps the window";

    // Without the handler the window's own handling destroys the window.
    window_->getRaw().removeRawListener(&second);
    // Now no listener handles the Close, so the default handling runs and third records Close,
    // then Destroy, then NcDestroy.
    window_->getRaw().sendMessage(close);
    EXPECT_EQ(window_->getRaw().getHandle(), nullptr);
    EXPECT_THAT(third.ids(),
                ::testing::ElementsAre(WindowMessageId::Close, WindowMessageId::Destroy,
                                       WindowMessageId::NcDestroy));
    // After destruction the id no longer maps to any window.
    EXPECT_EQ(WindowSdlRaw::fromWindowId(id_), nullptr);
    // third is still attached, and the window would call its onDetach at fixture teardown, after
    // the locals are already gone.
    window_.reset(); // before its local listeners go
}

TEST_F(WindowSdlTest, DestroySendsDestroyThenNcDestroyAndDetachesAtTheEnd) {
    RecordingListener reentrant;
    // Destroying again from inside Destroy must not start a second destruction.
    reentrant.onEach = [&](const WindowMessage& m) {
        if (m.id == WindowMessageId::Destroy) {
            window_->destroy();
        }
    };
    window_->getRaw().addRawListener(&reentrant);
    window_->destroy();
    EXPECT_THAT(listener_.ids(),
                ::testing::ElementsAre(WindowMessageId::Destroy, WindowMessageId::NcDestroy));
    // The handle is still valid during Destroy and is already null by NcDestroy.
    EXPECT_THAT(listener_.handlesWereLive, ::testing::ElementsAre(true, false));
    EXPECT_EQ(window_->getClientSize().width, 0);
    window_->destroy(); // nothing left to destroy
    EXPECT_EQ(listener_.messages.size(), 2u);
    // Destroying the window does not detach its listeners; only deleting the WindowSdl does, as
    // the next lines show.
    EXPECT_EQ(listener_.detached, 0);

    window_.reset();
    EXPECT_EQ(listener_.detached, 1);
    EXPECT_EQ(reentrant.detached, 1);
}

TEST_F(WindowSdlTest, ListenerRemovedDuringADispatchIsSkipped) {
    RecordingListener second;
    // listener_ runs first, so second is removed before its own turn comes in this dispatch and
    // never receives the Paint.
    listener_.onEach = [&](const WindowMessage&) { window_->getRaw().removeRawListener(&second); };
    window_->getRaw().addRawListener(&second);
    WindowMessage paint;
    paint.id = WindowMessageId::Paint;
    window_->getRaw().sendMessage(paint);
    EXPECT_EQ(listener_.messages.size(), 1u);
    EXPECT_TRUE(second.messages.empty());
    window_->getRaw().removeRawListener(&second);
}

TEST_F(WindowSdlTest, KeyEventsBecomeKeyMessagesWithVirtualKeyCodes) {
    struct Case {
        SDL_Scancode scancode;
        Uint32 type;
        Uint8 repeat;
        std::uint64_t vk;
        bool previous, transition;
    };
    // Letters and digits map to their own character code. A repeat sets the previous-state bit,
    // and a key-up sets both the previous-state and transition bits.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDL_KEYDOWN, 0, 'A', false, false},
        {SDL_SCANCODE_A, SDL_KEYDOWN, 1, 'A', true, false},
        {SDL_SCANCODE_A, SDL_KEYUP, 0, 'A', true, true},
        {SDL_SCANCODE_0, SDL_KEYDOWN, 0, '0', false, false},
        {SDL_SCANCODE_RETURN, SDL_KEYDOWN, 0, 0x0D, false, false},
        {SDL_SCANCODE_F1, SDL_KEYDOWN, 0, 0x70, false, false},
        {SDL_SCANCODE_F12, SDL_KEYDOWN, 0, 0x7B, false, false},
        {SDL_SCANCODE_LEFT, SDL_KEYDOWN, 0, 0x25, false, false},
        {SDL_SCANCODE_RSHIFT, SDL_KEYDOWN, 0, 0x10, false, false},
        {SDL_SCANCODE_KP_5, SDL_KEYDOWN, 0, 0x65, false, false},
        {SDL_SCANCODE_INTERNATIONAL3, SDL_KEYDOWN, 0, 0xDC, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        listener_.messages.clear();
        SDL_Event e{};
        e.type = c.type;
        e.key.windowID = id_;
        e.key.repeat = c.repeat;
        e.key.keysym.scancode = c.scancode;
        dispatch(e);
        ASSERT_EQ(listener_.messages.size(), 1u);
        const WindowMessage& m = listener_.messages[0];
        EXPECT_EQ(m.id, c.type == SDL_KEYDOWN ? WindowMessageId::KeyDown : WindowMessageId::KeyUp);
        EXPECT_EQ(m.wparam, c.vk);
        // The low 16 bits hold a repeat count of 1, and bits 16 to 23 hold the low byte of the
        // scancode.
        EXPECT_EQ(m.lparam & 0xFFFF, 1);
        EXPECT_EQ((m.lparam >> 16) & 0xFF, c.scancode & 0xFF);
        EXPECT_EQ((m.lparam & kelp::core::kKeyPreviousStateBit) != 0, c.previous);
        EXPECT_EQ((m.lparam & kelp::core::kKeyTransitionBit) != 0, c.transition);
    }

    listener_.messages.clear();
    SDL_Event unknown{};
    unknown.type = SDL_KEYDOWN;
    unknown.key.windowID = id_;
    unknown.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;
    // A key with an unknown scancode produces no message.
    dispatch(unknown);
    unknown.key.windowID = id_ + 1000; // no such window
    unknown.key.keysym.scancode = SDL_SCANCODE_A;
    // An event addressed to an unknown window id is dropped, so neither dispatch records anything.
    dispatch(unknown);
    EXPECT_TRUE(listener_.messages.empty());
}

TEST_F(WindowSdlTest, TextBecomesOneCharMessagePerCharacterInTheSystemCodePage) {
    // Code page 932 applies for this test only. The UTF-8 text is converted to it, and each
    // character becomes one Char message.
    kelp::ScopedAcpForTesting acp(932);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id_;
    std::strcpy(e.text.text, "a\xE3\x81\x82"); // "a" and HIRAGANA LETTER A
    dispatch(e);
    ASSERT_EQ(listener_.messages.size(), 2u);
    EXPECT_EQ(listener_.messages[0].id, WindowMessageId::Char);
    EXPECT_EQ(listener_.messages[0].wparam, static_cast<std::uint64_t>('a'));
    EXPECT_EQ(listener_.messages[1].wparam, 0x82A0u) << "lead byte << 8 | trail byte";
}

TEST_F(WindowSdlTest, MouseEventsCarryClientPositionAndButtonBits) {
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = id_;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 10;
    down.button.y = 20;
    dispatch(down);
    // The button-up event keeps the down event's position and window id.
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.button = SDL_BUTTON_RIGHT;
    dispatch(up);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = id_;
    move.motion.x = -3;
    move.motion.y = 7;
    move.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK;
    dispatch(move);
    SDL_Event x1 = down;
    x1.button.button = SDL_BUTTON_X1; // no message for the extra buttons
    // The extra buttons produce no message, which is why only three messages are expected.
    dispatch(x1);

    ASSERT_EQ(listener_.messages.size(), 3u);
    const WindowMessage& d = listener_.messages[0];
    EXPECT_EQ(d.id, WindowMessageId::LeftButtonDown);
    EXPECT_EQ(kelp::core::xFromParam(d.lparam), 10);
    EXPECT_EQ(kelp::core::yFromParam(d.lparam), 20);
    EXPECT_TRUE(d.wparam & kelp::core::kMkLButton);
    const WindowMessage& u = listener_.messages[1];
    EXPECT_EQ(u.id, WindowMessageId::RightButtonUp);
    // The released button's bit is clear in wparam, because wparam shows the state after the
    // release.
    EXPECT_FALSE(u.wparam & kelp::core::kMkRButton);
    const WindowMessage& m = listener_.messages[2];
    EXPECT_EQ(m.id, WindowMessageId::MouseMove);
    EXPECT_EQ(kelp::core::xFromParam(m.lparam), -3);
    // wparam is built from the motion state mask: the left and middle bits become kMkLButton and
    // kMkMButton.
    EXPECT_EQ(m.wparam, kelp::core::kMkLButton | kelp::core::kMkMButton);
}

TEST_F(WindowSdlTest, WheelStepsBecomeMultiplesOfTheWheelDelta) {
    struct Case {
        int y;
        Uint32 direction;
        int delta;
    };
    // Each wheel step counts as 120, and a flipped direction negates the sign: y -2 normal gives
    // -240, and y 1 flipped gives -120.
    const Case cases[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120},
                          {-2, SDL_MOUSEWHEEL_NORMAL, -240},
                          {1, SDL_MOUSEWHEEL_FLIPPED, -120}};
    for (const Case& c : cases) {
        listener_.messages.clear();
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id_;
        e.wheel.y = c.y;
        e.wheel.direction = c.direction;
        dispatch(e);
        ASSERT_EQ(listener_.messages.size(), 1u);
        EXPECT_EQ(listener_.messages[0].id, WindowMessageId::MouseWheel);
        EXPECT_EQ(kelp::core::wheelDeltaFromParam(listener_.messages[0].wparam), c.delta);
    }
    listener_.messages.clear();
    SDL_Event sideways{};
    sideways.type = SDL_MOUSEWHEEL;
    sideways.wheel.windowID = id_;
    sideways.wheel.x = 1;
    dispatch(sideways);
    // Horizontal-only wheel motion (x 1, y 0) produces no message.
    EXPECT_TRUE(listener_.messages.empty());
}

TEST_F(WindowSdlTest, WindowEventsBecomeActivationFocusAndCloseMessages) {
    auto windowEvent = [&](Uint8 kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id_;
        e.window.event = kind;
        e.window.data1 = 300;
        e.window.data2 = 150;
        dispatch(e);
    };
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_LEAVE);
    windowEvent(SDL_WINDOWEVENT_EXPOSED);
    windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    using Id = WindowMessageId;
    // Gaining focus yields ActivateApp, Activate, SetFocus. Losing focus yields the reverse:
    // Activate, ActivateApp, KillFocus. LEAVE, EXPOSED and SIZE_CHANGED yield one message each.
    EXPECT_THAT(listener_.ids(),
                ::testing::ElementsAre(Id::ActivateApp, Id::Activate, Id::SetFocus, Id::Activate,
                                       Id::ActivateApp, Id::KillFocus, Id::MouseLeave, Id::Paint,
                                       Id::Size));
    // wparam is 1 for the activating ActivateApp and 0 for the Activate sent on focus loss.
    EXPECT_EQ(listener_.messages[0].wparam, 1u);
    EXPECT_EQ(listener_.messages[3].wparam, 0u);
    // The Size message packs data1 and data2 into lparam as its x and y.
    EXPECT_EQ(kelp::core::xFromParam(listener_.messages[8].lparam), 300);
    EXPECT_EQ(kelp::core::yFromParam(listener_.messages[8].lparam), 150);

    SDL_Event joystick{};
    joystick.type = SDL_JOYDEVICEADDED;
    // This event has no window id, yet it still reaches this window's listener as DeviceChange.
    dispatch(joystick);
    EXPECT_EQ(listener_.messages.back().id, Id::DeviceChange);
    EXPECT_EQ(listener_.messages.back().wparam, kelp::core::kDbtDevNodesChanged);

    windowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(window_->getRaw().getHandle(), nullptr) << "an unhandled Close destroys the window";
}

TEST(WindowMessageParams, PointsPackAsSignedSixteenBitHalves) {
    // x sits in the low 16 bits and y in the next 16, each read back as signed: -5 survives the
    // round trip, and (1, 2) packs to 0x00020001.
    const std::int64_t p = kelp::core::makeXyParam(-5, 32767);
    EXPECT_EQ(kelp::core::xFromParam(p), -5);
    EXPECT_EQ(kelp::core::yFromParam(p), 32767);
    EXPECT_EQ(kelp::core::makeXyParam(1, 2), 0x00020001);
}

} // namespace
