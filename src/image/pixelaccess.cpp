/*
 * Reads and writes single pixels of BRGB, BARGB and BS bitmaps at logical coordinates, which the
 * image's origin shifts into its pixel area. Reads accept any pixel of the image, while writes
 * accept only pixels inside its clip. The get and set functions forward to these. Every other
 * format reads as 0 and ignores writes.
 */
#include "image/draw.h"
#include "pixelkernels/drawclip.h"

#include <algorithm>

namespace kelp::image {

namespace {

// Blue, green and red are weighted 1:4:2 over 7, so equal channels keep their value (255, 255, 255
// → 1785 / 7 = 255).
inline int32_t greyOfBytes(int32_t b, int32_t g, int32_t r) {
    return (b + 4 * g + 2 * r) / 7;
}

// The pixel at logical (x, y) when it lies inside the image, else null.
const uint8_t* pixelInImage(const ImageBitmap& image, int32_t x, int32_t y) {
    // The sum is taken in 64 bits, so adding the origin to an extreme x cannot overflow before the
    // bounds test.
    const int64_t px = int64_t(x) + image.originX;
    const int64_t py = int64_t(y) + image.originY;
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
        return nullptr;
    }
    return image.pixelAddress(int32_t(px), int32_t(py));
}

// The pixel at logical (x, y) when it lies inside the clip (and the image), else null.
uint8_t* pixelInClip(ImageBitmap& image, int32_t x, int32_t y) {
    const int64_t px = int64_t(x) + image.originX;
    const int64_t py = int64_t(y) + image.originY;
    if (!drawableBox(image).contains(px, py)) {
        return nullptr;
    }
    return image.pixelAddress(int32_t(px), int32_t(py));
}

} // namespace

Argb readPixelArgb(const ImageBitmap* image, int32_t x, int32_t y) {
    if (image == nullptr) {
        return 0;
    }
    const uint8_t* p = pixelInImage(*image, x, y);
    if (p == nullptr) {
        return 0;
    }
    // Byte 0 holds blue, byte 1 green and byte 2 red. BRGB and BS pixels read as opaque.
    switch (image->pixelFormat()) {
    case PixelFormatBRGB:
        return makeArgb(255, p[2], p[1], p[0]);
    case PixelFormatBARGB:
        return loadArgb(p);
    case PixelFormatBS:
        return makeArgb(255, p[0], p[0], p[0]);
    default:
        // A null image or an outside pixel also gives 0, the same value as transparent black.
        return 0;
    }
}

int32_t readPixelGrey(const ImageBitmap* image, int32_t x, int32_t y) {
    if (image == nullptr) {
        return 0;
    }
    const uint8_t* p = pixelInImage(*image, x, y);
    if (p == nullptr) {
        return 0;
    }
    switch (image->pixelFormat()) {
    case PixelFormatBRGB:
    case PixelFormatBARGB:
        // Alpha is ignored, so a fully transparent pixel still gives the grey of its colour bytes.
        return greyOfBytes(p[0], p[1], p[2]);
    case PixelFormatBS:
        return p[0];
    default:
        return 0;
    }
}

void writePixelArgb(ImageBitmap* image, int32_t x, int32_t y, Argb argb) {
    if (image == nullptr) {
        return;
    }
    uint8_t* p = pixelInClip(*image, x, y);
    if (p == nullptr) {
        return;
    }
    switch (image->pixelFormat()) {
    // BRGB drops alpha and BS keeps only grey, so reading the pixel back gives alpha 255.
    case PixelFormatBRGB:
        p[0] = argbBlue(argb);
        p[1] = argbGreen(argb);
        p[2] = argbRed(argb);
        break;
    case PixelFormatBARGB:
        storeArgb(p, argb);
        break;
    case PixelFormatBS:
        p[0] = uint8_t(greyOfBytes(argbBlue(argb), argbGreen(argb), argbRed(argb)));
        break;
    default:
        break;
    }
}

void writePixelRgb(ImageBitmap* image, int32_t x, int32_t y, Argb rgb) {
    if (image == nullptr) {
        return;
    }
    const int32_t format = image->pixelFormat();
    // A BARGB pixel keeps its alpha byte, and BS images are left untouched rather than converted.
    if (format != PixelFormatBRGB && format != PixelFormatBARGB) {
        return;
    }
    if (uint8_t* p = pixelInClip(*image, x, y)) {
        p[0] = argbBlue(rgb);
        p[1] = argbGreen(rgb);
        p[2] = argbRed(rgb);
    }
}

void writePixelAlpha(ImageBitmap* image, int32_t x, int32_t y, int32_t alpha) {
    if (image == nullptr || image->pixelFormat() != PixelFormatBARGB) {
        return;
    }
    if (uint8_t* p = pixelInClip(*image, x, y)) {
        p[3] = uint8_t(alpha);
    }
}

Argb getPixel(const ImageBitmap* image, int32_t x, int32_t y) {
    return readPixelArgb(image, x, y);
}

Argb getPixelRgb(const ImageBitmap* image, int32_t x, int32_t y) {
    return readPixelArgb(image, x, y) & 0x00FFFFFFu;
}

int32_t getPixelAlpha(const ImageBitmap* image, int32_t x, int32_t y) {
    return argbAlpha(readPixelArgb(image, x, y));
}

int32_t getPixelGrey(const ImageBitmap* image, int32_t x, int32_t y) {
    return readPixelGrey(image, x, y);
}

void setPixel(ImageBitmap* image, int32_t x, int32_t y, Argb argb) {
    writePixelArgb(image, x, y, argb);
}

void setPixelRgb(ImageBitmap* image, int32_t x, int32_t y, Argb rgb) {
    writePixelRgb(image, x, y, rgb);
}

void setPixelAlpha(ImageBitmap* image, int32_t x, int32_t y, int32_t alpha) {
    // The value is clamped here (300 → 255, −5 → 0). writePixelAlpha alone would keep only the low
    // byte.
    writePixelAlpha(image, x, y, std::clamp(alpha, 0, 255));
}

} // namespace kelp::image
