// The camera commands, the camera layer and the mesh layer with their commands, driven through
// scenario code and the layer manager.

#include "enginecore/commands/enginetest.h"
#include "fixtures/sgfwriter.h"
#include "fixtures/t3twriter.h"
#include "fixtures/vekwriter.h"
#include "layers/camera3d.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scene3d/camera3dcmdexecutor.h"
#include "scene3d/camera3dlayer.h"
#include "scene3d/mesh3dlayer.h"
#include "scene3d/mesh3dlayercmdexecutor.h"
#include "screen/canvas.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::Camera3DManager;

// Counts how often its camera told it of a change, so a test can assert how many changes a command
// or call announced.
struct CountingListener : nov::Camera3DListener {
    void onCameraChanged() override { ++calls; }
    int calls = 0;
};

// Writes the bytes as a binary file and replaces any earlier content; Scene uses it to put the
// resource files into the harness directory before the scenario reads them.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A checkerboard texture in an image container: 16 x 16, 24-bit.
std::string checkerSgf() {
    // Pixels go row by row from the top, three bytes each, so the string ends at 16 * 16 * 3 = 768
    // bytes.
    std::string pixels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Cells are 4 x 4 pixels. The cell is dark when x / 4 + y / 4 is even, so pixel (0, 0)
            // is dark, (4, 0) is light and (4, 4) is dark again.
            const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
            // The length of each literal is given, so exactly three bytes go in for every pixel.
            pixels += dark ? std::string("\x40\x30\x20", 3) : std::string("\xC0\xD0\xE0", 3);
        }
    }
    SgfWriter writer;
    // The bitmap is the container's only entry, so it is index 0, the arc-index that both image
    // resources name.
    writer.add(sgfBitmap(2, 3, 16, 16, pixels));
    return writer.build();
}

// Resources: 0 "cube" (the textured cube in an archive), 1 "checker" (its texture), 2 "plain"
// (an image, not a model), 3 "broken" (a model entry whose bytes are not a model).
ResourceTableBuilder sceneResources() {
    // Entries are numbered in the order they are added. The tests use these numbers as mesh
    // sources: 0 is the cube, 2 is an image and 3 is the broken model.
    ResourceTableBuilder r;
    using V = ResourceTableBuilder::Value;
    // Names the archive and the path inside it. Scene writes models.vek with cube.t3t at its root.
    r.entry("cube", "mesh3d", "file-vek",
            {{"path", V::of(std::string("models.vek"))},
             {"arc-path", V::of(std::string("/cube.t3t"))}});
    // The cube model refers to its texture by the name "checker", and the model source test finds
    // the texture under that name in the layer's render state.
    r.entry("checker", "image", "file-sgf",
            {{"path", V::of(std::string("tex.sgf"))}, {"arc-index", V::of(0)}});
    // Points at the same bitmap as "checker". As a mesh source it must be refused, because it is
    // an image and not a model.
    r.entry("plain", "image", "file-sgf",
            {{"path", V::of(std::string("tex.sgf"))}, {"arc-index", V::of(0)}});
    // Scene writes broken.t3t as four bytes that are no model, so loading this source fails and
    // the layer keeps the model it had.
    r.entry("broken", "mesh3d", "file-vek",
            {{"path", V::of(std::string("models.vek"))},
             {"arc-path", V::of(std::string("/broken.t3t"))}});
    return r;
}

