/*
 * Implements the concrete shapes: image shapes that count their holders through acquire and
 * release and keep their images only while held, and drawn shapes that paint bordered rectangles,
 * rounded rectangles, check boxes, radio circles and arrow triangles straight into the target
 * bitmap. Positions are widened to 64 bits and passed through clampedSum before they reach the
 * drawing calls, so huge rectangles do not wrap. Image shapes must be acquired before paint and
 * hitTest see their images; until then they paint nothing and every point inside the rectangle
 * hits. Tiled frames and check marks limit their loops to the target's current clip, so their cost
 * follows the visible area.
 */
#include "ui/stylesheet/shapes.h"

#include "image/draw.h"
#include "ui/widgets/uiimages.h"

#include <algorithm>
#include <cmath>

namespace kelp::rux {

using kelp::image::Image;
using kelp::image::ImageBitmap;

// The alpha is multiplied by the clamped opacity and divided by 255, truncating, while the RGB
// bits are kept. Example: alpha 200 at opacity 128 gives 200*128/255 = 100 (100.39 truncated). An
// opacity below 0 acts as 0 and one above 255 acts as 255.
Argb scaleAlpha(Argb colour, int32_t opacity) {
    const int64_t a = int64_t(kelp::image::argbAlpha(colour)) * std::clamp(opacity, 0, 255) / 255;
    return (colour & 0x00FFFFFFu) | (Argb(a) << 24);
}

namespace {

bool outside(int32_t x, int32_t y, const Rect& r) {
    return !r.containsPoint(x, y);
}

// The alpha of the image at a point counted from its origin point; 0 outside the image. An
// image whose pixels cannot be read counts as opaque.
int32_t alphaAt(const Image& image, int32_t x, int32_t y) {
    // Only an ImageBitmap gives getPixelAlpha pixels to read; any other Image kind falls back to
    // 255, so its whole rectangle counts as a hit.
    auto* bitmap = dynamic_cast<const ImageBitmap*>(&image);
    if (bitmap == nullptr) {
        return 255;
    }
    return kelp::image::getPixelAlpha(bitmap, x, y);
}

// fillRect for a rectangle of positive size only.
void fill(ImageBitmap& target, int64_t x, int64_t y, int64_t w, int64_t h, Argb colour) {
    // Zero or negative extents draw nothing instead of reaching fillRect; callers lean on this for
    // bands of width 0, such as a border side set to 0.
    if (w <= 0 || h <= 0) {
        return;
    }
    kelp::image::fillRect(&target, clampedSum(x), clampedSum(y), clampedSum(w), clampedSum(h),
                          colour);
}

} // namespace

// --- SingleImageShape ---

void SingleImageShape::acquire() {
    // Post-increment: only the step from 0 to 1 loads, so later holders share the one loaded
    // image.
    if (useCount_++ == 0) {
        image_ = loadImage(imageId_);
    }
}

void SingleImageShape::release() {
    // The useCount_ > 0 guard turns an unmatched release into a no-op instead of a negative count;
    // the image is dropped only when the count comes back to zero.
    if (useCount_ > 0 && --useCount_ == 0) {
        image_.reset();
    }
}

void SingleImageShape::paint(ImageBitmap& target, const Rect& r, int32_t opacity) {
    // The image is drawn at the rectangle's top-left corner, unscaled, with the opacity passed on
    // to drawImageAt.
    if (image_) {
        kelp::image::drawImageAt(&target, image_.get(), r.x, r.y, opacity);
    }
}

bool SingleImageShape::hitTest(int32_t x, int32_t y, const Rect& r) {
    if (outside(x, y, r)) {
        return false;
    }
    // With no loaded image (not acquired yet, or loadImage gave none) every point inside r counts
    // as a hit.
    if (!image_) {
        return true;
    }
    // The point is moved into image coordinates relative to r's corner: r at (10,20) and point
    // (13,25) read the alpha at (3,5). A hit needs that alpha to be at least threshold_, so an
    // alpha of 0 still passes a threshold of 0.
    return alphaAt(*image_, clampedSum(int64_t(x) - r.x), clampedSum(int64_t(y) - r.y)) >=
           threshold_;
}

int32_t SingleImageShape::getPreferredWidth() {
    // The width plus whatever a negative originX pushes left of r.x: width 20 with originX -4
    // gives 24, and a positive origin adds nothing. The result is 0 until the shape is acquired.
    return image_ ? clampedSum(int64_t(image_->width) + std::max(0, -image_->originX)) : 0;
}

int32_t SingleImageShape::getPreferredHeight() {
    return image_ ? clampedSum(int64_t(image_->height) + std::max(0, -image_->originY)) : 0;
}

// --- TiledImageShape ---

void TiledImageShape::acquire() {
    // Only the first acquire loads the images; later ones just count.
    if (useCount_++ != 0) {
        return;
    }
    for (int i = 0; i < kPieceCount; ++i) {
        images_[i] = loadImage(imageIds_[i]);
    }
    // Piece sizes are cached from the loaded images. The corners give the fixed margins (left and
    // top from the upper-left piece, right from the upper-right, bottom from the lower-left), and
    // the top and left edge pieces give the tile steps. A missing image counts as size 0.
    auto w = [this](int i) { return images_[i] ? images_[i]->width : 0; };
    auto h = [this](int i) { return images_[i] ? images_[i]->height : 0; };
    leftWidth_ = w(kUpperLeft);
    rightWidth_ = w(kUpperRight);
    topHeight_ = h(kUpperLeft);
    bottomHeight_ = h(kLowerLeft);
    tileWidth_ = w(kTop);
    tileHeight_ = h(kLeft);
}

void TiledImageShape::release() {
    // Extra releases are ignored. The last one drops all nine images and zeroes the cached sizes,
    // so the preferred sizes fall back to 0.
    if (useCount_ <= 0 || --useCount_ != 0) {
        return;
    }
    for (auto& image : images_) {
        image.reset();
    }
    leftWidth_ = rightWidth_ = topHeight_ = bottomHeight_ = tileWidth_ = tileHeight_ = 0;
}

bool TiledImageShape::hasAllImages() const {
    // True only when every one of the nine slots holds an image; paint and hitTest index into the
    // slots, so they test this first.
    return std::all_of(images_.begin(), images_.end(), [](const auto& i) { return bool(i); });
}

int32_t TiledImageShape::getPreferredWidth() {
    // Only the two fixed corner widths count, because the edges and the centre tile.
    return clampedSum(int64_t(leftWidth_) + rightWidth_);
}

int32_t TiledImageShape::getPreferredHeight() {
    return clampedSum(int64_t(topHeight_) + bottomHeight_);
}

void TiledImageShape::paint(ImageBitmap& target, const Rect& r, int32_t /*opacity*/) {
    if (!hasAllImages()) {
        return;
    }
    // L and R, and T and B, are the inner edges between the corner columns or rows and the tiled
    // middle. They are held in 64 bits because r.x + r.width can pass int32. Example: r.x 0, width
    // 100 and corners 10 and 12 wide give L 10 and R 88.
    const int64_t L = int64_t(r.x) + leftWidth_;
    const int64_t R = int64_t(r.x) + r.width - rightWidth_;
    const int64_t T = int64_t(r.y) + topHeight_;
    const int64_t B = int64_t(r.y) + r.height - bottomHeight_;
    // The caller's clip is saved here and put back at the end; each band narrows it so that tiles
    // are cut at the band's edge.
    const Rect saved = target.clipRect();
    auto clipTo = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
        // The band is moved into clip coordinates by adding the target origin and then intersected
        // with the saved clip, so the clip is never widened. Negative sizes are floored to 0, so
        // an empty intersection yields an empty clip.
        const Rect area{clampedSum(x + target.originX), clampedSum(y + target.originY),
                        clampedSum(std::max<int64_t>(0, w)), clampedSum(std::max<int64_t>(0, h))};
        Rect c = Rect::makeIntersection(saved, area);
        c.width = std::max(0, c.width);
        c.height = std::max(0, c.height);
        target.setClipRect(c);
    };
    auto piece = [&](int i, int64_t x, int64_t y) {
        kelp::image::drawImageAt(&target, images_[i].get(), x, y);
    };

