// Reads arbitrary bytes as an object graph into a fixed set of scenario types, then the
// reference records that may follow it, and writes what was read back out.
#include "everysafepoint.h"
#include "../tools/fixtures/graphtypes.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/objectreaderkelpiostream.h"
#include "scenario/vm/objectreader.h"
#include "scenario/vm/objectwriter.h"
#include "scenario/vm/vmexception.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::passAtEverySafePoint();
    static const auto types = quaven::fixtures::graphFuzzTypes();
    kelp::io::MemoryInputStream in(data, size);
    nov::ObjectReaderKelpIOStreamBase source(in);
    drovm::ObjectReader reader(source, *types);
    std::vector<drovm::ObjectReader::Reference> references;
    try {
        reader.readAll();
        for (int i = 0; i < 8; ++i) {
            references.push_back(reader.readReference());
        }
    } catch (const drovm::VMException&) {
    } catch (const kelp::io::IOException&) {
    }
    try {
        kelp::io::ByteArrayOutputStream out;
        drovm::ObjectWriter writer(*types, out);
        for (std::uint32_t i = 0; i < reader.objectCount(); ++i) {
            writer.addObject(reader.objectAt(i).get());
        }
        writer.finish();
        for (const auto& reference : references) {
            writer.writeReference({reference.object.get(), reference.offset, reference.type});
        }
    } catch (const drovm::VMException&) {
    } catch (const kelp::io::IOException&) {
    }
    // Objects read from a graph may refer to each other in cycles, which reference counting
    // never frees: cut every link before the reader goes.
    std::vector<drovm::ObjectPtr> objects;
    for (std::uint32_t i = 0; i < reader.objectCount(); ++i) {
        objects.push_back(reader.objectAt(i));
    }
    for (const auto& object : objects) {
        drovm::releaseContainedReferences(object.get(), 0, object->type().get());
        std::memset(object->data(), 0, static_cast<std::size_t>(object->dataSize()));
    }
    return 0;
}
