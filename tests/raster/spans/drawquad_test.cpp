/*
 * Tests drawImageTransformed, which maps a source rectangle through a 4 x 4 matrix into a
 * destination image. The cases cover inputs that must leave the destination untouched, exact
 * copies of bottom-up images, formats and depth buffers that are refused, and a clip rect combined
 * with the depth test. A seeded random run then checks that no draw writes past the destination's
 * canaries or reads past the guarded source. The last test inverts the matrix per destination
 * pixel and compares each drawn pixel with a nearest or bilinear sample, combined by the same
 * blend or normal operation.
 */
#include "imagemodel/blendmath.h"
#include "imagemodel/blendop.h"
#include "imagemodel/image.h"
#include "raster/depthbuffer.h"
#include "raster/drawquad.h"
#include "raster/spanselect.h"
#include "support/image/pixelaccess.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace kelp::gl;
using namespace kelp::image;
using imagetest::CanaryImage;

namespace {

// NaN and infinity are written into single matrix entries to check that non-finite placements draw
// nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Writes the list into m.m in order, so callers give entries in m.m's own element order. Any
// entries past the end of the list keep their default-constructed values.
Matrix4 matrix(std::initializer_list<float> values) {
    Matrix4 m;
    int i = 0;
    for (float v : values) {
        m.m[i++] = v;
    }
    return m;
}

// A 4 x 4 source drawn into an 8 x 8 destination; each case says whether the destination
// changes and, when it does, that pixels (0..3, 0..3) are the source.
TEST(DrawImageQuad, InputsThatDrawAndInputsThatDrawNothing) {
    // Each case is run with both filters.
    struct Case {
        const char* name;
        Matrix4 matrix;
        int32_t x, y, w, h;
        int32_t opacity;
        // Copied into the source's originX before the draw.
        int32_t sourceOriginX;
        bool copies; // false: nothing drawn
    };
    Matrix4 identity;
    // Logical source x -10 is the source's first pixel column; the matrix puts it at 0.
    Matrix4 shifted;
    makeTranslationMatrix(shifted, 10, 0, 0);
    Matrix4 farAway;
    makeTranslationMatrix(farAway, 100, 0, 0);
    Matrix4 nanMatrix = identity;
    // Puts NaN into element 5, which the other tests use as the y scale.
    nanMatrix.m[5] = kNaN;
    Matrix4 infMatrix = identity;
    // Puts infinity into element 12, the x translation term in the random test.
    infMatrix.m[12] = kInf;
    // The corner (0, 0) maps to (0, 0, 0, 0): inside every plane with w = 0.
    const Matrix4 wZero = matrix({1, 0, 0, 0.25f, 0, 1, 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 0});
    const Case cases[] = {
        {"identity", identity, 0, 0, 4, 4, 255, 0, true},
        {"opacity above 255", identity, 0, 0, 4, 4, 300, 0, true},
        {"source origin applied", shifted, -10, 0, 4, 4, 255, 10, true},
        {"opacity 0", identity, 0, 0, 4, 4, 0, 0, false},
        {"opacity -5", identity, 0, 0, 4, 4, -5, 0, false},
        {"width 0", identity, 0, 0, 0, 4, 255, 0, false},
        {"height 0", identity, 0, 0, 4, 0, 255, 0, false},
        {"width -1", identity, 0, 0, -1, 4, 255, 0, false},
        {"outside the clip", farAway, 0, 0, 4, 4, 255, 0, false},
        {"not a number", nanMatrix, 0, 0, 4, 4, 255, 0, false},
        {"infinite", infMatrix, 0, 0, 4, 4, 255, 0, false},
        {"a clipped vertex with w 0", wZero, 0, 0, 4, 4, 255, 0, false},
    };
    // The whole table runs once with nearest sampling and once with smoothing, and every case must
    // give the same outcome under both.
    for (bool smooth : {false, true}) {
        for (const Case& c : cases) {
            // Each case makes a fresh source with seed 5 and a fresh destination with seed 6, so
            // every case starts from the same bytes.
            const auto source = imagetest::makeRandomImage(PixelFormatBRGB, 4, 4, 5);
            source->originX = c.sourceOriginX;
            CanaryImage dst(PixelFormatBRGB, 8, 8, 6);
            const auto before = imagetest::snapshot(dst.image());
            drawImageTransformed(source.get(), &dst.image(), c.matrix, c.x, c.y, c.w, c.h,
                                 c.opacity, 0, smooth, nullptr);
            const auto after = imagetest::snapshot(dst.image());
            // A case that draws nothing must leave every destination byte equal to the snapshot.
            if (!c.copies) {
                EXPECT_EQ(after, before) << c.name;
                continue;
            }
            for (int32_t y = 0; y < 8; ++y) {
                for (int32_t x = 0; x < 8; ++x) {
                    const uint8_t* expected = (x < 4 && y < 4) ? source->pixelAddress(x, y)
                                                               : &before[size_t(y * 24 + x * 3)];
                    const uint8_t* actual = dst->pixelAddress(x, y);
                    ASSERT_TRUE(std::equal(actual, actual + 3, expected))
                        << c.name << " at " << x << "," << y;
                }
            }
        }
    }
}

// A bottom-up source drawn at full size through the identity matrix into a bottom-up destination
// must come out byte for byte equal to the source. This must hold on the SIMD and portable spans
// and with both filters.
TEST(DrawImageQuad, BottomUpImagesCopyExactlyOnBothPaths) {
    const Matrix4 identity;
    for (bool sse : {false, true}) {
        // Chooses the SIMD spans or the portable spans for the lifetime of the object.
        const ScopedSseSpans choice(sse);
        for (bool smooth : {false, true}) {
            const auto source = imagetest::makeRandomImage(PixelFormatBRGB, 9, 7, 21, true);
            // Confirms that the final true argument produced a negative pitch, that is, bottom-up
            // storage.
            ASSERT_LT(source->pitch(), 0);
            CanaryImage dst(PixelFormatBRGB, 9, 7, 22, true);
            drawImageTransformed(source.get(), &dst.image(), identity, 0, 0, 9, 7, 255, 0, smooth,
                                 nullptr);
            EXPECT_EQ(imagetest::snapshot(dst.image()), imagetest::snapshot(*source)) << sse << smooth;
        }
    }
}

// Each case must leave the destination unchanged. Two cases use unsupported pixel formats, and the
// others use a depth buffer one column or one row smaller than the 8 x 8 destination.
TEST(DrawImageQuad, FormatsAndDepthBuffersThatDrawNothing) {
    const Matrix4 identity;
    struct Case {
        const char* name;
        int32_t srcFormat, dstFormat;
        int32_t depthW, depthH; // 0: no depth buffer
    };
    const Case cases[] = {
        {"8-bit source", PixelFormatBS, PixelFormatBRGB, 0, 0},
        {"8-bit destination", PixelFormatBARGB, PixelFormatBS, 0, 0},
        {"indexed source", PixelFormatBI, PixelFormatBARGB, 0, 0},
        {"depth buffer one column short", PixelFormatBRGB, PixelFormatBRGB, 7, 8},
        {"depth buffer one row short", PixelFormatBRGB, PixelFormatBRGB, 8, 7},
    };
    for (const Case& c : cases) {
        const auto source = imagetest::makeRandomImage(c.srcFormat, 4, 4, 5);
        CanaryImage dst(c.dstFormat, 8, 8, 6);
        const auto before = imagetest::snapshot(dst.image());
        std::unique_ptr<DepthBuffer> depth;
        if (c.depthW > 0) {
            depth = std::make_unique<DepthBuffer>(c.depthW, c.depthH);
            depth->clear();
        }
        drawImageTransformed(source.get(), &dst.image(), identity, 0, 0, 4, 4, 255, 0, false,
                             depth.get());
        EXPECT_EQ(imagetest::snapshot(dst.image()), before) << c.name;
    }
}

// Draws the same placement twice under the same clip, once with no depth buffer and once with a
// cleared one. With z = 0 the depth test passes everywhere, so both results must match byte for
// byte. Depth must be written only where the clipped quad covers a pixel.
TEST(DrawImageQuad, ClipLimitsTheWrittenPixelsAndDepthMatchesTheUntestedDraw) {
    Matrix4 m;
    // Shifts the 6 x 6 source to x 1.5..7.5 and y -0.5..5.5. Pixel centres then fall inside for
    // columns 1..6 and rows 0..4.
    makeTranslationMatrix(m, 1.5f, -0.5f, 0);
    for (bool bottomUp : {false, true}) {
        const auto source = imagetest::makeRandomImage(PixelFormatBARGB, 6, 6, 9);
        CanaryImage plain(PixelFormatBARGB, 8, 8, 3, bottomUp);
        CanaryImage tested(PixelFormatBARGB, 8, 8, 3, bottomUp);
        const auto before = imagetest::snapshot(plain.image());
        plain->setClipRect(Rect{2, 2, 3, 9});
        tested->setClipRect(Rect{2, 2, 3, 9});
        DepthBuffer depth(8, 8);
        // Fills the buffer with kFar, the value that uncovered pixels must keep.
        depth.clear();
        drawImageTransformed(source.get(), &plain.image(), m, 0, 0, 6, 6, 200, 0, true, nullptr);
        drawImageTransformed(source.get(), &tested.image(), m, 0, 0, 6, 6, 200, 0, true, &depth);
        const auto after = imagetest::snapshot(plain.image());
        EXPECT_EQ(imagetest::snapshot(tested.image()), after);
        int32_t changed = 0;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                // Each row is 8 pixels of 4 bytes, so row y starts at y * 32.
                const size_t at = size_t(y * 32 + x * 4);
                const bool same = std::equal(&after[at], &after[at] + 4, &before[at]);
                // Inside the clip (2, 2, 3, 9) the quad covers rows 0 to 4 (centres up to 4.5).
                const bool covered = x >= 2 && x < 5 && y >= 2 && y < 5;
                if (!covered) {
                    EXPECT_TRUE(same) << x << "," << y;
                    EXPECT_EQ(depth.row(y)[x], DepthBuffer::kFar) << x << "," << y;
                } else {
                    changed += same ? 0 : 1;
                    EXPECT_EQ(depth.row(y)[x], 0) << x << "," << y; // z = 0 everywhere
                }
            }
        }
        // At opacity 200 a covered pixel might come out unchanged by chance. Requiring at least
        // one change proves the draw wrote something.
        EXPECT_GT(changed, 0);
    }
}

