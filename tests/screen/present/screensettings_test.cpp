/*
 * Checks the 2D screen's settings helpers, none of which needs a window. presentRect places a back
 * buffer of w x h inside a client area of cw x ch according to a stretch method.
 * effectiveStretchMethod picks the method from the settings and the fullscreen flag.
 * configureDisplayMode filters a requested fullscreen mode against the back buffer.
 * applyFullscreenRegistryValues merges optional stored values into ScreenSettings.
 */
#include "screen/screensettings.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using kelp::screen2d::applyFullscreenRegistryValues;
using kelp::screen2d::configureDisplayMode;
using kelp::screen2d::DisplayModeRequest;
using kelp::screen2d::effectiveStretchMethod;
using kelp::screen2d::FullscreenRegistryValues;
using kelp::screen2d::presentRect;
using kelp::screen2d::ScreenSettings;
using namespace kelp::screen2d;

struct PresentCase {
    int32_t method;
    int32_t cw, ch, w, h;
    Rect expected;
};

TEST(PresentRect, Table) {
    // Contain scales to fit inside the client: for 1280x800, the height gives width 640 * 800 /
    // 480 = 1066, centred at x (1280 - 1066) / 2 = 107. Cover scales to fill the client: the width
    // gives 1280x960, placed at y (800 - 960) / 2 = -80. Center keeps the back-buffer size and may
    // start at a negative offset, as in the 600x400 row at (-20,-40).
    const PresentCase cases[] = {
        {StretchContain, 1280, 800, 640, 480, {107, 0, 1066, 800}},
        {StretchCover, 1280, 800, 640, 480, {0, -80, 1280, 960}},
        {StretchFill, 1280, 800, 640, 480, {0, 0, 1280, 800}},
        {StretchCenter, 1280, 800, 640, 480, {320, 160, 640, 480}},
        {StretchContain, 800, 800, 640, 480, {0, 100, 800, 600}},
        {StretchCover, 800, 800, 640, 480, {-133, 0, 1066, 800}},
        {StretchCenter, 600, 400, 640, 480, {-20, -40, 640, 480}},
        {StretchCenter, 800, 600, 640, 480, {80, 60, 640, 480}},
        {7, 1280, 800, 640, 480, {107, 0, 1066, 800}}, // unknown method: Contain
        {-1, 800, 800, 640, 480, {0, 100, 800, 600}},
        // A back buffer without area never divides.
        {StretchContain, 1280, 800, 0, 480, {}},
        {StretchCover, 1280, 800, 640, 0, {}},
        {StretchCenter, 1280, 800, -5, 480, {}},
        // A minimised window (no client area) gives an empty rectangle.
        {StretchContain, 0, 0, 640, 480, {0, 0, 0, 0}},
        {StretchCover, 0, 0, 640, 480, {0, 0, 0, 0}},
        // Products that overflow 32 bits.
        {StretchContain, 2000000000, 2000000000, 1, 2000000000, {999999999, 0, 1, 2000000000}},
        {StretchCover,
         2000000000,
         2000000000,
         1,
         2000000000,
         {0, std::numeric_limits<int32_t>::min(), 2000000000, std::numeric_limits<int32_t>::max()}},
    };
    for (const PresentCase& c : cases) {
        EXPECT_EQ(presentRect(c.method, c.cw, c.ch, c.w, c.h), c.expected)
            << "method " << c.method << " client " << c.cw << "x" << c.ch << " back " << c.w << "x"
            << c.h;
    }
}

// With the default fit flags, the stored method for each mode is returned. Clearing a fit flag
// turns only that mode to Center and leaves the other mode's method as it was.
TEST(PresentRect, MethodChoice) {
    ScreenSettings s;
    s.fullscreenStretchMethod = StretchCover;
    s.windowStretchMethod = StretchFill;
    EXPECT_EQ(effectiveStretchMethod(s, true), StretchCover);
    EXPECT_EQ(effectiveStretchMethod(s, false), StretchFill);
    s.fitInFullscreen = false;
    EXPECT_EQ(effectiveStretchMethod(s, true), StretchCenter);
    EXPECT_EQ(effectiveStretchMethod(s, false), StretchFill);
    s.fitInWindow = false;
    EXPECT_EQ(effectiveStretchMethod(s, false), StretchCenter);
}

TEST(ScreenSettingsConfigure, DisplayModeTable) {
    struct Case {
        int32_t w, h, bits, freq;
        DisplayModeRequest expected;
    };
    // The back buffer is 800x600. Requests of 640x480 or 1024x500 (smaller on one side) and
    // 1000000x768 come back as 0x0. The bits and frequency pairs 8/29 and 100/1000 come back as
    // zero, while 16/30 and 99/999 pass through.
    const Case cases[] = {
        {640, 480, 0, 0, {true, 0, 0, 0, 0}},     {1024, 768, 0, 0, {true, 1024, 768, 0, 0}},
        {800, 600, 0, 0, {true, 800, 600, 0, 0}}, {1024, 500, 0, 0, {true, 0, 0, 0, 0}},
        {1000000, 768, 0, 0, {true, 0, 0, 0, 0}}, {0, 0, 8, 29, {true, 0, 0, 0, 0}},
        {0, 0, 100, 1000, {true, 0, 0, 0, 0}},    {0, 0, 16, 30, {true, 0, 0, 16, 30}},
        {0, 0, 99, 999, {true, 0, 0, 99, 999}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(configureDisplayMode(true, 800, 600, c.w, c.h, c.bits, c.freq), c.expected)
            << c.w << "x" << c.h << " bits " << c.bits << " freq " << c.freq;
    }
    // When the first argument is false, keepDisplayMode comes back false.
    EXPECT_FALSE(configureDisplayMode(false, 800, 600, 0, 0, 0, 0).keepDisplayMode);
}

TEST(ScreenSettingsConfigure, RegistryValues) {
    ScreenSettings s;
    s.fullscreenStretchMethod = StretchCover;
    FullscreenRegistryValues v;
    v.width = 1024; // height missing: neither stored
    applyFullscreenRegistryValues(s, v);
    EXPECT_EQ(s, [] {
        ScreenSettings d;
        d.fullscreenStretchMethod = StretchCover;
        return d;
    }()); // a missing stretch method leaves it as it was

    // Once both sides are present the size is stored along with bits 0 and frequency 60. A stretch
    // method of -1 leaves Cover in place, as a missing value did, and 0 is expected to become
    // StretchContain.
    v.height = 768;
    v.bits = 0;
    v.freq = 60;
    v.stretchMethod = -1;
    applyFullscreenRegistryValues(s, v);
    EXPECT_EQ(s.fullscreenWidth, 1024);
    EXPECT_EQ(s.fullscreenHeight, 768);
    EXPECT_EQ(s.fullscreenBits, 0);
    EXPECT_EQ(s.fullscreenFreq, 60);
    EXPECT_EQ(s.fullscreenStretchMethod, StretchCover);
    v.stretchMethod = 0;
    applyFullscreenRegistryValues(s, v);
    EXPECT_EQ(s.fullscreenStretchMethod, StretchContain);
}

} // namespace
