/*
 * Checks that the SIMD blend span functions, in each build this machine can run, write the same
 * bytes and depth entries as the portable dispatchers. Each test builds source and destination
 * surfaces of random or patterned bytes and runs the portable dispatcher on one copy. It runs each
 * build on another copy from the same start and compares the whole buffers. One test also checks
 * that bytes outside the span keep their values. The last test draws a whole transformed image
 * through the player's span choice with the SIMD paths switched on and off.
 */
#include "../spans/spanfixture.h"
#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "pixelkernels/cpufeatures.h"
#include "raster/blendspans.h"
#include "raster/drawquad.h"
#include "raster/spanselect.h"
#include "support/image/testrandom.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace kelp::gl;
using namespace spantest;

namespace {

using blendspan::Build;

// Avx2 is listed first, and buildRuns drops any build the processor cannot run.
std::vector<Build> buildsHere() {
    std::vector<Build> builds;
    for (Build b : {Build::Avx2, Build::Sse2}) {
        if (blendspan::buildRuns(b)) {
            builds.push_back(b);
        }
    }
    return builds;
}

const char* nameOf(Build b) {
    return b == Build::Avx2 ? "avx2" : "sse2";
}

// Modes 1-12, add-weighted, and mode numbers that select the family's normal operator.
constexpr int32_t kModes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 13, 19, 99, -3};

// Alpha bytes of a 32-bit surface: 0, 255 or random, a third each.
void mixAlphas(imagetest::TestRandom& random, Surface& s) {
    // A three-byte surface has no alpha byte to set.
    if (s.bpp != 4) {
        return;
    }
    for (size_t i = 3; i < s.data.size(); i += 4) {
        const int kind = random.range(0, 2);
        // Kind 2 keeps the random byte already there.
        s.data[i] = kind == 0 ? 0 : (kind == 1 ? 255 : s.data[i]);
    }
}

// Random spans of every index 16-31, every mode, every form, with and without the depth test,
// widths 1 to 70 from every start alignment: each build gives the portable function's bytes
// and depth entries, and nothing outside the span changes.
TEST(BlendSpans, EqualThePortableFunctionsByteForByte) {
    imagetest::TestRandom random(4747);
    auto uniform = [&random](float lo, float hi) {
        // The top 24 bits of next() fit a float's mantissa exactly, giving lo + (hi - lo) * t with
        // t in [0, 1).
        return lo + (hi - lo) * float(random.next() >> 8) / float(1u << 24);
    };
    const std::vector<Build> builds = buildsHere();
    // At least one build must run, or the comparison would pass with nothing checked.
    ASSERT_FALSE(builds.empty());
    for (int iteration = 0; iteration < 12000; ++iteration) {
        // Index bit 1 selects a four-byte source, bit 2 a four-byte destination, and bit 8 a
        // translucent opacity.
        const int32_t index = random.range(16, 31);
        const int32_t mode = kModes[random.range(0, int32_t(std::size(kModes)) - 1)];
        const bool depthTest = random.range(0, 1) == 1;
        const int32_t width = random.range(1, 70);
        const int32_t x0 = random.range(0, 15);
        Surface src(random.range(1, 20), random.range(1, 12), (index & 1) ? 4 : 3,
                    random.range(0, 1) * 5);
        random.fill(src.data.data(), src.data.size());
        mixAlphas(random, src);
        // The three columns past the span and all of row 0 are canaries that must not change.
        Surface original(x0 + width + 3, 2, (index & 2) ? 4 : 3);
        random.fill(original.data.data(), original.data.size());
        mixAlphas(random, original);
        Depth depth(original.width, 2);
        for (int32_t& d : depth.data) {
            // Half the entries are INT32_MAX and the rest random non-negative values, so the depth
            // test both passes and fails.
            d = random.range(0, 1) ? INT32_MAX : int32_t(random.next() >> 2);
        }
        const SpanEnds e = randomSpanEnds(
            uniform, [&random] { return random.range(0, 2); }, x0, width);
        const RasterVertex& left = e.left;
        const RasterVertex& right = e.right;
        // Translucent indices get an opacity strictly between 0 and 255, and the others are
        // opaque.
        const int32_t opacity = (index & 8) ? random.range(1, 254) : 255;

        // The portable dispatcher draws row 1 from x0 to x0 + width into expected, and each build
        // then starts from the same original.
        Surface expected = original;
        Depth expectedDepth = depth;
        (depthTest ? spanDispatcherDepth(index) : spanDispatcher(index))(
            context(expected, src, opacity, mode, depthTest ? &expectedDepth : nullptr), 1, x0,
            x0 + width, left, right);
        for (Build b : builds) {
            Surface got = original;
            Depth gotDepth = depth;
            blendspan::spanFunction(b, index, depthTest)(
                context(got, src, opacity, mode, depthTest ? &gotDepth : nullptr), 1, x0,
                x0 + width, left, right);
            ASSERT_EQ(got.data, expected.data) << "iteration " << iteration << " index " << index
                                               << " mode " << mode << " " << nameOf(b);
            ASSERT_EQ(gotDepth.data, expectedDepth.data) << "iteration " << iteration;
        }
        // The portable function itself leaves the canaries (the bytes outside the span).
        for (size_t i = 0; i < expected.data.size(); ++i) {
            // Row and column of byte i. Bytes past the last pixel of a row give columns beyond the
            // span, so they are checked too.
            const int32_t row = int32_t(i) / expected.pitch;
            const int32_t column = (int32_t(i) % expected.pitch) / expected.bpp;
            if (row != 1 || column < x0 || column >= x0 + width) {
                ASSERT_EQ(expected.data[i], original.data[i]) << "outside, iteration " << iteration;
            }
        }
    }
}

