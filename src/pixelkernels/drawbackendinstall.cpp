/*
 * Adapts the drawing functions of draw.h to the DrawBackend table. Each ...Op wrapper takes
 * references and passes their addresses on, and installDrawBackend hands one constant table to
 * setDrawBackend. The table has static storage, so the pointer it installs stays valid for the
 * whole run.
 */
#include "pixelkernels/drawbackendinstall.h"

#include "image/drawbackend.h"
#include "pixelkernels/draw.h"

#include <algorithm>
#include <climits>
#include <new>

namespace kelp::image {

namespace {

void copyImageOp(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                 int32_t w, int32_t h) {
    copyImage(&dst, &src, dx, dy, sx, sy, w, h);
}

void drawImageOp(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                 int32_t w, int32_t h) {
    drawImage(&dst, &src, dx, dy, sx, sy, w, h);
}

void maskAlphaInPlaceOp(ImageBitmap& image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                        const Image& mask, int32_t mx, int32_t my) {
    // One bitmap serves as both destination and source at the same (dx, dy) with opacity 255, so
    // the mask draw reads and writes the image in place, with the mask read at (mx, my).
    drawImageMaskAlpha(&image, &image, dx, dy, dx, dy, w, h, &mask, 255, mx, my);
}

void drawGlyphOp(ImageBitmap& dst, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w,
                 int32_t h, Argb colour, const Image& coverage) {
    drawGlyph(&dst, x, y, sx, sy, w, h, colour, &coverage);
}

void drawGlyphAtOp(ImageBitmap& dst, int32_t x, int32_t y, Argb colour, const ImageBS& glyph) {
    drawImageAt(&dst, x, y, colour, &glyph);
}

void fillRectOp(ImageBitmap& dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour) {
    fillRect(&dst, x, y, w, h, colour);
}

std::unique_ptr<ImageBS> expandCoverageOp(const ImageBS& src, int32_t ex, int32_t ey,
                                          int32_t strength) {
    // Negative expansions count as 0 and strengths below 1 as 1. The new size is computed in 64
    // bits, and a source with a negative size, or a result wider or taller than INT32_MAX, gives
    // null. A 10 by 4 source with ex 2 and ey 1 becomes 14 by 6.
    ex = std::max(ex, 0);
    ey = std::max(ey, 0);
    strength = std::max(strength, 1);
    const int64_t w64 = int64_t(src.width) + 2 * int64_t(ex);
    const int64_t h64 = int64_t(src.height) + 2 * int64_t(ey);
    if (src.width < 0 || src.height < 0 || w64 > INT32_MAX || h64 > INT32_MAX) {
        return nullptr;
    }
    auto out = newImageBS(int32_t(w64), int32_t(h64));
    if (!out) {
        return nullptr;
    }
    // Positions are logical: the source's pixel (0, 0) is at minus its origin, and the new
    // image's first pixel takes its window from (-ex, -ey) in source pixels.
    const auto sx = int32_t(-int64_t(src.originX));
    const auto sy = int32_t(-int64_t(src.originY));
    drawImageExpanded(out.get(), &src, 0, 0, out->width, out->height, sx, sy, src.width, src.height,
                      int32_t(int64_t(sx) - ex), int32_t(int64_t(sy) - ey), ex, ey, strength);
    // The origin grows by the expansion so logical positions stay where they were: origin 3 with
    // ex 2 becomes 5, and the old pixel (0, 0) now sits at pixel (2, 0) of the new image.
    out->originX = int32_t(int64_t(src.originX) + ex);
    out->originY = int32_t(int64_t(src.originY) + ey);
    return out;
}

// The operations are listed positionally, so their order must match the member order of
// DrawBackend.
const DrawBackend kDrawOperations{
    copyImageOp,   drawImageOp, maskAlphaInPlaceOp, drawGlyphOp,
    drawGlyphAtOp, fillRectOp,  expandCoverageOp,
};

} // namespace

void installDrawBackend() {
    setDrawBackend(&kDrawOperations);
}

} // namespace kelp::image
