#include "../spans/spanfixture.h"
#include "imagemodel/image.h"
#include "pixelkernels/cpufeatures.h"
#include "raster/depthbuffer.h"
#include "raster/drawquad.h"
#include "raster/spanblocksavx2.h"
#include "raster/spanselect.h"
#include "raster/ssespans.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace kelp::gl;
using namespace spantest;

namespace {

// Sets one of the block paths' switches (useWideBlocks: sixteen pixels a step where they can;
// useHardwareGather: the turned forms' texel reads) for its lifetime.
class ScopedSwitch {
public:
    ScopedSwitch(uint8_t& which, bool on) : which_(which), saved_(which) { which = on ? 1 : 0; }
    ~ScopedSwitch() { which_ = saved_; }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    uint8_t& which_;
    uint8_t saved_;
};

// The block widths this processor runs: eight pixels a step, and sixteen where it can.
std::vector<bool> blockWidths() {
    if (spanblock::wideBlocksSupported()) {
        return {false, true};
    }
    return {false};
}

TEST(SplitSpanRuns, CasesAndThePerPositionClamp) {
    struct Case {
        int32_t p, step;
        uint32_t n;
        int32_t limit;
        SpanRunSplit expected;
    };
    const Case cases[] = {
        // 3 texels, positions -1.25, -0.25, 0.75, 1.75 (17 fractional bits).
        {-163840, 131072, 4, 262144, {2, 0, 2, 98304, 0, 0}},
        // Mirrored: starting beyond the last column, stepping left past column 0.
        {5 * 131072, -131072, 8, 262144, {3, 262144, 3, 262144, 2, 0}},
        // A source one texel wide: everything at column 0.
        {70000, 50000, 5, 0, {5, 0, 0, 0, 0, 0}},
        {-5, 0, 3, 100, {3, 0, 0, 0, 0, 0}},
        {50, 0, 3, 100, {0, 0, 3, 50, 0, 0}},
    };
    for (const Case& c : cases) {
        SpanRunSplit r;
        splitSpanRuns(c.p, c.step, c.n, c.limit, r);
        EXPECT_EQ(r.leadCount, c.expected.leadCount) << c.p;
        EXPECT_EQ(r.leadValue, c.expected.leadValue) << c.p;
        EXPECT_EQ(r.insideCount, c.expected.insideCount) << c.p;
        if (c.expected.insideCount > 0) {
            EXPECT_EQ(r.insideStart, c.expected.insideStart) << c.p;
        }
        EXPECT_EQ(r.trailCount, c.expected.trailCount) << c.p;
        EXPECT_EQ(r.trailValue, c.expected.trailValue) << c.p;
    }
    imagetest::TestRandom random(99);
    for (int i = 0; i < 50000; ++i) {
        const int32_t limit = random.range(0, 5) * 131072;
        const int32_t p = random.range(-8 * 131072, 12 * 131072);
        const int32_t step = random.range(-3 * 131072, 3 * 131072) / (1 + random.range(0, 3) * 100);
        const uint32_t n = uint32_t(random.range(0, 48));
        SpanRunSplit r;
        splitSpanRuns(p, step, n, limit, r);
        ASSERT_EQ(r.leadCount + r.insideCount + r.trailCount, n);
        for (uint32_t k = 0; k < n; ++k) {
            const int64_t pos = int64_t(p) + int64_t(k) * step;
            const int64_t clamped = std::clamp<int64_t>(pos, 0, limit);
            int64_t got;
            if (k < r.leadCount) {
                got = r.leadValue;
            } else if (k < r.leadCount + r.insideCount) {
                got = int64_t(r.insideStart) + int64_t(k - r.leadCount) * step;
            } else {
                got = r.trailValue;
            }
            ASSERT_EQ(got, clamped) << p << " " << step << " " << limit << " k " << k;
        }
    }
}

TEST(SseSpans, FormByTheThresholds) {
    struct Case {
        const char* name;
        bool bilinear;
        float lw, rw, lv, rv; // v given as v/w
        SpanForm form;
    };
    const Case cases[] = {
        {"relative w difference exactly 2^-16", false, 1.0f + 1.52587890625e-05f, 1, 0, 0,
         SpanForm::Perspective},
        {"w differs by 1e-6", false, 1, 1.000001f, 0, 0, SpanForm::Row},
        {"not a number", true, std::nanf(""), 1, 0, 0, SpanForm::Perspective},
        {"nearest rows 2 and 3", false, 1, 1, 2.9f, 3.1f, SpanForm::Affine},
        {"nearest truncates: -0.5 and 0.2 share row 0", false, 1, 1, -0.5f, 0.2f, SpanForm::Row},
        {"bilinear v within 2^-16", true, 1, 1, 3.0f, 3.00001f, SpanForm::Row},
        {"bilinear v apart", true, 1, 1, 3.0f, 3.01f, SpanForm::Affine},
    };
    for (const Case& c : cases) {
        const RasterVertex l{0, 0, 0, c.lw, 0, c.lv * c.lw};
        const RasterVertex r{4, 0, 0, c.rw, 0, c.rv * c.rw};
        EXPECT_EQ(int(chooseSseSpanForm(c.bilinear, l, r)), int(c.form)) << c.name;
    }
}

TEST(SseSpans, BlockPathsEqualPerPixelSteppingOnConsecutiveTexels) {
    // A step of 0.995 texel that lands on consecutive texels over the whole span: the 24-bit
    // copy and fade take their block paths; the depth-tested twins (cleared buffer) step per
    // pixel. Bilinear spans start on a texel centre with a one-texel step.
    imagetest::TestRandom random(12);
    Surface src(40, 2, 3);
    random.fill(src.data.data(), src.data.size());
    for (int32_t index : {0, 4, 8, 12}) {
        const bool bilinear = index & 4;
        for (int32_t start = 0; start < 8; ++start) {
            for (int32_t n : {1, 7, 30}) {
                Surface a(48, 1, 3);
                random.fill(a.data.data(), a.data.size());
                Surface b = a;
                Depth depth(48, 1);
                const SpanEnds e = bilinear ? ends(start, n, 2.5f, 0.5f, 1.0f, 0)
                                            : ends(start, n, 2.995f, 0.5f, 0.995f, 0);
                Surface scalar = a;
                sseSpanKernel(index)(context(a, src, 99), 0, start, start + n, e.left, e.right);
                sseSpanReference(index)(context(scalar, src, 99), 0, start, start + n, e.left,
                                        e.right);
                EXPECT_EQ(a.data, scalar.data) << index << " " << start << " " << n;
                sseSpanKernelDepth(index)(context(b, src, 99, 0, &depth), 0, start, start + n,
                                          e.left, e.right);
                EXPECT_EQ(a.data, b.data) << index << " " << start << " " << n;
                if (index == 0) {
                    for (int32_t x = start; x < start + n; ++x) {
                        ASSERT_EQ(a.px(x, 0)[0], src.px(2 + (x - start), 0)[0]) << x;
                    }
                }
            }
        }
    }
}

TEST(SseSpans, EightPixelBlocksEqualTheScalarOracle) {
    // Identity spans over consecutive texels take the block forms (AVX2 where the processor has
    // it, eight or sixteen pixels a step) for the fades into 24-bit and the copy into 32-bit;
    // every width and
    // start position (destination alignment) must give the scalar oracle's bytes, and the
    // destination bytes around the span (canaries) stay as they were. Nearest spans also use a
    // step of 0.995 texel that still lands on consecutive texels.
    imagetest::TestRandom random(47);
    for (const bool wide : blockWidths())
        for (const bool avx2 : {true, false}) {
            kelp::util::ScopedAvx2Gate gate(avx2);
            const ScopedSwitch width(spanblock::useWideBlocks, wide);
            for (int32_t index : {1, 2, 5, 6, 8, 9, 12, 13}) {
                const bool bilinear = index & 4;
                Surface src(80, 2, (index & 1) ? 4 : 3);
                random.fill(src.data.data(), src.data.size());
                for (size_t i = 3; (index & 1) && i < src.data.size(); i += 4) {
                    const int kind = random.range(0, 2);
                    src.data[i] = kind == 0 ? 0 : (kind == 1 ? 255 : src.data[i]);
                }
                for (int32_t start = 0; start < 6; ++start) {
                    for (int32_t n : {1, 7, 8, 9, 15, 16, 17, 31, 33, 64}) {
                        for (const bool step995 : {false, true}) {
                            if (bilinear && step995) {
                                continue;
                            }
                            Surface a(72, 1, (index & 2) ? 4 : 3, 7);
                            random.fill(a.data.data(), a.data.size());
                            const Surface original = a;
                            Surface scalar = a;
                            const int32_t opacity = (index & 8) ? random.range(1, 254) : 255;
                            const SpanEnds e = step995 ? ends(start, n, 3.995f, 0.5f, 0.995f, 0)
                                                       : ends(start, n, 3.5f, 0.5f, 1.0f, 0);
                            sseSpanKernel(index)(context(a, src, opacity), 0, start, start + n,
                                                 e.left, e.right);
                            sseSpanReference(index)(context(scalar, src, opacity), 0, start,
                                                    start + n, e.left, e.right);
                            ASSERT_EQ(a.data, scalar.data) << index << " " << start << " " << n
                                                           << " avx2 " << avx2 << " wide " << wide;
                            for (int32_t i = 0; i < a.pitch; ++i) {
                                if (i < start * a.bpp || i >= (start + n) * a.bpp) {
                                    ASSERT_EQ(a.data[size_t(i)], original.data[size_t(i)])
                                        << "canary " << i << " index " << index;
                                }
                            }
                        }
                    }
                }
            }
        }
}

// One pixel through SSE kernel index (both the SIMD form and its scalar oracle).
std::vector<uint8_t> ssePixel(int32_t index, bool simd, std::vector<uint8_t> d,
                              std::vector<uint8_t> s, int32_t opacity = 255) {
    Surface src(1, 1, (index & 1) ? 4 : 3);
    Surface dst(1, 1, (index & 2) ? 4 : 3);
    std::copy(s.begin(), s.end(), src.px(0, 0));
    std::copy(d.begin(), d.end(), dst.px(0, 0));
    const SpanEnds e = ends(0, 1, 0.5f, 0.5f, 1, 0);
    const SpanFunction f = simd ? sseSpanKernel(index) : sseSpanReference(index);
    f(context(dst, src, opacity), 0, 0, 1, e.left, e.right);
    return std::vector<uint8_t>(dst.px(0, 0), dst.px(0, 0) + dst.bpp);
}

TEST(SseSpanPixelRules, FadesAndComposites) {
    using V = std::vector<uint8_t>;
    struct Case {
        const char* name;
        int32_t index;
        V d, s;
        int32_t opacity;
        V expected;
    };
    const Case cases[] = {
        {"alpha 255 over black fades by 255/256",
         1,
         {0, 0, 0},
         {255, 255, 255, 255},
         255,
         {254, 254, 254}},
        {"alpha 0 over 24-bit", 1, {9, 8, 7}, {255, 255, 255, 0}, 255, {9, 8, 7}},
        {"24-bit faded by opacity 128", 8, {0, 0, 0}, {255, 255, 255}, 128, {127, 127, 127}},
        {"fade by (As x op) >> 8", 9, {0, 0, 0}, {255, 255, 255, 128}, 128, {63, 63, 63}},
        {"copy with alpha 255", 2, {1, 2, 3, 4}, {40, 50, 60}, 255, {40, 50, 60, 255}},
        {"transparent texel writes nothing", 3, {1, 2, 3, 4}, {40, 50, 60, 0}, 255, {1, 2, 3, 4}},
        {"opaque texel written unchanged",
         3,
         {1, 2, 3, 4},
         {40, 50, 60, 255},
         255,
         {40, 50, 60, 255}},
        {"over alpha 0 the texel unchanged",
         3,
         {1, 2, 3, 0},
         {40, 50, 60, 77},
         255,
         {40, 50, 60, 77}},
        {"over alpha 255 fades, alpha stays",
         3,
         {0, 0, 0, 255},
         {255, 255, 255, 128},
         255,
         {127, 127, 127, 255}},
        {"floored reciprocal",
         3,
         {100, 100, 100, 128},
         {200, 200, 200, 128},
         255,
         {166, 166, 166, 192}},
        {"zero weight over alpha 255 keeps",
         11,
         {10, 20, 30, 255},
         {200, 200, 200, 1},
         100,
         {10, 20, 30, 255}},
        {"zero weight over alpha 1 keeps",
         11,
         {10, 20, 30, 1},
         {200, 200, 200, 1},
         100,
         {10, 20, 30, 1}},
        {"opacity over alpha 0", 11, {1, 2, 3, 0}, {40, 50, 60, 200}, 128, {40, 50, 60, 100}},
        {"24-bit over alpha 0 with opacity", 10, {1, 2, 3, 0}, {40, 50, 60}, 90, {40, 50, 60, 90}},
    };
    for (bool simd : {true, false}) {
        for (const Case& c : cases) {
            EXPECT_EQ(ssePixel(c.index, simd, c.d, c.s, c.opacity), c.expected)
                << c.name << (simd ? " (SIMD)" : " (scalar)");
        }
    }
}

// Identity mapping through the whole quad path: copies reproduce the texels; onto a
// transparent 32-bit destination every rule writes the texel colour.
TEST(SseSpans, IdentityMappingReproducesTheTexels) {
    using namespace kelp::image;
    const Matrix4 identity;
    for (int32_t index = 0; index < 16; ++index) {
        const bool src32 = index & 1, dst32 = index & 2;
        if (!dst32 && index != 0 && index != 4) {
            continue; // the fades of a 24-bit destination have their own cases
        }
        for (bool depthTest : {false, true}) {
            const auto source =
                imagetest::makeRandomImage(src32 ? PixelFormatBARGB : PixelFormatBRGB, 37, 9, 3);
            imagetest::CanaryImage dst(dst32 ? PixelFormatBARGB : PixelFormatBRGB, 40, 12, 4);
            if (dst32) {
                for (int32_t y = 0; y < 12; ++y) {
                    for (int32_t x = 0; x < 40; ++x) {
                        dst->pixelAddress(x, y)[3] = 0;
                    }
                }
            }
            DepthBuffer depth(40, 12);
            depth.clear();
            const int32_t opacity = (index & 8) ? 200 : 255;
            drawImageTransformed(source.get(), &dst.image(), identity, 0, 0, 37, 9, opacity, 0,
                                 (index & 4) != 0, depthTest ? &depth : nullptr);
            for (int32_t y = 0; y < 9; ++y) {
                for (int32_t x = 0; x < 37; ++x) {
                    const uint8_t* s = source->pixelAddress(x, y);
                    const uint8_t* d = dst->pixelAddress(x, y);
                    const int32_t as = src32 ? s[3] : 255;
                    if (src32 && as == 0) {
                        continue; // a transparent 32-bit texel writes nothing
                    }
                    ASSERT_TRUE(std::equal(s, s + 3, d)) << index << " at " << x << "," << y;
                    if (dst32) {
                        const int32_t alpha =
                            (index & 8) ? (src32 ? (as * opacity) >> 8 : opacity) : as;
                        ASSERT_EQ(d[3], alpha) << index << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Random spans, every start alignment and widths 1 to 64: the SIMD kernels equal their scalar
// oracle byte for byte and write nothing outside the span.
TEST(SseSpans, SimdEqualsTheScalarOracle) {
    imagetest::TestRandom random(404);
    auto uniform = [&random](float lo, float hi) {
        return lo + (hi - lo) * float(random.next() >> 8) / float(1u << 24);
    };
    const std::vector<bool> widths = blockWidths();
    for (int iteration = 0; iteration < 6000; ++iteration) {
        const bool wide = widths[size_t(iteration) % widths.size()];
        const ScopedSwitch blocks(spanblock::useWideBlocks, wide);
        const int32_t index = random.range(0, 15);
        const bool depthTest = random.range(0, 1) == 1;
        const int32_t width = random.range(1, 64);
        const int32_t x0 = random.range(0, 15);
        Surface src(random.range(1, 20), random.range(1, 12), (index & 1) ? 4 : 3);
        random.fill(src.data.data(), src.data.size());
        for (size_t i = 3; (index & 1) && i < src.data.size(); i += 4) {
            const int kind = random.range(0, 3);
            src.data[i] = kind == 0 ? 0 : (kind == 1 ? 255 : src.data[i]);
        }
        Surface a(x0 + width + 3, 2, (index & 2) ? 4 : 3);
        random.fill(a.data.data(), a.data.size());
        for (size_t i = 3; (index & 2) && i < a.data.size(); i += 4) {
            const int kind = random.range(0, 3);
            a.data[i] = kind == 0 ? 0 : (kind == 1 ? 255 : a.data[i]);
        }
        Surface b = a;
        const Surface original = a;
        Depth da(a.width, 2);
        for (int32_t& d : da.data) {
            d = random.range(0, 1) ? INT32_MAX : int32_t(random.next() >> 2);
        }
        Depth db = da;
        const SpanEnds e = randomSpanEnds(
            uniform, [&random] { return random.range(0, 2); }, x0, width);
        const RasterVertex& left = e.left;
        const RasterVertex& right = e.right;
        const int32_t opacity = (index & 8) ? random.range(1, 254) : 255;
        const SpanContext ca = context(a, src, opacity, 0, depthTest ? &da : nullptr);
        const SpanContext cb = context(b, src, opacity, 0, depthTest ? &db : nullptr);
        (depthTest ? sseSpanKernelDepth(index) : sseSpanKernel(index))(ca, 1, x0, x0 + width, left,
                                                                       right);
        (depthTest ? sseSpanReferenceDepth(index) : sseSpanReference(index))(cb, 1, x0, x0 + width,
                                                                             left, right);
        ASSERT_EQ(a.data, b.data) << "iteration " << iteration << " index " << index << " wide "
                                  << wide;
        ASSERT_EQ(da.data, db.data) << "iteration " << iteration;
        for (size_t i = 0; i < a.data.size(); ++i) {
            const int32_t row = int32_t(i) / a.pitch;
            const int32_t column = (int32_t(i) % a.pitch) / a.bpp;
            if (row != 1 || column < x0 || column >= x0 + width) {
                ASSERT_EQ(a.data[i], original.data[i])
                    << "outside the span, iteration " << iteration;
            }
        }
    }
}

TEST(SseSpans, DepthIsSteppedPerPixelAndSkippedPixelsSampleAsWithoutTheTest) {
    for (int32_t index : {0, 5, 11, 15}) {
        // left.x 0.5, right.x 4.5, z from 0 to 0.5.
        Surface src(3, 3, (index & 1) ? 4 : 3);
        Surface dst(4, 1, (index & 2) ? 4 : 3);
        Depth depth(4, 1);
        for (const auto& e : {ends(0, 4, 0.5f, 0.5f, 0, 0, 1, 0.0f, 0.125f),
                              ends(0, 4, 0.5f, 0.5f, 0.3f, 0.2f, 1, 0.0f, 0.125f)}) {
            std::fill(depth.data.begin(), depth.data.end(), INT32_MAX);
            sseSpanKernelDepth(index)(context(dst, src, 100, 0, &depth), 0, 0, 4, e.left, e.right);
            EXPECT_EQ(depth.data, (std::vector<int32_t>{0, 1 << 27, 1 << 28, 3 << 27}));
        }
    }
    imagetest::TestRandom random(8);
    for (int32_t index = 0; index < 16; ++index) {
        Surface src(9, 7, (index & 1) ? 4 : 3);
        random.fill(src.data.data(), src.data.size());
        Surface plain(24, 1, (index & 2) ? 4 : 3);
        random.fill(plain.data.data(), plain.data.size());
        Surface tested = plain;
        const Surface original = plain;
        Depth depth(24, 1);
        for (int32_t& d : depth.data) {
            d = random.range(0, 1) ? INT32_MAX : -1;
        }
        const Depth before = depth;
        const SpanEnds e = ends(3, 20, -1.7f, 2.2f, 0.61f, 0.17f, 1, 0.2f);
        sseSpanKernel(index)(context(plain, src, 90), 0, 3, 23, e.left, e.right);
        sseSpanKernelDepth(index)(context(tested, src, 90, 0, &depth), 0, 3, 23, e.left, e.right);
        for (int32_t x = 0; x < 24; ++x) {
            const bool passed = x >= 3 && x < 23 && before.data[size_t(x)] == INT32_MAX;
            const Surface& expected = passed ? plain : original;
            ASSERT_TRUE(std::equal(tested.px(x, 0), tested.px(x, 0) + tested.bpp,
                                   expected.data.data() + x * tested.bpp))
                << index << " x " << x;
        }
    }
}

TEST(SseSpans, EntryChecksAndTheWideSourceFallback) {
    // A span beyond the destination width, or with a negative start, draws nothing.
    for (int32_t index = 0; index < 16; ++index) {
        Surface src(2, 2, (index & 1) ? 4 : 3);
        std::fill(src.data.begin(), src.data.end(), uint8_t(255));
        Surface dst(4, 2, (index & 2) ? 4 : 3);
        const Surface before = dst;
        Depth depth(4, 2);
        for (auto range : {std::pair{0, 5}, std::pair{-1, 2}, std::pair{3, 2}}) {
            const SpanEnds e = ends(range.first, 2, 0.5f, 0.5f, 1, 0);
            sseSpanKernel(index)(context(dst, src), 0, range.first, range.second, e.left, e.right);
            sseSpanKernelDepth(index)(context(dst, src, 255, 0, &depth), 0, range.first,
                                      range.second, e.left, e.right);
        }
        EXPECT_EQ(dst.data, before.data);
        EXPECT_EQ(depth.data, Depth(4, 2).data);
    }
    // 16385 texels wide: the span goes to the portable dispatcher.
    for (int32_t index : {0, 5, 15}) {
        Surface src(16385, 2, (index & 1) ? 4 : 3, 0);
        imagetest::TestRandom random(5);
        random.fill(src.data.data(), src.data.size());
        Surface a(40, 1, (index & 2) ? 4 : 3);
        Surface b = a;
        const SpanEnds e = ends(0, 40, 16370.3f, 0.7f, 0.77f, 0.01f);
        sseSpanKernel(index)(context(a, src, 120), 0, 0, 40, e.left, e.right);
        spanDispatcher(index)(context(b, src, 120), 0, 0, 40, e.left, e.right);
        EXPECT_EQ(a.data, b.data) << index;
    }
}

// Tightly packed sources of 1 x 1 and 16384 x 2 texels: with positions far outside on every
// side no read leaves the source (the address sanitizer watches the exact allocation).
TEST(SseSpans, ReadsStayInsideTinyAndWideSources) {
    imagetest::TestRandom random(61);
    for (const bool wide : blockWidths())
        for (auto size : {std::pair{1, 1}, std::pair{16384, 2}}) {
            const ScopedSwitch blocks(spanblock::useWideBlocks, wide);
            for (int32_t index = 0; index < 16; ++index) {
                Surface src(size.first, size.second, (index & 1) ? 4 : 3, 0);
                random.fill(src.data.data(), src.data.size());
                Surface dst(64, 1, (index & 2) ? 4 : 3);
                Depth depth(64, 1);
                for (int i = 0; i < 40; ++i) {
                    const float u = float(random.range(-20, size.first + 20)) + 0.25f;
                    const float du = float(random.range(-300, 300)) / 64.0f;
                    const float v = float(random.range(-4, size.second + 4)) + 0.5f;
                    const float w = i % 3 == 0 ? 0.7f : 1.0f;
                    SpanEnds e = ends(0, 64, u, v, du, i % 2 ? 0.0f : 0.1f, 1);
                    e.right.w = w;
                    sseSpanKernel(index)(context(dst, src, 77), 0, 0, 64, e.left, e.right);
                    sseSpanKernelDepth(index)(context(dst, src, 77, 0, &depth), 0, 0, 64, e.left,
                                              e.right);
                }
            }
        }
}

// The affine runs form eight positions at a time from whole multiples of the binade's unit;
// they must be the bits of one float addition per pixel wherever the positions go: across
// powers of two up and down, through zero, with steps that round halfway (ties), tiny and
// huge steps, and from zero.
TEST(SseSpans, EightPositionsAtOnceAreTheBitsOfOneAdditionPerPixel) {
    struct Case {
        float p, d;
    };
    const Case cases[] = {
        {0.5f, 0.995f},
        {1023.7f, 0.0371f},
        {1024.3f, -0.0371f},
        {2047.9f, 1.17f},
        {-3.3f, 0.43f},
        {3.3f, -0.43f},
        {0.0f, 1.25f},
        {0.0f, 0.0f},
        {700.0f, 0.0f},
        {1e-30f, 1e-31f},
        {512.0f, 0.000030517578125f}, // d = u / 2: a tie every step
        {512.0f, 0.000091552734375f}, // 3u / 2
        {-512.0f, 0.000030517578125f},
        {1.0f, 1e-8f},
        {300.5f, 123456.0f},
        {655360.0f, -640.123f},
        {-65536.5f, 2.0f},
        {1e20f, 3e13f},
        {131071.9f, 0.0625f},
        {4.0f, -0.5f},
        // The ends of the exponents that are planned as whole multiples (|p| from 2^-103 to
        // below 2^127) and just past them: subnormal, infinite and not-a-number values.
        {9.8607613e-32f, 1e-33f},
        {-9.8607613e-32f, 3e-34f},
        {4.9303807e-32f, 1e-33f},
        {1.0e38f, 1e31f},
        {-1.0e38f, -7e30f},
        {2.0e38f, -1e31f},
        {1e-40f, 1e-41f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {1.0f, std::numeric_limits<float>::quiet_NaN()},
        {5.0f, std::numeric_limits<float>::infinity()},
    };
    for (const bool wide : blockWidths())
        for (const Case& c : cases) {
            const ScopedSwitch blocks(spanblock::useWideBlocks, wide);
            std::vector<float> fast(2000), serial(2000);
            if (!kelp::gl::spanblock::exactSteps(c.p, c.d, fast.data(), fast.size())) {
                GTEST_SKIP() << "no AVX2";
            }
            float p = c.p;
            for (float& v : serial) {
                v = p;
                p += c.d;
            }
            for (size_t k = 0; k < serial.size(); ++k) {
                ASSERT_EQ(std::memcmp(&fast[k], &serial[k], sizeof(float)), 0)
                    << "p " << c.p << " d " << c.d << " pixel " << k << ": " << fast[k] << " vs "
                    << serial[k] << " wide " << wide;
            }
        }
    imagetest::TestRandom random(88);
    const std::vector<bool> widths = blockWidths();
    for (int i = 0; i < 3000; ++i) {
        const ScopedSwitch blocks(spanblock::useWideBlocks, widths[size_t(i) % widths.size()]);
        const float p = float(int32_t(random.next())) / float(1 << random.range(4, 30));
        const float d = float(int32_t(random.next())) / float(1 << random.range(10, 31));
        std::vector<float> fast(300), serial(300);
        kelp::gl::spanblock::exactSteps(p, d, fast.data(), fast.size());
        float q = p;
        for (float& v : serial) {
            v = q;
            q += d;
        }
        ASSERT_EQ(std::memcmp(fast.data(), serial.data(), fast.size() * sizeof(float)), 0)
            << "p " << p << " d " << d;
    }
}

// Draws the span x0 .. x0 + n of the one-row 24-bit destination a through SSE kernel index and
// a copy of it through the scalar oracle: the two must give the same bytes, and the bytes
// around the span must stay as they were.
::testing::AssertionResult spanEqualsOracle(int32_t index, Surface& a, Surface& src,
                                            int32_t opacity, int32_t x0, int32_t n,
                                            const SpanEnds& e) {
    const Surface original = a;
    Surface scalar = a;
    sseSpanKernel(index)(context(a, src, opacity), 0, x0, x0 + n, e.left, e.right);
    sseSpanReference(index)(context(scalar, src, opacity), 0, x0, x0 + n, e.left, e.right);
    if (a.data != scalar.data) {
        return ::testing::AssertionFailure() << "differs from the oracle";
    }
    for (int32_t b = 0; b < a.pitch; ++b) {
        if ((b < x0 * 3 || b >= (x0 + n) * 3) && a.data[size_t(b)] != original.data[size_t(b)]) {
            return ::testing::AssertionFailure() << "canary " << b << " changed";
        }
    }
    return ::testing::AssertionSuccess();
}

// Long turned and scaled spans over a source of a few hundred texels (positions crossing
// several powers of two, the edges clamped), affine and in perspective, into 24-bit
// destinations: the AVX2 runs equal the scalar oracle for every index they serve, and leave
// the bytes around the span.
TEST(SseSpans, LongTurnedSpansEqualTheScalarOracle) {
    imagetest::TestRandom random(147);
    // Each index with plain texel loads, then with the gather instruction.
    constexpr int32_t kIndices[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    for (const bool wide : blockWidths())
        for (int32_t run = 0; run < 16; ++run) {
            const int32_t index = kIndices[run % 8];
            const bool gather = run >= 8;
            const ScopedSwitch reads(spanblock::useHardwareGather, gather);
            const ScopedSwitch blocks(spanblock::useWideBlocks, wide);
            const bool bilinear = index & 4;
            Surface src(300, 170, (index & 1) ? 4 : 3);
            random.fill(src.data.data(), src.data.size());
            for (int i = 0; i < 40; ++i) {
                const int32_t x0 = random.range(0, 9);
                const int32_t n = random.range(9, 600);
                Surface a(x0 + n + 4, 1, 3, 3);
                random.fill(a.data.data(), a.data.size());
                const float angle = float(random.range(-628, 628)) / 100.0f;
                const float scale = float(random.range(30, 300)) / 100.0f;
                const float du = std::cos(angle) / scale, dv = std::sin(angle) / scale;
                const float u = float(random.range(-40, 340)) + 0.37f;
                const float v = float(random.range(-20, 190)) + 0.61f;
                const float w = i % 4 == 0 ? 1.0f : float(random.range(50, 200)) / 100.0f;
                SpanEnds e = ends(x0, n, u, v, du, dv, w);
                const bool perspective = i % 3 == 2;
                if (perspective) {
                    // The far end 1.2 to 2.5 times as deep: u / w and v / w shrink toward it.
                    const float depth = float(random.range(120, 250)) / 100.0f;
                    e.right.w /= depth;
                    e.right.u /= depth;
                    e.right.v /= depth;
                }
                ASSERT_EQ(chooseSseSpanForm(bilinear, e.left, e.right) == SpanForm::Perspective,
                          perspective);
                const int32_t opacity = (index & 8) ? random.range(1, 254) : 255;
                ASSERT_TRUE(spanEqualsOracle(index, a, src, opacity, x0, n, e))
                    << index << " span " << i << " gather " << gather << " wide " << wide;
            }
        }
}

// Bilinear spans over a 24-bit source turned by small angles near its own size, whose blocks
// read a few source rows whole (when sixteen pixels a step): starting anywhere in the source,
// running into its right and bottom edges and beyond, over tightly packed rows (the address
// sanitizer watches the exact allocation) and rows with spare bytes, every step of the span
// equals the scalar oracle and the bytes around the span stay.
TEST(SseSpans, SlightlyTurnedBilinearSpansEqualTheScalarOracle) {
    imagetest::TestRandom random(733);
    for (const bool wide : blockWidths()) {
        const ScopedSwitch blocks(spanblock::useWideBlocks, wide);
        for (const int32_t index : {4, 12}) {
            for (const int32_t padding : {0, 7}) {
                Surface src(random.range(40, 200), random.range(3, 60), 3, padding);
                random.fill(src.data.data(), src.data.size());
                for (int i = 0; i < 120; ++i) {
                    const int32_t x0 = random.range(0, 5);
                    const int32_t n = random.range(16, 300);
                    Surface a(x0 + n + 3, 1, 3, 3);
                    random.fill(a.data.data(), a.data.size());
                    // Up to about 11 degrees either way, or turned half round; a third of the
                    // spans step by slightly more than a texel.
                    const float angle = float(random.range(-200, 200)) / 1000.0f +
                                        (i % 5 == 4 ? 3.14159265f : 0.0f);
                    const float scale = i % 3 == 0 ? float(random.range(85, 100)) / 100.0f : 1.0f;
                    const float du = std::cos(angle) / scale, dv = std::sin(angle) / scale;
                    const float u = float(random.range(-3, src.width + 3)) + 0.13f;
                    const float v = float(random.range(-3, src.height + 3)) + 0.71f;
                    const SpanEnds e = ends(x0, n, u, v, du, dv);
                    const int32_t opacity = index == 12 ? random.range(1, 254) : 255;
                    ASSERT_TRUE(spanEqualsOracle(index, a, src, opacity, x0, n, e))
                        << index << " span " << i << " padding " << padding << " wide " << wide;
                }
            }
        }
    }
}

} // namespace
