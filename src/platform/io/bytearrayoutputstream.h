#pragma once

#include "platform/io/outputstream.h"

#include <memory>
#include <string_view>

namespace kelp::io {

// Collects written bytes in a growing buffer. When a write does not fit, the buffer grows to
// the needed length plus 32,768 bytes, so that many small writes rarely reallocate. The
// length is limited to 32 bits: a write beyond that, or a failed allocation, raises
// IOException and leaves the stream as it was. close frees the buffer; later writes start a
// new one.
class ByteArrayOutputStream : public OutputStream {
public:
    static constexpr std::uint32_t kGrowth = 32768;

    ByteArrayOutputStream() = default;

    using OutputStream::write;
    void write(const void* buffer, std::uint32_t count) override;
    void write(std::uint8_t byte) override;
    void close() override;

    const std::uint8_t* data() const { return buffer_.get(); }
    std::uint32_t size() const { return length_; }
    std::uint32_t capacity() const { return capacity_; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(buffer_.get()), length_};
    }

private:
    void reserveFor(std::uint32_t count);

    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
};

} // namespace kelp::io
