#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace kelp::imagecompo {

// A 32-bit depth per pixel for depth-tested drawing. Smaller is nearer; 2147483647 is the far
// value. Held through shared pointers; the entries are released with the buffer.
class DepthBuffer {
public:
    // width x height entries, not initialised. A buffer whose byte count does not fit in 32 bits
    // (2^30 entries or more), or a negative size, cannot be made: std::bad_alloc.
    DepthBuffer(int32_t w, int32_t h) {
        if (w < 0 || h < 0 || uint64_t(w) * uint64_t(h) * 4 > UINT32_MAX) {
            throw std::bad_alloc();
        }
        block.reset(new int32_t[size_t(w) * size_t(h)]);
        pixels = block.get();
        pitch = 4 * w;
        width = w;
        height = h;
    }

    // Every entry of every row to the far value.
    void clear() {
        for (int32_t row = 0; row < height; ++row) {
            int32_t* p = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                                    std::ptrdiff_t(row) * pitch);
            for (int32_t i = 0; i < width; ++i) {
                p[i] = 2147483647;
            }
        }
    }

    std::unique_ptr<int32_t[]> block;
    int32_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace kelp::imagecompo