    // The corners are drawn under the caller's own clip, before any band clip is set.
    piece(kUpperLeft, r.x, r.y);
    piece(kUpperRight, R, r.y);
    piece(kLowerLeft, r.x, B);
    piece(kLowerRight, R, B);

    // Only the tiles that meet the current clip are drawn: a huge rectangle costs no more than
    // the visible part of it.
    struct Span {
        int64_t first;
        int64_t end;
    };
    // Returns the tile starts in [start, end) that can reach the clip. first moves forward by
    // whole steps to the last tile start that is not past the clip's near edge, so the tiles stay
    // aligned to start; end is cut at the clip's far edge. Example: start 10, step 8 and a clip
    // beginning at 35 give first 10 + 25/8*8 = 34.
    auto visible = [&](int64_t start, int64_t end, int64_t step, bool horizontal) {
        const Rect c = target.clipRect();
        const int64_t origin = horizontal ? target.originX : target.originY;
        const int64_t clipStart = int64_t(horizontal ? c.x : c.y) - origin;
        const int64_t clipEnd = clipStart + (horizontal ? c.width : c.height);
        Span span{start, std::min(end, clipEnd)};
        if (clipStart > start) {
            span.first = start + (clipStart - start) / step * step;
        }
        return span;
    };

    // The top and bottom edges tile across the middle columns. A tile width of 0 skips them; a
    // zero step would never advance the loop.
    if (tileWidth_ > 0) {
        clipTo(L, r.y, R - L, r.height);
        const Span xs = visible(L, R, tileWidth_, true);
        for (int64_t x = xs.first; x < xs.end; x += tileWidth_) {
            piece(kTop, x, r.y);
            piece(kBottom, x, B);
        }
    }
    if (tileHeight_ > 0) {
        // The left and right edges tile down the middle rows between T and B.
        clipTo(r.x, T, r.width, B - T);
        const Span ys = visible(T, B, tileHeight_, false);
        for (int64_t y = ys.first; y < ys.end; y += tileHeight_) {
            piece(kLeft, r.x, y);
            piece(kRight, R, y);
        }
    }
    // The centre is tiled over the inner area in both directions, under a clip cut to that area.
    if (tileWidth_ > 0 && tileHeight_ > 0) {
        clipTo(L, T, R - L, B - T);
        const Span xs = visible(L, R, tileWidth_, true);
        const Span ys = visible(T, B, tileHeight_, false);
        for (int64_t y = ys.first; y < ys.end; y += tileHeight_) {
            for (int64_t x = xs.first; x < xs.end; x += tileWidth_) {
                piece(kCentre, x, y);
            }
        }
    }
    target.setClipRect(saved);
}

