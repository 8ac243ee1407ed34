#pragma once

#include <cstdint>

// An integer rectangle: clip rectangles, component geometry, dirty areas. A rectangle is empty
// when its width or its height is not positive; nothing normalises a rectangle, so an empty
// result may carry a negative width or height.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    // Edges are summed in 64 bits throughout, so rectangles near the int32 limits compare
    // correctly; the results are those of plain int32 arithmetic whenever that does not overflow.

    // px >= x, py >= y, px < x + width, py < y + height.
    bool containsPoint(int32_t px, int32_t py) const;
    // inner's corner lies inside and its far edges within this rectangle. inner's own emptiness
    // is not tested; an empty rectangle contains nothing.
    bool containsRect(const Rect& inner) const;
    // The two overlap with positive area; touching edges do not count. Emptiness is not tested.
    bool intersects(const Rect& other) const;
    // The overlap of a and b, not clamped: an empty result may carry a negative size.
    static Rect makeIntersection(const Rect& a, const Rect& b);

    // out = the bounding box of a and b. When a is empty out = b, else when b is empty out = a.
    static void makeUnion(Rect& out, const Rect& a, const Rect& b);
    // The same, stored into this rectangle (which may be a or b).
    void setUnion(const Rect& a, const Rect& b) { makeUnion(*this, a, b); }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
