// Loads arbitrary bytes as the 3D part of a saved game, as a game load reads it: the camera
// manager's record, then the layer manager's record ("LayM") with camera layers ("Camr") and
// mesh layers ("M3DL"), against a scenario with a real model, its texture, an image that is
// not a model and a broken model. Every mesh layer that loads is painted into a small canvas.
// What loads is saved, and that must load back.
#include "fixtures/scene3drecordseeds.h"
#include "imagemodel/image.h"
#include "layers/camera3d.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "scenario/qelreader.h"
#include "scene3d/camera3dlayer.h"
#include "scene3d/mesh3dlayer.h"
#include "scratchfile.h"
#include "screen/canvas.h"
#include "screen/component.h"
#include "silence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct World {
    World() : files("scene3d", quaven::fixtures::scene3dRecordScenarioFiles()), cameras(640, 480) {
        if (!reader.read(files.path() + "/scene.qel5")) {
            std::abort();
        }
        area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        area->setVisible(true);
        layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
        layers.registerLayerType(std::make_shared<nov::Camera3DLayerType>(&cameras));
        layers.registerLayerType(std::make_shared<nov::Mesh3DLayerType>(&reader, &cameras));
    }
    ~World() { reset(); }

    void reset() {
        layers.reset();
        cameras.reset();
    }
    // Both records from one stream; false when either does not load.
    bool load(const std::uint8_t* data, std::size_t size) {
        reset();
        kelp::io::MemoryInputStream in(data, size);
        try {
            return cameras.load(in) && layers.load(in);
        } catch (const kelp::io::IOException&) {
            return false;
        }
    }
    void paint() {
        for (const auto& [id, info] : layers.layers()) {
            if (auto* mesh = dynamic_cast<nov::Mesh3DLayer*>(info->layer.get())) {
                std::shared_ptr<kelp::image::Image> target =
                    kelp::image::newImageBARGB(160, 120, true);
                kelp::screen2d::Canvas canvas(target, nullptr);
                mesh->paintSelf(canvas);
            }
        }
    }

    quaven::fuzz::ScratchDirectory files;
    nov::QelReader reader;
    nov::Camera3DManager cameras;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> area;
    nov::LayerManager layers;
};

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::silenceMessages();
    kelp::ScopedAcpForTesting acp(932);
    World& w = world();
    if (w.load(data, size)) {
        w.paint();
        kelp::io::ByteArrayOutputStream out;
        w.cameras.save(out);
        w.layers.save(out);
        if (!w.load(out.data(), out.size())) {
            std::abort();
        }
        w.paint();
    }
    w.reset();
    return 0;
}
