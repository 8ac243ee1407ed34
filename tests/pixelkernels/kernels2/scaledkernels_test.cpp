// The nearest-neighbour, bilinear and additive scaled kernels: which source pixels each
// destination pixel reads, the row cache of the bilinear kernels, the agreement between the
// hand-written kernels, their scalar twins and the portable kernels, and the additive values.

#include "imagemodel/stretchweights.h"
#include "imagehelpers.h"
#include "pixelkernels/additivekernels.h"
#include "pixelkernels/bilinearkernels.h"
#include "pixelkernels/filteredstretch.h"
#include "pixelkernels/nearestkernels.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace kernels2;
using imagetest::CanaryImage;
using imagetest::TestRandom;

namespace {

// A 24-bit source whose pixel (x, y) holds B = x, G = y, R = 0x55.
Bitmap coordinateImage(int32_t w, int32_t h) {
    // The coordinates are cut to one byte, so each source pixel stays unique only while both sides
    // are at most 256; every source built here is at most 40 wide and 20 tall.
    return makeImage(PixelFormatBRGB, w, h, [](int32_t x, int32_t y, int32_t c) {
        return uint8_t(c == 0 ? x : c == 1 ? y : 0x55);
    });
}

// Runs a nearest stretch of src (w x h) onto a fresh zeroed 32-bit W x H image with margins.
using NearestKernel =
    std::function<void(uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t)>;

// The margins are destination columns and rows left unwritten on each side. The clipped and
// empty-area tests tell undrawn pixels by the zero bytes of the fresh image.
Bitmap stretchOnto(const ImageBitmap& src, int32_t W, int32_t H, int32_t left, int32_t top,
                   int32_t right, int32_t bottom, const NearestKernel& kernel) {
    Bitmap dst = newImageBARGB(W, H, true);
    kernel(at(*dst, 0, 0), dst->pitch(), W, H, at(src, 0, 0), src.pitch(), src.width, src.height,
           left, top, right, bottom);
    return dst;
}

// Each case checks the nearest mapping j * w / W with integer floor. For example, 13 x 7 onto 5 x
// 3 gives column 4 reading source column 52 / 5 = 10, and row 2 reading source row 14 / 3 = 4.
TEST(NearestStretch, EachDestinationPixelReadsTheFlooredSourcePosition) {
    struct Case {
        int32_t w, h, W, H;
    };
    // The cases cover identity, pure upscale, pure downscale, each axis going a different way, and
    // a one-row destination.
    const Case cases[] = {{5, 4, 5, 4},  {1, 1, 7, 3},  {9, 6, 3, 2},  {7, 5, 3, 9},
                          {3, 2, 7, 11}, {13, 7, 5, 3}, {2, 9, 17, 4}, {6, 6, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.W << "x" << c.H);
        Bitmap src = coordinateImage(c.w, c.h);
        Bitmap dst = stretchOnto(*src, c.W, c.H, 0, 0, 0, 0, stretchNearestArgbFromRgb);
        for (int32_t i = 0; i < c.H; ++i) {
            for (int32_t j = 0; j < c.W; ++j) {
                const uint8_t* p = at(*dst, j, i);
                // Byte 0 of the source holds its x and byte 1 holds its y, so the destination
                // bytes name the source pixel that was read.
                ASSERT_EQ(p[0], j * c.w / c.W) << "column " << j;
                ASSERT_EQ(p[1], i * c.h / c.H) << "row " << i;
                // The source is 24-bit and has no alpha, so the kernel writes alpha 255 at every
                // drawn pixel.
                ASSERT_EQ(p[3], 255);
            }
        }
    }
}

// A 12-pixel grey row of values 0..11 shrunk to 4 pixels reads columns j * 12 / 4 = 0, 3, 6, 9.
TEST(NearestStretch, DownscalingByThreeReadsEveryThirdColumn) {
    Bitmap src = makeImage(PixelFormatBS, 12, 1, [](int32_t x, int32_t, int32_t) { return x; });
    Bitmap dst = newImageBRGB(4, 1, 1, false);
    stretchNearestRgbFromGray8(at(*dst, 0, 0), dst->pitch(), 4, 1, at(*src, 0, 0), src->pitch(), 12,
                               1, 0, 0, 0, 0);
    // Each grey byte is repeated into all three channels of the 24-bit pixel. Pixel 2 reads column
    // 6 and becomes 6, 6, 6.
    EXPECT_EQ(snapshot(*dst), (std::vector<uint8_t>{0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9}));
}

// Clipping must not shift the mapping: a pixel inside the margins reads the same source pixel as
// in the full stretch, and pixels outside stay zero.
TEST(NearestStretch, ClippedStretchReadsTheSamePixelsAsTheUnclippedOne) {
    TestRandom random(11);
    for (int round = 0; round < 60; ++round) {
        const int32_t w = random.range(1, 20), h = random.range(1, 20);
        const int32_t W = random.range(1, 40), H = random.range(1, 40);
        // random.range is inclusive, so left + right <= W - 1 and at least one column is always
        // drawn. The same holds for top and bottom.
        const int32_t left = random.range(0, W - 1), right = random.range(0, W - 1 - left);
        const int32_t top = random.range(0, H - 1), bottom = random.range(0, H - 1 - top);
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bitmap src = coordinateImage(w, h);
        Bitmap full = stretchOnto(*src, W, H, 0, 0, 0, 0, stretchNearestArgbFromRgb);
        Bitmap clipped =
            stretchOnto(*src, W, H, left, top, right, bottom, stretchNearestArgbFromRgb);
        for (int32_t i = 0; i < H; ++i) {
            for (int32_t j = 0; j < W; ++j) {
                // A pixel is drawn when it lies in [left, W - right) across and in [top, H -
                // bottom) down.
                const bool drawn = j >= left && j < W - right && i >= top && i < H - bottom;
                const std::vector<uint8_t> expected =
                    drawn ? pixel(*full, j, i) : std::vector<uint8_t>{0, 0, 0, 0};
                ASSERT_EQ(pixel(*clipped, j, i), expected) << j << "," << i;
            }
        }
    }
}

// Column j of the four drawn ones maps to (2^30 - 4 + j) * 5 / 2^30, which floors to 4 for j =
// 0..3. The product is near 5 * 2^30 and exceeds the int32 range, so the expected 4 comes out only
// if the mapping is worked out in wider arithmetic.
TEST(NearestStretch, MarginsFarIntoAHugeScaledRectangleDoNotOverflow) {
    // Only the last four columns of a 2^30-pixel-wide rectangle are drawn.
    Bitmap src = coordinateImage(5, 1);
    Bitmap dst = newImageBARGB(4, 1, true);
    const int32_t W = 1 << 30;
    // The pointer is moved back by W - 4 pixels so that destination column W - 4 lands on column 0
    // of the 4-pixel image. The ptrdiff_t cast keeps (W - 4) * 4, about 2^32, from being computed
    // in int32.
    uint8_t* topLeft = at(*dst, 0, 0) - ptrdiff_t(W - 4) * 4;
    stretchNearestArgbFromRgb(topLeft, dst->pitch(), W, 1, at(*src, 0, 0), src->pitch(), 5, 1,
                              W - 4, 0, 0, 0);
    for (int32_t j = 0; j < 4; ++j) {
        // Byte 0 is the source x, so 4 means the last source column.
        EXPECT_EQ(at(*dst, j, 0)[0], 4);
    }
}

TEST(NearestStretch, AdditiveStretchesReadTheSamePixels) {
    // Onto a transparent black destination the additive rule leaves exactly the source pixel.
    TestRandom random(12);
    for (int round = 0; round < 20; ++round) {
        const int32_t w = random.range(1, 15), h = random.range(1, 15);
        const int32_t W = random.range(1, 30), H = random.range(1, 30);
        const int32_t left = random.range(0, W - 1), top = random.range(0, H - 1);
        Bitmap src = coordinateImage(w, h);
        // Right and bottom margins are 0 here; only the left and top clips vary.
        Bitmap nearest = stretchOnto(*src, W, H, left, top, 0, 0, stretchNearestArgbFromRgb);
        Bitmap added = stretchOnto(*src, W, H, left, top, 0, 0, stretchAddArgbFromRgb);
        ASSERT_TRUE(imagetest::pixelsEqual(*nearest, *added)) << "round " << round;
    }
}

// Each of the three calls below has nothing to draw: the drawn width is W - left - right = 0
// twice, and the source width is 0 once.
TEST(NearestStretch, EmptyDrawnAreasDrawNothing) {
    CanaryImage dst(PixelFormatBARGB, 6, 6, 3);
    const std::vector<uint8_t> before = snapshot(dst.image());
    Bitmap src = coordinateImage(3, 3);
    // The result is thrown away. This call only has to run without fault on a fresh image, with
    // left 3 and right 3 filling the 6-wide destination.
    stretchOnto(*src, 6, 6, 3, 0, 3, 0, stretchNearestArgbFromRgb); // fresh image: no effect
    stretchNearestArgbFromRgb(at(dst.image(), 0, 0), dst->pitch(), 6, 6, at(*src, 0, 0),
                              src->pitch(), 3, 3, 3, 0, 3, 0);
    // The source width is 0 here, so the mapping has no columns to read.
    stretchNearestArgbFromRgb(at(dst.image(), 0, 0), dst->pitch(), 6, 6, at(*src, 0, 0),
                              src->pitch(), 0, 3, 0, 0, 0, 0);
    // The canary image is compared whole, so a stray write anywhere in it fails the test.
    EXPECT_EQ(snapshot(dst.image()), before);
}

// ---- Portable bilinear --------------------------------------------------------------------

TEST(FilteredStretch, AOneRowDestinationOnARowReadsOnlyThatRow) {
    // The source's last row is its last byte before a guard page: reading the row below (or the
    // column right of the last one) faults.
    imagetest::GuardedImage src(PixelFormatBRGB, 8, 4, 5);
    // The mapping is 8 x 4 onto 8 x 4 with a clip from (0, 3) to (8, 4), so only destination row 3
    // is drawn. It lies exactly on the last source row.
    Bitmap dst = newImageBRGB(8, 4, 1, false);
    stretchFilteredRgbFromRgb(at(*dst, 0, 0), dst->pitch(), 0, 0, 8, 4, 0, 3, 8, 4,
                              at(*src.image, 0, 0), src.image->pitch(), 0, 0, 8, 4, 0, 0, 8, 4);
    // Row 3 falls exactly on its source row, so the row below is never fetched and only one row is
    // resampled. Fetching it would touch the guard page.
    EXPECT_EQ(filteredRowsResampled(), 1);
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(pixel(*dst, x, 3), pixel(*src.image, x, 3));
    }
}

