// Image draws at native size: the format pairs of drawImage and drawImageOpacity, the copies
// and conversions, and the tinted, colourised, inverted, pattern, byte-table, glyph, additive
// and box-window draws.

#include "drawhelpers.h"
#include "imagemodel/blendop.h"
#include "image/draw.h"
#include "pixelkernels/opswitch.h"
#include "pixelkernels/rowops.h"
#include "support/image/kernelforms.h"

#include <gtest/gtest.h>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using imagetest::forEachKernelForm;
using imagetest::KernelForm;

namespace {

// A destination and source pixel format, tested together as one draw pair.
struct Pair {
    int32_t dst, src;
};
// These are the seven format pairs for which the native draw changes the destination; the opacity
// test checks that each one really draws.
const Pair kServedPairs[] = {
    {PixelFormatBRGB, PixelFormatBRGB},  {PixelFormatBRGB, PixelFormatBARGB},
    {PixelFormatBRGB, PixelFormatBS},    {PixelFormatBRGB, PixelFormatBI},
    {PixelFormatBARGB, PixelFormatBRGB}, {PixelFormatBARGB, PixelFormatBARGB},
    {PixelFormatBARGB, PixelFormatBS},
};

// Builds a "dst <- src" label, which SCOPED_TRACE prints when a pair fails.
std::string pairName(const Pair& p) {
    return std::string(imagetest::formatName(p.dst)) + " <- " + imagetest::formatName(p.src);
}

TEST(NativeDraws, OpacityAtTheEndsIsThePlainDrawOrNothing) {
    forEachKernelForm([](KernelForm) {
        for (const Pair& p : kServedPairs) {
            SCOPED_TRACE(pairName(p));
            Bitmap src = makeRandom(p.src, 9, 7, 21);
            Bitmap plain = makeRandom(p.dst, 12, 9, 22);
            const auto original = snapshot(*plain);
            Bitmap viaOpacity = clone(*plain);
            Bitmap above = clone(*plain);
            // The 9 by 7 source lands at (2, 1) inside the 12 by 9 destination. EXPECT_NE confirms
            // this pair draws, so the equalities that follow are not met trivially.
            drawImage(plain.get(), src.get(), 2, 1, 0, 0, 9, 7);
            EXPECT_NE(snapshot(*plain), original);
            drawImageOpacity(viaOpacity.get(), src.get(), 2, 1, 0, 0, 9, 7, 255);
            // Opacity 255 and anything above it, here 1000, must give exactly the plain draw.
            drawImageOpacity(above.get(), src.get(), 2, 1, 0, 0, 9, 7, 1000);
            EXPECT_EQ(snapshot(*viaOpacity), snapshot(*plain));
            EXPECT_EQ(snapshot(*above), snapshot(*plain));
            // Zero and negative opacities, down to INT32_MIN, leave the destination as it was; a
            // fresh image with the same seed reproduces the original bytes for the comparison.
            for (int32_t opacity : {0, -1, INT32_MIN}) {
                Bitmap none = makeRandom(p.dst, 12, 9, 22);
                drawImageOpacity(none.get(), src.get(), 2, 1, 0, 0, 9, 7, opacity);
                EXPECT_EQ(snapshot(*none), original) << "opacity " << opacity;
            }
        }
    });
}

// drawImage draws both the indexed image and the span image opaquely, but drawImageOpacity ignores
// both, even at 128.
TEST(NativeDraws, IndexedAndSpanSourcesDrawOnlyOpaque) {
    Bitmap indexed = makeRandom(PixelFormatBI, 6, 4, 5);
    const imagetest::SpanBlock block = imagetest::makeRandomSpanBlock(6, 4, false, 6);
    auto span = imagetest::makeSpanImage(block, 6, 4, false);
    for (const Image* src :
         {static_cast<const Image*>(indexed.get()), static_cast<const Image*>(span.get())}) {
        Bitmap dst = makeRandom(PixelFormatBRGB, 6, 4, 7);
        const auto before = snapshot(*dst);
        drawImageOpacity(dst.get(), src, 0, 0, 0, 0, 6, 4, 128);
        EXPECT_EQ(snapshot(*dst), before);
        drawImage(dst.get(), src, 0, 0, 0, 0, 6, 4);
        EXPECT_NE(snapshot(*dst), before);
    }
    // The palette entry's colour bytes are written.
    auto& bi = dynamic_cast<ImageBI&>(*indexed);
    Bitmap dst = makeRandom(PixelFormatBRGB, 6, 4, 7);
    drawImage(dst.get(), &bi, 0, 0, 0, 0, 6, 4);
    // The palette is indexed by the pixel's byte, and the entry is written as blue, green, red,
    // the 24-bit byte order.
    const Argb entry = bi.palette[*at(bi, 3, 2)];
    EXPECT_EQ(pixel(*dst, 3, 2),
              (std::vector<uint8_t>{argbBlue(entry), argbGreen(entry), argbRed(entry)}));
    // The span pixels land where the decoded picture has them; gaps keep the destination.
    Bitmap spans = makeSolid(PixelFormatBRGB, 6, 4, {1, 2, 3});
    drawImage(spans.get(), span.get(), 0, 0, 0, 0, 6, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            // The decoded block is row-major and 6 pixels wide. A zero top byte marks a gap, which
            // keeps the destination's 1, 2, 3; any other pixel stores its low three bytes.
            const uint32_t d = block.decoded[size_t(y * 6 + x)];
            const std::vector<uint8_t> expected =
                (d >> 24) == 0
                    ? std::vector<uint8_t>{1, 2, 3}
                    : std::vector<uint8_t>{uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16)};
            EXPECT_EQ(pixel(*spans, x, y), expected) << x << "," << y;
        }
    }
}