// A scenario with the scene resources and its files, the cameras of a 640 x 480 screen and a
// layer manager with both 3D layer types and a protected parent layer -3.
struct Scene {
    // With no script given, the scenario only ends. Tests that drive layers directly use that
    // default; the harness also gets the resource table built above.
    explicit Scene(const Script& script = Script(932).end())
        : h(script, std::nullopt, sceneResources()),
          cameras(std::make_shared<Camera3DManager>(640, 480)),
          layers(std::make_shared<nov::LayerManager>()) {
        // The files must exist before any command or layer loads a resource, so the constructor
        // writes them before anything runs.
        writeFile(h.dir.file("models.vek"),
                  makeVekArchive({VekNode::file("cube.t3t", t3tTexturedCube("checker")),
                                  VekNode::file("broken.t3t", "TctF")})
                      .build());
        writeFile(h.dir.file("tex.sgf"), checkerSgf());
        // Both layer types share one camera manager. The mesh type also gets the scenario reader,
        // which it uses to turn a mesh source index into a model.
        layers->registerLayerType(std::make_shared<nov::Camera3DLayerType>(cameras.get()));
        layers->registerLayerType(
            std::make_shared<nov::Mesh3DLayerType>(h.reader.get(), cameras.get()));
        // Tests pass -3 as the parent of new mesh layers and expect parent() to be this layer.
        parent = std::dynamic_pointer_cast<nov::Mesh3DLayer>(layers->createLayer("Mesh3DLayer"));
        layers->addLayer(parent, true, -3);
        // Each executor holds a shared pointer to the manager it changes. Registering them with
        // the decoder is what lets the script's commands reach them during run.
        cameraCommands = std::make_shared<nov::Camera3DCmdExecutor>(cameras);
        cameraLayerCommands = std::make_shared<nov::Camera3DLayerCmdExecutor>(layers);
        meshCommands = std::make_shared<nov::Mesh3DLayerCmdExecutor>(layers);
        h.decoder->registerExecutor(*cameraCommands);
        h.decoder->registerExecutor(*cameraLayerCommands);
        h.decoder->registerExecutor(*meshCommands);
    }
    // The test fails unless the harness reports a positive result for the whole run.
    void run() { EXPECT_GT(h.runToEnd(), 0); }
    // Gives null when there is no layer with this id, or when that layer is not a mesh layer.
    std::shared_ptr<nov::Mesh3DLayer> mesh(std::int32_t id) {
        return std::dynamic_pointer_cast<nov::Mesh3DLayer>(layers->findLayer(id));
    }

    EngineHarness h;
    std::shared_ptr<Camera3DManager> cameras;
    std::shared_ptr<nov::LayerManager> layers;
    std::shared_ptr<nov::Mesh3DLayer> parent;
    std::shared_ptr<nov::Camera3DCmdExecutor> cameraCommands;
    std::shared_ptr<nov::Camera3DLayerCmdExecutor> cameraLayerCommands;
    std::shared_ptr<nov::Mesh3DLayerCmdExecutor> meshCommands;
};

// ---- camera commands

TEST(CameraCommands, SetCreatesAndChangesCameras) {
    // The first command gives only id 7 and makes camera 7. The second gives id 0 and a real in
    // argument 6, which shows up as camera 0's eyeX. The third has no id.
    Scene s(Script(932)
                .command(192, {arg(0, num(7))})
                .command(192, {arg(0, num(0)), arg(6, realValue(100.5))})
                .command(192, {arg(6, realValue(5)), arg(3, num(10))})
                .end());
    // The listeners are attached before run, so they count every change the commands announce.
    CountingListener seven;
    s.cameras->addListener(7, &seven);
    CountingListener zero;
    s.cameras->addListener(0, &zero);
    s.run();
    auto camera = s.cameras->findCamera(7);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->viewWidth, 640);
    EXPECT_EQ(seven.calls, 2); // set, then announced as new by its parameters
    EXPECT_EQ(zero.calls, 1);
    EXPECT_FLOAT_EQ(s.cameras->findCamera(0)->eyeX, 100.5f);
    // The command without a camera id changed nothing.
    EXPECT_EQ(s.cameras->findCamera(0)->viewWidth, 640);
}

