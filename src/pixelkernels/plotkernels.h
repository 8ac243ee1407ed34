#pragma once

// Small kernels without a family of their own: the single-pixel plot and its three pixel
// writers, the grey-to-colour row conversions, the portable opaque 24-to-32-bit rows, the
// colour fill of 32-bit images, the add-weighted colour fill of 24-bit images and the palette
// draw onto 24-bit images. Row kernels take raw memory (pitches may be negative) and do
// nothing for a width or height of 0 or less.

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::image {

// Plots one pixel at logical (x, y) (the image's origin is added). Nothing happens outside the
// clip rectangle or outside the image, or for formats other than 24-bit, 32-bit and 8-bit
// grey. There is no test of the colour's alpha here: the writers leave the pixel for alpha 0.
void plotPixelClipped(ImageBitmap& image, int32_t x, int32_t y, Argb colour);

// The pixel writers, at pixel coordinates inside the image.
// 24-bit: alpha 255 stores B, G, R; otherwise blendColorOverRgb24.
void plotPixelRgb24(Argb colour, ImageBitmap& image, int32_t x, int32_t y);
// 32-bit: alpha 255 stores B, G, R, 255; otherwise the colour composited over the pixel.
void plotPixelArgb32(Argb colour, ImageBitmap& image, int32_t x, int32_t y);
// 8-bit grey g: each channel moves from g toward the colour by the alpha (alpha 255: the
// colour itself), then the grey (B + 2 R + 4 G) / 7 of the result is stored.
void plotPixelGray8(Argb colour, ImageBitmap& image, int32_t x, int32_t y);

// The grey of a colour's B, G, R: (B + 2 R + 4 G) / 7.
inline uint8_t greyOf(int32_t b, int32_t g, int32_t r) {
    return uint8_t((b + 2 * r + 4 * g) / 7);
}

// Grey bytes v become the pixels (v, v, v) or (v, v, v, 255).
void convertGray8ToRgb24(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                         const uint8_t* src, int32_t srcPitch);
void convertGray8ToArgb32(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                          const uint8_t* src, int32_t srcPitch);
// 24-bit pixels become 32-bit pixels with alpha 255 (the portable twin of
// convertRgb24ToArgb32Opaque).
void rowsRgb24ToArgb32Opaque(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                             const uint8_t* src, int32_t srcPitch);

// The colour fill of a 32-bit image over the job's rectangle: alpha 255 overwrites every pixel
// with the colour, alpha 0 does nothing, otherwise the colour is composited over every pixel.
void fillColorArgb32(ImageBitmap& destination, const FillJob& job);
// Add-weighted colour fill of a 24-bit image: each channel p becomes min(255, p + q) with q the
// colour's channel, or q * alpha / 255 when the alpha is below 255.
void fillAddWeightedRgb24(ImageBitmap& destination, const FillJob& job);

// The palette entries of an indexed source written as B, G, R; opacity 255 only (a lower
// opacity draws nothing).
void blitPaletteToRgb24(ImageBitmap& destination, const ImageBI& source, const BlitJob& job);

} // namespace kelp::image
