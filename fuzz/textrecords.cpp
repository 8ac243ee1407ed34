// Loads arbitrary bytes as a message history record (and lays the history out as its window
// does) or a text area record "TxAL" (the first byte chooses: 'H' the history, anything else
// the text area) as a game load reads them. What loads is saved again, and that record must
// load back. Malformed records fail with a false result or a stream exception, never otherwise.
#include "fixtures/layerrecordseeds.h"
#include "fixtures/textrecordseeds.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "scenario/qelreader.h"
#include "services/history/messagehistorylayout.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textservices.h"
#include "scratchfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct World {
    World() : files("text", quaven::fixtures::layerRecordScenarioFiles()) {
        directory = files.path();
        reader = std::make_shared<nov::QelReader>();
        if (!reader->read(directory + "/layers.qel5")) {
            std::abort();
        }
        services.speed = std::make_shared<nov::UserMessageSpeed>();
        services.history = std::make_shared<nov::MessageHistoryBuffer>();
        services.fontMap = std::make_shared<nov::VirtualFontNameTable>();
        services.resources = reader;
        type = std::make_unique<nov::textarealayer::TextAreaLayerType>(reader.get(), nullptr,
                                                                       services);
    }

    quaven::fuzz::ScratchDirectory files;
    std::string directory;
    kelp::ScopedAcpForTesting acp{932};
    std::shared_ptr<nov::QelReader> reader;
    nov::textarealayer::TextAreaServices services;
    std::unique_ptr<nov::textarealayer::TextAreaLayerType> type;
};

World& world() {
    static World w;
    return w;
}

void history(const std::uint8_t* data, std::size_t size) {
    nov::MessageHistoryBuffer buffer(quaven::fixtures::kTextRecordHistoryCapacity);
    kelp::io::MemoryInputStream in(data, size);
    try {
        if (!buffer.load(in)) {
            return;
        }
    } catch (const kelp::io::IOException&) {
        return;
    }
    // The history window lays out whatever a loaded history holds.
    {
        nov::MessageHistoryLayouter layouter(nullptr, nullptr, {});
        layouter.layoutBuffer(buffer);
    }
    // A loaded history takes new records and saves a record that loads back.
    buffer.appendText("z");
    buffer.beginRecord(nov::MessageHistoryBuffer::kMessageBegin);
    buffer.writeIntPairRecord(1, 2);
    kelp::io::ByteArrayOutputStream out;
    buffer.save(out);
    nov::MessageHistoryBuffer again(quaven::fixtures::kTextRecordHistoryCapacity);
    kelp::io::MemoryInputStream back(out.data(), out.size());
    if (!again.load(back)) {
        std::abort();
    }
}

void textArea(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    kelp::io::MemoryInputStream in(data, size);
    std::shared_ptr<nov::ManagedLayer> layer;
    try {
        layer = w.type->createLayerFromRecord(in);
    } catch (const kelp::io::IOException&) {
        return;
    }
    if (!layer) {
        return;
    }
    auto* area = static_cast<nov::textarealayer::TextAreaLayer*>(layer.get());
    area->update();
    area->revealAll();
    kelp::io::ByteArrayOutputStream out;
    layer->save(out);
    kelp::io::MemoryInputStream back(out.data(), out.size());
    if (!w.type->createLayerFromRecord(back)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] == 'H') {
        history(data + 1, size - 1);
    } else {
        textArea(data + 1, size - 1);
    }
    return 0;
}
