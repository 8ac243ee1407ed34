#pragma once

#include "imagemodel/rect.h"

#include <ostream>

// Printing of rectangles in failure messages.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
