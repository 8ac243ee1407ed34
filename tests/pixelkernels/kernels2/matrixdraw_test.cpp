// The matrix draws: the 3x3 product and inverse, the setup's box, steps and refusals, the row
// walk against a per-pixel reference, and the hand-written kernels against their twins.

#include "imagehelpers.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/matrix3.h"
#include "pixelkernels/matrixdraw.h"
#include "support/image/kernelforms.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace kernels2;
using imagetest::CanaryImage;
using imagetest::TestRandom;

namespace {

// The byte every prepared destination is filled with; it is the expected value of each pixel a
// draw must not touch.
std::vector<uint8_t> blank3() {
    return {0xEE, 0xEE, 0xEE};
}

// Copies the values in order into m[0], m[1] and onward. The tests pass all nine, three per row,
// with the translation in the last row.
Matrix3 matrixOf(std::initializer_list<float> values) {
    Matrix3 m;
    int i = 0;
    for (float v : values) {
        m.m[i++] = v;
    }
    return m;
}

// A 24-bit source whose pixel (x, y) holds B = x, G = y, R = 0x77.
Bitmap coordinateSource(int32_t w, int32_t h) {
    // c is the byte within the pixel, so B carries x and G carries y. Both stay exact only below
    // 256.
    return makeImage(PixelFormatBRGB, w, h, [](int32_t x, int32_t y, int32_t c) {
        return uint8_t(c == 0 ? x : c == 1 ? y : 0x77);
    });
}

TEST(Matrix3, ProductAndInverse) {
    // Multiplies a row vector by a and then by b. For example, row 2 of ab is (3, 5, 1) times b =
    // (3*0 - 5 + 7, 3, 1) = (2, 3, 1).
    const Matrix3 a = matrixOf({2, 0, 0, 0, 4, 0, 3, 5, 1});
    const Matrix3 b = matrixOf({0, 1, 0, -1, 0, 0, 7, 0, 1});
    Matrix3 ab;
    Matrix3::multiply(ab, a, b);
    // Row vectors: a first, then b.
    EXPECT_EQ(std::vector<float>(ab.m, ab.m + 9), (std::vector<float>{0, 2, 0, -4, 0, 0, 2, 3, 1}));

    kelp::gl::Matrix3Inverse inverse;
    // a is the diagonal 2, 4, 1 with translation (3, 5), so its inverse begins with 1/2 and 1/4. a
    // times that inverse must give the identity within 1e-6, whose diagonal is at indices 0, 4 and
    // 8.
    ASSERT_EQ(kelp::gl::invertMatrix3(inverse, a).valid, 1);
    Matrix3 product;
    Matrix3 inv;
    std::copy(inverse.m, inverse.m + 9, inv.m);
    Matrix3::multiply(product, a, inv);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(product.m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    }
    EXPECT_EQ(inverse.m[0], 0.5f);
    EXPECT_EQ(inverse.m[4], 0.25f);
}

TEST(Matrix3, SingularOrNotANumberMatricesHaveNoInverse) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A rank-one matrix, the zero matrix and a matrix with a NaN entry.
    for (const Matrix3& m :
         {matrixOf({1, 1, 0, 1, 1, 0, 0, 0, 1}), matrixOf({0, 0, 0, 0, 0, 0, 0, 0, 0}),
          matrixOf({nan, 0, 0, 0, 1, 0, 0, 0, 1})}) {
        kelp::gl::Matrix3Inverse inverse;
        // A marker value; a refused inversion must leave it in place.
        inverse.m[0] = 42;
        EXPECT_EQ(kelp::gl::invertMatrix3(inverse, m).valid, 0);
        EXPECT_EQ(inverse.m[0], 42) << "the values are not written";
    }
}

TEST(Matrix3, ProjectPoint) {
    // The default Matrix3 leaves the point's x unchanged.
    EXPECT_EQ(projectPoint(Matrix3{}, PointF{3.5f, -2}).x, 3.5f);
    // m[8] = 2 scales the third coordinate, and projectPoint divides by it, so 3 becomes 1.5.
    const PointF halved = projectPoint(matrixOf({1, 0, 0, 0, 1, 0, 0, 0, 2}), PointF{3, 0});
    EXPECT_EQ(halved.x, 1.5f);
    EXPECT_EQ(halved.y, 0.0f);
}

