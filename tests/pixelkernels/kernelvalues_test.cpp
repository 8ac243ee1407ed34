// Values of the kernels on small fixtures: the rounding of the blend step, the special cases
// at alpha 0 and 255, the byte layout of the copies, fills and conversions, the stretch
// mapping, the dither patterns and the colour transforms.

#include "kernelharness.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/coloradjustkernels.h"
#include "pixelkernels/compositekernels32.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/stretchkernels24.h"
#include "pixelkernels/twosourcekernels.h"
#include "support/image/testimages.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

using namespace kelp::image;
using kerneltest::PaddedRows;
using kerneltest::sameBytes;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Copies, conversions, fills, inversion ----------------------------------------------------

TEST(CopyKernels, ConversionsKeepOrSetAlphaAsStated) {
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    uint8_t argb[8] = {9, 9, 9, 200, 9, 9, 9, 0};
    convertRgb24ToArgb32(argb, 8, rgb, 6, 2, 1);
    EXPECT_EQ(Bytes(argb, argb + 8), (Bytes{1, 2, 3, 200, 4, 5, 6, 0}));
    for (auto kernel : {convertRgb24ToArgb32Opaque, convertRgb24ToArgb32OpaqueScalar}) {
        uint8_t opaque[8] = {9, 9, 9, 200, 9, 9, 9, 0};
        kernel(opaque, 8, rgb, 6, 2, 1);
        EXPECT_EQ(Bytes(opaque, opaque + 8), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    }
    uint8_t back[6] = {};
    const uint8_t src32[8] = {10, 20, 30, 0, 40, 50, 60, 128};
    convertArgb32ToRgb24(back, 6, src32, 8, 2, 1);
    EXPECT_EQ(Bytes(back, back + 6), (Bytes{10, 20, 30, 40, 50, 60}));
    // The colour copy of a transparent source keeps the destination's alpha 200.
    uint8_t keep[4] = {0, 0, 0, 200};
    const uint8_t clear[4] = {70, 80, 90, 0};
    copyColorArgb32(keep, 4, clear, 4, 1, 1);
    EXPECT_EQ(Bytes(keep, keep + 4), (Bytes{70, 80, 90, 200}));
}

TEST(CopyKernels, RowCopiesAcrossPitchesAndDirections) {
    imagetest::TestRandom random(1);
    for (int32_t n : {1, 3, 15, 16, 17, 63, 64, 65, 200}) {
        for (int32_t align : {0, 1, 2, 3, 13}) {
            PaddedRows src(n, 4, 5, true);
            src.fillRandom(random);
            PaddedRows a(n, 4, align), b(n, 4, align, true);
            copyRows(a.data(), a.pitch(), src.data(), src.pitch(), n, 4);
            copyRowsMmx(b.data(), b.pitch(), src.data(), src.pitch(), n, 4);
            EXPECT_TRUE(sameBytes(src.bytes(), a.bytes())) << n << " " << align;
            EXPECT_TRUE(sameBytes(src.bytes(), b.bytes())) << n << " " << align;
            EXPECT_TRUE(a.canariesIntact());
            EXPECT_TRUE(b.canariesIntact());
        }
    }
}

TEST(CopyKernels, FillsWriteTheirBytesAndNothingElse) {
    const Argb colour = 0x80112233u; // memory B 0x33, G 0x22, R 0x11, A 0x80
    for (int32_t w : {1, 2, 5, 16, 17, 33}) {
        for (int32_t align = 0; align < 4; ++align) {
            PaddedRows rgb(3 * w, 3, align);
            fillRgb24(rgb.data(), rgb.pitch(), w, 3, colour);
            Bytes expected;
            for (int32_t i = 0; i < 3 * w; ++i) {
                expected.push_back(std::array<uint8_t, 3>{0x33, 0x22, 0x11}[size_t(i % 3)]);
            }
            for (int32_t y = 0; y < 3; ++y) {
                EXPECT_EQ(Bytes(rgb.row(y), rgb.row(y) + 3 * w), expected) << w << " " << align;
            }
            EXPECT_TRUE(rgb.canariesIntact()) << w << " " << align;

            PaddedRows argb(4 * w, 2, align * 4);
            fillArgb32(argb.data(), argb.pitch(), w, 2, colour);
            for (int32_t x = 0; x < w; ++x) {
                EXPECT_EQ(loadArgb(argb.row(1) + 4 * x), colour);
            }
            EXPECT_TRUE(argb.canariesIntact());

            PaddedRows grey(w, 2, align);
            fillGray8(grey.data(), grey.pitch(), w, 2, 0x1A7);
            EXPECT_EQ(grey.bytes(), Bytes(size_t(2 * w), 0xA7));
            EXPECT_TRUE(grey.canariesIntact());
        }
    }
}

TEST(CopyKernels, KeepAlphaFillOfTransparentImageStaysTransparent) {
    uint8_t pixels[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 77};
    fillColorKeepAlphaArgb32(pixels, 12, 3, 1, 0xFFA0B0C0u);
    EXPECT_EQ(Bytes(pixels, pixels + 12),
              (Bytes{0xC0, 0xB0, 0xA0, 0, 0xC0, 0xB0, 0xA0, 0, 0xC0, 0xB0, 0xA0, 77}));
}

TEST(CopyKernels, InvertTwiceRestores) {
    imagetest::TestRandom random(2);
    for (int32_t w : {1, 5, 6, 21}) {
        PaddedRows rows(3 * w, 3, 1, true);
        rows.fillRandom(random);
        const Bytes before = rows.bytes();
        invertRgb24(rows.data(), rows.pitch(), w, 3);
        const Bytes once = rows.bytes();
        for (size_t i = 0; i < once.size(); ++i) {
            ASSERT_EQ(once[i], uint8_t(~before[i]));
        }
        invertRgb24(rows.data(), rows.pitch(), w, 3);
        EXPECT_EQ(rows.bytes(), before);
        EXPECT_TRUE(rows.canariesIntact());
    }
}

// ---- 24-bit blends ----------------------------------------------------------------------------

TEST(BlendKernels24, BlendStepRoundsDown) {
    struct Case {
        uint8_t d, s;
        int32_t o;
        uint8_t expected;
    };
    const Case cases[] = {{0, 255, 128, 127}, {255, 0, 128, 127}, {0, 255, 255, 254},
                          {10, 9, 128, 9},    {9, 10, 128, 9},    {200, 200, 77, 200}};
    for (const Case& c : cases) {
        for (auto kernel : {blitRgb24Opacity, blitRgb24OpacityMmx, blitRgb24OpacityMmxScalar}) {
            uint8_t d[3] = {c.d, c.d, c.d};
            const uint8_t s[3] = {c.s, c.s, c.s};
            kernel(d, 3, s, 3, 1, 1, c.o);
            EXPECT_EQ(d[1], c.expected) << int(c.d) << " " << int(c.s) << " " << c.o;
        }
    }
}

TEST(BlendKernels24, ArgbSourceAlphaCases) {
    // Alpha 1 at opacity 200 gives a = 0: nothing changes in either form.
    const uint8_t faint[4] = {255, 255, 255, 1};
    for (auto kernel : {blendArgb32OverRgb24Opacity, blendArgb32OverRgb24OpacityMmx}) {
        uint8_t d[3] = {10, 20, 30};
        kernel(d, 3, faint, 4, 1, 1, 200);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{10, 20, 30}));
    }
    // Without opacity: alpha 255 copies, alpha 0 leaves, alpha 128 blends.
    const uint8_t src[12] = {200, 100, 0, 255, 200, 100, 0, 0, 200, 100, 0, 128};
    for (auto kernel : {blendArgb32OverRgb24, blendArgb32OverRgb24Mmx}) {
        uint8_t d[9] = {0, 0, 255, 0, 0, 255, 0, 0, 255};
        kernel(d, 9, src, 12, 3, 1);
        EXPECT_EQ(Bytes(d, d + 9), (Bytes{200, 100, 0, 0, 0, 255, 100, 50, 127}));
    }
}

