// Colour fills with a blend mode, glyph coverage and the noise overlay.

#include "imagemodel/blendop.h"
#include "imagemodel/noiseparams.h"
#include "imagehelpers.h"
#include "pixelkernels/colorfillkernels.h"
#include "pixelkernels/coveragekernels.h"
#include "pixelkernels/noisekernels.h"
#include "support/image/kernelforms.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <gtest/gtest.h>
#include <vector>

using namespace kelp::image;
using namespace kernels2;
using imagetest::CanaryImage;
using imagetest::TestRandom;

namespace {

// The blend mode codes every fill entry must serve. Codes 0, 13 and 19 are left out here:
// NormalAndUnservedModes checks their entries.
const int32_t kModes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20};

// Builds a 1x1 image whose bytes come from bytes in order, through makeImage's byte index. bytes
// must hold one whole pixel: 3 bytes for BRGB, 4 for BARGB.
Bitmap solid(int32_t format, std::vector<uint8_t> bytes) {
    return makeImage(format, 1, 1, [&](int32_t, int32_t, int32_t i) { return bytes[size_t(i)]; });
}

// ---- Fills with a blend mode --------------------------------------------------------------

TEST(FillBlend, EveryEntryAppliesTheModesPerPixelOperator) {
    // A fixed seed, so each run draws the same colours and starting images and a failure repeats
    // exactly.
    TestRandom random(41);
    for (int32_t mode : kModes) {
        // false picks the 24-bit BRGB destination and true the 32-bit BARGB one, matching the
        // format chosen below.
        for (bool dst32 : {false, true}) {
            for (FillColourKind kind : {FillColourKind::Opaque, FillColourKind::Translucent}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << (dst32 ? " 32" : " 24")
                             << (kind == FillColourKind::Opaque ? " opaque" : " translucent"));
                // Every combination of a listed mode, depth and colour kind must have an entry, so
                // a null here ends the whole test at once.
                const FillBlendEntry entry = fillBlendEntry(mode, dst32, kind);
                ASSERT_NE(entry, nullptr);
                const int32_t format = dst32 ? PixelFormatBARGB : PixelFormatBRGB;
                for (int round = 0; round < 8; ++round) {
                    // Opaque colours carry alpha 255. Translucent ones take 1 to 254, so neither 0
                    // nor 255 reaches the translucent entry.
                    const uint8_t alpha =
                        kind == FillColourKind::Opaque ? 255 : uint8_t(random.range(1, 254));
                    const Argb colour = (Argb(alpha) << 24) | (random.next() & 0xFFFFFF);
                    // The destination gets random contents under its own seed. expected is
                    // overwritten with a copy of it, so the reference and the kernel start from
                    // the same pixels.
                    CanaryImage dst(format, 7, 3, random.next());
                    Bitmap expected = imagetest::makeRandomImage(format, 7, 3, 1);
                    copyPixels(*expected, dst.image());
                    // Fills the 5x2 rectangle at (1,1), columns 1 to 5 and rows 1 to 2 of the 7x3
                    // image. Column 0, column 6 and row 0 must keep their bytes.
                    entry(dst.image(), FillJob(&dst.image(), 1, 1, 5, 2, colour));
                    uint8_t c[4];
                    // c holds the colour in the destination's byte order (B, G, R, then A, as the
                    // Values cases show), the form the per-pixel operators take as their source.
                    storeArgb(c, colour);
                    // Reference: applies the mode's per-pixel operator to each pixel of the same
                    // rectangle. The operator is chosen by destination depth and by whether the
                    // colour goes in as RGB (opaque) or ARGB (translucent).
                    for (int32_t y = 1; y < 3; ++y) {
                        for (int32_t x = 1; x < 6; ++x) {
                            uint8_t* d = at(*expected, x, y);
                            if (!dst32) {
                                (kind == FillColourKind::Opaque ? selectBlendOpRgbFromRgb(mode)
                                                                : selectBlendOpRgbFromArgb(mode))
                                    .op(d, c);
                            } else {
                                (kind == FillColourKind::Opaque ? selectBlendOpArgbFromRgb(mode)
                                                                : selectBlendOpArgbFromArgb(mode))
                                    .op(d, c);
                            }
                        }
                    }
                    // Compares the whole image, so a write outside the rectangle fails as surely
                    // as a wrong pixel inside it.
                    ASSERT_TRUE(imagetest::pixelsEqual(*expected, dst.image()));
                }
            }
        }
    }
}