// Draws through the 24 <- 24 cell with both kernel forms; each must give the same pixels.
Bitmap drawCell(const Matrix3& m, const ImageBitmap& src, int32_t dw, int32_t dh, int32_t x,
                int32_t y, int32_t w, int32_t h, int32_t opacity = 255, int32_t originX = 0,
                int32_t originY = 0) {
    Bitmap results[2];
    int k = 0;
    // Draws twice, first with the gate flag false and then true, each into a fresh 0xEE image with
    // the given origins. The two results must match, and the second is returned.
    for (bool mmx : {false, true}) {
        // The gate setting lasts only for this pass of the loop.
        kelp::util::ScopedKernelGates gates(mmx, false);
        results[k] =
            makeImage(PixelFormatBRGB, dw, dh, [](int32_t, int32_t, int32_t) { return 0xEE; });
        results[k]->originX = originX;
        results[k]->originY = originY;
        matrixCellRgbFromRgb(MatrixJob(results[k].get(), &src, m, x, y, w, h, opacity));
        ++k;
    }
    EXPECT_TRUE(imagetest::pixelsEqual(*results[0], *results[1]));
    return std::move(results[1]);
}

TEST(MatrixSetup, IdentityWithEqualOriginsCopiesPixelForPixel) {
    Bitmap src = coordinateSource(8, 6);
    Bitmap dst = newImageBRGB(10, 10, 1, false);
    src->originX = dst->originX = 3;
    src->originY = dst->originY = 2;
    MatrixSetup s;
    // Rectangle (1,1) of size 4x3 plus the shared origin (3,2) gives the box at (4,3). uStart is 4
    // * 8192 + 4096, the centre of column 4 with 13 fractional bits; one pixel is 8192, as u >> 13
    // in RunsMatchAPerPixelReference shows.
    ASSERT_TRUE(setupMatrixDraw(s, MatrixJob(dst.get(), src.get(), Matrix3{}, 1, 1, 4, 3, 255)));
    EXPECT_EQ(s.x, 4);
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.uStart, 4 * 8192 + 4096);
    EXPECT_EQ(s.vStart, 3 * 8192 + 4096);
    EXPECT_EQ(s.duDx, 8192);
    EXPECT_EQ(s.dvDx, 0);
    EXPECT_EQ(s.duDy, 0);
    EXPECT_EQ(s.dvDy, 8192);
    // Drawn pixels keep their source coordinates, columns 4 to 7 and rows 3 to 5, and every other
    // pixel stays 0xEE.
    Bitmap out = drawCell(Matrix3{}, *src, 10, 10, 1, 1, 4, 3, 255, 3, 2);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 4 && x < 8 && y >= 3 && y < 6;
            EXPECT_EQ(pixel(*out, x, y), inside ? pixel(*src, x, y) : blank3()) << x << "," << y;
        }
    }
}

TEST(MatrixSetup, QuarterTurnStepsDownTheSourceColumns) {
    // (x, y) -> (3 - y, x): source pixel (x, y) lands on destination (2 - y, x).
    const Matrix3 turn = matrixOf({0, 1, 0, -1, 0, 0, 3, 0, 1});
    Bitmap src = coordinateSource(4, 3);
    Bitmap dst = newImageBRGB(6, 6, 1, false);
    MatrixSetup s;
    // The turn swaps the box, so 4x3 of source becomes 3 wide and 4 high. Each destination step
    // moves along one source axis only; the signs of the steps are not checked.
    ASSERT_TRUE(setupMatrixDraw(s, MatrixJob(dst.get(), src.get(), turn, 0, 0, 4, 3, 255)));
    EXPECT_EQ(s.duDx, 0);
    EXPECT_EQ(std::abs(s.dvDx), 8192);
    EXPECT_EQ(std::abs(s.duDy), 8192);
    EXPECT_EQ(s.dvDy, 0);
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 4);
    Bitmap out = drawCell(turn, *src, 6, 6, 0, 0, 4, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel(*out, 2 - y, x), pixel(*src, x, y)) << x << "," << y;
        }
    }
}

