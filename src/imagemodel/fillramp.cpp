#include "imagemodel/fillramp.h"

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
    // The running product (i - start) * (high - low) needs more than 64 bits at the widest
    // positions and values.
    const __int128 step = int64_t(high) - low;
    const __int128 span = int64_t(end) - start;
    __int128 acc = (i - start) * step;
    for (; i < end && i < n; ++i) {
        table[i] = uint8_t(int64_t(low + acc / span));
        acc += step;
    }
    for (; i < n; ++i) {
        table[i] = uint8_t(high);
    }
}

std::array<uint8_t, 256> rampTable(int32_t low, int32_t high, int32_t start, int32_t end) {
    std::array<uint8_t, 256> table{};
    fillRamp(table.data(), int32_t(table.size()), low, high, start, end);
    return table;
}

} // namespace nov::imagefilter
