// Loads arbitrary bytes as the layer manager's saved record ("LayM" with its image layer
// records and their filter lists) against a small scenario with three image resources. What
// loads is saved again, and that record must load back.
#include "fixtures/layerrecordseeds.h"
#include "layers/imagelayer.h"
#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "scenario/qelreader.h"
#include "screen/component.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct World {
    World() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quaven-fuzz-layers-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory = pattern;
        for (const auto& [name, bytes] : quaven::fixtures::layerRecordScenarioFiles()) {
            const std::string path = directory + "/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
                std::abort();
            }
            std::fclose(f);
            files.push_back(path);
        }
        if (!reader.read(directory + "/layers.qel5")) {
            std::abort();
        }
        area = kelp::imagecompo::makeComponent<kelp::imagecompo::Component>();
        area->setVisible(true);
        layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
        layers.registerLayerType(std::make_shared<nov::ImageLayerType>(&reader, nullptr));
    }
    ~World() {
        layers.reset();
        for (const std::string& f : files) {
            ::unlink(f.c_str());
        }
        ::rmdir(directory.c_str());
    }

    bool load(const std::uint8_t* data, std::size_t size) {
        layers.reset();
        kelp::io::MemoryInputStream in(data, size);
        try {
            return layers.load(in);
        } catch (const kelp::io::IOException&) {
            return false;
        }
    }

    std::string directory;
    std::vector<std::string> files;
    nov::QelReader reader;
    kelp::imagecompo::Ref<kelp::imagecompo::Component> area;
    nov::LayerManager layers;
};

World& world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        kelp::core::setDebugStringSink([](const std::string&) {});
        return true;
    }();
    (void)silenced;
    kelp::ScopedAcpForTesting acp(932);
    World& w = world();
    if (w.load(data, size)) {
        kelp::io::ByteArrayOutputStream out;
        w.layers.save(out);
        if (!w.load(out.data(), out.size())) {
            std::abort();
        }
    }
    w.layers.reset();
    return 0;
}
