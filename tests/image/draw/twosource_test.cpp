// Cross-fades, the two-image blend, the mask mix and the masked alpha copies.

#include "drawhelpers.h"
#include "image/draw.h"
#include "pixelkernels/opswitch.h"
#include "support/image/kernelforms.h"

#include <gtest/gtest.h>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using imagetest::forEachKernelForm;
using imagetest::KernelForm;

namespace {

// Compares the cross-fade against a plain drawImage of one source. The pairs expect weight 0, and
// -9 below it, to reproduce source a, and 255, and 999 above it, to reproduce b. The check is
// repeated for every kernel form and for both 24-bit and 32-bit destinations.
TEST(CrossFade, EndWeightsAreThePlainDrawOfOneSource) {
    forEachKernelForm([](KernelForm) {
        for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
            Bitmap a = makeRandom(PixelFormatBRGB, 6, 6, 1);
            Bitmap b = makeRandom(PixelFormatBRGB, 6, 6, 2);
            for (auto [weight, source] : {std::pair{0, a.get()}, std::pair{-9, a.get()},
                                          std::pair{255, b.get()}, std::pair{999, b.get()}}) {
                Bitmap fade = makeRandom(format, 8, 8, 3);
                Bitmap plain = clone(*fade);
                // The arguments after the sources are the destination position (1, 1), a's origin
                // (0, 0), b's origin (0, 0), the 6 x 6 size and the weight. drawImage below takes
                // the same position and size, so any difference comes from the weighting alone.
                drawImageCrossFade(fade.get(), a.get(), b.get(), 1, 1, 0, 0, 0, 0, 6, 6, weight);
                drawImage(plain.get(), source, 1, 1, 0, 0, 6, 6);
                EXPECT_EQ(snapshot(*fade), snapshot(*plain)) << "weight " << weight;
            }
        }
    });
}

// The MMX form mixes channels and writes opaque pixels, while the portable form dithers. The first
// block is scoped so its ScopedKernelForm ends before the portable one takes over.
TEST(CrossFade, MixesTowardTheSecondSourceAndGivesOpaquePixels) {
    Bitmap a = makeSolid(PixelFormatBRGB, 8, 4, {0, 0, 0});
    Bitmap b = makeSolid(PixelFormatBRGB, 8, 4, {200, 200, 200});
    {
        imagetest::ScopedKernelForm form(KernelForm::Mmx);
        Bitmap dst = makeSolid(PixelFormatBARGB, 8, 4, {1, 1, 1, 1});
        // Worked for weight 64: b + ((0 - 200) * 191 >> 8) is 200 + (-38200 >> 8). The arithmetic
        // shift floors this to -150, which gives 50, and alpha is forced to 255 even though the
        // destination started at alpha 1.
        drawImageCrossFade(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 8, 4, 64);
        // b + ((a - b) * (255 - 64) >> 8)
        EXPECT_EQ(pixel(*dst, 3, 2), (std::vector<uint8_t>{50, 50, 50, 255}));
    }
    // At weight 128 the portable form does not blend. Every pixel must be exactly a's 0 or b's
    // 200, and about half of the 32 pixels, 16 plus or minus 2, come from b.
    imagetest::ScopedKernelForm form(KernelForm::Portable);
    Bitmap dst = makeSolid(PixelFormatBRGB, 8, 4, {1, 1, 1});
    drawImageCrossFade(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 8, 4, 128);
    // A dither: each pixel one of the two sources, about half from each.
    int32_t fromB = 0;
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t v = *at(*dst, x, y);
            ASSERT_TRUE(v == 0 || v == 200);
            fromB += v == 200;
        }
    }
    EXPECT_NEAR(fromB, 16, 2);
}