TEST(CameraCommands, DeleteKeepsListenersAndResetLeavesCameraZero) {
    // Cameras 3 and 4 are made, and then command 193 with id 3 removes camera 3 alone.
    Scene s(Script(932)
                .command(192, {arg(0, num(3))})
                .command(192, {arg(0, num(4))})
                .command(193, {arg(0, num(3))})
                .end());
    CountingListener three;
    s.cameras->addListener(3, &three);
    s.run();
    EXPECT_FALSE(s.cameras->findCamera(3));
    // A removed camera gives the identity view matrix, just as an id that never had a camera does.
    EXPECT_EQ(s.cameras->getViewMatrix(3).m[0], 1);
    // Making camera 3 announces twice, as camera 7 did above, and removing it announces once: 3
    // calls in all.
    EXPECT_EQ(three.calls, 3);
    // The entry for id 3 outlives its camera and keeps its one listener, so a camera made again
    // under that id would tell it.
    EXPECT_EQ(s.cameras->entries().at(3).listeners.size(), 1u);
    EXPECT_TRUE(s.cameras->findCamera(4));

    // Command 193 here has no id and a true flag. Afterwards camera 4 is gone and camera 0 is back
    // at its default eyeX of 320, even though eyeX was set to 1 before.
    Scene r(Script(932)
                .command(192, {arg(0, num(4)), arg(6, realValue(1))})
                .command(192, {arg(0, num(0)), arg(6, realValue(1))})
                .command(193, {arg(1, boolean(true))})
                .end());
    r.run();
    EXPECT_FALSE(r.cameras->findCamera(4));
    ASSERT_TRUE(r.cameras->findCamera(0));
    EXPECT_FLOAT_EQ(r.cameras->findCamera(0)->eyeX, 320);
}

TEST(CameraCommands, GetWritesValuesOrZeros) {
    // Camera 2 gets 300 in argument 3 and 12.5 as eyeX. The first query writes those two values
    // into vA and vD and sets vFlag. The query for camera 9, which does not exist, writes 0 and
    // false.
    Scene s(Script(932)
                .command(192, {arg(0, num(2)), arg(3, num(300)), arg(6, realValue(12.5))})
                .command(194, {arg(0, num(2)), arg(3, varRef(vA)), arg(6, varRef(vD)),
                               arg(32, varRef(vFlag))})
                .command(194, {arg(0, num(9)), arg(4, varRef(vB)), arg(32, varRef(vFlag2))})
                .end());
    // These start out nonzero and true, so the checks prove the query for the missing camera
    // overwrote them and did not just leave them alone.
    s.h.member(vB).setInt(77);
    s.h.member(vFlag2).setBool(true);
    s.run();
    EXPECT_EQ(s.h.intVar(vA), 300);
    EXPECT_DOUBLE_EQ(s.h.realVar(vD), 12.5);
    EXPECT_TRUE(s.h.flagVar(vFlag));
    EXPECT_EQ(s.h.intVar(vB), 0);
    EXPECT_FALSE(s.h.flagVar(vFlag2));
}

// ---- camera layer

TEST(CameraLayer, AppliesPendingValuesToItsCamera) {
    // The layer is used on its own, without a layer manager. Until it is told otherwise it works
    // on camera 0.
    auto cameras = std::make_shared<Camera3DManager>(640, 480);
    nov::Camera3DLayer layer(cameras.get());
    // setAttribute only keeps a pending value, and getAttribute gives that value back unchanged
    // until applyAttributes runs.
    layer.setAttribute(nov::camattr::kViewWidth, 320.9);
    EXPECT_DOUBLE_EQ(layer.getAttribute(nov::camattr::kViewWidth), 320.9);
    // Applying writes the width to the camera as an integer, rounded down, so 320.9 becomes 320.
    // From then on the attribute reads the camera's value.
    layer.applyAttributes();
    EXPECT_EQ(cameras->findCamera(0)->viewWidth, 320);
    EXPECT_DOUBLE_EQ(layer.getAttribute(nov::camattr::kViewWidth), 320);
    // The field of view is read from the camera, which keeps its default: about 30.22 degrees,
    // matching the default eye distance for a 480-pixel height.
    EXPECT_NEAR(layer.getAttribute(nov::camattr::kFovY), 30.2209, 1e-4);

    // The camera id is rounded down too, so -0.5 becomes -1. The layer moves to camera -1, which
    // does not exist and is not made. The pending eyeX of 50 therefore goes nowhere and reads back
    // as 0.
    layer.setAttribute(nov::camattr::kCameraId, -0.5);
    layer.setAttribute(nov::camattr::kEyeX, 50);
    layer.applyAttributes();
    EXPECT_EQ(layer.cameraId(), -1);
    EXPECT_FALSE(cameras->findCamera(-1)); // not created
    EXPECT_EQ(layer.getAttribute(nov::camattr::kEyeX), 0);
    EXPECT_EQ(layer.getAttribute(nov::camattr::kCameraId), -1);
    // Common ids are accepted and dropped.
    layer.setAttribute(3, 9);
    layer.applyAttributes();
    // An id that was never set reads 0 as well.
    EXPECT_EQ(layer.getAttribute(3), 0);
    EXPECT_EQ(layer.getAttribute(43), 0);
}