// Eight destination rows interpolate between the same four source rows. Reusing each resampled row
// gives 4, not one or two resamples per destination row.
TEST(FilteredStretch, IntegerUpscaleResamplesEachSourceRowOnce) {
    Bitmap src = imagetest::makeRandomImage(PixelFormatBRGB, 4, 4, 6);
    Bitmap dst = newImageBRGB(8, 8, 1, false);
    stretchFilteredRgbFromRgb(at(*dst, 0, 0), dst->pitch(), 0, 0, 8, 8, 0, 0, 8, 8, at(*src, 0, 0),
                              src->pitch(), 0, 0, 4, 4, 0, 0, 4, 4);
    EXPECT_EQ(filteredRowsResampled(), 4);
}

// Pixels outside the destination rectangle but inside the clip take the nearest edge column as it
// is, without any weighting with a neighbour.
TEST(FilteredStretch, PixelsLeftOfTheSourceTakeTheFirstColumnUnweighted) {
    Bitmap src = imagetest::makeRandomImage(PixelFormatBRGB, 4, 1, 7);
    Bitmap dst = newImageBRGB(6, 1, 1, false);
    // The destination rectangle starts at x = 2: pixels 0 and 1 lie left of it.
    stretchFilteredRgbFromRgb(at(*dst, 0, 0), dst->pitch(), 2, 0, 4, 1, 0, 0, 6, 1, at(*src, 0, 0),
                              src->pitch(), 0, 0, 4, 1, 0, 0, 4, 1);
    EXPECT_EQ(pixel(*dst, 0, 0), pixel(*src, 0, 0));
    EXPECT_EQ(pixel(*dst, 1, 0), pixel(*src, 0, 0));
    // Pixel 5 is the last pixel of the 4-wide rectangle that starts at x = 2, and it takes the
    // last source column.
    EXPECT_EQ(pixel(*dst, 5, 0), pixel(*src, 3, 0));
}

