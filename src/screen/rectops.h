#pragma once

#include "imagemodel/rect.h"

#include <algorithm>
#include <cstdint>

namespace kelp::imagecompo {

// Geometry helpers of the component tree. Sums go through 64 bits and are saturated into int32,
// so extreme geometry never overflows; ordinary values give the plain int32 results.

inline int32_t saturate32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// r moved by (dx, dy).
inline Rect offsetRect(const Rect& r, int64_t dx, int64_t dy) {
    return Rect{saturate32(r.x + dx), saturate32(r.y + dy), r.width, r.height};
}

// The bounding box of a and b (an empty operand drops out).
inline Rect unionOf(const Rect& a, const Rect& b) {
    Rect out;
    Rect::makeUnion(out, a, b);
    return out;
}

inline int64_t areaOf(const Rect& r) {
    return int64_t(r.width) * r.height;
}

} // namespace kelp::imagecompo