// Random placements, including vertices behind the eye, beyond the far plane, huge and
// degenerate matrices, through the portable and the SIMD span functions: no write leaves the
// destination (canaries) and, with the source placed before a guard page, no read leaves the
// source.
TEST(DrawImageQuad, RandomMatricesNeverWriteOrReadOutsideTheImages) {
    // A fixed seed makes every iteration repeat exactly, so a failing iteration number can be
    // replayed.
    imagetest::TestRandom random(2024);
    auto uniform = [&random](float lo, float hi) {
        // Divides next() >> 8 by 2^24 and stretches that fraction over lo..hi.
        return lo + (hi - lo) * float(random.next() >> 8) / float(1u << 24);
    };
    const int32_t formats[] = {PixelFormatBRGB, PixelFormatBARGB};
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const ScopedSseSpans choice(iteration % 2 == 0); // the SIMD and the portable path
        // One draw in three gets a source one pixel wide, and the same holds for height, to
        // exercise single-column and single-row sampling.
        const int32_t sw = random.range(1, 3) == 1 ? 1 : random.range(1, 24);
        const int32_t sh = random.range(1, 3) == 1 ? 1 : random.range(1, 24);
        imagetest::GuardedImage source(formats[random.range(0, 1)], sw, sh, random.next());
        source.image->originX = random.range(-3, 3);
        source.image->originY = random.range(-3, 3);
        const int32_t dw = random.range(1, 23);
        const int32_t dh = random.range(1, 19);
        CanaryImage dst(formats[random.range(0, 1)], dw, dh, random.next(),
                        random.range(0, 1) == 1);
        dst->originX = random.range(-4, 4);
        dst->originY = random.range(-4, 4);
        // Clip rects may start off the image, have negative sizes, or reach well past the image.
        dst->setClipRect(Rect{random.range(-5, 10), random.range(-5, 10), random.range(-2, 40),
                              random.range(-2, 40)});
        Matrix4 m;
        // Kind 3 fills every entry at random. Kinds 0 to 2 build a rotation with scale and
        // translation, and kinds 1 and 2 add perspective and depth terms.
        const int kind = random.range(0, 3);
        if (kind == 3) {
            for (float& e : m.m) {
                const int pick = random.range(0, 5);
                // Pick 0 gives zero, pick 1 gives a value up to 1e30 in size, and picks 2 to 5
                // give small values. This produces singular, huge and ordinary matrices.
                e = pick == 0 ? 0.0f : (pick == 1 ? uniform(-1e30f, 1e30f) : uniform(-3, 3));
            }
        } else {
            const float angle = uniform(0, 6.3f);
            const float scale = uniform(0.05f, 4);
            m.m[0] = std::cos(angle) * scale;
            m.m[1] = std::sin(angle) * scale;
            m.m[4] = -std::sin(angle) * scale;
            m.m[5] = std::cos(angle) * scale;
            m.m[12] = uniform(-30, 40);
            m.m[13] = uniform(-30, 40);
            if (kind >= 1) { // perspective and depth terms, vertices behind the eye included
                m.m[3] = uniform(-0.2f, 0.2f);
                m.m[7] = uniform(-0.2f, 0.2f);
                m.m[15] = uniform(-0.5f, 1.5f);
                m.m[2] = uniform(-0.3f, 0.3f);
                m.m[6] = uniform(-0.3f, 0.3f);
                m.m[14] = uniform(-1, 1.5f);
            }
        }
        // The range reaches below 0 and above 255.
        const int32_t opacity = random.range(-10, 300);
        // Mode 0 appears twice, so the normal path is chosen in two of every seven draws.
        const int32_t modes[] = {0, 0, 1, 2, 5, 15, 20};
        const int32_t mode = modes[random.range(0, 6)];
        std::unique_ptr<DepthBuffer> depth;
        if (random.range(0, 2) == 0) {
            // The depth buffer is the destination's size or up to two larger in each direction.
            depth = std::make_unique<DepthBuffer>(dw + random.range(0, 2), dh + random.range(0, 2));
            depth->clear();
        }
        drawImageTransformed(source.image.get(), &dst.image(), m, random.range(-6, 6),
                             random.range(-6, 6), random.range(-2, 30), random.range(-2, 30),
                             opacity, mode, random.range(0, 1) == 1, depth.get());
        // Stops at the first iteration that disturbs a canary, so its number appears in the
        // message.
        ASSERT_TRUE(dst.canariesIntact()) << "iteration " << iteration;
    }
}

