#pragma once

#include "scenario/contextholder.h"

#include <cstdint>
#include <vector>

namespace nov {

// A fixed number of bits kept as save data: bit i is bit (i mod 8), from the least significant,
// of byte i / 8. Bits at or beyond the size are never set and read as clear.
//
// Record (no tag): u32 bit count, then (count + 7) / 8 bytes. A record of another count is
// skipped and leaves the bits as they are.
class BitSet : public ContextHolder {
public:
    explicit BitSet(std::uint32_t size);

    std::uint32_t size() const { return size_; }
    bool test(std::int64_t index) const;
    // Sets the bit; nothing for an index outside the set.
    void set(std::int64_t index);
    void clearAll();

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    std::uint32_t size_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace nov