// Scenario reals beyond the float range reach the 3D state as the largest float of their sign
// (a plain narrowing is undefined there), through the camera command, the camera layer and the
// mesh layer alike.
TEST(CameraLayer, RealsBeyondTheFloatRangeSaturate) {
    // The largest finite float, about 3.4e38. Both 1e300 and -1e40 lie beyond it in size.
    constexpr float kMax = std::numeric_limits<float>::max();
    Scene s(Script(932)
                .command(192, {arg(0, num(0)), arg(6, realValue(1e300)), arg(7, realValue(-1e40))})
                .end());
    s.run();
    EXPECT_EQ(s.cameras->findCamera(0)->eyeX, kMax);
    EXPECT_EQ(s.cameras->findCamera(0)->eyeY, -kMax);

    // A second layer on the same manager's camera 0 narrows its own out-of-range value the same
    // way.
    nov::Camera3DLayer layer(s.cameras.get());
    layer.setAttribute(nov::camattr::kEyeX, -1e300);
    layer.applyAttributes();
    EXPECT_EQ(s.cameras->findCamera(0)->eyeX, -kMax);

    // Mesh layer 6 under parent -3. kX + 2 is the third placement value after kX and kX + 1.
    auto mesh = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    mesh->setAttribute(nov::meshattr::kX + 2, 1e39);
    mesh->applyAttributes();
    // The saturated float is widened back to a double when it is read.
    EXPECT_EQ(mesh->getAttribute(nov::meshattr::kX + 2), double(kMax));
}

TEST(CameraLayer, RecordRoundTripAndRefusals) {
    auto cameras = std::make_shared<Camera3DManager>(640, 480);
    nov::Camera3DLayer layer(cameras.get());
    // No camera 5 exists in this manager, but the layer still keeps 5 as its id and saves it.
    layer.setAttribute(nov::camattr::kCameraId, 5);
    layer.applyAttributes();
    kelp::io::ByteArrayOutputStream out;
    layer.save(out);
    // A camera layer's record is 208 bytes long.
    ASSERT_EQ(out.size(), 208u);
    nov::Camera3DLayerType type(cameras.get());
    {
        kelp::io::MemoryInputStream in(out.data(), out.size());
        // The record holds the id, so the loaded layer is on camera 5 again.
        auto loaded = std::dynamic_pointer_cast<nov::Camera3DLayer>(type.createLayerFromRecord(in));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->cameraId(), 5);
    }
    // Two copies: one with byte 0 changed and one with byte 4 changed. The loader gives null for
    // both rather than throwing.
    std::string wrongTag(reinterpret_cast<const char*>(out.data()), out.size());
    wrongTag[0] = 'X';
    std::string wrongVersion = std::string(reinterpret_cast<const char*>(out.data()), out.size());
    wrongVersion[4] = 1;
    for (const std::string& bytes : {wrongTag, wrongVersion}) {
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        EXPECT_FALSE(type.createLayerFromRecord(in));
    }
    // Records that are too short throw instead: an empty stream, 6 and 8 bytes, and one byte less
    // than the full 208.
    for (std::uint32_t size : {0u, 6u, 8u, 207u}) {
        kelp::io::MemoryInputStream in(out.data(), size);
        EXPECT_THROW(type.createLayerFromRecord(in), kelp::io::IOFormatException) << size;
    }
}

