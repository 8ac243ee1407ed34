/*
 * Draws a region of one image onto a BRGB or BARGB bitmap in three ways: plain copies,
 * alpha-blended draws from several source formats, and scaling of alpha by a BS mask. Each entry
 * point checks the two formats, packs its rectangle into an Area, and lets clipDraw trim it to the
 * destination's clip and the source's pixel area, with both origins applied. It then works row by
 * row. Span-coded sources are walked through their own row table instead of a pixel grid.
 */
#include "image/readerdraws.h"

#include "image/blendop.h"
#include "image/spanrows.h"

#include <algorithm>
#include <cstring>

namespace kelp::image::readerdraw {

namespace {

// This holds the destination corner, source corner and size in 64 bits. clipDraw turns them into
// pixel coordinates and shrinks them in place.
struct Area {
    int64_t dx, dy, sx, sy, w, h;
};

// The columns [x0, x1) and rows [y0, y1) of the destination that may be drawn: its clip
// rectangle within its pixel area.
struct Bounds {
    int64_t x0, y0, x1, y1;
};

Bounds drawableBounds(const Image& dst) {
    // The clip is clamped to the bitmap. A clip that is empty or lies outside gives x1 ≤ x0, and
    // clipDraw then rejects the draw.
    return {std::max<int64_t>(dst.clipX, 0), std::max<int64_t>(dst.clipY, 0),
            std::min<int64_t>(int64_t(dst.clipX) + dst.clipWidth, dst.width),
            std::min<int64_t>(int64_t(dst.clipY) + dst.clipHeight, dst.height)};
}

// Destination clip, then source bounds; origins added first. True when something is left.
bool clipDraw(const Image& dst, const Image& src, Area& a) {
    const Bounds b = drawableBounds(dst);
    a.dx += dst.originX;
    a.dy += dst.originY;
    // Both corners move together, so pixels stay aligned: dx = −3, x0 = 0 and w = 10 give dx = 0,
    // sx + 3 and w = 7.
    if (a.dx < b.x0) {
        const int64_t d = b.x0 - a.dx;
        a.w -= d;
        a.dx += d;
        a.sx += d;
    }
    a.w = std::min(a.w, b.x1 - a.dx);
    if (a.w <= 0) {
        return false;
    }
    if (a.dy < b.y0) {
        const int64_t d = b.y0 - a.dy;
        a.h -= d;
        a.dy += d;
        a.sy += d;
    }
    a.h = std::min(a.h, b.y1 - a.dy);
    if (a.h <= 0) {
        return false;
    }
    a.sx += src.originX;
    a.sy += src.originY;
    // dx rises by as much as w falls, so the right edge stays within the destination bounds
    // checked above.
    if (a.sx < 0) {
        a.w += a.sx;
        a.dx -= a.sx;
        a.sx = 0;
    }
    a.w = std::min(a.w, src.width - a.sx);
    if (a.w <= 0) {
        return false;
    }
    if (a.sy < 0) {
        a.h += a.sy;
        a.dy -= a.sy;
        a.sy = 0;
    }
    a.h = std::min(a.h, src.height - a.sy);
    return a.h > 0;
}

// d + floor((s - d) * a / 256).
inline uint8_t lerp(int d, int s, int a) {
    return uint8_t(d + (((s - d) * a) >> 8));
}

// Calls f(dstRow, srcRow) for every row of the area; both point at the area's first pixel.
template <typename F>
void forRows(const ImageBitmap& dst, const Image& src, const Area& a, F f) {
    for (int64_t r = 0; r < a.h; ++r) {
        f(dst.pixelAddress(int32_t(a.dx), int32_t(a.dy + r)),
          static_cast<const uint8_t*>(src.pixelAddress(int32_t(a.sx), int32_t(a.sy + r))));
    }
}

// The span-coded image with alpha onto 24-bit rows, at full opacity.
void blendSpansOverRgb24(const ImageBitmap& dst, const Image& src, const Area& a) {
    for (int64_t r = 0; r < a.h; ++r) {
        uint8_t* d = dst.pixelAddress(int32_t(a.dx), int32_t(a.dy + r));
        // The block starts with one 32-bit little-endian offset per row. Each offset points to
        // that row's 16-bit run count, followed by its runs.
        const uint8_t* p = src.pixels + readLe32(src.pixels + 4 * (a.sy + r));
        const unsigned runs = readLe16(p);
        p += 2;
        int64_t skip = a.sx;
        int64_t drawn = 0;
        for (unsigned i = 0; i < runs && drawn < a.w; ++i) {
            // A run without pixel data draws nothing but still advances d. A run with data holds 3
            // bytes per pixel, or 4 with alpha.
            const unsigned header = readLe16(p);
            p += 2;
            int64_t length = header & kSpanRunLengthMask;
            const bool hasPixels = (header & kSpanRunHasPixels) != 0;
            const int bpp = hasPixels ? ((header & kSpanRunHasAlpha) ? 4 : 3) : 0;
            const uint8_t* data = p;
            p += length * bpp;
            // The first sx pixels are skipped run by run. With runs of 5 and 10 and sx = 7, the
            // first run is dropped and drawing starts 2 pixels into the second, leaving 8 pixels,
            // which are then cut to the width still left.
            if (skip >= length) {
                skip -= length;
                continue;
            }
            data += skip * bpp;
            length -= skip;
            skip = 0;
            length = std::min(length, a.w - drawn);
            if (bpp == 3) {
                std::memcpy(d, data, size_t(length) * 3);
            } else if (bpp == 4) {
                for (int64_t k = 0; k < length; ++k) {
                    const uint8_t* s = data + k * 4;
                    uint8_t* q = d + k * 3;
                    q[0] = lerp(q[0], s[0], s[3]);
                    q[1] = lerp(q[1], s[1], s[3]);
                    q[2] = lerp(q[2], s[2], s[3]);
                }
            }
            d += length * 3;
            drawn += length;
        }
    }
}

} // namespace

// No blending takes place. With equal formats each row is one memcpy. Across formats only the
// colour bytes move, so BARGB to BRGB drops alpha, and BRGB to BARGB leaves the destination's
// alpha as it was.
void copyImage(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h) {
    const int32_t df = dst.pixelFormat();
    const int32_t sf = src.pixelFormat();
    if ((df != PixelFormatBRGB && df != PixelFormatBARGB) ||
        (sf != PixelFormatBRGB && sf != PixelFormatBARGB)) {
        return;
    }
    Area a{dx, dy, sx, sy, w, h};
    if (!clipDraw(dst, src, a)) {
        return;
    }
    const int64_t n = a.w;
    if (df == sf) {
        const size_t rowBytes = size_t(n) * (df == PixelFormatBRGB ? 3 : 4);
        forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, rowBytes); });
        return;
    }
    const int dStep = df == PixelFormatBRGB ? 3 : 4;
    const int sStep = sf == PixelFormatBRGB ? 3 : 4;
    forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
        for (int64_t i = 0; i < n; ++i, d += dStep, s += sStep) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    });
}

