#pragma once

// The clipping rules every drawing operation follows.
//
// Coordinates handed to a drawing operation are logical: each image's origin is added once,
// before anything else. A destination rectangle is then clipped to the destination's drawable
// box, the clip rectangle intersected with the image's own pixel area (a clip rectangle wider
// than the image, left by a crop or set by a caller, never lets a draw write outside it). A
// source rectangle is clipped to the source's whole pixel area (not to its clip rectangle).
// Clipping the left (top) edge of one rectangle by n pixels moves the paired positions by the
// same n. All arithmetic is 64-bit, so any int32 arguments are safe; every position and size
// these functions hand back when they return true lies inside its image.

#include "imagemodel/image.h"

#include <cstdint>

namespace kelp::image {

// The pixels a draw may write: [left, right) x [top, bottom), the clip rectangle cut to the
// image. Empty (right <= left or bottom <= top) when they do not meet.
struct DrawableBox {
    int64_t left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int64_t x, int64_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

DrawableBox drawableBox(const Image& image);

// Fill rectangles: adds the destination origin; a negative width extends the rectangle to the
// left of x (x += w, w = -w), a negative height upward; then clips to the drawable box. Returns
// true when something is left to draw.
bool clipFillRect(const ImageBitmap& dst, int32_t& x, int32_t& y, int32_t& w, int32_t& h);

// One-source draws: adds the destination origin to (dx, dy) and clips to the drawable box
// (moving sx, sy), then adds the source origin to (sx, sy) and clips to the source's pixel
// area (moving dx, dy). Negative sizes draw nothing.
bool clipDrawRect(const ImageBitmap& dst, const Image& src, int32_t& dx, int32_t& dy, int32_t& sx,
                  int32_t& sy, int32_t& w, int32_t& h);

// Draws that read a second image (mx, my) in step with the source: the three origins are added
// and the rectangle is clipped to the destination's drawable box, moving both read positions.
// The two read images are not clipped to their bounds here; the operations that use this
// clip do that themselves. Returns false as well when a moved read position leaves int32.
bool clipDrawRect3(const ImageBitmap& dst, const Image& src, const Image& second, int32_t& dx,
                   int32_t& dy, int32_t& sx, int32_t& sy, int32_t& mx, int32_t& my, int32_t& w,
                   int32_t& h);

// Scaled draws: the origins are added to (dx, dy) and (sx, sy); the positions are not moved
// otherwise. The skips count destination pixels inward from each side of the unclipped
// destination rectangle that are not drawn: the larger of the pixels whose source lies outside
// the source (rounded up) and the pixels outside the drawable box. Returns false when a size is
// not positive or nothing is left.
bool clipStretchRect(const ImageBitmap& dst, const Image& src, int32_t& dx, int32_t& dy, int32_t dw,
                     int32_t dh, int32_t& sx, int32_t& sy, int32_t sw, int32_t sh,
                     int32_t& skipLeft, int32_t& skipTop, int32_t& skipRight, int32_t& skipBottom);

} // namespace kelp::image
