/*
 * Tests the matrix, vertex and saturating conversion helpers and the polygon clipper. The clip
 * helper gives clipPolygon two scratch arrays and an output array of 16 vertices each, then copies
 * back as many vertices as it reports. The at helper builds vertices whose u and v copy x and y,
 * so a clipped vertex shows whether its texture coordinates were interpolated together with its
 * position. The clipping tests expect a vertex lying exactly on a plane to be kept, and every
 * surviving z to lie between 0 and w.
 */
#include "raster/polygonclip.h"
#include "raster/rastermath.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace kelp::gl;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectVec(const Vec4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

TEST(RasterMath, MatrixProductAppliesTheLeftMatrixFirst) {
    Matrix4 t, s, ts, st;
    makeTranslationMatrix(t, 1, 0, 0);
    makeScaleMatrix(s, 2, 2, 1, 1);
    // ts applies t first: (0,0,0,1) moves to (1,0,0) and then doubles to (2,0,0). st scales the
    // origin, which stays at 0, and then moves it to 1.
    multiplyMatrix(ts, t, s);
    multiplyMatrix(st, s, t);
    Vec4 out;
    expectVec(transformVector(out, ts, Vec4{0, 0, 0, 1}), 2, 0, 0, 1); // translate, then scale
    expectVec(transformVector(out, st, Vec4{0, 0, 0, 1}), 1, 0, 0, 1); // scale, then translate
    makeTranslationMatrix(t, 3, -4, 0);
    expectVec(transformVector(out, t, Vec4{5, 6, 0, 1}), 8, 2, 0, 1);
}

