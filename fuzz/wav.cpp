// Reads arbitrary bytes as a PCM wave file: opens it, reads every frame and seeks about.
#include "media/dsound/wavfile.h"
#include "soundfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::ScratchInput input("wav", data, size);
    kelp::dsound::PlainWavFileReader reader;
    volatile unsigned sink = 0;
    if (reader.open(input.path())) {
        sink = sink + quaven::fuzz::drain(reader);
    }
    return 0;
}
