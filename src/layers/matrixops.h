#pragma once

// The 4x4 and 3x3 matrix operations of the 3D scenes. Points are row vectors on the left of a
// matrix (p' = p x M), so a product A x B applies A first, then B; a 4x4 matrix keeps its
// translation in elements 12, 13 and 14. Nothing here allocates.

#include "raster/rastermath.h"

namespace kelp::gl {

// An inverse that may not exist: valid is false for a singular matrix, and then matrix is
// meaningless.
struct OptionalMatrix4 {
    bool valid = false;
    Matrix4 matrix;
};

// Nine floats, row-major, in the same row-vector convention as Matrix4.
struct Matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    float at(int row, int column) const { return m[3 * row + column]; }

    // Fills the matrix in row order.
    static void set(Matrix3& out, float m00, float m01, float m02, float m10, float m11, float m12,
                    float m20, float m21, float m22);
    // out = a x b, written element by element: out must be neither a nor b.
    static void multiply(Matrix3& out, const Matrix3& a, const Matrix3& b);
    // out = a x b with every sum formed before out is written: out may be a or b.
    static void multiplySafe(const Matrix3& a, const Matrix3& b, Matrix3& out);
    // The rotations about the axes by an angle in radians, matching those of matrix4.
    static Matrix3 rotationX(float radians);
    static Matrix3 rotationY(float radians);
    static Matrix3 rotationZ(float radians);
};

namespace matrix4 {

// out = a x b; out may be the same object as a or b.
void multiply(const Matrix4& a, const Matrix4& b, Matrix4& out);
// The determinant from the complementary 2x2 minors of rows 0-1 and rows 2-3, summed in double
// precision and rounded once.
float determinant(const Matrix4& m);
// The adjugate scaled by 1 / determinant; not valid when the determinant is 0 or NaN.
OptionalMatrix4 inverse(const Matrix4& m);
// The 3x3 matrix in the upper left, zeros elsewhere and 1 in element 15.
Matrix4 fromMatrix3(const Matrix3& m3);
void setIdentity(Matrix4& out);
// Rotations by an angle in radians: a point (x, y, z) becomes
//   X: (x, y c - z s, y s + z c), Y: (x c + z s, y, z c - x s), Z: (x c - y s, x s + y c, z).
Matrix4 rotationX(float radians);
Matrix4 rotationY(float radians);
Matrix4 rotationZ(float radians);

} // namespace matrix4

namespace vec4 {
// True when any component compares unequal (so a NaN component always differs).
bool differs(const Vec4& a, const Vec4& b);
} // namespace vec4

// The point where the segment from previous to current crosses z = 0; the two z values must lie
// on different sides of the plane.
Vec4 interpolateAtZeroZ(const Vec4& current, const Vec4& previous);

} // namespace kelp::gl