TEST(RasterMath, VertexOperations) {
    RasterVertex v{4, 2, 1, 2, 8, 6};
    // projectVertex divides each component by w and stores 1/w in w. With w = 2, x goes from 4 to
    // 2, u from 8 to 4, and w becomes 0.5.
    projectVertex(v);
    EXPECT_TRUE(vertexEquals(v, RasterVertex{2, 1, 0.5f, 0.5f, 4, 3}));

    RasterVertex d;
    vertexDifference(d, RasterVertex{5, 5, 5, 5, 5, 5}, RasterVertex{1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(vertexEquals(d, RasterVertex{4, 3, 2, 1, 0, -1}));

    RasterVertex l;
    lerpVertex(l, RasterVertex{0, 0, 0, 0, 0, 0}, RasterVertex{2, 4, 6, 8, 10, 12}, 0.5f);
    EXPECT_TRUE(vertexEquals(l, RasterVertex{1, 2, 3, 4, 5, 6}));

    // A NaN component makes two otherwise identical vertices unequal.
    EXPECT_FALSE(
        vertexEquals(RasterVertex{kNaN, 0, 0, 0, 0, 0}, RasterVertex{kNaN, 0, 0, 0, 0, 0}));
}

TEST(RasterMath, ClampPointAndEmptyRects) {
    struct Case {
        float x, y;
        float ex, ey;
    };
    const Rect r{0, 0, 5, 5};
    const Case cases[] = {
        {-3.5f, 7.25f, 0, 5}, // the upper bound is x + width itself
        {2.5f, 2.5f, 2.5f, 2.5f},
        {6.0f, -1.0f, 5, 0},
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        // Both ends of each range are inclusive: -3.5 rises to 0, 7.25 falls to 5, and the inside
        // point is left alone.
        clampPointToRect(x, y, r);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
    }
    float x = kNaN, y = 1;
    // A NaN coordinate passes through without being clamped.
    clampPointToRect(x, y, r);
    EXPECT_TRUE(std::isnan(x));

    // A zero or negative width or height makes the rectangle empty; any positive size, even below
    // one, does not.
    EXPECT_TRUE(isRectFEmpty(RectF{0, 0, 0, 1}));
    EXPECT_TRUE(isRectFEmpty(RectF{0, 0, 1, -1}));
    EXPECT_FALSE(isRectFEmpty(RectF{0, 0, 0.5f, 0.5f}));
}

TEST(RasterMath, SaturatingConversions) {
    // Trunc rounds toward zero, while floor and ceil round down and up. Values beyond the int32
    // range, infinity included, clamp to INT32_MIN or INT32_MAX, and NaN gives 0.
    EXPECT_EQ(saturatingTrunc(-2.7), -2);
    EXPECT_EQ(saturatingFloor(-2.2), -3);
    EXPECT_EQ(saturatingCeil(2.2), 3);
    EXPECT_EQ(saturatingTrunc(1e30), INT32_MAX);
    EXPECT_EQ(saturatingTrunc(-1e30), INT32_MIN);
    EXPECT_EQ(saturatingTrunc(std::nan("")), 0);
    EXPECT_EQ(saturatingTrunc(std::numeric_limits<double>::infinity()), INT32_MAX);

    constexpr float kMax = std::numeric_limits<float>::max();
    // Doubles beyond the float range clamp to ±FLT_MAX rather than becoming infinity, and NaN
    // stays NaN.
    EXPECT_EQ(kelp::gl::saturatingFloat(1.5), 1.5f);
    EXPECT_EQ(kelp::gl::saturatingFloat(1e300), kMax);
    EXPECT_EQ(kelp::gl::saturatingFloat(-1e39), -kMax);
    EXPECT_EQ(kelp::gl::saturatingFloat(std::numeric_limits<double>::infinity()), kMax);
    EXPECT_EQ(kelp::gl::saturatingFloat(double(kMax)), kMax);
    EXPECT_TRUE(std::isnan(kelp::gl::saturatingFloat(std::nan(""))));
}

// ---- clipping ----

std::vector<RasterVertex> clip(const std::vector<RasterVertex>& in, float l, float t, float r,
                               float b) {
    RasterVertex a[16], bb[16], out[16];
    // a and bb receive the intermediate passes, and 16 bounds both them and the output.
    const int n = clipPolygon(in.data(), int(in.size()), a, bb, 16, out, 16, l, t, r, b);
    return std::vector<RasterVertex>(out, out + n);
}

RasterVertex at(float x, float y, float z = 0.5f, float w = 1) {
    return RasterVertex{x, y, z, w, x, y};
}

TEST(PolygonClip, SquareInsideComesBackUnchanged) {
    const std::vector<RasterVertex> square{at(1, 1), at(3, 1), at(3, 3), at(1, 3)};
    const auto out = clip(square, 0, 0, 10, 10);
    ASSERT_EQ(out.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(vertexEquals(out[i], square[i])) << i;
    }
}

TEST(PolygonClip, VertexOnAPlaneIsInsideAndNotDuplicated) {
    // (0, 2) lies on the left plane; the edge from the outside vertex ends there.
    const std::vector<RasterVertex> tri{at(0, 2), at(-2, 4), at(4, 4)};
    const auto out = clip(tri, 0, 0, 10, 10);
    // The edge from (-2,4) to (4,4) meets x = 0 at (0,4), which takes the outside vertex's place.
    // (0,2), lying on the plane, is emitted only once.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(vertexEquals(out[0], at(0, 2)));
    EXPECT_NEAR(out[1].x, 0.0f, 1e-6f);
    EXPECT_EQ(out[1].y, 4.0f);
    EXPECT_TRUE(vertexEquals(out[2], at(4, 4)));
}

TEST(PolygonClip, NearPlaneCutsTrianglesByTheirVerticesBehindIt) {
    struct Case {
        float z0, z1, z2;
        size_t expected;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 3}, {-1, 0.5f, 0.5f, 4}, {-1, -1, 0.5f, 3}, {-1, -1, -1, 0}};
    // A vertex with z = -1 lies behind the near plane z = 0. None behind keeps 3 vertices, one
    // behind cuts a corner into 4, two behind leave a triangle of 3, and three behind leave
    // nothing.
    for (const Case& c : cases) {
        const std::vector<RasterVertex> tri{at(1, 1, c.z0), at(5, 1, c.z1), at(3, 5, c.z2)};
        const auto out = clip(tri, 0, 0, 10, 10);
        EXPECT_EQ(out.size(), c.expected) << c.z0 << " " << c.z1 << " " << c.z2;
        for (const RasterVertex& v : out) {
            EXPECT_GE(v.z, -1e-6f); // an intersection may round just below the plane
        }
    }
}

TEST(PolygonClip, QuadCrossingEveryPlaneFitsTenVerticesAndStaysInside) {
    // z runs from behind the eye to beyond the far plane; x and y beyond all four sides.
    const std::vector<RasterVertex> quad{at(-5, 2, -1), at(8, -6, 0.5f), at(15, 6, 2),
                                         at(4, 14, 0.5f)};
    // Each of the six planes (four sides, near and far) can add at most one vertex to the four, so
    // ten is the most any buffer must hold.
    RasterVertex a[10], b[10], out[10];
    const int n = clipPolygon(quad.data(), 4, a, b, 10, out, 10, 0, 0, 10, 10);
    ASSERT_GE(n, 3);
    ASSERT_LE(n, 10);
    for (int i = 0; i < n; ++i) {
        const RasterVertex& v = out[i];
        EXPECT_GE(v.z, -1e-5f);
        EXPECT_LE(v.z, v.w + 1e-5f);
        EXPECT_GE(v.x, -1e-4f);
        EXPECT_LE(v.x, 10 * v.w + 1e-4f);
        EXPECT_GE(v.y, -1e-4f);
        EXPECT_LE(v.y, 10 * v.w + 1e-4f);
    }
}

TEST(PolygonClip, QuadCutByOneSideLosesItsOutsideVertices) {
    const std::vector<RasterVertex> quad{at(-2, 1), at(4, 1), at(4, 3), at(-2, 3)};
    // Cut at x = 0, (-2,1) and (-2,3) become (0,1) and (0,3), so the count stays at four.
    const auto out = clip(quad, 0, 0, 10, 10);
    ASSERT_EQ(out.size(), 4u);
    for (const RasterVertex& v : out) {
        EXPECT_GE(v.x, -1e-6f);
        EXPECT_EQ(v.u, v.x); // u interpolated with the position
    }
}

TEST(PolygonClip, NotANumberIsOutsideEverySide) {
    const RasterVertex v{kNaN, 1, 0.5f, 1, 0, 0};
    // The test is false for a NaN x whichever sign the x coefficient has, so the vertex is outside
    // both x bounds.
    EXPECT_FALSE(isInsidePlane(v, ClipPlane{1, 0, 0, 0}));
    EXPECT_FALSE(isInsidePlane(v, ClipPlane{-1, 0, 0, 10}));
    EXPECT_TRUE(isInsidePlane(at(1, 1), ClipPlane{0, 1, 0, 0}));
}

TEST(PolygonClip, FullOutputBufferStopsThePass) {
    const std::vector<RasterVertex> quad{at(1, 1), at(3, 1), at(3, 3), at(1, 3)};
    RasterVertex out[2];
    // With room for only two vertices the pass stops at the end of the output. An empty input
    // writes nothing.
    EXPECT_EQ(clipPolygonNear(quad.data(), quad.data() + 4, out, out + 2), out + 2);
    EXPECT_EQ(clipPolygonNear(quad.data(), quad.data(), out, out + 2), out);
}

TEST(PolygonClip, ByPlaneOnPoints) {
    const Vec4 flat[4] = {{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 4, 0, 1}, {0, 4, 0, 1}};
    Vec4 out[8];
    // All four points of the flat square have z = 0, which lies on the plane, so all of them stay.
    EXPECT_EQ(clipPolygonByPlane(flat, flat + 4, out, out + 8) - out, 4);

    const Vec4 tilted[4] = {{0, 0, -1, 1}, {4, 0, 1, 1}, {4, 4, 1, 1}, {0, 4, -1, 1}};
    const Vec4* end = clipPolygonByPlane(tilted, tilted + 4, out, out + 8);
    ASSERT_EQ(end - out, 4);
    // z rises from -1 at x = 0 to 1 at x = 4, so the cut falls at x = 2 with z = 0 and the right
    // half survives as four points.
    EXPECT_FLOAT_EQ(out[0].x, 2);
    EXPECT_FLOAT_EQ(out[0].z, 0);
}

} // namespace
