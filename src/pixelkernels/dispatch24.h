#pragma once

// Dispatchers of the drawing cases that have a hand-written kernel form, mostly onto 24-bit
// destinations. Each decides afresh at every call: where the case has an opacity it first
// splits on it (opacity < 255, signed: the opacity pair; anything else: the opaque pair), then
// takes the hand-written (MMX-form) kernel when kelp::util::mmxKernelsAllowed(), else the
// portable one. dispatchCrossFadeArgb32 tries the SSE form, then the MMX form, then the
// portable form. The dispatchers read the images and the clipped geometry from the job; a job
// without its destination or a source does nothing.

#include "pixelkernels/jobrecords.h"
#include "pixelkernels/paramjobs.h"

namespace kelp::image {

// 24-bit onto 24-bit at native size: the opacity blend, or row copies of 3 * w bytes.
void dispatchBlitRgb24(const BlitJob& job);
// 32-bit onto 24-bit, with the source's alpha (and the opacity below 255).
void dispatchBlendArgb32OverRgb24(const BlitJob& job);
// A span-coded ImageCARGB source onto 24-bit.
void dispatchBlendSpansOverRgb24(const BlitJob& job);
// Nearest-neighbour stretches onto 24-bit. The opaque 24-bit case has only one form.
void dispatchStretchRgb24(const StretchJob& job);
void dispatchStretchArgb32OverRgb24(const StretchJob& job);
// The additive scaled draw, 24-bit onto 24-bit (the opacity is passed on, no split).
void dispatchScaledAddRgb24(const StretchJob& job);

// Row copies of 3 * w, 4 * w and w bytes.
void dispatchCopyRgb24(const BlitJob& job);
void dispatchCopyArgb32(const BlitJob& job);
void dispatchCopyGray8(const BlitJob& job);
// Conversions (portable only).
void dispatchConvertArgb32ToRgb24(const BlitJob& job);
void dispatchConvertRgb24ToArgb32(const BlitJob& job);
void dispatchCopyColorArgb32(const BlitJob& job);

// drawImagePattern, 24-bit onto 24-bit; the pattern is anchored at the destination's grid.
void dispatchPatternCopyRgb24(const PatternJob& job);
// drawImageByteTable, 8-bit onto 8-bit: the ramp table built from the job's parameters.
void dispatchByteTableGray8(const ByteTableJob& job);

// Two 24-bit sources by the job's weight t (1..254): the MMX form mixes lerp(B, A, 255 - t);
// the portable form dithers A and B with pattern (270 - t) / 16 (kept within 0..16).
void dispatchCrossFadeRgb24(const TwoSourceJob& job);
void dispatchCrossFadeRgb24ToArgb32(const TwoSourceJob& job);
// Two 24-bit sources mixed by the job's 8-bit mask, read at the destination's coordinates.
void dispatchMaskMixRgb24(const TwoSourceJob& job);
// Two 32-bit sources into a 32-bit destination by the job's weight.
void dispatchCrossFadeArgb32(const TwoSourceJob& job);

// Colour with alpha over a 24-bit rectangle: alpha 255 always fills (no gate test); below,
// the colour blend.
void dispatchFillBlendRgb24(const FillJob& job);
void dispatchFillRgb24(const FillJob& job);
void dispatchFillArgb32(const FillJob& job);
// The 8-bit fill with the colour's grey (B + 2 R + 4 G) / 7.
void dispatchFillGray8(const FillJob& job);
// invertRect on a 24-bit image (the job's colour is not used).
void dispatchInvertRgb24(const FillJob& job);

// drawImageTinted: 32-bit onto 24-bit and 24-bit onto 24-bit.
void dispatchTintArgb32OverRgb24(const TintJob& job);
void dispatchTintRgb24(const TintJob& job);
// drawImageColorize and drawImageColorizeHsl, 24-bit onto 24-bit.
void dispatchColorizeRgb24(const ColorizeJob& job);
void dispatchHsvRgb24(const HslJob& job);

} // namespace kelp::image
