/*
 * Reads scrambled bytes from the source into work_ and unscrambles each one with the next register
 * value, so the register advances one step per byte returned, however the reads are split.
 */
#include "platform/io/easydecryptstream.h"

#include <algorithm>

namespace kelp::io {

std::uint32_t EasyDecryptStream::read(void* buffer, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    std::uint32_t left = count;
    while (left > 0) {
        std::uint32_t ask = std::min(left, kBufferSize);
        std::uint32_t n = source_.read(work_, ask);
        // Clamped so that a source reporting more than ask cannot push the loop past work_.
        n = std::min(n, ask);
        for (std::uint32_t i = 0; i < n; ++i) {
            out[total + i] = easyUnscrambleByte(work_[i], nextKey());
        }
        total += n;
        if (n < kBufferSize || n == left) {
            break;
        }
        left -= n;
    }
    return total;
}

int EasyDecryptStream::read() {
    int c = source_.read();
    if (c < 0) {
        return c;
    }
    return easyUnscrambleByte(static_cast<std::uint8_t>(c), nextKey());
}

} // namespace kelp::io
