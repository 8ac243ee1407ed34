/*
 * Shared fixture for SDL window tests. It starts the SDL app on the dummy video driver unless a
 * driver is already set in the environment, and builds a Window facade over WindowSdl with a
 * 320x200 client size. Helpers reach the raw window and inject synthetic key and window events
 * addressed by the created window's id. RawRecorder can be attached as the last raw listener to
 * log what reaches the end of the chain without consuming it.
 */
#pragma once

#include "platform/frame/appsdl.h"
#include "platform/window/window.h"
#include "platform/window/windowsdl.h"

#include <SDL.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quaven::test {

// Records the raw messages that reach it (it sits behind the parts in the chain).
class RawRecorder : public kelp::core::WindowSdlRawListener {
public:
    void onDetach() override {}
    std::int64_t onMessage(kelp::core::WindowSdlRaw&, const kelp::core::WindowMessage& message,
                           bool& handled) override {
        messages.push_back(message);
        // Leaves handled false, so the recorder never stops a message from being treated as
        // unconsumed.
        handled = false;
        return 0;
    }
    std::vector<kelp::core::WindowMessageId> ids() const {
        std::vector<kelp::core::WindowMessageId> out;
        for (const auto& m : messages) {
            out.push_back(m.id);
        }
        return out;
    }
    std::vector<kelp::core::WindowMessage> messages;
};

// An SDL main window (the dummy video driver) behind the facade.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(kelp::core::initSdlApp(0, nullptr).init());
        window = std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
        window->setClientSize(320, 200);
    }
    void TearDown() override {
        if (window) {
            // Removes the recorder, which was registered by address, before the window is
            // released.
            raw().removeRawListener(&tail);
        }
        window.reset();
    }

    void createWindow() {
        ASSERT_TRUE(window->create());
        // Synthetic events are addressed by this id; before creation the helpers send id 0.
        id = raw().getWindowId();
    }
    // Adds the recorder behind everything registered so far.
    void recordTail() { raw().addRawListener(&tail); }

    kelp::core::WindowSdl& sdl() {
        // Relies on SetUp having built the facade over a WindowSdl, because the static_cast is
        // unchecked.
        return *static_cast<kelp::core::WindowSdl*>(window->getPlatformImpl());
    }
    kelp::core::WindowSdlRaw& raw() { return sdl().getRaw(); }

    void dispatch(const SDL_Event& event) { kelp::core::dispatchSdlEvent(event); }
    void key(Uint32 type, SDL_Scancode scancode, Uint8 repeat = 0, Uint16 mod = KMOD_NONE) {
        // Zero-initialised, so every field not set here, such as the timestamp and keysym.sym, is
        // 0.
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        dispatch(e);
    }
    void windowEvent(Uint8 kind, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = kind;
        e.window.data1 = data1;
        e.window.data2 = data2;
        dispatch(e);
    }

    std::shared_ptr<kelp::core::Window> window;
    RawRecorder tail;
    std::uint32_t id = 0;
};

} // namespace quaven::test
