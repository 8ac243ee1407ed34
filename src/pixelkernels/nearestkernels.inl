// The kernel templates of nearestkernels.h.

#include "pixelkernels/lanemath.h"

#include <cstddef>

namespace kelp::image {

template <int SrcBytes, int DstBytes, typename PixelFn>
void blitOpacityRows(KELP_BLIT_ARGS, PixelFn pixel) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = lanes::rowAt(dst, dstPitch, y);
        const uint8_t* s = lanes::rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < width; ++x, d += DstBytes, s += SrcBytes) {
            pixel(d, s);
        }
    }
}

// One axis of the DDA: the source index of the first drawn position (margin m of a scaled
// length D over a source length S) is floor(m * S / D) with the error (m * S) mod D; each step
// adds S to the error and moves the source on once per D it holds (split into the whole steps
// S / D and the remainder S mod D, so the loop has no division and no inner loop).
struct NearestDda {
    NearestDda(int32_t margin, int32_t sourceLength, int32_t scaledLength)
        : scaled(uint32_t(scaledLength)), whole(uint32_t(sourceLength) / uint32_t(scaledLength)),
          part(uint32_t(sourceLength) % uint32_t(scaledLength)) {
        const uint64_t p = uint64_t(uint32_t(margin)) * uint32_t(sourceLength);
        index = int64_t(p / scaled);
        error = uint32_t(p % scaled);
    }
    void step() {
        index += whole;
        error += part;
        if (error >= scaled) {
            error -= scaled;
            ++index;
        }
    }
    uint32_t scaled, whole, part;
    int64_t index;
    uint32_t error;
};

template <int SrcBytes, int DstBytes, typename PixelFn>
void stretchNearest(KELP_NEAREST_ARGS, PixelFn pixel) {
    if (scaledWidth <= 0 || scaledHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || left < 0 ||
        top < 0 || right < 0 || bottom < 0) {
        return;
    }
    const int64_t rows = int64_t(scaledHeight) - top - bottom;
    const int64_t columns = int64_t(scaledWidth) - left - right;
    if (rows <= 0 || columns <= 0) {
        return;
    }
    NearestDda row(top, srcHeight, scaledHeight);
    uint8_t* d0 = lanes::rowAt(dst, dstPitch, top) + ptrdiff_t(left) * DstBytes;
    for (int64_t i = 0; i < rows; ++i, row.step(), d0 += dstPitch) {
        const uint8_t* s = src + ptrdiff_t(srcPitch) * row.index;
        NearestDda column(left, srcWidth, scaledWidth);
        uint8_t* d = d0;
        for (int64_t j = 0; j < columns; ++j, column.step(), d += DstBytes) {
            pixel(d, s + ptrdiff_t(column.index) * SrcBytes);
        }
    }
}

} // namespace kelp::image
