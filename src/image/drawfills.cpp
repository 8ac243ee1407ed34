/*
 * Rectangle fills, single pixels and lines on logical coordinates. Each call returns on a null
 * destination, clips fills to it with clipFillRect, and then hands a job to the kernel for its
 * pixel format. The colour fills and lines skip any colour whose alpha is 0, while clearRect
 * writes the value as given, alpha included.
 */
#include "pixelkernels/dispatch24.h"
#include "image/draw.h"
#include "pixelkernels/drawclip.h"
#include "pixelkernels/opswitch.h"
#include "pixelkernels/plotkernels.h"

namespace kelp::image {

// The rectangle is written without blending, so an alpha of 0 still clears the pixels.
void clearRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb value) {
    if (dst == nullptr || !clipFillRect(*dst, x, y, w, h)) {
        return;
    }
    const FillJob job(dst, x, y, w, h, value);
    // Only 24-bit, 32-bit and PixelFormatBS destinations are cleared; any other format is left
    // untouched.
    switch (dst->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchFillRgb24(job);
        break;
    case PixelFormatBARGB:
        dispatchFillArgb32(job);
        break;
    case PixelFormatBS:
        dispatchFillGray8(job);
        break;
    default:
        break;
    }
}

void fillRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour) {
    // An alpha of 0 returns before any job is built, so a fully transparent colour never reaches
    // the kernels.
    if (dst == nullptr || !clipFillRect(*dst, x, y, w, h) || argbAlpha(colour) == 0) {
        return;
    }
    fillColorByFormat(FillJob(dst, x, y, w, h, colour));
}

void fillRectBlend(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
                   int32_t mode) {
    if (dst == nullptr || !clipFillRect(*dst, x, y, w, h) || argbAlpha(colour) == 0) {
        return;
    }
    // mode passes through unchecked to the blend-mode kernel.
    fillColorWithBlendMode(FillJob(dst, x, y, w, h, colour), mode);
}

void fillRectKeepAlpha(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour) {
    if (dst == nullptr || !clipFillRect(*dst, x, y, w, h) || argbAlpha(colour) == 0) {
        return;
    }
    fillColorSimpleByFormat(FillJob(dst, x, y, w, h, colour));
}

// No alpha test here: the colour, even when fully transparent, is handed to plotPixelClipped,
// which takes care of the bounds.
void plotPixel(ImageBitmap* dst, int32_t x, int32_t y, Argb colour) {
    if (dst != nullptr) {
        plotPixelClipped(*dst, x, y, colour);
    }
}

// The endpoints are not clipped here; drawLineByFormat receives them as given.
void drawLine(ImageBitmap* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Argb colour) {
    if (dst == nullptr || argbAlpha(colour) == 0) {
        return;
    }
    drawLineByFormat(dst, x0, y0, x1, y1, colour);
}

void drawLineAdd(ImageBitmap* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Argb colour) {
    if (dst == nullptr || argbAlpha(colour) == 0) {
        return;
    }
    drawLineAddByFormat(dst, x0, y0, x1, y1, colour);
}

} // namespace kelp::image