void drawImage(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h) {
    const int32_t df = dst.pixelFormat();
    const int32_t sf = src.pixelFormat();
    // A BRGB destination takes BRGB, BARGB, BI, BS and both span-coded formats. A BARGB
    // destination takes only BRGB, BARGB and BS.
    const bool served = df == PixelFormatBRGB ||
                        (df == PixelFormatBARGB &&
                         (sf == PixelFormatBRGB || sf == PixelFormatBARGB || sf == PixelFormatBS));
    if (!served || sf == PixelFormatOther) {
        return;
    }
    Area a{dx, dy, sx, sy, w, h};
    if (!clipDraw(dst, src, a)) {
        return;
    }
    const int64_t n = a.w;
    if (df == PixelFormatBRGB) {
        switch (sf) {
        case PixelFormatBRGB:
            forRows(dst, src, a,
                    [&](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, size_t(n) * 3); });
            break;
        case PixelFormatBARGB:
            forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
                for (int64_t i = 0; i < n; ++i, d += 3, s += 4) {
                    const int sa = s[3];
                    // Alpha 255 copies the pixel and alpha 0 skips it, so lerp runs only for
                    // partial alpha.
                    if (sa == 255) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                    } else if (sa != 0) {
                        d[0] = lerp(d[0], s[0], sa);
                        d[1] = lerp(d[1], s[1], sa);
                        d[2] = lerp(d[2], s[2], sa);
                    }
                }
            });
            break;
        case PixelFormatBI: {
            // Each source byte indexes the palette, and the colour's alpha is not used.
            const auto& palette = static_cast<const ImageBI&>(src).palette;
            forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
                for (int64_t i = 0; i < n; ++i, d += 3, ++s) {
                    const Argb c = palette[*s];
                    d[0] = argbBlue(c);
                    d[1] = argbGreen(c);
                    d[2] = argbRed(c);
                }
            });
            break;
        }
        case PixelFormatBS:
            forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
                for (int64_t i = 0; i < n; ++i, d += 3, ++s) {
                    d[0] = d[1] = d[2] = *s;
                }
            });
            break;
        case PixelFormatCRGB:
            // Span-coded pixels form no grid, so this gets the clipped corner and size instead of
            // row pointers.
            copySpanRowsRgbClipped(dst.pixelAddress(int32_t(a.dx), int32_t(a.dy)), dst.pitch(),
                                   src.pixels, int32_t(a.sx), int32_t(a.sy), int32_t(a.w),
                                   int32_t(a.h));
            break;
        case PixelFormatCARGB:
            blendSpansOverRgb24(dst, src, a);
            break;
        default:
            break;
        }
        return;
    }
    switch (sf) {
    case PixelFormatBRGB:
        forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
            for (int64_t i = 0; i < n; ++i, d += 4, s += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        });
        break;
    case PixelFormatBARGB:
        forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
            for (int64_t i = 0; i < n; ++i, d += 4, s += 4) {
                compositeArgbOverArgb(d, s);
            }
        });
        break;
    case PixelFormatBS:
        forRows(dst, src, a, [&](uint8_t* d, const uint8_t* s) {
            for (int64_t i = 0; i < n; ++i, d += 4, ++s) {
                d[0] = d[1] = d[2] = *s;
                d[3] = 255;
            }
        });
        break;
    default:
        break;
    }
}

