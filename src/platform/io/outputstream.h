#pragma once

#include <cstdint>

namespace kelp::io {

// A sink of bytes. Failures raise IOException.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Writes count bytes; the default calls the byte write for each byte in order.
    virtual void write(const void* buffer, std::uint32_t count);

    virtual void write(std::uint8_t byte) = 0;

    virtual void flush() {}
    virtual void close() {}
};

} // namespace kelp::io
