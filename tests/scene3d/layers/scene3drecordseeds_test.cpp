// The seeds of the 3D record fuzz target are written by the fixture writer; run with
// --write-corpus to rewrite them. Each is the camera manager's record and then the layer
// manager's; against the scenario with the cube model both load, the mesh layers find their
// model (or none, for a resource that is not a model), and what they save loads again.

#include "fixtures/scene3drecordseeds.h"
#include "layers/camera3d.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "scene3d/camera3dlayer.h"
#include "scene3d/mesh3dlayer.h"
#include "screen/canvas.h"
#include "screen/component.h"
#include "support/scratchdir.h"
#include "support/seedcorpus.h"

#include <gtest/gtest.h>

namespace {

// Builds the world the seeds expect. The scenario files go into a scratch directory for the
// reader. A global layer over an image component sits at -3 as the parent. Both 3D layer types are
// registered on the one camera manager.
struct RecordedScene {
    RecordedScene() : cameras(640, 480) {
        for (const auto& [name, bytes] : quaven::fixtures::scene3dRecordScenarioFiles()) {
            dir.write(name, bytes);
        }
        // The reader must have read the scenario before the mesh type uses it to load mesh
        // sources.
        EXPECT_TRUE(reader.read(dir.file("scene.qel5")));
        area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
        layers.registerLayerType(std::make_shared<nov::Camera3DLayerType>(&cameras));
        layers.registerLayerType(std::make_shared<nov::Mesh3DLayerType>(&reader, &cameras));
    }
    ~RecordedScene() { layers.reset(); }
    // Clears both managers, then reads the cameras first and the layers second from one stream. If
    // the camera record fails, the layers are not read.
    bool load(const std::string& bytes) {
        layers.reset();
        cameras.reset();
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        return cameras.load(in) && layers.load(in);
    }
    // Writes in the same order that load reads, so the output of saved can be loaded back.
    std::string saved() {
        kelp::io::ByteArrayOutputStream out;
        cameras.save(out);
        layers.save(out);
        return {reinterpret_cast<const char*>(out.data()), out.size()};
    }
    std::shared_ptr<nov::Mesh3DLayer> mesh(std::int32_t id) {
        return std::dynamic_pointer_cast<nov::Mesh3DLayer>(layers.findLayer(id));
    }

    // Declared first, so it is in effect while every later member is built and until after they
    // are all destroyed.
    kelp::ScopedAcpForTesting acp{932};
    quaven::test::ScratchDir dir;
    nov::QelReader reader;
    nov::Camera3DManager cameras;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> area;
    nov::LayerManager layers;
};

TEST(Scene3DRecordSeedCorpus, MatchesTheFixtureWriter) {
    quaven::test::checkSeedCorpus("scene3drecords", quaven::fixtures::scene3dRecordSeeds());
}

// For every seed: load it, paint each mesh layer into a small 160 x 120 image, then save and load
// the saved bytes once more.
TEST(Scene3DRecordSeedCorpus, SeedsLoadPaintAndLoadBack) {
    for (const auto& [name, bytes] : quaven::fixtures::scene3dRecordSeeds()) {
        SCOPED_TRACE(name);
        RecordedScene s;
        ASSERT_TRUE(s.load(bytes));
        for (const auto& [id, info] : s.layers.layers()) {
            // Only mesh layers are painted; the other layers are skipped.
            if (auto* mesh = dynamic_cast<nov::Mesh3DLayer*>(info->layer.get())) {
                std::shared_ptr<kelp::image::Image> target =
                    kelp::image::newImageBARGB(160, 120, true);
                kelp::screen2d::Canvas canvas(target, nullptr);
                mesh->paintSelf(canvas);
            }
        }
        const std::string first = s.saved();
        ASSERT_TRUE(s.load(first));
    }

    // A fresh scene checks named seeds value by value.
    RecordedScene s;
    ASSERT_TRUE(s.load(quaven::fixtures::scene3dRecordSeeds().at("two-cameras")));
    ASSERT_TRUE(s.cameras.findCamera(7));
    EXPECT_EQ(s.cameras.findCamera(7)->viewLeft, 100);
    ASSERT_TRUE(s.mesh(3));
    EXPECT_TRUE(s.mesh(3)->model()) << "the cube loads from its archive";
    EXPECT_EQ(s.mesh(3)->cameraId(), 7);
    EXPECT_FALSE(s.mesh(3)->bounds().isEmpty()) << "the cube is in front of its camera";

    // The same scene is loaded again; load clears both managers first.
    ASSERT_TRUE(s.load(quaven::fixtures::scene3dRecordSeeds().at("out-of-range")));
    ASSERT_TRUE(s.mesh(7));
    EXPECT_FALSE(s.mesh(7)->model()) << "an image is not a model";
    ASSERT_TRUE(s.mesh(4));
    EXPECT_TRUE(s.mesh(4)->bounds().isEmpty()) << "NaN and infinite places show nothing";
}

} // namespace