// Every pair of channel values (destination row d, source column s) under every operator of
// every family (nearest sampling; the sampling is the other test's), with source alphas at 0,
// 128 and 255, destination alphas at 0, 1 and 255 and opacities at 1 and 254: the rare branches
// (overlay at 128, dodge and burn at the ends, empty composites) meet the portable arithmetic
// exactly.
TEST(BlendSpans, EveryChannelPairMatchesThePortableOperators) {
    const std::vector<Build> builds = buildsHere();
    const int32_t alphas[] = {0, 1, 255};
    for (int32_t index = 16; index < 32; ++index) {
        // Indices with bit 4 set are skipped, leaving only the nearest-sampling ones.
        if (index & 4) {
            continue;
        }
        const bool src32 = index & 1, dst32 = index & 2, translucent = index & 8;
        const bool bilinear = index & 4;
        for (int32_t mode : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 13}) {
            for (int32_t sa :
                 src32 ? std::vector<int32_t>{0, 128, 255} : std::vector<int32_t>{255}) {
                for (int32_t da : dst32 ? std::vector<int32_t>(std::begin(alphas), std::end(alphas))
                                        : std::vector<int32_t>{255}) {
                    for (int32_t opacity :
                         translucent ? std::vector<int32_t>{1, 254} : std::vector<int32_t>{255}) {
                        Surface src(256, 1, src32 ? 4 : 3);
                        for (int32_t s = 0; s < 256; ++s) {
                            // Source column s has all three colour channels equal to s.
                            std::fill(src.px(s, 0), src.px(s, 0) + 3, uint8_t(s));
                            if (src32) {
                                src.px(s, 0)[3] = uint8_t(sa);
                            }
                        }
                        Surface original(256, 256, dst32 ? 4 : 3);
                        // Destination row d holds d in every colour channel, so drawing each row
                        // pairs d with every s.
                        for (int32_t d = 0; d < 256; ++d) {
                            for (int32_t x = 0; x < 256; ++x) {
                                std::fill(original.px(x, d), original.px(x, d) + 3, uint8_t(d));
                                if (dst32) {
                                    original.px(x, d)[3] = uint8_t(da);
                                }
                            }
                        }
                        // Texel centres along the row, so bilinear spans sample single texels.
                        const SpanEnds e = ends(0, 256, bilinear ? 0.5f : 0.25f, 0.5f, 1, 0);
                        Surface expected = original;
                        // Every row is drawn with the same span ends, one row per destination
                        // value.
                        for (int32_t y = 0; y < 256; ++y) {
                            spanDispatcher(index)(context(expected, src, opacity, mode), y, 0, 256,
                                                  e.left, e.right);
                        }
                        for (Build b : builds) {
                            Surface got = original;
                            for (int32_t y = 0; y < 256; ++y) {
                                blendspan::spanFunction(b, index, false)(
                                    context(got, src, opacity, mode), y, 0, 256, e.left, e.right);
                            }
                            ASSERT_EQ(got.data, expected.data)
                                << "index " << index << " mode " << mode << " sa " << sa << " da "
                                << da << " opacity " << opacity << " " << nameOf(b);
                        }
                    }
                }
            }
        }
    }
}

