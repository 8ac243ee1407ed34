/*
 * Image-to-image draws on logical coordinates: blits with opacity, copies, conversions, tinting,
 * colorizing, inversion, pattern and byte-table draws, glyph blits and the box-window expanded
 * draw. The usual path is a null check, clipDrawRect shrinking the destination and source
 * rectangles to both images, then a job handed to a kernel picked by pixel format; unsupported
 * pairs draw nothing. drawImage, drawImageAdd and convertImage are the full-opacity forms of their
 * opacity variants. The drawImageAt forms turn an image's origin into the destination and source
 * offsets, and opacities above 254 reach the kernels as 255.
 */
#include "pixelkernels/dispatch24.h"
#include "image/draw.h"
#include "pixelkernels/drawclip.h"
#include "image/drawinternal.h"
#include "pixelkernels/drawkernels.h"
#include "pixelkernels/opswitch.h"

#include <algorithm>

namespace kelp::image {

namespace {

bool samePair(const ImageBitmap& dst, const Image& src, int32_t dstFormat, int32_t srcFormat) {
    return dst.pixelFormat() == dstFormat && src.pixelFormat() == srcFormat;
}

} // namespace

void drawImage(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h) {
    // Full opacity; all checks are those of drawImageOpacity.
    drawImageOpacity(dst, src, dx, dy, sx, sy, w, h, 255);
}

void drawImageOpacity(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                      int32_t sy, int32_t w, int32_t h, int32_t opacity) {
    // An opacity of 0 or below draws nothing and skips clipping.
    if (dst == nullptr || src == nullptr || opacity <= 0) {
        return;
    }
    if (!clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // Values above 254 become 255, so kernels see 1..255; e.g. 300 is passed as 255 and 128 as
    // 128.
    blitOpacityByFormat(BlitJob(dst, src, dx, dy, sx, sy, w, h, opacity > 254 ? 255 : opacity));
}

namespace {

// Shared by copyImage and copyImageColor. keepAlpha picks dispatchCopyColorArgb32 instead of
// dispatchCopyArgb32 for 32-bit pairs and turns off the PixelFormatBS copy.
void copyPixels(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                int32_t w, int32_t h, bool keepAlpha) {
    if (dst == nullptr || src == nullptr || !clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    const BlitJob job(dst, src, dx, dy, sx, sy, w, h);
    const int32_t source = src->pixelFormat();
    // Handled pairs (destination from source): 24 from 24 copy, 24 from 32 and 32 from 24
    // conversion, 32 from 32 copy, PixelFormatBS from PixelFormatBS without keepAlpha; every other
    // pair is a no-op.
    switch (dst->pixelFormat()) {
    case PixelFormatBRGB:
        if (source == PixelFormatBRGB) {
            dispatchCopyRgb24(job);
        } else if (source == PixelFormatBARGB) {
            dispatchConvertArgb32ToRgb24(job);
        }
        break;
    case PixelFormatBARGB:
        if (source == PixelFormatBRGB) {
            dispatchConvertRgb24ToArgb32(job);
        } else if (source == PixelFormatBARGB) {
            (keepAlpha ? dispatchCopyColorArgb32 : dispatchCopyArgb32)(job);
        }
        break;
    case PixelFormatBS:
        if (source == PixelFormatBS && !keepAlpha) {
            dispatchCopyGray8(job);
        }
        break;
    default:
        break;
    }
}

} // namespace

void copyImage(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h) {
    copyPixels(dst, src, dx, dy, sx, sy, w, h, false);
}

void copyImageColor(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                    int32_t sy, int32_t w, int32_t h) {
    copyPixels(dst, src, dx, dy, sx, sy, w, h, true);
}

void convertImage(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                  int32_t sy, int32_t w, int32_t h) {
    convertImageWithAlpha(dst, src, dx, dy, sx, sy, w, h, 255);
}

void convertImageWithAlpha(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                           int32_t sy, int32_t w, int32_t h, int32_t alpha) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    // Handled before clipping: a 32-bit destination has the rectangle cleared to 0 by clearRect,
    // which clips it to the destination alone, not to the source; other formats are left as they
    // are.
    if (alpha <= 0) {
        if (dst->pixelFormat() == PixelFormatBARGB) {
            clearRect(dst, dx, dy, w, h, 0);
        }
        return;
    }
    if (!clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // Same 255 cap as the opacity draws; e.g. alpha 1000 is passed as 255.
    convertImageByFormat(BlitJob(dst, src, dx, dy, sx, sy, w, h, alpha > 254 ? 255 : alpha));
}

void drawImageTinted(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                     int32_t sy, int32_t w, int32_t h, Argb tint) {
    // A tint with alpha 0 is a plain full-opacity draw; drawImage does its own null and clip
    // checks.
    if (argbAlpha(tint) == 0) {
        drawImage(dst, src, dx, dy, sx, sy, w, h);
        return;
    }
    // Null images and empty clips return before the tint job is built.
    if (dst == nullptr || src == nullptr || !clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    drawImageTintedByFormat(TintJob(dst, src, dx, dy, sx, sy, w, h, tint));
}

void drawImageColorize(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                       int32_t sy, int32_t w, int32_t h, Argb colour) {
    if (dst == nullptr || src == nullptr || !clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // Only matched 24-bit or matched 32-bit pairs are colorized; the 32-bit path calls
    // colorizeArgb32 directly with the clipped row addresses and pitches.
    if (samePair(*dst, *src, PixelFormatBRGB, PixelFormatBRGB)) {
        dispatchColorizeRgb24(ColorizeJob(dst, src, dx, dy, sx, sy, w, h, colour));
    } else if (samePair(*dst, *src, PixelFormatBARGB, PixelFormatBARGB)) {
        colorizeArgb32(dst->pixelAddress(dx, dy), dst->pitch(), src->pixelAddress(sx, sy),
                       src->pitch(), w, h, colour);
    }
}

void invertRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Inverts in place within the destination alone; there is no source and no colour.
    if (dst == nullptr || !clipFillRect(*dst, x, y, w, h)) {
        return;
    }
    // Only 24-bit and 32-bit destinations are inverted; PixelFormatBS and other formats stay
    // unchanged.
    switch (dst->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchInvertRgb24(FillJob(dst, x, y, w, h, 0));
        break;
    case PixelFormatBARGB:
        invertArgb32(dst->pixelAddress(x, y), dst->pitch(), w, h);
        break;
    default:
        break;
    }
}

void drawImagePattern(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                      int32_t sy, int32_t w, int32_t h, uint32_t pattern) {
    if (dst == nullptr || src == nullptr || !clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // The patterned copy runs for 24-bit pairs only; any other pair draws nothing after clipping.
    if (samePair(*dst, *src, PixelFormatBRGB, PixelFormatBRGB)) {
        dispatchPatternCopyRgb24(PatternJob(dst, src, dx, dy, sx, sy, w, h, pattern));
    }
}

void drawImageByteTable(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, int32_t low, int32_t high,
                        int32_t rampStart, int32_t rampEnd) {
    if (dst == nullptr || src == nullptr || !clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // Only PixelFormatBS pairs; low, high, rampStart and rampEnd pass through unchecked.
    if (samePair(*dst, *src, PixelFormatBS, PixelFormatBS)) {
        dispatchByteTableGray8(
            ByteTableJob(dst, src, dx, dy, sx, sy, w, h, low, high, rampStart, rampEnd));
    }
}

void drawGlyph(ImageBitmap* dst, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h,
               Argb colour, const Image* coverage) {
    if (dst == nullptr || argbAlpha(colour) == 0) {
        return;
    }
    // coverage must really be an ImageBS; any other Image makes dynamic_cast give null and nothing
    // is drawn.
    const auto* glyph = dynamic_cast<const ImageBS*>(coverage);
    if (glyph == nullptr || !clipDrawRect(*dst, *glyph, x, y, sx, sy, w, h)) {
        return;
    }
    textGlyphBlitByFormat(GlyphJob(dst, x, y, sx, sy, w, h, colour, glyph));
}

void drawImageAt(ImageBitmap* dst, int32_t x, int32_t y, Argb colour, const ImageBS* glyph) {
    if (dst == nullptr || glyph == nullptr) {
        return;
    }
    // The pen minus the glyph origin gives the top-left, and the source offset is minus the
    // origin, so once clipDrawRect adds the origin the source starts at pixel 0. Example: pen (10,
    // 20), origin (2, -8) gives dx 8, dy 28, sx -2, sy 8. Worked in 64 bits; any value outside
    // int32 drops the draw.
    const int64_t dx = int64_t(x) - glyph->originX;
    const int64_t dy = int64_t(y) - glyph->originY;
    const int64_t sx = -int64_t(glyph->originX);
    const int64_t sy = -int64_t(glyph->originY);
    if (!span64::fitsInt32(dx) || !span64::fitsInt32(dy) || !span64::fitsInt32(sx) ||
        !span64::fitsInt32(sy)) {
        return;
    }
    drawGlyph(dst, int32_t(dx), int32_t(dy), int32_t(sx), int32_t(sy), glyph->width, glyph->height,
              colour, glyph);
}

// The same placement for any image, with an opacity; x and y arrive as 64-bit and only the
// destination offsets are range-checked before narrowing.
void drawImageAt(ImageBitmap* dst, const Image* image, int64_t x, int64_t y, int32_t opacity) {
    if (dst == nullptr || image == nullptr) {
        return;
    }
    const int64_t dx = x - image->originX;
    const int64_t dy = y - image->originY;
    if (!span64::fitsInt32(dx) || !span64::fitsInt32(dy)) {
        return;
    }
    drawImageOpacity(dst, image, int32_t(dx), int32_t(dy), -image->originX, -image->originY,
                     image->width, image->height, opacity);
}

void drawImageAdd(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                  int32_t sy, int32_t w, int32_t h) {
    drawImageAddOpacity(dst, src, dx, dy, sx, sy, w, h, 255);
}

void drawImageAddOpacity(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                         int32_t sy, int32_t w, int32_t h, int32_t opacity) {
    // Opacity 0 or below, null images or an empty clip draw nothing.
    if (dst == nullptr || src == nullptr || opacity <= 0 ||
        !clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // Same 255 cap as drawImageOpacity.
    drawImageOpByFormat(BlitJob(dst, src, dx, dy, sx, sy, w, h, opacity > 254 ? 255 : opacity));
}

// Unlike the other draws this clips by hand in 64 bits: the destination rectangle (dx, dy, dw, dh)
// to the drawable box, with the window centre passed to span64::clip alongside each axis, and the
// source rectangle (sx, sy, sw, sh) to the source's pixels, independently of the destination.
void drawImageExpanded(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                       int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t cx,
                       int32_t cy, int32_t radiusX, int32_t radiusY, int32_t strength) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    // A strength below 1 counts as 1.
    strength = std::max(strength, 1);
    int64_t x = int64_t(dx) + dst->originX;
    int64_t y = int64_t(dy) + dst->originY;
    int64_t w = dw;
    int64_t h = dh;
    int64_t centreX = int64_t(cx) + src->originX;
    int64_t centreY = int64_t(cy) + src->originY;
    const DrawableBox box = drawableBox(*dst);
    span64::clip(box.left, box.right, x, w, &centreX);
    // Each axis returns as soon as its clipped span is empty, before the other axis or the source
    // is looked at.
    if (w <= 0) {
        return;
    }
    span64::clip(box.top, box.bottom, y, h, &centreY);
    if (h <= 0) {
        return;
    }
    int64_t srcX = int64_t(sx) + src->originX;
    int64_t srcY = int64_t(sy) + src->originY;
    int64_t srcW = sw;
    int64_t srcH = sh;
    // A negative start shortens the span; then the span is capped at the source edge. Example:
    // start -3, sw 10 on a 5-wide source gives srcW 7, srcX 0, then min(7, 5 - 0) = 5.
    if (srcX < 0) {
        srcW += srcX;
        srcX = 0;
    }
    srcW = std::max<int64_t>(std::min<int64_t>(srcW, src->width - srcX), 0);
    if (srcY < 0) {
        srcH += srcY;
        srcY = 0;
    }
    srcH = std::max<int64_t>(std::min<int64_t>(srcH, src->height - srcY), 0);
    // An empty source does not leave the destination alone: its clipped rectangle is cleared to 0
    // through drawpixel::clear, which clips again.
    if (srcW == 0 || srcH == 0) {
        drawpixel::clear(*dst, x, y, w, h, 0);
        return;
    }
    // A centre beyond int32 has no window the box kernels can express; such a draw is dropped.
    if (!span64::fitsInt32(centreX) || !span64::fitsInt32(centreY)) {
        return;
    }
    // All narrowed values are in range here: the spans were clipped to the box and source, and the
    // centre was checked above.
    drawImageExpandedByFormat(ExpandJob(dst, src, int32_t(x), int32_t(y), int32_t(w), int32_t(h),
                                        int32_t(srcX), int32_t(srcY), int32_t(srcW), int32_t(srcH),
                                        int32_t(centreX), int32_t(centreY), radiusX, radiusY,
                                        strength));
}

} // namespace kelp::image
