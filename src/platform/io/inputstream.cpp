/*
 * Default block read and skip, both built on the byte read, so a subclass needs only read(); each
 * stops at the first -1 and returns the count so far.
 */
#include "platform/io/inputstream.h"

namespace kelp::io {

std::uint32_t InputStream::read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t stored = 0;
    while (stored < count) {
        int c = read();
        if (c < 0) {
            break;
        }
        out[stored++] = static_cast<std::uint8_t>(c);
    }
    return stored;
}

std::uint64_t InputStream::skip(std::uint64_t count) {
    std::uint64_t skipped = 0;
    while (skipped < count && read() >= 0) {
        ++skipped;
    }
    return skipped;
}

} // namespace kelp::io
