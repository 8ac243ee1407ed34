#pragma once

#include <array>
#include <cstdint>

namespace nov::imagefilter {

// The one threshold ramp of the byte-table draw, the rule transitions and the mask filter.
// Fills a byte table of length entries: entries 0 .. start (inclusive) get low, the entries
// after it up to end - 1 get low + (i - start) * (high - low) / (end - start) (the quotient
// truncated toward zero), and every later entry gets high. Nothing is written beyond the table;
// a negative start skips the first run; when end <= start + 1 nothing rises (no division is
// made) and the entries up to start stay low.
void fillRamp(uint8_t* table, int32_t length, int32_t low, int32_t high, int32_t start,
              int32_t end);

// The ramp as a 256-entry table.
std::array<uint8_t, 256> rampTable(int32_t low, int32_t high, int32_t start, int32_t end);

} // namespace nov::imagefilter
