/*
 * Keeps an offscreen image of what a source component's children paint, so that the subtree can be
 * drawn as one image. Callers report changed areas with addDirtyRect and then call compose.
 * compose sizes the image to the children's extent and picks a 24-bit or alpha format by whether
 * one opaque component covers that extent. It then clears and repaints only the dirty part and
 * empties the dirty rectangle. setSource drops the image, so the next compose rebuilds everything.
 */
#include "screen/componentcompositor.h"

#include "image/draw.h"
#include "platform/text/log.h"
#include "screen/imageclipscope.h"
#include "screen/rectops.h"

namespace kelp::imagecompo {

namespace {

// The image's area in drawing coordinates: an origin of (-10, -4) on a 20x8 image gives {10, 4,
// 20, 8}.
Rect rectOfImage(const kelp::image::Image& image) {
    return Rect{-image.originX, -image.originY, image.width, image.height};
}

} // namespace

ComponentCompositor::~ComponentCompositor() {
    canvas_.reset();
}

void ComponentCompositor::setSource(Component* source) {
    source_ = source;
    canvas_.reset();
    extent_ = Rect{};
    dirty_ = Rect{};
}

void ComponentCompositor::addDirtyRect(const Rect& rect) {
    Rect::makeUnion(dirty_, dirty_, rect);
}

std::shared_ptr<kelp::image::Image> ComponentCompositor::image() const {
    return canvas_ ? canvas_->target : nullptr;
}

void ComponentCompositor::compose() {
    // A null canvas never takes this return, so after setSource or a refused size every call
    // recomputes the extent and tries again.
    if (dirty_.isEmpty() && canvas_) {
        return;
    }
    extent_ = childrenExtent(source_, false);
    const bool alpha = !isCoveredByOpaque(source_, extent_, false);

    // With exactSize the image must match the extent exactly; otherwise any image that still
    // contains the extent is kept. A switch between opaque and alpha content also forces a new
    // image.
    bool rebuild = !canvas_ || !canvas_->target;
    if (!rebuild) {
        const kelp::image::Image& current = *canvas_->target;
        const Rect have = rectOfImage(current);
        if (exactSize_) {
            rebuild = have != extent_;
        } else {
            rebuild = !have.containsRect(extent_);
        }
        rebuild = rebuild || ((current.pixelFormat() == kelp::image::PixelFormatBARGB) != alpha);
    }
    if (rebuild) {
        const int32_t w = std::max(extent_.width, 0);
        const int32_t h = std::max(extent_.height, 0);
        // For example, 16384x4096 fits, but 16384x4097 exceeds kMaxPixels and 16385x1 exceeds
        // kMaxSide.
        if (w > kMaxSide || h > kMaxSide || int64_t(w) * h > kMaxPixels) {
            kelp::core::log(3, "Composed image %dx%d is too large; it is left empty.", int(w),
                            int(h));
            canvas_.reset();
            dirty_ = Rect{};
            return;
        }
        std::shared_ptr<kelp::image::Image> image;
        if (alpha) {
            image = kelp::image::newImageBARGB(w, h, true);
        } else {
            image = kelp::image::newImageBRGB(w, h, 1, false);
        }
        if (!image) {
            // Too large for an image: keep nothing, so that the next compose tries again.
            canvas_.reset();
            dirty_ = Rect{};
            return;
        }
        // Moves the origin so that the extent's top-left lands on pixel (0, 0); a new image is
        // repainted as a whole.
        image->originX = -extent_.x;
        image->originY = -extent_.y;
        canvas_ = std::make_shared<kelp::screen2d::Canvas>(image, nullptr);
        dirty_ = extent_;
    } else if (alpha) {
        auto* bitmap = static_cast<kelp::image::ImageBitmap*>(canvas_->target.get());
        kelp::image::clearRect(bitmap, dirty_.x, dirty_.y, dirty_.width, dirty_.height, 0);
    }
    // A cache canvas is never flipped: start every composition with a fresh depth clear, so
    // that depth left by an earlier composition cannot hide children that moved back.
    canvas_->depthCleared = false;

    kelp::image::Image& image = *canvas_->target;
    {
        kelp::screen2d::ImageClipScope clip(image, dirty_.x, dirty_.y, dirty_.width, dirty_.height);
        if (source_ != nullptr) {
            for (const Ref<Component>& child : source_->children()) {
                if (!child) {
                    continue;
                }
                // The source itself is not painted. Each child is painted with the origin moved by
                // its position, saturated to int32, and the origin is restored before the next
                // child.
                const int32_t ox = image.originX;
                const int32_t oy = image.originY;
                image.originX = saturate32(int64_t(ox) + child->x());
                image.originY = saturate32(int64_t(oy) + child->y());
                child->paintTree(*canvas_, nullptr);
                image.originX = ox;
                image.originY = oy;
            }
        }
    }
    dirty_ = Rect{};
}

// Example: a visible, clipping child at (5, 3) with bounds {0, 0, 10, 10} adds {5, 3, 10, 10} to
// the result.
Rect ComponentCompositor::childrenExtent(const Component* m, bool includeSelf) {
    if (m == nullptr) {
        return Rect{};
    }
    Rect result;
    if (includeSelf) {
        if (!m->isVisible()) {
            return Rect{};
        }
        if (m->clipChildren() || !m->childrenVisible()) {
            return m->bounds();
        }
        result = m->bounds();
    }
    for (const Ref<Component>& child : m->children()) {
        if (!child) {
            continue;
        }
        const Rect e = offsetRect(childrenExtent(child.get(), true), child->x(), child->y());
        Rect::makeUnion(result, result, e);
    }
    return result;
}

// One component must contain all of r; two opaque siblings that each cover half of it do not
// count.
bool ComponentCompositor::isCoveredByOpaque(const Component* m, const Rect& r, bool includeSelf) {
    if (m == nullptr) {
        return false;
    }
    if (includeSelf) {
        if (!m->isVisible()) {
            return false;
        }
        const bool contains = m->bounds().containsRect(r);
        if (contains && m->isOpaque()) {
            return true;
        }
        // Children of a clipping component show only inside its bounds, so none of them can cover
        // an r that those bounds do not contain.
        if (!contains && m->clipChildren()) {
            return false;
        }
        if (!m->childrenVisible()) {
            return false;
        }
    }
    const auto& children = m->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Component* k = it->get();
        if (k != nullptr &&
            isCoveredByOpaque(k, offsetRect(r, -int64_t(k->x()), -int64_t(k->y())), true)) {
            return true;
        }
    }
    return false;
}

} // namespace kelp::imagecompo