TEST(BlendKernels24, TintCases) {
    // Tint alpha 0 and source alpha 255: the source's colour.
    const uint8_t src[4] = {40, 50, 60, 255};
    uint8_t d[3] = {1, 2, 3};
    tintArgb32OverRgb24Mmx(d, 3, src, 4, 1, 1, 0x00FFFFFFu);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{40, 50, 60}));
    // The 24-bit tint ignores the destination; alpha 255 toward 255 from 0 gives 254.
    const uint8_t black[6] = {0, 0, 0, 0, 0, 0};
    for (int form = 0; form < 2; ++form) {
        uint8_t out[6] = {9, 9, 9, 9, 9, 9};
        if (form == 0) {
            tintRgb24(out, 6, 2, 1, black, 6, 0xFFFFFFFFu);
        } else {
            tintRgb24Mmx(out, 6, black, 6, 2, 1, 0xFFFFFFFFu);
        }
        EXPECT_EQ(Bytes(out, out + 6), Bytes(6, 254));
        const uint8_t pair[6] = {40, 50, 60, 70, 80, 90};
        if (form == 0) {
            tintRgb24(out, 6, 2, 1, pair, 6, 0x00FFFFFFu);
        } else {
            tintRgb24Mmx(out, 6, pair, 6, 2, 1, 0x00FFFFFFu);
        }
        EXPECT_EQ(Bytes(out, out + 6), Bytes(pair, pair + 6));
    }
}

