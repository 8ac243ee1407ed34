// The clipped line walk: its pixels against an independent rounding of the exact line, the
// same pixels from either end, clipping that keeps exactly the inside pixels, far end points,
// and the line pixel operations.

#include "imagemodel/image.h"
#include "imagemodel/line.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

using namespace kelp::image;
using imagetest::TestRandom;

namespace {

using Pixels = std::vector<std::pair<int64_t, int64_t>>;

// Keeps the pixels in the order walkLineCoordinates visits them, so tests can check the first
// pixel, and the vector size reveals any pixel visited twice.
Pixels walk(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rect& clip, int32_t width,
            int32_t height) {
    Pixels out;
    walkLineCoordinates(planLine(x0, y0, x1, y1, clip, width, height),
                        [&](int64_t x, int64_t y) { out.emplace_back(x, y); });
    return out;
}

// Drops order and duplicates so that walks from opposite ends can be compared.
std::set<std::pair<int64_t, int64_t>> asSet(const Pixels& p) {
    return {p.begin(), p.end()};
}

// a / b rounded to nearest with halves toward zero (b > 0).
__int128 roundHalfTowardZero(__int128 a, __int128 b) {
    // __int128 keeps 2a from overflowing when a is the product of two spans between int32
    // extremes.
    const __int128 twice = 2 * a;
    if (a >= 0) {
        return (twice + b - 1) / (2 * b); // ceil((2a - b) / 2b) for a >= 0
    }
    // The negative case mirrors the positive one, so -1 / 2 gives -((2 + 1) / 4) = 0 rather than
    // -1, and halves go toward zero on both sides.
    return -((-twice + b - 1) / (2 * b));
}

// The pixels of the exact line: for each major coordinate, the minor coordinate rounded to
// nearest, halves toward the end point with the smaller major coordinate; only those inside
// [left, right] x [top, bottom] (inclusive).
std::set<std::pair<int64_t, int64_t>> reference(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                                                int64_t left, int64_t top, int64_t right,
                                                int64_t bottom) {
    std::set<std::pair<int64_t, int64_t>> out;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) {
        return out;
    }
    // Equal spans go to x, so a 45-degree line is stepped along x.
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // The end point with the smaller major coordinate, and the line's slope from it.
    int64_t a0 = xMajor ? x0 : y0, b0 = xMajor ? y0 : x0;
    int64_t a1 = xMajor ? x1 : y1, b1 = xMajor ? y1 : x1;
    // Starting from the smaller major coordinate makes the rounding of halves the same whichever
    // end the line was given from, which is what lets forward and backward walks be compared.
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    // Major coordinates outside the clip are cut here; minor coordinates are checked pixel by
    // pixel below.
    const int64_t lo = std::max<int64_t>(a0, xMajor ? left : top);
    const int64_t hi = std::min<int64_t>(a1, xMajor ? right : bottom);
    for (int64_t a = lo; a <= hi; ++a) {
        // For (10, 10) - (14, 8): at x 11 the offset is -2/4 = -0.5 and rounds to 0, at 12 it is
        // -1, and at 13 it is -1.5, which rounds to -1. This gives rows 10, 10, 9, 9, 8, the
        // pixels the first test expects.
        const int64_t b =
            b0 + int64_t(roundHalfTowardZero(__int128(a - a0) * (b1 - b0), __int128(a1 - a0)));
        const int64_t x = xMajor ? a : b, y = xMajor ? b : a;
        if (x >= left && x <= right && y >= top && y <= bottom) {
            out.emplace(x, y);
        }
    }
    return out;
}

TEST(LineWalk, TheExampleLineFromEitherEnd) {
    const Rect clip{0, 0, 20, 20};
    const Pixels forward = walk(10, 10, 14, 8, clip, 20, 20);
    const Pixels backward = walk(14, 8, 10, 10, clip, 20, 20);
    EXPECT_EQ(forward, (Pixels{{10, 10}, {11, 10}, {12, 9}, {13, 9}, {14, 8}}));
    EXPECT_EQ(asSet(backward), asSet(forward));
    // The backward walk must begin at its own start point, so the walk keeps the given direction
    // rather than the reference's swapped one.
    EXPECT_EQ(backward.front(), (std::pair<int64_t, int64_t>{14, 8}));
}

