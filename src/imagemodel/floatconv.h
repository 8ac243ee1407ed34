#pragma once

#include <cmath>
#include <cstdint>

namespace kelp::image {

// Conversions from floating point to int32 with the processor's own rules, defined for every
// input: the value is truncated toward zero (or rounded toward minus infinity), and NaN or a
// value outside the int32 range gives INT32_MIN, as the x86 conversion instructions do.
inline int32_t truncToInt32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return int32_t(v);
}
inline int32_t floorToInt32(double v) {
    return truncToInt32(std::floor(v));
}

} // namespace kelp::image