TEST(BlendKernels24, GlyphCoverage) {
    const uint8_t coverage[3] = {0, 255, 128};
    uint8_t d[9] = {10, 10, 10, 10, 10, 10, 0, 0, 0};
    glyphRgb24Mmx(d, 9, coverage, 3, 3, 1, 0x00FF8040u);
    EXPECT_EQ(Bytes(d, d + 9), (Bytes{10, 10, 10, 0x40, 0x80, 0xFF, 32, 64, 127}));
}

TEST(BlendKernels24, SpanRowsDrawOnlyWhatExists) {
    // One row: a transparent run of 2, a 3-byte run of 2, a 4-byte run of 1, a run of length 0
    // and nothing after: 5 pixels where the row asks for 8.
    std::vector<uint8_t> block = {4, 0, 0, 0, 4, 0};
    auto put16 = [&block](uint16_t v) {
        block.push_back(uint8_t(v));
        block.push_back(uint8_t(v >> 8));
    };
    put16(2);
    put16(uint16_t(2 | kSpanRunHasPixels));
    block.insert(block.end(), {1, 2, 3, 4, 5, 6});
    put16(uint16_t(1 | kSpanRunHasPixels | kSpanRunHasAlpha));
    block.insert(block.end(), {255, 255, 255, 128});
    put16(uint16_t(kSpanRunHasPixels));
    for (int form = 0; form < 3; ++form) {
        uint8_t d[24];
        std::fill(d, d + 24, 0);
        auto run = form == 0   ? blendSpansOverRgb24
                   : form == 1 ? blendSpansOverRgb24Mmx
                               : blendSpansOverRgb24MmxScalar;
        run(d, 24, block.data(), 0, 0, 8, 1);
        EXPECT_EQ(Bytes(d, d + 24), (Bytes{0,   0,   0,   0, 0, 0, 1, 2, 3, 4, 5, 6,
                                           127, 127, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
            << form;
        // Skipping 3 pixels enters the 3-byte run one pixel in.
        std::fill(d, d + 24, 0);
        run(d, 24, block.data(), 3, 0, 2, 1);
        EXPECT_EQ(Bytes(d, d + 6), (Bytes{4, 5, 6, 127, 127, 127})) << form;
    }
}

// ---- Stretches --------------------------------------------------------------------------------

// The source columns a stretched row reads, found by stretching a row of distinct pixels.
std::vector<int> stretchedColumns(int32_t dw, int32_t sw, int32_t clipLeft, int32_t clipRight) {
    std::vector<uint8_t> src(size_t(sw) * 3);
    for (int32_t i = 0; i < sw; ++i) {
        src[size_t(i) * 3] = uint8_t(i);
    }
    std::vector<uint8_t> dst(size_t(dw) * 3, 0xEE);
    stretchRgb24(dst.data(), 0, src.data(), 0, dw, 1, sw, 1, clipLeft, 0, clipRight, 0);
    std::vector<int> columns;
    for (int32_t i = 0; i < dw; ++i) {
        columns.push_back(dst[size_t(i) * 3] == 0xEE ? -1 : dst[size_t(i) * 3]);
    }
    return columns;
}

TEST(StretchKernels24, NearestMapping) {
    EXPECT_EQ(stretchedColumns(5, 2, 0, 0), (std::vector<int>{0, 0, 0, 1, 1}));
    // Clipped on the left by 3: the first drawn column reads floor(3 * 7 / 10) = 2.
    EXPECT_EQ(stretchedColumns(10, 7, 3, 2), (std::vector<int>{-1, -1, -1, 2, 2, 3, 4, 4, -1, -1}));
    EXPECT_EQ(stretchedColumns(3, 9, 0, 0), (std::vector<int>{0, 3, 6}));
}

TEST(StretchKernels24, BoxReduction) {
    // A 4 x 4 source with pixel value 10 * row + column in every channel.
    uint8_t src[48];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 3; ++c) {
                src[y * 12 + x * 3 + c] = uint8_t(10 * y + x);
            }
        }
    }
    uint8_t half[12];
    boxDownscaleRgb24(half, 6, src, 12, 2, 2, 4, 4, 0, 0, 0, 0);
    // Block means: (0+1+10+11)/4 = 5, (2+3+12+13)/4 = 7, 25, 27.
    EXPECT_EQ(Bytes({half[0], half[3], half[6], half[9]}), (Bytes{5, 7, 25, 27}));
    uint8_t third[27];
    boxDownscaleRgb24(third, 9, src, 12, 3, 3, 4, 4, 0, 0, 0, 0);
    // Blocks of columns 0; 1; 2-3 and the same rows: (22 + 23 + 32 + 33) / 4 = 27 at the end.
    EXPECT_EQ(Bytes({third[0], third[3], third[6], third[9], third[24]}), (Bytes{0, 1, 2, 10, 27}));
    // Clipped: only the last column of the 3-wide result, which still averages columns 2-3.
    uint8_t clipped[27] = {};
    boxDownscaleRgb24(clipped, 9, src, 12, 3, 3, 4, 4, 2, 2, 0, 0);
    EXPECT_EQ(clipped[24], 27);
    EXPECT_EQ(clipped[21], 0);
}