// With the gates off the 32-bit cells give the portable composite (exact division), with them
// on the hand-written composite.
TEST(NativeDraws, ThirtyTwoBitCellsFollowTheKernelGates) {
    Bitmap src = makeRandom(PixelFormatBARGB, 16, 8, 31);
    Bitmap base = makeRandom(PixelFormatBARGB, 16, 8, 32);
    for (int32_t opacity : {255, 100}) {
        // The expected result is rebuilt per pixel from base and the source, once for each kernel
        // form.
        forEachKernelForm([&](KernelForm form) {
            Bitmap dst = clone(*base);
            drawImageOpacity(dst.get(), src.get(), 0, 0, 0, 0, 16, 8, opacity);
            for (int32_t y = 0; y < 8; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    std::vector<uint8_t> expected = pixel(*base, x, y);
                    const uint8_t* s = at(*src, x, y);
                    // The portable form must match compositeArgbOverArgb, or its opacity variant,
                    // byte for byte.
                    if (form == KernelForm::Portable) {
                        if (opacity == 255) {
                            compositeArgbOverArgb(expected.data(), s);
                        } else {
                            compositeArgbOverArgbOpacity(expected.data(), s, uint8_t(opacity));
                        }
                    } else if (s[3] != 0) {
                        // With opacity, the source alpha is scaled by (s[3] * opacity) >> 8, so
                        // alpha 200 at opacity 100 gives 78.
                        const int32_t a = opacity == 255 ? s[3] : (s[3] * opacity) >> 8;
                        // At full opacity, an opaque source or a transparent destination pixel is
                        // copied as is; every other case goes through compositePixelLanes with the
                        // effective alpha.
                        if (opacity == 255 && (s[3] == 255 || expected[3] == 0)) {
                            expected.assign(s, s + 4);
                        } else {
                            compositePixelLanes(expected.data(), s, a);
                        }
                    }
                    ASSERT_EQ(pixel(*dst, x, y), expected) << x << "," << y << " o " << opacity;
                }
            }
        });
    }
}

