#pragma once

#include "image/image.h"

#include <cstdint>

// The three draws the image archive reader needs to build delta and composed images, with the
// arithmetic of the full drawing operations of the same names at opacity 255, their portable
// kernels, and only the destination formats the reader creates (24-bit and 32-bit). The
// general drawing operations replace these once they exist; a call here maps one to one onto
// the operation named in its comment.
//
// Coordinates are logical, as in every drawing operation: each image's origin is added first;
// the destination rectangle is clipped to the destination's clip rectangle (itself bounded by
// the image), moving the source position along, and the source rectangle to the source's
// pixel area, moving the destination position along. Sums are formed in 64 bits.
namespace kelp::image::readerdraw {

// copyImage(dst, src, dx, dy, sx, sy, w, h): pixels replaced without blending. 24-bit from
// 24-bit copies rows; 24-bit from 32-bit drops the alpha; 32-bit from 24-bit copies B, G, R
// and leaves the destination's alpha byte; 32-bit from 32-bit copies whole pixels. Other
// pairs draw nothing.
void copyImage(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h);

// drawImage(dst, src, dx, dy, sx, sy, w, h) at full opacity:
//   24-bit from 24-bit: copy; from 32-bit: sa = 0 leaves the pixel, 255 copies B, G, R,
//   otherwise d + floor((s - d) * sa / 256) per channel; from indexed: the palette entry's
//   B, G, R; from 8-bit: (g, g, g); from span-coded 24-bit: the spans copied, gaps left; from
//   span-coded with alpha: 3-byte runs copied, 4-byte runs d + floor((s - d) * sa / 256),
//   gaps left.
//   32-bit from 24-bit: (B, G, R, 255); from 32-bit: the straight-alpha source-over composite
//   (compositeArgbOverArgb); from 8-bit: (g, g, g, 255).
//   Other pairs draw nothing.
void drawImage(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h);

// drawImageMaskAlpha(image, image, dx, dy, dx, dy, w, h, mask, 255, mx, my): an image's alpha
// scaled in place by an 8-bit mask, A becoming A * m / 255 (rounded down) over the part of the
// rectangle that the mask covers; pixels outside the mask keep their alpha (outside alpha
// 255). Only 32-bit images change; a mask that is not an ImageBS changes nothing.
void maskAlphaInPlace(ImageBitmap& image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                      const Image& mask, int32_t mx, int32_t my);

} // namespace kelp::image::readerdraw