// The colours interpolate without alpha weighting. With weight 32768, B = 10 + ((200 - 10) * 32768
// >> 16) = 105, G = 20 + 40 = 60, R = 30 + 10 = 40, and A = 255 * 32768 >> 16 = 127 after flooring
// 127.5.
TEST(FilteredStretch, ATransparentTexelBesideAnOpaqueOneInterpolatesAlphaAndColour) {
    const uint8_t texels[2][4] = {{10, 20, 30, 0}, {200, 100, 50, 255}};
    Bitmap src = makeImage(PixelFormatBARGB, 2, 1,
                           [&](int32_t x, int32_t, int32_t c) { return texels[x][c]; });
    Bitmap dst = newImageBARGB(3, 1, true); // alpha 0: the composite takes the filtered pixel
    stretchFilteredArgbFromArgb(at(*dst, 0, 0), dst->pitch(), 0, 0, 3, 1, 0, 0, 3, 1,
                                at(*src, 0, 0), src->pitch(), 0, 0, 2, 1, 0, 0, 2, 1);
    // Pixel 1 sits halfway between the texels: weight 32768.
    EXPECT_EQ(pixel(*dst, 1, 0), (std::vector<uint8_t>{105, 60, 40, 127}));
}

// Each bad size is given once as the destination width and once as the source height. Each is
// expected to give an empty weight table, so the canary image must stay the same.
TEST(FilteredStretch, EmptyTablesDrawNothing) {
    Bitmap src = imagetest::makeRandomImage(PixelFormatBRGB, 4, 4, 8);
    CanaryImage dst(PixelFormatBRGB, 4, 4, 9);
    const std::vector<uint8_t> before = snapshot(dst.image());
    // The sizes are zero, negative, below one pixel and not-a-number.
    const double bad[] = {0.0, -1.0, 0.5, std::nan("")};
    for (double size : bad) {
        stretchFilteredRgbFromRgb(at(dst.image(), 0, 0), dst->pitch(), 0, 0, size, 4, 0, 0, 4, 4,
                                  at(*src, 0, 0), src->pitch(), 0, 0, 4, 4, 0, 0, 4, 4);
        stretchFilteredRgbFromRgb(at(dst.image(), 0, 0), dst->pitch(), 0, 0, 4, 4, 0, 0, 4, 4,
                                  at(*src, 0, 0), src->pitch(), 0, 0, 4, size, 0, 0, 4, 4);
    }
    // The clip runs from x = 2 to x = 2, so it is zero columns wide even though both tables are
    // valid.
    stretchFilteredRgbFromRgb(at(dst.image(), 0, 0), dst->pitch(), 0, 0, 4, 4, 2, 0, 2, 4,
                              at(*src, 0, 0), src->pitch(), 0, 0, 4, 4, 0, 0, 4, 4);
    EXPECT_EQ(snapshot(dst.image()), before);
}

