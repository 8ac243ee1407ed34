#pragma once

#include <cstdint>

namespace kelp::image {

// Clips the span [*pos, *pos + *len) to [lo, hi). A start before lo moves the start to lo,
// shortens the span by as much and moves the present linked coordinates along with it; then
// an end beyond hi shortens the span. The length may end up zero or negative: the caller tests
// it. Nothing happens when pos or len is null.
inline void clipSpan(int32_t lo, int32_t hi, int32_t* pos, int32_t* len, int32_t* linked1 = nullptr,
                     int32_t* linked2 = nullptr) {
    if (pos == nullptr || len == nullptr) {
        return;
    }
    const int64_t d = int64_t(*pos) - lo;
    if (d < 0) {
        *len = int32_t(int64_t(*len) + d);
        *pos = lo;
        if (linked1 != nullptr) {
            *linked1 = int32_t(int64_t(*linked1) - d);
        }
        if (linked2 != nullptr) {
            *linked2 = int32_t(int64_t(*linked2) - d);
        }
    }
    if (int64_t(*pos) + *len > hi) {
        *len = int32_t(int64_t(hi) - *pos);
    }
}

} // namespace kelp::image
