// Reads arbitrary bytes as an "SGF0" container resource (the first images) and as one record,
// then touches every pixel of what was built so that the sanitizers see any image whose
// geometry does not fit its memory.
#include "image/sgfreader.h"
#include "imagefuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::FuzzModule module("SGF", {data, size});
    volatile unsigned sink = 0;
    for (int32_t n = 0; n < 4; ++n) {
        if (auto image = kelp::image::loadSgfFromResource("FUZZ", &module, n)) {
            sink = sink + quaven::fuzz::touch(*image);
        }
    }
    if (auto image = kelp::image::createImageFromSgfRecord(data, size)) {
        sink = sink + quaven::fuzz::touch(*image);
    }
    return 0;
}