// ---- Hand-written bilinear ----------------------------------------------------------------

TEST(BilinearKernels, TheLaneMixIsTheFlooredMix) {
    // The weights cover the ends 0 and 65535, the values just around one half (32768) and the
    // values around one byte (255, 256).
    const uint16_t weights[] = {0, 1, 2, 255, 256, 4096, 32767, 32768, 32769, 40000, 65534, 65535};
    for (uint16_t f : weights) {
        for (int p = 0; p < 256; ++p) {
            for (int q = 0; q < 256; ++q) {
                // The right shift floors toward minus infinity. For p = 10, q = 9 and f = 32768,
                // (-1 * 32768) >> 16 = -1, so the mix is 9, where truncation toward zero would
                // give 10.
                const int64_t exact = p + ((int64_t(q - p) * f) >> 16);
                ASSERT_EQ(bilinearMixLane(uint8_t(p), uint8_t(q), f), exact)
                    << p << " " << q << " " << f;
            }
        }
    }
}

// A random mapping of a source onto a destination with its tables.
struct Geometry {
    // Source size (sw, sh) and destination size (dw, dh) in pixels.
    int32_t sw, sh, dw, dh;
    // Sub-pixel offsets of the destination, passed both to the table builds and to the portable
    // kernels so that both sample the same positions.
    double dx = 0, dy = 0;
    // The column and row weight tables handed to the hand-written kernels through data().
    StretchWeights columns, rows;
};

// Each table is built from the offset, the destination size and the source size, with both clips
// spanning the whole image. These are the same values the portable-kernel comparison passes.
Geometry randomGeometry(TestRandom& random, bool enlargeRows) {
    Geometry g;
    g.sw = random.range(1, 40);
    g.sh = random.range(1, 12);
    g.dw = random.range(1, 70);
    // With enlargeRows, dh is sh, 2 * sh or 3 * sh plus 0 to 6, so it is never below sh and
    // neighbouring destination rows often share source rows.
    g.dh = enlargeRows ? g.sh * random.range(1, 3) + random.range(0, 6) : random.range(1, 30);
    // The offsets are multiples of 0.37 across and 0.29 down, between -1.11 and 1.11 and between
    // -0.87 and 0.87.
    g.dx = random.range(-3, 3) * 0.37;
    g.dy = random.range(-3, 3) * 0.29;
    g.columns.build(g.dx, g.dw, 0, g.sw, 0, g.dw, 0, g.sw);
    g.rows.build(g.dy, g.dh, 0, g.sh, 0, g.dh, 0, g.sh);
    return g;
}

// One hand-written kernel and its scalar twin behind a single signature. The last int is the
// opacity, which the forms without opacity ignore.
struct BilinearCase {
    std::string name;
    int32_t srcFormat, dstFormat;
    bool opacity;
    std::function<void(uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, int32_t, const int32_t*,
                       const int32_t*, int32_t)>
        simd, scalar;
};

