// Reads arbitrary bytes as a compressed wave file: opens it through the decoders, reads every
// frame and seeks about.
#include "media/dsound/acmwavfilereader.h"
#include "soundfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::ScratchInput input("acmwav", data, size);
    kelp::dsound::AcmWavFileReader reader;
    volatile unsigned sink = 0;
    if (reader.open(input.path())) {
        sink = sink + quaven::fuzz::drain(reader);
    }
    return 0;
}
