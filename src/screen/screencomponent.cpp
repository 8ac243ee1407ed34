/*
 * Tracks which parts of a screen-sized component need repainting and passes them to the screen.
 * Invalidated rectangles are clipped to the screen and kept in a short list with a running area
 * total; too many entries or too much area collapse the list into one whole-screen rectangle.
 * paintDirtyRects merges overlapping entries and paints the visible components once per entry with
 * the image clipped to it. flush then sends the same rectangles, or the whole screen, to the
 * screen's update and empties the list, so painting has to come before flush in a frame.
 */
#include "screen/screencomponent.h"

#include "screen/canvas.h"
#include "screen/rectops.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kelp::imagecompo {

// Negative reported sizes count as zero; the list is reset after setBounds so the first frame
// starts from the single whole-screen entry.
ScreenComponent::ScreenComponent(std::shared_ptr<kelp::screen2d::Screen2D> screen)
    : screen_(std::move(screen)) {
    if (screen_) {
        width_ = std::max(screen_->width(), 0);
        height_ = std::max(screen_->height(), 0);
    }
    setBounds(Rect{bounds().x, bounds().y, width_, height_});
    dirtyRects_.clear();
    dirtyArea_ = 0;
    markWholeScreenDirty();
}

ScreenComponent::~ScreenComponent() = default;

bool ScreenComponent::isWholeScreenDirty() const {
    // A screen without area keeps an empty list, so it is never whole-screen dirty and every
    // invalidation clips away.
    return dirtyRects_.size() == 1 && dirtyRects_.front() == Rect{0, 0, width_, height_};
}

void ScreenComponent::markWholeScreenDirty() {
    dirtyRects_.clear();
    dirtyArea_ = 0;
    // A screen without a size has nothing to paint; an empty entry would only keep the
    // presenter busy.
    if (width_ > 0 && height_ > 0) {
        dirtyRects_.push_back(Rect{0, 0, width_, height_});
        dirtyArea_ = int64_t(width_) * height_;
    }
}

void ScreenComponent::invalidateRect(const Rect& r) {
    if (isWholeScreenDirty()) {
        return;
    }
    // Clipped in 64 bits so x + width cannot overflow; e.g. {-10, 5, 30, 20} on a 640x480 screen
    // becomes {0, 5, 20, 20}.
    const int64_t x0 = std::max<int64_t>(r.x, 0);
    const int64_t y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, width_);
    const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, height_);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) {
        return;
    }
    addDirtyRect(Rect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)});
}

void ScreenComponent::addDirtyRect(const Rect& r) {
    if (r.isEmpty()) {
        return;
    }
    for (Rect& d : dirtyRects_) {
        if (d.containsRect(r)) {
            return; // nothing new
        }
        if (r.containsRect(d)) {
            // Only this first contained entry is replaced; the merge before painting folds in
            // any other.
            dirtyArea_ += areaOf(r) - areaOf(d);
            d = r;
            return;
        }
    }
    dirtyRects_.push_back(r);
    dirtyArea_ += areaOf(r);
    // The total counts overlaps twice, so it can pass the screen area before the entries really
    // cover it; either limit falls back to one whole-screen rectangle.
    if (dirtyRects_.size() > kMaxDirtyRects || dirtyArea_ > int64_t(width_) * height_) {
        markWholeScreenDirty();
    }
}

void ScreenComponent::mergeDirtyRects() {
    // Each entry is joined with the overlapping partner whose union is smallest, no larger than
    // the two areas together, and under the same opaque cover; e.g. 10x10 squares at (0,0) and
    // (5,0) merge into 150, while ones at (0,0) and (9,9) would make 361 and stay apart.
    const Rect clip = bounds();
    size_t i = 0;
    bool restart = false;
    while (i < dirtyRects_.size()) {
        const Rect a = dirtyRects_[i];
        Component* coverA = nullptr;
        bool coverAKnown = false;
        size_t best = dirtyRects_.size();
        int64_t bestArea = std::numeric_limits<int64_t>::max();
        for (size_t j = restart ? 0 : i + 1; j < dirtyRects_.size(); ++j) {
            if (j == i) {
                continue;
            }
            const Rect& b = dirtyRects_[j];
            if (!a.intersects(b)) {
                continue; // touching edges do not count
            }
            const Rect u = unionOf(a, b);
            const int64_t unionArea = areaOf(u);
            if (unionArea > areaOf(a) + areaOf(b) || unionArea >= bestArea) {
                continue;
            }
            if (!coverAKnown) {
                coverA = findOpaqueCover(a, clip);
                coverAKnown = true;
            }
            if (findOpaqueCover(b, clip) != coverA) {
                continue; // merging would make painting start deeper in the tree
            }
            best = j;
            bestArea = unionArea;
        }
        if (best == dirtyRects_.size()) {
            ++i;
            restart = false;
            continue;
        }
        const Rect b = dirtyRects_[best];
        // The total drops by the overlap; e.g. two 100-pixel entries merged into 150 lower it by
        // 50.
        dirtyArea_ += bestArea - areaOf(a) - areaOf(b);
        dirtyRects_[i] = unionOf(a, b);
        // A later partner is swapped with the last entry; an earlier one, reachable only after a
        // restart, is erased in place and i steps back so it still points at the merged entry.
        if (best > i) {
            dirtyRects_[best] = dirtyRects_.back();
            dirtyRects_.pop_back();
        } else {
            dirtyRects_.erase(dirtyRects_.begin() + std::ptrdiff_t(best));
            --i;
        }
        // The grown entry is checked against the whole list again, earlier entries included, since
        // it may now overlap them.
        restart = true;
    }
}

void ScreenComponent::paintDirtyRects() {
    mergeDirtyRects();
    if (!screen_) {
        return;
    }
    kelp::screen2d::Canvas* canvas = screen_->canvas();
    if (canvas == nullptr) {
        return;
    }
    kelp::image::Image* image = canvas->target.get();
    // The image's own clip is saved and restored after the loop.
    const Rect saved = image != nullptr ? image->clipRect() : Rect{};
    for (size_t k = 0; k < dirtyRects_.size(); ++k) {
        const Rect r = dirtyRects_[k];
        if (image != nullptr) {
            // Never wider than the image, whatever size the screen reported.
            image->setClipRect(Rect::makeIntersection(r, Rect{0, 0, image->width, image->height}));
        }
        // Depth left by a rectangle painted earlier in this frame must not reject drawing here:
        // once the frame's full clear has happened, each rectangle starts from the far depth.
        if (canvas->depth && canvas->depthCleared) {
            kelp::screen2d::clearDepthRect(*canvas->depth, r.x, r.y, r.width, r.height);
        }
        paintVisible(*canvas);
    }
    if (image != nullptr) {
        image->setClipRect(saved);
    }
}

void ScreenComponent::flush() {
    if (!screen_) {
        return;
    }
    // A full redraw requested by the screen forces an update even when no rectangle is dirty.
    const bool full = screen_->needsFullRedraw();
    if (dirtyRects_.empty() && !full) {
        return;
    }
    // Rectangles go out one by one only when the screen takes partial updates and the list is not
    // the whole-screen entry.
    if (full || isWholeScreenDirty() || !screen_->supportsPartialUpdate()) {
        screen_->updateAll();
    } else {
        for (const Rect& r : dirtyRects_) {
            screen_->updateRect(r.x, r.y, r.width, r.height);
        }
    }
    screen_->endUpdate();
    dirtyRects_.clear();
    dirtyArea_ = 0;
}

} // namespace kelp::imagecompo
