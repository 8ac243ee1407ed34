// Box-window draws against a per-pixel window sum, the choice between the fast and the exact
// form, 64-bit sums over large windows, and the axis planner.

#include "imagehelpers.h"
#include "pixelkernels/boxwindow.h"
#include "pixelkernels/cpufeatures.h"
#include "platform/frame/parallelbands.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace kernels2;
using imagetest::CanaryImage;
using imagetest::TestRandom;

namespace {

using Cell = void (*)(const ExpandJob&);

// Sets whether the shared pool judges its jobs (see ParallelBands) for its lifetime.
class ScopedJudging {
public:
    explicit ScopedJudging(bool judged) : saved_(kelp::core::ParallelBands::shared().judged()) {
        kelp::core::ParallelBands::shared().setJudged(judged);
    }
    ~ScopedJudging() { kelp::core::ParallelBands::shared().setJudged(saved_); }
    ScopedJudging(const ScopedJudging&) = delete;
    ScopedJudging& operator=(const ScopedJudging&) = delete;

private:
    bool saved_;
};

struct Pair {
    const char* name;
    int32_t dstFormat, srcFormat;
    Cell cell;
};

const Pair kPairs[] = {
    {"24 from 24", PixelFormatBRGB, PixelFormatBRGB, expandCellRgbFromRgb},
    {"24 from 32", PixelFormatBRGB, PixelFormatBARGB, expandCellRgbFromArgb},
    {"32 from 24", PixelFormatBARGB, PixelFormatBRGB, expandCellArgbFromRgb},
    {"32 from 32", PixelFormatBARGB, PixelFormatBARGB, expandCellArgbFromArgb},
    {"grey", PixelFormatBS, PixelFormatBS, expandCellGray8},
};

// The destination pixel of a window, summed pixel by pixel.
std::vector<uint8_t> referencePixel(const Pair& p, const ImageBitmap& src, int32_t sx, int32_t sy,
                                    int32_t sw, int32_t sh, int64_t cx, int64_t cy, int32_t rx,
                                    int32_t ry, int32_t strength) {
    const int32_t dstBytes = p.dstFormat == PixelFormatBARGB  ? 4
                             : p.dstFormat == PixelFormatBRGB ? 3
                                                              : 1;
    std::vector<uint8_t> out(size_t(dstBytes), 0);
    int64_t sum[4] = {0, 0, 0, 0}; // B, G, R, A (weighted for alpha forms)
    int64_t count = 0;
    for (int64_t v = cy - ry; v <= cy + ry; ++v) {
        for (int64_t u = cx - rx; u <= cx + rx; ++u) {
            if (u < 0 || u >= sw || v < 0 || v >= sh) {
                continue;
            }
            const uint8_t* s = at(src, int32_t(sx + u), int32_t(sy + v));
            ++count;
            if (p.srcFormat == PixelFormatBS) {
                sum[0] += s[0];
            } else if (p.srcFormat == PixelFormatBRGB && p.dstFormat == PixelFormatBRGB) {
                sum[0] += s[0], sum[1] += s[1], sum[2] += s[2];
            } else {
                const int64_t a = p.srcFormat == PixelFormatBARGB ? s[3] : 255;
                sum[0] += s[0] * a, sum[1] += s[1] * a, sum[2] += s[2] * a, sum[3] += a;
            }
        }
    }
    if (count == 0) {
        return out;
    }
    const bool fast = expandTakesFastForm(rx, ry, strength);
    auto divide = [&](int64_t s) -> uint8_t {
        const int64_t v = fast ? (s * (65536 / strength)) >> 16 : s / strength;
        return uint8_t(std::min<int64_t>(255, v));
    };
    if (p.srcFormat == PixelFormatBS) {
        out[0] = divide(sum[0]);
    } else if (p.srcFormat == PixelFormatBRGB && p.dstFormat == PixelFormatBRGB) {
        for (int c = 0; c < 3; ++c) {
            out[size_t(c)] = divide(sum[c]);
        }
    } else {
        const int64_t a = std::min<int64_t>(255, sum[3] / strength);
        if (a == 0) {
            return out;
        }
        for (int c = 0; c < 3; ++c) {
            out[size_t(c)] = uint8_t(std::min<int64_t>(255, sum[c] / sum[3]));
        }
        if (dstBytes == 4) {
            out[3] = uint8_t(a);
        }
    }
    return out;
}

TEST(BoxWindow, EveryCellMatchesAPerPixelWindowSum) {
    TestRandom random(51);
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.name);
        for (int round = 0; round < 60; ++round) {
            const int32_t imageW = random.range(1, 18), imageH = random.range(1, 18);
            Bitmap src = imagetest::makeRandomImage(p.srcFormat, imageW, imageH, random.next());
            const int32_t sx = random.range(0, imageW - 1), sy = random.range(0, imageH - 1);
            const int32_t sw = random.range(0, imageW - sx), sh = random.range(0, imageH - sy);
            const int32_t w = random.range(1, 20), h = random.range(1, 20);
            const int32_t rx = random.range(-2, 7), ry = random.range(-2, 7);
            const int32_t strength = round % 3 == 0 ? random.range(1, 20) : random.range(1, 400);
            const int32_t cx = sx + random.range(-12, 20), cy = sy + random.range(-12, 20);
            CanaryImage dst(p.dstFormat, w + 2, h + 2, random.next());
            p.cell(ExpandJob(&dst.image(), src.get(), 1, 1, w, h, sx, sy, sw, sh, cx, cy, rx, ry,
                             strength));
            for (int32_t i = 0; i < h; ++i) {
                for (int32_t j = 0; j < w; ++j) {
                    const std::vector<uint8_t> expected =
                        referencePixel(p, *src, sx, sy, sw, sh, int64_t(cx) - sx + j,
                                       int64_t(cy) - sy + i, rx, ry, strength);
                    ASSERT_EQ(pixel(dst.image(), 1 + j, 1 + i), expected)
                        << "round " << round << " pixel " << j << "," << i;
                }
            }
        }
    }
}