TEST(CameraLayerCommands, CreateAndChangeOnlyCameraLayers) {
    // Layer 10 is made with values in its arguments. The checks show it takes camera 2, sets that
    // camera's view width to 200 and, through the second command, its eyeX to 64. Then mesh layer
    // 11 is made and given a value by 197.
    Scene s(Script(932)
                .command(196, {arg(0, num(10)), arg(16 + 24, realValue(2)),
                               arg(16 + 27, realValue(200)), arg(60, realValue(1))})
                .command(197, {arg(0, num(10)), arg(16 + 30, realValue(64))})
                .command(404, {arg(0, num(11))})
                .command(197, {arg(0, num(11)), arg(16 + 10, realValue(0.5))})
                .end());
    // Camera 2 must exist before the run, because a camera layer only changes existing cameras and
    // never makes one.
    s.cameras->createDefaultCamera(2);
    s.run();
    auto layer = std::dynamic_pointer_cast<nov::Camera3DLayer>(s.layers->findLayer(10));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->cameraId(), 2);
    EXPECT_EQ(s.cameras->findCamera(2)->viewWidth, 200);
    EXPECT_FLOAT_EQ(s.cameras->findCamera(2)->eyeX, 64);
    // 197 on a mesh layer changes nothing.
    EXPECT_EQ(s.mesh(11)->opacity(), 255);
}

// ---- mesh layer

TEST(MeshLayer, ANewLayerHasItsDefaults) {
    Scene s;
    // The call's arguments are the manager, the id 6, the parent -3 and no further values.
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(layer->x(), 0);
    EXPECT_EQ(layer->y(), 0);
    // z defaults to the negative of the id: -6 here, and -21 for layer 21 in the last test.
    EXPECT_EQ(layer->z(), -6);
    EXPECT_EQ(layer->opacity(), 255);
    EXPECT_EQ(layer->getAttribute(nov::meshattr::kDepthTestEnabled), 1);
    EXPECT_EQ(layer->cameraId(), 0);
    EXPECT_FALSE(layer->model());
    // A mesh source of -1 means that no model was asked for.
    EXPECT_EQ(layer->meshSource(), -1);
    EXPECT_EQ(layer->getAttribute(5), 0); // mouse disabled
    EXPECT_EQ(layer->getAttribute(6), 1); // mouse transparent
    EXPECT_EQ(layer->parent(), s.parent.get());
    EXPECT_EQ(layer->getAttribute(73), 0);
    EXPECT_EQ(layer->getAttribute(0), -1);
}

TEST(MeshLayer, OpacityAndDepthTestAttributes) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    // Opacity 0.5 is stored out of 255 as 128, since 127.5 rounds up. It then reads back as 128 /
    // 255, about 0.50196.
    layer->setAttribute(10, 0.5);
    // The depth test attribute keeps the 255 it was given; it is not cut down to 1.
    layer->setAttribute(nov::meshattr::kDepthTestEnabled, 255);
    layer->applyAttributes();
    EXPECT_EQ(layer->opacity(), 128);
    EXPECT_NEAR(layer->getAttribute(10), 0.50196, 1e-5);
    EXPECT_EQ(layer->getAttribute(nov::meshattr::kDepthTestEnabled), 255);
    // A NaN opacity gives 0, even when a NaN placement is applied in the same pass.
    layer->setAttribute(10, std::nan(""));
    layer->setAttribute(nov::meshattr::kX, std::nan(""));
    layer->applyAttributes();
    EXPECT_EQ(layer->opacity(), 0);
}

TEST(MeshLayer, ModelSourceLoadsOnceAndBadSourcesKeepIt) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    // Source 0 is the cube. Applying it loads the model, and with it a render state that holds the
    // texture named "checker".
    layer->setAttribute(nov::meshattr::kMeshSrc, 0);
    layer->applyAttributes();
    ASSERT_TRUE(layer->model());
    EXPECT_EQ(layer->meshSource(), 0);
    ASSERT_TRUE(layer->renderState());
    EXPECT_TRUE(layer->renderState()->findTexture("checker"));
    // The pointer is kept so that each later source can be checked for not having replaced the
    // model.
    const auto model = layer->model();
    // The four values are no model (-1), an image (2), a model whose bytes fail (3) and an index
    // past the table (99). Each one leaves both the model and the source at 0.
    for (double source : {-1.0, 2.0, 3.0, 99.0}) {
        layer->setAttribute(nov::meshattr::kMeshSrc, source);
        layer->applyAttributes();
        EXPECT_EQ(layer->model(), model) << source;
        EXPECT_EQ(layer->meshSource(), 0) << source;
    }
    // The cube seen through camera 0 at the screen centre.
    layer->setAttribute(nov::meshattr::kX, 320);
    // With x at 320 and y at 240, camera 0 maps the placement to the screen centre, because it
    // shows plane z 0 at one pixel per unit.
    layer->setAttribute(nov::meshattr::kX + 1, 240);
    layer->applyAttributes();
    const Rect b = layer->bounds();
    EXPECT_GT(b.width, 150);
    EXPECT_LT(b.width, 300);
    EXPECT_NEAR(b.x + b.width / 2.0, 320, 2);
    EXPECT_NEAR(b.y + b.height / 2.0, 240, 2);
}

