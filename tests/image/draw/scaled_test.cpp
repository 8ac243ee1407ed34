// Stretched, transformed and matrix draws.

#include "drawhelpers.h"
#include "image/draw.h"
#include "pixelkernels/opswitch.h"
#include "support/image/kernelforms.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using imagetest::forEachKernelForm;
using imagetest::KernelForm;

namespace {

// Destination format first, source format second. Destinations are BRGB or BARGB, and sources
// cover all three formats.
const int32_t kPairs[][2] = {
    {PixelFormatBRGB, PixelFormatBRGB},   {PixelFormatBRGB, PixelFormatBARGB},
    {PixelFormatBRGB, PixelFormatBS},     {PixelFormatBARGB, PixelFormatBRGB},
    {PixelFormatBARGB, PixelFormatBARGB}, {PixelFormatBARGB, PixelFormatBS},
};

TEST(Stretch, EqualSizesAreTheNativeDrawWithItsThresholds) {
    forEachKernelForm([](KernelForm) {
        for (const auto& pair : kPairs) {
            Bitmap src = makeRandom(pair[1], 6, 5, 3);
            // Includes out-of-range opacities -3 and 400, which the two draws must treat alike.
            for (int32_t opacity : {-3, 0, 1, 128, 254, 255, 400}) {
                Bitmap a = makeRandom(pair[0], 9, 8, 4);
                // The clone makes both destinations start identical. The fixed seeds give every
                // kernel form the same images.
                Bitmap b = clone(*a);
                drawImageStretch(a.get(), src.get(), 1, 2, 6, 5, 0, 0, 6, 5, opacity);
                drawImageOpacity(b.get(), src.get(), 1, 2, 0, 0, 6, 5, opacity);
                EXPECT_EQ(snapshot(*a), snapshot(*b)) << "opacity " << opacity;
            }
        }
    });
}

// Destination column j reads source column floor(j * sw / dw); a clipped stretch reads the same
// source pixels in its visible part as the unclipped one.
TEST(Stretch, NearestSamplingIsExactAndClipInvariant) {
    // A pixel's value is 10x + 100y, so pixel (2, 1) holds 120.
    Bitmap src = makeImage(PixelFormatBRGB, 3, 2,
                           [](int32_t x, int32_t y, int32_t) { return uint8_t(10 * x + 100 * y); });
    forEachKernelForm([&](KernelForm) {
        for (int32_t opacity : {255, 200}) {
            Bitmap full = makeSolid(PixelFormatBRGB, 7, 5, {0, 0, 0});
            drawImageStretch(full.get(), src.get(), 0, 0, 7, 5, 0, 0, 3, 2, opacity);
            // Exact values are checked only when the draw is opaque. At 200, only the match
            // between clipped and unclipped draws is checked.
            if (opacity == 255) {
                for (int32_t y = 0; y < 5; ++y) {
                    for (int32_t x = 0; x < 7; ++x) {
                        // Destination (6, 4) reads source column 6 * 3 / 7 = 2 and row 4 * 2 / 5 =
                        // 1, which gives 120.
                        EXPECT_EQ(*at(*full, x, y), 10 * (x * 3 / 7) + 100 * (y * 2 / 5));
                    }
                }
            }
            Bitmap clipped = makeSolid(PixelFormatBRGB, 7, 5, {0, 0, 0});
            // A clip covering x 2..5 and y 1..3, the same area as inside below.
            clipped->setClipRect(Rect{2, 1, 4, 3});
            drawImageStretch(clipped.get(), src.get(), 0, 0, 7, 5, 0, 0, 3, 2, opacity);
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 7; ++x) {
                    const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                    EXPECT_EQ(*at(*clipped, x, y), inside ? *at(*full, x, y) : 0) << x << "," << y;
                }
            }
        }
    });
}

TEST(Stretch, SourceOutsideItsImageIsSkipped) {
    Bitmap src = makeSolid(PixelFormatBRGB, 2, 2, {50, 50, 50});
    Bitmap dst = makeSolid(PixelFormatBRGB, 8, 4, {0, 0, 0});
    // Source columns -1 .. 2 onto 8 destination columns: two per source column.
    drawImageStretch(dst.get(), src.get(), 0, 0, 8, 4, -1, 0, 4, 2, 255);
    for (int32_t x = 0; x < 8; ++x) {
        // Source column -1 maps to destination columns 0 and 1 and is skipped. Columns 0 and 1
        // fill columns 2..5. Column 2 lies past the 2-pixel-wide source, so columns 6 and 7 are
        // skipped.
        EXPECT_EQ(*at(*dst, x, 0), x >= 2 && x < 6 ? 50 : 0) << x;
    }
}

