/*
 * Scrambles bytes into work_ and passes them to the target in chunks; the block write keeps
 * nothing buffered between calls and ends with a short final chunk when one is left.
 */
#include "platform/io/easyencryptstream.h"

namespace kelp::io {

void EasyEncryptStream::write(const void* buffer, std::uint32_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t filled = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        work_[filled++] = easyScrambleByte(in[i], nextKey());
        if (filled == kBufferSize) {
            target_.write(work_, filled);
            filled = 0;
        }
    }
    if (filled > 0) {
        target_.write(work_, filled);
    }
}

void EasyEncryptStream::write(std::uint8_t byte) {
    target_.write(easyScrambleByte(byte, nextKey()));
}

} // namespace kelp::io