TEST(MeshLayer, ScaleIsAboutTheScaleOrigin) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    // A scale origin of 10 with a scale of 2 keeps x 10 in place and sends x 20 to where x 30
    // would appear without the layer, since 10 + 2 * (20 - 10) = 30.
    layer->setAttribute(nov::meshattr::kSox, 10);
    layer->setAttribute(nov::meshattr::kSx, 2);
    layer->applyAttributes();
    // Maps the point (x, 0, 0) by the matrix. The results are compared only after dividing by w.
    auto mapped = [](const kelp::gl::Matrix4& m, float x) {
        kelp::gl::Vec4 p;
        kelp::gl::transformVector(p, m, kelp::gl::Vec4{x, 0, 0, 1});
        return p;
    };
    // The layer has no other placement, so its matrix must equal the camera's view matrix at the
    // origin of the scale.
    const kelp::gl::Matrix4 view = s.cameras->getViewMatrix(0);
    const auto kept = mapped(layer->modelViewMatrix(), 10);
    const auto expected = mapped(view, 10);
    EXPECT_FLOAT_EQ(kept.x / kept.w, expected.x / expected.w);
    const auto moved = mapped(layer->modelViewMatrix(), 20);
    const auto twice = mapped(view, 30);
    EXPECT_NEAR(moved.x / moved.w, twice.x / twice.w, 1e-3);

    // RX 90 turns (0, 1, 0) onto (0, 0, 1) before placing.
    auto turned = nov::createMesh3DLayer(*s.layers, 7, -3, {});
    turned->setAttribute(nov::meshattr::kRx, 90);
    turned->applyAttributes();
    kelp::gl::Vec4 p;
    kelp::gl::transformVector(p, turned->modelViewMatrix(), kelp::gl::Vec4{0, 100, 0, 1});
    kelp::gl::Vec4 q;
    kelp::gl::transformVector(q, view, kelp::gl::Vec4{0, 0, 100, 1});
    EXPECT_NEAR(p.x / p.w, q.x / q.w, 1e-3);
    EXPECT_NEAR(p.y / p.w, q.y / q.w, 1e-3);
}

TEST(MeshLayer, AnUnchangedPlacementValueDoesNotRecomputeTheProjection) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    // The first apply computes the model view matrix from the camera as it is now.
    layer->setAttribute(nov::meshattr::kX, 10);
    layer->applyAttributes();
    const kelp::gl::Matrix4 before = layer->modelViewMatrix();
    // The camera's matrix changes without telling anybody: only a recomputation shows it.
    s.cameras->findCamera(0)->screenMatrix.m[12] += 50;
    // Applying the same value again counts as no change, so the old matrix stays. Only 11 forces a
    // recomputation, which picks up the edited camera matrix.
    layer->setAttribute(nov::meshattr::kX, 10);
    layer->applyAttributes();
    EXPECT_EQ(layer->modelViewMatrix().m[12], before.m[12]);
    layer->setAttribute(nov::meshattr::kX, 11);
    layer->applyAttributes();
    EXPECT_NE(layer->modelViewMatrix().m[12], before.m[12]);
}