// A rectangle that reaches beyond a source is drawn only where both sources have pixels.
TEST(CrossFade, SourcesAreClippedToTheirPixels) {
    Bitmap a = makeSolid(PixelFormatBRGB, 4, 4, {0, 0, 0});
    Bitmap b = makeSolid(PixelFormatBRGB, 6, 6, {200, 200, 200});
    Bitmap dst = makeSolid(PixelFormatBRGB, 8, 8, {7, 7, 7});
    const auto before = snapshot(*dst);
    // a's origin of -1 places a's 4 x 4 pixels under destination columns 1 to 4 and rows 0 to 3.
    // b's 6 x 6 covers columns 0 to 5, so the only place both sources have pixels is columns 1 to
    // 4, rows 0 to 3.
    drawImageCrossFade(dst.get(), a.get(), b.get(), 0, 0, -1, 0, 0, 0, 8, 8, 100);
    for (const auto& [x, y] : changedPixels(before, *dst)) {
        EXPECT_TRUE(x >= 1 && x < 5 && y < 4) << x << "," << y;
    }
    // Guards against the loop above passing trivially because nothing was drawn at all.
    EXPECT_NE(snapshot(*dst), before);
}

// When both source pixels have alpha 0, crossFadeImages writes alpha 0 and leaves the
// destination's own colour bytes (1, 2, 3) in place. This holds in every kernel form.
TEST(CrossFadeImages, TransparentPairsKeepTheirColourBytes) {
    forEachKernelForm([](KernelForm) {
        Bitmap a = makeSolid(PixelFormatBARGB, 2, 2, {10, 20, 30, 0});
        Bitmap b = makeSolid(PixelFormatBARGB, 2, 2, {90, 80, 70, 0});
        Bitmap dst = makeSolid(PixelFormatBARGB, 2, 2, {1, 2, 3, 4});
        crossFadeImages(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 2, 2, 100);
        EXPECT_EQ(pixel(*dst, 1, 1), (std::vector<uint8_t>{1, 2, 3, 0}));
    });
}

TEST(CrossFadeImages, MixedFormatsIgnoreTheAlphaAndTruncate) {
    Bitmap a = makeSolid(PixelFormatBRGB, 1, 1, {0, 100, 255});
    Bitmap b = makeSolid(PixelFormatBARGB, 1, 1, {255, 0, 100, 3});
    Bitmap dst = makeSolid(PixelFormatBARGB, 1, 1, {0, 0, 0, 0});
    // Each channel moves from a toward b by the difference times 100 / 255, with the product
    // truncated. 0 toward 255 gives 100; 100 toward 0 gives 100 - 39 = 61; 255 toward 100 gives
    // 255 - 60 = 195. b's alpha of 3 plays no part, and the result alpha is 255.
    crossFadeImages(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 1, 1, 100);
    EXPECT_EQ(pixel(*dst, 0, 0),
              (std::vector<uint8_t>{uint8_t(255 * 100 / 255), uint8_t(100 - 100 * 100 / 255),
                                    uint8_t(255 - 155 * 100 / 255), 255}));
    // A 24-bit destination is left unchanged.
    Bitmap rgb = makeSolid(PixelFormatBRGB, 1, 1, {5, 5, 5});
    // The same call into a 24-bit destination writes nothing.
    crossFadeImages(rgb.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 1, 1, 100);
    EXPECT_EQ(pixel(*rgb, 0, 0), (std::vector<uint8_t>{5, 5, 5}));
}

