#pragma once

#include <cstdint>

namespace nov::imagefilter {

// Fills a byte table of length entries with a ramp: entries 0 .. start (inclusive) get low,
// entries start + 1 .. end - 1 get low + (i - start) * (high - low) / (end - start) (the
// quotient truncated toward zero), entries from end on get high. Nothing is written beyond the
// table; a negative start skips the first run; end <= start + 1 leaves the middle run empty.
void fillRamp(uint8_t* table, int32_t length, int32_t low, int32_t high, int32_t start,
              int32_t end);

} // namespace nov::imagefilter