// ---- per-pixel reference ----

struct Homography {
    // Built from rows and columns 0, 1 and 3 of the matrix, dropping z, so source (u, v, 1) maps
    // to homogeneous destination coordinates.
    double h[3][3]; // [u v 1] x H = [X W, Y W, W]
    double inv[3][3];
    explicit Homography(const Matrix4& m) {
        const int cols[3] = {0, 1, 3};
        const int rows[3] = {0, 1, 3};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                h[i][j] = m.at(rows[i], cols[j]);
            }
        }
        // Determinant by expansion along the first row.
        const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                           h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                           h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The cyclic indices (j + 1) % 3 and (j + 2) % 3 give each 2 x 2 minor its
                // cofactor sign directly. Taking rows from j and columns from i transposes the
                // cofactors, so inv is the adjugate divided by det.
                const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                inv[i][j] = (h[r0][c0] * h[r1][c1] - h[r0][c1] * h[r1][c0]) / det;
            }
        }
    }
    // Multiplies the row vector (x, y, 1) by the inverse and divides by the third component to get
    // the source point behind a destination point.
    void sourceOf(double x, double y, double& u, double& v) const {
        const double a = x * inv[0][0] + y * inv[1][0] + inv[2][0];
        const double b = x * inv[0][1] + y * inv[1][1] + inv[2][1];
        const double c = x * inv[0][2] + y * inv[1][2] + inv[2][2];
        u = a / c;
        v = b / c;
    }
};

