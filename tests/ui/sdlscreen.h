/*
 * Drives a real SDL window the way a player's input would. Each input method builds one SDL event
 * for this window's id, pushes it and calls pump. pump dispatches SDL's queue through
 * dispatchSdlEvent and then delivers the message pump, so the effects have happened when the call
 * returns. The constructor resets the global screen settings, initialises the SDL app, creates the
 * window, attaches its mouse and keyboard parts, then makes the screen and a focused root. The
 * destructor releases these in reverse order, drains both queues and resets the settings. Shared
 * state: the global screenSettings, the MessagePump singleton and SDL's event queue.
 */
#pragma once

// A real SDL window (dummy video driver) with the player's screen on it and the screen's input
// root: widgets placed on the root receive mouse and key input the way the player's do, from SDL
// events pushed into SDL's queue and dispatched by the platform layer.
#include "platform/frame/appsdl.h"
#include "platform/frame/messagepump.h"
#include "platform/frame/timertask.h"
#include "platform/window/window.h"
#include "platform/window/windowkeyboard.h"
#include "platform/window/windowmouse.h"
#include "platform/window/windowsdl.h"
#include "screen/screen2dbywindowsdl.h"
#include "screen/screeninputcomponent.h"
#include "screen/screensettings.h"
#include "support/fakeclock.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace uitest {

class SdlScreen {
public:
    explicit SdlScreen(int32_t width = 640, int32_t height = 480) {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        // screenSettings() is global; it is reset here and again in the destructor so that one
        // test's settings don't carry into the next.
        kelp::screen2d::screenSettings() = {};
        kelp::screen2d::screenSettings().fitInWindow = false;
        kelp::core::initSdlApp(0, nullptr).init();
        window = std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
        window->setTitle("widget test");
        window->setRequestedClientSize(width, height);
        window->setClientSize(width, height);
        // ok records whether create succeeded, but the rest runs anyway, so callers ASSERT on ok
        // before sending input.
        ok = window->create();
        window->setPart("WindowMouse", std::make_shared<kelp::core::WindowMouse>(*window));
        window->setPart("WindowKeyboard", std::make_shared<kelp::core::WindowKeyboard>(*window));
        screen = std::make_shared<kelp::screen2d::Screen2DByWindowSdl>(window);
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::ScreenInputComponent>(screen);
        root->setVisible(true);
        root->setKeyEnabled(true);
        // The visible, key-enabled, focused root is the receiver that the key events sent through
        // this class are meant for.
        root->requestFocus();
        // Without an SDL window the handle stays 0, and every event is sent with window id 0.
        handle = sdlWindow() != nullptr ? SDL_GetWindowID(sdlWindow()) : 0;
        // Handles whatever events creating the window has queued, so they don't mix with the
        // test's first input.
        pump();
    }
    ~SdlScreen() {
        // The root is released and its messages delivered while the screen and window still exist;
        // only then do those two go.
        root.reset();
        kelp::core::MessagePump::instance().deliverAll();
        screen.reset();
        window.reset();
        // Leftover SDL events are drained without dispatching, so none reach the next test's
        // window.
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
        }
        kelp::core::MessagePump::instance().deliverAll();
        kelp::screen2d::screenSettings() = {};
    }

    SDL_Window* sdlWindow() const {
        // Returns null when the window's platform part is not a WindowSdl.
        auto* impl = dynamic_cast<kelp::core::WindowSdl*>(window->getPlatformImpl());
        return impl != nullptr ? impl->getRaw().getHandle() : nullptr;
    }

    // Dispatches SDL's queue and delivers every queued message.
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            // All events are dispatched first, then the messages they queued are delivered
            // together in one deliverAll.
            kelp::core::dispatchSdlEvent(e);
        }
        kelp::core::MessagePump::instance().deliverAll();
    }

    void move(int32_t x, int32_t y, bool leftHeld = false) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = handle;
        e.motion.x = x;
        e.motion.y = y;
        // leftHeld sets the left-button mask so a move can act as a drag.
        e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
        SDL_PushEvent(&e);
        pump();
    }
    void button(int32_t x, int32_t y, bool down, uint8_t which = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = handle;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        // Every press is sent as a single click (clicks = 1).
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
        pump();
    }
    // The move comes first so the pointer is over the target before the button goes down and up
    // there.
    void click(int32_t x, int32_t y) {
        move(x, y);
        button(x, y, true);
        button(x, y, false);
    }
    // One wheel notch per step (positive: away from the user) at the pointer's place.
    void wheel(int32_t x, int32_t y, int32_t steps) {
        // The wheel event built here carries no position, so the pointer is warped and moved to
        // (x, y) first.
        SDL_WarpMouseInWindow(sdlWindow(), x, y);
        move(x, y);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = handle;
        e.wheel.y = steps;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        pump();
    }
    void key(SDL_Keycode sym, bool down, bool pumpNow = true) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = handle;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        // The scancode is derived from the keycode so handlers reading either field see the same
        // key.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        SDL_PushEvent(&e);
        if (pumpNow) {
            pump();
        }
    }
    // Down and up queued together, as a quick press within one turn of the main loop.
    void tapAtOnce(SDL_Keycode sym) {
        // Both events are queued with pumpNow false, so one pump dispatches them in the same turn.
        key(sym, true, false);
        key(sym, false, false);
        pump();
    }
    void tap(SDL_Keycode sym) {
        key(sym, true);
        key(sym, false);
    }
    void text(const std::string& utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = handle;
        // The text is copied into the event's fixed buffer and truncated if it is longer.
        SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
        SDL_PushEvent(&e);
        pump();
    }

    bool ok = false;
    uint32_t handle = 0;
    std::shared_ptr<kelp::core::Window> window;
    std::shared_ptr<kelp::screen2d::Screen2DByWindowSdl> screen;
    kelp::imagecompo::Ref<kelp::imagecompo::ScreenInputComponent> root;
};

} // namespace uitest
