#pragma once

#include "platform/io/easyencryptstream.h"
#include "platform/io/inputstream.h"

namespace kelp::io {

// Input filter matching EasyEncryptStream: the same key register, stepped per byte read.
// The source is not owned or closed by the filter.
class EasyDecryptStream : public InputStream {
public:
    static constexpr std::uint32_t kBufferSize = 1024;

    EasyDecryptStream(InputStream& source, std::uint8_t key) : source_(source), register_(key) {}

    using InputStream::read;
    // Reads the source 1,024 bytes at a time until count bytes came or a read falls short.
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    int read() override;
    std::optional<std::uint64_t> remainingSize() const override { return source_.remainingSize(); }

    std::uint8_t keyRegister() const { return register_; }

private:
    std::uint8_t nextKey() {
        return register_ = static_cast<std::uint8_t>(register_ - kEasyCryptStep);
    }

    InputStream& source_;
    std::uint8_t register_;
    std::uint8_t work_[kBufferSize];
};

} // namespace kelp::io
