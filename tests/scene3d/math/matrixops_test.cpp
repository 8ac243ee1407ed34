/*
 * Checks the 4x4 and 3x3 matrix helpers: products where the output may also be an input, inverses
 * and determinants, axis rotations, widening a 3x3 to a 4x4, interpolation at z = 0 and vector
 * comparison. sample() gives a dense, uneven test matrix and apply() runs a point through
 * transformVector, so each test builds matrices, combines them and checks the 16 entries or a
 * transformed point.
 */
#include "layers/matrixops.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using kelp::gl::Matrix3;
using kelp::gl::Matrix4;
using kelp::gl::Vec4;
namespace matrix4 = kelp::gl::matrix4;

// Every entry gets a different value so a misplaced term shows up: entry 0 is 0 - 2.5 + 0 = -2.5,
// and entry 1 is 3 - 2.5 + 0.25 = 0.75.
Matrix4 sample() {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) {
        m.m[i] = float(i * 3 % 7) - 2.5f + float(i) * 0.25f;
    }
    return m;
}

// Wraps the out-parameter transformVector so tests can compare a returned point.
Vec4 apply(const Matrix4& m, Vec4 p) {
    Vec4 out;
    kelp::gl::transformVector(out, m, p);
    return out;
}

TEST(MatrixOps, IdentityProductsKeepTheMatrixAlsoWhenAliased) {
    const Matrix4 m = sample();
    const Matrix4 identity;
    Matrix4 left = m;
    // The output is the second operand here and the first operand below; exact equality holds
    // because multiplying by the identity adds only zero terms.
    matrix4::multiply(identity, left, left);
    Matrix4 right = m;
    matrix4::multiply(right, identity, right);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(left.m[i], m.m[i]) << i;
        EXPECT_EQ(right.m[i], m.m[i]) << i;
    }
}

TEST(MatrixOps, AliasedProductEqualsTheSeparateOne) {
    const Matrix4 a = sample();
    Matrix4 b = matrix4::rotationZ(0.7f);
    // A translation entry in b makes the aliased case sensitive to order: overwriting a before all
    // of it is read would change the product.
    b.m[12] = 5;
    Matrix4 expected;
    matrix4::multiply(a, b, expected);
    Matrix4 aliased = a;
    matrix4::multiply(aliased, b, aliased);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(aliased.m[i], expected.m[i]) << i;
    }
    // The row-vector convention: A x B applies A first.
    Matrix4 t;
    kelp::gl::makeTranslationMatrix(t, 1, 0, 0);
    Matrix4 r = matrix4::rotationZ(float(M_PI / 2));
    Matrix4 tr;
    // t moves the origin to (1, 0, 0), then the quarter turn about Z carries it to (0, 1, 0), as
    // the next checks expect.
    matrix4::multiply(t, r, tr);
    const Vec4 p = apply(tr, Vec4{0, 0, 0, 1});
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
}

TEST(MatrixOps, SingularMatricesHaveNoInverse) {
    Matrix4 zeroRow = sample();
    for (int c = 0; c < 4; ++c) {
        zeroRow.m[8 + c] = 0;
    }
    Matrix4 equalRows = sample();
    for (int c = 0; c < 4; ++c) {
        // Copying row 0 into row 1 makes two rows equal, so the determinant is zero.
        equalRows.m[4 + c] = equalRows.m[c];
    }
    Matrix4 notANumber;
    notANumber.m[5] = std::numeric_limits<float>::quiet_NaN();
    for (const Matrix4& m : {zeroRow, equalRows, notANumber}) {
        EXPECT_FALSE(matrix4::inverse(m).valid);
    }
}

