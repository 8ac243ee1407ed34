// Reads arbitrary bytes as an "iar " archive resource: loads the first images (with and without
// the extension record), then touches every pixel of what was built so that the sanitizers see
// any image whose geometry does not fit its memory.
#include "image/iarreader.h"
#include "imagefuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::FuzzModule module("IAR", {data, size});
    volatile unsigned sink = 0;
    for (int32_t n = 0; n < 4; ++n) {
        auto image = kelp::image::loadIarFromResource("FUZZ", &module, n, (n & 1) != 0);
        if (image) {
            sink = sink + quaven::fuzz::touch(*image);
        }
    }
    return 0;
}