bool TiledImageShape::hitTest(int32_t x, int32_t y, const Rect& r) {
    if (outside(x, y, r)) {
        return false;
    }
    if (!hasAllImages()) {
        return true;
    }
    // Picks the piece of the nine that lies under the point, then reads that piece's alpha at the
    // point's offset inside it.
    const int64_t L = int64_t(r.x) + leftWidth_;
    const int64_t R = int64_t(r.x) + r.width - rightWidth_;
    int band;
    int64_t py;
    // Rows above T fall in the top band. Middle rows wrap by tileHeight_ so that the offset lands
    // inside one tile, and the remaining rows are measured from the bottom band's top. Example:
    // topHeight_ 10, tileHeight_ 6 and y - r.y = 23 give (23 - 10) % 6 = 1.
    if (y < int64_t(r.y) + topHeight_) {
        band = 0;
        py = int64_t(y) - r.y;
    } else if (y < int64_t(r.y) + r.height - bottomHeight_) {
        // With a tile height of 0 the middle band cannot be wrapped, because the modulo would
        // divide by zero, so the point counts as a hit.
        if (tileHeight_ <= 0) {
            return true;
        }
        band = 1;
        py = (int64_t(y) - r.y - topHeight_) % tileHeight_;
    } else {
        band = 2;
        py = int64_t(y) - (int64_t(r.y) + r.height - bottomHeight_);
    }
    int column;
    int64_t px;
    // Columns use the same three cases as the rows: left corner, middle wrapped by tileWidth_, and
    // right corner measured from R.
    if (x < L) {
        column = 0;
        px = int64_t(x) - r.x;
    } else if (x < R) {
        if (tileWidth_ <= 0) {
            return true;
        }
        column = 1;
        px = (int64_t(x) - L) % tileWidth_;
    } else {
        column = 2;
        px = int64_t(x) - R;
    }
    // Rows of this table are the bands and its columns are the columns, holding Piece values.
    static constexpr int kPieces[3][3] = {{kUpperLeft, kTop, kUpperRight},
                                          {kLeft, kCentre, kRight},
                                          {kLowerLeft, kBottom, kLowerRight}};
    return alphaAt(*images_[kPieces[band][column]], clampedSum(px), clampedSum(py)) >= threshold_;
}

