// Frames, circles and rounded rectangles.

#include "drawhelpers.h"
#include "image/draw.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using Pixels = std::vector<std::pair<int32_t, int32_t>>;

namespace {

Pixels sorted(Pixels p) {
    std::sort(p.begin(), p.end());
    return p;
}

// The pixels a shape changes on a black 24-bit image, and how often a translucent colour hit
// each (a second application shows as a darker value).
Pixels drawn(int32_t w, int32_t h, const std::function<void(ImageBitmap*)>& draw) {
    Bitmap image = makeSolid(PixelFormatBRGB, w, h, {0, 0, 0});
    const auto before = snapshot(*image);
    draw(image.get());
    return sorted(changedPixels(before, *image));
}

TEST(Circles, FillCircleRowsForSmallRadii) {
    EXPECT_EQ(drawn(9, 9, [](ImageBitmap* d) { fillCircle(d, 4, 4, 0, 0xFFFFFFFF); }), Pixels{});
    EXPECT_EQ(drawn(9, 9, [](ImageBitmap* d) { fillCircle(d, 4, 4, 1, 0xFFFFFFFF); }),
              sorted({{4, 3}, {3, 4}, {4, 4}, {5, 4}, {4, 5}}));
    Pixels two;
    for (int32_t y = 3; y <= 5; ++y) {
        for (int32_t x = 2; x <= 6; ++x) {
            two.emplace_back(x, y);
        }
    }
    for (int32_t x = 3; x <= 5; ++x) {
        two.emplace_back(x, 2);
        two.emplace_back(x, 6);
    }
    EXPECT_EQ(drawn(9, 9, [](ImageBitmap* d) { fillCircle(d, 4, 4, 2, 0xFFFFFFFF); }), sorted(two));
}

TEST(Circles, EveryRowOfAFilledCircleIsFilledOnce) {
    for (int32_t r : {3, 4, 7, 10, 13}) {
        Bitmap image = makeSolid(PixelFormatBRGB, 31, 31, {0, 0, 0});
        fillCircle(image.get(), 15, 15, r, 0x80FFFFFF);
        for (int32_t y = 0; y < 31; ++y) {
            for (int32_t x = 0; x < 31; ++x) {
                const uint8_t v = *at(*image, x, y);
                ASSERT_TRUE(v == 0 || v == 127) << "r " << r << " at " << x << "," << y;
            }
        }
        // Symmetric, and the widest row is the centre row.
        for (int32_t y = 0; y < 31; ++y) {
            for (int32_t x = 0; x < 31; ++x) {
                ASSERT_EQ(*at(*image, x, y), *at(*image, 30 - x, y));
                ASSERT_EQ(*at(*image, x, y), *at(*image, x, 30 - y));
            }
        }
        EXPECT_EQ(*at(*image, 15 - r, 15), 127);
        EXPECT_EQ(*at(*image, 15 - r - 1, 15), 0);
    }
}

TEST(Circles, FrameOfRadiusTwoIsTheOutlineOfTheDisc) {
    Pixels expected = {{6, 4}, {2, 4}, {4, 6}, {4, 2}};
    for (int32_t s : {-1, 1}) {
        for (int32_t t : {-1, 1}) {
            expected.emplace_back(4 + s, 4 + 2 * t);
            expected.emplace_back(4 + 2 * s, 4 + t);
        }
    }
    EXPECT_EQ(drawn(9, 9, [](ImageBitmap* d) { drawCircleFrame(d, 4, 4, 2, 0xFFFFFFFF); }),
              sorted(expected));
    EXPECT_EQ(drawn(9, 9, [](ImageBitmap* d) { drawCircleFrame(d, 4, 4, 0, 0xFFFFFFFF); }),
              Pixels{});
}

TEST(Circles, FramePixelsAreEachPlottedOnce) {
    for (int32_t r : {1, 3, 5, 8, 12}) {
        Bitmap image = makeSolid(PixelFormatBRGB, 27, 27, {0, 0, 0});
        drawCircleFrame(image.get(), 13, 13, r, 0x80FFFFFF);
        for (int32_t y = 0; y < 27; ++y) {
            for (int32_t x = 0; x < 27; ++x) {
                const uint8_t v = *at(*image, x, y);
                ASSERT_TRUE(v == 0 || v == 127) << "r " << r << " at " << x << "," << y;
            }
        }
    }
}

TEST(Frames, RectFrameOutlinesAndRepeatsThinSides) {
    Pixels expected;
    for (int32_t x = 1; x <= 4; ++x) {
        expected.emplace_back(x, 1);
        expected.emplace_back(x, 3);
    }
    expected.emplace_back(1, 2);
    expected.emplace_back(4, 2);
    EXPECT_EQ(drawn(8, 8, [](ImageBitmap* d) { drawRectFrame(d, 1, 1, 4, 3, 0xFFFFFFFF); }),
              sorted(expected));
    // Negative sizes outline the rectangle to the left and above.
    EXPECT_EQ(drawn(8, 8, [](ImageBitmap* d) { drawRectFrame(d, 5, 4, -4, -3, 0xFFFFFFFF); }),
              sorted(expected));
    // Height 1: the single row is filled twice with a translucent colour.
    Bitmap image = makeSolid(PixelFormatBRGB, 8, 8, {0, 0, 0});
    drawRectFrame(image.get(), 1, 1, 4, 1, 0x80FFFFFF);
    EXPECT_EQ(*at(*image, 2, 1), 127 + ((255 - 127) * 128 >> 8));
    // The origin is added once.
    image->originX = 2;
    const auto before = snapshot(*image);
    drawRectFrame(image.get(), 0, 5, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(changedPixels(before, *image), (Pixels{{2, 5}}));
}

TEST(CornerCoverage, RadiusOneIsOneHalfCell) {
    std::vector<CornerCoverageCell> cells;
    buildCornerCoverage(1, cells);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].column, 0);
    EXPECT_EQ(cells[0].row, 0);
    EXPECT_FLOAT_EQ(cells[0].coverage, 0.5f);
}

