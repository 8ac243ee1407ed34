/*
 * Tests the scan converter, the span gradient setup and the choice of span function and span form.
 * scanConvertPolygon reports each covered row through a callback. record appends every call to the
 * file-wide calls vector, which spansOf clears before each polygon and reduces to (row, start,
 * end) triples. A pixel counts as covered when its centre, at integer plus 0.5, lies inside the
 * polygon; the start of a span is inclusive and the end exclusive. The selection tests check that
 * each way of picking a span function agrees with the index that spanIndex computes.
 */
#include "pixelkernels/cpufeatures.h"
#include "raster/blendspans.h"
#include "raster/scanconvert.h"
#include "raster/spanfunctions.h"
#include "raster/spanselect.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

using namespace kelp::gl;

namespace {

struct Call {
    int32_t y, xStart, xEnd;
    RasterVertex left, right;
};
// Shared by every test in this file; spansOf and the direct checks read it after each conversion.
std::vector<Call> calls;

void record(const SpanContext&, int32_t y, int32_t xStart, int32_t xEnd, const RasterVertex& l,
            const RasterVertex& r) {
    calls.push_back(Call{y, xStart, xEnd, l, r});
}

using Span = std::tuple<int32_t, int32_t, int32_t>;

std::vector<Span> spansOf(const std::vector<RasterVertex>& polygon) {
    calls.clear();
    scanConvertPolygon(polygon.data(), int(polygon.size()), record, SpanContext{});
    std::vector<Span> out;
    for (const Call& c : calls) {
        out.emplace_back(c.y, c.xStart, c.xEnd);
    }
    return out;
}

RasterVertex p(float x, float y) {
    // z = 0 and w = 1 leave values unscaled, and u and v copy x and y so interpolated values can
    // be checked against position.
    return RasterVertex{x, y, 0, 1, x, y};
}

TEST(ScanConvert, PixelCentresInsideThePolygonAreCovered) {
    struct Case {
        const char* name;
        std::vector<RasterVertex> polygon;
        std::vector<Span> spans;
    };
    // The triangle has no row 0: at y = 0.5 it spans x from 0 to 0.5, and pixel 0's centre lies on
    // the right edge, which is excluded. The 0.5 to 1.5 square holds one centre, (0.5, 0.5), on
    // its top-left corner, and that corner counts as inside.
    const Case cases[] = {
        {"square 0..4",
         {p(0, 0), p(4, 0), p(4, 4), p(0, 4)},
         {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}}},
        {"pixel whose centre is the top-left corner",
         {p(0.5f, 0.5f), p(1.5f, 0.5f), p(1.5f, 1.5f), p(0.5f, 1.5f)},
         {{0, 0, 1}}},
        {"flat triangle", {p(0, 2), p(3, 2), p(6, 2)}, {}},
        {"triangle", {p(0, 0), p(4, 4), p(0, 4)}, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
        {"sliver between pixel centres", {p(1.6f, 0), p(1.9f, 0), p(1.9f, 2), p(1.6f, 2)}, {}},
        {"too few vertices", {p(0, 0), p(4, 4)}, {}},
        {"a vertex not finite", {p(0, 0), p(4, 0), p(std::nanf(""), 4), p(0, 4)}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spansOf(c.polygon), c.spans) << c.name;
    }
}

TEST(ScanConvert, WindingDoesNotChangeTheSpans) {
    const std::vector<RasterVertex> cw{p(2, 0.3f), p(7.2f, 3), p(4, 8.6f), p(0.4f, 4)};
    const std::vector<RasterVertex> ccw{p(2, 0.3f), p(0.4f, 4), p(4, 8.6f), p(7.2f, 3)};
    const auto a = spansOf(cw);
    EXPECT_FALSE(a.empty());
    // Reversing the vertex order yields the same rows and ends.
    EXPECT_EQ(a, spansOf(ccw));
}

TEST(ScanConvert, ValuesAreMeasuredAtTheRowCentreOnEachEdge) {
    // A diamond: the right side is two edges; the lower edge takes over at the row where it
    // begins (row 4, centre 4.5), set up at that row.
    spansOf({p(4, 0), p(8, 4), p(4, 8), p(0, 4)});
    ASSERT_EQ(calls.size(), 8u);
    for (const Call& c : calls) {
        const float cy = float(c.y) + 0.5f;
        const float half = cy < 4 ? cy : 8 - cy;
        EXPECT_FLOAT_EQ(c.left.x, 4 - half) << c.y;
        EXPECT_FLOAT_EQ(c.right.x, 4 + half) << c.y;
        EXPECT_FLOAT_EQ(c.right.u, 4 + half) << c.y;
        EXPECT_FLOAT_EQ(c.left.y, cy);
    }
    EXPECT_EQ(calls[4].xStart, 0); // left x 0.5 lies on pixel 0's centre: included
    EXPECT_EQ(calls[4].xEnd, 7);   // right x 7.5 on pixel 7's centre: excluded
}

TEST(ScanConvert, SliverRowSkippedAndTheNextRowStillStepped) {
    // Row 0 runs from 1.6 to 2.175, between the centres 1.5 and 2.5; row 1 covers pixel 2.
    spansOf({p(1.6f, 0), p(1.9f, 0), p(3.0f, 2), p(1.6f, 2)});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].y, 1);
    EXPECT_EQ(calls[0].xStart, 2);
    EXPECT_EQ(calls[0].xEnd, 3);
    // The right edge runs from (1.9,0) to (3,2), so x = 1.9 + 0.55y: 2.175 at y 0.5 and 2.725 at y
    // 1.5. This shows the edge advanced across the empty row.
    EXPECT_FLOAT_EQ(calls[0].right.x, 2.725f);
    EXPECT_FLOAT_EQ(calls[0].left.x, 1.6f);
}

