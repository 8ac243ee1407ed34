// Hue/saturation/lightness draws, noise fills and wave draws.

#include "drawhelpers.h"
#include "image/draw.h"
#include "support/image/kernelforms.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using imagetest::forEachKernelForm;
using imagetest::KernelForm;

namespace {

using Rgb = std::vector<uint8_t>; // R, G, B

// One pixel (r, g, b) through a draw into a 24-bit image; the result as R, G, B.
template <typename Draw>
Rgb throughPixel(Rgb rgb, Draw draw) {
    // makeSolid takes the bytes in stored order, B then G then R for this format. The source is
    // therefore built reversed, and the destination starts black.
    Bitmap src = makeSolid(PixelFormatBRGB, 1, 1, {rgb[2], rgb[1], rgb[0]});
    Bitmap dst = makeSolid(PixelFormatBRGB, 1, 1, {0, 0, 0});
    draw(dst.get(), src.get());
    const uint8_t* p = at(*dst, 0, 0);
    // Reverses the stored bytes back to R, G, B order.
    return Rgb{p[2], p[1], p[0]};
}

// Runs the adjust draw over the single pixel at (0, 0). turn, scale and brightness are passed
// through unchanged.
Rgb adjusted(Rgb rgb, int32_t turn, int32_t scale, int32_t brightness) {
    return throughPixel(rgb, [&](ImageBitmap* d, const Image* s) {
        drawImageAdjustHsl(d, s, 0, 0, 0, 0, 1, 1, turn, scale, brightness);
    });
}

Rgb colourised(Rgb rgb, int32_t hue, int32_t saturation, int32_t brightness) {
    return throughPixel(rgb, [&](ImageBitmap* d, const Image* s) {
        drawImageColorizeHsl(d, s, 0, 0, 0, 0, 1, 1, hue, saturation, brightness);
    });
}

// ---- Hue, saturation and lightness ----------------------------------------------------------

TEST(AdjustHsl, TheTableOfKnownResults) {
    // Fixes the portable kernel form for the table. The scoped object restores the previous form
    // when the test ends.
    imagetest::ScopedKernelForm form(KernelForm::Portable);
    struct Case {
        Rgb in;
        int32_t turn, scale, brightness;
        Rgb out;
    } cases[] = {
        {{255, 0, 0}, 0, 256, 0, {255, 0, 0}},          // the identity is an exact copy
        {{200, 100, 50}, 0, 0, 0, {125, 125, 125}},     // no saturation: the lightness grey
        {{200, 100, 50}, 0, 256, -256, {0, 0, 0}},      // darkest
        {{90, 90, 90}, 0, 256, 256, {255, 255, 255}},   // brightest grey
        {{255, 0, 0}, 0, 256, 256, {255, 254, 254}},    // brightest red
        {{255, 0, 0}, 512, 256, 0, {0, 254, 0}},        // red turned by a third
        {{255, 0, 0}, 512 - 1536, 256, 0, {0, 254, 0}}, // the same turn written negative
        {{90, 90, 90}, 700, 256, 0, {90, 90, 90}},      // a grey has no hue to turn
    };
    // Scale 256 leaves a colour as it is and scale 0 removes saturation. {200, 100, 50} becomes
    // grey 125 = (200 + 50) / 2, the mean of its largest and smallest channels. Brightness ±256
    // reaches the ends, except that full red brightened gives 254 in G and B.
    for (const Case& c : cases) {
        EXPECT_EQ(adjusted(c.in, c.turn, c.scale, c.brightness), c.out)
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << " turn " << c.turn
            << " scale " << c.scale << " brightness " << c.brightness;
    }
}

// Saturation 0 gives the lightness grey: for {10, 200, 90}, (200 + 10) / 2 = 105.
TEST(ColorizeHsl, TheTableOfKnownResults) {
    // The hand-written form brightens by its own formula (toward 255 rather than 256), so the
    // table is that of the portable form; the other cases agree on every form.
    imagetest::ScopedKernelForm form(KernelForm::Portable);
    {
        struct Case {
            Rgb in;
            int32_t hue, saturation, brightness;
            Rgb out;
        } cases[] = {
            {{10, 200, 90}, 700, 0, 0, {105, 105, 105}},     // no saturation: (L, L, L)
            {{128, 128, 128}, 0, 256, 0, {255, 0, 0}},       // mid grey at full red
            {{128, 128, 128}, 512, 256, 0, {0, 255, 0}},     // ... and at green
            {{10, 200, 90}, 900, 256, 256, {255, 255, 255}}, // brightest: white for any hue
            {{10, 200, 90}, 900, 256, -256, {0, 0, 0}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(colourised(c.in, c.hue, c.saturation, c.brightness), c.out)
                << "hue " << c.hue << " saturation " << c.saturation;
        }
    }
    // The reference is computed under the portable form first. forEachKernelForm then draws the
    // same pixel under each form and compares.
    const Rgb in = {10, 200, 90};
    const Rgb portable = colourised(in, 300, 180, -70);
    forEachKernelForm([&](KernelForm) { EXPECT_EQ(colourised(in, 300, 180, -70), portable); });
}

TEST(ColorizeHsl, HuesWrapAroundTheCircle) {
    const Rgb in = {30, 160, 220};
    const std::pair<int32_t, int32_t> same[] = {
        {-1, 1535}, {3000, 1464}, {-1536, 0}, {INT32_MIN, 1536 - 2147483648LL % 1536}};
    for (const auto& [given, wrapped] : same) {
        EXPECT_EQ(colourised(in, given, 200, 10), colourised(in, wrapped, 200, 10)) << given;
        EXPECT_EQ(adjusted(in, given, 300, 10), adjusted(in, wrapped, 300, 10)) << given;
    }
    // Saturation and brightness are clamped.
    EXPECT_EQ(colourised(in, 100, 5000, 9999), colourised(in, 100, 256, 256));
    EXPECT_EQ(adjusted(in, 100, 99999, -9999), adjusted(in, 100, 2560, -256));
}

TEST(Hsl, ThirtyTwoBitImagesKeepTheSourceAlphaAndMatchTwentyFourBit) {
    imagetest::ScopedKernelForm form(KernelForm::Portable);
    // Random 32-bit source, 8 × 4, with seed 5.
    Bitmap src = makeRandom(PixelFormatBARGB, 8, 4, 5);
    // The 24-bit twin takes the first three stored bytes of each 32-bit pixel, so the colour
    // channels of the two sources match.
    Bitmap rgbSrc = makeImage(PixelFormatBRGB, 8, 4,
                              [&](int32_t x, int32_t y, int32_t c) { return at(*src, x, y)[c]; });
    for (int32_t which = 0; which < 2; ++which) {
        Bitmap dst = makeSolid(PixelFormatBARGB, 8, 4, {0, 0, 0, 0});
        Bitmap rgbDst = makeSolid(PixelFormatBRGB, 8, 4, {0, 0, 0});
        if (which == 0) {
            drawImageColorizeHsl(dst.get(), src.get(), 0, 0, 0, 0, 8, 4, 300, 180, 40);
            drawImageColorizeHsl(rgbDst.get(), rgbSrc.get(), 0, 0, 0, 0, 8, 4, 300, 180, 40);
        } else {
            drawImageAdjustHsl(dst.get(), src.get(), 0, 0, 0, 0, 8, 4, 300, 180, -40);
            drawImageAdjustHsl(rgbDst.get(), rgbSrc.get(), 0, 0, 0, 0, 8, 4, 300, 180, -40);
        }
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const Rgb p = pixel(*dst, x, y);
                // The fourth byte of the 32-bit result is the source's own, whatever the draw did
                // to the colour.
                EXPECT_EQ(p[3], at(*src, x, y)[3]);
                EXPECT_EQ(Rgb(p.begin(), p.begin() + 3), pixel(*rgbDst, x, y)) << x << "," << y;
            }
        }
    }
    // Mixed pairs draw nothing.
    Bitmap rgbDst = makeSolid(PixelFormatBRGB, 8, 4, {3, 3, 3});
    // A 24-bit destination with a 32-bit source is left unchanged by both draws.
    const auto before = snapshot(*rgbDst);
    drawImageColorizeHsl(rgbDst.get(), src.get(), 0, 0, 0, 0, 8, 4, 300, 180, 40);
    drawImageAdjustHsl(rgbDst.get(), src.get(), 0, 0, 0, 0, 8, 4, 300, 180, 40);
    EXPECT_EQ(snapshot(*rgbDst), before);
}

