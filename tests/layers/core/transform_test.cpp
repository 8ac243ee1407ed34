// The image transforms and the attribute tables and conversions.

#include "layers/camera3d.h"
#include "layers/imagelayer.h"
#include "layers/imagetransform.h"
#include "layers/layerattributes.h"
#include "platform/animation/animationtarget.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <vector>

namespace {

using kelp::gl::Matrix4;

// Sends a 2D point at z = 0 through the matrix and returns x, y and z.
std::array<float, 3> map(const Matrix4& m, float x, float y) {
    return nov::transformPoint(m, x, y, 0);
}

bool isIdentity(const Matrix4& m) {
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(m.m[i] - identity.m[i]) > 1e-6f) {
            return false;
        }
    }
    return true;
}

// Worked cases: scale 2 about x = 10 sends 11 to 10 + 2 * (11 - 10) = 12. With y pointing down, 90
// degrees sends (1, 0) to (0, 1). The local offset applies before scaling, so (1 + 1) * 3 = 6 and
// y = 1 + 2 = 3. A 45 degree skew moves (0, 1) by tan 45 = 1 in x.
TEST(ImageTransforms, AffineTable) {
    struct Case {
        const char* name;
        void (*setup)(nov::ImageTransformAffine&);
        float x, y, ex, ey;
    };
    const Case cases[] = {
        {"neutral", [](nov::ImageTransformAffine&) {}, 5, 7, 5, 7},
        {"scale about a centre", [](nov::ImageTransformAffine& t) { t.scaleX = 2; t.centreX = 10; },
         11, 0, 12, 0},
        {"centre stays", [](nov::ImageTransformAffine& t) { t.scaleX = 2; t.centreX = 10; }, 10, 0,
         10, 0},
        {"quarter turn clockwise on screen", [](nov::ImageTransformAffine& t) { t.angle = 90; }, 1,
         0, 0, 1},
        {"local then move", [](nov::ImageTransformAffine& t) {
             t.localX = 1; t.moveY = 2; t.scaleX = 3; }, 1, 1, 6, 3},
        {"skew along x", [](nov::ImageTransformAffine& t) { t.skewX = 45; }, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        nov::ImageTransformAffine t;
        c.setup(t);
        const auto p = map(t.matrix(), c.x, c.y);
        EXPECT_NEAR(p[0], c.ex, 1e-5) << c.name;
        EXPECT_NEAR(p[1], c.ey, 1e-5) << c.name;
    }
    EXPECT_TRUE(isIdentity(nov::ImageTransformAffine().matrix()));
}

// When the target points equal the bounds' corners, every corner maps to itself.
TEST(ImageTransforms, FreeTransformMapsCornersAndRefusesConcaveShapes) {
    nov::ImageTransformFree t;
    t.points = {-4, -6, 28, -6, 28, 10, -4, 10}; // the bounds' own corners
    Matrix4 m = t.matrixForBounds(-4, -6, 32, 16);
    const float corners[4][2] = {{-4, -6}, {28, -6}, {28, 10}, {-4, 10}};
    for (const auto& c : corners) {
        const auto p = map(m, c[0], c[1]);
        EXPECT_NEAR(p[0], c[0], 1e-4);
        EXPECT_NEAR(p[1], c[1], 1e-4);
    }
    // A trapezoid: the projective form keeps the corners too.
    t.points = {10, 0, 30, 0, 40, 20, 0, 20};
    // The 10 x 10 bounds' corners must land on the four trapezoid points, which an affine matrix
    // cannot do for this shape.
    m = t.matrixForBounds(0, 0, 10, 10);
    const float targets[4][2] = {{10, 0}, {30, 0}, {40, 20}, {0, 20}};
    const float sources[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 4; ++i) {
        const auto p = map(m, sources[i][0], sources[i][1]);
        EXPECT_NEAR(p[0], targets[i][0], 1e-3) << i;
        EXPECT_NEAR(p[1], targets[i][1], 1e-3) << i;
    }
    // P1 and P3 on the same side of the diagonal P0-P2.
    t.points = {0, 0, 10, 0, 10, 10, 8, 2};
    // For the refused shape, every element is expected to be zero except element 10, so x and y
    // collapse to 0.
    m = t.matrixForBounds(0, 0, 10, 10);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], i == 10 ? 1.0f : 0.0f) << i; // only z passes through
    }
    // Empty bounds map everything to the origin rather than dividing by zero.
    t.points = {0, 0, 10, 0, 10, 10, 0, 10};
    // A zero-width bound must still give finite elements.
    m = t.matrixForBounds(0, 0, 0, 10);
    EXPECT_TRUE(m.isFinite());
}

