#pragma once

#include "screen/inputablecomponent.h"
#include "screen/screen2d.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelp::imagecompo {

// The root of the component tree on screen. Every invalidation in the tree ends here and is kept
// as a dirty rectangle in screen pixels: contained rectangles are dropped, and when the
// bookkeeping stops paying off (more than 128 rectangles, or more summed area than the screen)
// the whole screen counts as dirty. Each frame the presenter has the root paint the dirty
// rectangles into the screen's back buffer and then flush them to the screen.
class ScreenComponent : public InputableComponent {
public:
    static constexpr size_t kMaxDirtyRects = 128;

    // Reads the screen's size once, takes it as the bounds and marks the whole screen dirty.
    explicit ScreenComponent(std::shared_ptr<kelp::screen2d::Screen2D> screen);
    ~ScreenComponent() override;

    // Records the part of rect (root coordinates = screen pixels) inside the screen.
    void invalidateRect(const Rect& rect) override;
    // Merges the list, then paints the tree once per rectangle, each time clipped to it.
    virtual void paintDirtyRects();
    // Announces the painted rectangles to the screen (or the whole screen), ends the update and
    // empties the list.
    void flush();

    bool isWholeScreenDirty() const;
    void markWholeScreenDirty();
    const std::vector<Rect>& dirtyRects() const { return dirtyRects_; }
    // The sum of the entries' areas (overlaps counted once per entry).
    int64_t dirtyArea() const { return dirtyArea_; }
    int32_t screenWidth() const { return width_; }
    int32_t screenHeight() const { return height_; }
    const std::shared_ptr<kelp::screen2d::Screen2D>& screen() const { return screen_; }

protected:
    void addDirtyRect(const Rect& rect);
    // Folds entries into their best overlapping partner while that costs no extra painting and
    // both would start painting at the same opaque component.
    void mergeDirtyRects();

private:
    std::shared_ptr<kelp::screen2d::Screen2D> screen_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<Rect> dirtyRects_;
    int64_t dirtyArea_ = 0;
};

} // namespace kelp::imagecompo
