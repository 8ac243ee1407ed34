#pragma once

#include <cstdint>

namespace vek {

// The archive library's stream interfaces. Offsets and sizes are unsigned 64-bit; every
// failure is a vek::IOException.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual void seek(std::uint64_t offset) = 0;
    // Reads exactly size bytes.
    virtual void read(void* buffer, std::uint64_t size) = 0;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void seek(std::uint64_t offset) = 0;
    // Writes exactly size bytes.
    virtual void write(const void* buffer, std::uint64_t size) = 0;
};

} // namespace vek
