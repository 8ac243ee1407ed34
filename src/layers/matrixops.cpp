/*
 * Implements the row-vector matrix helpers. It provides 3x3 builders, products and axis rotations,
 * plus 4x4 products, the determinant, an adjugate-based inverse and the promotion of a 3x3 matrix
 * to 4x4. The 4x4 rotations are the 3x3 ones promoted, so both share one sign convention. Sine and
 * cosine are computed in double and rounded to float.
 */
#include "layers/matrixops.h"

#include <cmath>

namespace kelp::gl {

void Matrix3::set(Matrix3& out, float m00, float m01, float m02, float m10, float m11, float m12,
                  float m20, float m21, float m22) {
    out.m[0] = m00;
    out.m[1] = m01;
    out.m[2] = m02;
    out.m[3] = m10;
    out.m[4] = m11;
    out.m[5] = m12;
    out.m[6] = m20;
    out.m[7] = m21;
    out.m[8] = m22;
}

void Matrix3::multiply(Matrix3& out, const Matrix3& a, const Matrix3& b) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Element (r, c) is row r of a dotted with column c of b, e.g. out.m[1] =
            // a.m[0]*b.m[1] + a.m[1]*b.m[4] + a.m[2]*b.m[7].
            out.m[3 * r + c] =
                a.m[3 * r] * b.m[c] + a.m[3 * r + 1] * b.m[3 + c] + a.m[3 * r + 2] * b.m[6 + c];
        }
    }
}

void Matrix3::multiplySafe(const Matrix3& a, const Matrix3& b, Matrix3& out) {
    Matrix3 product;
    multiply(product, a, b);
    out = product;
}

namespace {

void sinCos(float radians, float& s, float& c) {
    s = float(std::sin(double(radians)));
    c = float(std::cos(double(radians)));
}

} // namespace

Matrix3 Matrix3::rotationX(float radians) {
    float s, c;
    sinCos(radians, s, c);
    Matrix3 out;
    set(out, 1, 0, 0, 0, c, s, 0, -s, c);
    return out;
}

Matrix3 Matrix3::rotationY(float radians) {
    float s, c;
    sinCos(radians, s, c);
    Matrix3 out;
    set(out, c, 0, -s, 0, 1, 0, s, 0, c);
    return out;
}

Matrix3 Matrix3::rotationZ(float radians) {
    float s, c;
    sinCos(radians, s, c);
    Matrix3 out;
    set(out, c, s, 0, -s, c, 0, 0, 0, 1);
    return out;
}

namespace matrix4 {

void multiply(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    // The sums go to a local array before out is written, which is why out may alias a or b.
    float sums[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            sums[4 * r + c] = a.m[4 * r] * b.m[c] + a.m[4 * r + 1] * b.m[4 + c] +
                              a.m[4 * r + 2] * b.m[8 + c] + a.m[4 * r + 3] * b.m[12 + c];
        }
    }
    for (int i = 0; i < 16; ++i) {
        out.m[i] = sums[i];
    }
}

float determinant(const Matrix4& matrix) {
    double m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = matrix.m[i];
    }
    // For the identity only the second term is nonzero: (1*1 - 0*0) * (1*1 - 0*0) = 1.
    const double det = (m[12] * m[11] - m[15] * m[8]) * (m[5] * m[2] - m[6] * m[1]) +
                       (m[15] * m[10] - m[11] * m[14]) * (m[5] * m[0] - m[1] * m[4]) +
                       (m[15] * m[9] - m[11] * m[13]) * (m[2] * m[4] - m[6] * m[0]) +
                       (m[0] * m[7] - m[4] * m[3]) * (m[14] * m[9] - m[10] * m[13]) +
                       (m[5] * m[3] - m[1] * m[7]) * (m[8] * m[14] - m[12] * m[10]) +
                       (m[2] * m[7] - m[6] * m[3]) * (m[8] * m[13] - m[12] * m[9]);
    return float(det);
}

namespace {

// The cofactor of element (row, column): the signed determinant of the 3x3 minor left when that
// row and column are removed, expanded along the minor's first row.
float cofactor(const Matrix4& m, int row, int column) {
    float minor[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row) {
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            if (c != column) {
                minor[k++] = m.m[4 * r + c];
            }
        }
    }
    const float det = minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                      minor[1] * (minor[3] * minor[8] - minor[5] * minor[6]) +
                      minor[2] * (minor[3] * minor[7] - minor[4] * minor[6]);
    return ((row + column) % 2 == 0) ? det : -det;
}

} // namespace

OptionalMatrix4 inverse(const Matrix4& m) {
    OptionalMatrix4 result;
    const float det = determinant(m);
    // Written as a negated test so that a NaN determinant also fails, because every comparison
    // with NaN is false; the result then stays invalid.
    if (!(det > 0.0f || det < 0.0f)) {
        return result;
    }
    const float f = float(1.0 / double(det));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The swapped (c, r) indices store the transposed cofactors, i.e. the adjugate. For
            // diag(2, 2, 2, 1) the determinant is 8 and element 0 is 4 / 8 = 0.5.
            result.matrix.m[4 * r + c] = f * cofactor(m, c, r);
        }
    }
    result.valid = true;
    return result;
}

Matrix4 fromMatrix3(const Matrix3& m3) {
    Matrix4 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[4 * r + c] = m3.m[3 * r + c];
        }
        out.m[4 * r + 3] = 0;
    }
    out.m[12] = 0;
    out.m[13] = 0;
    out.m[14] = 0;
    out.m[15] = 1;
    return out;
}

void setIdentity(Matrix4& out) {
    out = Matrix4{};
}

Matrix4 rotationX(float radians) {
    return fromMatrix3(Matrix3::rotationX(radians));
}

Matrix4 rotationY(float radians) {
    return fromMatrix3(Matrix3::rotationY(radians));
}

Matrix4 rotationZ(float radians) {
    return fromMatrix3(Matrix3::rotationZ(radians));
}

} // namespace matrix4

namespace vec4 {
bool differs(const Vec4& a, const Vec4& b) {
    return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z) || !(a.w == b.w);
}
} // namespace vec4

Vec4 interpolateAtZeroZ(const Vec4& current, const Vec4& previous) {
    // The fraction of the way from previous to current where z reaches 0; previous z = -1 and
    // current z = 3 give t = 0.25.
    const float t = -previous.z / (current.z - previous.z);
    auto lerp = [t](float from, float to) { return from + t * (to - from); };
    return Vec4{lerp(previous.x, current.x), lerp(previous.y, current.y),
                lerp(previous.z, current.z), lerp(previous.w, current.w)};
}

} // namespace kelp::gl
