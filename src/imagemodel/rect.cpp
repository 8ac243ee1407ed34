#include "imagemodel/rect.h"

#include <algorithm>

bool Rect::containsPoint(int32_t px, int32_t py) const {
    return px >= x && py >= y && int64_t(px) < int64_t(x) + width &&
           int64_t(py) < int64_t(y) + height;
}

bool Rect::containsRect(const Rect& inner) const {
    const int64_t right = int64_t(x) + width;
    const int64_t bottom = int64_t(y) + height;
    const int64_t innerRight = int64_t(inner.x) + inner.width;
    const int64_t innerBottom = int64_t(inner.y) + inner.height;
    return inner.x >= x && inner.y >= y && inner.x < right && inner.y < bottom && innerRight >= x &&
           innerRight <= right && innerBottom >= y && innerBottom <= bottom;
}

bool Rect::intersects(const Rect& other) const {
    return int64_t(other.x) + other.width > x && other.x < int64_t(x) + width &&
           int64_t(other.y) + other.height > y && other.y < int64_t(y) + height;
}

Rect Rect::makeIntersection(const Rect& a, const Rect& b) {
    // The size is computed in 64 bits and saturated into int32: a far negative size stays
    // negative, so the result is empty exactly when the true overlap is.
    const int64_t left = std::max(a.x, b.x);
    const int64_t top = std::max(a.y, b.y);
    const int64_t right = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return Rect{int32_t(left), int32_t(top), clamp32(right - left), clamp32(bottom - top)};
}

void Rect::makeUnion(Rect& out, const Rect& a, const Rect& b) {
    if (a.isEmpty()) {
        out = b;
        return;
    }
    if (b.isEmpty()) {
        out = a;
        return;
    }
    // Edges are summed in 64 bits so that rectangles near the int32 limits cannot overflow;
    // a box wider than int32 keeps the low 32 bits of its size.
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    const int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    out = Rect{int32_t(left), int32_t(top), int32_t(uint32_t(uint64_t(right - left))),
               int32_t(uint32_t(uint64_t(bottom - top)))};
}
