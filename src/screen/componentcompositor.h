#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "screen/canvas.h"
#include "screen/component.h"

#include <memory>

namespace kelp::imagecompo {

// Paints the children of a source component into a cached offscreen image that can then be drawn
// as one image. The image covers the area the children paint; it is 24-bit when a single opaque
// component of the subtree covers all of it, else 32-bit with alpha. Only the dirty rectangle is
// cleared and repainted; the image is replaced when the area or the format changes.
class ComponentCompositor {
public:
    // The largest cache: an extent with a longer side or more pixels gives no image.
    static constexpr int32_t kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 16384LL * 4096;

    ComponentCompositor() = default;
    virtual ~ComponentCompositor();
    ComponentCompositor(const ComponentCompositor&) = delete;
    ComponentCompositor& operator=(const ComponentCompositor&) = delete;

    // Starts over with a new source (not owned): the next compose builds everything anew.
    void setSource(Component* source);
    Component* source() const { return source_; }
    // Unites rect (source coordinates) into the dirty rectangle.
    void addDirtyRect(const Rect& rect);
    const Rect& dirtyRect() const { return dirty_; }
    const Rect& extent() const { return extent_; }
    bool exactSize() const { return exactSize_; }
    void setExactSize(bool exact) { exactSize_ = exact; }

    // Brings the cache up to date.
    void compose();

    // The canvas on the cached image (its target); empty before the first compose.
    const std::shared_ptr<kelp::screen2d::Canvas>& canvas() const { return canvas_; }
    std::shared_ptr<kelp::image::Image> image() const;

    // The area m's subtree paints (with includeSelf) or its children paint (without), in m's
    // coordinates.
    static Rect childrenExtent(const Component* m, bool includeSelf);
    // A single visible opaque component of the subtree contains r (m's coordinates).
    static bool isCoveredByOpaque(const Component* m, const Rect& r, bool includeSelf);

private:
    Component* source_ = nullptr;
    Rect extent_;
    std::shared_ptr<kelp::screen2d::Canvas> canvas_;
    Rect dirty_;
    bool exactSize_ = true;
};

} // namespace kelp::imagecompo