TEST(BoxWindow, RadiusZeroAndStrengthOneCopies) {
    Bitmap src = imagetest::makeRandomImage(PixelFormatBRGB, 9, 7, 52);
    Bitmap dst = newImageBRGB(9, 7, 1, false);
    expandCellRgbFromRgb(ExpandJob(dst.get(), src.get(), 0, 0, 9, 7, 0, 0, 9, 7, 0, 0, 0, 0, 1));
    EXPECT_TRUE(imagetest::pixelsEqual(*src, *dst));
}

TEST(BoxWindow, FastFormThresholds) {
    EXPECT_TRUE(expandTakesFastForm(7, 7, 200));
    EXPECT_TRUE(expandTakesFastForm(8, 7, 200));
    EXPECT_FALSE(expandTakesFastForm(8, 8, 1));
    EXPECT_FALSE(expandTakesFastForm(0, 0, 256));
    // The fast form can be one below the exact form: 30 * (65536 / 3) >> 16 = 9.
    Bitmap src = makeImage(PixelFormatBS, 3, 1, [](int32_t, int32_t, int32_t) { return 10; });
    Bitmap fast = makeImage(PixelFormatBS, 1, 1, [](int32_t, int32_t, int32_t) { return 0; });
    expandCellGray8(ExpandJob(fast.get(), src.get(), 0, 0, 1, 1, 0, 0, 3, 1, 1, 0, 1, 0, 3));
    EXPECT_EQ(at(*fast, 0, 0)[0], 9);
    Bitmap exact = makeImage(PixelFormatBS, 1, 1, [](int32_t, int32_t, int32_t) { return 0; });
    expandGray8(at(*exact, 0, 0), exact->pitch(), 1, 1, at(*src, 0, 0), src->pitch(), 3, 1, 1, 0, 1,
                0, 3);
    EXPECT_EQ(at(*exact, 0, 0)[0], 10);
}

