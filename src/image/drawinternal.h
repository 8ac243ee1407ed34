#pragma once

// Steps the drawing operations share, on pixel coordinates (origins already added). Each one
// clips again to the destination's drawable box and to its sources, so that composed draws
// (the wave bands, the cells of the two-image blend, the box-window clear) stay inside every
// image whatever rectangles they are handed.

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "pixelkernels/drawspan.h"

#include <cstdint>

namespace kelp::image::drawpixel {

// clearRect on pixel coordinates (sizes already positive).
void clear(ImageBitmap& dst, int64_t x, int64_t y, int64_t w, int64_t h, Argb value);

// fillRect on pixel coordinates (negative sizes give nothing; alpha 0 draws nothing).
void fill(ImageBitmap& dst, int64_t x, int64_t y, int64_t w, int64_t h, Argb colour);
// plotPixel on pixel coordinates.
void plot(ImageBitmap& dst, int64_t x, int64_t y, Argb colour);

// The same on logical coordinates: the destination's origin is added first.
inline void fillLogical(ImageBitmap& dst, int64_t x, int64_t y, int64_t w, int64_t h, Argb colour) {
    fill(dst, x + dst.originX, y + dst.originY, w, h, colour);
}
inline void plotLogical(ImageBitmap& dst, int64_t x, int64_t y, Argb colour) {
    plot(dst, x + dst.originX, y + dst.originY, colour);
}

// convertImageWithAlpha on pixel coordinates (area.sx, area.sy the source position): an alpha
// of 0 or below clears a 32-bit destination's rectangle, otherwise the conversion of every
// pixel of the rectangle that lies inside both images.
void convert(ImageBitmap& dst, const Image& src, DrawArea area, int32_t alpha);

// The cross-fade of two sources (area.sx, area.sy the first, area.mx, area.my the second) into
// a 32-bit destination, clipped to the destination and both sources.
void crossFade(ImageBitmap& dst, const Image& a, const Image& b, DrawArea area, int32_t weight);

} // namespace kelp::image::drawpixel
