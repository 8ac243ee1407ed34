#include "platform/text/guid.h"

namespace kelp {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte that digit k (0 to 31) of the text form belongs to: the first three fields are
// little-endian, so their digits fill their bytes from the last one down.
int byteOfDigit(int k) {
    if (k < 8) {
        return 3 - k / 2;
    }
    if (k < 12) {
        return 9 - k / 2;
    }
    if (k < 16) {
        return 13 - k / 2;
    }
    return k / 2;
}

} // namespace

Guid parseGuid(const char* text) {
    Guid guid;
    if (text == nullptr) {
        return guid;
    }
    int digits = 0;
    for (const char* p = text; *p != '\0' && digits < 32; ++p) {
        const int value = hexValue(*p);
        if (value < 0) {
            continue;
        }
        std::uint8_t& byte = guid.bytes[byteOfDigit(digits)];
        byte = static_cast<std::uint8_t>(digits % 2 == 0 ? value << 4 : byte | value);
        ++digits;
    }
    if (digits < 32) {
        return Guid{};
    }
    return guid;
}

} // namespace kelp
