/*
 * Appends written bytes to one heap block that reserveFor enlarges before each write copies in;
 * length_ counts the used bytes and capacity_ the block's size, and length_ never exceeds
 * capacity_.
 */
#include "platform/io/bytearrayoutputstream.h"

#include "platform/io/ioexception.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace kelp::io {

void ByteArrayOutputStream::reserveFor(std::uint32_t count) {
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    // Summed in 64 bits so length_ plus count cannot wrap; e.g. 100 used bytes and a 10-byte write
    // into an empty block need 110, which grows the block to 32,878.
    std::uint64_t needed = std::uint64_t{length_} + count;
    if (needed <= capacity_) {
        return;
    }
    if (needed > kLimit) {
        throw IOException();
    }
    std::uint64_t grown = std::min(needed + kGrowth, kLimit);
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[grown]);
    if (!block) {
        throw IOException();
    }
    if (length_ > 0) {
        std::memcpy(block.get(), buffer_.get(), length_);
    }
    // The old block is swapped out only after the copy, so a throw above leaves the stream as it
    // was.
    buffer_ = std::move(block);
    capacity_ = static_cast<std::uint32_t>(grown);
}

void ByteArrayOutputStream::write(const void* buffer, std::uint32_t count) {
    if (count == 0) {
        return;
    }
    reserveFor(count);
    std::memcpy(buffer_.get() + length_, buffer, count);
    length_ += count;
}

void ByteArrayOutputStream::write(std::uint8_t byte) {
    reserveFor(1);
    buffer_[length_++] = byte;
}

void ByteArrayOutputStream::close() {
    buffer_.reset();
    capacity_ = 0;
    length_ = 0;
}

} // namespace kelp::io