// Mode 0 has an entry only for a translucent colour on a 32-bit destination; its opaque and 24-bit
// forms return null. Modes outside the served set return null at either depth.
TEST(FillBlend, NormalAndUnservedModes) {
    EXPECT_NE(fillBlendEntry(0, true, FillColourKind::Translucent), nullptr);
    EXPECT_EQ(fillBlendEntry(0, true, FillColourKind::Opaque), nullptr);
    EXPECT_EQ(fillBlendEntry(0, false, FillColourKind::Translucent), nullptr);
    for (int32_t mode : {-1, 13, 19, 21, 1000}) {
        EXPECT_EQ(fillBlendEntry(mode, true, FillColourKind::Translucent), nullptr) << mode;
        EXPECT_EQ(fillBlendEntry(mode, false, FillColourKind::Opaque), nullptr) << mode;
    }
}

TEST(FillBlend, Values) {
    struct Case {
        const char* name;
        int32_t mode;
        bool dst32;
        FillColourKind kind;
        Argb colour;
        std::vector<uint8_t> d, expected;
    };
    // Each case fills one pixel, and bytes run B, G, R (and A). For weighted add on 24-bit, G is
    // 200 + 100*128/255 = 250, R is 250 + 255*128/255 and saturates at 255, and B is 10 +
    // 1*128/255, which stays 10. On 32-bit each destination channel is first scaled by its alpha,
    // 100*51/255 = 20, then 10 is added to give 30, and the alpha becomes 255.
    const Case cases[] = {
        {"add keeps white white",
         1,
         false,
         FillColourKind::Opaque,
         0xFF123456,
         {255, 255, 255},
         {255, 255, 255}},
        {"weighted add at alpha 128 adds s * 128 / 255",
         20,
         false,
         FillColourKind::Translucent,
         0x80FF6401,
         {10, 200, 250},
         {10, 250, 255}},
        {"an opaque colour on a transparent pixel",
         2,
         true,
         FillColourKind::Opaque,
         0xFF112233,
         {200, 100, 50, 0},
         {0x33, 0x22, 0x11, 255}},
        {"a translucent colour on a transparent pixel",
         3,
         true,
         FillColourKind::Translucent,
         0x40112233,
         {200, 100, 50, 0},
         {0x33, 0x22, 0x11, 0x40}},
        {"weighted add on 32-bit weights the destination",
         20,
         true,
         FillColourKind::Opaque,
         0xFF0A0A0A,
         {255, 100, 0, 51},
         {61, 30, 10, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap dst = solid(c.dst32 ? PixelFormatBARGB : PixelFormatBRGB, c.d);
        // The entry is called without a null check; EveryEntryAppliesTheModesPerPixelOperator
        // already requires an entry for each mode, depth and kind used here.
        fillBlendEntry(c.mode, c.dst32, c.kind)(*dst, FillJob(dst.get(), 0, 0, 1, 1, c.colour));
        EXPECT_EQ(pixel(*dst, 0, 0), c.expected);
    }
}

TEST(FillBlend, KeepAlphaFillBlendsColoursOnly) {
    // Bytes are B 0, G 100, R 200 with alpha 77. The colour stores as B 255, G 0, R 255 at alpha
    // 128, and the alpha byte must stay 77.
    Bitmap dst = solid(PixelFormatBARGB, {0, 100, 200, 77});
    fillKeepAlphaArgb32(*dst, FillJob(dst.get(), 0, 0, 1, 1, 0x80FF00FF));
    // d + (((s - d) * 128) >> 8): 0 -> 127, 100 -> 50, 200 -> 227.
    EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{127, 50, 227, 77}));
}

TEST(FillBlend, EmptyRectanglesWriteNothing) {
    CanaryImage dst(PixelFormatBARGB, 4, 4, 42);
    const std::vector<uint8_t> before = snapshot(dst.image());
    const FillBlendEntry entry = fillBlendEntry(5, true, FillColourKind::Translucent);
    // Width 0 and then height -1: both rectangles are empty, so neither call may change a byte.
    entry(dst.image(), FillJob(&dst.image(), 0, 0, 0, 4, 0x80FFFFFF));
    entry(dst.image(), FillJob(&dst.image(), 0, 0, 4, -1, 0x80FFFFFF));
    EXPECT_EQ(snapshot(dst.image()), before);
}

