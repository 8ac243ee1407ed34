#pragma once

// One-pixel lines: the clipped Bresenham walk that picks the pixels of a line between two
// end points (both included), and the pixel operations of the plain and the additive line.
//
// The walk is clipped analytically before the first step: it visits exactly the pixels of the
// unclipped line that lie inside the clip rectangle (itself kept inside the image), and the
// same pixels whichever end point it starts from. A minor coordinate exactly halfway between
// two pixels rounds toward the end point with the smaller major coordinate. The arithmetic is
// 64-bit (128-bit where products of two lengths meet), so any int32 end points are safe.

#include "imagemodel/pixeltypes.h"
#include "imagemodel/rect.h"

#include <cstddef>
#include <cstdint>

namespace kelp::image {

struct LinePlan {
    bool draw = false;
    int64_t x = 0, y = 0;                                   // the first pixel drawn
    int64_t count = 0;                                      // pixels to draw
    int32_t majorX = 0, majorY = 0, minorX = 0, minorY = 0; // unit steps
    int64_t error = 0, twoM = 0, twoN = 0;
    bool negative = false; // the walk runs toward smaller major coordinates
};

// Plans the walk from (x0, y0) to (x1, y1) (pixel coordinates, origin added) inside clip,
// which is first cut to [0, width) x [0, height). A line whose end points coincide, or one that
// misses the rectangle, is not drawn.
LinePlan planLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rect& clip, int32_t width,
                  int32_t height);

// Calls fn(x, y) for every pixel of the plan, in walk order.
template <typename Fn>
void walkLineCoordinates(const LinePlan& plan, Fn fn) {
    if (!plan.draw) {
        return;
    }
    int64_t x = plan.x, y = plan.y, e = plan.error;
    for (int64_t i = 0; i < plan.count; ++i) {
        fn(x, y);
        if (plan.negative ? e >= 0 : e > 0) {
            x += plan.minorX;
            y += plan.minorY;
            e -= plan.twoM;
        }
        x += plan.majorX;
        y += plan.majorY;
        e += plan.twoN;
    }
}

// Calls fn(pixel address) for every pixel of the plan; pixels addresses pixel (0, 0).
template <typename Fn>
void walkLinePixels(uint8_t* pixels, int32_t pitch, int32_t bytesPerPixel, const LinePlan& plan,
                    Fn fn) {
    if (!plan.draw) {
        return;
    }
    const ptrdiff_t major = ptrdiff_t(plan.majorX) * bytesPerPixel + ptrdiff_t(plan.majorY) * pitch;
    const ptrdiff_t minor = ptrdiff_t(plan.minorX) * bytesPerPixel + ptrdiff_t(plan.minorY) * pitch;
    uint8_t* p = pixels + ptrdiff_t(plan.y) * pitch + ptrdiff_t(plan.x) * bytesPerPixel;
    int64_t e = plan.error;
    for (int64_t i = 0; i < plan.count; ++i) {
        fn(p);
        if (plan.negative ? e >= 0 : e > 0) {
            p += minor;
            e -= plan.twoM;
        }
        p += major;
        e += plan.twoN;
    }
}

// The pixel operations, colour k with alpha A:
// plain 24-bit: A 255 stores k; otherwise each channel d + ((k - d) * A >> 8).
void linePixelRgb24(uint8_t* d, Argb k);
// plain 32-bit: A 255 stores k with alpha 255; otherwise compositeArgbOverArgb.
void linePixelArgb32(uint8_t* d, Argb k);
// additive 24-bit: A 255: min(255, d + k); otherwise min(255, d + k * A / 255).
void lineAddPixelRgb24(uint8_t* d, Argb k);
// additive 32-bit: min(255, d * a / 255 + k * A / 255), alpha 255 (blendAddWeighted).
void lineAddPixelArgb32(uint8_t* d, Argb k);

} // namespace kelp::image
