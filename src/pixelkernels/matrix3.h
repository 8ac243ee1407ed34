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

} // namespace kelp::image