TEST(CrossFadeImages, TheSwitchServesOnlyColourSourcesIntoThirtyTwoBits) {
    Bitmap rgb = makeRandom(PixelFormatBRGB, 3, 3, 1);
    Bitmap grey = makeRandom(PixelFormatBS, 3, 3, 2);
    Bitmap dst = makeRandom(PixelFormatBARGB, 3, 3, 3);
    const auto before = snapshot(*dst);
    // An 8-bit grey source in either position makes the format switch leave the 32-bit destination
    // as it was. A 24-bit destination is likewise left alone even when both sources are 24-bit
    // colour.
    crossFadeImagesByFormat(
        TwoSourceJob(dst.get(), rgb.get(), grey.get(), 0, 0, 0, 0, 0, 0, 3, 3, int32_t(100)));
    crossFadeImagesByFormat(
        TwoSourceJob(dst.get(), grey.get(), rgb.get(), 0, 0, 0, 0, 0, 0, 3, 3, int32_t(100)));
    EXPECT_EQ(snapshot(*dst), before);
    Bitmap rgbDst = makeRandom(PixelFormatBRGB, 3, 3, 4);
    const auto rgbBefore = snapshot(*rgbDst);
    crossFadeImagesByFormat(
        TwoSourceJob(rgbDst.get(), rgb.get(), rgb.get(), 0, 0, 0, 0, 0, 0, 3, 3, int32_t(100)));
    EXPECT_EQ(snapshot(*rgbDst), rgbBefore);
}

TEST(Composite, DisjointHalvesAtWeightZeroDrawTheFirstAndClearTheRest) {
    Bitmap a = makeSolid(PixelFormatBRGB, 4, 4, {10, 20, 30});
    Bitmap b = makeSolid(PixelFormatBRGB, 4, 4, {90, 90, 90});
    Bitmap dst = makeSolid(PixelFormatBARGB, 8, 4, {5, 5, 5, 5});
    // a covers the left half (a at 0), b the right half (b read from -4).
    drawImageComposite(dst.get(), a.get(), b.get(), 0, 0, 0, 0, -4, 0, 8, 4, 0);
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(pixel(*dst, x, 2), x < 4 ? (std::vector<uint8_t>{10, 20, 30, 255})
                                           : (std::vector<uint8_t>{0, 0, 0, 0}))
            << x;
    }
}

// With weight 64 the alpha splits as 255 - 64 = 191 where only a covers and 64 where only b
// covers. Where both cover, the colour is the cross-fade mix of 50 with alpha 255. Pixels covered
// by neither source inside the rectangle are zeroed.
TEST(Composite, OverlapMixesAndEachSoloPartTakesItsShareOfAlpha) {
    imagetest::ScopedKernelForm form(KernelForm::Mmx);
    Bitmap a = makeSolid(PixelFormatBRGB, 4, 4, {0, 0, 0});
    Bitmap b = makeSolid(PixelFormatBRGB, 4, 4, {200, 200, 200});
    Bitmap dst = makeSolid(PixelFormatBARGB, 8, 8, {5, 5, 5, 5});
    // a covers (0..3, 0..3), b covers (2..5, 2..5); the rest of the 8 x 8 rectangle is cleared.
    drawImageComposite(dst.get(), a.get(), b.get(), 0, 0, 0, 0, -2, -2, 8, 8, 64);
    EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{0, 0, 0, 191}));      // a only
    EXPECT_EQ(pixel(*dst, 5, 5), (std::vector<uint8_t>{200, 200, 200, 64})); // b only
    EXPECT_EQ(pixel(*dst, 3, 3), (std::vector<uint8_t>{50, 50, 50, 255}));   // both
    EXPECT_EQ(pixel(*dst, 0, 5), (std::vector<uint8_t>{0, 0, 0, 0}));        // neither
    EXPECT_EQ(pixel(*dst, 7, 7), (std::vector<uint8_t>{0, 0, 0, 0}));        // outside both
}

