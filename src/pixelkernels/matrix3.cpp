/*
 * Products, translations, uniform scaling, integer conversion, point projection and inversion of
 * the 3x3 row-vector matrices the matrix draws use. multiply and invertMatrix3 accumulate in long
 * double and round each element to float once.
 */
#include "pixelkernels/matrix3.h"

#include "imagemodel/floatconv.h"

namespace kelp::image {

// Element (i, j) is row i of a times column j of b. With row vectors a point goes through a first
// and then b, so the order of the arguments is the order in which the transforms apply.
Matrix3& Matrix3::multiply(Matrix3& out, const Matrix3& a, const Matrix3& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            long double sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += static_cast<long double>(a.m[3 * i + k]) *
                       static_cast<long double>(b.m[3 * k + j]);
            }
            out.m[3 * i + j] = static_cast<float>(sum);
        }
    }
    return out;
}

Matrix3 translationMatrix3(float tx, float ty) {
    Matrix3 t;
    t.m[6] = tx;
    t.m[7] = ty;
    return t;
}

Matrix3& scaleMatrixCoefficients(Matrix3& out, const Matrix3& in, float k) {
    for (int i = 0; i < 9; ++i) {
        out.m[i] = in.m[i] * k;
    }
    return out;
}

void matrixToFixed(int32_t out[9], const Matrix3& in) {
    for (int i = 0; i < 9; ++i) {
        out[i] = truncToInt32(double(in.m[i]));
    }
}

PointF projectPoint(const Matrix3& m, PointF p) {
    float x = p.x * m.m[0] + p.y * m.m[3] + m.m[6];
    float y = p.x * m.m[1] + p.y * m.m[4] + m.m[7];
    const float w = p.x * m.m[2] + p.y * m.m[5] + m.m[8];
    // When W is 0 the reciprocal is infinite; a zero X or Y is kept at 0 rather than turning into
    // NaN through 0 times infinity.
    if (w != 1.0f) {
        const float r = 1.0f / w;
        x = x == 0.0f ? x : x * r;
        y = y == 0.0f ? y : y * r;
    }
    return PointF{x, y};
}

} // namespace kelp::image

namespace kelp::gl {

Matrix3Inverse& invertMatrix3(Matrix3Inverse& result, const kelp::image::Matrix3& matrix) {
    using L = long double;
    const float* m = matrix.m;
    auto at = [m](int r, int c) { return static_cast<L>(m[3 * r + c]); };
    // Cofactor of (r, c): the signed minor of the other two rows and columns.
    auto cofactor = [&at](int r, int c) {
        // The two other rows: 1 and 2 for r = 0, 0 and 2 for r = 1, 0 and 1 for r = 2; the columns
        // are picked the same way.
        const int r0 = r == 0 ? 1 : 0;
        const int r1 = r == 2 ? 1 : 2;
        const int c0 = c == 0 ? 1 : 0;
        const int c1 = c == 2 ? 1 : 2;
        const L minor = at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
        return ((r + c) & 1) != 0 ? -minor : minor;
    };
    const L det = at(0, 0) * cofactor(0, 0) + at(0, 1) * cofactor(0, 1) + at(0, 2) * cofactor(0, 2);
    const float detf = static_cast<float>(det);
    // A NaN determinant fails both comparisons, so it is treated like zero and the result stays
    // invalid.
    if (!(detf > 0.0f || detf < 0.0f)) {
        result.valid = 0;
        return result;
    }
    // The reciprocal is rounded to float before it meets the long double cofactor, then each
    // product is rounded to float again.
    const float reciprocal = 1.0f / detf;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The swapped indices transpose the cofactor matrix, which gives the adjugate divided
            // by the determinant.
            result.m[3 * i + j] = static_cast<float>(cofactor(j, i) * static_cast<L>(reciprocal));
        }
    }
    result.valid = 1;
    return result;
}

} // namespace kelp::gl
