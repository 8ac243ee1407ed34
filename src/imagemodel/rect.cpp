#include "imagemodel/rect.h"

#include <algorithm>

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