// A mask of 0 yields b exactly. A mask of 255 yields almost a, matching b + ((a - b) * 255 >> 8).
// For a = 200 that is 100 + 99 = 199; for a = 10 it is 100 - 90 = 10, since the shift floors the
// negative product.
TEST(ThroughMask, MaskEndsGiveTheSecondSourceOrAlmostTheFirst) {
    forEachKernelForm([](KernelForm) {
        for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
            Bitmap a = makeImage(PixelFormatBRGB, 2, 1, [](int32_t x, int32_t, int32_t) {
                return uint8_t(x == 0 ? 200 : 10);
            });
            Bitmap b = makeSolid(PixelFormatBRGB, 2, 1, {100, 100, 100});
            for (uint8_t m : {uint8_t(0), uint8_t(255)}) {
                Bitmap mask = makeSolid(PixelFormatBS, 2, 1, {m});
                Bitmap dst = makeSolid(format, 2, 1, {1, 1, 1, 1});
                drawImageThroughMask(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 2, 1,
                                     mask.get());
                // Pixel 0 of a is 200, above b's 100, and pixel 1 is 10, below it. This is why the
                // two columns expect different results at mask 255.
                const uint8_t left = m == 0 ? 100 : 199; // a - 1 where a > b
                const uint8_t right = m == 0 ? 100 : 10; // exactly a where a <= b
                EXPECT_EQ(pixel(*dst, 0, 0)[0], left);
                EXPECT_EQ(pixel(*dst, 1, 0)[0], right);
                if (format == PixelFormatBARGB) {
                    // A 32-bit destination comes out opaque.
                    EXPECT_EQ(pixel(*dst, 0, 0)[3], 255);
                }
            }
        }
    });
}

TEST(ThroughMask, TheMaskBoundsTheRectangleAndMustBeEightBit) {
    Bitmap a = makeSolid(PixelFormatBRGB, 6, 6, {200, 200, 200});
    Bitmap b = makeSolid(PixelFormatBRGB, 6, 6, {100, 100, 100});
    Bitmap mask = makeSolid(PixelFormatBS, 3, 2, {0});
    Bitmap dst = makeSolid(PixelFormatBRGB, 6, 6, {1, 1, 1});
    const auto before = snapshot(*dst);
    // The 3 x 2 mask limits the 6 x 6 request: only pixels with x < 3 and y < 2 may change.
    drawImageThroughMask(dst.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 6, 6, mask.get());
    for (const auto& [x, y] : changedPixels(before, *dst)) {
        EXPECT_TRUE(x < 3 && y < 2) << x << "," << y;
    }
    Bitmap notGrey = makeSolid(PixelFormatBRGB, 6, 6, {0, 0, 0});
    Bitmap other = makeSolid(PixelFormatBRGB, 6, 6, {1, 1, 1});
    // A 24-bit mask makes the call draw nothing. other starts with the same bytes dst had when
    // before was taken, so comparing against before proves it is untouched.
    drawImageThroughMask(other.get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 6, 6, notGrey.get());
    EXPECT_EQ(snapshot(*other), before);
}

