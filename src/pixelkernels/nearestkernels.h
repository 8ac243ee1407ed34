#pragma once

// Native-size opacity blits and nearest-neighbour stretches for the cells without a
// hand-written form: 8-bit grey sources and 32-bit destinations (and the opaque 24-bit
// stretch of drawImageStretchOpaque).
//
// Blits (blitOpacityRows): destination address of the first pixel and pitch, width, height,
// source address of the first pixel and pitch, and the opacity (1..254, low byte used) for the
// opacity members. Rows top to bottom, pixels left to right.
//
// Stretches (stretchNearest): destination address of the top-left pixel of the whole scaled
// rectangle and pitch, the scaled width W and height H, the source address of the top-left
// pixel of the source rectangle and pitch, the source width w and height h, the clip margins
// left, top, right, bottom (pixels of the scaled rectangle that are not drawn), and the
// opacity. Destination column j of the scaled rectangle reads source column floor(j * w / W)
// and row i reads source row floor(i * h / H), exactly, by an integer DDA started from the
// margins (a clipped stretch reads the same pixels as the unclipped one). A drawn area of no
// rows or columns, or sizes below 1, draw nothing.
//
// Write rules (g a grey byte, o the opacity, lerp d + ((v - d) * o >> 8) floored):
//   RgbFromRgb: copy; RgbFromGray8: (g, g, g); RgbFromGray8Opacity: lerp toward g
//   ArgbFromRgb: (s, 255); ArgbFromRgbOpacity: compositeRgbOverArgbOpacity
//   ArgbFromArgb: compositeArgbOverArgb; ArgbFromArgbOpacity: compositeArgbOverArgbOpacity
//   ArgbFromGray8: (g, g, g, 255); ArgbFromGray8Opacity: compositeGreyOverArgbOpacity

#include <cstdint>

namespace kelp::image {

#define KELP_BLIT_ARGS                                                                             \
    uint8_t *dst, int32_t dstPitch, int32_t width, int32_t height, const uint8_t *src,             \
        int32_t srcPitch

#define KELP_NEAREST_ARGS                                                                          \
    uint8_t *dst, int32_t dstPitch, int32_t scaledWidth, int32_t scaledHeight, const uint8_t *src, \
        int32_t srcPitch, int32_t srcWidth, int32_t srcHeight, int32_t left, int32_t top,          \
        int32_t right, int32_t bottom

void blitOpacityRgbFromGray8(KELP_BLIT_ARGS, int32_t opacity);
void blitOpacityArgbFromGray8(KELP_BLIT_ARGS, int32_t opacity);
void blitOpacityArgbFromRgb(KELP_BLIT_ARGS, int32_t opacity);
void blitArgbFromArgb(KELP_BLIT_ARGS);
void blitOpacityArgbFromArgb(KELP_BLIT_ARGS, int32_t opacity);

void stretchNearestRgbFromRgb(KELP_NEAREST_ARGS);
void stretchNearestRgbFromGray8(KELP_NEAREST_ARGS);
void stretchNearestRgbFromGray8Opacity(KELP_NEAREST_ARGS, int32_t opacity);
void stretchNearestArgbFromRgb(KELP_NEAREST_ARGS);
void stretchNearestArgbFromRgbOpacity(KELP_NEAREST_ARGS, int32_t opacity);
void stretchNearestArgbFromArgb(KELP_NEAREST_ARGS);
void stretchNearestArgbFromArgbOpacity(KELP_NEAREST_ARGS, int32_t opacity);
void stretchNearestArgbFromGray8(KELP_NEAREST_ARGS);
void stretchNearestArgbFromGray8Opacity(KELP_NEAREST_ARGS, int32_t opacity);

// The two kernel templates, for the additive kernels that walk the same way. pixel(d, s) is
// called for every drawn destination pixel d with its source pixel s.
template <int SrcBytes, int DstBytes, typename PixelFn>
void blitOpacityRows(KELP_BLIT_ARGS, PixelFn pixel);
template <int SrcBytes, int DstBytes, typename PixelFn>
void stretchNearest(KELP_NEAREST_ARGS, PixelFn pixel);

} // namespace kelp::image

#include "pixelkernels/nearestkernels.inl"
