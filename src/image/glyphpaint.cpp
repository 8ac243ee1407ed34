/*
 * Pixel routines for text. paintGlyphAt places a whole glyph at a pen position and calls
 * paintGlyphCoverage. That function clips first to the destination's drawable area, then to the
 * coverage image, moving the other rectangle along each time, and then blends row by row.
 * fillTextBar normalises negative sizes, clips and fills. expandGlyphCoverage widens coverage with
 * box sums computed in two separable running-sum passes: horizontal windows per source row, then a
 * vertical window over those rows.
 */
#include "image/glyphpaint.h"

#include "image/blendop.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace kelp::image {

namespace {

// The image's clip rectangle limited to its pixels, as [x0, x1) x [y0, y1).
struct Bounds {
    int64_t x0, y0, x1, y1;
};
// Computed in 64 bits so that clip plus size cannot overflow; the result is empty when x1 <= x0 or
// y1 <= y0.
Bounds drawableArea(const Image& image) {
    Bounds b;
    b.x0 = std::max<int64_t>(image.clipX, 0);
    b.y0 = std::max<int64_t>(image.clipY, 0);
    b.x1 = std::min<int64_t>(int64_t(image.clipX) + image.clipWidth, image.width);
    b.y1 = std::min<int64_t>(int64_t(image.clipY) + image.clipHeight, image.height);
    return b;
}

} // namespace

void paintGlyphCoverage(ImageBitmap& dst, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w,
                        int32_t h, Argb colour, const Image& coverage) {
    if (argbAlpha(colour) == 0 || coverage.pixelFormat() != PixelFormatBS) {
        return;
    }
    const int32_t format = dst.pixelFormat();
    if (format != PixelFormatBRGB && format != PixelFormatBARGB) {
        return;
    }
    // Destination clip, moving the source along.
    int64_t dx = int64_t(x) + dst.originX;
    int64_t dy = int64_t(y) + dst.originY;
    int64_t cx = sx;
    int64_t cy = sy;
    int64_t cw = w;
    int64_t ch = h;
    const Bounds d = drawableArea(dst);
    if (dx < d.x0) {
        cw -= d.x0 - dx;
        cx += d.x0 - dx;
        dx = d.x0;
    }
    cw = std::min(cw, d.x1 - dx);
    if (cw <= 0) {
        return;
    }
    if (dy < d.y0) {
        ch -= d.y0 - dy;
        cy += d.y0 - dy;
        dy = d.y0;
    }
    ch = std::min(ch, d.y1 - dy);
    if (ch <= 0) {
        return;
    }
    // Source bounds, moving the destination along.
    cx += coverage.originX;
    cy += coverage.originY;
    if (cx < 0) {
        cw += cx;
        dx -= cx;
        cx = 0;
    }
    cw = std::min<int64_t>(cw, coverage.width - cx);
    if (cw <= 0) {
        return;
    }
    if (cy < 0) {
        ch += cy;
        dy -= cy;
        cy = 0;
    }
    ch = std::min<int64_t>(ch, coverage.height - cy);
    if (ch <= 0) {
        return;
    }

    const uint8_t alpha = argbAlpha(colour);
    const uint8_t bgra[4] = {argbBlue(colour), argbGreen(colour), argbRed(colour), alpha};
    // The loop steps the destination pointer by 3 bytes for BRGB and 4 for BARGB.
    const int32_t bpp = format == PixelFormatBRGB ? 3 : 4;
    for (int64_t row = 0; row < ch; ++row) {
        uint8_t* p = dst.pixelAddress(int32_t(dx), int32_t(dy + row));
        const uint8_t* v = coverage.pixelAddress(int32_t(cx), int32_t(cy + row));
        for (int64_t col = 0; col < cw; ++col, p += bpp) {
            const int32_t cover = v[col];
            if (format == PixelFormatBRGB) {
                // With a partial colour alpha, coverage is scaled by it first: cover 255 with
                // alpha 128 gives k 128.
                const int32_t k = alpha == 255 ? cover : cover * alpha / 255;
                for (int c = 0; c < 3; ++c) {
                    // The shift divides by 256, not 255, so full coverage falls just short:
                    // destination 0, colour 255, k 255 gives 254.
                    p[c] = uint8_t(p[c] + (((bgra[c] - p[c]) * k) >> 8));
                }
            } else if (alpha == 255) {
                compositeRgbOverArgbOpacity(p, bgra, uint8_t(cover));
            } else {
                compositeArgbOverArgbOpacity(p, bgra, uint8_t(cover));
            }
        }
    }
}

void paintGlyphAt(ImageBitmap& dst, int32_t x, int32_t y, Argb colour, const ImageBS& glyph) {
    // sx is minus the origin, which paintGlyphCoverage adds back, so reading starts at glyph pixel
    // (0, 0), placed at the pen minus the origin.
    paintGlyphCoverage(dst, int32_t(int64_t(x) - glyph.originX),
                       int32_t(int64_t(y) - glyph.originY), -glyph.originX, -glyph.originY,
                       glyph.width, glyph.height, colour, glyph);
}