// ---- Noise --------------------------------------------------------------------------------

// Fixed channel codes make the noise colour the given colour, so the full path (amount taken
// as 255) shows as an exact copy of it.
TEST(Noise, TheAmountCodeDecidesBetweenNothingFullAndPartial) {
    // The arguments after the colour are the red, green and blue channel codes, the amount code,
    // the seed and the mode.
    const int32_t red = 48, green = 40, blue = 32;
    struct Case {
        Argb colour;
        int32_t amountCode;
        const char* expect; // "none", "full", "partial"
    } cases[] = {
        {0x00102030, 56, "none"}, {0xFF102030, 56, "full"}, {0x80102030, 56, "partial"},
        {0x801020FF, 32, "full"}, {0x80102030, 33, "none"}, {0xFF102030, 63, "none"},
        {0x80102000, 32, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.colour << " code " << std::dec << c.amountCode);
        Bitmap image = makeSolid(PixelFormatBRGB, 4, 4, {200, 200, 200});
        fillNoise(image.get(), 0, 0, 4, 4, c.colour, red, green, blue, c.amountCode, 7, 0);
        const Rgb p = pixel(*image, 2, 2);
        // The colour's three low bytes, lowest first, compared with the pixel's stored bytes.
        const Rgb colourBytes = {uint8_t(c.colour), uint8_t(c.colour >> 8),
                                 uint8_t(c.colour >> 16)};
        // In the table, code 56 follows the colour's top byte: 0x00 gives nothing, 0xFF the full
        // copy and 0x80 a partial mix. Code 32 follows the low byte, with 0xFF full and 0x00
        // nothing. Codes 33 and 63 draw nothing even at 0xFF.
        if (std::string(c.expect) == "none") {
            EXPECT_EQ(p, (Rgb{200, 200, 200}));
        } else if (std::string(c.expect) == "full") {
            EXPECT_EQ(p, colourBytes);
        } else {
            EXPECT_NE(p, colourBytes);
            EXPECT_NE(p, (Rgb{200, 200, 200}));
        }
    }
}