TEST(SpanGradient, StepsAndValuesAtTheFirstPixelCentre) {
    const RasterVertex left{10.3f, 5, 0.25f, 1, 2, 3};
    const RasterVertex right{14.3f, 5, 0.75f, 1, 6, 3};
    RasterVertex d;
    vertexDifference(d, right, left);
    SpanGradients g;
    // Each difference is divided by the x difference, 4, giving steps of 1 for x and u and 0.5 / 4
    // = 0.125 for z. The start then moves from x 10.3 to pixel 10's centre at 10.5.
    setupSpanGradients(g, d, left, 10);
    // EXPECT_EQ needs the exact offset: 10.5 minus the float nearest 10.3, formed in double.
    const float t = float(10.5 - double(10.3f));
    EXPECT_FLOAT_EQ(g.step.x, 1);
    EXPECT_FLOAT_EQ(g.step.u, 1);
    EXPECT_FLOAT_EQ(g.step.z, 0.125f);
    EXPECT_EQ(g.start.u, 2 + g.step.u * t);
    EXPECT_EQ(g.start.z, 0.25f + g.step.z * t);

    // On a pixel centre: the start values are the left vertex.
    const RasterVertex centred{10.5f, 5, 0.25f, 1, 2, 3};
    vertexDifference(d, right, centred);
    setupSpanGradients(g, d, centred, 10);
    // At x 10.5 the offset is zero, so the start equals the left vertex exactly.
    EXPECT_TRUE(vertexEquals(g.start, centred));

    // Equal values: zero steps.
    const RasterVertex same{20.3f, 5, 0.25f, 1, 2, 3};
    vertexDifference(d, same, left);
    // The ends share every value except x (10.3 and 20.3), so all other steps are 0 and v starts
    // at 3.
    setupSpanGradients(g, d, left, 11);
    EXPECT_EQ(g.step.u, 0);
    EXPECT_EQ(g.step.w, 0);
    EXPECT_EQ(g.start.v, 3);
}

