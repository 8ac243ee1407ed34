#pragma once

// 3x3 matrix arithmetic of the matrix draws: the product (Matrix3::multiply, declared with
// Matrix3) and the inverse. Sums and the determinant are formed in extended precision (long
// double) and rounded to single precision once, so results do not depend on the order in
// which the compiler evaluates them.

#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::gl {

struct Matrix3Inverse {
    uint8_t valid = 0; // 0: the matrix is singular and m was not written
    float m[9] = {};
};

// The determinant by cofactor expansion along the first row, rounded to float; when it is
// neither above nor below 0 (zero or not a number) valid stays 0. Otherwise element (i, j) of
// the inverse is the cofactor of (j, i) times the float reciprocal of the determinant.
Matrix3Inverse& invertMatrix3(Matrix3Inverse& result, const kelp::image::Matrix3& m);

} // namespace kelp::gl

namespace kelp::image {

// The translation matrix that moves points by (tx, ty).
Matrix3 translationMatrix3(float tx, float ty);

struct PointF {
    float x = 0;
    float y = 0;
};

// All nine coefficients multiplied by k (in single precision).
Matrix3& scaleMatrixCoefficients(Matrix3& out, const Matrix3& in, float k);
// Each coefficient truncated toward zero; NaN or a value outside int32 gives INT32_MIN.
void matrixToFixed(int32_t out[9], const Matrix3& in);
// X = x m0 + y m3 + m6, Y = x m1 + y m4 + m7, W = x m2 + y m5 + m8 (floats); when W is not
// exactly 1, X and Y are multiplied by 1 / W, a zero X or Y staying zero.
PointF projectPoint(const Matrix3& m, PointF p);

} // namespace kelp::image
