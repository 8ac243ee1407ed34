/*
 * Draws that combine two sources, or a source and a mask, into one destination. Each entry point
 * adds the image origins into a 64-bit DrawArea and clips it. It then either sends a TwoSourceJob
 * to a format-specific dispatch or calls drawpixel routines on sub-rectangles. Cross-fade and mask
 * mix need both sources in PixelFormatBRGB and draw only into BRGB or BARGB destinations.
 * drawImageComposite splits the area by which sources cover it, cross-fading, converting or
 * clearing each cell. maskAlphaDraw converts the part outside the mask with a fixed alpha and
 * sends the masked part to a threshold job, optionally through a 256-entry table.
 */
#include "pixelkernels/dispatch24.h"
#include "image/draw.h"
#include "image/drawinternal.h"
#include "pixelkernels/drawkernels.h"
#include "pixelkernels/opswitch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelp::image {

namespace {

// The three positions of a two-source draw with the origins added.
DrawArea twoSourceArea(const Image& dst, const Image& a, const Image& b, int32_t dx, int32_t dy,
                       int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h) {
    // The sums are 64-bit so that a coordinate plus an origin cannot overflow. The destination
    // goes in dx, dy, the first source in sx, sy and the second source in mx, my.
    return DrawArea{int64_t(dx) + dst.originX,
                    int64_t(dy) + dst.originY,
                    int64_t(ax) + a.originX,
                    int64_t(ay) + a.originY,
                    int64_t(bx) + b.originX,
                    int64_t(by) + b.originY,
                    w,
                    h};
}

// The area clipped to the destination and to both sources (the two sources are not required
// to cover the rectangle: what lies outside either is not drawn).
bool clipToAllThree(const ImageBitmap& dst, const Image& a, const Image& b, DrawArea& area) {
    // The && stops at the first clip that leaves nothing, so the later clips run only on a
    // non-empty area.
    return clipAreaToDestination(dst, area) && clipAreaToSource(area, a.width, a.height) &&
           clipAreaToSecond(area, b.width, b.height);
}

TwoSourceJob twoSourceJob(ImageBitmap& dst, const Image& a, const Image& b, const DrawArea& area,
                          int32_t weight) {
    // The values are narrowed to 32 bits only after clipping. The first source's position becomes
    // s1x, s1y and the second's becomes s2x, s2y.
    return TwoSourceJob(&dst, &a, &b, int32_t(area.dx), int32_t(area.dy), int32_t(area.sx),
                        int32_t(area.sy), int32_t(area.mx), int32_t(area.my), int32_t(area.w),
                        int32_t(area.h), weight);
}

bool isFormat(const Image& image, int32_t format) {
    return image.pixelFormat() == format;
}

} // namespace

void drawImageCrossFade(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                        int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                        int32_t weight) {
    if (dst == nullptr || a == nullptr || b == nullptr) {
        return;
    }
    // A weight at or below 0 draws only a, and one at or above 255 draws only b, unscaled. Both
    // paths come before the format checks below.
    if (weight <= 0) {
        drawImage(dst, a, dx, dy, ax, ay, w, h);
        return;
    }
    if (weight >= 255) {
        drawImage(dst, b, dx, dy, bx, by, w, h);
        return;
    }
    // Sources in any other format draw nothing at all.
    if (!isFormat(*a, PixelFormatBRGB) || !isFormat(*b, PixelFormatBRGB)) {
        return;
    }
    DrawArea area = twoSourceArea(*dst, *a, *b, dx, dy, ax, ay, bx, by, w, h);
    if (!clipToAllThree(*dst, *a, *b, area)) {
        return;
    }
    const TwoSourceJob job = twoSourceJob(*dst, *a, *b, area, weight);
    // Only BRGB and BARGB destinations have a cross-fade kernel; any other format is left
    // untouched.
    switch (dst->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchCrossFadeRgb24(job);
        break;
    case PixelFormatBARGB:
        dispatchCrossFadeRgb24ToArgb32(job);
        break;
    default:
        break;
    }
}

