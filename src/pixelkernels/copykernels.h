#pragma once

// Row kernels that move pixels without blending: copies for every bit depth, conversions
// between 24-bit and 32-bit pixels, solid fills, the keep-alpha colour fill of 32-bit images
// and the inversion of 24-bit rectangles.
//
// Every kernel takes the destination pointer and pitch, then (where there is one) the source
// pointer and pitch, then the width and height, then its parameters. Pitches are in bytes and
// may be negative (bottom-up images). A width or height of 0 or less does nothing. Pixels are
// B, G, R (24-bit), B, G, R, A (32-bit) or one byte (8-bit) in memory.

#include "imagemodel/pixeltypes.h"

#include <cstdint>

namespace kelp::image {

// Copies n bytes per row for h rows.
void copyRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t n,
              int32_t h);
// The same bytes (both copy through the C library: once when the rows are contiguous, else row
// by row).
void copyRowsMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t n,
                 int32_t h);
void copyRowsMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                       int32_t n, int32_t h);

// 32-bit source pixels give their B, G, R to 24-bit destination pixels: with the hand-written
// kernels allowed in SSE2 or AVX2 (streams::packRgb), else by the scalar twin, with the same bytes.
void convertArgb32ToRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                          int32_t w, int32_t h);
void convertArgb32ToRgb24Scalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                int32_t srcPitch, int32_t w, int32_t h);
// 24-bit source pixels are written to the B, G, R of 32-bit pixels; the alpha is left.
void convertRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                          int32_t w, int32_t h);
// 32-bit to 32-bit: B, G, R copied, the destination's alpha left.
void copyColorArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                     int32_t w, int32_t h);
// 24-bit source pixels become 32-bit pixels with alpha 255 (the hand-written form of the opaque
// 24-onto-32 draw; its portable twin is rowsRgb24ToArgb32Opaque).
void convertRgb24ToArgb32Opaque(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                int32_t srcPitch, int32_t w, int32_t h);
void convertRgb24ToArgb32OpaqueScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                      int32_t srcPitch, int32_t w, int32_t h);

// Every pixel becomes the colour's B, G, R.
void fillRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour);
// Every pixel becomes the colour word, alpha included.
void fillArgb32(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour);
// Every byte becomes the value's low byte.
void fillGray8(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, int32_t value);
// Every pixel's B, G, R become the colour's; alpha bytes are left.
void fillColorKeepAlphaArgb32(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour);
// Every byte of the 3 * w bytes of each row is complemented.
void invertRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);

} // namespace kelp::image
