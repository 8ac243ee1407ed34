/*
 * Keeps a text box's image current in two deferred steps. update recomputes the rectangle that
 * covers the box and the background, replaces the bitmap only when that rectangle changes, and
 * then repaints. redraw clears the bitmap, draws the background and paints the text at textAnchor,
 * clipped to the box. The setters only raise needsLayout_ or needsRedraw_, so no work happens
 * until the owner calls update or redraw.
 */
#include "screen/textboximage.h"

#include "image/draw.h"
#include "screen/imageclipscope.h"
#include "screen/rectops.h"

#include <utility>

namespace kelp::imagecompo {

TextBoxImage::TextBoxImage(std::shared_ptr<kelp::image::TextRasterizer> renderer)
    : renderer_(std::move(renderer)) {
    if (!renderer_) {
        renderer_ = std::make_shared<kelp::image::TextRasterizer>();
        renderer_->setFont("sans-serif", 16, 0, 400, 0, 0, 0);
        renderer_->setColor(0xFFFFFFFFu);
        renderer_->setShadowColor(0);
    }
}

TextBoxImage::~TextBoxImage() = default;

void TextBoxImage::setBackgroundImage(std::shared_ptr<kelp::image::Image> image) {
    background_ = std::move(image);
    needsLayout_ = true;
}

void TextBoxImage::setBoxRect(const Rect& box) {
    box_ = box;
    needsLayout_ = true;
}

void TextBoxImage::setText(std::string text) {
    text_ = std::move(text);
    needsRedraw_ = true;
}

void TextBoxImage::setBlockAlign(int32_t align) {
    blockAlign_ = align;
    needsRedraw_ = true;
}

void TextBoxImage::setLineAlign(int32_t align) {
    lineAlign_ = align;
    needsRedraw_ = true;
}

void TextBoxImage::setMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    marginLeft_ = left;
    marginTop_ = top;
    marginRight_ = right;
    marginBottom_ = bottom;
    needsRedraw_ = true;
}

kelp::image::TextRasterizer& TextBoxImage::renderer() {
    needsRedraw_ = true;
    return *renderer_;
}

bool TextBoxImage::update() {
    if (!needsLayout_) {
        return false;
    }
    needsLayout_ = false;
    Rect r = box_;
    if (background_) {
        // The background sits at minus its origin, the same convention update applies to the
        // bitmap's origin, so both share the box's coordinates.
        const Rect b{-background_->originX, -background_->originY, background_->width,
                     background_->height};
        r.setUnion(b, box_);
    }
    if (r.isEmpty()) {
        // Nothing to cover: no bitmap (a negative size would ask for an absurd one).
        bitmap_.reset();
        imageRect_ = r;
    } else if (!bitmap_ || imageRect_ != r) {
        auto bitmap = kelp::image::newImageBARGB(r.width, r.height, true);
        if (bitmap) {
            bitmap->originX = -r.x;
            bitmap->originY = -r.y;
        }
        bitmap_ = std::move(bitmap);
        imageRect_ = r;
    }
    needsRedraw_ = true;
    redraw();
    return true;
}

Point TextBoxImage::textAnchor() const {
    // Computed in 64 bits so that sums of box, margins and font metrics cannot overflow before
    // narrowing. The offset is align * room / 2: with width 200, margins of 10 and 10 and
    // lineAlign 1, horizontal x is box x + 10 + 180 / 2.
    const int64_t a = renderer_->getAscent();
    const int64_t d = int64_t(renderer_->getFontHeight()) - a;
    const int64_t bx = box_.x, by = box_.y, bw = box_.width, bh = box_.height;
    const int64_t ml = marginLeft_, mt = marginTop_, mr = marginRight_, mb = marginBottom_;
    int64_t x = 0;
    int64_t y = 0;
    if (renderer_->getFontSpec().vertical()) {
        const int64_t x0 = bx + ml + d;
        // In vertical text, blockAlign 0 puts the anchor at the right end of the room and 2 at its
        // left. One line's thickness, a + d, is taken off the room.
        const int64_t aw = bw - ml - mr - (a + d);
        const int64_t y0 = by + mt;
        const int64_t ah = bh - mt - mb;
        x = x0 + ((2 - int64_t(blockAlign_)) * aw) / 2;
        y = y0 + (int64_t(lineAlign_) * ah) / 2;
    } else {
        const int64_t x0 = bx + ml;
        const int64_t aw = bw - ml - mr;
        // y is a baseline one ascent below the top margin, and the full font height is taken off
        // the room left for alignment.
        const int64_t y0 = by + mt + a;
        const int64_t ah = bh - mt - mb - (a + d);
        x = x0 + (int64_t(lineAlign_) * aw) / 2;
        y = y0 + (int64_t(blockAlign_) * ah) / 2;
    }
    return Point{saturate32(x), saturate32(y)};
}

bool TextBoxImage::redraw() {
    if (!needsRedraw_) {
        return false;
    }
    needsRedraw_ = false;
    if (!bitmap_) {
        return false;
    }
    kelp::image::ImageBARGB& bitmap = *bitmap_;
    // The whole bitmap is cleared to 0 first, because update may reuse the previous bitmap with
    // its old pixels.
    kelp::image::clearRect(&bitmap, -bitmap.originX, -bitmap.originY, bitmap.width, bitmap.height,
                           0);
    if (background_) {
        const int32_t x = -background_->originX;
        const int32_t y = -background_->originY;
        kelp::image::drawImage(&bitmap, background_.get(), x, y, x, y, background_->width,
                               background_->height);
    }
    const Point anchor = textAnchor();
    {
        // The clip holds only inside this scope. redrawn runs before the scope ends, so overrides
        // still see the box clip. When the box clip is empty, painting is skipped.
        kelp::screen2d::ImageClipScope clip(bitmap, box_.x, box_.y, box_.width, box_.height);
        if (bitmap.clipWidth > 0 && bitmap.clipHeight > 0) {
            renderer_->paint(bitmap, anchor.x, anchor.y, text_.c_str(), blockAlign_, lineAlign_);
        }
        redrawn();
    }
    return true;
}

void TextBoxImage::redrawn() {}

} // namespace kelp::imagecompo