// ---- Glyph coverage -----------------------------------------------------------------------

Bitmap coverageOf(std::vector<uint8_t> values) {
    // A one-row grey (BS) image with one coverage byte per column, passed to the glyph jobs as
    // their mask.
    return makeImage(PixelFormatBS, int32_t(values.size()), 1,
                     [&](int32_t x, int32_t, int32_t) { return values[size_t(x)]; });
}

TEST(Coverage, ZeroCoverageLeavesEveryPixel) {
    Bitmap coverage = coverageOf({0, 0, 0, 0});
    // Opaque white, a translucent colour and a fully transparent one; with zero coverage none of
    // them may change a pixel.
    for (Argb colour : {0xFFFFFFFFu, 0x80FF8040u, 0x00FFFFFFu}) {
        // Runs the body once per kernel form, so both the portable and the hand-written kernels
        // must leave the pixels.
        imagetest::forEachKernelForm([&](imagetest::KernelForm) {
            for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
                Bitmap dst = imagetest::makeRandomImage(format, 4, 1, 43);
                if (format == PixelFormatBARGB) {
                    for (int32_t x = 0; x < 4; ++x) {
                        at(*dst, x, 0)[3] = uint8_t(1 + 80 * x); // the composites keep da > 0
                    }
                }
                const std::vector<uint8_t> before = snapshot(*dst);
                const GlyphJob job(dst.get(), 0, 0, 0, 0, 4, 1, colour,
                                   static_cast<ImageBS*>(coverage.get()));
                (format == PixelFormatBRGB ? coverageEntryRgb24 : coverageEntryArgb32)(job);
                EXPECT_EQ(snapshot(*dst), before);
            }
        });
    }
}