TEST(NativeDraws, UnservedPairsDrawNothing) {
    // These pairs have an 8-bit grey destination, an indexed destination, or an indexed source on
    // a 32-bit destination; none of the three calls below changes them.
    const Pair unserved[] = {{PixelFormatBS, PixelFormatBRGB},
                             {PixelFormatBS, PixelFormatBARGB},
                             {PixelFormatBS, PixelFormatBS},
                             {PixelFormatBARGB, PixelFormatBI},
                             {PixelFormatBI, PixelFormatBRGB}};
    for (const Pair& p : unserved) {
        SCOPED_TRACE(pairName(p));
        Bitmap src = makeRandom(p.src, 5, 5, 1);
        Bitmap dst = makeRandom(p.dst, 5, 5, 2);
        const auto before = snapshot(*dst);
        drawImage(dst.get(), src.get(), 0, 0, 0, 0, 5, 5);
        drawImageOpacity(dst.get(), src.get(), 0, 0, 0, 0, 5, 5, 100);
        drawImageAdd(dst.get(), src.get(), 0, 0, 0, 0, 5, 5);
        EXPECT_EQ(snapshot(*dst), before);
    }
    // A span image built with true for both flags, which drawImage leaves unused on a 32-bit
    // destination.
    const auto span =
        imagetest::makeSpanImage(imagetest::makeRandomSpanBlock(5, 5, true, 3), 5, 5, true);
    Bitmap dst = makeRandom(PixelFormatBARGB, 5, 5, 2);
    const auto before = snapshot(*dst);
    drawImage(dst.get(), span.get(), 0, 0, 0, 0, 5, 5);
    EXPECT_EQ(snapshot(*dst), before);
}

// ---- Copies and conversions -----------------------------------------------------------------