TEST(StretchOpaque, BoxAverageOnlyWhenBothSidesShrink) {
    Bitmap src = makeImage(PixelFormatBRGB, 2, 2, [](int32_t x, int32_t y, int32_t) {
        // The four source pixels hold 100, 21, 5 and 6.
        return uint8_t(x == 0 && y == 0 ? 100 : x == 1 && y == 0 ? 21 : x == 0 ? 5 : 6);
    });
    Bitmap one = makeSolid(PixelFormatBRGB, 1, 1, {0, 0, 0});
    drawImageStretchOpaque(one.get(), src.get(), 0, 0, 1, 1, 0, 0, 2, 2);
    // (100 + 21 + 5 + 6) / 4 = 132 / 4 = 33.
    EXPECT_EQ(*at(*one, 0, 0), (100 + 21 + 5 + 6) / 4);
    // 2 x 2 onto 2 x 1: the width does not shrink, so the first row is sampled.
    Bitmap wide = makeSolid(PixelFormatBRGB, 2, 1, {0, 0, 0});
    drawImageStretchOpaque(wide.get(), src.get(), 0, 0, 2, 1, 0, 0, 2, 2);
    EXPECT_EQ(pixel(*wide, 0, 0)[0], 100);
    EXPECT_EQ(pixel(*wide, 1, 0)[0], 21);
    // 1 x 4 onto 1 x 2: a source one pixel wide is sampled.
    Bitmap column = makeImage(PixelFormatBRGB, 1, 4,
                              [](int32_t, int32_t y, int32_t) { return uint8_t(1 + y); });
    Bitmap half = makeSolid(PixelFormatBRGB, 1, 2, {0, 0, 0});
    drawImageStretchOpaque(half.get(), column.get(), 0, 0, 1, 2, 0, 0, 1, 4);
    EXPECT_EQ(*at(*half, 0, 0), 1);
    // Destination rows 0 and 1 read source rows 0 and 2, which hold 1 and 3.
    EXPECT_EQ(*at(*half, 0, 1), 3);
    // Other pairs have no opaque stretch.
    Bitmap argb = makeRandom(PixelFormatBARGB, 4, 4, 1);
    const auto before = snapshot(*argb);
    // With a BARGB destination and a BRGB source, the opaque stretch must leave every byte
    // unchanged.
    drawImageStretchOpaque(argb.get(), src.get(), 0, 0, 4, 4, 0, 0, 2, 2);
    EXPECT_EQ(snapshot(*argb), before);
}

TEST(AddStretch, SaturatesAndHonoursTheOpacity) {
    Bitmap src = makeSolid(PixelFormatBRGB, 1, 1, {200, 10, 0});
    Bitmap dst = makeSolid(PixelFormatBRGB, 3, 3, {100, 100, 100});
    drawImageAddStretch(dst.get(), src.get(), 0, 0, 3, 3, 0, 0, 1, 1, 255);
    // The 24-bit scaled add weights the source by (s * 255) >> 8 even when opaque.
    EXPECT_EQ(pixel(*dst, 2, 2), (std::vector<uint8_t>{255, 109, 100}));
    const auto before = snapshot(*dst);
    drawImageAddStretch(dst.get(), src.get(), 0, 0, 3, 3, 0, 0, 1, 1, 0);
    // At opacity 0 the additive stretch changes nothing.
    EXPECT_EQ(snapshot(*dst), before);
}

// ---- Transformed ----------------------------------------------------------------------------