TEST(Coverage, FullCoverageOfWhiteOnBlack) {
    Bitmap coverage = coverageOf({255});
    const auto* bs = static_cast<ImageBS*>(coverage.get());
    imagetest::forEachKernelForm([&](imagetest::KernelForm form) {
        Bitmap rgb = solid(PixelFormatBRGB, {0, 0, 0});
        coverageEntryRgb24(GlyphJob(rgb.get(), 0, 0, 0, 0, 1, 1, 0xFFFFFFFF, bs));
        // The portable kernel shifts by 8 and stops at 254; the hand-written one writes the
        // colour at full coverage.
        const uint8_t v = form == imagetest::KernelForm::Portable ? 254 : 255;
        EXPECT_EQ(pixel(*rgb, 0, 0), (std::vector<uint8_t>{v, v, v}));
        // An opaque black 32-bit pixel becomes opaque white in both forms, unlike the 24-bit
        // portable result of 254.
        Bitmap argb = solid(PixelFormatBARGB, {0, 0, 0, 255});
        coverageEntryArgb32(GlyphJob(argb.get(), 0, 0, 0, 0, 1, 1, 0xFFFFFFFF, bs));
        EXPECT_EQ(pixel(*argb, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
    });
}

TEST(Coverage, TranslucentColours) {
    Bitmap coverage = coverageOf({255, 128});
    const auto* bs = static_cast<ImageBS*>(coverage.get());
    Bitmap rgb = makeImage(PixelFormatBRGB, 2, 1, [](int32_t, int32_t, int32_t) { return 0; });
    coverageEntryRgb24(GlyphJob(rgb.get(), 0, 0, 0, 0, 2, 1, 0x80FFFFFF, bs));
    // k = v * 128 / 255: 128 and 64; 255 * k >> 8: 127 and 63.
    EXPECT_EQ(snapshot(*rgb), (std::vector<uint8_t>{127, 127, 127, 63, 63, 63}));
    // Starting bytes are 0 and 9; any values would do, because alpha 0 must leave them.
    Bitmap same =
        makeImage(PixelFormatBRGB, 2, 1, [](int32_t x, int32_t, int32_t) { return 9 * x; });
    const std::vector<uint8_t> before = snapshot(*same);
    coverageEntryRgb24(GlyphJob(same.get(), 0, 0, 0, 0, 2, 1, 0x00FFFFFF, bs));
    EXPECT_EQ(snapshot(*same), before) << "alpha 0 changes nothing";
    // On a transparent black 32-bit pixel the colour's channels are written whole and only the
    // alpha carries the coverage: 128 at full coverage and 128*128/255 = 64 at coverage 128.
    Bitmap argb = makeImage(PixelFormatBARGB, 2, 1, [](int32_t, int32_t, int32_t) { return 0; });
    coverageEntryArgb32(GlyphJob(argb.get(), 0, 0, 0, 0, 2, 1, 0x80FF0000, bs));
    // A transparent destination takes the colour with alpha 128 * v / 255.
    EXPECT_EQ(pixel(*argb, 0, 0), (std::vector<uint8_t>{0, 0, 255, 128}));
    EXPECT_EQ(pixel(*argb, 1, 0), (std::vector<uint8_t>{0, 0, 255, 64}));
}

// ---- Noise --------------------------------------------------------------------------------

NoiseJob noiseJob(ImageBitmap& dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
                  int32_t r, int32_t g, int32_t b, int32_t amount, uint32_t seed = 1234) {
    // Lets the tests leave out the seed, which defaults to 1234. The three channel codes and the
    // amount code follow the colour.
    return NoiseJob(&dst, x, y, w, h, colour, r, g, b, amount, seed);
}

TEST(Noise, FixedZeroAmountsLeaveTheImage) {
    struct Case {
        Argb colour;
        int32_t amount;
    };
    // Each amount code reads a colour byte that is zero here: 32 the blue byte, 40 green, 48 red
    // and 56 alpha, as the later tests show. Codes 33 and 63 on an all-ones colour must also leave
    // the image, so they give no amount.
    const Case cases[] = {{0xFFFFFF00, 32}, {0xFFFF00FF, 40}, {0xFF00FFFF, 48},
                          {0x00FFFFFF, 56}, {0xFFFFFFFF, 33}, {0xFFFFFFFF, 63}};
    for (const Case& c : cases) {
        for (NoiseFamily family : {NoiseFamily::Composited, NoiseFamily::ColourOnly}) {
            // Besides members of the blend range, modes 0 and 20 are covered. The gate is called
            // without a null check, so each of these modes must have one.
            for (int32_t mode : {0, 1, 5, 12, 20}) {
                for (bool dst32 : {false, true}) {
                    CanaryImage dst(dst32 ? PixelFormatBARGB : PixelFormatBRGB, 5, 3, 44);
                    const std::vector<uint8_t> before = snapshot(dst.image());
                    fillNoiseGateFor(family, mode, dst32)(
                        dst.image(),
                        noiseJob(dst.image(), 0, 0, 5, 3, c.colour, 0, 8, 16, c.amount));
                    EXPECT_EQ(snapshot(dst.image()), before) << c.amount << " mode " << mode;
                }
            }
        }
    }
}

TEST(Noise, TheFullPathTreatsTheColourAsOpaque) {
    // Alpha 100, red code 56, amount code 32 (the blue byte).
    Bitmap full = solid(PixelFormatBRGB, {0, 0, 0});
    // Amount byte 0xFF takes the full path, where the colour counts as opaque. Code 56 then yields
    // 255 in red rather than the colour's alpha of 100.
    fillNoiseGateFor(NoiseFamily::Composited, 0,
                     false)(*full, noiseJob(*full, 0, 0, 1, 1, 0x640000FF, 56, 56, 56, 32));
    EXPECT_EQ(at(*full, 0, 0)[2], 255);
    Bitmap partial = solid(PixelFormatBARGB, {0, 0, 0, 0});
    // Amount byte 0xFE takes the partial path: code 56 yields the real alpha of 100 in every
    // channel, and the transparent pixel's alpha becomes 254.
    fillNoiseGateFor(NoiseFamily::Composited, 0,
                     true)(*partial, noiseJob(*partial, 0, 0, 1, 1, 0x640000FE, 56, 56, 56, 32));
    EXPECT_EQ(pixel(*partial, 0, 0), (std::vector<uint8_t>{100, 100, 100, 254}));
}

uint8_t byteOf(uint32_t v, int32_t shift) {
    // Shifts the value as a signed 32-bit integer, so at shift 28 the bits above bit 31 repeat bit
    // 31 (checked in ACounterStartingAtTheWidthWrapsAtOnce). The low byte of the result is the
    // channel value.
    return uint8_t(int32_t(v) >> shift);
}

TEST(Noise, EachPixelHashesItsLineAndCounter) {
    const uint32_t seed = 99;
    // Reference hashing: each row hashes seedHash + y, and each pixel hashes that row hash plus
    // its column counter.
    const uint32_t seedHash = noiseHash(seed);
    Bitmap dst = makeImage(PixelFormatBRGB, 4, 2, [](int32_t, int32_t, int32_t) { return 0; });
    // Colour alpha 0xFF with amount code 56 takes the full path, so each channel must be the raw
    // hash byte its code names, with nothing of the black destination mixed in.
    fillNoiseGateFor(NoiseFamily::ColourOnly, 0,
                     false)(*dst, noiseJob(*dst, 0, 0, 4, 2, 0xFF000000, 0, 8, 16, 56, seed));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t v = noiseHash(noiseHash(seedHash + uint32_t(y)) + uint32_t(x));
            // Blue code 16, green 8, red 0.
            EXPECT_EQ(pixel(*dst, x, y),
                      (std::vector<uint8_t>{byteOf(v, 16), byteOf(v, 8), byteOf(v, 0)}))
                << x << "," << y;
        }
    }
}