TEST(Conversions, CopyKeepsAlphaAndConvertSetsIt) {
    Bitmap rgb = makeRandom(PixelFormatBRGB, 4, 4, 3);
    Bitmap copied = makeSolid(PixelFormatBARGB, 4, 4, {0, 0, 0, 0});
    Bitmap converted = makeSolid(PixelFormatBARGB, 4, 4, {0, 0, 0, 0});
    copyImage(copied.get(), rgb.get(), 0, 0, 0, 0, 4, 4);
    convertImage(converted.get(), rgb.get(), 0, 0, 0, 0, 4, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint8_t* s = at(*rgb, x, y);
            // copyImage writes the colour bytes and leaves alpha at the destination's 0, while
            // convertImage stores 255.
            EXPECT_EQ(pixel(*copied, x, y), (std::vector<uint8_t>{s[0], s[1], s[2], 0}));
            EXPECT_EQ(pixel(*converted, x, y), (std::vector<uint8_t>{s[0], s[1], s[2], 255}));
        }
    }
    // copyImageColor keeps the destination's alpha even from a 32-bit source; copyImage does not.
    Bitmap argb = makeSolid(PixelFormatBARGB, 2, 1, {1, 2, 3, 4});
    Bitmap keep = makeSolid(PixelFormatBARGB, 2, 1, {9, 9, 9, 200});
    // copyImageColor writes only the colour bytes, so the alpha 200 survives; copyImage then
    // overwrites it with the source's 4.
    copyImageColor(keep.get(), argb.get(), 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(pixel(*keep, 1, 0), (std::vector<uint8_t>{1, 2, 3, 200}));
    copyImage(keep.get(), argb.get(), 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(pixel(*keep, 1, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Conversions, ConvertWithAlphaScalesOrClears) {
    // Colour bytes are 50, 51, 52 on every pixel, with alpha 255, 1 and 128 on columns 0, 1 and 2.
    Bitmap src = makeImage(PixelFormatBARGB, 3, 1, [](int32_t x, int32_t, int32_t c) {
        return uint8_t(c == 3 ? (x == 0 ? 255 : x == 1 ? 1 : 128) : 50 + c);
    });
    Bitmap dst = makeSolid(PixelFormatBARGB, 3, 1, {7, 7, 7, 7});
    // The given alpha scales the source's with integer division: 255 * 128 / 255 = 128, 1 * 128 /
    // 255 = 0 and 128 * 128 / 255 = 64.
    convertImageWithAlpha(dst.get(), src.get(), 0, 0, 0, 0, 3, 1, 128);
    EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{50, 51, 52, 128}));
    EXPECT_EQ(pixel(*dst, 1, 0)[3], 0);
    EXPECT_EQ(pixel(*dst, 2, 0)[3], 128 * 128 / 255);
    // Alpha 0 clears the whole rectangle, also where the source does not reach.
    Bitmap wide = makeSolid(PixelFormatBARGB, 8, 2, {7, 7, 7, 7});
    // The 8 by 2 rectangle is bigger than the 3 by 1 source, yet all 64 bytes, colour included,
    // become 0.
    convertImageWithAlpha(wide.get(), src.get(), 0, 0, 0, 0, 8, 2, 0);
    EXPECT_EQ(snapshot(*wide), std::vector<uint8_t>(8 * 2 * 4, 0));
    // From 24-bit and grey sources the alpha is the one given.
    Bitmap grey = makeSolid(PixelFormatBS, 1, 1, {60});
    // A grey source spreads its byte over all three colour channels and takes the given alpha, 9.
    convertImageWithAlpha(dst.get(), grey.get(), 0, 0, 0, 0, 1, 1, 9);
    EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{60, 60, 60, 9}));
    Bitmap rgb = makeSolid(PixelFormatBRGB, 1, 1, {1, 2, 3});
    // An alpha above 255, here 300, is stored as 255.
    convertImageWithAlpha(dst.get(), rgb.get(), 0, 0, 0, 0, 1, 1, 300);
    EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(Conversions, TheConversionSwitchServesEightBitOnlyFromEightBit) {
    for (int32_t source : {PixelFormatBRGB, PixelFormatBARGB, PixelFormatBS}) {
        Bitmap src = makeRandom(source, 4, 4, 11);
        Bitmap dst = makeRandom(PixelFormatBS, 4, 4, 12);
        const auto before = snapshot(*dst);
        // At opacity 255 an 8-bit destination is only written from an 8-bit source, which is
        // copied byte for byte; the other sources leave it as before.
        convertImageByFormat(BlitJob(dst.get(), src.get(), 0, 0, 0, 0, 4, 4, 255));
        if (source == PixelFormatBS) {
            EXPECT_EQ(snapshot(*dst), snapshot(*src));
        } else {
            EXPECT_EQ(snapshot(*dst), before);
        }
    }
}

// ---- Colour draws -------------------------------------------------------------------------

TEST(ColourDraws, InvertTwiceRestoresAndKeepsAlpha) {
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
        Bitmap image = makeRandom(format, 7, 5, 13);
        const auto before = snapshot(*image);
        // Inverting the 5 by 3 rectangle twice must restore every byte.
        invertRect(image.get(), 1, 1, 5, 3);
        if (format == PixelFormatBARGB) {
            // (2 * 7 + 2) * 4 is the snapshot offset of pixel (2, 2) in a 7-wide, 4-byte image.
            // Its byte 3 is the alpha, which stays, while byte 0 is complemented.
            EXPECT_EQ(pixel(*image, 2, 2)[3], before[(2 * 7 + 2) * 4 + 3]);
            EXPECT_EQ(pixel(*image, 2, 2)[0], uint8_t(~before[(2 * 7 + 2) * 4]));
        }
        invertRect(image.get(), 1, 1, 5, 3);
        EXPECT_EQ(snapshot(*image), before);
    }
}