void crossFadeImages(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                     int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                     int32_t weight) {
    if (dst == nullptr || a == nullptr || b == nullptr) {
        return;
    }
    // The area is passed unclipped and the weight unclamped; drawpixel::crossFade receives them as
    // given.
    drawpixel::crossFade(*dst, *a, *b, twoSourceArea(*dst, *a, *b, dx, dy, ax, ay, bx, by, w, h),
                         weight);
}

namespace {

// A rectangle in destination pixel coordinates, ends exclusive.
struct Span2 {
    // Ends are exclusive: x1 and y1 are one past the last pixel.
    int64_t x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(int64_t x, int64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The part of the area whose pixels of an image at (px, py) lie inside its pixel area.
Span2 coveredBy(const DrawArea& area, int64_t px, int64_t py, const Image& image) {
    // px is the image position read at the area's first column. For example, with area.dx=100,
    // px=-3, w=10 and width 5, the span is x0=103 to x1=100+5+3=108, so destination columns 103 to
    // 107 read source columns 0 to 4.
    return Span2{area.dx + std::max<int64_t>(px, 0) - px, area.dy + std::max<int64_t>(py, 0) - py,
                 area.dx + std::min<int64_t>(px + area.w, image.width) - px,
                 area.dy + std::min<int64_t>(py + area.h, image.height) - py};
}

} // namespace

void drawImageComposite(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                        int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                        int32_t weight) {
    if (dst == nullptr || a == nullptr || b == nullptr) {
        return;
    }
    // The weight is clamped here, so the cross-fade never sees a value outside 0 to 255.
    weight = std::clamp(weight, 0, 255);
    DrawArea area = twoSourceArea(*dst, *a, *b, dx, dy, ax, ay, bx, by, w, h);
    // Only the destination is clipped. The sources may cover part of the area, and coveredBy
    // measures how much of it each one covers.
    if (!clipAreaToDestination(*dst, area)) {
        return;
    }
    const Span2 A = coveredBy(area, area.sx, area.sy, *a);
    const Span2 B = coveredBy(area, area.mx, area.my, *b);
    // Source a is drawn with alpha 255-weight and b with weight, so a source whose alpha would be
    // 0 is skipped.
    const bool useA = !A.empty() && weight != 255;
    const bool useB = !B.empty() && weight != 0;

    // The area of a cell (x0, y0, x1, y1) with the read positions moved along.
    const auto cellArea = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        DrawArea c = area;
        c.dx = x0;
        c.dy = y0;
        c.sx = area.sx + (x0 - area.dx);
        c.sy = area.sy + (y0 - area.dy);
        c.mx = area.mx + (x0 - area.dx);
        c.my = area.my + (y0 - area.dy);
        c.w = x1 - x0;
        c.h = y1 - y0;
        return c;
    };
    // Moves b's position into the sx, sy slot, because drawpixel::convert is given the same area
    // layout it gets for a.
    const auto convertFromB = [&](DrawArea c, int32_t alpha) {
        c.sx = c.mx;
        c.sy = c.my;
        drawpixel::convert(*dst, *b, c, alpha);
    };

    if (useA && useB) {
        // Sorting the four edges on each axis gives a 3x3 grid whose cells each lie wholly inside
        // or outside A and B. For example, A on x [0,10) and B on [5,20) give xs 0,5,10,20, so the
        // columns are A only, both, then B only.
        std::array<int64_t, 4> xs = {A.x0, A.x1, B.x0, B.x1};
        std::array<int64_t, 4> ys = {A.y0, A.y1, B.y0, B.y1};
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        for (size_t j = 0; j < 3; ++j) {
            for (size_t i = 0; i < 3; ++i) {
                const Span2 cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
                // Cells are empty where two edges coincide.
                if (cell.empty()) {
                    continue;
                }
                const DrawArea c = cellArea(cell.x0, cell.y0, cell.x1, cell.y1);
                // Each cell lies wholly inside or outside each span, so testing its top-left pixel
                // is enough.
                const bool inA = A.contains(cell.x0, cell.y0);
                const bool inB = B.contains(cell.x0, cell.y0);
                if (inA && inB) {
                    drawpixel::crossFade(*dst, *a, *b, c, weight);
                } else if (inA) {
                    drawpixel::convert(*dst, *a, c, 255 - weight);
                } else if (inB) {
                    convertFromB(c, weight);
                } else {
                    // Grid cells covered by neither source are cleared to 0, for example the
                    // corners when A and B are offset diagonally.
                    drawpixel::clear(*dst, c.dx, c.dy, c.w, c.h, 0);
                }
            }
        }
    } else if (useA) {
        drawpixel::convert(*dst, *a, cellArea(A.x0, A.y0, A.x1, A.y1), 255 - weight);
    } else if (useB) {
        convertFromB(cellArea(B.x0, B.y0, B.x1, B.y1), weight);
    }

