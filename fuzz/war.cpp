// Reads arbitrary bytes as a "war " sound archive: opens the first entries, reads every frame
// of each and seeks about.
#include "media/dsound/warfilereader.h"
#include "soundfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::ScratchInput input("war", data, size);
    volatile unsigned sink = 0;
    for (std::int32_t index = 0; index < 5; ++index) {
        kelp::dsound::WarFileReader reader;
        if (reader.open(input.path(), index)) {
            sink = sink + quaven::fuzz::drain(reader);
        }
    }
    return 0;
}
