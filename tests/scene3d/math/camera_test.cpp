/*
 * Checks the camera manager on its own. The tests cover how camera 0 frames the screen, the
 * identity given for missing ids, listener registration and the order listeners are told in,
 * look-at rotations, the saved record and its truncations, resets, and viewports or fields of view
 * that show nothing. project applies a matrix to a point and divides by w, giving the screen
 * position and depth.
 */
#include "layers/camera3d.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using nov::Camera3DManager;
using nov::Camera3DParams;
using nov::Matrix4;
using nov::Vec4;

// Gives x, y and z after the perspective division, and keeps w for reference.
Vec4 project(const Matrix4& m, float x, float y, float z) {
    Vec4 p;
    kelp::gl::transformVector(p, m, Vec4{x, y, z, 1});
    return Vec4{p.x / p.w, p.y / p.w, p.z / p.w, p.w};
}

struct CountingListener : nov::Camera3DListener {
    void onCameraChanged() override { ++calls; }
    int calls = 0;
};

TEST(Camera3DManager, CameraZeroShowsThePlaneZeroAtOnePixelPerUnit) {
    Camera3DManager cameras(640, 480);
    auto camera = cameras.findCamera(0);
    ASSERT_TRUE(camera);
    EXPECT_FLOAT_EQ(camera->eyeX, 320);
    EXPECT_FLOAT_EQ(camera->eyeY, 240);
    // This distance fits the 480-pixel height to a field of view of 2 * atan(240 / 888.835), about
    // 30.22 degrees.
    EXPECT_NEAR(camera->eyeZ, -888.835, 1e-3);
    const Matrix4 view = cameras.getViewMatrix(0);
    struct Case {
        float x, y, z, sx, sy;
    };
    // Points on plane z 0 land on their own pixels. At z 100 the offsets from the centre shrink by
    // 888.835 / 988.835: 320 - 320 * 0.8989 gives 32.36, and 240 - 240 * 0.8989 gives 24.27.
    const Case cases[] = {
        {320, 240, 0, 320, 240},
        {0, 0, 0, 0, 0},
        {640, 480, 0, 640, 480},
        {0, 0, 100, 32.36f, 24.27f},
    };
    for (const Case& c : cases) {
        const Vec4 p = project(view, c.x, c.y, c.z);
        EXPECT_NEAR(p.x, c.sx, 1e-2) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(p.y, c.sy, 1e-2) << c.x << "," << c.y << "," << c.z;
    }
    // Depth runs from near to far between 0 and 1.
    const Vec4 middle = project(view, 320, 240, 0);
    EXPECT_GT(middle.z, 0);
    EXPECT_LT(middle.z, 1);
}

TEST(Camera3DManager, MissingCamerasGiveTheIdentityAndCreateNothing) {
    Camera3DManager cameras(640, 480);
    // A default-constructed Matrix4 serves as the reference identity.
    const Matrix4 m = cameras.getViewMatrix(9);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], Matrix4{}.m[i]);
    }
    EXPECT_FALSE(cameras.findCamera(9));
    EXPECT_EQ(cameras.entries().count(9), 0u);
}

TEST(Camera3DManager, ListenersRegisterOnceAndAreToldInOrder) {
    Camera3DManager cameras(640, 480);
    std::vector<int> order;
    struct Recording : nov::Camera3DListener {
        Recording(std::vector<int>& o, int i) : order(o), id(i) {}
        void onCameraChanged() override { order.push_back(id); }
        std::vector<int>& order;
        int id;
    } a(order, 1), b(order, 2);
    // Adding a a second time is ignored, which leaves two listeners. They are told in reverse
    // order of adding: b first, then a.
    cameras.addListener(0, &a);
    cameras.addListener(0, &b);
    cameras.addListener(0, &a);
    ASSERT_EQ(cameras.entries().at(0).listeners.size(), 2u);
    Camera3DParams params;
    params.eyeX = 100.5f;
    cameras.setCameraParams(0, params);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_FLOAT_EQ(cameras.findCamera(0)->eyeX, 100.5f);

    // Equal values change nothing.
    order.clear();
    cameras.setCameraParams(0, params);
    EXPECT_TRUE(order.empty());

    // A listener for an id without a camera makes an entry but no camera.
    cameras.addListener(4, &a);
    EXPECT_FALSE(cameras.findCamera(4));
    cameras.removeListener(4, &a);
    // Removing from id 5, which has no entry, makes no entry.
    cameras.removeListener(5, &a);
    EXPECT_EQ(cameras.entries().count(5), 0u);
}

TEST(Camera3DManager, ANewCameraIsAnnouncedAgainByItsFirstParameters) {
    Camera3DManager cameras(640, 480);
    CountingListener listener;
    cameras.addListener(7, &listener);
    // setCamera announces once. The first setCameraParams announces again even with no values
    // given, and the second call does not.
    cameras.setCamera(7, nov::makeDefaultCamera({0, 0, 640, 480}));
    EXPECT_EQ(listener.calls, 1);
    cameras.setCameraParams(7, Camera3DParams{}); // nothing given, but never announced
    EXPECT_EQ(listener.calls, 2);
    cameras.setCameraParams(7, Camera3DParams{});
    EXPECT_EQ(listener.calls, 2);
    // Parameters for an id without a camera create no camera.
    cameras.setCameraParams(8, Camera3DParams{});
    EXPECT_FALSE(cameras.findCamera(8));
}