void fillTextBar(ImageBitmap& dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour) {
    int64_t fx = int64_t(x) + dst.originX;
    int64_t fy = int64_t(y) + dst.originY;
    int64_t fw = w;
    int64_t fh = h;
    // A negative size is turned around: x 10 with w -4 covers x 6 to 9.
    if (fw < 0) {
        fx += fw;
        fw = -fw;
    }
    if (fh < 0) {
        fy += fh;
        fh = -fh;
    }
    const Bounds d = drawableArea(dst);
    const int64_t x0 = std::max(fx, d.x0);
    const int64_t x1 = std::min(fx + fw, d.x1);
    const int64_t y0 = std::max(fy, d.y0);
    const int64_t y1 = std::min(fy + fh, d.y1);
    // An empty clip or a transparent colour draws nothing, checked before the format test.
    if (x1 <= x0 || y1 <= y0 || argbAlpha(colour) == 0) {
        return;
    }
    const int32_t format = dst.pixelFormat();
    if (format != PixelFormatBRGB && format != PixelFormatBARGB) {
        return;
    }
    const uint8_t alpha = argbAlpha(colour);
    const uint8_t bgra[4] = {argbBlue(colour), argbGreen(colour), argbRed(colour), alpha};
    const int32_t bpp = format == PixelFormatBRGB ? 3 : 4;
    for (int64_t row = y0; row < y1; ++row) {
        uint8_t* p = dst.pixelAddress(int32_t(x0), int32_t(row));
        for (int64_t col = x0; col < x1; ++col, p += bpp) {
            if (format == PixelFormatBRGB) {
                for (int c = 0; c < 3; ++c) {
                    // An opaque colour is stored directly; otherwise each channel blends with a
                    // shift by 8, so it never quite reaches the colour.
                    p[c] =
                        alpha == 255 ? bgra[c] : uint8_t(p[c] + (((bgra[c] - p[c]) * alpha) >> 8));
                }
            } else if (alpha == 255) {
                storeArgb(p, colour);
            } else {
                compositeArgbOverArgb(p, bgra);
            }
        }
    }
}

std::unique_ptr<ImageBS> expandGlyphCoverage(const ImageBS& src, int32_t ex, int32_t ey,
                                             int32_t strength) {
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
    out->originX = int32_t(int64_t(src.originX) + ex);
    out->originY = int32_t(int64_t(src.originY) + ey);
    const int32_t w = out->width;
    const int32_t h = out->height;
    // A zero-sized result is returned with its origin already set, skipping both passes.
    if (w == 0 || h == 0) {
        return out;
    }
    const int64_t window = (2 * int64_t(ex) + 1) * (2 * int64_t(ey) + 1);
    // Below these bounds the sum is under 256 * 255 and k is at most 65536, so s * k stays under
    // 2^32.
    const bool fast = window < 256 && strength < 256;
    // Fixed-point reciprocal of the strength. With strength 9, k is 7281.
    const uint32_t k = 65536u / uint32_t(strength);

    // Horizontal window sums of every source row for every output column, then the vertical
    // window over those.
    std::vector<uint32_t> rows(size_t(src.height) * size_t(w), 0);
    for (int32_t v = 0; v < src.height; ++v) {
        const uint8_t* s = src.pixelAddress(0, v);
        uint32_t* r = rows.data() + size_t(v) * size_t(w);
        uint32_t sum = 0;
        for (int32_t j = 0; j < w; ++j) {
            // Window [j - 2ex, j] in source columns.
            if (j < src.width) {
                sum += s[j];
            }
            const int64_t leaving = int64_t(j) - 2 * int64_t(ex) - 1;
            if (leaving >= 0 && leaving < src.width) {
                sum -= s[leaving];
            }
            r[j] = sum;
        }
    }
    std::vector<uint32_t> column(size_t(w), 0);
    for (int32_t i = 0; i < h; ++i) {
        // Output rows past the source add nothing and only subtract leaving rows, so the sums fall
        // off symmetrically at the bottom.
        if (i < src.height) {
            const uint32_t* r = rows.data() + size_t(i) * size_t(w);
            for (int32_t j = 0; j < w; ++j) {
                column[j] += r[j];
            }
        }
        const int64_t leaving = int64_t(i) - 2 * int64_t(ey) - 1;
        if (leaving >= 0 && leaving < src.height) {
            const uint32_t* r = rows.data() + size_t(leaving) * size_t(w);
            for (int32_t j = 0; j < w; ++j) {
                column[j] -= r[j];
            }
        }
        uint8_t* d = out->pixelAddress(0, i);
        for (int32_t j = 0; j < w; ++j) {
            const uint32_t s = column[j];
            // With a full 3x3 window (sum 2295) and strength 9, the fast path gives 2295 * 7281 >>
            // 16 = 254, while exact division gives 255.
            const uint32_t value = fast ? (s * k) >> 16 : s / uint32_t(strength);
            // A strength below the window size can push the quotient above 255, so it is capped.
            d[j] = uint8_t(std::min<uint32_t>(255, value));
        }
    }
    return out;
}

} // namespace kelp::image
