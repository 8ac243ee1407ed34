/*
 * Allocates and clears the depth store. clearRect clips its rectangle to the buffer in 64-bit
 * arithmetic before filling any rows.
 */
#include "raster/depthbuffer.h"

#include <algorithm>
#include <new>

namespace kelp::gl {

DepthBuffer::DepthBuffer(int32_t w, int32_t h) {
    if (w < 0 || h < 0) {
        throw std::bad_alloc();
    }
    // The product is formed in 64 bits, so it cannot wrap: 32768 x 32768 x 4 = 2^32 exceeds
    // UINT32_MAX and throws.
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4u;
    if (bytes > UINT32_MAX) {
        throw std::bad_alloc();
    }
    block.reset(new int32_t[size_t(w) * size_t(h)]);
    pixels = block.get();
    pitch = 4 * w;
    width = w;
    height = h;
}

void DepthBuffer::clear() {
    for (int32_t y = 0; y < height; ++y) {
        std::fill_n(row(y), width, kFar);
    }
}

void DepthBuffer::clearRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    // x + w is formed in 64 bits: x = 2147483000 and w = 1000 would wrap in 32 bits, but here they
    // simply clamp to width.
    const int64_t x1 = std::min<int64_t>(int64_t(x) + w, width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + h, height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    for (int64_t r = y0; r < y1; ++r) {
        std::fill_n(row(int32_t(r)) + x0, x1 - x0, kFar);
    }
}

} // namespace kelp::gl