// Builds a case from the base name by pasting Mmx and MmxScalar onto it, and drops the opacity
// argument.
#define KELP_PAIR(name, sf, df)                                                                    \
    BilinearCase {                                                                                 \
#name, sf, df, false,                                                                      \
            [](uint8_t* d, int32_t dp, int32_t w, int32_t h, const uint8_t* s, int32_t sp,         \
               const int32_t* c, const int32_t* r, int32_t) { name##Mmx(d, dp, w, h, s, sp, c, r); }, \
            [](uint8_t* d, int32_t dp, int32_t w, int32_t h, const uint8_t* s, int32_t sp,         \
               const int32_t* c, const int32_t* r, int32_t) {                                      \
                name##MmxScalar(d, dp, w, h, s, sp, c, r);                                         \
            }       \
    }
// Same as above, but forwards the opacity to both forms.
#define KELP_PAIR_OPACITY(name, sf, df)                                                            \
    BilinearCase {                                                                                 \
#name, sf, df, true,                                                                       \
            [](uint8_t* d, int32_t dp, int32_t w, int32_t h, const uint8_t* s, int32_t sp,         \
               const int32_t* c, const int32_t* r, int32_t o) {                                    \
                name##Mmx(d, dp, w, h, s, sp, c, r, o);                                            \
            },                                                                                     \
            [](uint8_t* d, int32_t dp, int32_t w, int32_t h, const uint8_t* s, int32_t sp,         \
               const int32_t* c, const int32_t* r, int32_t o) {                                    \
                name##MmxScalar(d, dp, w, h, s, sp, c, r, o);                                      \
            }       \
    }

// Four kernels without opacity and four with it, covering every 24/32-bit source and destination
// pairing.
std::vector<BilinearCase> bilinearCases() {
    return {KELP_PAIR(bilinearRgb24, PixelFormatBRGB, PixelFormatBRGB),
            KELP_PAIR(bilinearArgb32OverRgb24, PixelFormatBARGB, PixelFormatBRGB),
            KELP_PAIR(bilinearRgb24ToArgb32, PixelFormatBRGB, PixelFormatBARGB),
            KELP_PAIR(bilinearCompositeArgb32, PixelFormatBARGB, PixelFormatBARGB),
            KELP_PAIR_OPACITY(bilinearRgb24Opacity, PixelFormatBRGB, PixelFormatBRGB),
            KELP_PAIR_OPACITY(bilinearArgb32OverRgb24Opacity, PixelFormatBARGB, PixelFormatBRGB),
            KELP_PAIR_OPACITY(bilinearCompositeRgb24Opacity, PixelFormatBRGB, PixelFormatBARGB),
            KELP_PAIR_OPACITY(bilinearCompositeArgb32Opacity, PixelFormatBARGB, PixelFormatBARGB)};
}

// Random 32-bit pixels with alpha 0, 255 or anything, each a third of the time.
void mixAlphas(ImageBitmap& image, TestRandom& random) {
    // Only 4-byte pixels have an alpha byte; 24-bit images keep their random bytes.
    if (image.bytesPerPixel() != 4) {
        return;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            // kind is 0, 1 or 2 with equal chance. 0 and 255 are the alphas where a kernel can
            // take a shortcut, and 2 keeps the random alpha for the general path.
            const int32_t kind = random.range(0, 2);
            if (kind < 2) {
                at(image, x, y)[3] = kind == 0 ? 0 : 255;
            }
        }
    }
}

TEST(BilinearKernels, HandWrittenFormsEqualTheirScalarTwins) {
    TestRandom random(21);
    for (const BilinearCase& c : bilinearCases()) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 25; ++round) {
            Geometry g = randomGeometry(random, round % 2 == 0);
            Bitmap src = imagetest::makeRandomImage(c.srcFormat, g.sw, g.sh, random.next());
            mixAlphas(*src, random);
            // Both destinations must start from the same pixels. b is made, then overwritten from
            // a, which is why its seed does not matter.
            CanaryImage a(c.dstFormat, g.dw, g.dh, random.next(), round % 3 == 0);
            mixAlphas(a.image(), random);
            CanaryImage b(c.dstFormat, g.dw, g.dh, 1);
            copyPixels(b.image(), a.image());
            // The opacity stays within 1..254, away from the end values.
            const int32_t o = random.range(1, 254);
            c.simd(at(a.image(), 0, 0), a->pitch(), g.dw, g.dh, at(*src, 0, 0), src->pitch(),
                   g.columns.data(), g.rows.data(), o);
            c.scalar(at(b.image(), 0, 0), b->pitch(), g.dw, g.dh, at(*src, 0, 0), src->pitch(),
                     g.columns.data(), g.rows.data(), o);
            // Both forms got the same source, tables, opacity and starting pixels, so any
            // difference comes from the kernel arithmetic.
            ASSERT_TRUE(imagetest::pixelsEqual(a.image(), b.image())) << "round " << round;
        }
    }
}

// The row-buffered kernels run in both forms against the direct hand-written kernel, which always
// serves as the reference.
TEST(BilinearKernels, RowBufferedKernelsWriteTheSamePixelsAsTheDirectOnes) {
    using Kernel = std::function<void(uint8_t*, int32_t, const Geometry&, const ImageBitmap&,
                                      int32_t, bool rowsForm, bool simd)>;
    struct Case {
        const char* name;
        int32_t srcFormat;
        Kernel run;
    };
// Each call gets two fresh scratch rows of dw * 4 bytes. The direct form takes no buffers.
#define KELP_ROWS_CASE(DIRECT, ROWS, sf)                                                           \
    Case {                                                                                         \
#ROWS, sf,                                                                                 \
            [](uint8_t* d, int32_t dp, const Geometry& g, const ImageBitmap& s, int32_t,            \
               bool rowsForm, bool simd) {                                                         \
                std::vector<uint8_t> b0(size_t(g.dw) * 4), b1(size_t(g.dw) * 4);                   \
                if (rowsForm) {                                                                    \
                    (simd ? ROWS##Mmx : ROWS##MmxScalar)(d, dp, g.dw, g.dh, at(s, 0, 0), s.pitch(), \
                                                         g.columns.data(), g.rows.data(),          \
                                                         b0.data(), b1.data());                    \
                } else {                                                                           \
                    DIRECT##Mmx(d, dp, g.dw, g.dh, at(s, 0, 0), s.pitch(), g.columns.data(),       \
                                g.rows.data());                                                    \
                }                                                                                  \
            }       \
    }