TEST(LineWalk, TheExampleLineWithItsOriginTwoRowsDown) {
    // (0, 0) - (4, -2) drawn into an image whose origin puts logical row -2 at pixel row 0.
    const Pixels expected{{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}};
    EXPECT_EQ(walk(0, 2, 4, 0, Rect{0, 0, 5, 3}, 5, 3), expected);
    EXPECT_EQ(asSet(walk(4, 0, 0, 2, Rect{0, 0, 5, 3}, 5, 3)), asSet(expected));
}

// A zero-length line has no direction, and the reference also yields nothing for it.
TEST(LineWalk, CoincidentEndPointsDrawNothing) {
    EXPECT_TRUE(walk(5, 5, 5, 5, Rect{0, 0, 20, 20}, 20, 20).empty());
}

TEST(LineWalk, PixelsAreTheRoundedExactLineFromEitherEnd) {
    TestRandom random(61);
    // End points lie inside a 41 x 41 image fully covered by the clip, so no clipping happens. The
    // size check catches repeated pixels that the set comparison would hide.
    for (int round = 0; round < 3000; ++round) {
        const int32_t x0 = random.range(0, 40), y0 = random.range(0, 40);
        const int32_t x1 = random.range(0, 40), y1 = random.range(0, 40);
        const Rect all{0, 0, 41, 41};
        const auto expected = reference(x0, y0, x1, y1, 0, 0, 40, 40);
        const Pixels forward = walk(x0, y0, x1, y1, all, 41, 41);
        ASSERT_EQ(asSet(forward), expected) << x0 << "," << y0 << " - " << x1 << "," << y1;
        ASSERT_EQ(forward.size(), expected.size()) << "each pixel once";
        ASSERT_EQ(asSet(walk(x1, y1, x0, y0, all, 41, 41)), expected);
    }
}

TEST(LineWalk, ClippingKeepsExactlyTheInsidePixels) {
    TestRandom random(62);
    for (int round = 0; round < 3000; ++round) {
        // End points and clip edges both reach outside the 30 x 28 image, so the plan must clip to
        // the clip and the image together.
        const int32_t x0 = random.range(-30, 60), y0 = random.range(-30, 60);
        const int32_t x1 = random.range(-30, 60), y1 = random.range(-30, 60);
        const Rect clip{random.range(-5, 20), random.range(-5, 20), random.range(-2, 25),
                        random.range(-2, 25)};
        const int32_t width = 30, height = 28;
        // The clip is kept inside the image.
        const int64_t left = std::max(clip.x, 0), top = std::max(clip.y, 0);
        // The clip's right edge is exclusive; minus one turns it into the reference's inclusive
        // bound. For example, x 20 and width 25 give min(45, 30) - 1 = 29.
        const int64_t right = std::min(clip.x + clip.width, width) - 1;
        const int64_t bottom = std::min(clip.y + clip.height, height) - 1;
        const auto expected = reference(x0, y0, x1, y1, left, top, right, bottom);
        SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " - " << x1 << "," << y1);
        const Pixels forward = walk(x0, y0, x1, y1, clip, width, height);
        ASSERT_EQ(asSet(forward), expected);
        ASSERT_EQ(forward.size(), expected.size());
        ASSERT_EQ(asSet(walk(x1, y1, x0, y0, clip, width, height)), expected);
    }
}