TEST(MatrixSetup, HalfScaleSamplesEverySecondPixelUnderTheCentres) {
    const Matrix3 half = matrixOf({0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1});
    Bitmap src = coordinateSource(8, 6);
    // Destination pixel x has its centre at x + 0.5, which the inverse scale of 2 maps to source
    // coordinate 2x + 1, so u >> 13 picks column 2x + 1. The 8x6 source fills a 4x3 box.
    Bitmap out = drawCell(half, *src, 5, 5, 0, 0, 8, 6);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const bool inside = x < 4 && y < 3;
            EXPECT_EQ(pixel(*out, x, y), inside ? pixel(*src, 2 * x + 1, 2 * y + 1) : blank3())
                << x << "," << y;
        }
    }
}

TEST(MatrixSetup, SourceRectangleIsCutToTheImageBeforeTheCorners) {
    Bitmap src = coordinateSource(5, 4);
    Bitmap dst = newImageBRGB(20, 20, 1, false);
    MatrixSetup s;
    // The rectangle from (-2,-1), 100x100, is first cut to the 5x4 source, so the box starts at
    // (0,0) with the source's size and srcWidth is 5 * 8192.
    ASSERT_TRUE(
        setupMatrixDraw(s, MatrixJob(dst.get(), src.get(), Matrix3{}, -2, -1, 100, 100, 255)));
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.srcWidth, 5 * 8192);
}

TEST(MatrixSetup, RefusedSetupsDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Matrix3 m;
        int32_t x, y, w, h;
    };
    // For steps beyond range, the inverse scale of 1e6 makes a one-pixel step 1e6 * 8192, about
    // 8.2e9, beyond int32. The empty case starts at x 6 in a 6-wide source, leaving no columns.
    // The last case moves the box 40 pixels right, off a 12-wide destination.
    const Case cases[] = {
        {"singular (a diagonal line)", matrixOf({1, 1, 0, 1, 1, 0, 0, 0, 1}), 0, 0, 6, 6},
        {"all zero", matrixOf({0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0, 6, 6},
        {"not a number", matrixOf({nan, 0, 0, 0, 1, 0, 0, 0, 1}), 0, 0, 6, 6},
        {"infinite translation", matrixOf({1, 0, 0, 0, 1, 0, inf, 0, 1}), 0, 0, 6, 6},
        {"steps beyond the fixed-point range", matrixOf({1e-6f, 0, 0, 0, 1e-6f, 0, 0, 0, 1}), 0, 0,
         6, 6},
        {"box far beyond int32", matrixOf({1e12f, 0, 0, 0, 1e12f, 0, -1e12f, -1e12f, 1}), 0, 0, 6,
         6},
        {"empty source rectangle", Matrix3{}, 6, 0, 3, 3},
        {"negative size", Matrix3{}, 0, 0, -3, 3},
        {"box outside the clip", matrixOf({1, 0, 0, 0, 1, 0, 40, 0, 1}), 0, 0, 6, 6},
    };
    Bitmap src = coordinateSource(6, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanaryImage dst(PixelFormatBRGB, 12, 12, 4);
        const std::vector<uint8_t> before = snapshot(dst.image());
        MatrixSetup s;
        // Setup must refuse each case. Both cells, in each kernel form, must then leave every
        // byte, including the additive cell at opacity 100.
        EXPECT_FALSE(
            setupMatrixDraw(s, MatrixJob(&dst.image(), src.get(), c.m, c.x, c.y, c.w, c.h, 255)));
        imagetest::forEachKernelForm([&](imagetest::KernelForm) {
            matrixCellRgbFromRgb(MatrixJob(&dst.image(), src.get(), c.m, c.x, c.y, c.w, c.h, 255));
            matrixAddCellRgbFromRgb(
                MatrixJob(&dst.image(), src.get(), c.m, c.x, c.y, c.w, c.h, 100));
        });
        EXPECT_EQ(snapshot(dst.image()), before);
    }
}

TEST(MatrixSetup, TheClipRectangleLimitsTheBox) {
    Bitmap src = coordinateSource(8, 8);
    CanaryImage dst(PixelFormatBRGB, 8, 8, 5);
    dst->setClipRect(Rect{2, 3, 4, 40}); // taller than the image: the image bounds still hold
    MatrixSetup s;
    // The box spans the clip's columns 2 to 5 and rows 3 down to the image's last row: 8 - 3 = 5
    // rows.
    ASSERT_TRUE(setupMatrixDraw(s, MatrixJob(&dst.image(), src.get(), Matrix3{}, 0, 0, 8, 8, 255)));
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 5);
}

