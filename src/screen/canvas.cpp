/*
 * Implements the Canvas helpers. The depth buffer is made lazily at the target's size.
 * clearDepthOnce clears it once until the screen resets depthCleared. The clip and origin fall
 * back to empty and 0 when there is no target.
 */
#include "screen/canvas.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelp::screen2d {

void clearDepthRect(DepthBuffer& buffer, int32_t x, int32_t y, int32_t w, int32_t h) {
    buffer.clearRect(x, y, w, h);
}

Canvas::Canvas(std::shared_ptr<kelp::image::Image> target, std::shared_ptr<DepthBuffer> depth)
    : target(std::move(target)), depth(std::move(depth)) {}

const std::shared_ptr<DepthBuffer>& Canvas::depthBuffer() {
    if (!depth && target) {
        depth = std::make_shared<DepthBuffer>(target->width, target->height);
    }
    return depth;
}

void Canvas::clearDepthOnce() {
    if (depthCleared) {
        return;
    }
    // The flag is set before the buffer is made, so an allocation that throws still counts as this
    // frame's clear.
    depthCleared = true;
    if (const std::shared_ptr<DepthBuffer>& buffer = depthBuffer()) {
        buffer->clear();
    }
}

Rect Canvas::clip() const {
    return target ? target->clipRect() : Rect{};
}

int32_t Canvas::originX() const {
    return target ? target->originX : 0;
}

int32_t Canvas::originY() const {
    return target ? target->originY : 0;
}

} // namespace kelp::screen2d