TEST(MaskAlpha, TheOutsideAlphaSurroundsASmallMask) {
    Bitmap src = makeSolid(PixelFormatBARGB, 6, 6, {10, 20, 30, 255});
    Bitmap mask = makeSolid(PixelFormatBS, 2, 2, {100});
    Bitmap dst = makeSolid(PixelFormatBARGB, 6, 6, {0, 0, 0, 0});
    // The mask's pixel (0, 0) lies under destination (2, 3).
    drawImageMaskAlpha(dst.get(), src.get(), 0, 0, 0, 0, 6, 6, mask.get(), 40, -2, -3);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const bool underMask = x >= 2 && x < 4 && y >= 3 && y < 5;
            EXPECT_EQ(pixel(*dst, x, y),
                      (std::vector<uint8_t>{10, 20, 30, uint8_t(underMask ? 100 : 40)}))
                << x << "," << y;
        }
    }
    // A mask that is not 8-bit makes the draw a plain conversion with the outside alpha.
    Bitmap plain = makeSolid(PixelFormatBARGB, 6, 6, {0, 0, 0, 0});
    // Passing the 32-bit source itself as the mask shows a non-8-bit mask being ignored: every
    // pixel gets the outside alpha 40.
    drawImageMaskAlpha(plain.get(), src.get(), 0, 0, 0, 0, 6, 6, src.get(), 40, 0, 0);
    EXPECT_EQ(pixel(*plain, 3, 3), (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST(MaskAlpha, SourceAlphaIsScaledAndTwentyFourBitSourcesTakeTheMask) {
    Bitmap argb = makeSolid(PixelFormatBARGB, 1, 1, {1, 2, 3, 128});
    Bitmap rgb = makeSolid(PixelFormatBRGB, 1, 1, {1, 2, 3});
    Bitmap mask = makeSolid(PixelFormatBS, 1, 1, {200});
    Bitmap dst = makeSolid(PixelFormatBARGB, 1, 1, {0, 0, 0, 0});
    drawImageMaskAlpha(dst.get(), argb.get(), 0, 0, 0, 0, 1, 1, mask.get(), 0, 0, 0);
    // A 32-bit source's alpha is scaled by the mask value: 128 * 200 / 255 truncates to 100.
    EXPECT_EQ(pixel(*dst, 0, 0)[3], 128 * 200 / 255);
    drawImageMaskAlpha(dst.get(), rgb.get(), 0, 0, 0, 0, 1, 1, mask.get(), 0, 0, 0);
    // A 24-bit source has no alpha to scale, so the mask value 200 becomes the alpha directly.
    EXPECT_EQ(pixel(*dst, 0, 0)[3], 200);
    // The switch serves 32-bit destinations only.
    Bitmap rgbDst = makeSolid(PixelFormatBRGB, 1, 1, {9, 9, 9});
    // Through the format switch, a 24-bit destination is not written.
    copyWithAlphaByFormat(
        ThresholdJob(rgbDst.get(), rgb.get(), 0, 0, 0, 0, 1, 1, mask.get(), 0, 0, 255, nullptr, 0));
    EXPECT_EQ(pixel(*rgbDst, 0, 0), (std::vector<uint8_t>{9, 9, 9}));
}

TEST(MaskAlpha, TableEntriesPastTheLengthAreZero) {
    Bitmap src = makeSolid(PixelFormatBRGB, 4, 1, {1, 2, 3});
    Bitmap mask = makeImage(PixelFormatBS, 4, 1, [](int32_t x, int32_t, int32_t) {
        // uint8_t wraps 300 to 44, so the mask bytes are 0, 100, 200 and 44.
        return uint8_t(x * 100); // 0, 100, 200, 44
    });
    const uint8_t table[3] = {7, 8, 9};
    // Only mask byte 0 falls within either table length, so only pixel 0 reads the table and gets
    // 7. Bytes 100, 200 and 44 are past the length and map to alpha 0, whether the length is 3 or
    // 2.
    for (int32_t length : {3, 2}) {
        Bitmap dst = makeSolid(PixelFormatBARGB, 4, 1, {0, 0, 0, 0});
        drawImageMaskAlphaTable(dst.get(), src.get(), 0, 0, 0, 0, 4, 1, mask.get(), 255, 0, 0,
                                table, length);
        EXPECT_EQ(pixel(*dst, 0, 0)[3], 7);
        for (int32_t x = 1; x < 4; ++x) {
            EXPECT_EQ(pixel(*dst, x, 0)[3], 0) << x;
        }
    }
    // A long table maps every byte; no table is the plain masked copy.
    uint8_t inverse[300];
    for (int32_t i = 0; i < 300; ++i) {
        inverse[i] = uint8_t(255 - i);
    }
    Bitmap dst = makeSolid(PixelFormatBARGB, 4, 1, {0, 0, 0, 0});
    drawImageMaskAlphaTable(dst.get(), src.get(), 0, 0, 0, 0, 4, 1, mask.get(), 255, 0, 0, inverse,
                            300);
    // With 300 entries, mask byte 200 reads inverse[200], which is 55.
    EXPECT_EQ(pixel(*dst, 2, 0)[3], 55);
    // A null table, even with a length given, copies the mask byte 200 as the alpha.
    drawImageMaskAlphaTable(dst.get(), src.get(), 0, 0, 0, 0, 4, 1, mask.get(), 255, 0, 0, nullptr,
                            300);
    EXPECT_EQ(pixel(*dst, 2, 0)[3], 200);
}

} // namespace
