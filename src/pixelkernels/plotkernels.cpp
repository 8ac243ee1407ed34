/*
 * Plots single pixels with clipping, converts grey and 24-bit rows to 24-bit or 32-bit pixels,
 * fills rectangles with a colour and draws palette images onto 24-bit images. plotPixelClipped
 * maps a logical point through the image origin and clip rectangle and then picks one of the three
 * per-format writers. The row kernels step through rows with rowAt and the pitch, so a negative
 * pitch walks upwards, and they advance 3 or 4 bytes per pixel depending on the format.
 */
#include "pixelkernels/plotkernels.h"

#include "imagemodel/blendop.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/lanemath.h"
#include "pixelkernels/rowops.h"

#include <algorithm>

namespace kelp::image {

using namespace lanes;

void plotPixelClipped(ImageBitmap& image, int32_t x, int32_t y, Argb colour) {
    // The origin is added in 64 bits, so a large x plus originX cannot overflow before the
    // compare. After the test, px and py lie inside the image, so the narrowing casts at the
    // writers are exact.
    const int64_t px = int64_t(x) + image.originX;
    const int64_t py = int64_t(y) + image.originY;
    // The clip rectangle, kept inside the image.
    const int64_t left = std::max<int64_t>(image.clipX, 0);
    const int64_t top = std::max<int64_t>(image.clipY, 0);
    // The right edge is the clip's right capped at the image width. For example, clipX 10 with
    // clipWidth 50 on a 40-pixel image gives right 40, and a negative clipX gives left 0.
    const int64_t right = std::min<int64_t>(int64_t(image.clipX) + image.clipWidth, image.width);
    const int64_t bottom = std::min<int64_t>(int64_t(image.clipY) + image.clipHeight, image.height);
    if (px < left || px >= right || py < top || py >= bottom) {
        return;
    }
    switch (image.pixelFormat()) {
    case PixelFormatBRGB:
        plotPixelRgb24(colour, image, int32_t(px), int32_t(py));
        break;
    case PixelFormatBARGB:
        plotPixelArgb32(colour, image, int32_t(px), int32_t(py));
        break;
    case PixelFormatBS:
        plotPixelGray8(colour, image, int32_t(px), int32_t(py));
        break;
    default:
        break;
    }
}

void plotPixelRgb24(Argb colour, ImageBitmap& image, int32_t x, int32_t y) {
    uint8_t* p = image.pixelAddress(x, y);
    // Full alpha writes the channels directly in B, G, R byte order; any lower alpha is blended
    // over the current pixel.
    if (argbAlpha(colour) == 255) {
        p[0] = argbBlue(colour);
        p[1] = argbGreen(colour);
        p[2] = argbRed(colour);
        return;
    }
    kelp::gl::blendColorOverRgb24(p, colour);
}

void plotPixelArgb32(Argb colour, ImageBitmap& image, int32_t x, int32_t y) {
    uint8_t* p = image.pixelAddress(x, y);
    if (argbAlpha(colour) == 255) {
        storeArgb(p, colour);
        return;
    }
    // The colour is unpacked to four bytes so it can be composited like a source pixel.
    uint8_t source[4];
    storeArgb(source, colour);
    compositeArgbOverArgb(p, source);
}

void plotPixelGray8(Argb colour, ImageBitmap& image, int32_t x, int32_t y) {
    uint8_t* p = image.pixelAddress(x, y);
    const int32_t a = argbAlpha(colour);
    const int32_t g = *p;
    int32_t b = argbBlue(colour), gr = argbGreen(colour), r = argbRed(colour);
    // Below full alpha, each channel moves from the current grey g toward the colour by (c - g) *
    // a >> 8, which floors. For g = 100, b = 200 and a = 128: 100 + 50 = 150. For g = 200, b =
    // 100: -12800 >> 8 is -50, giving 150. With alpha 0 all three stay g, and greyOf(g, g, g) is
    // g, so the pixel is unchanged.
    if (a != 255) {
        b = uint8_t(g + (((b - g) * a) >> 8));
        gr = uint8_t(g + (((gr - g) * a) >> 8));
        r = uint8_t(g + (((r - g) * a) >> 8));
    }
    *p = greyOf(b, gr, r);
}

void convertGray8ToRgb24(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                         const uint8_t* src, int32_t srcPitch) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < width; ++x, d += 3) {
            d[0] = d[1] = d[2] = s[x];
        }
    }
}

