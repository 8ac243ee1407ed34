#pragma once

#include <cstdint>
#include <optional>

namespace kelp::io {

// A source of bytes. End of data is not an error here: the byte read returns -1 and the block
// read and skip return fewer bytes than asked (0 at the end).
class InputStream {
public:
    virtual ~InputStream() = default;

    // Stores up to count bytes and returns how many were stored. The default calls the byte
    // read up to count times and stops at the first -1.
    virtual std::uint32_t read(void* buffer, std::uint32_t count);

    // The next byte as 0..255, or -1 at the end of the stream.
    virtual int read() = 0;

    // Skips up to count bytes and returns how many were skipped. The default reads byte by
    // byte until count bytes are consumed or the end is reached.
    virtual std::uint64_t skip(std::uint64_t count);

    virtual void close() {}

    // An upper bound on the bytes the stream can still deliver, when the stream knows one.
    // Readers check a declared size against it before they allocate room for the data.
    virtual std::optional<std::uint64_t> remainingSize() const { return std::nullopt; }
};

} // namespace kelp::io
