#pragma once

// Box-window draws: every destination pixel becomes the sum of the source pixels inside a
// (2 rx + 1) x (2 ry + 1) window around its position in the source, divided by a strength and
// clamped to 255 (a box blur when the strength is the window's pixel count; a brightening
// spread, as for outlined glyphs, when it is smaller).
//
// Destination pixel (j, i) of the rectangle looks at source column offsetX + j and row
// offsetY + i (relative to the source rectangle); its window is clipped to the source
// rectangle, and an empty window (a negative radius makes every window empty) gives 0 in every
// byte. With S the window's sums:
//   RgbFromRgb, Gray8   exact: min(255, S / strength); fast: min(255, (S * k) >> 16)
//   RgbFromArgb         A = min(255, S_alpha / strength); A = 0: (0, 0, 0); else each channel
//                       min(255, S_(channel x alpha) / S_alpha)
//   ArgbFromArgb        the same with alpha A; A = 0 writes 0 in all four bytes
//   ArgbFromRgb         as ArgbFromArgb with every source alpha taken as 255
// The fast form (k = 65536 / strength) may be one below the exact form; the cells take it for
// RgbFromRgb and Gray8 when the window has fewer than 256 pixels and the strength is below 256.
//
// Running sums keep the cost per destination pixel independent of the radii: per-column sums
// over the rows of the current window (each source row added once and taken out once) and,
// per destination row, prefix sums over the columns. Sums are 64-bit, so no window size wraps.

#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::image {

// The plan of one axis: how a walk over the destination meets the source (start P, length L)
// through windows of radius R around offset O + i for the D destination positions i. The
// counts say, in order: leading empty outputs, trailing empty outputs, the first source index
// used, the lines added before the first output, lines to move past, outputs while the window
// grows (entering), outputs while it shrinks (leaving), outputs while it slides, outputs while
// it covers the whole source (middle); then the positions inner start, end of the entering run,
// start of the leaving run and its end.
struct BoxAxisPlan {
    int64_t emptyBefore = 0, emptyAfter = 0;
    int64_t first = 0, prefill = 0, skip = 0;
    int64_t entering = 0, leaving = 0, sliding = 0, middle = 0;
    int64_t innerStart = 0, enteringEnd = 0, leavingStart = 0, leavingEnd = 0;
};

BoxAxisPlan planBoxAxis(int32_t start, int32_t length, int32_t offset, int32_t destinationLength,
                        int32_t radius);

#define KELP_BOX_ARGS                                                                              \
    uint8_t *dst, int32_t dstPitch, int32_t width, int32_t height, const uint8_t *src,             \
        int32_t srcPitch, int32_t srcWidth, int32_t srcHeight, int32_t offsetX, int32_t offsetY,   \
        int32_t radiusX, int32_t radiusY

void expandRgbFromRgb(KELP_BOX_ARGS, int32_t strength);
void expandRgbFromRgbFast(KELP_BOX_ARGS, uint32_t multiplier);
void expandGray8(KELP_BOX_ARGS, int32_t strength);
void expandGray8Fast(KELP_BOX_ARGS, uint32_t multiplier);
void expandRgbFromArgb(KELP_BOX_ARGS, int32_t strength);
void expandArgbFromRgb(KELP_BOX_ARGS, int32_t strength);
void expandArgbFromArgb(KELP_BOX_ARGS, int32_t strength);

// The box-window draws take their SIMD forms (boxwindowsimd.h; AVX2 when avx2KernelsAllowed(),
// else SSE2) wherever those serve the window; they give the same bytes. With this gate at 0 they
// keep to the 64-bit form alone (for tests and benchmarks, which compare the two).
extern uint8_t useBoxWindowSimd;

// The five cells: addresses, offsets (centre minus source position) and the form from the job.
void expandCellRgbFromRgb(const ExpandJob& job);
void expandCellRgbFromArgb(const ExpandJob& job);
void expandCellArgbFromRgb(const ExpandJob& job);
void expandCellArgbFromArgb(const ExpandJob& job);
void expandCellGray8(const ExpandJob& job);

// Whether the cells of 24-bit and grey sources take the fast form for these radii and strength.
bool expandTakesFastForm(int32_t radiusX, int32_t radiusY, int32_t strength);

} // namespace kelp::image