// The listeners registered for a camera id.
std::vector<nov::Camera3DListener*> listenersOf(const nov::Camera3DManager& cameras, std::int32_t id) {
    // An id without an entry gives an empty list instead of failing.
    auto it = cameras.entries().find(id);
    return it == cameras.entries().end() ? std::vector<nov::Camera3DListener*>{} : it->second.listeners;
}

// A camera at (0, 0, -100) looking along +z without turning, whose view leaves points as they are.
std::shared_ptr<nov::Camera3D> stillCamera() {
    // With both matrices set to the identity, a point's depth is its own z.
    auto camera = nov::makeDefaultCamera({0, 0, 640, 480});
    camera->eyeX = 0;
    camera->eyeY = 0;
    camera->eyeZ = -100;
    camera->worldToCamera = Matrix4();
    camera->screenMatrix = Matrix4(); // depth is the model's own z
    return camera;
}

// The transform registers with a camera only while kTform is 2. Changing the camera moves the
// single listener from the old id to the new one.
TEST(ImageTransforms, ThreeDimensionalCameraRegistrationAndAutoZ) {
    nov::Camera3DManager cameras(640, 480);
    cameras.setCamera(4, stillCamera());
    auto layer = nov::makeComponentLayer<nov::ImageLayer>(nullptr, &cameras);
    // Changing the camera of a transform that is not current registers nothing.
    layer->setAttribute(nov::attr::kCamera3D, 4);
    layer->applyAttributes();
    EXPECT_TRUE(listenersOf(cameras, 4).empty());
    EXPECT_FALSE(layer->transform3D().isRegistered());

    layer->setAttribute(nov::attr::kTform, 2);
    layer->applyAttributes();
    EXPECT_EQ(listenersOf(cameras, 4).size(), 1u);
    layer->setAttribute(nov::attr::kCamera3D, 5);
    layer->applyAttributes();
    EXPECT_TRUE(listenersOf(cameras, 4).empty());
    EXPECT_EQ(listenersOf(cameras, 5).size(), 1u);

    // Auto-Z with equal limits never moves the layer.
    layer->setAttribute(nov::attr::kCamera3D, 4);
    layer->setAttribute(nov::attr::kAutoZEnabled3D, 1);
    layer->setAttribute(nov::attr::kAutoZMin3D, 5);
    layer->setAttribute(nov::attr::kAutoZMax3D, 5);
    layer->setAttribute(nov::attr::kZ, 3);
    layer->applyAttributes();
    EXPECT_EQ(layer->z(), 3);
    // With a range, depth 15000 lands half way; a position that overflows stays in range.
    layer->setAttribute(nov::attr::kAutoZMin3D, 0);
    layer->setAttribute(nov::attr::kAutoZMax3D, 1000);
    // These three lines set 3D position element 2 and expect z at 500 in the 0 to 1000 range.
    // Infinity must still land inside the range.
    layer->setAttribute(nov::attr::kX3D + 2, 15000);
    layer->applyAttributes();
    EXPECT_EQ(layer->z(), 500);
    layer->setAttribute(nov::attr::kX3D + 2, std::numeric_limits<double>::infinity());
    layer->applyAttributes();
    EXPECT_GE(layer->z(), 0);
    EXPECT_LE(layer->z(), 1000);

    // Leaving transform 2 unregisters the listener, and destroying the layer does the same.
    layer->setAttribute(nov::attr::kTform, 0);
    layer->applyAttributes();
    EXPECT_TRUE(listenersOf(cameras, 4).empty());
    layer->setAttribute(nov::attr::kTform, 2);
    layer->applyAttributes();
    layer.reset(); // the destructor unregisters
    EXPECT_TRUE(listenersOf(cameras, 4).empty());
}

