// Presenting small dirty areas through the player's window: on the software renderer only they
// are uploaded and copied, and the window still shows exactly the back buffer.

#include "engine/startup/startupharness.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// The hook works in three checkpoints, each on a turn where a frame was shown. The first paints a
// pattern over the whole canvas and invalidates all of it. The second checks that the window
// matches the back buffer, then marks a 20x10 area dirty and changes one pixel without marking it.
// The third checks what was presented and returns false to end the run.
TEST_F(StartupTest, SmallDirtyAreasReachTheWindowAlone) {
    ScenarioSpec spec;
    // Command 60 is the scenario's wait; this long one keeps the player running until the hook
    // stops it.
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    int checkpoints = 0;
    // Each pixel gets its own colour, wrapping at 256: (300, 300) gives 900 → 132, 300 → 44, and
    // 300 ^ 300 = 0.
    auto pattern = [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(x * 3), std::uint8_t(y),
                                           std::uint8_t(x ^ y)};
    };
    const std::array<std::uint8_t, 3> mark{10, 200, 30};
    const Rect dirty{100, 50, 20, 10};
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (!PlayerScreen::frameShown(app)) {
            return true;
        }
        auto* screen = PlayerScreen::of(app);
        const Pixels back = PlayerScreen::backBuffer(app);
        const Pixels shown = PlayerScreen::window(app);
        // Every later index assumes a 640x480 buffer, so a different size fails and ends the run.
        if (back.width != 640 || shown.width != 640 || shown.height != 480) {
            ADD_FAILURE() << "back buffer " << back.width << ", window " << shown.width << "x"
                          << shown.height;
            return false;
        }
        kelp::image::Image& image = *screen->canvas()->target;
        ++checkpoints;
        if (checkpoints == 1) {
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x) {
                    std::memcpy(image.pixelAddress(x, y), pattern(x, y).data(), 3);
                }
            }
            if (app.holder().effects.screenArea) {
                app.holder().effects.screenArea->setVisible(false);
            }
            // Invalidating the whole screen makes the next present copy the full pattern, which
            // the second checkpoint's equal-buffers check depends on.
            app.holder().inputRoot->invalidateRect({0, 0, 640, 480});
            return true;
        }
        if (checkpoints == 2) {
            EXPECT_EQ(shown.bgr, back.bgr);
            // A small area marked dirty, and a pixel changed without being marked.
            for (int y = dirty.y; y < dirty.y + dirty.height; ++y) {
                for (int x = dirty.x; x < dirty.x + dirty.width; ++x) {
                    std::memcpy(image.pixelAddress(x, y), mark.data(), 3);
                }
            }
            // (300, 300) lies outside the dirty rectangle, so a partial present leaves the window
            // showing the old pattern there.
            std::memcpy(image.pixelAddress(300, 300), mark.data(), 3);
            app.holder().inputRoot->invalidateRect(dirty);
            return true;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(screen->renderer(), &info);
        // Only the software renderer is required to have presented partially; other renderers may
        // present the whole frame.
        if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) {
            EXPECT_TRUE(screen->presenter()->lastPresentPartial());
        }
        EXPECT_EQ(std::memcmp(shown.at(dirty.x, dirty.y), mark.data(), 3), 0);
        EXPECT_EQ(std::memcmp(shown.at(dirty.x + dirty.width - 1, dirty.y + dirty.height - 1),
                              mark.data(), 3),
                  0);
        EXPECT_EQ(std::memcmp(shown.at(300, 300), pattern(300, 300).data(), 3), 0)
            << "a pixel outside every dirty area is not presented";
        Pixels expected = back;
        // The expected image is the back buffer with (300, 300) put back to its pattern colour, at
        // byte (300 * 640 + 300) * 3 = 576900.
        std::memcpy(&expected.bgr[(size_t(300) * 640 + 300) * 3], pattern(300, 300).data(), 3);
        EXPECT_EQ(shown.bgr, expected.bgr);
        return false;
    }));
    // Exactly three checkpoints show that the hook ended the run on the third shown frame.
    EXPECT_EQ(checkpoints, 3);
    EXPECT_TRUE(log.boxes().empty());
}

} // namespace