    // When neither source is used, the box is empty at the area's corner, so the four clears below
    // wipe the whole area.
    Span2 box{area.dx, area.dy, area.dx, area.dy};
    if (useA && useB) {
        // Inside this bounding box the grid loop has already written every cell.
        box = Span2{std::min(A.x0, B.x0), std::min(A.y0, B.y0), std::max(A.x1, B.x1),
                    std::max(A.y1, B.y1)};
    } else if (useA) {
        box = A;
    } else if (useB) {
        box = B;
    }
    const int64_t right = area.dx + area.w;
    const int64_t bottom = area.dy + area.h;
    // The clears cover the four strips above, below, left and right of the box, so every pixel of
    // the clipped area is written.
    drawpixel::clear(*dst, area.dx, area.dy, area.w, box.y0 - area.dy, 0);
    drawpixel::clear(*dst, area.dx, box.y1, area.w, bottom - box.y1, 0);
    drawpixel::clear(*dst, area.dx, box.y0, box.x0 - area.dx, box.y1 - box.y0, 0);
    drawpixel::clear(*dst, box.x1, box.y0, right - box.x1, box.y1 - box.y0, 0);
}

void drawImageThroughMask(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                          int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                          const Image* mask) {
    if (dst == nullptr || a == nullptr || b == nullptr || mask == nullptr) {
        return;
    }
    DrawArea area = twoSourceArea(*dst, *a, *b, dx, dy, ax, ay, bx, by, w, h);
    if (!clipToAllThree(*dst, *a, *b, area)) {
        return;
    }
    // The mask is read at the destination's pixel coordinates (its own origin is not used).
    area.w = std::min<int64_t>(area.w, mask->width - area.dx);
    area.h = std::min<int64_t>(area.h, mask->height - area.dy);
    // Only a mask in PixelFormatBS is used; with any other format nothing is drawn.
    if (area.w <= 0 || area.h <= 0 || !isFormat(*mask, PixelFormatBS)) {
        return;
    }
    if (!isFormat(*a, PixelFormatBRGB) || !isFormat(*b, PixelFormatBRGB)) {
        return;
    }
    // The weight is 0 because the mix comes from the mask.
    TwoSourceJob job = twoSourceJob(*dst, *a, *b, area, 0);
    job.mask = mask;
    switch (dst->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchMaskMixRgb24(job);
        break;
    case PixelFormatBARGB:
        // The BARGB path calls the kernel directly with raw addresses. The mask is addressed at
        // the destination position, matching the width and height cut above.
        maskMixRgb24ToArgb32(dst->pixelAddress(job.dx, job.dy), dst->pitch(),
                             a->pixelAddress(job.s1x, job.s1y), a->pitch(),
                             b->pixelAddress(job.s2x, job.s2y), b->pitch(), job.w, job.h,
                             mask->pixelAddress(job.dx, job.dy), mask->pitch());
        break;
    default:
        break;
    }
}

namespace {

void maskAlphaDraw(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                   int32_t sy, int32_t w, int32_t h, const Image* mask, int32_t outsideAlpha,
                   int32_t mx, int32_t my, const uint8_t* table) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    // Without a usable mask, the call falls back to a plain alpha conversion, with outsideAlpha
    // still unclamped.
    if (mask == nullptr || !isFormat(*mask, PixelFormatBS)) {
        convertImageWithAlpha(dst, src, dx, dy, sx, sy, w, h, outsideAlpha);
        return;
    }
    const int32_t outside = std::clamp(outsideAlpha, 0, 255);
    // The mask's position occupies the second-source slot, mx, my.
    DrawArea area{int64_t(dx) + dst->originX,
                  int64_t(dy) + dst->originY,
                  int64_t(sx) + src->originX,
                  int64_t(sy) + src->originY,
                  int64_t(mx) + mask->originX,
                  int64_t(my) + mask->originY,
                  w,
                  h};
    // The mask is not clipped here; its overlap with the area is computed below.
    if (!clipAreaToDestination(*dst, area) || !clipAreaToSource(area, src->width, src->height)) {
        return;
    }
    // Converts one sub-rectangle at the outside alpha with the source position shifted along;
    // empty rectangles are skipped.
    const auto part = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        if (x1 <= x0 || y1 <= y0) {
            return;
        }
        DrawArea c = area;
        c.sx = area.sx + (x0 - area.dx);
        c.sy = area.sy + (y0 - area.dy);
        c.dx = x0;
        c.dy = y0;
        c.w = x1 - x0;
        c.h = y1 - y0;
        drawpixel::convert(*dst, *src, c, outside);
    };
    const int64_t right = area.dx + area.w;
    const int64_t bottom = area.dy + area.h;
    // The mask's pixel area in destination coordinates, cut to the rectangle.
    const int64_t ox0 = std::max(area.dx, area.dx - area.mx);
    const int64_t oy0 = std::max(area.dy, area.dy - area.my);
    const int64_t ox1 = std::min(right, area.dx - area.mx + mask->width);
    const int64_t oy1 = std::min(bottom, area.dy - area.my + mask->height);
    // When the mask misses the rectangle, all of it is drawn at the outside alpha.
    if (ox1 <= ox0 || oy1 <= oy0) {
        part(area.dx, area.dy, right, bottom);
        return;
    }
    // The strips above, below, left and right of the mask's overlap use the outside alpha; the
    // overlap itself goes to the threshold job.
    part(area.dx, area.dy, right, oy0);
    part(area.dx, oy1, right, bottom);
    part(area.dx, oy0, ox0, oy1);
    part(ox1, oy0, right, oy1);
    // Every position is shifted by the overlap's offset (ox0 - dx, oy0 - dy). The table length is
    // 256 when a table is given and 0 otherwise.
    const ThresholdJob job(dst, src, int32_t(ox0), int32_t(oy0), int32_t(area.sx + (ox0 - area.dx)),
                           int32_t(area.sy + (oy0 - area.dy)), int32_t(ox1 - ox0),
                           int32_t(oy1 - oy0), mask, int32_t(area.mx + (ox0 - area.dx)),
                           int32_t(area.my + (oy0 - area.dy)), outside, table,
                           table != nullptr ? 256u : 0u);
    if (table != nullptr) {
        copyWithAlphaAltByFormat(job);
    } else {
        copyWithAlphaByFormat(job);
    }
}

} // namespace

void drawImageMaskAlpha(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, const Image* mask, int32_t outsideAlpha,
                        int32_t mx, int32_t my) {
    maskAlphaDraw(dst, src, dx, dy, sx, sy, w, h, mask, outsideAlpha, mx, my, nullptr);
}

void drawImageMaskAlphaTable(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                             int32_t sy, int32_t w, int32_t h, const Image* mask,
                             int32_t outsideAlpha, int32_t mx, int32_t my, const uint8_t* table,
                             int32_t tableLength) {
    // With a missing table or a non-positive length, the call behaves exactly like
    // drawImageMaskAlpha.
    if (table == nullptr || tableLength <= 0) {
        maskAlphaDraw(dst, src, dx, dy, sx, sy, w, h, mask, outsideAlpha, mx, my, nullptr);
        return;
    }
    // Entries past the given length map to 0.
    uint8_t buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    // At most 256 bytes are read from the caller's table, and never more than tableLength, so a
    // short table is padded rather than overrun.
    std::memcpy(buffer, table, size_t(std::min(tableLength, 256)));
    maskAlphaDraw(dst, src, dx, dy, sx, sy, w, h, mask, outsideAlpha, mx, my, buffer);
}

} // namespace kelp::image