// The source pixel each destination pixel of the box should take, computed per pixel.
TEST(MatrixWalk, RunsMatchAPerPixelReference) {
    TestRandom random(31);
    for (int round = 0; round < 60; ++round) {
        // A random rotation in whole degrees, a scale of 0.3 to 3.0 and a translation of -10 to
        // 30, with a random source and a rectangle that may start off the image.
        const float angle = float(random.range(0, 359)) * 3.14159265f / 180.0f;
        const float scale = float(random.range(3, 30)) / 10.0f;
        const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        const Matrix3 m = matrixOf(
            {c, s, 0, -s, c, 0, float(random.range(-10, 30)), float(random.range(-10, 30)), 1});
        Bitmap src = coordinateSource(random.range(1, 16), random.range(1, 16));
        const int32_t x = random.range(-2, 4), y = random.range(-2, 4);
        const int32_t w = random.range(1, 16), h = random.range(1, 16);
        Bitmap dst =
            makeImage(PixelFormatBRGB, 40, 40, [](int32_t, int32_t, int32_t) { return 0xEE; });
        MatrixSetup st;
        const MatrixJob job(dst.get(), src.get(), m, x, y, w, h, 255);
        // Refused setups are skipped; every remaining draw must agree with the reference at every
        // destination pixel.
        if (!setupMatrixDraw(st, job)) {
            continue;
        }
        matrixDrawRgbFromRgb(st);
        for (int32_t j = 0; j < 40; ++j) {
            for (int32_t i = 0; i < 40; ++i) {
                std::vector<uint8_t> expected = blank3();
                if (i >= st.x && i < st.x + st.width && j >= st.y && j < st.y + st.height) {
                    // u and v are computed in 64 bits from the setup's start and steps, so the
                    // reference cannot overflow. A pixel is drawn only when u lies in [srcX, srcX
                    // + srcWidth) and v likewise in its range, and it then takes source pixel (u
                    // >> 13, v >> 13).
                    const int64_t u = int64_t(st.uStart) + int64_t(i - st.x) * st.duDx +
                                      int64_t(j - st.y) * st.duDy;
                    const int64_t v = int64_t(st.vStart) + int64_t(i - st.x) * st.dvDx +
                                      int64_t(j - st.y) * st.dvDy;
                    if (u >= st.srcX && u < int64_t(st.srcX) + st.srcWidth && v >= st.srcY &&
                        v < int64_t(st.srcY) + st.srcHeight) {
                        expected = pixel(*src, int32_t(u >> 13), int32_t(v >> 13));
                    }
                }
                ASSERT_EQ(pixel(*dst, i, j), expected)
                    << "round " << round << " at " << i << "," << j;
            }
        }
    }
}

TEST(MatrixWalk, ZeroStepsFillARowFromOnePixelOrNothing) {
    Bitmap src = coordinateSource(4, 4);
    // The first start lies in column 2. The second lies at column 5, past the 4-pixel extent of 4
    // * 8192.
    for (int32_t start : {2 * 8192 + 100, 5 * 8192}) {
        Bitmap dst =
            makeImage(PixelFormatBRGB, 5, 2, [](int32_t, int32_t, int32_t) { return 0xEE; });
        // After the pitches come the source bounds 0, 0, 4 * 8192, 4 * 8192, then start u and v
        // (8192 + 5, row 1), then four steps that are zero except 8192 added to v per row. With u
        // fixed, a row repeats one source pixel or draws nothing.
        matrixRgb24MmxScalar(at(*dst, 0, 0), 5, 2, dst->pitch(), at(*src, 0, 0), src->pitch(), 0, 0,
                             4 * 8192, 4 * 8192, start, 8192 + 5, 0, 0, 0, 8192);
        const bool inside = start < 4 * 8192;
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(pixel(*dst, x, 0), inside ? pixel(*src, 2, 1) : blank3());
            EXPECT_EQ(pixel(*dst, x, 1), inside ? pixel(*src, 2, 2) : blank3());
        }
    }
}

