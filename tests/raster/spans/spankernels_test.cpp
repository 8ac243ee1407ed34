/*
 * Tests the span kernels returned by spanKernel and spanKernelDepth by drawing single rows into
 * small fixture Surface buffers and comparing bytes. The kernel index works as bit flags in these
 * tests: bits 0 and 1 give a 4-byte source and destination, index 4 samples bilinearly where index
 * 0 takes the nearest texel, only indices with bit 3 get an opacity below 255, and index + 16
 * takes the context's blend mode. Most tests repeat over all three SpanForm values, so
 * Perspective, Affine and Row must agree pixel for pixel.
 */
#include "spanfixture.h"
#include "support/image/testrandom.h"

#include <gtest/gtest.h>

using namespace kelp::gl;
using namespace spantest;

namespace {

// One pixel of a nearest or bilinear kernel from a one-row source whose texel i has blue
// value 10 * (i + 1) (green 7, red 9).
int32_t sampleBlue(int32_t index, SpanForm form, int32_t width, float u) {
    // A 3-byte texel whose byte 0 is the blue value that the test reads back, so each texel is
    // told apart by blue alone.
    Surface src(width, 1, 3);
    for (int32_t i = 0; i < width; ++i) {
        src.px(i, 0)[0] = uint8_t(10 * (i + 1));
        src.px(i, 0)[1] = 7;
        src.px(i, 0)[2] = 9;
    }
    Surface dst(1, 1, 3);
    const SpanContext c = context(dst, src);
    // One pixel at x 0: the left end sits at pixel centre 0.5 with source u, the right end one
    // pixel later at u + 1, and v stays at the row centre 0.5.
    const SpanEnds e = ends(0, 1, u, 0.5f, 1, 0);
    // Draws row 0 from x 0 to 1, the only destination pixel.
    spanKernel(index, form)(c, 0, 0, 1, e.left, e.right);
    return dst.px(0, 0)[0];
}

TEST(SpanSampling, NearestTakesTheTexelUnderThePositionClampedToTheSource) {
    struct Case {
        float u;
        int32_t texel;
    };
    // Nearest takes floor(u) clamped to 0 .. width - 1: 1.999 gives texel 1, -0.3 and -3.7 give 0,
    // and 9.0 and 4.5 give the last texel, 4.
    const Case cases[] = {{2.0f, 2},  {1.999f, 1}, {-0.3f, 0}, {-3.7f, 0},
                          {2.99f, 2}, {9.0f, 4},   {4.5f, 4},  {0.0f, 0}};
    for (SpanForm form : kForms) {
        for (const Case& c : cases) {
            EXPECT_EQ(sampleBlue(0, form, 5, c.u), 10 * (c.texel + 1))
                << "u " << c.u << " form " << int(form);
        }
    }
}

TEST(SpanSampling, BilinearMixesNeighboursAroundTexelCentres) {
    struct Case {
        int32_t width;
        float u;
        int32_t blue;
    };
    // Texel centres sit at i + 0.5, so u 3.0 lies halfway between texels 2 and 3 (blue 30 and 40)
    // and weighs each of them 32768 of 65536; past the first or last centre, the edge texel is
    // used alone.
    const Case cases[] = {
        {5, 2.5f, 30},  // texel centre: texel 2 alone
        {5, 3.0f, 35},  // lerp(30, 40, 32768)
        {5, 4.5f, 50},  // last centre
        {5, 7.0f, 50},  // beyond the right edge
        {5, -2.0f, 10}, // beyond the left edge
        {2, 1.0f, 15},  // 10 + floor(10 * 32768 / 65536)
        {1, 0.8f, 10},  // one texel wide
    };
    for (SpanForm form : kForms) {
        for (const Case& c : cases) {
            EXPECT_EQ(sampleBlue(4, form, c.width, c.u), c.blue)
                << "u " << c.u << " form " << int(form);
        }
    }
}

TEST(SpanSampling, BilinearLerpFloors) {
    // lerp(10, 9, 32768) = 9 and lerp(9, 10, 32768) = 9.
    for (auto pair : {std::pair{10, 9}, std::pair{9, 10}}) {
        Surface src(2, 1, 3);
        src.px(0, 0)[0] = uint8_t(pair.first);
        src.px(1, 0)[0] = uint8_t(pair.second);
        Surface dst(1, 1, 3);
        const SpanEnds e = ends(0, 1, 1.0f, 0.5f, 1, 0);
        // Bilinear at u 1.0 over two texels weighs both bytes half and half; 9.5 must come out as
        // 9 whichever side holds the larger value.
        spanKernel(4, SpanForm::Affine)(context(dst, src), 0, 0, 1, e.left, e.right);
        EXPECT_EQ(dst.px(0, 0)[0], 9);
    }
}

// One pixel through kernel index with the given destination and source pixel bytes.
std::vector<uint8_t> onePixel(int32_t index, std::vector<uint8_t> d, std::vector<uint8_t> s,
                              int32_t opacity = 255, int32_t mode = 0) {
    // Bit 0 of the index picks a 4-byte source and bit 1 a 4-byte destination.
    Surface src(1, 1, (index & 1) ? 4 : 3);
    Surface dst(1, 1, (index & 2) ? 4 : 3);
    std::copy(s.begin(), s.end(), src.px(0, 0));
    std::copy(d.begin(), d.end(), dst.px(0, 0));
    // Source position 0.5, 0.5 is the centre of the only texel, so the texel is read unmixed.
    const SpanEnds e = ends(0, 1, 0.5f, 0.5f, 1, 0);
    spanKernel(index, SpanForm::Affine)(context(dst, src, opacity, mode), 0, 0, 1, e.left, e.right);
    // Only the pixel's own bytes are returned; the row padding is left out.
    return std::vector<uint8_t>(dst.px(0, 0), dst.px(0, 0) + dst.bpp);
}

TEST(SpanPixelRules, NormalCombinationsByIndex) {
    using V = std::vector<uint8_t>;
    struct Case {
        const char* name;
        int32_t index;
        V d, s;
        int32_t opacity;
        V expected;
    };
    // Expected values: opacity 128 takes 0 toward 255 to 127 and 255 toward 0 to 127 as well,
    // opacity 1 takes 255 only to 254, source alpha 0 keeps the destination while 255 replaces it,
    // a 24-bit source writes alpha 255, and index 10 with opacity 90 over alpha 0 writes alpha 90.
    const Case cases[] = {
        {"copy", 0, {1, 2, 3}, {40, 50, 60}, 255, {40, 50, 60}},
        {"opacity 128 toward 255", 8, {0, 0, 0}, {255, 255, 255}, 128, {127, 127, 127}},
        {"opacity 128 toward 0", 8, {255, 255, 255}, {0, 0, 0}, 128, {127, 127, 127}},
        {"opacity 128 up and down", 8, {100, 200, 100}, {200, 100, 200}, 128, {150, 150, 150}},
        {"opacity 1", 8, {255, 255, 255}, {0, 0, 0}, 1, {254, 254, 254}},
        {"alpha 128 over 24-bit", 1, {0, 255, 10}, {255, 0, 10, 128}, 255, {127, 128, 10}},
        {"alpha 0 over 24-bit", 1, {1, 2, 3}, {255, 0, 10, 0}, 255, {1, 2, 3}},
        {"alpha 255 over 24-bit", 1, {1, 2, 3}, {255, 0, 10, 255}, 255, {255, 0, 10}},
        {"24-bit onto 32-bit", 2, {1, 2, 3, 4}, {40, 50, 60}, 255, {40, 50, 60, 255}},
        {"32 over transparent 32", 3, {1, 2, 3, 0}, {40, 50, 60, 77}, 255, {40, 50, 60, 77}},
        {"32 transparent over 32", 3, {1, 2, 3, 99}, {40, 50, 60, 0}, 255, {1, 2, 3, 99}},
        {"24 over 32 with opacity, over alpha 0",
         10,
         {1, 2, 3, 0},
         {40, 50, 60},
         90,
         {40, 50, 60, 90}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onePixel(c.index, c.d, c.s, c.opacity), c.expected) << c.name;
    }
}

// Indices 17, 19 and 24 are 16 plus 1, 3 and 8, run with modes 1, 2 and 20. In the weighted add,
// 200 * 128 / 255 adds 100, so 100 becomes 200 and 200 saturates at 255, while 0 + 255 * 128 / 255
// gives 128.
TEST(SpanPixelRules, BlendModeKernels) {
    using V = std::vector<uint8_t>;
    // Multiply, 32 onto 32, over a transparent destination: the texel itself.
    EXPECT_EQ(onePixel(19, {9, 9, 9, 0}, {40, 50, 60, 200}, 255, 2), (V{40, 50, 60, 200}));
    // A source with alpha 0 over alpha 0 gives all zero bytes, alpha included.
    EXPECT_EQ(onePixel(19, {9, 9, 9, 0}, {40, 50, 60, 0}, 255, 2), (V{0, 0, 0, 0}));
    // Weighted add with opacity 128: d + s * 128 / 255, saturated.
    EXPECT_EQ(onePixel(24, {100, 200, 0}, {200, 200, 255}, 128, 20), (V{200, 255, 128}));
    // Add: a transparent sample leaves the destination.
    EXPECT_EQ(onePixel(17, {100, 120, 140}, {200, 200, 200, 0}, 255, 1), (V{100, 120, 140}));
}

// Modes 15 and -1 must act like mode 0: kernel index + 16 with those modes is compared byte for
// byte against kernel index with mode 0, over random surfaces.
TEST(SpanPixelRules, ModesOutsideTheTableEqualTheKernelsWithoutBlendMode) {
    imagetest::TestRandom random(77);
    for (int32_t index = 0; index < 16; ++index) {
        for (SpanForm form : kForms) {
            for (int32_t mode : {15, -1}) {
                Surface src(7, 5, (index & 1) ? 4 : 3);
                random.fill(src.data.data(), src.data.size());
                Surface a(12, 2, (index & 2) ? 4 : 3);
                random.fill(a.data.data(), a.data.size());
                // b starts as an exact copy of a, so any byte difference comes from the two
                // kernels.
                Surface b = a;
                // An opacity of at least 1, drawn at random, only for kernels with index bit 3.
                const int32_t opacity = (index & 8) ? 1 + int32_t(random.range(0, 253)) : 255;
                const SpanEnds e =
                    ends(1, 10, -1.3f, 1.7f, 0.83f, form == SpanForm::Row ? 0 : 0.31f);
                // Row 1, x 1 to 11: the ten pixels that the ends describe.
                spanKernel(index, form)(context(a, src, opacity, 0), 1, 1, 11, e.left, e.right);
                spanKernel(index + 16, form)(context(b, src, opacity, mode), 1, 1, 11, e.left,
                                             e.right);
                EXPECT_EQ(a.data, b.data) << "index " << index << " form " << int(form);
            }
        }
    }
}

TEST(SpanFrame, SpansNotWhollyInsideTheDestinationWriteNothing) {
    struct Case {
        int32_t y, xStart, xEnd;
    };
    // Against a 4 x 3 destination, y -1 and y 3 lie off the rows, xStart -1 and xEnd 5 run past
    // the left and right edges, 3 to 2 is reversed and 2 to 2 is empty.
    const Case cases[] = {{-1, 0, 2}, {3, 0, 2}, {0, -1, 2}, {0, 0, 5}, {1, 3, 2}, {1, 2, 2}};
    for (int32_t index = 0; index < 32; ++index) {
        for (SpanForm form : kForms) {
            for (bool depthTest : {false, true}) {
                for (const Case& c : cases) {
                    Surface src(3, 3, (index & 1) ? 4 : 3);
                    Surface dst(4, 3, (index & 2) ? 4 : 3);
                    std::fill(src.data.begin(), src.data.end(), uint8_t(200));
                    Depth depth(4, 3);
                    const Surface before = dst;
                    const SpanEnds e = ends(c.xStart, 2, 0.5f, 0.5f, 1, 0);
                    const SpanContext ctx = context(dst, src, 100, 1, depthTest ? &depth : nullptr);
                    const SpanFunction f =
                        depthTest ? spanKernelDepth(index, form) : spanKernel(index, form);
                    f(ctx, c.y, c.xStart, c.xEnd, e.left, e.right);
                    EXPECT_EQ(dst.data, before.data) << index << " y " << c.y;
                    // A fresh Depth(4, 3) holds the cleared INT32_MAX fill, so no depth may be
                    // written either.
                    EXPECT_EQ(depth.data, Depth(4, 3).data) << index << " y " << c.y;
                }
            }
        }
    }
}

TEST(SpanRowForm, StepsOverThreeRunsLikeThePerPixelClamp) {
    // Nearest, 4 texels, from u = 6.2 stepping -1.5: positions 6.2 4.7 3.2 1.7 0.2 -1.3 ...
    Surface src(4, 1, 3);
    for (int32_t i = 0; i < 4; ++i) {
        src.px(i, 0)[0] = uint8_t(i);
    }
    Surface dst(8, 1, 3);
    const SpanEnds e = ends(0, 8, 6.2f, 0.5f, -1.5f, 0);
    spanKernel(0, SpanForm::Row)(context(dst, src), 0, 0, 8, e.left, e.right);
    // Positions 6.2, 4.7 and 3.2 clamp to texel 3, 1.7 and 0.2 take texels 1 and 0, and from -1.3
    // on the clamp holds texel 0. That makes three runs: clamped high, inside and clamped low.
    const int32_t expected[8] = {3, 3, 3, 1, 0, 0, 0, 0};
    for (int32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(dst.px(x, 0)[0], expected[x]) << x;
    }

    // Bilinear mirrored 1:1 from the last texel centre: the row ends with column 0.
    Surface bdst(6, 1, 3);
    // Stepping -1 from the last texel centre 3.5 lands every pixel on a centre: 3.5, 2.5, 1.5 and
    // 0.5 give texels 3 to 0 unmixed, then -0.5 and -1.5 clamp to texel 0.
    const SpanEnds m = ends(0, 6, 3.5f, 0.5f, -1.0f, 0);
    spanKernel(4, SpanForm::Row)(context(bdst, src), 0, 0, 6, m.left, m.right);
    const int32_t mirrored[6] = {3, 2, 1, 0, 0, 0};
    for (int32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(bdst.px(x, 0)[0], mirrored[x]) << x;
    }
}

TEST(SpanDepth, TestAndWriteRules) {
    struct Case {
        const char* name;
        int32_t stored;
        float z;
        bool drawn;
        int32_t after;
    };
    // Depth is stored as z times 2^30, so z 0.5 is 536870912 and z 1.0 is 1073741824. A pixel
    // passes when its depth is no greater than the stored one, so equal depth passes and a stored
    // value one below rejects it; a passing pixel writes its depth.
    const Case cases[] = {
        {"equal passes", 536870912, 0.5f, true, 536870912},
        {"one below keeps", 536870911, 0.5f, false, 536870911},
        {"cleared passes", INT32_MAX, 0.5f, true, 536870912},
        {"far plane", INT32_MAX, 1.0f, true, 1073741824},
    };
    for (SpanForm form : kForms) {
        for (const Case& c : cases) {
            Surface src(1, 1, 3);
            src.px(0, 0)[0] = 200;
            Surface dst(1, 1, 3);
            // Destination blue starts at 0, so a drawn pixel shows the texel's 200.
            Depth depth(1, 1, c.stored);
            const SpanEnds e = ends(0, 1, 0.5f, 0.5f, 1, 0, 1, c.z);
            spanKernelDepth(0, form)(context(dst, src, 255, 0, &depth), 0, 0, 1, e.left, e.right);
            EXPECT_EQ(dst.px(0, 0)[0], c.drawn ? 200 : 0) << c.name;
            EXPECT_EQ(depth.at(0, 0), c.after) << c.name;
        }
    }
    // A transparent texel leaves the colour but writes its depth.
    Surface src(1, 1, 4);
    src.px(0, 0)[0] = 250;
    Surface dst(1, 1, 3);
    Depth depth(1, 1);
    const SpanEnds e = ends(0, 1, 0.5f, 0.5f, 1, 0, 1, 0.25f);
    spanKernelDepth(1, SpanForm::Affine)(context(dst, src, 255, 0, &depth), 0, 0, 1, e.left,
                                         e.right);
    EXPECT_EQ(dst.px(0, 0)[0], 0);
    // z 0.25 is stored as 2^28 even though the colour stays 0.
    EXPECT_EQ(depth.at(0, 0), 268435456);
}

TEST(SpanDepth, DepthIsSteppedPerPixelInEveryForm) {
    // left.x 0.5, right.x 4.5, z from 0 to 0.5: 0, 2^27, 2^28, 3 * 2^27.
    for (SpanForm form : kForms) {
        Surface src(2, 2, 3);
        Surface dst(4, 1, 3);
        Depth depth(4, 1);
        const SpanEnds e = ends(0, 4, 0.5f, 0.5f, 0, 0, 1, 0.0f, 0.125f);
        spanKernelDepth(0, form)(context(dst, src, 255, 0, &depth), 0, 0, 4, e.left, e.right);
        EXPECT_EQ(depth.data, (std::vector<int32_t>{0, 1 << 27, 1 << 28, 3 << 27})) << int(form);
    }
}

// The same span is drawn with and without depth test. The tested surface must match the plain draw
// wherever depth passes and keep the original bytes and depth everywhere else.
TEST(SpanDepth, PassingPixelsMatchTheKernelsWithoutDepthTest) {
    imagetest::TestRandom random(31);
    for (int32_t index = 0; index < 32; ++index) {
        for (SpanForm form : kForms) {
            Surface src(9, 6, (index & 1) ? 4 : 3);
            random.fill(src.data.data(), src.data.size());
            Surface plain(20, 1, (index & 2) ? 4 : 3);
            random.fill(plain.data.data(), plain.data.size());
            Surface tested = plain;
            const Surface original = plain;
            Depth depth(20, 1);
            // A stored INT32_MAX passes the span's z 0.3, and a stored 0 rejects it.
            for (int32_t& d : depth.data) {
                d = random.range(0, 1) ? INT32_MAX : 0; // about half the pixels fail
            }
            const Depth before = depth;
            const int32_t opacity = (index & 8) ? 100 : 255;
            const int32_t mode = (index & 16) ? 3 : 0;
            const float w = form == SpanForm::Perspective ? 0.5f : 1.0f;
            const SpanEnds e =
                ends(2, 16, -1.2f, 2.3f, 0.71f, form == SpanForm::Row ? 0 : 0.13f, w, 0.3f);
            SpanEnds pe = e;
            // Scaling u and v by 1.8 = 0.9 / 0.5 keeps the right end's source position u / w where
            // ends put it while w changes. Only the perspective interpolation between the ends
            // differs.
            if (form == SpanForm::Perspective) {
                pe.right.w = 0.9f; // a strong w change along the span
                pe.right.u *= 1.8f;
                pe.right.v *= 1.8f;
            }
            spanKernel(index, form)(context(plain, src, opacity, mode), 0, 2, 18, pe.left,
                                    pe.right);
            spanKernelDepth(index, form)(context(tested, src, opacity, mode, &depth), 0, 2, 18,
                                         pe.left, pe.right);
            const int32_t bpp = plain.bpp;
            for (int32_t x = 0; x < 20; ++x) {
                // Pixels 0, 1, 18 and 19 lie outside the span x 2 .. 17 and must stay unchanged,
                // just like rejected ones.
                const bool passed = x >= 2 && x < 18 && before.data[size_t(x)] == INT32_MAX;
                const uint8_t* expected = passed ? plain.px(x, 0) : nullptr;
                for (int32_t ch = 0; ch < bpp; ++ch) {
                    if (passed) {
                        ASSERT_EQ(tested.px(x, 0)[ch], expected[ch])
                            << "index " << index << " form " << int(form) << " x " << x;
                    }
                }
                if (!passed) {
                    for (int32_t ch = 0; ch < bpp; ++ch) {
                        // The surface has a single row starting at byte 0, so original.data is
                        // indexed directly.
                        ASSERT_EQ(tested.px(x, 0)[ch], original.data[size_t(x * bpp + ch)]);
                    }
                    EXPECT_EQ(depth.data[size_t(x)], before.data[size_t(x)]);
                }
            }
        }
    }
}

} // namespace