TEST(LineWalk, FarEndPointsDoNotOverflow) {
    const int32_t big = 1 << 30;
    struct Case {
        int32_t x0, y0, x1, y1;
    };
    // Spans such as INT32_MAX - INT32_MIN need more than 32 bits. Only the 64 x 64 corner is
    // drawn, so pixels near the origin must still be exact.
    const Case cases[] = {{-big, -big + 5, big, big - 3},
                          {big - 1, -big, -big, big - 7},
                          {INT32_MIN, 3, INT32_MAX, 40},
                          {7, INT32_MIN, 50, INT32_MAX},
                          {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        const auto expected = reference(c.x0, c.y0, c.x1, c.y1, 0, 0, 63, 63);
        const Pixels forward = walk(c.x0, c.y0, c.x1, c.y1, Rect{0, 0, 64, 64}, 64, 64);
        EXPECT_EQ(asSet(forward), expected);
        EXPECT_EQ(asSet(walk(c.x1, c.y1, c.x0, c.y0, Rect{0, 0, 64, 64}, 64, 64)), expected);
    }
}

TEST(LineWalk, PixelAddressesFollowTheCoordinates) {
    // The last argument gives the canary image a bottom-up row order, so the pitch-stepped
    // addresses are tested in that layout.
    imagetest::CanaryImage image(PixelFormatBRGB, 16, 12, 63, true);
    ImageBitmap& bitmap = image.image();
    // Both end points lie outside the 16 x 12 image, so the plan is clipped at both ends.
    const LinePlan plan = planLine(-4, 20, 19, -3, bitmap.clipRect(), 16, 12);
    std::set<std::pair<int64_t, int64_t>> expected;
    walkLineCoordinates(plan, [&](int64_t x, int64_t y) { expected.emplace(x, y); });
    ASSERT_FALSE(expected.empty());
    // Addresses advance by the pitch and by 3 bytes per pixel from pixel (0, 0); drawn pixels must
    // land where the coordinate walk says.
    walkLinePixels(bitmap.pixelAddress(0, 0), bitmap.pitch(), 3, plan,
                   [](uint8_t* p) { linePixelRgb24(p, 0xFF010203); });
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t* p = bitmap.pixelAddress(x, y);
            const bool drawn = p[0] == 3 && p[1] == 2 && p[2] == 1;
            // Only pixels on the line are asserted; the colour chosen makes a drawn pixel
            // recognisable.
            if (expected.count({x, y}) != 0) {
                EXPECT_TRUE(drawn) << x << "," << y;
            }
        }
    }
}

TEST(LinePixels, Operations) {
    using Bytes = std::vector<uint8_t>;
    uint8_t rgb[3] = {0, 100, 200};
    linePixelRgb24(rgb, 0x80FFFFFF); // d + ((k - d) * 128 >> 8)
    // Each channel moves from 0, 100 or 200 halfway toward 255: 0 + (255 * 128 >> 8) = 127, 100 +
    // (155 * 128 >> 8) = 177, and 200 + 27 = 227.
    EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{127, 177, 227}));
    linePixelRgb24(rgb, 0xFF010203);
    // Full alpha replaces the pixel, with byte 0 taking the low colour byte.
    EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{3, 2, 1}));

    uint8_t argb[4] = {9, 9, 9, 0};
    linePixelArgb32(argb, 0x80102030); // a transparent pixel takes the colour and its alpha
    EXPECT_EQ(Bytes(argb, argb + 4), (Bytes{0x30, 0x20, 0x10, 0x80}));
    linePixelArgb32(argb, 0xFF405060);
    EXPECT_EQ(Bytes(argb, argb + 4), (Bytes{0x60, 0x50, 0x40, 255}));

    uint8_t add[3] = {250, 10, 0};
    lineAddPixelRgb24(add, 0xFF0A0A0A);
    // 250 + 10 saturates at 255 instead of wrapping.
    EXPECT_EQ(Bytes(add, add + 3), (Bytes{255, 20, 10}));
    lineAddPixelRgb24(add, 0x80FF0000); // k * 128 / 255 = 128 on red
    // Red is byte 2, so 10 + 128 = 138, while the zero green and blue add nothing.
    EXPECT_EQ(Bytes(add, add + 3), (Bytes{255, 20, 138}));

    uint8_t weighted[4] = {255, 100, 0, 51};
    lineAddPixelArgb32(weighted, 0xFF0A0A0A);
    // The expected bytes agree with scaling the old colour by its alpha 51/255 before adding 10:
    // 255 becomes 51 + 10 = 61, and 100 becomes 20 + 10 = 30. Alpha 51 + 255 saturates to 255.
    EXPECT_EQ(Bytes(weighted, weighted + 4), (Bytes{61, 30, 10, 255}));
}

} // namespace
