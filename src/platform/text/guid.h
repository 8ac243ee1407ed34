#pragma once

#include <array>
#include <cstdint>

namespace kelp {

// A GUID in its usual 16-byte layout: a 32-bit and two 16-bit fields, little-endian, then
// eight single bytes.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    bool isZero() const {
        for (std::uint8_t b : bytes) {
            if (b != 0) {
                return false;
            }
        }
        return true;
    }
    friend bool operator==(const Guid&, const Guid&) = default;
};

// Reads a GUID from text: only the hexadecimal digits count (braces, hyphens and anything
// else are skipped), the first 32 of them in the usual order of the text form. A null text
// or one with fewer than 32 digits gives the all-zero GUID.
Guid parseGuid(const char* text);

} // namespace kelp