// --- FilledRectShape ---

void FilledRectShape::paint(ImageBitmap& target, const Rect& r, int32_t opacity) {
    if (r.width < 1 || r.height < 1) {
        return;
    }
    // Body rectangle: its inner edges come from the border widths but never cross the centre.
    // Example: r.x 0, width 10, left and right borders 8 give cx 5, ix min(8,5) = 5 and iw
    // max(-6,0) = 0, so the body is empty, the left band covers 0 to 5 and the right band 5 to 10.
    const int64_t cx = int64_t(r.x) + r.width / 2;
    const int64_t cy = int64_t(r.y) + r.height / 2;
    const int64_t ix = std::min<int64_t>(int64_t(r.x) + borders_.left, cx);
    const int64_t iw =
        std::max<int64_t>(int64_t(r.width) - borders_.right - borders_.left, cx - ix);
    const int64_t iy = std::min<int64_t>(int64_t(r.y) + borders_.top, cy);
    const int64_t ih =
        std::max<int64_t>(int64_t(r.height) - borders_.bottom - borders_.top, cy - iy);
    const int64_t right = int64_t(r.x) + r.width;
    const int64_t bottom = int64_t(r.y) + r.height;
    // The top and bottom bands span the full width and the left and right bands only the body's
    // height, so the corners take the top and bottom colours. Each colour's alpha is scaled by the
    // opacity.
    fill(target, ix, iy, iw, ih, scaleAlpha(colors_.body, opacity));
    fill(target, r.x, r.y, r.width, iy - r.y, scaleAlpha(colors_.top, opacity));
    fill(target, r.x, iy + ih, r.width, bottom - iy - ih, scaleAlpha(colors_.bottom, opacity));
    fill(target, r.x, iy, ix - r.x, ih, scaleAlpha(colors_.left, opacity));
    fill(target, ix + iw, iy, right - ix - iw, ih, scaleAlpha(colors_.right, opacity));
}

// Every point of the rectangle hits, whatever the colours or their alpha.
bool FilledRectShape::hitTest(int32_t x, int32_t y, const Rect& r) {
    return !outside(x, y, r);
}

// --- RoundRectShape ---