// Samples in 16.16 fixed point, centred on pixels. For u = 2.75, 180224 - 32768 = 147456, so c0 is
// 2 and fu is 16384, a quarter of the way toward column 3.
void referenceBilinear(const ImageBitmap& src, double u, double v, uint8_t* out) {
    const int64_t maxU = int64_t(src.width - 1) * 65536;
    const int64_t maxV = int64_t(src.height - 1) * 65536;
    // Subtracting half a pixel makes pixel centres the sample points. The clamp keeps samples
    // within the first and last centres.
    const int64_t pu = std::clamp<int64_t>(int64_t(u * 65536.0) - 32768, 0, maxU);
    const int64_t pv = std::clamp<int64_t>(int64_t(v * 65536.0) - 32768, 0, maxV);
    const int32_t fu = int32_t(pu & 0xFFFF), fv = int32_t(pv & 0xFFFF);
    const int32_t c0 = int32_t(pu >> 16), r0 = int32_t(pv >> 16);
    // When the fraction is zero the second column or row equals the first, so a sample on the last
    // centre never reads beyond the image.
    const int32_t c1 = fu ? c0 + 1 : c0, r1 = fv ? r0 + 1 : r0;
    // The shift of a negative product rounds toward minus infinity.
    auto lerp = [](int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> 16); };
    for (int32_t ch = 0; ch < src.bytesPerPixel(); ++ch) {
        const int32_t top = lerp(src.pixelAddress(c0, r0)[ch], src.pixelAddress(c1, r0)[ch], fu);
        const int32_t bottom = lerp(src.pixelAddress(c0, r1)[ch], src.pixelAddress(c1, r1)[ch], fu);
        out[ch] = uint8_t(lerp(top, bottom, fv));
    }
}

