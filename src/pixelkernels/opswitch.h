#pragma once

// The per-format switches of the drawing operations. A drawing operation clips its rectangles,
// adds the origins and hands a job record to the switch of the operation; the switch looks at
// the destination's pixel format (and the source's, for image draws) and calls the cell that
// serves the pair. A cell chooses a kernel by the opacity or the colour's alpha and, where the
// pair has a hand-written form, through a dispatcher that applies the kernel gates. A pair
// without a cell draws nothing; a job without its destination (or source) does nothing.
//
// Opacity gates of the choosers: above 254 the opaque kernel, below 1 nothing, otherwise the
// opacity kernel with the opacity's low byte. The transformed and matrix choosers split at 255
// only. The switches decide once per call, never per pixel.

#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::image {

// Native-size draws (drawImage at 255, drawImageOpacity at 1..254).
void blitOpacityByFormat(const BlitJob& job);
// Nearest-neighbour stretches; the opaque stretch with its own cell (24 from 24 only).
void stretchBlitByFormat(const StretchJob& job);
void drawImageStretchOpaqueByFormat(const StretchJob& job);
// Additive draws at native size and stretched.
void drawImageOpByFormat(const BlitJob& job);
void scaledBlitByFormat(const StretchJob& job);
// The bilinear transformed draw.
void drawImageTransformedByFormat(const TransformJob& job);
// The matrix draws, plain and additive.
void drawImageMatrixByFormat(const MatrixJob& job);
void drawImageMatrixAddByFormat(const MatrixJob& job);
// The tinted draw (24-bit destinations only).
void drawImageTintedByFormat(const TintJob& job);
// Glyph coverage in a colour.
void textGlyphBlitByFormat(const GlyphJob& job);
// The box-window draw.
void drawImageExpandedByFormat(const ExpandJob& job);
// Colour fills: plain (fillRect, fillCircle), keep-alpha, and with a blend mode (0 the plain
// fill, 1 to 12 and 20 the blend-mode kernels, any other mode nothing).
void fillColorByFormat(const FillJob& job);
void fillColorSimpleByFormat(const FillJob& job);
void fillColorWithBlendMode(const FillJob& job, int32_t mode);
// Noise fills, composited and colour-only; modes 0 to 12 and 20.
void fillNoiseByFormat(const NoiseJob& job, int32_t mode);
void fillNoiseAltByFormat(const NoiseJob& job, int32_t mode);
// Lines: the end points get the destination's origin here; alpha 255 stores, else blends.
void drawLineByFormat(ImageBitmap* destination, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      Argb colour);
void drawLineAddByFormat(ImageBitmap* destination, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         Argb colour);
// convertImage and convertImageWithAlpha: the job's opacity is the alpha (255: full).
void convertImageByFormat(const BlitJob& job);
// The masked alpha copies (32-bit destinations from 24-bit or 32-bit sources); the Alt form
// maps each mask byte through the job's 256-byte table first.
void copyWithAlphaByFormat(const ThresholdJob& job);
void copyWithAlphaAltByFormat(const ThresholdJob& job);
// The cross-fade of two sources into a 32-bit destination (weight 1..254).
void crossFadeImagesByFormat(const TwoSourceJob& job);

// Dispatchers and choosers of the cells onto 32-bit destinations and of the cells without a
// hand-written form; the switches above call them, tests call them directly.
void dispatchBlitRgb24ToArgb32(const BlitJob& job);
void dispatchCompositeArgb32(const BlitJob& job);
void blitRgb24ToArgb32(const BlitJob& job);
void blitArgb32ToArgb32(const BlitJob& job);
void blitGray8ToRgb24(const BlitJob& job);
void blitGray8ToArgb32(const BlitJob& job);

void dispatchStretchRgb24ToArgb32(const StretchJob& job);
void dispatchStretchCompositeArgb32(const StretchJob& job);
void stretchRgb24ToArgb32(const StretchJob& job);
void stretchArgb32ToArgb32(const StretchJob& job);
void stretchGray8ToRgb24(const StretchJob& job);
void stretchGray8ToArgb32(const StretchJob& job);
// The opaque 24-from-24 stretch: box average when both sizes shrink and the source is at least
// 2 x 2, else the nearest-neighbour copy (stretchRgb24Nearest).
void stretchOpaqueRgb24(const StretchJob& job);
void stretchRgb24Nearest(const StretchJob& job);

// Transformed draws: the hand-written forms build the weight tables themselves (24-bit
// destinations take the row-buffered kernels when the source is less tall than the
// destination rectangle); the portable choosers run the filtered kernels.
void dispatchBilinearRgb24(const TransformJob& job);
void dispatchBilinearArgb32OverRgb24(const TransformJob& job);
void dispatchBilinearRgb24ToArgb32(const TransformJob& job);
void dispatchBilinearCompositeArgb32(const TransformJob& job);
void transformRgb24(const TransformJob& job);
void transformArgb32OverRgb24(const TransformJob& job);
void transformGray8ToRgb24(const TransformJob& job);
void transformRgb24ToArgb32(const TransformJob& job);
void transformArgb32ToArgb32(const TransformJob& job);
void transformGray8ToArgb32(const TransformJob& job);

// What the last transformed dispatch on a 24-bit destination ran, for tests of the choice.
enum class BilinearPath { None, Portable, SinglePass, RowBuffered };
BilinearPath lastBilinearPath();

} // namespace kelp::image
