#include "imagemodel/fillramp.h"

#include <algorithm>

namespace nov::imagefilter {

void fillRamp(uint8_t* table, int32_t length, int32_t low, int32_t high, int32_t start,
              int32_t end) {
    if (table == nullptr || length <= 0) {
        return;
    }
    const int64_t n = length;
    int64_t i = 0;
    for (; i <= start && i < n; ++i) {
        table[i] = uint8_t(low);
    }
    if (int64_t(end) > int64_t(start) + 1) {
        const int64_t span = int64_t(end) - start;
        const int64_t step = int64_t(high) - low;
        for (i = std::max<int64_t>(int64_t(start) + 1, 0); i < end && i < n; ++i) {
            table[i] = uint8_t(low + (i - start) * step / span);
        }
    }
    for (i = std::max<int64_t>(end, 0); i < n; ++i) {
        table[i] = uint8_t(high);
    }
}

} // namespace nov::imagefilter