TEST(MeshLayer, CameraIdMovesTheListenerRegistration) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    // Camera 4 is made first so that it exists when the layer switches to it.
    s.cameras->createDefaultCamera(4);
    layer->setAttribute(nov::meshattr::kCameraId, 4);
    layer->applyAttributes();
    EXPECT_EQ(layer->cameraId(), 4);
    // After the switch the layer is a listener of camera 4 only. It is counted once there and is
    // no longer on camera 0.
    const auto& zero = s.cameras->entries().at(0).listeners;
    EXPECT_EQ(std::count(zero.begin(), zero.end(), layer.get()), 0);
    const auto& four = s.cameras->entries().at(4).listeners;
    EXPECT_EQ(std::count(four.begin(), four.end(), layer.get()), 1);
    // A change of the new camera moves the projection.
    const float before = layer->modelViewMatrix().m[12];
    nov::Camera3DParams params;
    params.eyeX = 100;
    // Setting camera 4's parameters tells the layer at once, and its model view matrix changes
    // without another apply.
    s.cameras->setCameraParams(4, params);
    EXPECT_NE(layer->modelViewMatrix().m[12], before);
    // Once the test's own pointer is dropped and the manager erases layer 6, no listener is left
    // on camera 4.
    layer.reset();
    s.layers->eraseLayer(6);
    EXPECT_TRUE(s.cameras->entries().at(4).listeners.empty());
}

TEST(MeshLayer, RecordRoundTripReproducesEveryAttribute) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    // One value from each group of attributes. Mesh source 0 means the loaded layer must find the
    // cube again.
    const std::pair<std::int32_t, double> values[] = {{10, 0.25},
                                                      {nov::meshattr::kMeshSrc, 0},
                                                      {nov::meshattr::kX, 100},
                                                      {nov::meshattr::kRx + 1, 30},
                                                      {nov::meshattr::kSx + 2, 1.5},
                                                      {nov::meshattr::kAutoZMax, 500},
                                                      {nov::meshattr::kInterpolation, 1},
                                                      {9, 2},
                                                      {nov::meshattr::kAutoOrient, 2}};
    for (const auto& [id, value] : values) {
        layer->setAttribute(id, value);
    }
    layer->applyAttributes();
    kelp::io::ByteArrayOutputStream out;
    layer->save(out);
    // With these values the mesh layer's record is 592 bytes long.
    ASSERT_EQ(out.size(), 592u);
    // A fresh type with the same reader and cameras, so the loaded layer can load source 0 again.
    nov::Mesh3DLayerType type(s.h.reader.get(), s.cameras.get());
    kelp::io::MemoryInputStream in(out.data(), out.size());
    auto loaded = std::dynamic_pointer_cast<nov::Mesh3DLayer>(type.createLayerFromRecord(in));
    ASSERT_TRUE(loaded);
    for (std::int32_t id = 0; id < nov::meshattr::kCount; ++id) {
        if (id >= 1 && id <= 8) {
            continue; // the component's own state: the restored layer has no parent yet
        }
        EXPECT_EQ(loaded->getAttribute(id), layer->getAttribute(id)) << id;
    }
    EXPECT_TRUE(loaded->model());

    std::string bytes(reinterpret_cast<const char*>(out.data()), out.size());
    // A record with byte 3 changed gives null. A record cut to 300 bytes throws.
    bytes[3] = 'X';
    kelp::io::MemoryInputStream foreign(bytes.data(), bytes.size());
    EXPECT_FALSE(type.createLayerFromRecord(foreign));
    kelp::io::MemoryInputStream shortRecord(out.data(), 300);
    EXPECT_THROW(type.createLayerFromRecord(shortRecord), kelp::io::IOFormatException);
}

TEST(MeshLayer, AModelBehindTheCameraCoversNoPixel) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    layer->setAttribute(nov::meshattr::kMeshSrc, 0);
    // The third placement value of -5000 puts the cube behind camera 0, and its bounds then come
    // out empty.
    layer->setAttribute(nov::meshattr::kX + 2, -5000);
    layer->applyAttributes();
    EXPECT_TRUE(layer->bounds().isEmpty());
}

