#pragma once

#include <cstdint>

// Value types that style sheets produce.
namespace kelp::rux {

// A geometry or number property: kind 0 none, 1 pixels, 2 percent, 3 auto, 4 position keyword,
// 5 plain number (colours are plain numbers 0xAARRGGBB).
struct LayoutProperty {
    std::int32_t kind = 0;
    std::int32_t value = 0;
    friend bool operator==(const LayoutProperty&, const LayoutProperty&) = default;
};

struct Insets {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Insets&, const Insets&) = default;
};

} // namespace kelp::rux
