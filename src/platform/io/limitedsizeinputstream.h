#pragma once

#include "platform/io/inputstream.h"

#include <memory>

namespace kelp::io {

// A window of size bytes on a source that its creator has already positioned at the window's
// start. close closes the source; the destructor only gives up the share of it.
class LimitedSizeInputStream : public InputStream {
public:
    LimitedSizeInputStream(std::shared_ptr<InputStream> source, std::uint64_t size);

    using InputStream::read;
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    int read() override;
    std::uint64_t skip(std::uint64_t count) override;
    void close() override;
    std::optional<std::uint64_t> remainingSize() const override;

    std::uint64_t remaining() const { return remaining_; }

private:
    std::shared_ptr<InputStream> source_;
    std::uint64_t remaining_;
};

} // namespace kelp::io
