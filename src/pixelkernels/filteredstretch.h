#pragma once

// Bilinear mapping of a source rectangle (in floating point) onto a destination rectangle (in
// floating point), portable form: the kernels behind drawImageTransformed for every
// destination (24-bit, 32-bit) and source (24-bit, 32-bit, 8-bit grey) pair.
//
// Arguments, in order: destination pixel (0, 0) and pitch; the destination rectangle x, y,
// width, height (doubles); the destination range x0, y0, x1, y1 (pixels x0 <= x < x1,
// y0 <= y < y1 are written, already clipped); source pixel (0, 0) and pitch; the source
// rectangle x, y, width, height (doubles); the source bounds sx0, sy0, sx1, sy1; and, for the
// opacity members, the opacity (1..254).
//
// Each kernel builds one StretchWeights table per axis, then walks the destination rows with
// two row buffers (rows of the source already resampled horizontally): a row is resampled at
// most once per run of destination rows that use it, and the step to the next source row swaps
// the buffers. Every byte (alpha included for 32-bit sources) is filtered as
// a + (((b - a) * f) >> 16) with the arithmetic shift. The row below is neither resampled nor
// read when the row weight is 0, and a pixel's right neighbour only when its column weight is
// not 0, so nothing outside the source bounds is read.
//
// Write rules of the filtered pixel v (o the opacity, lerp d + ((v - d) * w >> 8) floored):
//   RgbFromRgb           copy                RgbFromRgbOpacity    lerp by o
//   RgbFromArgb          blendColorOverRgb24 RgbFromArgbOpacity   lerp by va * o / 255
//   RgbFromGray8         (g, g, g)           RgbFromGray8Opacity  lerp toward g by o
//   ArgbFromRgb          (v, 255)            ArgbFromRgbOpacity   compositeRgbOverArgbOpacity
//   ArgbFromArgb         compositeArgbOverArgb, ArgbFromArgbOpacity compositeArgbOverArgbOpacity
//   ArgbFromGray8        (g, g, g, 255)      ArgbFromGray8Opacity compositeGreyOverArgbOpacity

#include <cstdint>

namespace kelp::image {

#define KELP_FILTERED_ARGS                                                                         \
    uint8_t *dst, int32_t dstPitch, double dx, double dy, double dw, double dh, int32_t x0,        \
        int32_t y0, int32_t x1, int32_t y1, const uint8_t *src, int32_t srcPitch, double sx,       \
        double sy, double sw, double sh, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1

void stretchFilteredRgbFromRgb(KELP_FILTERED_ARGS);
void stretchFilteredRgbFromRgbOpacity(KELP_FILTERED_ARGS, int32_t opacity);
void stretchFilteredRgbFromArgb(KELP_FILTERED_ARGS);
void stretchFilteredRgbFromArgbOpacity(KELP_FILTERED_ARGS, int32_t opacity);
void stretchFilteredRgbFromGray8(KELP_FILTERED_ARGS);
void stretchFilteredRgbFromGray8Opacity(KELP_FILTERED_ARGS, int32_t opacity);
void stretchFilteredArgbFromRgb(KELP_FILTERED_ARGS);
void stretchFilteredArgbFromRgbOpacity(KELP_FILTERED_ARGS, int32_t opacity);
void stretchFilteredArgbFromArgb(KELP_FILTERED_ARGS);
void stretchFilteredArgbFromArgbOpacity(KELP_FILTERED_ARGS, int32_t opacity);
void stretchFilteredArgbFromGray8(KELP_FILTERED_ARGS);
void stretchFilteredArgbFromGray8Opacity(KELP_FILTERED_ARGS, int32_t opacity);

// How many source rows the last kernel call on this thread resampled horizontally; for tests
// of the row cache.
int64_t filteredRowsResampled();

} // namespace kelp::image