TEST(SpanSelection, IndexFromFormatsSamplingOpacityAndBlend) {
    struct Case {
        bool blend;
        int32_t dst, src;
        bool translucent, smooth;
        int32_t index;
    };
    // The cases fix the index bits: a source format of 3 adds 1, a destination of 3 adds 2, smooth
    // adds 4, translucent 8 and blend 16. Formats of 1 add nothing, and any other value gives -1.
    const Case cases[] = {
        {false, 1, 3, false, false, 1},  {true, 3, 1, true, true, 30},
        {false, 1, 1, false, false, 0},  {false, 3, 3, true, true, 15},
        {true, 3, 3, true, true, 31},    {false, 1, 3, false, true, 5},
        {false, 0, 3, false, false, -1}, {false, 3, 2, false, false, -1},
        {true, 1, 0, true, true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spanIndex(c.blend, c.dst, c.src, c.translucent, c.smooth), c.index)
            << c.dst << " " << c.src;
        const SpanFunction portable =
            pickSpanDispatcher(c.blend, c.dst, c.src, c.translucent, c.smooth);
        // The portable dispatcher picked from the parameters is the one the index names, for plain
        // and depth-tested forms alike.
        EXPECT_EQ(portable, spanDispatcher(c.index));
        EXPECT_EQ(pickSpanDispatcherDepth(c.blend, c.dst, c.src, c.translucent, c.smooth),
                  spanDispatcherDepth(c.index));
        // Only indices 0 to 15 have SSE kernels, both plain and depth-tested.
        const bool hasSse = c.index >= 0 && c.index < 16;
        const SpanFunction sse = pickSseSpanKernel(c.blend, c.dst, c.src, c.translucent, c.smooth);
        EXPECT_EQ(sse != nullptr, hasSse);
        EXPECT_EQ(pickSseSpanKernelDepth(c.blend, c.dst, c.src, c.translucent, c.smooth) != nullptr,
                  hasSse);
        // The processor of every x86-64 machine reports SSE: the SSE kernel where one exists;
        // for a blend mode the SIMD form of the portable function (the same bytes).
        const SpanFunction blendForm = blendspan::pick(c.index, false);
        EXPECT_EQ(blendForm != nullptr, c.index >= 16);
        // pickSpanFunction prefers the SSE kernel, then the blendspan form for blend indices, and
        // otherwise the portable dispatcher.
        EXPECT_EQ(pickSpanFunction(c.blend, c.dst, c.src, c.translucent, c.smooth),
                  hasSse ? sse : (blendForm != nullptr ? blendForm : portable));
        if (c.index >= 16) {
            EXPECT_EQ(pickSpanFunctionDepth(c.blend, c.dst, c.src, c.translucent, c.smooth),
                      blendspan::pick(c.index, true));
        }
        {
            const ScopedSseSpans off(false); // the test hook: portable path
            EXPECT_EQ(pickSpanFunction(c.blend, c.dst, c.src, c.translucent, c.smooth), portable);
        }
        {
            // These gate settings also send the choice back to the portable dispatcher.
            const kelp::util::ScopedKernelGates gates(true, false);
            EXPECT_EQ(pickSpanFunction(c.blend, c.dst, c.src, c.translucent, c.smooth), portable);
        }
        EXPECT_EQ((portable == nullptr), (c.index < 0));
    }
    // The depth-tested dispatcher is a distinct function, and 32 and -1 lie outside the table and
    // give null.
    EXPECT_NE(spanDispatcher(0), spanDispatcherDepth(0));
    EXPECT_EQ(spanDispatcher(32), nullptr);
    EXPECT_EQ(spanKernel(-1, SpanForm::Row), nullptr);
}

