/*
 * Default block write: hands each byte in order to the byte write, so a subclass has only to
 * implement that one.
 */
#include "platform/io/outputstream.h"

namespace kelp::io {

void OutputStream::write(const void* buffer, std::uint32_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        write(in[i]);
    }
}

} // namespace kelp::io