void convertGray8ToArgb32(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                          const uint8_t* src, int32_t srcPitch) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < width; ++x) {
            // Multiplying v by 0x010101 repeats it in the three low bytes, and adding 0xFF000000
            // sets the alpha; v = 0x40 gives 0xFF404040.
            store32(d + 4 * x, 0xFF000000u + uint32_t(s[x]) * 0x010101u);
        }
    }
}

void rowsRgb24ToArgb32Opaque(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                             const uint8_t* src, int32_t srcPitch) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < width; ++x, d += 4, s += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
}

void fillColorArgb32(ImageBitmap& destination, const FillJob& job) {
    if (job.width <= 0 || job.height <= 0) {
        return;
    }
    // Alpha 255 takes the plain fill and alpha 0 returns. Only the alphas in between composite the
    // colour over every pixel one at a time.
    const int32_t a = argbAlpha(job.colour);
    uint8_t* base = destination.pixelAddress(job.x, job.y);
    const int32_t pitch = destination.pitch();
    if (a == 255) {
        fillArgb32(base, pitch, job.width, job.height, job.colour);
        return;
    }
    if (a == 0) {
        return;
    }
    uint8_t source[4];
    storeArgb(source, job.colour);
    for (int32_t y = 0; y < job.height; ++y) {
        uint8_t* d = rowAt(base, pitch, y);
        for (int32_t x = 0; x < job.width; ++x, d += 4) {
            compositeArgbOverArgb(d, source);
        }
    }
}

void fillAddWeightedRgb24(ImageBitmap& destination, const FillJob& job) {
    if (job.width <= 0 || job.height <= 0) {
        return;
    }
    const int32_t a = argbAlpha(job.colour);
    int32_t q[3] = {argbBlue(job.colour), argbGreen(job.colour), argbRed(job.colour)};
    // Below full alpha, each channel is scaled first; 200 at alpha 128 becomes 200 * 128 / 255 =
    // 100. The add then saturates, so 180 + 100 stores 255.
    if (a != 255) {
        for (int32_t& c : q) {
            c = c * a / 255;
        }
    }
    uint8_t* base = destination.pixelAddress(job.x, job.y);
    const int32_t pitch = destination.pitch();
    for (int32_t y = 0; y < job.height; ++y) {
        uint8_t* d = rowAt(base, pitch, y);
        for (int32_t x = 0; x < job.width; ++x, d += 3) {
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t(std::min(255, d[c] + q[c]));
            }
        }
    }
}

void blitPaletteToRgb24(ImageBitmap& destination, const ImageBI& source, const BlitJob& job) {
    // Only opaque draws are handled, so a lower opacity draws nothing. Each source byte indexes
    // the palette directly.
    if (job.opacity < 255 || job.w <= 0 || job.h <= 0) {
        return;
    }
    uint8_t* dst = destination.pixelAddress(job.dx, job.dy);
    const uint8_t* src = source.pixelAddress(job.sx, job.sy);
    const int32_t dstPitch = destination.pitch();
    const int32_t srcPitch = source.pitch();
    for (int32_t y = 0; y < job.h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < job.w; ++x, d += 3) {
            const Argb entry = source.palette[s[x]];
            d[0] = argbBlue(entry);
            d[1] = argbGreen(entry);
            d[2] = argbRed(entry);
        }
    }
}

} // namespace kelp::image