TEST(MatrixOps, InverseOfTheModelScaleAndOfAGeneralMatrix) {
    Matrix4 scale;
    kelp::gl::makeScaleMatrix(scale, 100, -100, 100, 1);
    const auto inverse = matrix4::inverse(scale);
    ASSERT_TRUE(inverse.valid);
    const float expected[16] = {0.01f, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(inverse.matrix.m[i], expected[i]) << i;
    }
    // For a diagonal matrix the determinant is the product of the diagonal: 100 x -100 x 100 x 1 =
    // -1000000.
    EXPECT_FLOAT_EQ(matrix4::determinant(scale), -1000000.0f);

    Matrix4 general = matrix4::rotationX(0.3f);
    general.m[12] = 7;
    general.m[13] = -2;
    // A nonzero entry 3 makes w depend on x, so the matrix is not affine.
    general.m[3] = 0.01f;
    const auto inv = matrix4::inverse(general);
    ASSERT_TRUE(inv.valid);
    Matrix4 product;
    // The inverse is checked by multiplying back: general times its inverse must give the identity
    // within 1e-5.
    matrix4::multiply(general, inv.matrix, product);
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(product.m[i], identity.m[i], 1e-5) << i;
    }
}

TEST(MatrixOps, AxisRotationsTurnTheAxesTheDocumentedWay) {
    struct Case {
        Matrix4 m;
        Vec4 from;
        Vec4 to;
    };
    const float quarter = float(M_PI / 2);
    // Each quarter turn sends one axis point to the next, x to y about Z, y to z about X and z to
    // x about Y, with w staying exactly 1.
    const Case cases[] = {
        {matrix4::rotationZ(quarter), {1, 0, 0, 1}, {0, 1, 0, 1}},
        {matrix4::rotationX(quarter), {0, 1, 0, 1}, {0, 0, 1, 1}},
        {matrix4::rotationY(quarter), {0, 0, 1, 1}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Vec4 p = apply(c.m, c.from);
        EXPECT_NEAR(p.x, c.to.x, 1e-6);
        EXPECT_NEAR(p.y, c.to.y, 1e-6);
        EXPECT_NEAR(p.z, c.to.z, 1e-6);
        EXPECT_EQ(p.w, 1);
    }
    // The 3x3 rotations are the same matrices.
    const Matrix4 widened = matrix4::fromMatrix3(Matrix3::rotationY(0.4f));
    const Matrix4 direct = matrix4::rotationY(0.4f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(widened.m[i], direct.m[i]);
    }
}

TEST(MatrixOps, FromMatrix3PlacesRowsInTheUpperLeft) {
    const Matrix4 identity = matrix4::fromMatrix3(Matrix3{});
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(identity.m[i], Matrix4{}.m[i]);
    }
    Matrix3 m;
    Matrix3::set(m, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    const Matrix4 wide = matrix4::fromMatrix3(m);
    // Each 3x3 row becomes the first three entries of a 4x4 row, with 0 in the fourth column and a
    // last row of 0, 0, 0, 1.
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(wide.m[i], expected[i]);
    }
}

TEST(MatrixOps, Matrix3SafeProductMayAlias) {
    Matrix3 a;
    Matrix3::set(a, 1, 2, 0, 0, 1, 3, 4, 0, 1);
    Matrix3 b = Matrix3::rotationZ(0.5f);
    Matrix3 expected;
    // multiply takes the output first while multiplySafe takes it last; here multiplySafe writes
    // into a, which is also its first operand.
    Matrix3::multiply(expected, a, b);
    Matrix3::multiplySafe(a, b, a);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(a.m[i], expected.m[i]);
    }
}

TEST(MatrixOps, InterpolationAtZeroZAndComparison) {
    // z runs from 2 to -2, so the cut is half way: x = 1, y = 1 and w = (1 + 3) / 2 = 2.
    const Vec4 cut = kelp::gl::interpolateAtZeroZ(Vec4{0, 0, 2, 1}, Vec4{2, 2, -2, 3});
    EXPECT_FLOAT_EQ(cut.x, 1);
    EXPECT_FLOAT_EQ(cut.y, 1);
    EXPECT_FLOAT_EQ(cut.z, 0);
    EXPECT_FLOAT_EQ(cut.w, 2);

    const Vec4 a{1, 2, 3, 4};
    EXPECT_FALSE(kelp::gl::vec4::differs(a, a));
    EXPECT_TRUE(kelp::gl::vec4::differs(a, Vec4{1, 2, 3, 5}));
    const Vec4 n{1, std::numeric_limits<float>::quiet_NaN(), 3, 4};
    // NaN compares unequal to itself, so a vector holding one differs even from itself.
    EXPECT_TRUE(kelp::gl::vec4::differs(n, n));
}

} // namespace