TEST(ColourDraws, ColorizeScalesTheGreyByTheColour) {
    forEachKernelForm([](KernelForm) {
        for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
            Bitmap src = makeSolid(format, 2, 1, {70, 140, 210, 33});
            Bitmap dst = makeSolid(format, 2, 1, {0, 0, 0, 0});
            // The source's grey: (70 + 560 + 420) / 7 = 150.
            const int32_t g = (70 + 4 * 140 + 2 * 210) / 7;
            // Colour 0x00FF8000 is red 255, green 128 and blue 0; its zero alpha does not stop the
            // draw.
            drawImageColorize(dst.get(), src.get(), 0, 0, 0, 0, 2, 1, 0x00FF8000);
            EXPECT_EQ(pixel(*dst, 1, 0)[0], 0);
            // Each channel is first scaled to 256ths: 128 * 256 / 255 = 128, then 128 * 150 >> 8 =
            // 75. Red 255 gives the grey itself, 150.
            EXPECT_EQ(pixel(*dst, 1, 0)[1], (128 * 256 / 255 * g) >> 8);
            EXPECT_EQ(pixel(*dst, 1, 0)[2], g);
            if (format == PixelFormatBARGB) {
                EXPECT_EQ(pixel(*dst, 1, 0)[3], 33);
            }
        }
    });
}

TEST(ColourDraws, TintWithAlphaZeroIsThePlainDraw) {
    Bitmap src = makeRandom(PixelFormatBARGB, 5, 5, 14);
    Bitmap a = makeRandom(PixelFormatBRGB, 5, 5, 15);
    Bitmap b = clone(*a);
    // Both copies start from the same random bytes, so equal snapshots mean a tint with alpha 0
    // changes nothing beyond the plain draw.
    drawImageTinted(a.get(), src.get(), 0, 0, 0, 0, 5, 5, 0x00FF0000);
    drawImage(b.get(), src.get(), 0, 0, 0, 0, 5, 5);
    EXPECT_EQ(snapshot(*a), snapshot(*b));
    // A 24-bit source tinted replaces the destination by the tinted source.
    Bitmap rgb = makeSolid(PixelFormatBRGB, 1, 1, {0, 0, 0});
    Bitmap out = makeSolid(PixelFormatBRGB, 1, 1, {9, 9, 9});
    // A black 24-bit source tinted opaque white gives 254 on every channel, in place of the
    // destination's 9s.
    drawImageTinted(out.get(), rgb.get(), 0, 0, 0, 0, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(pixel(*out, 0, 0), (std::vector<uint8_t>{254, 254, 254}));
}

TEST(ColourDraws, PatternCopiesWhereItsBitsAreSet) {
    Bitmap src = makeSolid(PixelFormatBRGB, 16, 8, {200, 200, 200});
    Bitmap all = makeSolid(PixelFormatBRGB, 16, 8, {0, 0, 0});
    drawImagePattern(all.get(), src.get(), 0, 0, 0, 0, 16, 8, 0xFFFFFFFF);
    EXPECT_EQ(snapshot(*all), snapshot(*src));
    Bitmap none = makeSolid(PixelFormatBRGB, 16, 8, {0, 0, 0});
    drawImagePattern(none.get(), src.get(), 0, 0, 0, 0, 16, 8, 0);
    EXPECT_EQ(snapshot(*none), std::vector<uint8_t>(16 * 8 * 3, 0));
    // The pattern is anchored to the destination: bit 7 of the top byte is pixel (0, 0), (8, 4).
    Bitmap one = makeSolid(PixelFormatBRGB, 16, 8, {0, 0, 0});
    // Only the top bit is set, and the pattern repeats every 8 columns and 4 rows (32 bits as an 8
    // by 4 tile), so four pixels of the 16 by 8 image change.
    drawImagePattern(one.get(), src.get(), 0, 0, 0, 0, 16, 8, 0x80000000);
    EXPECT_EQ(changedPixels(snapshot(*makeSolid(PixelFormatBRGB, 16, 8, {0, 0, 0})), *one),
              (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {8, 0}, {0, 4}, {8, 4}}));
}

