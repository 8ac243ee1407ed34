#pragma once

#include "platform/io/memoryinputstream.h"

#include <vector>

namespace kelp::io {

// Copies exactly count bytes of a source into a buffer of its own and reads from the copy.
// Fewer bytes than count raise IOFormatException from the constructor; a count larger than
// what the source says it can still deliver fails before anything is allocated. A count of 0
// gives an empty stream and reads nothing.
class MemoryBufferInputStream : public MemoryInputStream {
public:
    MemoryBufferInputStream(InputStream& source, std::uint32_t count);

    const std::uint8_t* data() const { return buffer_.data(); }
    std::size_t size() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
};

} // namespace kelp::io
