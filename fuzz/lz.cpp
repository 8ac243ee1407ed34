// Decodes arbitrary bytes as an LZ stream: the first two bytes (little-endian) give the size of
// the output buffer, the rest is the stream. The output buffer is exactly that size, so that a
// write past it is caught.
#include "image/lzdecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t outSize = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    const std::uint8_t* stream = data + 2;
    const std::size_t streamSize = size - 2;
    std::vector<std::uint8_t> out(outSize);
    std::size_t written = 0, consumed = 0;
    const bool ok =
        kelp::image::decompressLz(stream, streamSize, out.data(), outSize, &written, &consumed);
    if (written > outSize || consumed > streamSize) {
        std::abort();
    }
    if (kelp::image::decompressLzExact(stream, streamSize, out.data(), outSize) !=
        (ok && written == outSize)) {
        std::abort();
    }
    return 0;
}