// Combines one source pixel into d the way the draw should. A nonzero mode uses the blend
// operation chosen by the destination and source formats, with the opacity variant below 255. Mode
// 0 uses normalPixel, whose flags give destination width, source width and whether opacity
// applies.
void applyReferenceOp(bool dst32, bool src32, int32_t opacity, int32_t mode, uint8_t* d,
                      const uint8_t* s) {
    if (mode != 0) {
        if (opacity < 255) {
            const BlendOpacityOp op =
                !dst32 ? (!src32 ? selectBlendOpRgbFromRgbOpacity(mode, opacity)
                                 : selectBlendOpRgbFromArgbOpacity(mode, opacity))
                       : (!src32 ? selectBlendOpArgbFromRgbOpacity(mode, opacity)
                                 : selectBlendOpArgbFromArgbOpacity(mode, opacity));
            applyBlendOp(op, d, s);
        } else {
            const BlendOp op =
                !dst32
                    ? (!src32 ? selectBlendOpRgbFromRgb(mode) : selectBlendOpRgbFromArgb(mode))
                    : (!src32 ? selectBlendOpArgbFromRgb(mode) : selectBlendOpArgbFromArgb(mode));
            applyBlendOp(op, d, s);
        }
        return;
    }
    const uint8_t o = uint8_t(opacity);
    if (opacity < 255) {
        if (dst32) {
            src32 ? normalPixel<true, true, true>(d, s, o)
                  : normalPixel<true, false, true>(d, s, o);
        } else {
            src32 ? normalPixel<false, true, true>(d, s, o)
                  : normalPixel<false, false, true>(d, s, o);
        }
    } else if (dst32) {
        src32 ? normalPixel<true, true, false>(d, s, o) : normalPixel<true, false, false>(d, s, o);
    } else {
        src32 ? normalPixel<false, true, false>(d, s, o)
              : normalPixel<false, false, false>(d, s, o);
    }
}