TEST(StretchKernels24, AdditiveAndOpacityValues) {
    const uint8_t white[3] = {255, 255, 255};
    for (auto kernel : {scaledAddRgb24, scaledAddRgb24Mmx}) {
        uint8_t d[3] = {200, 0, 100};
        kernel(d, 3, white, 3, 1, 1, 1, 1, 0, 0, 0, 0, 255);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{255, 254, 255}));
    }
    // Past 257 the 16-bit multiply of the hand-written form wraps.
    uint8_t p[3] = {0, 0, 0}, m[3] = {0, 0, 0};
    const uint8_t grey[3] = {128, 128, 128};
    scaledAddRgb24(p, 3, grey, 3, 1, 1, 1, 1, 0, 0, 0, 0, 512);
    scaledAddRgb24Mmx(m, 3, grey, 3, 1, 1, 1, 1, 0, 0, 0, 0, 512);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(m[0], 0); // low 16 bits of 128 * 512 are 0
    // A source alpha of 0 leaves the destination in both 32-bit stretches.
    const uint8_t clear[4] = {255, 255, 255, 0};
    uint8_t d[3] = {1, 2, 3};
    stretchArgb32OverRgb24Opacity(d, 3, clear, 4, 1, 1, 1, 1, 0, 0, 0, 0, 200);
    stretchArgb32OverRgb24Mmx(d, 3, clear, 4, 1, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{1, 2, 3}));
}

