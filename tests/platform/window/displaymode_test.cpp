/*
 * Checks the display mode helpers. scoreDisplayMode rates a mode for showing a picture of a given
 * size on a given desktop, and findBestDisplayMode picks the highest score from a list. The bounds
 * helpers test rectangles and points against display rectangles whose right and bottom edges are
 * exclusive.
 */
#include "platform/window/displaymode.h"

#include <gtest/gtest.h>

namespace {

using kelp::core::DisplayMode;
using kelp::core::findBestDisplayMode;
using kelp::core::scoreDisplayMode;

TEST(DisplayModeScore, ModesOnAFullHdDesktopForAnSvgaPicture) {
    const DisplayMode m800x32{800, 600, 60, 32};
    const DisplayMode m800x16{800, 600, 60, 16};
    const DisplayMode m1280{1280, 720, 60, 32};
    const DisplayMode m1024{1024, 768, 60, 32};
    const DisplayMode m1920{1920, 1080, 60, 32};
    const DisplayMode m640{640, 480, 60, 32};
    auto score = [](const DisplayMode& m) { return scoreDisplayMode(m, 800, 600, 1920, 1080); };

    EXPECT_EQ(score(m640), 0.0) << "smaller than the picture";
    EXPECT_EQ(score(DisplayMode{800, 600, 60, 8}), 0.0) << "fewer than 16 bits";
    EXPECT_GT(score(m800x32), score(m800x16));
    EXPECT_NEAR(score(m800x32) - score(m800x16), 1.0, 1e-9) << "only the depth term differs";
    EXPECT_GT(score(m800x16), score(m1280));
    EXPECT_GT(score(m1280), score(m1024));
    EXPECT_GT(score(m1024), score(m1920));
    // In the exact value checked next, 1.8 is the smaller of 1080/600 and 1920/800 = 2.4. The
    // aspect term is 10 times one minus the gap between the desktop's and the mode's
    // width-to-height ratios, and the 32-bit depth adds 1.
    EXPECT_GT(score(m1920), 0.0);
    // 800 x 600 stretched by 1.8 covers three quarters of the desktop.
    EXPECT_NEAR(score(m800x32), 75000.0 + 10.0 * (1.0 - (1920.0 / 1080.0 - 800.0 / 600.0)) + 1.0,
                1e-6);

    const auto best = findBestDisplayMode({m640, m1920, m1024, m800x16, m1280, m800x32},
                                          DisplayMode{1920, 1080, 60, 32}, 800, 600);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(*best, m800x32);
}

TEST(DisplayModeScore, TiesKeepTheEarlierModeAndNothingScoringMeansNoMode) {
    const DisplayMode a{1024, 768, 60, 32};
    const DisplayMode b{1024, 768, 75, 32};
    const DisplayMode desktop{1024, 768, 60, 32};
    // a and b score the same, so the one listed first wins in either order.
    EXPECT_EQ(findBestDisplayMode({a, b}, desktop, 640, 480)->frequency, 60u);
    EXPECT_EQ(findBestDisplayMode({b, a}, desktop, 640, 480)->frequency, 75u);
    // A 1280 x 1024 picture fits no 1024 x 768 mode, so every score is zero and no mode is
    // returned.
    EXPECT_FALSE(findBestDisplayMode({a}, desktop, 1280, 1024).has_value());
    EXPECT_FALSE(findBestDisplayMode({}, desktop, 640, 480).has_value());
    EXPECT_FALSE(findBestDisplayMode({a}, DisplayMode{0, 768, 0, 0}, 640, 480).has_value())
        << "an unreadable desktop mode gives no mode";
    EXPECT_FALSE(findBestDisplayMode({a}, DisplayMode{1024, 0, 0, 0}, 640, 480).has_value());
}

TEST(DisplayBounds, RectanglesAndPointsOnDisplays) {
    const std::vector<kelp::core::WindowRect> displays = {{0, 0, 1920, 1080},
                                                          {1920, 0, 1280, 1024}};
    // Rectangles are x, y, width, height: width 101 from -100 reaches pixel 0 of the first
    // display, while width 100 stops just before it.
    EXPECT_TRUE(kelp::core::rectIsOnSomeDisplay({-100, -10, 101, 11}, displays));
    EXPECT_FALSE(kelp::core::rectIsOnSomeDisplay({-100, -10, 100, 11}, displays));
    // This one overlaps the second display, which spans x 1920 to 3199 and y 0 to 1023.
    EXPECT_TRUE(kelp::core::rectIsOnSomeDisplay({3100, 1000, 500, 500}, displays));
    EXPECT_FALSE(kelp::core::rectIsOnSomeDisplay({3200, 0, 10, 10}, displays));
    EXPECT_FALSE(kelp::core::rectIsOnSomeDisplay({10, 10, 0, 10}, displays));
    EXPECT_TRUE(kelp::core::pointIsOnSomeDisplay(0, 0, displays));
    EXPECT_TRUE(kelp::core::pointIsOnSomeDisplay(1920, 1023, displays));
    EXPECT_FALSE(kelp::core::pointIsOnSomeDisplay(1920, 1024, displays));
    EXPECT_FALSE(kelp::core::pointIsOnSomeDisplay(1919, 1080, displays));
    EXPECT_FALSE(kelp::core::pointIsOnSomeDisplay(-1, 5, displays));
    EXPECT_FALSE(kelp::core::pointIsOnSomeDisplay(5, 5, {}));
}

} // namespace
