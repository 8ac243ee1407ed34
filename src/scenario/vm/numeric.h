#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace drovm {

// Float to integer, truncating toward zero. Values beyond the target's range give its
// smallest or largest value, and a NaN gives 0, so that no conversion of the virtual machine
// depends on what the processor does with them.
template <class Int>
Int saturatingTruncate(double value) {
    static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>);
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are powers of two and so exact as doubles.
    constexpr double upper = -static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    if (value >= upper) {
        return std::numeric_limits<Int>::max();
    }
    if (value <= lower) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(value);
}

} // namespace drovm
