#pragma once

#include "platform/io/inputstream.h"

#include <cstddef>

namespace kelp::io {

// Reads the caller's bytes [begin, end); the bytes must outlive the stream. close forgets the
// range, so every later read sees the end of the stream.
class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* begin, const void* end);
    MemoryInputStream(const void* data, std::size_t size);

    using InputStream::read;
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    int read() override;
    std::uint64_t skip(std::uint64_t count) override;
    void close() override;
    std::optional<std::uint64_t> remainingSize() const override;

protected:
    MemoryInputStream() = default;
    void setRange(const std::uint8_t* begin, const std::uint8_t* end);

private:
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    const std::uint8_t* current_ = nullptr;
};

} // namespace kelp::io
