// Reads arbitrary bytes as a compiled scenario file, then uses what was read the way the
// player does: options, resources, variables with a save and load of them, and code positions.
#include "everysafepoint.h"
#include "platform/text/acpoverride.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/codepointer.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/vmexception.h"
#include "scratchfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// One scratch file for every input, removed at exit.
const std::string& scratchPath() {
    static const quaven::fuzz::ScratchFile file("qel5");
    return file.path();
}

void useScenario(const std::shared_ptr<nov::QelReader>& reader) {
    using nov::QelOptionMap;
    std::size_t sink = 0;
    sink += std::string(nov::QelReader::getOptionString("Title", reader.get(), "")).size();
    sink += static_cast<std::size_t>(nov::QelReader::getOptionInt("CPM_COUNT", 0, reader.get()));
    sink += QelOptionMap::getString("Manufacturer",
                                    nov::QelReader::getOptionMap(reader.get(), "Registry"), "")
                .size();
    for (std::size_t i = 0; i < reader->resourceCount() && i < 64; ++i) {
        const nov::ResourceEntry* entry = reader->getResource(static_cast<std::int32_t>(i));
        if (auto path = reader->getResourceFullPath(*entry)) {
            sink += path->size();
        }
        sink += static_cast<std::size_t>(nov::getArcIndex(*entry));
        kelp::io::ByteArrayOutputStream out;
        reader->writeResourceRef(out, static_cast<std::int32_t>(i));
        kelp::io::MemoryInputStream in(out.data(), out.size());
        sink += static_cast<std::size_t>(reader->readResourceRef(in));
    }

    try {
        nov::VariableManager variables(reader);
        // Saving goes through a byte buffer that grows by a fixed step, which takes time
        // quadratic in the size for very large variables: keep to sizes a scenario really has.
        const std::int64_t limit = 4 << 20;
        if (variables.gameRoot()->dataSize() <= limit &&
            variables.systemRoot()->dataSize() <= limit) {
            kelp::io::ByteArrayOutputStream out;
            variables.gameContextHolder().save(out);
            variables.systemContextHolder().save(out);
            kelp::io::MemoryInputStream in(out.data(), out.size());
            variables.gameContextHolder().reset();
            variables.gameContextHolder().load(in);
            variables.systemContextHolder().load(in);
        }
    } catch (const drovm::VMException&) {
    } catch (const kelp::io::IOException&) {
    }

    auto length = static_cast<std::int32_t>(reader->codeLength());
    for (std::int32_t position : {-1, 0, length / 3, length / 2, length - 1, length}) {
        try {
            kelp::io::ByteArrayOutputStream out;
            nov::writeCodePointer(out, *reader, position);
            kelp::io::MemoryInputStream in(out.data(), out.size());
            sink += static_cast<std::size_t>(nov::readCodePointer(in, *reader));
        } catch (const kelp::io::IOException&) {
        }
    }
    volatile std::size_t keep = sink;
    (void)keep;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::passAtEverySafePoint();
    kelp::ScopedAcpForTesting acp(932);
    const std::string& path = scratchPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    auto reader = std::make_shared<nov::QelReader>();
    if (reader->read(path)) {
        useScenario(reader);
        reader->reload();
    }
    return 0;
}