TEST(ColourDraws, ByteTableMapsThroughTheRamp) {
    Bitmap src = makeImage(PixelFormatBS, 16, 16,
                           [](int32_t x, int32_t y, int32_t) { return uint8_t(y * 16 + x); });
    Bitmap dst = makeSolid(PixelFormatBS, 16, 16, {0});
    // Values up to 100 map to 10 and values from 110 map to 110; in between the output rises
    // linearly by 10 per step, so 101 gives 20 and 109 gives 100.
    drawImageByteTable(dst.get(), src.get(), 0, 0, 0, 0, 16, 16, 10, 110, 100, 110);
    EXPECT_EQ(*at(*dst, 4, 6), 10);   // 100
    EXPECT_EQ(*at(*dst, 5, 6), 20);   // 101
    EXPECT_EQ(*at(*dst, 13, 6), 100); // 109
    EXPECT_EQ(*at(*dst, 14, 6), 110); // 110
    EXPECT_EQ(*at(*dst, 15, 15), 110);
    // The same ramp as the rule transitions and the mask filter: a ramp whose end lies at or
    // before its start keeps every value up to the start low.
    drawImageByteTable(dst.get(), src.get(), 0, 0, 0, 0, 16, 16, 10, 110, 120, 80);
    EXPECT_EQ(*at(*dst, 4, 6), 10);  // 100
    EXPECT_EQ(*at(*dst, 8, 7), 10);  // 120
    EXPECT_EQ(*at(*dst, 9, 7), 110); // 121
}

// ---- Glyphs -------------------------------------------------------------------------------

TEST(Glyphs, CoverageZeroLeavesThePixelAndTheOriginMeetsThePen) {
    Bitmap glyph = makeImage(PixelFormatBS, 3, 3, [](int32_t x, int32_t y, int32_t) {
        return uint8_t(x == 1 && y == 1 ? 255 : 0);
    });
    glyph->originX = 1;
    glyph->originY = 1;
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
        Bitmap dst = makeSolid(format, 8, 8, {10, 10, 10, 255});
        const auto before = snapshot(*dst);
        // With origin (1, 1), the one covered pixel lands on the pen at (4, 5); pixels of coverage
        // 0 leave the destination unchanged.
        drawImageAt(dst.get(), 4, 5, 0xFFFFFFFF, static_cast<const ImageBS*>(glyph.get()));
        EXPECT_EQ(changedPixels(before, *dst), (std::vector<std::pair<int32_t, int32_t>>{{4, 5}}));
    }
    // A coverage image that is not 8-bit draws nothing.
    Bitmap rgb = makeSolid(PixelFormatBRGB, 3, 3, {255, 255, 255});
    Bitmap dst = makeSolid(PixelFormatBRGB, 8, 8, {10, 10, 10});
    const auto before = snapshot(*dst);
    // drawGlyph gets a 24-bit image as coverage and must ignore it.
    drawGlyph(dst.get(), 0, 0, 0, 0, 3, 3, 0xFFFFFFFF, rgb.get());
    EXPECT_EQ(snapshot(*dst), before);
}