// Every span index, with placements that take the row form (scaling only), the affine form
// (rotation) and the perspective form: each pixel whose centre maps clearly inside the source
// gets the reference sample combined by the index's operation; every other pixel is unchanged.
TEST(DrawImageQuad, KernelsAgreeWithAPerPixelReference) {
    // The reference comparison runs only on the portable spans.
    const ScopedSseSpans portable(false);
    const float angle = 0.35f;
    // Two scalings that take the row form, one rotation that takes the affine form, and one matrix
    // with entries 3 and 7 nonzero that takes the perspective form.
    const Matrix4 placements[] = {
        matrix({1.7f, 0, 0, 0, 0, 2.3f, 0, 0, 0, 0, 1, 0, 3.2f, 2.7f, 0, 1}),
        matrix({0.6f, 0, 0, 0, 0, 0.8f, 0, 0, 0, 0, 1, 0, 5.1f, 4.3f, 0, 1}),
        matrix({2.1f * std::cos(angle), 2.1f * std::sin(angle), 0, 0, -1.8f * std::sin(angle),
                1.8f * std::cos(angle), 0, 0, 0, 0, 1, 0, 12.3f, 1.1f, 0, 1}),
        matrix({2.0f, 0.3f, 0, 0.02f, -0.2f, 2.2f, 0, 0.012f, 0, 0, 1, 0, 4.4f, 3.3f, 0, 1}),
    };
    // Bit 0 picks a 32-bit source, bit 1 a 32-bit destination, bit 2 smoothing, bit 3 opacity 150
    // and bit 4 blend mode 2, so all 32 combinations run.
    for (int32_t index = 0; index < 32; ++index) {
        const bool src32 = index & 1, dst32 = index & 2, smooth = index & 4;
        const int32_t opacity = (index & 8) ? 150 : 255;
        const int32_t mode = (index & 16) ? 2 : 0;
        for (const Matrix4& m : placements) {
            const auto source = imagetest::makeRandomImage(
                src32 ? PixelFormatBARGB : PixelFormatBRGB, 13, 11, 40 + index);
            CanaryImage dst(dst32 ? PixelFormatBARGB : PixelFormatBRGB, 44, 40, 90 + index);
            // Sets alpha to 255 on every 32-bit destination pixel before the snapshot. The
            // reference takes these snapshot bytes as its starting value.
            if (dst32) {
                for (int32_t y = 0; y < 40; ++y) {
                    for (int32_t x = 0; x < 44; ++x) {
                        dst->pixelAddress(x, y)[3] = 255;
                    }
                }
            }
            const auto before = imagetest::snapshot(dst.image());
            drawImageTransformed(source.get(), &dst.image(), m, 0, 0, 13, 11, opacity, mode, smooth,
                                 nullptr);
            const Homography h(m);
            const int32_t bpp = dst32 ? 4 : 3;
            int32_t checked = 0;
            for (int32_t y = 0; y < 40; ++y) {
                for (int32_t x = 0; x < 44; ++x) {
                    double u, v;
                    // Maps the pixel centre back into source space.
                    h.sourceOf(x + 0.5, y + 0.5, u, v);
                    // Centres within the margin of a source edge are neither inside nor outside.
                    // Those pixels are not checked at all, because rounding may decide them either
                    // way.
                    const double margin = 2e-3;
                    const bool inside =
                        u > margin && v > margin && u < 13 - margin && v < 11 - margin;
                    const bool outside =
                        u < -margin || v < -margin || u > 13 + margin || v > 11 + margin;
                    const uint8_t* actual = dst->pixelAddress(x, y);
                    const uint8_t* original = &before[size_t((y * 44 + x) * bpp)];
                    if (outside) {
                        ASSERT_TRUE(std::equal(actual, actual + bpp, original))
                            << "index " << index << " outside pixel " << x << "," << y;
                    }
                    if (!inside) {
                        continue;
                    }
                    ++checked;
                    bool matched = false;
                    int32_t worst = 0;
                    if (!smooth) {
                        // For nearest sampling, any of the four samples at u and v plus or minus
                        // the margin is accepted. A centre lying almost on a texel boundary may
                        // round to either neighbour.
                        for (double du : {-margin, margin}) {
                            for (double dv : {-margin, margin}) {
                                const int32_t c = std::clamp(int32_t(u + du), 0, 12);
                                const int32_t r = std::clamp(int32_t(v + dv), 0, 10);
                                uint8_t expected[4];
                                std::copy(original, original + bpp, expected);
                                applyReferenceOp(dst32, src32, opacity, mode, expected,
                                                 source->pixelAddress(c, r));
                                matched = matched || std::equal(actual, actual + bpp, expected);
                            }
                        }
                    } else {
                        uint8_t sample[4];
                        referenceBilinear(*source, u, v, sample);
                        uint8_t expected[4];
                        std::copy(original, original + bpp, expected);
                        applyReferenceOp(dst32, src32, opacity, mode, expected, sample);
                        for (int32_t ch = 0; ch < bpp; ++ch) {
                            worst = std::max(worst, std::abs(actual[ch] - expected[ch]));
                        }
                        // Smoothed pixels may differ from the reference by at most 2 in any
                        // channel.
                        matched = worst <= 2;
                    }
                    ASSERT_TRUE(matched) << "index " << index << " pixel " << x << "," << y << " u "
                                         << u << " v " << v << " worst " << worst;
                }
            }
            // Requiring more than 20 checked pixels shows that the placement actually landed on
            // the destination.
            EXPECT_GT(checked, 20) << index;
        }
    }
}

} // namespace
