// Loads arbitrary bytes as one of the records of the effects side, as a game load reads them,
// and writes it back: the first byte selects a filter sequence (0), the graph area's record (1)
// or the screen area's record (2). Malformed records fail with a null or false result or a
// stream exception, never otherwise.
#include "layers/grapharea.h"
#include "layers/imageeffector.h"
#include "layers/imagefilter.h"
#include "layers/screenarea.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/logsink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    kelp::core::setDebugStringSink([](const std::string&) {});
    kelp::io::MemoryInputStream in(data + 1, size - 1);
    kelp::io::ByteArrayOutputStream out;
    nov::ImageEffector effector(32, 24);
    try {
        switch (data[0] % 3) {
        case 0:
            if (auto sequence = nov::imagefilter::FilterSequence::read(in, nullptr)) {
                sequence->write(out, nullptr);
                auto picture = kelp::image::newImageBARGB(8, 6, true);
                auto result = sequence->prepare(std::move(picture));
                if (result) {
                    sequence->update(-result->originX, -result->originY, result->width,
                                     result->height);
                }
            }
            break;
        case 1: {
            auto graph = kelp::imagecompo::makeComponent<nov::GraphArea>(nullptr, &effector);
            if (graph->load(in)) {
                graph->saveRecord(out);
            }
            graph->reset();
            break;
        }
        default: {
            auto screen = kelp::imagecompo::makeComponent<nov::ScreenArea>(&effector);
            if (screen->load(in)) {
                screen->save(out);
            }
            break;
        }
        }
    } catch (const kelp::io::IOException&) {
    }
    return 0;
}
