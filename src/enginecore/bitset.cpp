/*
 * Gives the bit set bounds-checked bit access and writes and reads its save record.
 */
#include "enginecore/bitset.h"

#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <algorithm>

namespace nov {

namespace {

// Counted in 64 bits, so a count near 2^32 cannot wrap. For example, 9 bits need (9 + 7) / 8 = 2
// bytes.
std::uint64_t byteCount(std::uint64_t bits) {
    return (bits + 7) / 8;
}

} // namespace

BitSet::BitSet(std::uint32_t size) : size_(size), bytes_(byteCount(size), 0) {}

bool BitSet::test(std::int64_t index) const {
    if (index < 0 || index >= static_cast<std::int64_t>(size_)) {
        return false;
    }
    // Index 10 reads byte 1, bit 2.
    return (bytes_[index / 8] >> (index % 8) & 1) != 0;
}

void BitSet::set(std::int64_t index) {
    if (index >= 0 && index < static_cast<std::int64_t>(size_)) {
        bytes_[index / 8] |= static_cast<std::uint8_t>(1u << (index % 8));
    }
}

void BitSet::clearAll() {
    std::fill(bytes_.begin(), bytes_.end(), 0);
}

bool BitSet::reset() {
    clearAll();
    return true;
}

void BitSet::save(kelp::io::OutputStream& out) {
    writeU32(out, size_);
    if (!bytes_.empty()) {
        out.write(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()));
    }
}

bool BitSet::load(kelp::io::InputStream& in) {
    std::uint32_t count = kelp::io::readU32(in);
    // A record is read in only when it has this set's own size. Otherwise its (count + 7) / 8
    // bytes are skipped, so the stream stays at the next record, and load still reports success.
    if (count == size_) {
        std::vector<std::uint8_t> read = kelp::io::readBytes(in, bytes_.size());
        bytes_ = std::move(read);
    } else {
        kelp::io::skipExactly(in, byteCount(count));
    }
    return true;
}

} // namespace nov