#define KELP_ROWS_CASE_OPACITY(DIRECT, ROWS, sf)                                                   \
    Case {                                                                                         \
#ROWS, sf,                                                                                 \
            [](uint8_t* d, int32_t dp, const Geometry& g, const ImageBitmap& s, int32_t o,          \
               bool rowsForm, bool simd) {                                                         \
                std::vector<uint8_t> b0(size_t(g.dw) * 4), b1(size_t(g.dw) * 4);                   \
                if (rowsForm) {                                                                    \
                    (simd ? ROWS##Mmx : ROWS##MmxScalar)(d, dp, g.dw, g.dh, at(s, 0, 0), s.pitch(), \
                                                         g.columns.data(), g.rows.data(), o,       \
                                                         b0.data(), b1.data());                    \
                } else {                                                                           \
                    DIRECT##Mmx(d, dp, g.dw, g.dh, at(s, 0, 0), s.pitch(), g.columns.data(),       \
                                g.rows.data(), o);                                                 \
                }                                                                                  \
            }       \
    }
    // Only kernels with a 24-bit destination are listed, which matches the BRGB canary image
    // below.
    const Case cases[] = {
        KELP_ROWS_CASE(bilinearRgb24, bilinearRowsRgb24, PixelFormatBRGB),
        KELP_ROWS_CASE(bilinearArgb32OverRgb24, bilinearRowsArgb32OverRgb24, PixelFormatBARGB),
        KELP_ROWS_CASE_OPACITY(bilinearRgb24Opacity, bilinearRowsRgb24Opacity, PixelFormatBRGB),
        KELP_ROWS_CASE_OPACITY(bilinearArgb32OverRgb24Opacity, bilinearRowsArgb32OverRgb24Opacity,
                               PixelFormatBARGB)};
    TestRandom random(22);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 30; ++round) {
            Geometry g;
            // A fixed exact doubling comes first so that the simplest cache pattern is always
            // tested.
            if (round == 0) {
                // 2 x 2 enlarged to 4 x 4.
                g.sw = g.sh = 2;
                g.dw = g.dh = 4;
                g.columns.build(0, 4, 0, 2, 0, 4, 0, 2);
                g.rows.build(0, 4, 0, 2, 0, 4, 0, 2);
            } else {
                // Rows are enlarged in two rounds out of three, while every third round may shrink
                // them.
                g = randomGeometry(random, round % 3 != 0);
            }
            Bitmap src = imagetest::makeRandomImage(c.srcFormat, g.sw, g.sh, random.next());
            mixAlphas(*src, random);
            // Both results start from this image, so kernels that blend with the destination see
            // the same starting pixels.
            Bitmap direct = imagetest::makeRandomImage(PixelFormatBRGB, g.dw, g.dh, round + 1);
            const int32_t o = random.range(1, 254);
            for (bool simd : {true, false}) {
                CanaryImage rows(PixelFormatBRGB, g.dw, g.dh, 1);
                copyPixels(rows.image(), *direct);
                c.run(at(rows.image(), 0, 0), rows->pitch(), g, *src, o, true, simd);
                // The random content is overwritten at once by the copy below; only the image size
                // matters here.
                Bitmap expected = imagetest::makeRandomImage(PixelFormatBRGB, g.dw, g.dh, 1);
                copyPixels(*expected, *direct);
                // The reference is always the direct hand-written kernel, whichever form of the
                // row kernel ran above.
                c.run(at(*expected, 0, 0), expected->pitch(), g, *src, o, false, true);
                ASSERT_TRUE(imagetest::pixelsEqual(*expected, rows.image()))
                    << "round " << round << (simd ? " simd" : " scalar");
            }
        }
    }
}

