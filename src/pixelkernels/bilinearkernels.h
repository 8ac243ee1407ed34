#pragma once

// Hand-written ("MMX") bilinear kernels of the transformed draw, with their ...MmxScalar
// twins (the same bytes, one channel at a time). The caller builds the column and row tables
// (StretchWeights entries: 16.16 source positions, clamped so that the last column or row has
// weight 0) and chooses between these and the portable kernels of filteredstretch.h.
//
// Arguments: destination pointer at the first drawn pixel and its pitch, the drawn width and
// height, source pixel (0, 0) and its pitch, the column table and the row table (one entry per
// drawn column and row), the opacity where the kernel has one (1..254, low byte used), and for
// the row-buffered (Rows) variants two row buffers of 4 bytes per drawn column each.
//
// Sampling, per byte (alpha included for 32-bit sources): mix(p, q, f) = p + floor((q - p) * f
// / 65536); both weights: mix(mix(p00, p01, fx), mix(p10, p11, fx), fy); a zero weight skips
// its mix and never reads the neighbour. Writes of the sampled pixel v:
//   bilinearRgb24                      v
//   bilinearArgb32OverRgb24            lerp(d, v, va) for every alpha (no test for 0 or 255)
//   bilinearRgb24ToArgb32              v with alpha 255
//   bilinearCompositeArgb32            va 0: unchanged; 255 or da 0: v; else the composite
//   bilinearRgb24Opacity               lerp(d, v, o)
//   bilinearArgb32OverRgb24Opacity     lerp(d, v, (va * o) >> 8)
//   bilinearCompositeRgb24Opacity      the composite with a = o
//   bilinearCompositeArgb32Opacity     va 0: unchanged; else the composite with (va * o) >> 8
// lerp is d + floor((v - d) * a / 256); the composite is that of compositekernels32.h. The
// Rows variants keep horizontally resampled source rows in the two buffers (reusing them while
// the vertical scale enlarges) and write the same pixels as the direct kernels.

#include <cstdint>

namespace kelp::image {

#define KELP_BILINEAR_ARGS                                                                         \
    uint8_t *dst, int32_t dstPitch, int32_t w, int32_t h, const uint8_t *src, int32_t srcPitch,    \
        const int32_t *columns, const int32_t *rows

#define KELP_BILINEAR_KERNEL(name)                                                                 \
    void name##Mmx(KELP_BILINEAR_ARGS);                                                            \
    void name##MmxScalar(KELP_BILINEAR_ARGS)
#define KELP_BILINEAR_KERNEL_OPACITY(name)                                                         \
    void name##Mmx(KELP_BILINEAR_ARGS, int32_t opacity);                                           \
    void name##MmxScalar(KELP_BILINEAR_ARGS, int32_t opacity)
#define KELP_BILINEAR_ROWS_KERNEL(name)                                                            \
    void name##Mmx(KELP_BILINEAR_ARGS, uint8_t* buffer0, uint8_t* buffer1);                        \
    void name##MmxScalar(KELP_BILINEAR_ARGS, uint8_t* buffer0, uint8_t* buffer1)
#define KELP_BILINEAR_ROWS_KERNEL_OPACITY(name)                                                    \
    void name##Mmx(KELP_BILINEAR_ARGS, int32_t opacity, uint8_t* buffer0, uint8_t* buffer1);       \
    void name##MmxScalar(KELP_BILINEAR_ARGS, int32_t opacity, uint8_t* buffer0, uint8_t* buffer1)

KELP_BILINEAR_KERNEL(bilinearRgb24);
KELP_BILINEAR_KERNEL(bilinearArgb32OverRgb24);
KELP_BILINEAR_KERNEL(bilinearRgb24ToArgb32);
KELP_BILINEAR_KERNEL(bilinearCompositeArgb32);
KELP_BILINEAR_KERNEL_OPACITY(bilinearRgb24Opacity);
KELP_BILINEAR_KERNEL_OPACITY(bilinearArgb32OverRgb24Opacity);
KELP_BILINEAR_KERNEL_OPACITY(bilinearCompositeRgb24Opacity);
KELP_BILINEAR_KERNEL_OPACITY(bilinearCompositeArgb32Opacity);

KELP_BILINEAR_ROWS_KERNEL(bilinearRowsRgb24);
KELP_BILINEAR_ROWS_KERNEL(bilinearRowsArgb32OverRgb24);
KELP_BILINEAR_ROWS_KERNEL_OPACITY(bilinearRowsRgb24Opacity);
KELP_BILINEAR_ROWS_KERNEL_OPACITY(bilinearRowsArgb32OverRgb24Opacity);

#undef KELP_BILINEAR_KERNEL
#undef KELP_BILINEAR_KERNEL_OPACITY
#undef KELP_BILINEAR_ROWS_KERNEL
#undef KELP_BILINEAR_ROWS_KERNEL_OPACITY

// The sampling arithmetic of one byte lane: p + floor((q - p) * f / 65536) as 16-bit lanes
// compute it (an unsigned high product corrected for a negative difference).
inline uint8_t bilinearMixLane(uint8_t p, uint8_t q, uint16_t f) {
    const uint16_t diff = uint16_t(int32_t(q) - int32_t(p));
    uint16_t high = uint16_t((uint32_t(diff) * f) >> 16);
    if (q < p) {
        high = uint16_t(high - f);
    }
    return uint8_t(uint16_t(p + high));
}

} // namespace kelp::image