TEST(BoxWindow, TransparentWindowsGiveZero) {
    Bitmap src = makeImage(PixelFormatBARGB, 4, 4,
                           [](int32_t, int32_t, int32_t c) { return uint8_t(c == 3 ? 0 : 200); });
    Bitmap argb = makeImage(PixelFormatBARGB, 2, 2, [](int32_t, int32_t, int32_t) { return 77; });
    expandCellArgbFromArgb(ExpandJob(argb.get(), src.get(), 0, 0, 2, 2, 0, 0, 4, 4, 1, 1, 1, 1, 9));
    EXPECT_EQ(snapshot(*argb), std::vector<uint8_t>(16, 0));
    Bitmap rgb = makeImage(PixelFormatBRGB, 2, 2, [](int32_t, int32_t, int32_t) { return 77; });
    expandCellRgbFromArgb(ExpandJob(rgb.get(), src.get(), 0, 0, 2, 2, 0, 0, 4, 4, 1, 1, 1, 1, 9));
    EXPECT_EQ(snapshot(*rgb), std::vector<uint8_t>(12, 0));
}

TEST(BoxWindow, ABlurGrownByTheRadiusFadesAtTheEdges) {
    // 32 from 24 with the strength equal to the window area: alpha 255 where the whole window
    // lies in the source, less toward the edges, 0 beyond the radius.
    Bitmap src = makeImage(PixelFormatBRGB, 6, 6, [](int32_t, int32_t, int32_t) { return 90; });
    const int32_t r = 2;
    Bitmap dst = newImageBARGB(6 + 2 * r + 2, 6 + 2 * r + 2, true);
    expandCellArgbFromRgb(ExpandJob(dst.get(), src.get(), 0, 0, dst->width, dst->height, 0, 0, 6, 6,
                                    -r - 1, -r - 1, r, r, 25));
    EXPECT_EQ(pixel(*dst, 5, 5), (std::vector<uint8_t>{90, 90, 90, 255}));
    EXPECT_LT(at(*dst, 1, 5)[3], 255);
    EXPECT_GT(at(*dst, 1, 5)[3], 0);
    EXPECT_EQ(pixel(*dst, 0, 5), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(BoxWindow, LargeWindowsDoNotWrap) {
    // 301 x 301 opaque white pixels: 90,601 pixels, beyond what 32-bit alpha-weighted sums hold.
    Bitmap src =
        makeImage(PixelFormatBARGB, 301, 301, [](int32_t, int32_t, int32_t) { return 255; });
    Bitmap dst = newImageBARGB(1, 1, true);
    expandCellArgbFromArgb(
        ExpandJob(dst.get(), src.get(), 0, 0, 1, 1, 0, 0, 301, 301, 150, 150, 150, 150, 90601));
    EXPECT_EQ(pixel(*dst, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(BoxWindow, NegativeRadiiAndFarOffsetsClearTheRectangle) {
    Bitmap src = imagetest::makeRandomImage(PixelFormatBRGB, 5, 5, 53);
    for (auto [cx, rx, ry] : {std::tuple{2, -1, 3}, std::tuple{2, 3, -1}, std::tuple{40, 2, 2},
                              std::tuple{-40, 2, 2}}) {
        CanaryImage dst(PixelFormatBRGB, 4, 4, 54);
        expandCellRgbFromRgb(
            ExpandJob(&dst.image(), src.get(), 0, 0, 4, 4, 0, 0, 5, 5, cx, 0, rx, ry, 1));
        EXPECT_EQ(snapshot(dst.image()), std::vector<uint8_t>(48, 0));
    }
}

Bitmap blank(int32_t format, int32_t w, int32_t h) {
    return makeImage(format, w, h, [](int32_t, int32_t, int32_t) { return 0; });
}

// The 64-bit form alone, for the comparisons with the SIMD forms.
class ScopedBoxSimd {
public:
    explicit ScopedBoxSimd(bool on) : saved_(useBoxWindowSimd) { useBoxWindowSimd = on ? 1 : 0; }
    ~ScopedBoxSimd() { useBoxWindowSimd = saved_; }

private:
    uint8_t saved_;
};

TEST(BoxWindow, SimdFormsEqualThe64BitForm) {
    // Every cell in its SSE2 and AVX2 forms against the 64-bit form: widths around the two-
    // and four-pixel steps, clipped windows, both pitch signs, strengths from 1 to large,
    // alphas 0 and 255 frequent; the bytes around the rectangle stay as written.
    TestRandom random(147);
    for (const bool avx2 : {false, true}) {
        kelp::util::ScopedAvx2Gate gate(avx2);
        for (const Pair& p : kPairs) {
            SCOPED_TRACE(p.name);
            for (int round = 0; round < 120; ++round) {
                const int32_t imageW = random.range(1, 70), imageH = random.range(1, 24);
                Bitmap src = imagetest::makeRandomImage(p.srcFormat, imageW, imageH, random.next());
                if (p.srcFormat == PixelFormatBARGB && round % 2 == 0) {
                    for (int32_t y = 0; y < imageH; ++y) {
                        for (int32_t x = 0; x < imageW; ++x) {
                            const int32_t kind = random.range(0, 3);
                            at(*src, x, y)[3] = kind == 0 ? 0 : kind == 1 ? 255 : at(*src, x, y)[3];
                        }
                    }
                }
                const int32_t sx = random.range(0, imageW - 1), sy = random.range(0, imageH - 1);
                const int32_t sw = random.range(1, imageW - sx), sh = random.range(1, imageH - sy);
                const int32_t w = random.range(1, 75), h = random.range(1, 20);
                const int32_t rx = random.range(-1, 9), ry = random.range(-1, 9);
                const int32_t area = (2 * std::max(rx, 0) + 1) * (2 * std::max(ry, 0) + 1);
                const int32_t strengths[] = {1, area, random.range(1, 400),
                                             random.range(1, 1 << 20)};
                const int32_t strength = strengths[round % 4];
                const int32_t cx = sx + random.range(-12, sw + 12), cy = sy + random.range(-12, 20);
                const bool bottomUp = round % 3 == 0;
                const uint64_t seed = random.next();
                CanaryImage simd(p.dstFormat, w + 2, h + 2, seed, bottomUp);
                CanaryImage wide(p.dstFormat, w + 2, h + 2, seed, bottomUp);
                const auto job = [&](ImageBitmap& d) {
                    return ExpandJob(&d, src.get(), 1, 1, w, h, sx, sy, sw, sh, cx, cy, rx, ry,
                                     strength);
                };
                p.cell(job(simd.image()));
                {
                    ScopedBoxSimd off(false);
                    p.cell(job(wide.image()));
                }
                ASSERT_EQ(snapshot(simd.image()), snapshot(wide.image()))
                    << "round " << round << " avx2 " << avx2;
                ASSERT_TRUE(simd.canariesIntact()) << "round " << round;
            }
        }
    }
}

// Rectangles large enough to be shared out in bands of rows on the worker threads: each band
// starts its column sums afresh (or, for windows much taller than a band, from pieces of the
// source summed on the threads) and must give the bytes of the 64-bit form's walk down the
// whole rectangle, with windows reaching past the source's top and bottom, bands whose first
// window misses the source altogether, both pitch signs, and SSE2 as well as AVX2.
TEST(BoxWindow, RowBandsEqualTheWholeWalk) {
    struct Case {
        int32_t radiusX, radiusY;
        int32_t centreY; // of the rectangle's first row, in source rows
        bool bottomUp;
    };
    const Case cases[] = {
        {2, 2, 0, false},      {16, 16, -40, true}, {3, 150, 0, false},
        {40, 300, 60, true},   {5, 9, -300, false}, {7, 4, 200, true},
        {4, 100, -190, false}, {6, 120, 250, true}, {200, 200, 0, false},
    };
    ASSERT_TRUE(kelp::core::ParallelBands::shared().enabled());
    // Every band job shared out, however long the last one took on a busy machine.
    const ScopedJudging judging(false);
    for (const Pair& p : kPairs) {
        for (const Case& c : cases) {
            for (const bool avx2 : {true, false}) {
                SCOPED_TRACE(std::string(p.name) + (avx2 ? " avx2" : " sse2"));
                kelp::util::ScopedAvx2Gate gate(avx2);
                Bitmap src = imagetest::makeRandomImage(p.srcFormat, 420, 330, 11);
                const int32_t area = (2 * c.radiusX + 1) * (2 * c.radiusY + 1);
                CanaryImage banded(p.dstFormat, 400, 320, 5, c.bottomUp);
                CanaryImage whole(p.dstFormat, 400, 320, 5, c.bottomUp);
                const auto job = [&](ImageBitmap& d) {
                    return ExpandJob(&d, src.get(), 0, 0, 400, 320, 10, 5, 400, 320, 0, c.centreY,
                                     c.radiusX, c.radiusY, area);
                };
                p.cell(job(banded.image()));
                {
                    ScopedBoxSimd off(false);
                    p.cell(job(whole.image()));
                }
                ASSERT_EQ(snapshot(banded.image()), snapshot(whole.image()))
                    << "radius " << c.radiusX << "," << c.radiusY << " centre " << c.centreY;
                ASSERT_TRUE(banded.canariesIntact());
            }
        }
    }
}

TEST(BoxWindow, SimdFormsAtTheEdgesOfTheirLanes) {
    // Windows at and beyond the 32-bit lanes' bounds (66051 alpha-weighted pixels, whose
    // colour sums, unsigned, then come up to 2^32; larger ones take 64-bit lanes with AVX2, the
    // 64-bit form without), a strength of 1 over 255s (quotients far above 255), direct
    // fast-form calls with the largest multiplier, and one-pixel alphas whose weighted sums
    // divide exactly: the SIMD forms give the 64-bit form's bytes.
    struct Case {
        int32_t format, size, radius, strength, alpha;
        bool white; // every colour byte 255 (the largest sums)
    };
    const Case cases[] = {
        {PixelFormatBARGB, 200, 90, 32761, 255},        // 181 x 181 = 32761 pixels
        {PixelFormatBARGB, 200, 91, 33489, 255},        // 183 x 183: colour sums beyond 2^31
        {PixelFormatBARGB, 300, 128, 66049, 255, true}, // 257 x 257: the largest in the lanes
        {PixelFormatBARGB, 300, 128, 66049, 254},
        {PixelFormatBARGB, 300, 129, 66049, 255, true}, // 259 x 259: 64-bit lanes (AVX2)
        {PixelFormatBARGB, 200, 90, 1, 1},
        {PixelFormatBARGB, 40, 3, 49, 1},
        {PixelFormatBRGB, 120, 50, 1, 255},
        {PixelFormatBRGB, 120, 50, 10201, 255},
        {PixelFormatBS, 300, 140, 1, 255},
        {PixelFormatBS, 300, 140, 3, 255},
    };
    TestRandom random(148);
    for (const bool avx2 : {false, true}) {
        kelp::util::ScopedAvx2Gate gate(avx2);
        for (const Case& c : cases) {
            Bitmap src = imagetest::makeRandomImage(c.format, c.size, c.size, random.next());
            for (int32_t y = 0; y < c.size; ++y) {
                for (int32_t x = 0; x < c.size; ++x) {
                    uint8_t* s = at(*src, x, y);
                    if (c.white) {
                        s[0] = s[1] = s[2] = 255;
                    }
                    if (c.format == PixelFormatBARGB) {
                        s[3] = uint8_t((x + y) % 5 == 0 ? 0 : c.alpha);
                    } else if (c.alpha == 255 && (x * 7 + y) % 3 == 0) {
                        s[0] = 255;
                    }
                }
            }
            for (const Pair& p : kPairs) {
                if (p.srcFormat != c.format) {
                    continue;
                }
                SCOPED_TRACE(std::string(p.name) + " radius " + std::to_string(c.radius));
                const int32_t w = 37, h = 5;
                Bitmap simd = blank(p.dstFormat, w, h);
                Bitmap wide = blank(p.dstFormat, w, h);
                const auto job = [&](ImageBitmap* d) {
                    return ExpandJob(d, src.get(), 0, 0, w, h, 0, 0, c.size, c.size,
                                     c.size / 2 - 18, c.size / 2, c.radius, c.radius, c.strength);
                };
                p.cell(job(simd.get()));
                {
                    ScopedBoxSimd off(false);
                    p.cell(job(wide.get()));
                }
                ASSERT_EQ(snapshot(*simd), snapshot(*wide)) << "avx2 " << avx2;
            }
        }
        // The fast forms called directly, k = 65536 (strength 1) and k = 257.
        Bitmap grey = imagetest::makeRandomImage(PixelFormatBS, 60, 9, 149);
        Bitmap rgb = imagetest::makeRandomImage(PixelFormatBRGB, 60, 9, 150);
        for (const uint32_t k : {65536u, 257u}) {
            Bitmap a = blank(PixelFormatBS, 60, 9), b = blank(PixelFormatBS, 60, 9);
            Bitmap c = blank(PixelFormatBRGB, 60, 9), d = blank(PixelFormatBRGB, 60, 9);
            expandGray8Fast(at(*a, 0, 0), a->pitch(), 60, 9, at(*grey, 0, 0), grey->pitch(), 60, 9,
                            0, 0, 2, 1, k);
            expandRgbFromRgbFast(at(*c, 0, 0), c->pitch(), 60, 9, at(*rgb, 0, 0), rgb->pitch(), 60,
                                 9, 0, 0, 2, 1, k);
            {
                ScopedBoxSimd off(false);
                expandGray8Fast(at(*b, 0, 0), b->pitch(), 60, 9, at(*grey, 0, 0), grey->pitch(), 60,
                                9, 0, 0, 2, 1, k);
                expandRgbFromRgbFast(at(*d, 0, 0), d->pitch(), 60, 9, at(*rgb, 0, 0), rgb->pitch(),
                                     60, 9, 0, 0, 2, 1, k);
            }
            EXPECT_EQ(snapshot(*a), snapshot(*b)) << k;
            EXPECT_EQ(snapshot(*c), snapshot(*d)) << k;
        }
    }
}

TEST(BoxWindow, AlphaWeightedWindowsAroundTheWideLanes) {
    // Alpha-weighted windows just below and beyond the 32-bit lanes (257 x 257 and 259 x 259
    // pixels), at the bounds of the form that keeps 32-bit column sums and widens only the
    // row's running sums (66051 rows: column sums just below 2^32; 2051 x 2051 pixels: alpha
    // sums just below 2^30) and just beyond them (the 64-bit lanes then), all white (the largest
    // sums, every colour quotient exactly 255) or random with alphas 0, 1, 255 frequent; the
    // destination spans every clipped window of a row (edges, both pitch signs) and its
    // canaries stay as written. The SIMD forms give the 64-bit form's bytes.
    struct Case {
        int32_t srcW, srcH, radiusX, radiusY;
        bool white;
    };
    const Case cases[] = {
        {300, 300, 128, 128, false}, // 66049 pixels: the 32-bit lanes
        {300, 300, 128, 128, true},
        {300, 300, 129, 129, false}, // 67081 pixels: 32-bit column sums, 64-bit running sums
        {300, 300, 129, 129, true},
        {5, 66060, 1, 33025, true},     // 66051 rows: column sums just below 2^32
        {5, 66060, 1, 33026, true},     // 66053 rows: 64-bit lanes throughout
        {2060, 2056, 1025, 1025, true}, // 4206601 pixels: alpha sums just below 2^30
        {2060, 2056, 1025, 1025, false},
        {2060, 2056, 1026, 1026, true}, // 4214809 pixels: beyond, 64-bit lanes throughout
    };
    TestRandom random(151);
    for (const Case& c : cases) {
        Bitmap argb = imagetest::makeRandomImage(PixelFormatBARGB, c.srcW, c.srcH, random.next());
        Bitmap rgb = imagetest::makeRandomImage(PixelFormatBRGB, c.srcW, c.srcH, random.next());
        for (int32_t y = 0; y < c.srcH; ++y) {
            for (int32_t x = 0; x < c.srcW; ++x) {
                uint8_t* s = at(*argb, x, y);
                uint8_t* t = at(*rgb, x, y);
                if (c.white) {
                    s[0] = s[1] = s[2] = s[3] = 255;
                    t[0] = t[1] = t[2] = 255;
                } else {
                    const uint32_t kind = uint32_t(x * 7 + y * 3) % 5;
                    s[3] = kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 255 : s[3];
                }
            }
        }
        const int64_t area = int64_t(2 * c.radiusX + 1) * (2 * c.radiusY + 1);
        const int32_t strengths[] = {int32_t(std::min<int64_t>(area, int64_t(1) << 29)), 1,
                                     random.range(2, 70000)};
        // A row of every window across the source (and a few beyond each side, the interior
        // starting at three alignments), at the top edge and in the middle.
        const int32_t w = c.srcW + 6, h = 3;
        for (const bool avx2 : {false, true}) {
            kelp::util::ScopedAvx2Gate gate(avx2);
            for (const Pair& p : kPairs) {
                if (p.dstFormat != PixelFormatBARGB && p.srcFormat != PixelFormatBARGB) {
                    continue; // only the alpha-weighted pairs
                }
                const Bitmap& src = p.srcFormat == PixelFormatBARGB ? argb : rgb;
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t cy = k == 0 ? -1 : c.srcH / 2 + k;
                    const bool bottomUp = k == 2;
                    SCOPED_TRACE(std::string(p.name) + " radius " + std::to_string(c.radiusX) +
                                 " x " + std::to_string(c.radiusY) + " strength " +
                                 std::to_string(strengths[k]) + " white " +
                                 std::to_string(c.white) + " avx2 " + std::to_string(avx2));
                    const uint64_t seed = random.next();
                    CanaryImage simd(p.dstFormat, w + 2, h + 2, seed, bottomUp);
                    CanaryImage wide(p.dstFormat, w + 2, h + 2, seed, bottomUp);
                    const auto job = [&](ImageBitmap& d) {
                        return ExpandJob(&d, src.get(), 1, 1, w, h, 0, 0, c.srcW, c.srcH, -1 - k,
                                         cy, c.radiusX, c.radiusY, strengths[k]);
                    };
                    p.cell(job(simd.image()));
                    {
                        ScopedBoxSimd off(false);
                        p.cell(job(wide.image()));
                    }
                    ASSERT_EQ(snapshot(simd.image()), snapshot(wide.image()));
                    ASSERT_TRUE(simd.canariesIntact());
                }
            }
        }
    }
}

// Walks an axis as the plan says and checks each output's window against the clipped window.
TEST(BoxAxisPlan, TheWalkOfThePlanVisitsTheClippedWindows) {
    TestRandom random(55);
    for (int round = 0; round < 3000; ++round) {
        const int32_t p = 0, l = random.range(0, 12), o = random.range(-15, 20);
        const int32_t d = random.range(0, 20), r = random.range(-1, 6);
        SCOPED_TRACE(testing::Message() << "L " << l << " O " << o << " D " << d << " R " << r);
        const BoxAxisPlan plan = planBoxAxis(p, l, o, d, r);
        std::vector<int> in(size_t(l) + 64, 0);
        auto line = [&](int64_t i) -> int& { return in[size_t(i + 32)]; };
        int64_t outputs = 0;
        auto output = [&]() {
            const int64_t c = o + outputs;
            for (int64_t i = -32; i < int64_t(l) + 32; ++i) {
                const bool expected = r >= 0 && i >= std::max<int64_t>(p, c - r) &&
                                      i <= std::min<int64_t>(p + l - 1, c + r);
                ASSERT_EQ(line(i), expected ? 1 : 0) << "output " << outputs << " line " << i;
            }
            ++outputs;
        };
        auto empty = [&]() {
            const int64_t c = o + outputs;
            ASSERT_TRUE(r < 0 || c + r < p || c - r >= p + l) << "output " << outputs;
            ++outputs;
        };
        for (int64_t i = 0; i < plan.emptyBefore; ++i) {
            empty();
        }
        int64_t next = plan.first;
        for (int64_t i = 0; i < plan.prefill; ++i) {
            ++line(next++);
        }
        next += plan.skip;
        for (int64_t i = 0; i < plan.entering; ++i) {
            ++line(next++);
            output();
        }
        if (plan.sliding != 0) {
            for (int64_t i = 0; i < plan.sliding; ++i) {
                ++line(next++);
                output();
                --line(next - 1 - 2 * int64_t(r));
            }
        } else {
            for (int64_t i = 0; i < plan.middle; ++i) {
                output();
            }
            next += plan.middle;
        }
        next -= 2 * int64_t(r);
        for (int64_t i = 0; i < plan.leaving; ++i) {
            output();
            --line(next++);
        }
        for (int64_t i = 0; i < plan.emptyAfter; ++i) {
            empty();
        }
        ASSERT_EQ(outputs, d);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
