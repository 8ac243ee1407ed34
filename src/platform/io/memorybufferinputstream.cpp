/*
 * Copies the bytes into buffer_ first, then points the inherited range at that copy.
 */
#include "platform/io/memorybufferinputstream.h"

#include "platform/io/streamreaders.h"

namespace kelp::io {

MemoryBufferInputStream::MemoryBufferInputStream(InputStream& source, std::uint32_t count)
    : buffer_(readBytes(source, count)) {
    setRange(buffer_.data(), buffer_.data() + buffer_.size());
}

} // namespace kelp::io