TEST(StretchKernels24, EmptyOrInconsistentGeometryDrawsNothing) {
    const uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Geometry {
        int32_t dw, dh, sw, sh, l, t, r, b;
    };
    for (const Geometry& g : {Geometry{0, 2, 2, 2, 0, 0, 0, 0}, Geometry{2, 2, 0, 2, 0, 0, 0, 0},
                              Geometry{2, 2, 2, 2, 1, 0, 1, 0}, Geometry{2, 2, 2, 2, 0, 2, 0, 0},
                              Geometry{2, 2, 2, 2, -1, 0, 0, 0}}) {
        uint8_t d[12] = {};
        stretchRgb24(d, 6, src, 6, g.dw, g.dh, g.sw, g.sh, g.l, g.t, g.r, g.b);
        stretchRgb24OpacityMmx(d, 6, src, 6, g.dw, g.dh, g.sw, g.sh, g.l, g.t, g.r, g.b, 100);
        boxDownscaleRgb24(d, 6, src, 6, g.dw, g.dh, g.sw, g.sh, g.l, g.t, g.r, g.b);
        EXPECT_EQ(Bytes(d, d + 12), Bytes(12, 0));
    }
}

// ---- Two sources ------------------------------------------------------------------------------

TEST(TwoSourceKernels, DitherPatternsNest) {
    for (size_t k = 1; k < kDitherPatterns.size(); ++k) {
        EXPECT_EQ(__builtin_popcount(kDitherPatterns[k]), int(2 * k));
        EXPECT_EQ(kDitherPatterns[k] & kDitherPatterns[k - 1], kDitherPatterns[k - 1]);
    }
}

// A dither cross-fade of all-1 (A) and all-2 (B) sources; returns which source each pixel of
// an 8 x 4 rectangle took.
std::vector<std::string> ditherPicture(DissolvePattern pattern, int32_t x, int32_t y) {
    const std::vector<uint8_t> a(8 * 3, 1), b(8 * 3, 2);
    std::vector<uint8_t> d(8 * 4 * 3, 0);
    ditherCrossFadeRgb24(d.data(), 24, a.data(), 0, b.data(), 0, 8, 4, pattern, x, y);
    std::vector<std::string> rows;
    for (int j = 0; j < 4; ++j) {
        std::string row;
        for (int i = 0; i < 8; ++i) {
            row += d[size_t(j * 24 + i * 3)] == 1 ? 'A' : 'B';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(TwoSourceKernels, DitherFollowsTheDestinationGrid) {
    // Weight 128 uses pattern (270 - 128) / 16 = 8.
    EXPECT_EQ(ditherPicture(kDitherPatterns[8], 0, 0),
              (std::vector<std::string>{"ABABABAB", "BABABABA", "ABABABAB", "BABABABA"}));
    // One pixel to the right: the pattern stays on the destination grid.
    EXPECT_EQ(ditherPicture(kDitherPatterns[8], 1, 0),
              (std::vector<std::string>{"BABABABA", "ABABABAB", "BABABABA", "ABABABAB"}));
    EXPECT_EQ(ditherPicture(kDitherPatterns[1], 0, 0),
              (std::vector<std::string>{"ABBBABBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB"}));
    EXPECT_EQ(ditherPicture(kDitherPatterns[1], 3, 1),
              (std::vector<std::string>{"BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BABBBABB"}));
    EXPECT_EQ(ditherPicture(kDitherPatterns[16], 5, 3), std::vector<std::string>(4, "AAAAAAAA"));
    // The 32-bit form writes alpha 255.
    const uint8_t a[3] = {1, 1, 1}, b[3] = {2, 2, 2};
    uint8_t d[4] = {0, 0, 0, 0};
    ditherCrossFadeRgb24ToArgb32(d, 4, a, 3, b, 3, 1, 1, 0, 0, 0);
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{2, 2, 2, 255}));
}

TEST(TwoSourceKernels, PatternCopy) {
    std::vector<uint8_t> src(8 * 3 * 2, 7);
    std::vector<uint8_t> d(8 * 3 * 2, 0);
    patternCopyRgb24(d.data(), 24, src.data(), 24, 8, 2, 0x81000000u, 0, 3);
    // Row 3 mod 4 uses byte 0 (0x00): nothing; row 0 uses byte 3 (0x81): columns 0 and 7.
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 24), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(d[24], 7);
    EXPECT_EQ(d[27], 0);
    EXPECT_EQ(d[24 + 21], 7);
    std::vector<uint8_t> untouched(d.size(), 0);
    patternCopyRgb24(untouched.data(), 24, src.data(), 24, 8, 2, 0, 0, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(d.size(), 0));
}

