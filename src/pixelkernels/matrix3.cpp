#include "pixelkernels/matrix3.h"

namespace kelp::image {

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

} // namespace kelp::image

namespace kelp::gl {

Matrix3Inverse& invertMatrix3(Matrix3Inverse& result, const kelp::image::Matrix3& matrix) {
    using L = long double;
    const float* m = matrix.m;
    auto at = [m](int r, int c) { return static_cast<L>(m[3 * r + c]); };
    // Cofactor of (r, c): the signed minor of the other two rows and columns.
    auto cofactor = [&at](int r, int c) {
        const int r0 = r == 0 ? 1 : 0;
        const int r1 = r == 2 ? 1 : 2;
        const int c0 = c == 0 ? 1 : 0;
        const int c1 = c == 2 ? 1 : 2;
        const L minor = at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
        return ((r + c) & 1) != 0 ? -minor : minor;
    };
    const L det = at(0, 0) * cofactor(0, 0) + at(0, 1) * cofactor(0, 1) + at(0, 2) * cofactor(0, 2);
    const float detf = static_cast<float>(det);
    if (!(detf > 0.0f || detf < 0.0f)) {
        result.valid = 0;
        return result;
    }
    const float reciprocal = 1.0f / detf;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result.m[3 * i + j] = static_cast<float>(cofactor(j, i) * static_cast<L>(reciprocal));
        }
    }
    result.valid = 1;
    return result;
}

} // namespace kelp::gl