TEST(MatrixWalk, ARowEnteringFromTheRightSkipsExactlyTheOutsidePixels) {
    Bitmap src = coordinateSource(4, 1);
    // Start at u = 6.5 pixels, step -1: positions 6.5, 5.5, 4.5 lie beyond xMax = 4; then 3.5,
    // 2.5, 1.5, 0.5 are drawn; the row leaves the source after that.
    Bitmap dst = makeImage(PixelFormatBRGB, 9, 1, [](int32_t, int32_t, int32_t) { return 0xEE; });
    // The bounds are 4 pixels by 1, u starts at 6.5 pixels and v at 0.5, u steps -8192 per pixel,
    // and the other steps are zero.
    matrixRgb24MmxScalar(at(*dst, 0, 0), 9, 1, dst->pitch(), at(*src, 0, 0), src->pitch(), 0, 0,
                         4 * 8192, 8192, 6 * 8192 + 4096, 4096, -8192, 0, 0, 0);
    for (int32_t x = 0; x < 9; ++x) {
        const bool drawn = x >= 3 && x < 7;
        // Destination x reads source column 6 - x; for example, x = 3 reads u = 3.5, which is
        // column 3.
        EXPECT_EQ(pixel(*dst, x, 0), drawn ? pixel(*src, 6 - x, 0) : blank3()) << x;
    }
}

TEST(MatrixKernels, HandWrittenFormsEqualTheirScalarTwins) {
    using Run = std::function<void(bool simd, uint8_t*, int32_t, int32_t, int32_t, const uint8_t*,
                                   int32_t, const int32_t*, int32_t)>;
    struct Case {
        const char* name;
        int32_t srcFormat, dstFormat;
        Run run;
    };
// Builds a Case whose run calls the hand-written kernel name##Mmx when simd is true and the scalar
// twin name##MmxScalar otherwise, passing the ten walk arguments. The opacity form below also
// passes o, while this form ignores it.
#define KELP_MATRIX_CASE(name, sf, df)                                                             \
    Case {                                                                                         \
#name, sf, df,                                                                             \
            [](bool simd, uint8_t* d, int32_t w, int32_t h, int32_t dp, const uint8_t* s,          \
               int32_t sp, const int32_t* a, int32_t) {                                            \
                (simd ? name##Mmx : name##MmxScalar)(d, w, h, dp, s, sp, a[0], a[1], a[2], a[3],   \
                                                     a[4], a[5], a[6], a[7], a[8], a[9]);          \
            }       \
    }
#define KELP_MATRIX_CASE_OPACITY(name, sf, df)                                                     \
    Case {                                                                                         \
#name, sf, df,                                                                             \
            [](bool simd, uint8_t* d, int32_t w, int32_t h, int32_t dp, const uint8_t* s,          \
               int32_t sp, const int32_t* a, int32_t o) {                                          \
                (simd ? name##Mmx : name##MmxScalar)(d, w, h, dp, s, sp, a[0], a[1], a[2], a[3],   \
                                                     a[4], a[5], a[6], a[7], a[8], a[9], o);       \
            }       \
    }
    const Case cases[] = {
        KELP_MATRIX_CASE(matrixRgb24, PixelFormatBRGB, PixelFormatBRGB),
        KELP_MATRIX_CASE_OPACITY(matrixRgb24Opacity, PixelFormatBRGB, PixelFormatBRGB),
        KELP_MATRIX_CASE(matrixArgb32OverRgb24, PixelFormatBARGB, PixelFormatBRGB),
        KELP_MATRIX_CASE_OPACITY(matrixArgb32OverRgb24Opacity, PixelFormatBARGB, PixelFormatBRGB),
        KELP_MATRIX_CASE(matrixRgb24ToArgb32, PixelFormatBRGB, PixelFormatBARGB),
        KELP_MATRIX_CASE_OPACITY(matrixCompositeRgb24Opacity, PixelFormatBRGB, PixelFormatBARGB),
        KELP_MATRIX_CASE(matrixCompositeArgb32, PixelFormatBARGB, PixelFormatBARGB),
        KELP_MATRIX_CASE_OPACITY(matrixCompositeArgb32Opacity, PixelFormatBARGB, PixelFormatBARGB),
    };
    TestRandom random(32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 30; ++round) {
            const int32_t sw = random.range(1, 12), sh = random.range(1, 12);
            const int32_t w = random.range(1, 30), h = random.range(1, 20);
            Bitmap src = imagetest::makeRandomImage(c.srcFormat, sw, sh, random.next());
            // Walk arguments: bounds 0, 0 to the source size in fixed point, starts within 20
            // pixels either side, and four steps of at most 12000 in size, about 1.46 pixels, so
            // many rows enter or leave the source.
            const int32_t args[10] = {0,
                                      0,
                                      sw * 8192,
                                      sh * 8192,
                                      random.range(-20 * 8192, 20 * 8192),
                                      random.range(-20 * 8192, 20 * 8192),
                                      random.range(-12000, 12000),
                                      random.range(-12000, 12000),
                                      random.range(-12000, 12000),
                                      random.range(-12000, 12000)};
            // Opacity runs from 1 to 254, never 0 or 255.
            const int32_t o = random.range(1, 254);
            CanaryImage a(c.dstFormat, w, h, random.next());
            CanaryImage b(c.dstFormat, w, h, 1);
            // a has random contents, and b is then given a's pixels, so both kernels start from
            // the same destination.
            copyPixels(b.image(), a.image());
            c.run(true, at(a.image(), 0, 0), w, h, a->pitch(), at(*src, 0, 0), src->pitch(), args,
                  o);
            c.run(false, at(b.image(), 0, 0), w, h, b->pitch(), at(*src, 0, 0), src->pitch(), args,
                  o);
            ASSERT_TRUE(imagetest::pixelsEqual(a.image(), b.image())) << "round " << round;
        }
    }
}

