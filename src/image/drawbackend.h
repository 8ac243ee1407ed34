#pragma once

// The drawing operations that the image readers and the text painter need. They live in the
// pixel kernels, which come after this library, so the program installs them here at start-up
// (installDrawBackend() in pixelkernels/drawbackendinstall.h). Every program and test program
// that loads composed images or paints text must install them first; using them before that
// is a programming error and throws.
//
// Coordinates are logical, as in every drawing operation: each image's origin is added first,
// the destination rectangle is clipped to the destination's clip rectangle and the source
// rectangle to the source's pixels.

#include "image/image.h"
#include "image/pixeltypes.h"

#include <cstdint>
#include <memory>

namespace kelp::image {

struct DrawBackend {
    // copyImage: pixels replaced without blending.
    void (*copyImage)(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx,
                      int32_t sy, int32_t w, int32_t h) = nullptr;
    // drawImage at full opacity.
    void (*drawImage)(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx,
                      int32_t sy, int32_t w, int32_t h) = nullptr;
    // The image's alpha scaled in place by an 8-bit mask read at (mx, my); pixels outside the
    // mask keep their alpha (drawImageMaskAlpha of the image onto itself, outside alpha 255).
    void (*maskAlphaInPlace)(ImageBitmap& image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                             const Image& mask, int32_t mx, int32_t my) = nullptr;
    // drawGlyph: the 8-bit coverage rectangle (sx, sy, w, h) painted in colour at (x, y).
    void (*drawGlyph)(ImageBitmap& dst, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w,
                      int32_t h, Argb colour, const Image& coverage) = nullptr;
    // drawImageAt: a whole glyph with its origin at the pen (x, y).
    void (*drawGlyphAt)(ImageBitmap& dst, int32_t x, int32_t y, Argb colour,
                        const ImageBS& glyph) = nullptr;
    // fillRect: (x, y, w, h) filled with colour; negative sizes extend left and up.
    void (*fillRect)(ImageBitmap& dst, int32_t x, int32_t y, int32_t w, int32_t h,
                     Argb colour) = nullptr;
    // A new coverage image 2 ex wider and 2 ey taller than src, each pixel the strength-divided
    // sum of the box window around it (drawImageExpanded), its origin grown by (ex, ey) so that
    // the pen stays where it was. Negative expansions count as 0, a strength below 1 as 1.
    // Null when the size does not fit or memory runs out.
    std::unique_ptr<ImageBS> (*expandCoverage)(const ImageBS& src, int32_t ex, int32_t ey,
                                               int32_t strength) = nullptr;
};

// Installs the operations (the pointed-to table must outlive every use); null removes them.
void setDrawBackend(const DrawBackend* backend);

// The installed operations. Throws std::logic_error (after logging once) when none are
// installed.
const DrawBackend& drawBackend();

} // namespace kelp::image
