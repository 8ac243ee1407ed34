/*
 * Implements the matrix, vector and vertex helpers: builders that overwrite their output, a
 * row-vector product and transform summed in float in a fixed order, vertex interpolation formed
 * in long double, perspective projection, and clamping of a point to an integer rectangle.
 */
#include "raster/rastermath.h"

namespace kelp::gl {

bool Matrix4::isFinite() const {
    for (float e : m) {
        if (!std::isfinite(e)) {
            return false;
        }
    }
    return true;
}

Matrix4& makeScaleMatrix(Matrix4& out, float sx, float sy, float sz, float sw) {
    for (float& e : out.m) {
        e = 0;
    }
    out.m[0] = sx;
    out.m[5] = sy;
    out.m[10] = sz;
    out.m[15] = sw;
    return out;
}

Matrix4& makeTranslationMatrix(Matrix4& out, float tx, float ty, float tz) {
    // Matrix4{} restores the identity from the member initializer before the last row is set,
    // whereas makeScaleMatrix zeroes every element first.
    out = Matrix4{};
    out.m[12] = tx;
    out.m[13] = ty;
    out.m[14] = tz;
    return out;
}

Matrix4& multiplyMatrix(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Element (i, j) is row i of a dotted with column j of b, with the terms added in
            // float in the order k = 0 to 3.
            float sum = a.at(i, 0) * b.at(0, j);
            sum += a.at(i, 1) * b.at(1, j);
            sum += a.at(i, 2) * b.at(2, j);
            sum += a.at(i, 3) * b.at(3, j);
            out.at(i, j) = sum;
        }
    }
    return out;
}

Vec4& transformVector(Vec4& out, const Matrix4& m, const Vec4& v) {
    float r[4];
    for (int j = 0; j < 4; ++j) {
        // Component j is v dotted with column j: v = (2, 3, 0, 1) with translation (10, 20, 0)
        // gives (12, 23, 0, 1). Results go to r first, so out may be the same object as v.
        float sum = v.x * m.at(0, j);
        sum += v.y * m.at(1, j);
        sum += v.z * m.at(2, j);
        sum += v.w * m.at(3, j);
        r[j] = sum;
    }
    out = Vec4{r[0], r[1], r[2], r[3]};
    return out;
}

RasterVertex& vertexDifference(RasterVertex& out, const RasterVertex& a, const RasterVertex& b) {
    out = RasterVertex{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w, a.u - b.u, a.v - b.v};
    return out;
}

bool vertexEquals(const RasterVertex& a, const RasterVertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.u == b.u && a.v == b.v;
}

RasterVertex& lerpVertex(RasterVertex& out, const RasterVertex& from, const RasterVertex& to,
                         float t) {
    using L = long double;
    // Each value is a + t·(b - a), rounded once to float: from.x = 1, to.x = 3 and t = 0.25 give
    // 1.5.
    auto mix = [t](float a, float b) { return float(L(a) + L(t) * (L(b) - L(a))); };
    out = RasterVertex{mix(from.x, to.x), mix(from.y, to.y), mix(from.z, to.z),
                       mix(from.w, to.w), mix(from.u, to.u), mix(from.v, to.v)};
    return out;
}

void projectVertex(RasterVertex& v) {
    // One reciprocal serves all five products: for w = 2, x, y, z, u and v are halved and w
    // becomes 0.5.
    const float r = 1.0f / v.w;
    v.x *= r;
    v.y *= r;
    v.z *= r;
    v.u *= r;
    v.v *= r;
    v.w = r;
}

void clampPointToRect(float& x, float& y, const Rect& r) {
    const float left = float(r.x);
    // The right and bottom edges are summed in 64 bits, so x + width cannot wrap before it is
    // converted to float.
    const float right = float(int64_t(r.x) + r.width);
    const float top = float(r.y);
    const float bottom = float(int64_t(r.y) + r.height);
    if (x < left) {
        x = left;
    } else if (x > right) {
        x = right;
    }
    if (y < top) {
        y = top;
    } else if (y > bottom) {
        y = bottom;
    }
}

bool isRectFEmpty(const RectF& r) {
    return r.width <= 0 || r.height <= 0;
}

} // namespace kelp::gl