TEST(MatrixKernels, TranslucentSourcesOverRgbRoundAsEachFormSays) {
    // The portable 24 <- 32 member truncates toward zero (blendColorOverRgb24); the
    // hand-written one floors. Identity, one pixel.
    Bitmap src = makeImage(PixelFormatBARGB, 1, 1, [](int32_t, int32_t, int32_t c) {
        const uint8_t texel[4] = {0, 200, 100, 128};
        return texel[c];
    });
    for (bool mmx : {false, true}) {
        kelp::util::ScopedKernelGates gates(mmx, false);
        Bitmap dst = makeImage(PixelFormatBRGB, 1, 1, [](int32_t, int32_t, int32_t) { return 50; });
        matrixCellRgbFromArgb(MatrixJob(dst.get(), src.get(), Matrix3{}, 0, 0, 1, 1, 255));
        // (0 - 50) * 128 / 256 = -25 either way; the floor and truncation differ for odd steps:
        // (200 - 50) * 128 = 19200 -> 75; (100 - 50) * 128 -> 25.
        EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{25, 125, 75})) << mmx;
    }
    Bitmap odd = makeImage(PixelFormatBARGB, 1, 1, [](int32_t, int32_t, int32_t c) {
        const uint8_t texel[4] = {0, 0, 0, 3};
        return texel[c];
    });
    for (bool mmx : {false, true}) {
        kelp::util::ScopedKernelGates gates(mmx, false);
        Bitmap dst = makeImage(PixelFormatBRGB, 1, 1, [](int32_t, int32_t, int32_t) { return 50; });
        matrixCellRgbFromArgb(MatrixJob(dst.get(), odd.get(), Matrix3{}, 0, 0, 1, 1, 255));
        // -50 * 3 / 256: truncated 0, floored -1.
        const uint8_t v = mmx ? 49 : 50;
        EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{v, v, v})) << mmx;
    }
}