TEST(ImageTransforms, LookAtRotationRows) {
    // The first argument is the target and the second is the eye. Looking from the origin toward
    // +z puts (0, 0, 1) in the third row, and looking toward -y gives rows (1, 0, 0), (0, 0, 1)
    // and (0, -1, 0). Equal points give the identity.
    auto r = nov::makeLookAtRotation(std::array<float, 3>{0, 0, 10}, std::array<float, 3>{0, 0, 0});
    EXPECT_FLOAT_EQ(r[8], 1.0f);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    r = nov::makeLookAtRotation(std::array<float, 3>{0, -5, 0}, std::array<float, 3>{0, 0, 0});
    EXPECT_EQ(r, (std::array<float, 9>{1, 0, 0, 0, 0, 1, 0, -1, 0}));
    r = nov::makeLookAtRotation(std::array<float, 3>{1, 2, 3}, std::array<float, 3>{1, 2, 3});
    EXPECT_EQ(r, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// Image layers and cameras turn alike, also at the edge of the straight up or down case.
TEST(ImageTransforms, LookAtRotationIsTheCamerasOne) {
    // The targets include near-vertical ones with offsets as small as 1e-6, a zero target and one
    // along x. Elements are compared exactly, so the image and camera versions must take the same
    // branch at that edge.
    const std::array<float, 3> from{0, 0, 0};
    const std::array<float, 3> targets[] = {
        {1e-6f, 5, 0}, {0, -5, 1e-6f}, {-1e-6f, 5, -1e-6f}, {2e-6f, 5, 0},
        {0, 0, 0},     {3, 4, 5},      {0, 5, 0},           {1e-6f, 0, 0},
    };
    for (const auto& to : targets) {
        SCOPED_TRACE(testing::Message() << to[0] << " " << to[1] << " " << to[2]);
        const auto image = nov::makeLookAtRotation(to, from);
        const nov::Matrix3 camera = nov::makeLookAtRotation(
            nov::Camera3DPoint{to[0], to[1], to[2]}, nov::Camera3DPoint{from[0], from[1], from[2]});
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(image[size_t(i)], camera.m[i]) << "element " << i;
        }
    }
}

TEST(LayerAttributes, TablesConversionsAndPendingValues) {
    // The common table has no entry at 20 or -1, and the image layer table ends at 71.
    EXPECT_EQ(nov::commonAttributeInfo(20), nullptr);
    EXPECT_EQ(nov::commonAttributeInfo(-1), nullptr);
    EXPECT_STREQ(nov::commonAttributeInfo(10)->name, "OPACITY");
    EXPECT_EQ(nov::commonAttributeInfo(17)->resourceReference, 1);
    EXPECT_STREQ(nov::imageLayerAttributeInfo(71)->name, "DEPTH_TEST_ENABLED");
    EXPECT_EQ(nov::imageLayerAttributeInfo(72), nullptr);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::int32_t trunc, floor, opacity, byte;
    };
    // Opacity is value * 255, rounded with halves upward: 0.5 gives 127.5, which becomes 128, and
    // -0.5 gives -127. Byte results are clamped to 0 to 255. NaN gives 0, and infinities and 1e300
    // saturate to the int32 limits.
    const Case cases[] = {
        {0.5, 0, 0, 128, 128},         {-0.5, 0, -1, -127, 0},
        {2.0, 2, 2, 510, 255},         {nan, 0, 0, 0, 0},
        {inf, INT32_MAX, INT32_MAX, INT32_MAX, 255},
        {-inf, INT32_MIN, INT32_MIN, INT32_MIN, 0},
        {1e300, INT32_MAX, INT32_MAX, INT32_MAX, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nov::attributeTrunc(c.value), c.trunc) << c.value;
        EXPECT_EQ(nov::attributeFloor(c.value), c.floor) << c.value;
        EXPECT_EQ(nov::attributeToOpacity(c.value), c.opacity) << c.value;
        EXPECT_EQ(nov::attributeToByte(c.value), c.byte) << c.value;
    }

    nov::LayerAttributeValues values;
    values.set(3, 7);
    // After this call, 3 keeps 7, 10 reads 1.0 and 5 stays unset, so -9 is not stored into every
    // slot.
    values.setInitialValues(-9);
    EXPECT_EQ(values.getOr(3, 0), 7);
    EXPECT_EQ(values.getOr(10, 0), 1.0);
    EXPECT_FALSE(values.isSet(5));
    // 80 lies past the table, so the given fallback 4 comes back.
    EXPECT_EQ(values.getFloorOr(80, 4), 4);
    values.set(72, 1); // out of range: ignored
    EXPECT_FALSE(values.isSet(72));

    // Records the order in which applyTo sets attributes.
    struct Journal : kelp::animation::AnimationTargetElement, nov::ManagedLayer {
        double getAttribute(std::int32_t) override { return 0; }
        void setAttribute(std::int32_t id, double) override { ids.push_back(id); }
        void applyAttributes() override {}
        const char* getTypeName() const override { return "J"; }
        kelp::imagecompo::Component* getComponent() override { return nullptr; }
        kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
        void save(kelp::io::OutputStream&) override {}
        std::vector<std::int32_t> ids;
    } journal;
    nov::LayerAttributeValues some;
    some.set(10, 1);
    some.set(3, 1);
    some.set(70, 1);
    some.applyTo(&journal);
    // Values were set as 10, 3, 70 but arrive in ascending id order. A null target is accepted and
    // does nothing.
    EXPECT_EQ(journal.ids, (std::vector<std::int32_t>{3, 10, 70}));
    some.applyTo(nullptr);
}