void RoundRectShape::paint(ImageBitmap& target, const Rect& r, int32_t opacity) {
    // An opacity below 1 would scale every alpha to 0, so painting stops early.
    if (r.width < 1 || r.height < 1 || opacity < 1) {
        return;
    }
    const int32_t w = borderWidth_;
    const Argb top = scaleAlpha(colors_.top, opacity);
    const Argb right = scaleAlpha(colors_.right, opacity);
    const Argb bottom = scaleAlpha(colors_.bottom, opacity);
    const Argb left = scaleAlpha(colors_.left, opacity);
    // The body is filled inside the border: the rectangle is inset by the border width on each
    // side and the radius is reduced by the same amount, so its curve follows the frame's inner
    // edge. Example: 40x20 with width 2 and radius 6 fills 36x16 at (x+2, y+2) with radius 4.
    kelp::image::fillRoundRect(&target, clampedSum(int64_t(r.x) + w), clampedSum(int64_t(r.y) + w),
                               clampedSum(int64_t(r.width) - 2 * int64_t(w)),
                               clampedSum(int64_t(r.height) - 2 * int64_t(w)),
                               clampedSum(int64_t(radius_) - w), scaleAlpha(colors_.body, opacity));
    if (w > 0) {
        // Twelve colours in the order RoundRectFrameColors expects: each side's colour is repeated
        // and the corner entries take the colour of a side they join; drawRoundRectFrame decides
        // where each entry goes.
        const kelp::image::RoundRectFrameColors colours = {
            top, top, right, right, right, bottom, bottom, bottom, left, left, left, top};
        kelp::image::drawRoundRectFrame(&target, r.x, r.y, r.width, r.height, radius_, w, colours);
    }
}

bool RoundRectShape::hitTest(int32_t x, int32_t y, const Rect& r) {
    return !outside(x, y, r);
}

// --- CheckedRectShape ---

int32_t CheckedRectShape::getPreferredWidth() {
    // The box plus a margin on each side: box 13 with margin 2 gives 17. The preferred height
    // returns the same value.
    return clampedSum(int64_t(boxSize_) + 2 * int64_t(boxMargin_));
}

namespace {

// Draws the segment (xa, ya)-(xb, yb) moved up by i for every i in 0..t-1 whose copy can meet the
// target's clip.
void drawVisibleStrokes(ImageBitmap& target, int64_t xa, int64_t ya, int64_t xb, int64_t yb,
                        int64_t t, Argb colour) {
    // The clip is moved from target coordinates into drawing coordinates by subtracting the target
    // origin.
    const Rect c = target.clipRect();
    const int64_t clipLeft = int64_t(c.x) - target.originX;
    const int64_t clipTop = int64_t(c.y) - target.originY;
    const int64_t clipRight = clipLeft + c.width;  // exclusive
    const int64_t clipBottom = clipTop + c.height; // exclusive
    // Only the part of the segment's x range that lies within the clip's columns matters; if there
    // is none, or the clip has no height, no copy can show.
    const int64_t lo = std::max(std::min(xa, xb), clipLeft);
    const int64_t hi = std::min(std::max(xa, xb), clipRight - 1);
    if (lo > hi || c.height <= 0) {
        return;
    }
    // The segment's rows over the visible columns (a row of slack for the line's rounding).
    auto rowAt = [&](int64_t x) { return xb == xa ? ya : ya + (x - xa) * (yb - ya) / (xb - xa); };
    // rowAt interpolates the segment's y at a given x with truncating integer division, taken at
    // the two ends of the visible x range.
    int64_t top = std::min(rowAt(lo), rowAt(hi)) - 1;
    int64_t bottom = std::max(rowAt(lo), rowAt(hi)) + 1;
    // A vertical segment has no slope, so its full y range is used as it is.
    if (xb == xa) {
        top = std::min(ya, yb);
        bottom = std::max(ya, yb);
    }
    // Copy i shows rows top - i .. bottom - i.
    const int64_t first = std::max<int64_t>(0, top - clipBottom + 1);
    const int64_t last = std::min<int64_t>(t - 1, bottom - clipTop);
    for (int64_t i = first; i <= last; ++i) {
        kelp::image::drawLine(&target, clampedSum(xa), clampedSum(ya - i), clampedSum(xb),
                              clampedSum(yb - i), colour);
    }
}

} // namespace