TEST(Transformed, CoversThePixelsWhoseCentresItHolds) {
    Bitmap src = makeSolid(PixelFormatBRGB, 4, 4, {90, 90, 90});
    Bitmap dst = makeSolid(PixelFormatBRGB, 4, 4, {0, 0, 0});
    const auto before = snapshot(*dst);
    // The rectangle spans x 0.4..1.4 and y 0..1. Only pixel (0, 0) has its centre, (0.5, 0.5),
    // inside it; (1.5, 0.5) falls past 1.4.
    drawImageTransformed(dst.get(), src.get(), 0.4, 0.0, 1.0, 1.0, 0, 0, 4, 4, 255);
    EXPECT_EQ(changedPixels(before, *dst), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    // A rectangle between two centres covers nothing.
    Bitmap none = makeSolid(PixelFormatBRGB, 4, 4, {0, 0, 0});
    // x 0.6..0.9 holds neither 0.5 nor 1.5.
    drawImageTransformed(none.get(), src.get(), 0.6, 0.0, 0.3, 1.0, 0, 0, 4, 4, 255);
    EXPECT_EQ(snapshot(*none), before);
}

// Pixel centres on source pixel centres: every weight is 0, so the opaque sources are copied
// (the pairs with a 32-bit source blend by rules of their own and are left out).
TEST(Transformed, IdentityMappingOfOpaqueSourcesIsACopyOnEveryForm) {
    const int32_t pairs[][2] = {{PixelFormatBRGB, PixelFormatBRGB},
                                {PixelFormatBRGB, PixelFormatBS},
                                {PixelFormatBARGB, PixelFormatBRGB},
                                {PixelFormatBARGB, PixelFormatBS}};
    forEachKernelForm([&](KernelForm) {
        for (const auto& pair : pairs) {
            Bitmap src = makeRandom(pair[1], 7, 6, 8);
            Bitmap a = makeRandom(pair[0], 10, 9, 9);
            Bitmap b = clone(*a);
            // A unit-scale mapping at an integer offset, compared with the native drawImage at the
            // same offset.
            drawImageTransformed(a.get(), src.get(), 2, 1, 7, 6, 0, 0, 7, 6, 255);
            drawImage(b.get(), src.get(), 2, 1, 0, 0, 7, 6);
            EXPECT_EQ(snapshot(*a), snapshot(*b)) << pair[0] << " <- " << pair[1];
        }
    });
}

TEST(Transformed, NonFiniteOrEmptyGeometryDrawsNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Bitmap src = makeRandom(PixelFormatBRGB, 4, 4, 2);
    Bitmap dst = makeRandom(PixelFormatBRGB, 6, 6, 3);
    const auto before = snapshot(*dst);
    // Each case holds a NaN or infinity, a zero or negative size, or a width of 0.5 that covers no
    // pixel centre.
    const double cases[][8] = {
        {nan, 0, 4, 4, 0, 0, 4, 4}, {0, 0, inf, 4, 0, 0, 4, 4}, {0, 0, 4, 4, -inf, 0, 4, 4},
        {0, 0, 4, 4, 0, 0, nan, 4}, {0, 0, 0, 4, 0, 0, 4, 4},   {0, 0, 4, 4, 0, 0, 4, -1},
        {0, 0, 4, 4, 0, 0, 0.5, 4}, {0, 0, 0.5, 4, 0, 0, 4, 4},
    };
    for (const auto& c : cases) {
        drawImageTransformed(dst.get(), src.get(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                             255);
    }
    // Valid geometry at opacity 0 must draw nothing either.
    drawImageTransformed(dst.get(), src.get(), 0, 0, 4, 4, 0, 0, 4, 4, 0);
    EXPECT_EQ(snapshot(*dst), before);
}

TEST(Transformed, TwentyFourBitDestinationsChooseTheRowBufferedPathWhenEnlarging) {
    Bitmap src = makeRandom(PixelFormatBRGB, 8, 8, 5);
    {
        // The MMX form applies only inside this block; the portable form is set after it.
        imagetest::ScopedKernelForm form(KernelForm::Mmx);
        Bitmap dst = makeSolid(PixelFormatBRGB, 16, 16, {0, 0, 0});
        // 12 x 8 from 8 x 8 enlarges only the width, and the single-pass path is expected.
        drawImageTransformed(dst.get(), src.get(), 0, 0, 12, 8, 0, 0, 8, 8, 255);
        EXPECT_EQ(lastBilinearPath(), BilinearPath::SinglePass);
        Bitmap single = clone(*dst);
        // 12 x 13 enlarges both sides, and the row-buffered path is expected.
        drawImageTransformed(dst.get(), src.get(), 0, 0, 12, 13, 0, 0, 8, 8, 200);
        EXPECT_EQ(lastBilinearPath(), BilinearPath::RowBuffered);
        // Shrinking to 5 x 3 goes back to the single-pass path.
        drawImageTransformed(dst.get(), src.get(), 0, 0, 5, 3, 0, 0, 8, 8, 255);
        EXPECT_EQ(lastBilinearPath(), BilinearPath::SinglePass);
    }
    imagetest::ScopedKernelForm form(KernelForm::Portable);
    Bitmap dst = makeSolid(PixelFormatBRGB, 16, 16, {0, 0, 0});
    // The same enlarging draw under the portable form reports the portable path.
    drawImageTransformed(dst.get(), src.get(), 0, 0, 12, 13, 0, 0, 8, 8, 255);
    EXPECT_EQ(lastBilinearPath(), BilinearPath::Portable);
}

// The forms agree on an enlarging 24-bit draw (single pass, row-buffered and portable kernels
// filter alike).
TEST(Transformed, FormsAgreeOnTwentyFourBitSources) {
    Bitmap src = makeRandom(PixelFormatBRGB, 9, 7, 6);
    std::vector<std::vector<uint8_t>> results;
    forEachKernelForm([&](KernelForm) {
        // Every form starts from the same seeded destination, so the snapshots can be compared
        // byte for byte.
        Bitmap dst = makeRandom(PixelFormatBRGB, 20, 20, 7);
        drawImageTransformed(dst.get(), src.get(), 1.25, -0.5, 17.5, 19.0, 0.5, 0.25, 8.0, 6.5,
                             180);
        results.push_back(snapshot(*dst));
    });
    // Compares the first three results, one per form visited.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[1], results[2]);
}

// ---- Matrix ---------------------------------------------------------------------------------

TEST(Matrix, TranslationIsTheNativeDraw) {
    forEachKernelForm([](KernelForm) {
        const int32_t pairs[][2] = {{PixelFormatBRGB, PixelFormatBRGB},
                                    {PixelFormatBARGB, PixelFormatBRGB},
                                    {PixelFormatBRGB, PixelFormatBS}};
        for (const auto& pair : pairs) {
            Bitmap src = makeRandom(pair[1], 5, 4, 10);
            Bitmap a = makeRandom(pair[0], 10, 9, 11);
            Bitmap b = clone(*a);
            Matrix3 m;
            // An offset of (3, 2) in m[6] and m[7] must match drawImage at (3, 2).
            m.m[6] = 3;
            m.m[7] = 2;
            drawImageMatrix(a.get(), src.get(), m, 0, 0, 5, 4, 255);
            drawImage(b.get(), src.get(), 3, 2, 0, 0, 5, 4);
            EXPECT_EQ(snapshot(*a), snapshot(*b)) << pair[0] << " <- " << pair[1];
        }
    });
}

TEST(Matrix, OpacityZeroAndSingularMatricesDrawNothing) {
    Bitmap src = makeRandom(PixelFormatBRGB, 5, 4, 10);
    Bitmap dst = makeRandom(PixelFormatBRGB, 10, 9, 11);
    const auto before = snapshot(*dst);
    Matrix3 identity;
    drawImageMatrix(dst.get(), src.get(), identity, 0, 0, 5, 4, 0);
    // The additive matrix draw gets an opacity of -1.
    drawImageMatrixAdd(dst.get(), src.get(), identity, 0, 0, 5, 4, -1);
    Matrix3 singular;
    singular.m[0] = 0;
    // With m[0] and m[1] zeroed, the test expects no pixel to change at full opacity.
    singular.m[1] = 0;
    drawImageMatrix(dst.get(), src.get(), singular, 0, 0, 5, 4, 255);
    EXPECT_EQ(snapshot(*dst), before);
    // The additive twin adds.
    Bitmap black = makeSolid(PixelFormatBRGB, 5, 4, {0, 0, 0});
    drawImageMatrixAdd(black.get(), src.get(), identity, 0, 0, 5, 4, 255);
    // Adding onto all-zero pixels must give exactly the source values, so at opacity 255 this path
    // adds the source unweighted.
    EXPECT_EQ(snapshot(*black), snapshot(*src));
}

} // namespace