TEST(BlendSpans, EntryChecksWideSourcesAndOverlapsGoAsThePortableFunctions) {
    const std::vector<Build> builds = buildsHere();
    imagetest::TestRandom random(31);
    for (int32_t index : {16, 21, 27, 31}) {
        // Spans beyond the destination width or with a negative start draw nothing.
        Surface src(2, 2, (index & 1) ? 4 : 3);
        std::fill(src.data.begin(), src.data.end(), uint8_t(255));
        Surface dst(4, 2, (index & 2) ? 4 : 3);
        const Surface before = dst;
        Depth depth(4, 2);
        for (Build b : builds) {
            // The range (3,2) ends before it starts. Both the plain and the depth-tested forms run
            // for each range.
            for (auto range : {std::pair{0, 5}, std::pair{-1, 2}, std::pair{3, 2}}) {
                const SpanEnds e = ends(range.first, 2, 0.5f, 0.5f, 1, 0);
                blendspan::spanFunction(b, index, false)(context(dst, src, 100, 2), 0, range.first,
                                                         range.second, e.left, e.right);
                blendspan::spanFunction(b, index, true)(context(dst, src, 100, 2, &depth), 0,
                                                        range.first, range.second, e.left, e.right);
            }
            EXPECT_EQ(dst.data, before.data);
            // The depth entries keep their initial values, so the depth-tested form wrote nothing
            // either.
            EXPECT_EQ(depth.data, Depth(4, 2).data);
        }
        // A source wider than the positions allow, and a source that is the destination row
        // itself, give the portable bytes.
        Surface wide(blendspan::kBlendSpanMaxSourceSize + 1, 2, (index & 1) ? 4 : 3, 0);
        random.fill(wide.data.data(), wide.data.size());
        Surface a(40, 1, (index & 2) ? 4 : 3);
        random.fill(a.data.data(), a.data.size());
        const SpanEnds e = ends(0, 40, 16370.3f, 0.7f, 0.77f, 0.01f);
        for (Build b : builds) {
            Surface got = a, expected = a;
            blendspan::spanFunction(b, index, false)(context(got, wide, 120, 3), 0, 0, 40, e.left,
                                                     e.right);
            spanDispatcher(index)(context(expected, wide, 120, 3), 0, 0, 40, e.left, e.right);
            EXPECT_EQ(got.data, expected.data) << index;
            // A surface can be its own source only when the source and destination formats match,
            // that is, when bits 1 and 2 agree.
            if ((index & 1) == ((index & 2) >> 1)) {
                Surface self = a, selfExpected = a;
                const SpanEnds back = ends(0, 40, 1.5f, 0.5f, 0.9f, 0);
                blendspan::spanFunction(b, index, false)(context(self, self, 120, 3), 0, 0, 40,
                                                         back.left, back.right);
                spanDispatcher(index)(context(selfExpected, selfExpected, 120, 3), 0, 0, 40,
                                      back.left, back.right);
                EXPECT_EQ(self.data, selfExpected.data) << index;
            }
        }
    }
}

// A whole transformed draw in a blend mode through the span choice the player makes: the SIMD
// forms (AVX2, then SSE2) draw what the portable functions draw.
TEST(BlendSpans, TransformedDrawsChooseThemAndMatchThePortableDraw) {
    using namespace kelp::image;
    imagetest::TestRandom random(9);
    auto blank = [](bool argb) {
        std::unique_ptr<ImageBitmap> i;
        if (argb) {
            i = newImageBARGB(61, 37, true);
        } else {
            i = newImageBRGB(61, 37, 4, false);
        }
        return i;
    };
    auto image = [&](bool argb) {
        std::unique_ptr<ImageBitmap> i = blank(argb);
        for (int32_t y = 0; y < i->height; ++y) {
            random.fill(i->pixelAddress(0, y), size_t(i->width) * size_t(i->bytesPerPixel()));
        }
        return i;
    };
    Matrix4 m;
    // The upper-left entries rotate by 0.3 radians and scale by 0.8 and 1.3, so each span walks
    // the source diagonally with non-unit steps.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    m.m[0] = c * 0.8f;
    m.m[1] = s * 0.8f;
    m.m[4] = -s * 1.3f;
    m.m[5] = c * 1.3f;
    m.m[12] = 9.5f;
    m.m[13] = -4.25f;
    for (const bool srcArgb : {false, true}) {
        for (const bool dstArgb : {false, true}) {
            const auto source = image(srcArgb);
            const auto start = image(dstArgb);
            for (int32_t mode : {2, 5, 7, 20}) {
                for (int32_t opacity : {255, 100}) {
                    for (const bool smooth : {false, true}) {
                        auto draw = [&](bool simd, bool avx2) {
                            // Both gates are scoped to a single draw, so each call sets its own
                            // path.
                            const ScopedSseSpans spans(simd);
                            const kelp::util::ScopedAvx2Gate gate(avx2);
                            const std::unique_ptr<ImageBitmap> d = blank(dstArgb);
                            for (int32_t y = 0; y < d->height; ++y) {
                                // Rows are copied and gathered one at a time, width × bytes per
                                // pixel each, so only pixel bytes are compared.
                                std::copy(start->pixelAddress(0, y),
                                          start->pixelAddress(0, y) + d->width * d->bytesPerPixel(),
                                          d->pixelAddress(0, y));
                            }
                            drawImageTransformed(source.get(), d.get(), m, 0, 0, 61, 37, opacity,
                                                 mode, smooth, nullptr);
                            std::vector<uint8_t> out;
                            for (int32_t y = 0; y < d->height; ++y) {
                                out.insert(out.end(), d->pixelAddress(0, y),
                                           d->pixelAddress(0, y) + d->width * d->bytesPerPixel());
                            }
                            return out;
                        };
                        // SIMD off gives the portable reference. The next two draws allow AVX2,
                        // then gate it off so the SSE2 form draws.
                        const std::vector<uint8_t> portable = draw(false, false);
                        EXPECT_EQ(draw(true, true), portable) << mode << " " << opacity;
                        EXPECT_EQ(draw(true, false), portable) << mode << " " << opacity;
                    }
                }
            }
        }
    }
}

} // namespace
