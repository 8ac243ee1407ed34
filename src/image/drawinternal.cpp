/*
 * Pixel-coordinate helpers for composed draws. clear, fill and plot clip to the destination's
 * drawable box in 64 bits before narrowing to int32 for the kernels; convert and crossFade clip a
 * DrawArea to the destination and to each source before building a job. convert reuses clear for
 * alpha 0 or below and crossFade reuses convert for its end weights, so every path passes through
 * the same clipping.
 */
#include "image/drawinternal.h"

#include "pixelkernels/dispatch24.h"
#include "pixelkernels/opswitch.h"
#include "pixelkernels/plotkernels.h"

namespace kelp::image::drawpixel {

void clear(ImageBitmap& dst, int64_t x, int64_t y, int64_t w, int64_t h, Argb value) {
    const DrawableBox box = drawableBox(dst);
    // Clipping first keeps the int32 casts below in range, since the remaining span lies inside
    // the box; a negative size also ends up at 0 or below and returns.
    span64::clip(box.left, box.right, x, w);
    span64::clip(box.top, box.bottom, y, h);
    if (w <= 0 || h <= 0) {
        return;
    }
    const FillJob job(&dst, int32_t(x), int32_t(y), int32_t(w), int32_t(h), value);
    // Only 24-bit, 32-bit and PixelFormatBS destinations are written; any other format is left
    // unchanged.
    switch (dst.pixelFormat()) {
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

void fill(ImageBitmap& dst, int64_t x, int64_t y, int64_t w, int64_t h, Argb colour) {
    // Alpha 0 returns before any clipping.
    if (argbAlpha(colour) == 0) {
        return;
    }
    const DrawableBox box = drawableBox(dst);
    span64::clip(box.left, box.right, x, w);
    span64::clip(box.top, box.bottom, y, h);
    if (w <= 0 || h <= 0) {
        return;
    }
    fillColorByFormat(FillJob(&dst, int32_t(x), int32_t(y), int32_t(w), int32_t(h), colour));
}

void plot(ImageBitmap& dst, int64_t x, int64_t y, Argb colour) {
    // The test is done in 64 bits, so the int32 casts only ever see points inside the box.
    if (!drawableBox(dst).contains(x, y)) {
        return;
    }
    switch (dst.pixelFormat()) {
    case PixelFormatBRGB:
        plotPixelRgb24(colour, dst, int32_t(x), int32_t(y));
        break;
    case PixelFormatBARGB:
        plotPixelArgb32(colour, dst, int32_t(x), int32_t(y));
        break;
    case PixelFormatBS:
        plotPixelGray8(colour, dst, int32_t(x), int32_t(y));
        break;
    default:
        break;
    }
}

void convert(ImageBitmap& dst, const Image& src, DrawArea area, int32_t alpha) {
    if (alpha <= 0) {
        // Unlike the public convertImageWithAlpha, an empty area is skipped here before clearing;
        // other formats are left as they are.
        if (dst.pixelFormat() == PixelFormatBARGB && area.w > 0 && area.h > 0) {
            clear(dst, area.dx, area.dy, area.w, area.h, 0);
        }
        return;
    }
    // Both clips must leave pixels; the source clip uses area.sx, area.sy.
    if (!clipAreaToDestination(dst, area) || !clipAreaToSource(area, src.width, src.height)) {
        return;
    }
    convertImageByFormat(BlitJob(&dst, &src, int32_t(area.dx), int32_t(area.dy), int32_t(area.sx),
                                 int32_t(area.sy), int32_t(area.w), int32_t(area.h),
                                 alpha > 254 ? 255 : alpha));
}

void crossFade(ImageBitmap& dst, const Image& a, const Image& b, DrawArea area, int32_t weight) {
    // Weight 255 or above is a plain conversion of the second source: its position (mx, my)
    // becomes the source position.
    if (weight >= 255) {
        DrawArea fromB = area;
        fromB.sx = area.mx;
        fromB.sy = area.my;
        convert(dst, b, fromB, 255);
        return;
    }
    // Weight 0 or below converts the first source alone; both end cases clip inside convert.
    if (weight <= 0) {
        convert(dst, a, area, 255);
        return;
    }
    // All three clips must leave a non-empty area; the second uses mx, my against b's size.
    if (!clipAreaToDestination(dst, area) || !clipAreaToSource(area, a.width, a.height) ||
        !clipAreaToSecond(area, b.width, b.height)) {
        return;
    }
    crossFadeImagesByFormat(TwoSourceJob(
        &dst, &a, &b, int32_t(area.dx), int32_t(area.dy), int32_t(area.sx), int32_t(area.sy),
        int32_t(area.mx), int32_t(area.my), int32_t(area.w), int32_t(area.h), weight));
}

} // namespace kelp::image::drawpixel