TEST(SpanSelection, FormByTheThresholds) {
    struct Case {
        const char* name;
        bool bilinear;
        float lw, rw, lv, rv; // v given as v/w, stored multiplied by w
        SpanForm form;
    };
    const Case cases[] = {
        {"w differs by 1e-4", false, 1, 1.0001f, 0, 0, SpanForm::Perspective},
        {"w differs by 1e-6", false, 1, 1.000001f, 0, 0, SpanForm::Row},
        {"relative w difference 2^-16", true, 1.0f + 1.52587890625e-05f, 1, 0, 0,
         SpanForm::Perspective},
        {"nearest rows 2 and 3", false, 1, 1, 2.9f, 3.1f, SpanForm::Affine},
        {"nearest row 3", false, 1, 1, 3.0f, 3.9f, SpanForm::Row},
        {"bilinear v within 2^-16", true, 1, 1, 3.0f, 3.00001f, SpanForm::Row},
        {"bilinear v apart", true, 1, 1, 3.0f, 3.01f, SpanForm::Affine},
        {"negative v floors down", false, 1, 1, -0.5f, 0.2f, SpanForm::Affine},
        {"not a number", true, 1, 1, std::nanf(""), 3, SpanForm::Row},
    };
    for (const Case& c : cases) {
        const RasterVertex l{0, 0, 0, c.lw, 0, c.lv * c.lw};
        const RasterVertex r{4, 0, 0, c.rw, 0, c.rv * c.rw};
        // A w difference of 1e-4 selects Perspective and 1e-6 does not; a relative difference of
        // 2^-16 already counts. With equal w, nearest sampling gives Row when floor(v) matches at
        // both ends, and bilinear gives Row when v differs by at most 2^-16; otherwise the form is
        // Affine. -0.5 floors to -1, not 0, so it lies in a different row from 0.2, and NaN falls
        // to Row.
        EXPECT_EQ(int(chooseSpanForm(c.bilinear, l, r)), int(c.form)) << c.name;
    }
}

TEST(SpanSelection, RowRunsEqualThePerPositionClamp) {
    struct Case {
        int64_t p, step, count, limit;
        SpanRuns runs;
    };
    // First case: the positions -163840, -32768, 98304 and 229376 give two leads below 0 and two
    // inside the limit 262143. With six pixels, 360448 and 491520 pass the limit and trail. The
    // third case steps down from 327680 and 229376 (above 196607) through 131072 and 32768, then
    // falls below 0 four times.
    const Case cases[] = {
        {-163840, 131072, 4, 262143, {2, 2, 0}},
        {-163840, 131072, 6, 262143, {2, 2, 2}},
        {5 * 65536, -98304, 8, 3 * 65536 - 1, {2, 2, 4}},
        {100, 0, 5, 65535, {0, 5, 0}},
        {-1, 0, 5, 65535, {5, 0, 0}},
        {0, -65536, 3, 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const SpanRuns r = splitRowRuns(c.p, c.step, c.count, c.limit);
        EXPECT_EQ(r.lead, c.runs.lead) << c.p << " " << c.step;
        EXPECT_EQ(r.inside, c.runs.inside) << c.p << " " << c.step;
        EXPECT_EQ(r.trail, c.runs.trail) << c.p << " " << c.step;
    }
    // Random positions: every pixel of each run is where the per-pixel clamp puts it.
    uint64_t state = 12345;
    // A 64-bit linear congruential step that returns the top 31 bits, so every value is
    // non-negative.
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return int64_t(state >> 33);
    };
    for (int i = 0; i < 20000; ++i) {
        // The limit alternates between a multiple of 65536 and one less than the next multiple.
        const int64_t limit = (next() % 8) * 65536 + (i % 2 ? 65535 : 0);
        const int64_t p = next() % (20 * 65536) - 10 * 65536;
        const int64_t step = next() % (4 * 65536) - 2 * 65536;
        const int64_t count = next() % 40;
        const SpanRuns r = splitRowRuns(p, step, count, limit);
        ASSERT_EQ(r.lead + r.inside + r.trail, count);
        for (int64_t k = 0; k < count; ++k) {
            const int64_t pos = p + k * step;
            const int64_t clamped = pos < 0 ? 0 : (pos > limit ? limit : pos);
            int64_t fromRuns;
            // Every lead pixel takes the first pixel's clamped value, so a lead run lies wholly on
            // one side. Trailing pixels sit at the bound the step moves toward.
            if (k < r.lead) {
                fromRuns = p < 0 ? 0 : (p > limit ? limit : p);
            } else if (k < r.lead + r.inside) {
                fromRuns = pos;
            } else {
                fromRuns = step > 0 ? limit : 0;
            }
            ASSERT_EQ(fromRuns, clamped) << p << " " << step << " " << limit << " k " << k;
        }
    }
}

} // namespace