TEST(CornerCoverage, CellsCoverTheQuarterDisc) {
    for (int32_t r : {2, 3, 5, 10, 40}) {
        std::vector<CornerCoverageCell> cells;
        buildCornerCoverage(r, cells);
        // Row offsets ascend, columns descend within a row; every coverage is a fraction.
        for (size_t i = 1; i < cells.size(); ++i) {
            const bool ordered =
                cells[i].row > cells[i - 1].row ||
                (cells[i].row == cells[i - 1].row && cells[i].column < cells[i - 1].column);
            ASSERT_TRUE(ordered) << "r " << r << " cell " << i;
        }
        // The rim cells plus the full cells inside them make up the quarter disc's area, up to
        // the straight pieces the rim is cut into.
        double area = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            ASSERT_GE(cells[i].coverage, 0.0f);
            ASSERT_LE(cells[i].coverage, 1.0f);
            area += cells[i].coverage;
            const bool lastOfRow = i + 1 == cells.size() || cells[i + 1].row != cells[i].row;
            if (lastOfRow) {
                area += cells[i].column; // the full pixels at offsets 0 .. lo - 1
            }
        }
        EXPECT_NEAR(area, 3.14159265 * r * r / 4, 0.25) << "r " << r;
    }
}

TEST(RoundRects, ThinOrUnroundedIsAPlainFill) {
    for (auto [w, h, radius] : {std::tuple{1, 5, 3}, std::tuple{6, 1, 3}, std::tuple{6, 5, 0}}) {
        Bitmap a = makeSolid(PixelFormatBARGB, 10, 10, {5, 5, 5, 5});
        Bitmap b = clone(*a);
        fillRoundRect(a.get(), 2, 2, w, h, radius, 0x80FF0000);
        fillRect(b.get(), 2, 2, w, h, 0x80FF0000);
        EXPECT_EQ(snapshot(*a), snapshot(*b));
    }
}

