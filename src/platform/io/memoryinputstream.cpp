/*
 * Reads from a borrowed byte range by moving current_ between begin_ and end_; every operation
 * clamps to end_ - current_, so none steps past end_.
 */
#include "platform/io/memoryinputstream.h"

#include <algorithm>
#include <cstring>

namespace kelp::io {

MemoryInputStream::MemoryInputStream(const void* begin, const void* end) {
    setRange(static_cast<const std::uint8_t*>(begin), static_cast<const std::uint8_t*>(end));
}

MemoryInputStream::MemoryInputStream(const void* data, std::size_t size) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    setRange(begin, begin + size);
}

void MemoryInputStream::setRange(const std::uint8_t* begin, const std::uint8_t* end) {
    begin_ = begin;
    end_ = end;
    current_ = begin;
}

std::uint32_t MemoryInputStream::read(void* buffer, std::uint32_t count) {
    // E.g. 5 bytes left and count 8 copies 5; at the end n is 0 and memcpy is skipped.
    auto left = static_cast<std::uint64_t>(end_ - current_);
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
    if (n > 0) {
        std::memcpy(buffer, current_, n);
        current_ += n;
    }
    return n;
}

int MemoryInputStream::read() {
    if (current_ >= end_) {
        return -1;
    }
    return *current_++;
}

std::uint64_t MemoryInputStream::skip(std::uint64_t count) {
    auto left = static_cast<std::uint64_t>(end_ - current_);
    std::uint64_t n = std::min(count, left);
    current_ += n;
    return n;
}

void MemoryInputStream::close() {
    // With both ends null, end_ - current_ is 0, so reads return 0 or -1 and remainingSize 0.
    setRange(nullptr, nullptr);
}

std::optional<std::uint64_t> MemoryInputStream::remainingSize() const {
    return static_cast<std::uint64_t>(end_ - current_);
}

} // namespace kelp::io