TEST(MatrixKernels, AdditiveValues) {
    struct Case {
        const char* name;
        std::function<void(const MatrixJob&)> cell;
        int32_t dstFormat, srcFormat;
        std::vector<uint8_t> d, s;
        int32_t opacity;
        std::vector<uint8_t> expected;
    };
    // 24 from 24: 255*128/255 = 128, 128*128/255 = 64 and 200 + 100*128/255 = 250. 32 from 32: a
    // source of alpha 0 adds nothing, the destination is scaled by its alpha (100*128/255 = 50),
    // and the alpha becomes 255. 24 from 32: 100*128/255 = 50, while 1*128/255 rounds down to 0.
    const Case cases[] = {
        {"24 from 24 divides the opacity by 255",
         matrixAddCellRgbFromRgb,
         PixelFormatBRGB,
         PixelFormatBRGB,
         {0, 0, 200},
         {255, 128, 100},
         128,
         {128, 64, 250}},
        {"24 from grey",
         matrixAddCellRgbFromGray8,
         PixelFormatBRGB,
         PixelFormatBS,
         {0, 1, 2},
         {255},
         255,
         {255, 255, 255}},
        {"32 from 32 transparent",
         matrixAddCellArgbFromArgb,
         PixelFormatBARGB,
         PixelFormatBARGB,
         {100, 200, 50, 128},
         {9, 9, 9, 0},
         255,
         {50, 100, 25, 255}},
        {"24 from 32 with opacity",
         matrixAddCellRgbFromArgb,
         PixelFormatBRGB,
         PixelFormatBARGB,
         {0, 0, 0},
         {255, 100, 1, 255},
         128,
         {128, 50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap dst =
            makeImage(c.dstFormat, 1, 1, [&](int32_t, int32_t, int32_t i) { return c.d[i]; });
        Bitmap src =
            makeImage(c.srcFormat, 1, 1, [&](int32_t, int32_t, int32_t i) { return c.s[i]; });
        c.cell(MatrixJob(dst.get(), src.get(), Matrix3{}, 0, 0, 1, 1, c.opacity));
        EXPECT_EQ(pixel(*dst, 0, 0), c.expected);
    }
}

TEST(MatrixKernels, PlainCellsOfEveryPairDrawThroughTheSameWalk) {
    // Opaque sources through the identity: every pair copies (grey spreads to B, G, R).
    using Cell = void (*)(const MatrixJob&);
    struct Case {
        Cell cell;
        int32_t dstFormat, srcFormat;
    };
    const Case cases[] = {{matrixCellRgbFromRgb, PixelFormatBRGB, PixelFormatBRGB},
                          {matrixCellRgbFromArgb, PixelFormatBRGB, PixelFormatBARGB},
                          {matrixCellRgbFromGray8, PixelFormatBRGB, PixelFormatBS},
                          {matrixCellArgbFromRgb, PixelFormatBARGB, PixelFormatBRGB},
                          {matrixCellArgbFromArgb, PixelFormatBARGB, PixelFormatBARGB},
                          {matrixCellArgbFromGray8, PixelFormatBARGB, PixelFormatBS}};
    for (const Case& c : cases) {
        imagetest::forEachKernelForm([&](imagetest::KernelForm) {
            Bitmap src = makeImage(c.srcFormat, 3, 2, [](int32_t x, int32_t y, int32_t i) {
                // Byte 3, the alpha of a 32-bit source, is 255, so every source is opaque. The
                // other bytes hold 10x + y, and a grey source has only byte 0.
                return uint8_t(i == 3 ? 255 : 10 * x + y);
            });
            // Only the three colour bytes are compared; the alpha of a 32-bit destination is not
            // checked.
            CanaryImage dst(c.dstFormat, 3, 2, 6);
            c.cell(MatrixJob(&dst.image(), src.get(), Matrix3{}, 0, 0, 3, 2, 255));
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t x = 0; x < 3; ++x) {
                    for (int32_t i = 0; i < 3; ++i) {
                        EXPECT_EQ(at(dst.image(), x, y)[i], 10 * x + y);
                    }
                }
            }
        });
    }
}

} // namespace