TEST(RoundRects, FillIsSymmetricCoversEachPixelOnceAndKeepsCornersOut) {
    // Radius 6 and 100 become 5, half the height: corners without a band between them.
    for (int32_t radius : {2, 4, 6, 100}) {
        Bitmap image = makeSolid(PixelFormatBRGB, 20, 14, {0, 0, 0});
        fillRoundRect(image.get(), 3, 2, 14, 10, radius, 0xFFFFFFFF);
        for (int32_t y = 0; y < 14; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                ASSERT_EQ(*at(*image, x, y), *at(*image, 19 - x, y)) << x << "," << y;
                ASSERT_EQ(*at(*image, x, y), *at(*image, x, 13 - y)) << x << "," << y;
                const bool inside = x >= 3 && x < 17 && y >= 2 && y < 12;
                if (!inside) {
                    ASSERT_EQ(*at(*image, x, y), 0) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(*at(*image, 10, 7), 255); // the middle is solid
        EXPECT_LT(*at(*image, 3, 2), 255);  // the corner pixel is antialiased
        if (radius < 5) {
            EXPECT_EQ(*at(*image, 3, 7), 255); // the band between the corners is solid
        }
    }
    // A translucent fill touches every pixel at most once: no pixel darker than one pass.
    Bitmap white = makeSolid(PixelFormatBRGB, 20, 14, {255, 255, 255});
    fillRoundRect(white.get(), 3, 2, 14, 10, 4, 0x80000000);
    for (int32_t y = 0; y < 14; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            ASSERT_GE(*at(*white, x, y), 127) << x << "," << y;
        }
    }
}

TEST(RoundRects, FrameWithThicknessAboveTheRadiusHasSolidCorners) {
    RoundRectFrameColors colours;
    colours.fill(0xFFFFFFFF);
    Bitmap thick = makeSolid(PixelFormatBRGB, 16, 16, {0, 0, 0});
    drawRoundRectFrame(thick.get(), 0, 0, 16, 16, 4, 10, colours);
    Bitmap solid = makeSolid(PixelFormatBRGB, 16, 16, {0, 0, 0});
    drawRoundRectFrame(solid.get(), 0, 0, 16, 16, 4, 4, colours);
    EXPECT_EQ(snapshot(*thick), snapshot(*solid));
    // The corner's inner pixels are solid, the outermost corner pixel antialiased.
    EXPECT_EQ(*at(*solid, 3, 3), 255);
    EXPECT_EQ(*at(*solid, 2, 2), 255);
    EXPECT_LT(*at(*solid, 0, 0), 255);
    EXPECT_EQ(*at(*solid, 8, 8), 0); // the inside of the frame is left
}

TEST(RoundRects, FrameColoursFollowTheClockFace) {
    RoundRectFrameColors colours;
    for (size_t i = 0; i < 12; ++i) {
        colours[i] = 0xFF000000u | uint32_t(10 * (i + 1)); // blue byte 10 .. 120
    }
    Bitmap image = makeSolid(PixelFormatBRGB, 30, 30, {0, 0, 0});
    drawRoundRectFrame(image.get(), 0, 0, 30, 30, 8, 2, colours);
    EXPECT_EQ(*at(*image, 15, 0), 10);  // top edge: 0
    EXPECT_EQ(*at(*image, 29, 15), 40); // right edge: 3
    EXPECT_EQ(*at(*image, 15, 29), 70); // bottom edge: 6
    EXPECT_EQ(*at(*image, 0, 15), 100); // left edge: 9
    // A solid pixel of the top-right corner's upper octant (colour 1) and lower octant (2).
    std::set<uint8_t> topRight;
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 22; x < 30; ++x) {
            topRight.insert(*at(*image, x, y));
        }
    }
    EXPECT_TRUE(topRight.count(20));
    EXPECT_TRUE(topRight.count(30));
    EXPECT_FALSE(topRight.count(110)); // no left-side colour there
}

TEST(RoundRects, AlphaZeroColoursChangeNothing) {
    Bitmap image = makeRandom(PixelFormatBARGB, 16, 16, 4);
    const auto before = snapshot(*image);
    fillRoundRect(image.get(), 1, 1, 14, 14, 5, 0x00FFFFFF);
    RoundRectFrameColors colours;
    colours.fill(0x00FFFFFF);
    drawRoundRectFrame(image.get(), 1, 1, 14, 14, 5, 2, colours);
    EXPECT_EQ(snapshot(*image), before);
}

} // namespace
