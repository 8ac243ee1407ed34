/*
 * Checks the screen that presents a software back buffer through an SDL window: a 640 x 480 buffer
 * centred in an 800 x 600 window, Alt+Enter handled as a window message that calls the full-screen
 * toggle hook, and a render-target reset or window destroy handled on the way. The fixture starts
 * the SDL video subsystem and resets the global screen settings before and after each test, so
 * settings do not carry over.
 */
#include "platform/window/windowmessage.h"
#include "platform/window/windowsdl.h"
#include "screen/screen2dbywindowsdl.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kelp::core::WindowMessage;
using kelp::core::WindowMessageId;
using kelp::screen2d::Screen2DByWindowSdl;

struct WindowScreen : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_TRUE(window.create("screen test", 800, 600));
        kelp::screen2d::screenSettings() = {};
        kelp::screen2d::screenSettings().fitInWindow = false; // Center
        screen = std::make_unique<Screen2DByWindowSdl>(
            window, 640, 480,
            Screen2DByWindowSdl::FullscreenHooks{[] { return false; }, [this] { ++toggles; }});
    }
    void TearDown() override {
        screen.reset();
        window.destroy();
        kelp::screen2d::screenSettings() = {};
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    kelp::core::WindowSdlRaw window;
    std::unique_ptr<Screen2DByWindowSdl> screen;
    int toggles = 0;
};

TEST_F(WindowScreen, BackBufferAppearsCentredWithBlackBands) {
    ASSERT_TRUE(screen->start(true)) << SDL_GetError();
    // Centred: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60.
    EXPECT_EQ(screen->presentRect(), (Rect{80, 60, 640, 480}));
    kelp::image::Image& bb = *screen->canvas()->target;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = bb.pixelAddress(x, y);
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            // Byte 2 is x + y + 1, so even pixel (0, 0) differs from the black bands; all three
            // bytes wrap at 256.
            p[2] = uint8_t(x + y + 1);
        }
    }
    screen->updateAll();
    screen->endUpdate();
    std::vector<uint8_t> px(800 * 600 * 3);
    // The window is read back before flip(), in rows of 800 * 3 = 2400 bytes.
    ASSERT_EQ(SDL_RenderReadPixels(screen->renderer(), nullptr, SDL_PIXELFORMAT_BGR24, px.data(),
                                   800 * 3),
              0)
        << SDL_GetError();
    screen->flip();
    int wrong = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const uint8_t* p = &px[size_t(y) * 2400 + size_t(x) * 3];
            const bool inside = x >= 80 && x < 720 && y >= 60 && y < 540;
            const uint8_t e0 = inside ? uint8_t(x - 80) : 0;
            const uint8_t e1 = inside ? uint8_t(y - 60) : 0;
            const uint8_t e2 = inside ? uint8_t(x - 80 + y - 60 + 1) : 0;
            // Inside the present rectangle each byte must match the buffer shifted by (80, 60);
            // outside it, all three must be zero.
            wrong += p[0] != e0 || p[1] != e1 || p[2] != e2;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(WindowScreen, AltEnterIsConsumedAndIgnoresAutoRepeat) {
    ASSERT_TRUE(screen->start(true));
    WindowMessage m{WindowMessageId::SysKeyDown, 0x0D, 1, {}};
    EXPECT_EQ(window.sendMessage(m), 0);
    EXPECT_EQ(toggles, 1);
    // Auto-repeated presses carry the previous-state bit and must not toggle again; a fresh press
    // does.
    m.lparam = 1 | kelp::core::kKeyPreviousStateBit; // auto-repeat
    window.sendMessage(m);
    window.sendMessage(m);
    EXPECT_EQ(toggles, 1);
    m.lparam = 1;
    window.sendMessage(m);
    EXPECT_EQ(toggles, 2);
    // Other system keys pass on.
    bool handled = true;
    screen->onMessage(window, WindowMessage{WindowMessageId::SysKeyDown, 'X', 1, {}}, handled);
    EXPECT_FALSE(handled);
}

TEST_F(WindowScreen, ResetMakesTheNextPresentFullAndDestroyDropsTheRenderer) {
    ASSERT_TRUE(screen->start(true));
    screen->updateAll();
    screen->endUpdate();
    screen->flip();
    EXPECT_FALSE(screen->needsFullRedraw());
    // The reset comes through the platform's event dispatch as a window message.
    SDL_Event e{};
    e.type = SDL_RENDER_TARGETS_RESET;
    kelp::core::dispatchSdlEvent(e);
    EXPECT_TRUE(screen->needsFullRedraw());
    screen->updateRect(0, 0, 1, 1);
    screen->endUpdate();
    // After the reset, a one-pixel update still uploads all 480 rows, and that full present clears
    // the request.
    EXPECT_EQ(screen->presenter()->lastUploadedRows(), 480);
    EXPECT_FALSE(screen->needsFullRedraw());

    bool handled = true;
    screen->onMessage(window, WindowMessage{WindowMessageId::Destroy, 0, 0, {}}, handled);
    // Destroy is not consumed, but the screen drops its renderer; later calls still run without a
    // renderer and the canvas remains.
    EXPECT_FALSE(handled);
    EXPECT_EQ(screen->renderer(), nullptr);
    // Without a back end every operation is harmless.
    screen->updateAll();
    screen->endUpdate();
    screen->flip();
    EXPECT_FALSE(screen->needsFullRedraw());
    EXPECT_NE(screen->canvas(), nullptr);
}

} // namespace
