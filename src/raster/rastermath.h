#pragma once

// The value types of the textured span rasterizer and the few operations on them: the 4x4
// matrix with which callers place an image, the 4-float vector, the six-float rasterizer vertex
// that carries a clip-space position and a source coordinate through clipping, projection and
// scan conversion, and the float rectangle of the drawn source part.
//
// Matrices use row vectors: a point p maps to p x M, the translation sits in the last row
// (elements 12, 13, 14), and the product A x B applies A first, then B.

#include "imagemodel/rect.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelp::gl {

struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int column) { return m[4 * row + column]; }
    float at(int row, int column) const { return m[4 * row + column]; }
    bool isFinite() const;
};

struct Vec4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

// Before projection (x, y, z, w) is a clip-space position and (u, v) a coordinate in source
// pixels; after projection the vertex holds x/w, y/w, z/w, 1/w, u/w and v/w.
struct RasterVertex {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
    float u = 0;
    float v = 0;

    bool isFinite() const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w) &&
               std::isfinite(u) && std::isfinite(v);
    }
};

struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// The diagonal matrix (sx, sy, sz, sw).
Matrix4& makeScaleMatrix(Matrix4& out, float sx, float sy, float sz, float sw);
// The identity with the last row (tx, ty, tz, 1).
Matrix4& makeTranslationMatrix(Matrix4& out, float tx, float ty, float tz);
// out = a x b, each element a four-term sum in single precision; out must be neither a nor b.
Matrix4& multiplyMatrix(Matrix4& out, const Matrix4& a, const Matrix4& b);
// out = v x m (row vector times matrix).
Vec4& transformVector(Vec4& out, const Matrix4& m, const Vec4& v);

// out = a - b in all six values.
RasterVertex& vertexDifference(RasterVertex& out, const RasterVertex& a, const RasterVertex& b);
inline RasterVertex& subtractVertex(RasterVertex& out, const RasterVertex& a,
                                    const RasterVertex& b) {
    return vertexDifference(out, a, b);
}
// All six values equal (a NaN value makes the vertices unequal).
bool vertexEquals(const RasterVertex& a, const RasterVertex& b);
// out = from + t x (to - from) in all six values, formed in extended precision.
RasterVertex& lerpVertex(RasterVertex& out, const RasterVertex& from, const RasterVertex& to,
                         float t);
// r = 1 / w; x, y, z, u, v are multiplied by r and w becomes r. w must not be 0.
void projectVertex(RasterVertex& v);
// x is raised to r.x or lowered to r.x + r.width, then y likewise (the upper bounds are
// allowed); a NaN coordinate stays unchanged.
void clampPointToRect(float& x, float& y, const Rect& r);
// True when width <= 0 or height <= 0 (a NaN size counts as not empty).
bool isRectFEmpty(const RectF& r);

// Float to int32 conversions that are defined for every input: values beyond the int32 range
// saturate and NaN gives 0.
inline int32_t saturatingTrunc(double v) {
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    if (v != v) {
        return 0;
    }
    return int32_t(v);
}
inline int32_t saturatingFloor(double v) {
    return saturatingTrunc(std::floor(v));
}
inline int32_t saturatingCeil(double v) {
    return saturatingTrunc(std::ceil(v));
}

// Double to float, defined for every input: values beyond the float range (infinities too) give
// the largest float of their sign, NaN stays NaN.
inline float saturatingFloat(double v) {
    constexpr double kMax = double(std::numeric_limits<float>::max());
    if (v > kMax) {
        return std::numeric_limits<float>::max();
    }
    if (v < -kMax) {
        return -std::numeric_limits<float>::max();
    }
    return float(v);
}

} // namespace kelp::gl