void CheckedRectShape::paint(ImageBitmap& target, const Rect& r, int32_t opacity) {
    // The box of side s sits boxMargin_ from the left and is centred vertically: height 20 with s
    // 12 gives by = r.y + 4.
    const int64_t s = boxSize_;
    const int64_t bx = int64_t(r.x) + boxMargin_;
    const int64_t by = int64_t(r.y) + (int64_t(r.height) - s) / 2;
    using kelp::image::argbAlpha;
    // Each part is drawn only when its colour has nonzero alpha. The body is the box less a
    // one-pixel ring, and each side is a one-pixel line over the box's full length.
    if (argbAlpha(colors_.body) != 0) {
        fill(target, bx + 1, by + 1, s - 2, s - 2, scaleAlpha(colors_.body, opacity));
    }
    if (argbAlpha(colors_.left) != 0) {
        fill(target, bx, by, 1, s, colors_.left);
    }
    if (argbAlpha(colors_.top) != 0) {
        fill(target, bx, by, s, 1, colors_.top);
    }
    if (argbAlpha(colors_.right) != 0) {
        fill(target, bx + s - 1, by, 1, s, colors_.right);
    }
    if (argbAlpha(colors_.bottom) != 0) {
        fill(target, bx, by + s - 1, s, 1, colors_.bottom);
    }
    if (argbAlpha(check_) != 0 && s > 0) {
        // The mark's corners are tenths of the box: (0.2,0.6), then (0.4,0.8), then (0.8,0.4). For
        // s 10 it runs from (bx+2,by+6) to (bx+4,by+8) to (bx+8,by+4).
        const int64_t x1 = bx + 2 * s / 10, y1 = by + 6 * s / 10;
        const int64_t x2 = bx + 4 * s / 10, y2 = by + 8 * s / 10;
        const int64_t x3 = bx + 8 * s / 10, y3 = by + 4 * s / 10;
        // The mark is never thicker than the box is tall: strokes 0 to t-1, stroke i being the
        // mark moved up by i. Only the strokes of each of its two segments that can meet the
        // clip are drawn, so a huge mark costs what its visible part costs.
        const int64_t t = std::clamp<int64_t>(s / 5, 1, std::max<int64_t>(1, s));
        drawVisibleStrokes(target, x1, y1, x2, y2, t, check_);
        drawVisibleStrokes(target, x2, y2, x3, y3, t, check_);
    }
}

bool CheckedRectShape::hitTest(int32_t x, int32_t y, const Rect& r) {
    return !outside(x, y, r);
}

// --- DoubleCircleShape ---

int32_t DoubleCircleShape::getPreferredWidth() {
    // The outer diameter plus one centre pixel, with the margin on both sides: radius 8 and margin
    // 4 give 2*12+1 = 25. The preferred height returns the same value.
    return clampedSum(2 * (int64_t(margin_) + outerRadius_) + 1);
}

void DoubleCircleShape::paint(ImageBitmap& target, const Rect& r, int32_t /*opacity*/) {
    // The centre lies margin plus outer radius right of r.x and at the rectangle's vertical
    // middle.
    const int32_t cx = clampedSum(int64_t(r.x) + margin_ + outerRadius_);
    const int32_t cy = clampedSum(int64_t(r.y) + r.height / 2);
    using kelp::image::argbAlpha;
    // The order matters: outer fill, outer frame, then the inner fill and frame on top of them.
    // Colours with zero alpha are skipped.
    if (argbAlpha(colors_.outerFill) != 0) {
        kelp::image::fillCircle(&target, cx, cy, outerRadius_, colors_.outerFill);
    }
    if (argbAlpha(colors_.outerLine) != 0) {
        kelp::image::drawCircleFrame(&target, cx, cy, outerRadius_, colors_.outerLine);
    }
    if (argbAlpha(colors_.innerFill) != 0) {
        kelp::image::fillCircle(&target, cx, cy, innerRadius_, colors_.innerFill);
    }
    if (argbAlpha(colors_.innerLine) != 0) {
        kelp::image::drawCircleFrame(&target, cx, cy, innerRadius_, colors_.innerLine);
    }
}

bool DoubleCircleShape::hitTest(int32_t x, int32_t y, const Rect& r) {
    return !outside(x, y, r);
}

// --- TriangleInFilledRectShape ---

int32_t TriangleInFilledRectShape::getPreferredWidth() {
    // The triangle's width plus the margin on each side plus 2: width 12 with margin 1 gives 16.
    return clampedSum(int64_t(width_) + 2 * int64_t(margin_) + 2);
}

