#pragma once

// 64-bit clipping steps shared by the drawing operations (the public rules are in
// drawclip.h). An area pairs a destination rectangle with one or two read positions that move
// along with it.

#include "imagemodel/image.h"
#include "pixelkernels/drawclip.h"

#include <cstdint>

namespace kelp::image {

namespace span64 {

inline bool fitsInt32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Clips [pos, pos + len) to [lo, hi): a start before lo moves the start (and the linked
// positions) right by the difference and shortens the span; an end beyond hi shortens it.
inline void clip(int64_t lo, int64_t hi, int64_t& pos, int64_t& len, int64_t* linked1 = nullptr,
                 int64_t* linked2 = nullptr) {
    if (pos < lo) {
        const int64_t d = lo - pos;
        len -= d;
        pos = lo;
        if (linked1 != nullptr) {
            *linked1 += d;
        }
        if (linked2 != nullptr) {
            *linked2 += d;
        }
    }
    if (pos + len > hi) {
        len = hi - pos;
    }
}

} // namespace span64

// Destination position, first and second read positions, size; origins already added.
struct DrawArea {
    int64_t dx, dy, sx, sy, mx, my, w, h;
};

// Clips the area to the destination's drawable box (columns first), moving both read
// positions. False when nothing is left.
inline bool clipAreaToDestination(const Image& dst, DrawArea& a) {
    const DrawableBox box = drawableBox(dst);
    span64::clip(box.left, box.right, a.dx, a.w, &a.sx, &a.mx);
    if (a.w <= 0) {
        return false;
    }
    span64::clip(box.top, box.bottom, a.dy, a.h, &a.sy, &a.my);
    return a.h > 0;
}

// Clips the first read position to [0, width) x [0, height), moving the destination and the
// second read position.
inline bool clipAreaToSource(DrawArea& a, int64_t width, int64_t height) {
    span64::clip(0, width, a.sx, a.w, &a.dx, &a.mx);
    if (a.w <= 0) {
        return false;
    }
    span64::clip(0, height, a.sy, a.h, &a.dy, &a.my);
    return a.h > 0;
}

// The same for the second read position.
inline bool clipAreaToSecond(DrawArea& a, int64_t width, int64_t height) {
    span64::clip(0, width, a.mx, a.w, &a.dx, &a.sx);
    if (a.w <= 0) {
        return false;
    }
    span64::clip(0, height, a.my, a.h, &a.dy, &a.sy);
    return a.h > 0;
}

} // namespace kelp::image
