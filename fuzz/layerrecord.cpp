// Loads arbitrary bytes as the layer manager's saved record ("LayM" with its image layer,
// user-command button and audio layer records and their filter lists) against a small scenario
// with three image resources and the user commands "On" and "Off". What loads is saved again,
// and that record must load back.
#include "enginecore/usercmd.h"
#include "fixtures/layerrecordseeds.h"
#include "holderrecords.h"
#include "layers/audiolayer.h"
#include "layers/imagelayer.h"
#include "layers/layermanager.h"
#include "layers/usercmdlayer.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "scenario/qelreader.h"
#include "scratchfile.h"
#include "screen/component.h"
#include "silence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class IdleCmd : public nov::UserCmd {
public:
    explicit IdleCmd(std::string name) : UserCmd(std::move(name)) {}
    void run() override { finish(true); }
};

struct World {
    World() : files("layers", quaven::fixtures::layerRecordScenarioFiles()) {
        if (!reader.read(files.path() + "/layers.qel5")) {
            std::abort();
        }
        area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        area->setVisible(true);
        layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
        layers.registerLayerType(std::make_shared<nov::ImageLayerType>(&reader, nullptr));
        commands.addCmd(std::make_shared<IdleCmd>("On"));
        commands.addCmd(std::make_shared<IdleCmd>("Off"));
        layers.registerLayerType(std::make_shared<nov::UserCmdLayerType>(
            &reader, nullptr, &commands, kelp::imagecompo::makeComponent<nov::ToolTip>()));
        layers.registerLayerType(std::make_shared<nov::AudioLayerType>(nullptr));
    }
    ~World() { layers.reset(); }

    quaven::fuzz::ScratchDirectory files;
    nov::QelReader reader;
    nov::UserCmdManager commands;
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
    if (quaven::fuzz::loadHolderRecord(w.layers, data, size)) {
        quaven::fuzz::saveAndLoadBack(w.layers);
    }
    w.layers.reset();
    return 0;
}