// Case which = 0 copies 24-bit pixels, 1 converts them to 32-bit, and 2 blends 24-bit pixels at an
// opacity. Each pair must give equal bytes.
TEST(BilinearKernels, CopyingConvertingAndOpacityCellsAgreeWithThePortableKernels) {
    // Copying and converting 24-bit samples and the 24-bit opacity blend use the same
    // arithmetic in both forms.
    TestRandom random(23);
    for (int round = 0; round < 20; ++round) {
        Geometry g = randomGeometry(random, round % 2 == 0);
        Bitmap src = imagetest::makeRandomImage(PixelFormatBRGB, g.sw, g.sh, random.next());
        const int32_t o = random.range(1, 254);
        for (int which = 0; which < 3; ++which) {
            SCOPED_TRACE(which);
            const int32_t df = which == 1 ? PixelFormatBARGB : PixelFormatBRGB;
            // a and b share a seed, so both destinations start identical, which matters for the
            // opacity blend.
            Bitmap a = imagetest::makeRandomImage(df, g.dw, g.dh, round);
            Bitmap b = imagetest::makeRandomImage(df, g.dw, g.dh, round);
            uint8_t* pa = at(*a, 0, 0);
            uint8_t* pb = at(*b, 0, 0);
            const uint8_t* s = at(*src, 0, 0);
            if (which == 0) {
                bilinearRgb24Mmx(pa, a->pitch(), g.dw, g.dh, s, src->pitch(), g.columns.data(),
                                 g.rows.data());
                // The portable kernel gets the same offsets and sizes that built g.columns and
                // g.rows, with the clips spanning the whole image.
                stretchFilteredRgbFromRgb(pb, b->pitch(), g.dx, g.dy, g.dw, g.dh, 0, 0, g.dw, g.dh,
                                          s, src->pitch(), 0, 0, g.sw, g.sh, 0, 0, g.sw, g.sh);
            } else if (which == 1) {
                bilinearRgb24ToArgb32Mmx(pa, a->pitch(), g.dw, g.dh, s, src->pitch(),
                                         g.columns.data(), g.rows.data());
                stretchFilteredArgbFromRgb(pb, b->pitch(), g.dx, g.dy, g.dw, g.dh, 0, 0, g.dw, g.dh,
                                           s, src->pitch(), 0, 0, g.sw, g.sh, 0, 0, g.sw, g.sh);
            } else {
                bilinearRgb24OpacityMmx(pa, a->pitch(), g.dw, g.dh, s, src->pitch(),
                                        g.columns.data(), g.rows.data(), o);
                stretchFilteredRgbFromRgbOpacity(pb, b->pitch(), g.dx, g.dy, g.dw, g.dh, 0, 0, g.dw,
                                                 g.dh, s, src->pitch(), 0, 0, g.sw, g.sh, 0, 0,
                                                 g.sw, g.sh, o);
            }
            ASSERT_TRUE(imagetest::pixelsEqual(*b, *a)) << "round " << round;
        }
    }
}

// With source alpha 255, channel G gives floor((200 - 50) * 255 / 256) = 149 and so 199 in the
// hand-written form, but 200 in the portable one, which copies. At alpha 128 the steps are exact
// multiples, so both forms agree.
TEST(BilinearKernels, TranslucentSamplesOverRgbDifferFromThePortableKernelOnlyInRounding) {
    // The portable kernel truncates toward zero (blendColorOverRgb24) and copies at alpha 255;
    // the hand-written kernel floors at every alpha. A 1:1 mapping makes the sample the texel.
    const uint8_t texel[4] = {0, 200, 100, 128};
    const uint8_t opaque[4] = {0, 200, 100, 255};
    // The half-transparent texel checks that the two forms agree; the opaque one shows where they
    // part.
    for (const uint8_t* t : {texel, opaque}) {
        Bitmap src =
            makeImage(PixelFormatBARGB, 1, 1, [&](int32_t, int32_t, int32_t c) { return t[c]; });
        Bitmap a = makeImage(PixelFormatBRGB, 1, 1, [](int32_t, int32_t, int32_t) { return 50; });
        Bitmap b = makeImage(PixelFormatBRGB, 1, 1, [](int32_t, int32_t, int32_t) { return 50; });
        // Both tables are one int32 of 0, passed for the single column and the single row.
        const int32_t zero = 0;
        bilinearArgb32OverRgb24Mmx(at(*a, 0, 0), a->pitch(), 1, 1, at(*src, 0, 0), src->pitch(),
                                   &zero, &zero);
        stretchFilteredRgbFromArgb(at(*b, 0, 0), b->pitch(), 0, 0, 1, 1, 0, 0, 1, 1, at(*src, 0, 0),
                                   src->pitch(), 0, 0, 1, 1, 0, 0, 1, 1);
        const int alpha = t[3];
        for (int c = 0; c < 3; ++c) {
            // For a negative difference the shift floors: at alpha 255, (0 - 50) * 255 >> 8 = -50,
            // while plain division would give -49.
            const int floorStep = ((t[c] - 50) * alpha) >> 8;
            const int truncStep = alpha == 255 ? t[c] - 50 : (t[c] - 50) * alpha / 256;
            EXPECT_EQ(at(*a, 0, 0)[c], 50 + floorStep) << c;
            EXPECT_EQ(at(*b, 0, 0)[c], 50 + truncStep) << c;
        }
    }
}

// ---- Additive values ----------------------------------------------------------------------

