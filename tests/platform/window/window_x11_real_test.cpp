// The main window on a real X server: title, icon, placement and desktop full screen.

#include "platform/frame/appsdl.h"
#include "platform/text/acpoverride.h"
#include "platform/window/displaymode.h"
#include "platform/window/window.h"
#include "platform/window/windowsdl.h"
#include "support/realx11.h"

#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using kelp::core::WindowPoint;
using kelp::core::WindowSize;

// Pumps SDL's events into the windows until the condition holds or a minute passes (a guard
// against a hang: a busy machine may be slow).
bool pumpUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            kelp::core::dispatchSdlEvent(event);
        }
        if (condition()) {
            return true;
        }
        SDL_Delay(10);
    }
    return condition();
}

TEST(WindowX11Real, PlacementTitleAndDesktopFullScreenOnARealDisplay) {
    if (!quaven::test::hasX11Display()) {
        GTEST_SKIP() << "no X display";
    }
    quaven::test::ScopedX11VideoDriver x11;
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(0, nullptr);
    ASSERT_TRUE(platform.init());
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    {
        kelp::ScopedAcpForTesting acp(932);
        auto impl = std::make_unique<kelp::core::WindowSdl>();
        kelp::core::WindowSdl& sdl = *impl;
        kelp::core::Window window(std::move(impl));
        window.setTitle("\x83\x65\x83\x58\x83\x67");
        window.setIcon("ID_ICON_APP");
        window.setRequestedClientSize(320, 240);
        window.setFixedFrameStyle();
        window.setPosition(60, 70);
        ASSERT_TRUE(window.create());
        window.show();
        SDL_Window* handle = sdl.getRaw().getHandle();
        ASSERT_TRUE(pumpUntil([&] { return (SDL_GetWindowFlags(handle) & SDL_WINDOW_SHOWN); }));
        EXPECT_STREQ(SDL_GetWindowTitle(handle), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
        EXPECT_TRUE(pumpUntil([&] {
            return window.getPosition() == WindowPoint{60, 70};
        })) << window.getPosition().x
            << ", " << window.getPosition().y;
        EXPECT_EQ(window.getClientSize(), (WindowSize{320, 240}));

        // Moved by the user (here: by SDL): the restored placement follows.
        SDL_SetWindowPosition(handle, 200, 150);
        EXPECT_TRUE(pumpUntil([&] {
            return sdl.getRaw().getRestoredRect() == kelp::core::WindowRect{200, 150, 320, 240};
        })) << sdl.getRaw().getRestoredRect().x;

        // Desktop full screen covers the display and gives the window back afterwards.
        sdl.getRaw().fullscreenSettings().keepDesktopMode = true;
        ASSERT_TRUE(sdl.enterFullscreen());
        const kelp::core::WindowRect bounds =
            kelp::core::getDisplayBounds(sdl.getRaw().getFullscreenDisplay());
        EXPECT_TRUE(pumpUntil([&] {
            return window.getCurrentClientSize() == WindowSize{bounds.width, bounds.height};
        })) << window.getCurrentClientSize().width;
        EXPECT_EQ(window.getClientSize(), (WindowSize{320, 240}));
        EXPECT_EQ(window.getPosition(), (WindowPoint{200, 150}));

        sdl.getRaw().setFullscreenWanted(false);
        sdl.getRaw().leaveFullscreen();
        EXPECT_TRUE(pumpUntil([&] {
            return window.getCurrentClientSize() == WindowSize{320, 240} &&
                   window.getPosition() == WindowPoint{200, 150};
        })) << window.getCurrentClientSize().width
            << "x" << window.getCurrentClientSize().height << "+" << window.getPosition().x << "+"
            << window.getPosition().y;
        window.destroy();
        EXPECT_FALSE(window.exists());
    }
    platform.shutdown(); // later tests start SDL again on their own driver
}

} // namespace