// Repeats the check for both fill functions and both formats, over the region from (1, 1) of size
// 14 × 6.
TEST(Noise, TheSameSeedGivesTheSamePixels) {
    for (bool composited : {true, false}) {
        for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
            Bitmap a = makeSolid(format, 16, 8, {50, 60, 70, 80});
            Bitmap b = clone(*a);
            Bitmap c = clone(*a);
            // Both fill functions share one signature, so one pointer can stand for either.
            const auto fill = composited ? fillNoise : fillNoiseAlt;
            fill(a.get(), 1, 1, 14, 6, 0x80FFFFFF, 0, 8, 16, 24, 1234, 3);
            fill(b.get(), 1, 1, 14, 6, 0x80FFFFFF, 0, 8, 16, 24, 1234, 3);
            // Only the seed differs from the two fills above, and the pixels must then differ.
            fill(c.get(), 1, 1, 14, 6, 0x80FFFFFF, 0, 8, 16, 24, 1235, 3);
            EXPECT_EQ(snapshot(*a), snapshot(*b));
            EXPECT_NE(snapshot(*a), snapshot(*c));
        }
    }
}

TEST(Noise, ColourOnlyKeepsAlphaAndUnknownModesDrawNothing) {
    Bitmap image = makeSolid(PixelFormatBARGB, 4, 4, {50, 60, 70, 80});
    // fillNoiseAlt with mode 0 changes colour only: each pixel's fourth byte stays 80.
    fillNoiseAlt(image.get(), 0, 0, 4, 4, 0xFFFFFFFF, 0, 8, 16, 56, 9, 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel(*image, x, y)[3], 80);
        }
    }
    const auto before = snapshot(*image);
    // Modes 13, 19, 21 and −1 leave the image byte for byte as it was, with both functions.
    for (int32_t mode : {13, 19, 21, -1}) {
        fillNoise(image.get(), 0, 0, 4, 4, 0xFFFFFFFF, 0, 8, 16, 56, 9, mode);
        fillNoiseAlt(image.get(), 0, 0, 4, 4, 0xFFFFFFFF, 0, 8, 16, 56, 9, mode);
    }
    EXPECT_EQ(snapshot(*image), before);
}

// ---- Waves --------------------------------------------------------------------------------