TEST(TwoSourceKernels, WeightedAndMaskMixes) {
    const uint8_t a[6] = {255, 100, 0, 200, 200, 200}, b[6] = {0, 100, 255, 10, 10, 10};
    uint8_t d[6];
    crossFadeRgb24Mmx(d, 6, a, 6, b, 6, 2, 1, 128);
    EXPECT_EQ(Bytes(d, d + 6), (Bytes{127, 100, 127, 105, 105, 105}));
    // Mask 0 gives B exactly, 255 gives A - 1 where A > B and A elsewhere.
    const uint8_t mask[2] = {0, 255};
    for (auto kernel : {maskMixRgb24, maskMixRgb24Mmx}) {
        kernel(d, 6, a, 6, b, 6, 2, 1, mask, 2);
        EXPECT_EQ(Bytes(d, d + 6), (Bytes{0, 100, 255, 199, 199, 199}));
    }
    const uint8_t lowA[3] = {5, 6, 7}, highB[3] = {50, 60, 70}, full[1] = {255};
    maskMixRgb24Mmx(d, 3, lowA, 3, highB, 3, 1, 1, full, 1);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{5, 6, 7}));
}

// ---- Colour transforms ------------------------------------------------------------------------

TEST(ColorAdjustKernels, ByteTable) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = uint8_t(255 - i);
    }
    const uint8_t src[7] = {0, 1, 2, 3, 4, 128, 255};
    uint8_t d[7];
    applyByteTableGray8(d, 7, src, 7, 7, 1, table);
    EXPECT_EQ(Bytes(d, d + 7), (Bytes{255, 254, 253, 252, 251, 127, 0}));
}

TEST(ColorAdjustKernels, HslValues) {
    const uint8_t red[3] = {0, 0, 255};
    uint8_t d[3];
    for (auto kernel : {hsvRgb24, hsvRgb24Mmx}) {
        kernel(d, 3, red, 3, 1, 1, 512, 256, 0);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{0, 254, 0}));
    }
    // Saturation 0: the lightness grey.
    const uint8_t px[3] = {50, 100, 200};
    for (auto kernel : {hsvRgb24, hsvRgb24Mmx}) {
        kernel(d, 3, px, 3, 1, 1, 700, 0, 0);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{125, 125, 125}));
    }
    // Mid grey at hue 0, saturation 256: red.
    const uint8_t mid[3] = {128, 128, 128};
    for (auto kernel : {hsvRgb24, hsvRgb24Mmx}) {
        kernel(d, 3, mid, 3, 1, 1, 0, 256, 0);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{0, 0, 255}));
    }
    // Brightness 256: the portable form moves L to 256 and gives white at every hue; the
    // hand-written form stops at L' = 255, so m1 = 254 shows where a hue weight is 0.
    hsvRgb24(d, 3, px, 3, 1, 1, 300, 256, 256);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{255, 255, 255}));
    hsvRgb24Mmx(d, 3, px, 3, 1, 1, 300, 256, 256);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{254, 255, 255}));
    hsvRgb24Mmx(d, 3, px, 3, 1, 1, 300, 0, 256);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{255, 255, 255}));
}