int32_t TriangleInFilledRectShape::getPreferredHeight() {
    return clampedSum(int64_t(height_) + 2 * int64_t(margin_) + 2);
}

void TriangleInFilledRectShape::paint(ImageBitmap& target, const Rect& r, int32_t opacity) {
    if (r.width <= 0 || r.height <= 0) {
        return;
    }
    // The bordered rectangle is drawn first and the triangle over it. A triangle size of 0 or
    // less, or a direction outside kUp..kLeft, leaves just the rectangle.
    FilledRectShape::paint(target, r, opacity);
    if (width_ <= 0 || height_ <= 0 || direction_ < kUp || direction_ > kLeft) {
        return;
    }
    const float tw = float(width_);
    const float th = float(height_);
    // The triangle's width_ by height_ box is centred in r, in floats.
    const float left = float(r.x) + float(r.width) / 2 - tw / 2;
    const float top = float(r.y) + float(r.height) / 2 - th / 2;
    const float right = left + tw;
    const float bottom = top + th;
    float le = 0, ls = 0, re = 0, rs = 0;
    // le and re are a row's left and right x, and ls and rs their change per row. kUp starts both
    // at the middle and spreads by tw/(2*th) a row, reaching full width at the bottom; kDown
    // starts at full width and closes in. kRight keeps the left edge at left while the right edge
    // moves 2*tw/th a row, reaching right halfway down before it is turned back; kLeft mirrors
    // kRight.
    switch (direction_) {
    case kUp:
        le = re = (left + right) / 2;
        ls = -tw / (2 * th);
        rs = tw / (2 * th);
        break;
    case kRight:
        le = left;
        ls = 0;
        re = left;
        rs = 2 * tw / th;
        break;
    case kDown:
        le = left;
        ls = tw / (2 * th);
        re = right;
        rs = -tw / (2 * th);
        break;
    default: // kLeft
        le = right;
        ls = -2 * tw / th;
        re = right;
        rs = 0;
        break;
    }
    // Half a step is added so each row's edges are taken at the middle of the row.
    le += ls / 2;
    re += rs / 2;
    const Argb colour = scaleAlpha(triangle_, opacity);
    // The first and end rows are the box's top and bottom rounded to the nearest integer.
    const double firstRow = std::floor(double(top) + 0.5);
    const double endRow = std::floor(double(bottom) + 0.5);
    // Rows past the target's height could never show, and no widget is taller than
    // kMaxTriangleRows: the walk stops there.
    constexpr int kMaxTriangleRows = 1 << 16;
    // The target's height is moved into drawing coordinates by subtracting originY.
    const double lastUseful = double(target.height) - target.originY + 1;
    int rows = 0;
    for (double y = firstRow; y < endRow && y <= lastUseful && rows < kMaxTriangleRows;
         ++y, ++rows) {
        // The edges are rounded to the nearest pixel. Rows, or left edges, outside the int32 range
        // are skipped instead of converted, and the width is clamped to [0, INT32_MAX], so crossed
        // edges fill nothing.
        const double x0 = std::floor(double(le) + 0.5);
        const double x1 = std::floor(double(re) + 0.5);
        if (y >= double(INT32_MIN) && y <= double(INT32_MAX) && x0 >= double(INT32_MIN) &&
            x0 <= double(INT32_MAX)) {
            const double w = std::clamp(x1 - x0, 0.0, double(INT32_MAX));
            fill(target, int64_t(x0), int64_t(y), int64_t(w), 1, colour);
        }
        le += ls;
        re += rs;
        // An edge that passes the box is reflected back inside and its slope reversed; this is how
        // kRight and kLeft turn at mid height. Example: kRight with tw 12 and th 12 has rs 2, so
        // re reaches right after about 6 rows and then shrinks by 2 a row.
        if (le < left) {
            le = left + (left - le);
            ls = -ls;
        }
        if (re > right) {
            re = right + (right - re);
            rs = -rs;
        }
    }
}

} // namespace kelp::rux