// A source whose pixel (x, y) is (x + 1, y + 1, 50, 255), so a drawn pixel names its source.
Bitmap numberedSource(int32_t format, int32_t w, int32_t h) {
    // Channel 0 holds x + 1 and is never 0, so a drawn pixel is never all zero, and the pixel
    // gives away its source column.
    return makeImage(format, w, h, [](int32_t x, int32_t y, int32_t c) {
        return uint8_t(c == 0 ? x + 1 : c == 1 ? y + 1 : c == 2 ? 50 : 255);
    });
}

// The source column drawn at destination (x, y), or -1 for a cleared pixel.
int32_t sourceColumnAt(const ImageBitmap& image, int32_t x, int32_t y) {
    const uint8_t* p = at(image, x, y);
    // Only a cleared pixel is all zero. An untouched pixel filled with 9s reads as column 8.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
        return -1;
    }
    return p[0] - 1;
}

TEST(Wave, AmplitudeZeroDrawsTheSourceInPlaceAndClearsTheBand) {
    Bitmap src = numberedSource(PixelFormatBARGB, 4, 3);
    Bitmap dst = makeSolid(PixelFormatBARGB, 10, 5, {9, 9, 9, 9});
    // The arguments are destination (3, 1), source rectangle (0, 0, 4, 3), amplitude 0, wavelength
    // 16, phase 0, and a band starting at column 1, 8 wide. The band spans columns 1–8, the image
    // lands on columns 3–6 of rows 1–3, and the rest of the band in those rows is cleared.
    drawImageRowShifted(dst.get(), src.get(), 3, 1, 0, 0, 4, 3, 0, 16, 0, 1, 8);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const bool band = x >= 1 && x < 9;
            const bool rows = y >= 1 && y < 4;
            if (!band || !rows) {
                EXPECT_EQ(pixel(*dst, x, y), (Rgb{9, 9, 9, 9})) << x << "," << y;
            } else {
                EXPECT_EQ(sourceColumnAt(*dst, x, y), x >= 3 && x < 7 ? x - 3 : -1)
                    << x << "," << y;
            }
        }
    }
}

// Every pixel outside the band reads 8, the untouched fill.
TEST(Wave, ABandTheWaveCannotReachIsCleared) {
    Bitmap src = numberedSource(PixelFormatBARGB, 4, 3);
    Bitmap dst = makeSolid(PixelFormatBARGB, 20, 5, {9, 9, 9, 9});
    // The image spans columns 0..3, the wave reaches 2 more: band from 6 is out of reach.
    drawImageRowShifted(dst.get(), src.get(), 0, 0, 0, 0, 4, 3, 2, 16, 30, 6, 5);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            EXPECT_EQ(sourceColumnAt(*dst, x, y), x >= 6 && x < 11 ? -1 : 8) << x << "," << y;
        }
    }
}

TEST(Wave, PhaseNinetyShiftsTheFirstRowByTheAmplitude) {
    Bitmap src = numberedSource(PixelFormatBARGB, 4, 2);
    Bitmap dst = makeSolid(PixelFormatBARGB, 30, 2, {9, 9, 9, 9});
    // The image is drawn at x 5 with amplitude 10 and phase 90. Row 0 therefore starts at column
    // 15, and column 14 is cleared.
    drawImageRowShifted(dst.get(), src.get(), 5, 0, 0, 0, 4, 2, 10, 64, 90, 0, 30);
    EXPECT_EQ(sourceColumnAt(*dst, 15, 0), 0);
    EXPECT_EQ(sourceColumnAt(*dst, 14, 0), -1);
    // The column form shifts the first column down.
    Bitmap tall = makeSolid(PixelFormatBARGB, 2, 30, {9, 9, 9, 9});
    drawImageColumnShifted(tall.get(), src.get(), 0, 5, 0, 0, 2, 2, 10, 64, 90, 0, 30);
    // The second byte holds y + 1, so 1 means source row 0, drawn 10 rows below y 5.
    EXPECT_EQ(at(*tall, 0, 15)[1], 1); // source row 0
    // The fourth byte is 0 here, so (0, 14) was cleared.
    EXPECT_EQ(at(*tall, 0, 14)[3], 0);
}