TEST(ColorAdjustKernels, Colourise) {
    const uint8_t grey[3] = {70, 70, 70};
    const uint8_t mixed[3] = {7, 0, 0}; // grey (7 + 0 + 0) / 7 = 1
    uint8_t d[3];
    for (auto kernel : {colorizeRgb24, colorizeRgb24Mmx}) {
        kernel(d, 3, grey, 3, 1, 1, 0xFFFFFFFFu);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{70, 70, 70}));
        kernel(d, 3, grey, 3, 1, 1, 0x00800000u); // red 128, green 0, blue 0
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{0, 0, 35}));
        kernel(d, 3, mixed, 3, 1, 1, 0x00FFFFFFu);
        EXPECT_EQ(Bytes(d, d + 3), (Bytes{1, 1, 1}));
    }
}

// ---- 32-bit composites ------------------------------------------------------------------------

TEST(CompositeKernels32, StatedValues) {
    // Onto a transparent destination: copied.
    const uint8_t s[4] = {10, 20, 30, 128};
    uint8_t d[4] = {99, 99, 99, 0};
    compositeArgb32Mmx(d, 4, s, 4, 1, 1);
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{10, 20, 30, 128}));
    // Onto an opaque destination: lerp, alpha 255.
    uint8_t o[4] = {0, 255, 100, 255};
    const uint8_t half[4] = {255, 0, 100, 128};
    compositeArgb32Mmx(o, 4, half, 4, 1, 1);
    EXPECT_EQ(Bytes(o, o + 4), (Bytes{127, 127, 100, 255}));
    // 128 over 128: w = (127 * 128 + 255) >> 8 = 64, A = 192; channels (s * 128 + d * 64) * R.
    uint8_t m[4] = {0, 90, 255, 128};
    const uint8_t src[4] = {0, 90, 0, 128};
    compositeArgb32Mmx(m, 4, src, 4, 1, 1);
    EXPECT_EQ(m[3], 192);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 89); // 90 * 192 * (65536 / 192 = 341) >> 16 = 89
    EXPECT_EQ(m[2], ((255 * 64) * 341) >> 16);
    // a = 0 over da = 1: A = 1, R = 65536: colour and alpha kept.
    uint8_t faint[4] = {50, 60, 70, 1};
    const uint8_t weak[4] = {255, 255, 255, 1};
    compositeArgb32OpacityMmx(faint, 4, weak, 4, 1, 1, 200);
    EXPECT_EQ(Bytes(faint, faint + 4), (Bytes{50, 60, 70, 1}));
    // a = 0 over a partly transparent destination takes the general path and may lower a
    // channel by one: da = 100 gives A = 100, R = 655.
    uint8_t part[4] = {200, 0, 255, 100};
    compositeArgb32OpacityMmx(part, 4, weak, 4, 1, 1, 200);
    EXPECT_EQ(Bytes(part, part + 4), (Bytes{199, 0, 254, 100}));
    // The 24-bit source at opacity 128 over a transparent pixel takes alpha 128.
    const uint8_t rgb[3] = {1, 2, 3};
    uint8_t t[4] = {9, 9, 9, 0};
    compositeRgb24OpacityMmx(t, 4, rgb, 3, 1, 1, 128);
    EXPECT_EQ(Bytes(t, t + 4), (Bytes{1, 2, 3, 128}));
}

} // namespace
