#pragma once

// Scaled draws onto 24-bit images without filtering: nearest-neighbour stretches of 24-bit and
// 32-bit sources with and without an opacity, the additive scaled draw, and the box-average
// reduction of opaque 24-bit draws.
//
// Arguments: destination pointer at the top-left pixel of the unclipped destination rectangle
// and its pitch, source pointer at the top-left of the source rectangle and its pitch, then the
// destination width and height dw, dh, the source rectangle's width and height sw, sh, the
// clip counts (destination columns and rows at each edge that are not drawn), and the opacity
// where the kernel has one. The drawn area is columns clipLeft .. dw - clipRight - 1 and rows
// clipTop .. dh - clipBottom - 1; sizes or counts that leave nothing to draw do nothing.
//
// Destination column i takes source column floor(i * sw / dw), row j source row
// floor(j * sh / dh). The hand-written (Mmx) forms and their ...MmxScalar twins give the same
// bytes as each other; they agree with the portable forms except where stated.

#include <cstdint>

namespace kelp::image {

#define KELP_STRETCH_ARGS                                                                          \
    uint8_t *dst, int32_t dstPitch, const uint8_t *src, int32_t srcPitch, int32_t dw, int32_t dh,  \
        int32_t sw, int32_t sh, int32_t clipLeft, int32_t clipTop, int32_t clipRight,              \
        int32_t clipBottom

// 24-bit source, each channel lerp(d, s, o).
void stretchRgb24Opacity(KELP_STRETCH_ARGS, int32_t opacity);
void stretchRgb24OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity);
void stretchRgb24OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity);
// 24-bit source copied.
void stretchRgb24(KELP_STRETCH_ARGS);

// 32-bit source with an opacity: sa = 0 leaves the pixel, else a = (sa * o) >> 8 and each
// channel lerp(d, s, a).
void stretchArgb32OverRgb24Opacity(KELP_STRETCH_ARGS, int32_t opacity);
void stretchArgb32OverRgb24OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity);
void stretchArgb32OverRgb24OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity);
// 32-bit source: sa = 0 leaves the pixel; the portable form copies at sa = 255, the
// hand-written form blends with lerp(d, s, 255) there too (s - 1 where s > d); otherwise both
// give lerp(d, s, sa).
void stretchArgb32OverRgb24(KELP_STRETCH_ARGS);
void stretchArgb32OverRgb24Mmx(KELP_STRETCH_ARGS);
void stretchArgb32OverRgb24MmxScalar(KELP_STRETCH_ARGS);

// Additive: each channel min(255, d + ((s * o) >> 8)). The hand-written form multiplies in 16
// bits, so the forms agree for every opacity up to 257.
void scaledAddRgb24(KELP_STRETCH_ARGS, int32_t opacity);
void scaledAddRgb24Mmx(KELP_STRETCH_ARGS, int32_t opacity);
void scaledAddRgb24MmxScalar(KELP_STRETCH_ARGS, int32_t opacity);

// Box-average reduction (for dw <= sw and dh <= sh): destination column i covers source
// columns floor(i * sw / dw) .. floor((i + 1) * sw / dw) - 1, rows likewise; each channel is
// the truncated mean of the block. A size that is not a reduction does nothing.
void boxDownscaleRgb24(KELP_STRETCH_ARGS);

} // namespace kelp::image