// A model scaled far beyond the screen covers the widest rectangle the layer allows, not an
// empty one (a width that wrapped past the int32 range).
TEST(MeshLayer, AHugeProjectionKeepsTheWidestBounds) {
    Scene s;
    auto layer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    layer->setAttribute(nov::meshattr::kMeshSrc, 0);
    layer->setAttribute(nov::meshattr::kX, 320);
    layer->setAttribute(nov::meshattr::kX + 1, 240);
    // A scale of 1e12 on x and y makes the projected size far larger than the int32 range.
    layer->setAttribute(nov::meshattr::kSx, 1e12);
    layer->setAttribute(nov::meshattr::kSx + 1, 1e12);
    layer->applyAttributes();
    const Rect b = layer->bounds();
    EXPECT_FALSE(b.isEmpty());
    // The bounds are clamped: both corners start at -2^30 and both sizes are 2^31 - 1.
    EXPECT_EQ(b.x, -1073741824);
    EXPECT_EQ(b.y, -1073741824);
    EXPECT_EQ(b.width, 2147483647);
    EXPECT_EQ(b.height, 2147483647);
}

TEST(MeshLayer, TwoDepthTestedLayersHideEachOtherInOneCanvas) {
    Scene s;
    auto nearLayer = nov::createMesh3DLayer(*s.layers, 6, -3, {});
    auto farLayer = nov::createMesh3DLayer(*s.layers, 7, -3, {});
    // The near layer sits at z -50 and x 300, the far one at z 100 and x 340. Both are at y 240,
    // so the cubes overlap around the screen centre.
    for (auto& [layer, z, x] :
         {std::tuple{nearLayer, -50.0, 300.0}, std::tuple{farLayer, 100.0, 340.0}}) {
        layer->setAttribute(nov::meshattr::kMeshSrc, 0);
        layer->setAttribute(nov::meshattr::kX, x);
        layer->setAttribute(nov::meshattr::kX + 1, 240);
        layer->setAttribute(nov::meshattr::kX + 2, z);
        layer->applyAttributes();
    }
    std::shared_ptr<kelp::image::Image> firstNear;
    // Both orders paint onto a fresh 640 x 480 image. With depth testing the two images must come
    // out identical.
    for (bool nearFirst : {true, false}) {
        std::shared_ptr<kelp::image::Image> target = kelp::image::newImageBARGB(640, 480, true);
        kelp::screen2d::Canvas canvas(target, nullptr);
        if (nearFirst) {
            nearLayer->paintSelf(canvas);
            farLayer->paintSelf(canvas);
        } else {
            farLayer->paintSelf(canvas);
            nearLayer->paintSelf(canvas);
        }
        // The test expects painting a depth-tested layer to mark the canvas depth as cleared.
        EXPECT_TRUE(canvas.depthCleared);
        // The first order's image is kept, and the second is compared against it.
        if (!firstNear) {
            firstNear = target;
            continue;
        }
        // Four bytes per pixel over the whole image.
        EXPECT_EQ(std::memcmp(firstNear->pixels, target->pixels, 640 * 480 * 4), 0);
    }
    std::uint32_t centre;
    // The centre pixel must be painted by one of the cubes.
    std::memcpy(&centre, firstNear->pixelAddress(320, 240), 4);
    EXPECT_NE(centre, 0u);
}

TEST(MeshLayerCommands, CreateChangeAndParents) {
    // Layer 20 is made with two values, and the checks show it gets the cube. Layer 21 is made
    // with 20 in argument 1 and then given -3 there. Layer 20 is given opacity 0.5.
    Scene s(Script(932)
                .command(404, {arg(0, num(20)), arg(16 + 72, realValue(0)), arg(89, realValue(7))})
                .command(404, {arg(0, num(21)), arg(1, num(20))})
                .command(405, {arg(0, num(21)), arg(1, num(-3))})
                .command(405, {arg(0, num(20)), arg(16 + 10, realValue(0.5))})
                .end());
    s.run();
    auto first = s.mesh(20);
    auto second = s.mesh(21);
    ASSERT_TRUE(first && second);
    // Layer 20 was given no parent, so it ends up under layer -3.
    EXPECT_EQ(first->parent(), s.parent.get());
    EXPECT_TRUE(first->model());
    EXPECT_EQ(first->opacity(), 128);
    // Layer 21's parent ends up as layer -3, the value from the later command.
    EXPECT_EQ(second->parent(), s.parent.get());
    // The new layer's z is the negative of its id, as for layers made directly.
    EXPECT_EQ(second->z(), -21);
}

} // namespace