TEST(Noise, ACounterStartingAtTheWidthWrapsAtOnce) {
    const uint32_t seedHash = noiseHash(7);
    Bitmap dst = makeImage(PixelFormatBRGB, 8, 3, [](int32_t, int32_t, int32_t) { return 0; });
    fillNoiseGateFor(NoiseFamily::ColourOnly, 0,
                     false)(*dst, noiseJob(*dst, 4, 1, 4, 1, 0xFF000000, 28, 28, 28, 56, 7));
    const uint32_t first = noiseHash(noiseHash(seedHash + 1) + 4);
    const uint32_t second = noiseHash(noiseHash(seedHash + 2) + 0);
    EXPECT_EQ(at(*dst, 4, 1)[0], byteOf(first, 28));
    EXPECT_EQ(at(*dst, 5, 1)[0], byteOf(second, 28));
    // Code 28: bits 28-31 in the low nibble, copies of bit 31 above.
    const uint8_t b = byteOf(first, 28);
    EXPECT_EQ(b & 0x0F, (first >> 28) & 0x0F);
    EXPECT_EQ(b >> 4, (first & 0x80000000u) ? 0x0F : 0);
}

template <NoiseFamily Family, int Mode, int Bytes>
std::vector<uint8_t> partialOnce(std::vector<uint8_t> d, Argb colour, int32_t code,
                                 int32_t amountCode) {
    // Calls the partial row kernel directly, bypassing the gate's choice between paths. One code
    // drives all three channels, and amountCode names the amount byte.
    Bitmap dst = solid(Bytes == 4 ? PixelFormatBARGB : PixelFormatBRGB, d);
    NoiseParams<NoiseOp<Mode>> params;
    params.initArgb(colour, NoiseOp<Mode>{}, code, code, code, amountCode, 0, 0, 1, 5);
    // One row of one pixel, starting at the image's first pixel with the image's own pitch.
    fillNoiseRowsPartial<Family, Mode, Bytes>(at(*dst, 0, 0), dst->pitch(), 1, 1, params);
    return pixel(*dst, 0, 0);
}

template <NoiseFamily Family, int Mode, int Bytes>
std::vector<uint8_t> fullOnce(std::vector<uint8_t> d, Argb colour, int32_t code) {
    Bitmap dst = solid(Bytes == 4 ? PixelFormatBARGB : PixelFormatBRGB, d);
    // Goes through the gate with amount code 56. Every caller passes a colour with alpha 0xFF,
    // which takes the full path.
    fillNoiseGateFor(Family, Mode,
                     Bytes == 4)(*dst, noiseJob(*dst, 0, 0, 1, 1, colour, code, code, code, 56));
    return pixel(*dst, 0, 0);
}

