#pragma once

// The per-pixel depth store of depth-tested drawing: one signed 32-bit depth per destination
// pixel, smaller is nearer, 2147483647 (kFar) is the cleared value. Rows are pitch bytes apart
// (4 x width). Held through shared pointers by the canvas that owns it.

#include <cstdint>
#include <memory>

namespace kelp::gl {

class DepthBuffer {
public:
    static constexpr int32_t kFar = 2147483647;

    // Allocates width x height entries, not initialised. Negative sizes, or a byte count that
    // does not fit in 32 bits (2^30 entries or more), throw std::bad_alloc.
    DepthBuffer(int32_t width, int32_t height);
    DepthBuffer(const DepthBuffer&) = delete;
    DepthBuffer& operator=(const DepthBuffer&) = delete;

    // Sets every entry of every row to kFar.
    void clear();
    // Sets the entries of the rectangle, clipped to the buffer, to kFar.
    void clearRect(int32_t x, int32_t y, int32_t w, int32_t h);

    int32_t* row(int32_t y) const {
        return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                          ptrdiff_t(pitch) * y);
    }

    std::unique_ptr<int32_t[]> block;
    int32_t* pixels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace kelp::gl

namespace kelp::imagecompo {
using DepthBuffer = kelp::gl::DepthBuffer;
} // namespace kelp::imagecompo
