#include "platform/text/formatdecimal.h"

namespace kelp {

char* formatUnsignedDigits(std::uint32_t value, char* end, char* start, int width, char fill) {
    char* p = end;
    if (p == start) {
        return p;
    }
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && p != start);
    for (long pad = width - (end - p); pad > 0 && p != start; --pad) {
        *--p = fill;
    }
    return p;
}

std::string formatDecimal(std::int32_t value, int width, char fill) {
    constexpr int kDigits = 64;
    char buffer[kDigits + 1];
    char* const end = buffer + kDigits;
    *end = '\0';
    char* first;
    if (value >= 0) {
        first = formatUnsignedDigits(static_cast<std::uint32_t>(value), end, buffer, width, fill);
    } else {
        // The magnitude as unsigned, so that the most negative value works; one character is
        // kept free in front for the sign.
        const std::uint32_t magnitude = 0u - static_cast<std::uint32_t>(value);
        first = formatUnsignedDigits(magnitude, end, buffer + 1, width - 1, fill);
        *--first = '-';
    }
    return std::string(first, end);
}

} // namespace kelp