void maskAlphaInPlace(ImageBitmap& image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                      const Image& mask, int32_t mx, int32_t my) {
    // Outside the mask the image is copied onto itself with full alpha, which changes
    // nothing; so only the masked part of a 32-bit image has work to do.
    if (mask.pixelFormat() != PixelFormatBS || image.pixelFormat() != PixelFormatBARGB) {
        return;
    }
    int64_t mX = int64_t(mx) + mask.originX;
    int64_t mY = int64_t(my) + mask.originY;
    // The image is both source and destination, so the clip and the pixel area trim the rectangle
    // in one call.
    Area a{dx, dy, dx, dy, w, h};
    const int64_t startX = int64_t(dx) + image.originX;
    const int64_t startY = int64_t(dy) + image.originY;
    if (!clipDraw(image, image, a)) {
        return;
    }
    // The clip moved the rectangle's corner; the mask position moves with it.
    mX += a.dx - startX;
    mY += a.dy - startY;
    // The overlap with the mask's pixel area.
    const int64_t x0 = std::max<int64_t>(0, -mX);
    const int64_t y0 = std::max<int64_t>(0, -mY);
    const int64_t x1 = std::min<int64_t>(a.w, mask.width - mX);
    const int64_t y1 = std::min<int64_t>(a.h, mask.height - mY);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    for (int64_t r = y0; r < y1; ++r) {
        uint8_t* d = image.pixelAddress(int32_t(a.dx + x0), int32_t(a.dy + r));
        const uint8_t* m = mask.pixelAddress(int32_t(mX + x0), int32_t(mY + r));
        for (int64_t i = x0; i < x1; ++i, d += 4, ++m) {
            // Alpha is scaled by mask / 255, truncating: alpha 200 under mask 128 gives 25600 /
            // 255 = 100.
            d[3] = uint8_t(d[3] * *m / 255);
        }
    }
}

} // namespace kelp::image::readerdraw