TEST(Camera3DManager, LookAtRotation) {
    // When the eye and the target are the same point, the identity 3 x 3 matrix comes back.
    const auto same =
        nov::makeLookAtRotation(nov::Camera3DPoint{1, 2, 3}, nov::Camera3DPoint{1, 2, 3});
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(same.m[i], kelp::gl::Matrix3{}.m[i]);
    }
    const auto up =
        nov::makeLookAtRotation(nov::Camera3DPoint{0, 5, 0}, nov::Camera3DPoint{0, 0, 0});
    // The eye is straight above the target, and every entry must match exactly, with no rounding.
    const float expectedUp[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(up.m[i], expectedUp[i]);
    }
    // Looking along +x: forward is the third row.
    const auto along =
        nov::makeLookAtRotation(nov::Camera3DPoint{10, 0, 0}, nov::Camera3DPoint{0, 0, 0});
    EXPECT_FLOAT_EQ(along.m[6], 1);
    EXPECT_FLOAT_EQ(along.m[2], -1); // right = (fz, 0, -fx)
}

TEST(Camera3DManager, SaveAndLoadRecreateTheCamerasWithoutListeners) {
    Camera3DManager cameras(640, 480);
    Camera3DParams params;
    params.eyeZ = -500;
    params.rx = 12.5f;
    params.viewWidth = 320;
    cameras.createDefaultCamera(5);
    cameras.setCameraParams(5, params);
    CountingListener listener;
    cameras.addListener(5, &listener);
    kelp::io::ByteArrayOutputStream out;
    cameras.save(out);
    // 4 bytes, then 76 for each of the two cameras, 0 and 5: 156 bytes in all.
    ASSERT_EQ(out.size(), 4u + 2 * 76u);

    // A manager of a different size, so matching matrices show they come from the record and not
    // from the screen size.
    Camera3DManager loaded(100, 100);
    kelp::io::MemoryInputStream in(out.data(), out.size());
    ASSERT_TRUE(loaded.load(in));
    for (int id : {0, 5}) {
        auto a = cameras.findCamera(id);
        auto b = loaded.findCamera(id);
        ASSERT_TRUE(b);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(a->screenMatrix.m[i], b->screenMatrix.m[i]);
            EXPECT_EQ(a->worldToCamera.m[i], b->worldToCamera.m[i]);
        }
    }
    EXPECT_TRUE(loaded.entries().at(5).listeners.empty());

    // Every truncation of the record is a format error.
    for (uint32_t size = 1; size < out.size(); size += 7) {
        Camera3DManager target(640, 480);
        kelp::io::MemoryInputStream part(out.data(), size);
        EXPECT_THROW(target.load(part), kelp::io::IOFormatException) << size;
    }
}

TEST(Camera3DManager, ResetCamerasKeepsListenersAndTellsThem) {
    Camera3DManager cameras(640, 480);
    cameras.createDefaultCamera(3);
    CountingListener zero, three, empty;
    cameras.addListener(0, &zero);
    cameras.addListener(3, &three);
    cameras.addListener(6, &empty);
    // Camera 0's listener is told twice. Camera 3's is told once, as its camera goes. The entry
    // for 6 has no camera and is not told.
    cameras.resetCameras();
    EXPECT_EQ(zero.calls, 2); // cleared, then made again
    EXPECT_EQ(three.calls, 1);
    EXPECT_EQ(empty.calls, 0);
    EXPECT_FALSE(cameras.findCamera(3));
    EXPECT_TRUE(cameras.findCamera(0));
    EXPECT_EQ(cameras.entries().at(3).listeners.size(), 1u);

    // reset also drops the listeners, which resetCameras kept.
    cameras.reset();
    EXPECT_TRUE(cameras.entries().at(0).listeners.empty());
}

TEST(Camera3DManager, DegenerateViewportsAndFieldsOfViewSeeNothing) {
    Camera3DManager cameras(640, 480);
    struct Case {
        Camera3DParams params;
    };
    // Each case changes one value: a zero width, a negative height, or a field of view of 0 or of
    // 180.
    std::vector<Camera3DParams> cases(4);
    cases[0].viewWidth = 0;
    cases[1].viewHeight = -5;
    cases[2].fovY = 0;
    cases[3].fovY = 180;
    for (const Camera3DParams& p : cases) {
        // Reset before each case, so every case starts from the default camera 0.
        cameras.reset();
        cameras.setCameraParams(0, p);
        const Matrix4 m = cameras.getViewMatrix(0);
        for (float v : m.m) {
            EXPECT_EQ(v, 0.0f);
        }
    }
}

TEST(Camera3DManager, ListenersMayLeaveWhileBeingTold) {
    Camera3DManager cameras(640, 480);
    struct Leaving : nov::Camera3DListener {
        void onCameraChanged() override {
            ++calls;
            // The first listener removes the second while it is being told. The second is then not
            // called for this change.
            manager->removeListener(0, other);
        }
        Camera3DManager* manager = nullptr;
        nov::Camera3DListener* other = nullptr;
        int calls = 0;
    } first;
    CountingListener second;
    first.manager = &cameras;
    first.other = &second;
    cameras.addListener(0, &first);
    cameras.addListener(0, &second);
    // Making camera 0 again, when it already exists, announces once.
    cameras.createDefaultCamera(0);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
}

} // namespace
