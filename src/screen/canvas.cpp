#include "screen/canvas.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelp::screen2d {

void clearDepthRect(DepthBuffer& buffer, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + w, buffer.width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + h, buffer.height);
    if (x0 >= x1 || y0 >= y1 || buffer.pixels == nullptr) {
        return;
    }
    auto* base = reinterpret_cast<uint8_t*>(buffer.pixels);
    for (int64_t row = y0; row < y1; ++row) {
        int32_t* entries = reinterpret_cast<int32_t*>(base + std::ptrdiff_t(row) * buffer.pitch);
        std::fill(entries + x0, entries + x1, kFarDepth);
    }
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