TEST(Noise, CombiningValues) {
    using V = std::vector<uint8_t>;
    constexpr auto Alt = NoiseFamily::ColourOnly;
    constexpr auto Comp = NoiseFamily::Composited;
    // Mode 0, partial, 24-bit: the shift stops one short.
    EXPECT_EQ((partialOnce<Alt, 0, 3>({0, 0, 0}, 0xFFFF0000, 48, 56)), (V{254, 254, 254}));
    EXPECT_EQ((partialOnce<Alt, 0, 3>({200, 200, 200}, 0x80000000, 48, 56)), (V{100, 100, 100}));
    // Mode 12.
    EXPECT_EQ((fullOnce<Alt, 12, 3>({255, 255, 255}, 0xFFFF0000, 48)), (V{0, 0, 0}));
    EXPECT_EQ((fullOnce<Alt, 12, 3>({128, 128, 128}, 0xFF800000, 48)), (V{126, 126, 126}));
    // Composited, partial, amount 0 on a transparent pixel: everything 0; colour-only leaves it.
    EXPECT_EQ((partialOnce<Comp, 1, 4>({10, 20, 30, 0}, 0x00FF0000, 48, 56)), (V{0, 0, 0, 0}));
    EXPECT_EQ((partialOnce<Alt, 1, 4>({10, 20, 30, 0}, 0x00FF0000, 48, 56)), (V{10, 20, 30, 0}));
    // Mode 20.
    EXPECT_EQ((partialOnce<Alt, 20, 3>({10, 10, 250}, 0x80640000, 48, 56)), (V{60, 60, 255}));
    EXPECT_EQ((partialOnce<Comp, 20, 4>({255, 255, 255, 51}, 0x80640000, 48, 56)),
              (V{101, 101, 101, 255}));
}

TEST(Noise, FullCompositedNoiseMakesATransparentPixelTheNoiseColour) {
    // Every served noise mode, 0 to 12 and 20. On a transparent destination each must write the
    // noise colour itself at alpha 255.
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20}) {
        Bitmap dst = solid(PixelFormatBARGB, {10, 200, 30, 0});
        // Amount code 56 reads alpha 0xFF, so the full path runs.
        fillNoiseGateFor(NoiseFamily::Composited, mode,
                         true)(*dst, noiseJob(*dst, 0, 0, 1, 1, 0xFF405060, 32, 40, 48, 56));
        // Red code 32 takes the blue byte, green 40 the green byte, blue 48 the red byte.
        EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{0x40, 0x50, 0x60, 255})) << mode;
    }
}

TEST(Noise, ColourOnlyNeverChangesAlphaAndBothFamiliesAgreeOn24Bit) {
    TestRandom random(45);
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20}) {
        for (int round = 0; round < 4; ++round) {
            const Argb colour = random.next();
            // Three channel codes from 0 to 63 and an amount code from 0 to 31, all random.
            const int32_t codes[4] = {random.range(0, 63), random.range(0, 63), random.range(0, 63),
                                      random.range(0, 31)};
            CanaryImage argb(PixelFormatBARGB, 9, 4, random.next());
            Bitmap before = imagetest::makeRandomImage(PixelFormatBARGB, 9, 4, 1);
            // before keeps the starting pixels, so every pixel's alpha, inside and outside the 7x3
            // job rectangle, can be compared after the call.
            copyPixels(*before, argb.image());
            fillNoiseGateFor(NoiseFamily::ColourOnly, mode, true)(
                argb.image(),
                noiseJob(argb.image(), 1, 1, 7, 3, colour, codes[0], codes[1], codes[2], codes[3]));
            for (int32_t y = 0; y < 4; ++y) {
                for (int32_t x = 0; x < 9; ++x) {
                    ASSERT_EQ(at(argb.image(), x, y)[3], at(*before, x, y)[3]) << mode;
                }
            }
            // Both 24-bit images are built with the same seed, so they start equal and any
            // difference comes from the family.
            CanaryImage a(PixelFormatBRGB, 9, 4, round);
            CanaryImage b(PixelFormatBRGB, 9, 4, round);
            for (auto [image, family] :
                 {std::pair{&a, NoiseFamily::ColourOnly}, std::pair{&b, NoiseFamily::Composited}}) {
                fillNoiseGateFor(family, mode, false)(
                    image->image(), noiseJob(image->image(), 1, 1, 7, 3, colour, codes[0], codes[1],
                                             codes[2], codes[3]));
            }
            ASSERT_TRUE(imagetest::pixelsEqual(a.image(), b.image())) << mode;
        }
    }
}

TEST(Noise, UnservedModesHaveNoGate) {
    // Modes next to the served ranges, and one below them, return no gate in either family.
    for (int32_t mode : {-1, 13, 19, 21}) {
        EXPECT_EQ(fillNoiseGateFor(NoiseFamily::Composited, mode, true), nullptr);
        EXPECT_EQ(fillNoiseGateFor(NoiseFamily::ColourOnly, mode, false), nullptr);
    }
}

} // namespace