TEST(AdditiveKernels, PerPixelValues) {
    // d and s are the bytes of one pixel in memory order (B, G, R and then A), with the grey
    // source as a single byte.
    struct Case {
        const char* name;
        int32_t dstFormat, srcFormat;
        std::vector<uint8_t> d, s;
        int32_t opacity;
        std::vector<uint8_t> expected;
    };
    // Scaled parts divide by 255. In the 32-from-24 case the destination is weighted by its alpha
    // 51: 255 * 51 / 255 + 10 = 61, 100 * 51 / 255 + 20 = 40, and 0 + 30 = 30. At grey opacity
    // 100, 200 * 100 / 255 = 78 is added to every channel.
    const Case cases[] = {
        {"transparent source leaves a 24-bit pixel",
         PixelFormatBRGB,
         PixelFormatBARGB,
         {10, 20, 30},
         {200, 200, 200, 0},
         255,
         {10, 20, 30}},
        {"transparent source makes a 32-bit pixel opaque and weighted",
         PixelFormatBARGB,
         PixelFormatBARGB,
         {100, 200, 50, 128},
         {200, 200, 200, 0},
         255,
         {50, 100, 25, 255}},
        {"transparent destination becomes opaque black",
         PixelFormatBARGB,
         PixelFormatBARGB,
         {100, 200, 50, 0},
         {200, 200, 200, 0},
         255,
         {0, 0, 0, 255}},
        {"white grey saturates",
         PixelFormatBRGB,
         PixelFormatBS,
         {1, 128, 254},
         {255},
         255,
         {255, 255, 255}},
        {"opacity 128 over an opaque source adds s * 128 / 255",
         PixelFormatBRGB,
         PixelFormatBARGB,
         {0, 10, 250},
         {255, 100, 1, 255},
         128,
         {128, 60, 250}},
        {"24-bit opacity shifts",
         PixelFormatBRGB,
         PixelFormatBRGB,
         {0, 0, 0},
         {255, 128, 2},
         128,
         {127, 64, 1}},
        {"grey opacity divides",
         PixelFormatBRGB,
         PixelFormatBS,
         {0, 10, 20},
         {200},
         100,
         {78, 88, 98}},
        {"32 from 24 weights the destination",
         PixelFormatBARGB,
         PixelFormatBRGB,
         {255, 100, 0, 51},
         {10, 20, 30},
         255,
         {61, 40, 30, 255}},
        {"32 from grey with opacity",
         PixelFormatBARGB,
         PixelFormatBS,
         {255, 255, 255, 255},
         {255},
         10,
         {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap dst =
            makeImage(c.dstFormat, 1, 1, [&](int32_t, int32_t, int32_t i) { return c.d[i]; });
        Bitmap src =
            makeImage(c.srcFormat, 1, 1, [&](int32_t, int32_t, int32_t i) { return c.s[i]; });
        // A 1 x 1 job at the case's opacity; the one destination pixel is the whole result.
        const BlitJob job(dst.get(), src.get(), 0, 0, 0, 0, 1, 1, c.opacity);
        const bool d32 = c.dstFormat == PixelFormatBARGB;
        // The source format picks the kernel family, and the destination format picks the 32-bit
        // or 24-bit member.
        if (c.srcFormat == PixelFormatBRGB) {
            (d32 ? addCellArgbFromRgb : addCellRgbFromRgb)(job);
        } else if (c.srcFormat == PixelFormatBARGB) {
            (d32 ? addCellArgbFromArgb : addCellRgbFromArgb)(job);
        } else {
            (d32 ? addCellArgbFromGray8 : addCellRgbFromGray8)(job);
        }
        EXPECT_EQ(pixel(*dst, 0, 0), c.expected);
    }
}

// Opacities below 1 add nothing and those above 254 add the full source, so -5 and 300 act like 0
// and 255.
TEST(AdditiveKernels, ChoosersSplitOnTheOpacity) {
    Bitmap src = makeImage(PixelFormatBS, 1, 1, [](int32_t, int32_t, int32_t) { return 100; });
    for (int32_t opacity : {0, -5, 128, 254, 255, 300}) {
        SCOPED_TRACE(opacity);
        Bitmap dst = makeImage(PixelFormatBRGB, 1, 1, [](int32_t, int32_t, int32_t) { return 0; });
        addCellRgbFromGray8(BlitJob(dst.get(), src.get(), 0, 0, 0, 0, 1, 1, opacity));
        // For the values in between the sum is 100 * opacity / 255: 128 gives 50 and 254 gives 99.
        const int expected = opacity < 1 ? 0 : opacity > 254 ? 100 : 100 * opacity / 255;
        EXPECT_EQ(at(*dst, 0, 0)[1], expected);
        Bitmap scaled =
            makeImage(PixelFormatBRGB, 2, 2, [](int32_t, int32_t, int32_t) { return 0; });
        // A 1 x 1 grey source stretched over 2 x 2, so every destination pixel reads the one
        // source pixel.
        StretchJob job(scaled.get(), src.get(), 0, 0, 2, 2, 0, 0, 1, 1, opacity);
        stretchAddCellRgbFromGray8(job);
        // Byte 2 (R) of the far corner has to agree with the unscaled cell at the same opacity.
        EXPECT_EQ(at(*scaled, 1, 1)[2], expected);
    }
}

} // namespace