TEST(NativeDraws, DrawImageAtPutsTheImagesOriginAtThePoint) {
    // A 2 x 2 image drawn whole onto an 8 x 8 grey image.
    using Cells = std::vector<std::pair<int32_t, int32_t>>;
    struct Case {
        const char* why;
        int32_t originX, originY;
        // Positions are 64-bit so the cases can go past the int32 range.
        int64_t x, y;
        int32_t opacity;
        Cells changed;
    };
    // Each case places the image at (x, y) minus its origin, so (4, 5) - (1, 1) gives (3, 4) and
    // (0, 0) - (-2, 0) gives (2, 0). INT32_MIN - 1 lies below int32 and INT32_MAX + 1 above it, so
    // those two cases draw nothing.
    const Case cases[] = {
        {"origin at the top-left corner", 0, 0, 4, 5, 255, {{4, 5}, {5, 5}, {4, 6}, {5, 6}}},
        {"origin inside the image", 1, 1, 4, 5, 255, {{3, 4}, {4, 4}, {3, 5}, {4, 5}}},
        {"origin outside the image", -2, 0, 0, 0, 255, {{2, 0}, {3, 0}, {2, 1}, {3, 1}}},
        {"half opacity", 0, 0, 0, 0, 128, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"beyond int32", 0, 0, int64_t(INT32_MAX) + 1, 0, 255, {}},
        {"the origin takes it beyond int32", 1, 0, INT32_MIN, 0, 255, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bitmap src = makeSolid(PixelFormatBRGB, 2, 2, {200, 100, 50});
        src->originX = c.originX;
        src->originY = c.originY;
        Bitmap dst = makeSolid(PixelFormatBRGB, 8, 8, {10, 10, 10});
        const auto before = snapshot(*dst);
        drawImageAt(dst.get(), src.get(), c.x, c.y, c.opacity);
        EXPECT_EQ(changedPixels(before, *dst), c.changed);
        if (!c.changed.empty()) {
            const auto [px, py] = c.changed.front();
            const std::vector<uint8_t> full{200, 100, 50};
            if (c.opacity == 255) {
                EXPECT_EQ(pixel(*dst, px, py), full);
            } else {
                // At half opacity, 10 + (200 - 10) * 128 / 256 = 105, checked with a tolerance of
                // 2 for rounding.
                EXPECT_NEAR(pixel(*dst, px, py)[0], 105, 2);
            }
        }
    }
    Bitmap dst = makeSolid(PixelFormatBRGB, 8, 8, {10, 10, 10});
    const auto before = snapshot(*dst);
    drawImageAt(dst.get(), static_cast<const Image*>(nullptr), 0, 0);
    EXPECT_EQ(snapshot(*dst), before) << "no image: nothing";
}

// ---- Additive and box-window draws --------------------------------------------------------

TEST(AdditiveDraws, SaturateAndHonourTheOpacityEnds) {
    Bitmap src = makeSolid(PixelFormatBRGB, 2, 2, {100, 200, 10});
    Bitmap dst = makeSolid(PixelFormatBRGB, 2, 2, {100, 100, 100});
    drawImageAdd(dst.get(), src.get(), 0, 0, 0, 0, 2, 2);
    // Channels add and saturate at 255: 100 + 100 = 200, 100 + 200 = 300 clipped to 255, and 100 +
    // 10 = 110.
    EXPECT_EQ(pixel(*dst, 1, 1), (std::vector<uint8_t>{200, 255, 110}));
    const auto before = snapshot(*dst);
    // Opacity 0 adds nothing, even though the source is not black.
    drawImageAddOpacity(dst.get(), src.get(), 0, 0, 0, 0, 2, 2, 0);
    EXPECT_EQ(snapshot(*dst), before);
}

TEST(ExpandedDraws, AnEmptySourceClearsTheDestinationRectangle) {
    Bitmap src = makeSolid(PixelFormatBS, 4, 4, {255});
    Bitmap dst = makeSolid(PixelFormatBS, 6, 6, {9});
    // The source rectangle at (10, 10) lies outside the 4 by 4 source, so nothing is read, yet the
    // 2 by 2 destination rectangle at (1, 1) is set to 0 rather than kept.
    drawImageExpanded(dst.get(), src.get(), 1, 1, 2, 2, 10, 10, 3, 3, 0, 0, 1, 1, 9);
    EXPECT_EQ(*at(*dst, 1, 1), 0);
    EXPECT_EQ(*at(*dst, 2, 2), 0);
    EXPECT_EQ(*at(*dst, 3, 3), 9);
    // A box blur of a uniform image keeps the value inside (the fast division may lose one).
    drawImageExpanded(dst.get(), src.get(), 0, 0, 6, 6, 0, 0, 4, 4, -1, -1, 1, 1, 9);
    EXPECT_GE(*at(*dst, 2, 2), 254);
    EXPECT_EQ(*at(*dst, 0, 0), 255 / 9); // the corner's window holds one source pixel
}

} // namespace
