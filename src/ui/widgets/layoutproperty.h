#pragma once

#include <algorithm>
#include <cstdint>

namespace kelp::rux {

// A size or inset value of 1000000 or more means "no limit" and is left out of sums.
inline constexpr int32_t kNoLimit = 1000000;

// The value of a geometric style property: a kind and a number.
struct LayoutProperty {
    enum Kind : int32_t {
        kNone = 0,
        kPixels = 1,
        kPercent = 2,
        kAuto = 3,
        kPosition = 4, // value 0 relative, 1 absolute
        kNumber = 5,
    };
    static constexpr int32_t kRelative = 0;
    static constexpr int32_t kAbsolute = 1;

    int32_t kind = kNone;
    int32_t value = 0;

    static constexpr LayoutProperty none() { return {kNone, 0}; }
    static constexpr LayoutProperty pixels(int32_t v) { return {kPixels, v}; }
    static constexpr LayoutProperty percent(int32_t v) { return {kPercent, v}; }
    static constexpr LayoutProperty automatic() { return {kAuto, 0}; }
    static constexpr LayoutProperty position(int32_t v) { return {kPosition, v}; }
    static constexpr LayoutProperty number(int32_t v) { return {kNumber, v}; }

    bool isLength() const { return kind == kPixels || kind == kPercent; }
    bool isNumber() const { return kind == kNumber; }
    bool isAbsolute() const { return kind == kPosition && value == kAbsolute; }

    // Pixels: the value; percent: reference x value / 100 (the product in 64 bits, truncated
    // toward zero, clamped to int32); anything else 0.
    int32_t toPixels(int32_t reference) const {
        if (kind == kPixels) {
            return value;
        }
        if (kind == kPercent) {
            const int64_t r = int64_t(reference) * int64_t(value) / 100;
            return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
        }
        return 0;
    }
    // The value when this is a plain number, else the fallback.
    int32_t numberOr(int32_t fallback) const { return kind == kNumber ? value : fallback; }

    friend constexpr bool operator==(const LayoutProperty&, const LayoutProperty&) = default;
};

// Four edges: left, top, right, bottom.
struct Insets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool anyAtLeast(int32_t limit) const {
        return left >= limit || top >= limit || right >= limit || bottom >= limit;
    }
    friend constexpr bool operator==(const Insets&, const Insets&) = default;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Sum of int32 values in 64 bits, clamped back to int32.
inline int32_t clampedSum(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace kelp::rux