TEST(ImageLayerBase, PendingValuesCommitTogether) {
    auto layer = nov::makeComponentLayer<nov::ImageLayer>(nullptr, nullptr);
    // setAttribute only stores a pending value. getAttribute sees the newest pending value, but
    // x() changes only on applyAttributes.
    layer->setAttribute(nov::attr::kX, 5);
    layer->setAttribute(nov::attr::kX, 6);
    EXPECT_EQ(layer->getAttribute(nov::attr::kX), 6);
    EXPECT_EQ(layer->x(), 0);
    layer->setAttribute(nov::attr::kY, 9);
    layer->applyAttributes();
    EXPECT_EQ(layer->x(), 6);
    layer->setAttribute(nov::attr::kX, 2);
    layer->applyAttributes();
    EXPECT_EQ(layer->y(), 9); // a coordinate that is not pending keeps its value

    // SX while the free transform is current is kept for the affine one.
    layer->setAttribute(nov::attr::kTform, 1);
    layer->applyAttributes();
    layer->setAttribute(nov::attr::kSx, 2);
    layer->applyAttributes();
    EXPECT_FLOAT_EQ(layer->matrix().at(0, 0), 0.0f);
    layer->setAttribute(nov::attr::kTform, 0);
    layer->applyAttributes();
    EXPECT_FLOAT_EQ(layer->matrix().at(0, 0), 2.0f);

    // 0.5 becomes hit opacity 128, the same rounding as attributeToOpacity. A negative clip width
    // reads back as 0.
    layer->setAttribute(nov::attr::kHitOpacity, 0.5);
    layer->setAttribute(nov::attr::kSrcClipW, -5);
    layer->setAttribute(nov::attr::kMouseTransparentSpecs, 6);
    layer->applyAttributes();
    EXPECT_EQ(layer->hitOpacity(), 128);
    EXPECT_EQ(layer->getAttribute(nov::attr::kSrcClipW), 0);
    EXPECT_EQ(layer->getAttribute(nov::attr::kMouseTransparentSpecs), 6);
    // Ids that no filter or table claims read as 0, and info for 20 is null.
    EXPECT_EQ(layer->getAttribute(150), 0); // no filter owns it
    EXPECT_EQ(layer->getAttribute(-4), 0);
    EXPECT_EQ(layer->getAttributeInfo(20), nullptr);
}

} // namespace
