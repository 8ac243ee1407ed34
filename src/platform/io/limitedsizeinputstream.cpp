/*
 * Counts down remaining_ as bytes pass through to the shared source, so no read or skip goes past
 * the window; a source that ends early ends the window too.
 */
#include "platform/io/limitedsizeinputstream.h"

#include <algorithm>

namespace kelp::io {

LimitedSizeInputStream::LimitedSizeInputStream(std::shared_ptr<InputStream> source,
                                               std::uint64_t size)
    : source_(std::move(source)), remaining_(size) {}

std::uint32_t LimitedSizeInputStream::read(void* buffer, std::uint32_t count) {
    // E.g. 10 bytes left and a 100-byte read asks the source for 10; with 0 left the source is not
    // called.
    auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, remaining_));
    if (ask == 0) {
        return 0;
    }
    std::uint32_t got = source_->read(buffer, ask);
    // Subtracting at most ask keeps remaining_ from wrapping if the source claims more than it was
    // asked for.
    remaining_ -= std::min(got, ask);
    return got;
}

int LimitedSizeInputStream::read() {
    if (remaining_ == 0) {
        return -1;
    }
    int c = source_->read();
    if (c >= 0) {
        --remaining_;
    }
    return c;
}

std::uint64_t LimitedSizeInputStream::skip(std::uint64_t count) {
    std::uint64_t ask = std::min(count, remaining_);
    if (ask == 0) {
        return 0;
    }
    std::uint64_t got = source_->skip(ask);
    remaining_ -= std::min(got, ask);
    return got;
}

void LimitedSizeInputStream::close() {
    source_->close();
}

std::optional<std::uint64_t> LimitedSizeInputStream::remainingSize() const {
    auto bound = source_->remainingSize();
    // The smaller of the two bounds; with no source bound, the window's remainder alone.
    return bound ? std::min(*bound, remaining_) : remaining_;
}

} // namespace kelp::io
