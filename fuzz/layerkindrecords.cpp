// Loads arbitrary bytes as one of the saved records of the layer kinds, as a game load reads
// them, and writes it back: the first byte selects the layer animations' record (0) with layers
// 1 to 4 present, a colour (1), adjustment (2), composite (3) or text layer (4). Malformed
// records fail with a null or false result or a stream exception, never otherwise.
#include "layers/adjustmentlayer.h"
#include "layers/colorlayer.h"
#include "layers/compositelayer.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/layermanager.h"
#include "layers/textlayer.h"
#include "platform/frame/messagepump.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/logsink.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void roundTrip(nov::ManagedLayerType& type, kelp::io::InputStream& in) {
    if (auto layer = type.createLayerFromRecord(in)) {
        kelp::io::ByteArrayOutputStream out;
        layer->save(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    kelp::core::setDebugStringSink([](const std::string&) {});
    kelp::io::MemoryInputStream in(data + 1, size - 1);
    try {
        switch (data[0] % 5) {
        case 0: {
            nov::LayerManager layers;
            for (std::int32_t id = 1; id <= 4; ++id) {
                layers.addLayer(nov::makeComponentLayer<nov::ColorLayer>(), false, id);
            }
            nov::DynamicLayerController controller(&layers, nullptr);
            if (controller.load(in)) {
                auto& manager = controller.animationManager();
                manager.tick(static_cast<std::int64_t>(kelp::core::getTimerRunTime()),
                             static_cast<std::int64_t>(kelp::core::getTimerRunTime()));
                kelp::io::ByteArrayOutputStream out;
                controller.save(out);
            }
            controller.reset();
            break;
        }
        case 1: {
            nov::ColorLayerType type;
            roundTrip(type, in);
            break;
        }
        case 2: {
            nov::AdjustmentLayerType type;
            roundTrip(type, in);
            break;
        }
        case 3: {
            nov::CompositeLayerType type(nullptr, nullptr);
            roundTrip(type, in);
            break;
        }
        default: {
            nov::TextLayerType type(nullptr, nullptr, nullptr);
            roundTrip(type, in);
            break;
        }
        }
    } catch (const kelp::io::IOException&) {
    }
    kelp::core::MessagePump::instance().deliverAll();
    return 0;
}