// Each row's offset must depend on its place in the image, not on the first row left visible after
// clipping.
TEST(Wave, AClippedSourceKeepsItsPhase) {
    Bitmap src = numberedSource(PixelFormatBARGB, 4, 8);
    Bitmap full = makeSolid(PixelFormatBARGB, 30, 8, {9, 9, 9, 9});
    drawImageRowShifted(full.get(), src.get(), 8, 0, 0, 0, 4, 8, 6, 5, 20, 0, 30);
    Bitmap clipped = makeSolid(PixelFormatBARGB, 30, 8, {9, 9, 9, 9});
    // Rows 3–7 stay drawable, and those rows must match the unclipped draw pixel for pixel.
    clipped->setClipRect(Rect{0, 3, 30, 5});
    drawImageRowShifted(clipped.get(), src.get(), 8, 0, 0, 0, 4, 8, 6, 5, 20, 0, 30);
    for (int32_t y = 3; y < 8; ++y) {
        for (int32_t x = 0; x < 30; ++x) {
            EXPECT_EQ(pixel(*clipped, x, y), pixel(*full, x, y)) << x << "," << y;
        }
    }
}

// The 24-bit source draws as {1, 2, 3, 255} on columns 2–4 of the band 0–7. The rest of the band
// is cleared to all zero.
TEST(Wave, TwentyFourBitSourcesAreOpaqueInTheRunOnly) {
    Bitmap src = makeSolid(PixelFormatBRGB, 3, 2, {1, 2, 3});
    Bitmap dst = makeSolid(PixelFormatBARGB, 8, 2, {9, 9, 9, 9});
    drawImageRowShifted(dst.get(), src.get(), 2, 0, 0, 0, 3, 2, 0, 10, 0, 0, 8);
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(pixel(*dst, x, 1), x >= 2 && x < 5 ? (Rgb{1, 2, 3, 255}) : (Rgb{0, 0, 0, 0}))
            << x;
    }
}

TEST(Wave, WavelengthZeroAndExtremeAmplitudesDrawSafely) {
    Bitmap src = numberedSource(PixelFormatBARGB, 4, 3);
    Bitmap dst = makeSolid(PixelFormatBARGB, 12, 3, {9, 9, 9, 9});
    // With a wavelength of 0, the image stays at column 4 in every row, and column 3 is cleared.
    drawImageRowShifted(dst.get(), src.get(), 4, 0, 0, 0, 4, 3, 5, 0, 45, 0, 12);
    // No finite offset exists: every row is drawn unshifted.
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(sourceColumnAt(*dst, 4, y), 0) << y;
        EXPECT_EQ(sourceColumnAt(*dst, 3, y), -1) << y;
    }
    // A negative amplitude shifts the other way, by at most its size.
    Bitmap neg = makeSolid(PixelFormatBARGB, 12, 1, {9, 9, 9, 9});
    // Amplitude −3 at phase 90 moves the row from column 4 to column 1.
    drawImageRowShifted(neg.get(), src.get(), 4, 0, 0, 0, 4, 1, -3, 8, 90, 0, 12);
    EXPECT_EQ(sourceColumnAt(*neg, 1, 0), 0);
    Bitmap huge = makeSolid(PixelFormatBARGB, 12, 3, {9, 9, 9, 9});
    // Only that these calls with amplitudes at the ends of the int32 range return is checked. No
    // pixel is tested.
    drawImageRowShifted(huge.get(), src.get(), 4, 0, 0, 0, 4, 3, INT32_MIN, 7, 33, 0, 12);
    drawImageColumnShifted(huge.get(), src.get(), 0, 0, 0, 0, 4, 3, INT32_MAX, 7, 33, 0, 3);
}

// For an 8-bit source, the rows the image covers keep their fill at (4, 2). With a taller
// rectangle, rows beyond the source's height are cleared, as at (4, 6).
TEST(Wave, OtherFormatsOnlyClear) {
    Bitmap src = numberedSource(PixelFormatBS, 4, 3);
    Bitmap dst = makeSolid(PixelFormatBARGB, 10, 5, {9, 9, 9, 9});
    drawImageRowShifted(dst.get(), src.get(), 3, 1, 0, 0, 4, 3, 0, 16, 0, 1, 8);
    EXPECT_EQ(pixel(*dst, 4, 2), (Rgb{9, 9, 9, 9})); // the rows the kernel would draw
    Bitmap tall = makeSolid(PixelFormatBARGB, 10, 9, {9, 9, 9, 9});
    drawImageRowShifted(tall.get(), src.get(), 3, 1, 0, 0, 4, 8, 0, 16, 0, 1, 8);
    EXPECT_EQ(pixel(*tall, 4, 6), (Rgb{0, 0, 0, 0})); // rows below the source are cleared
}

} // namespace
