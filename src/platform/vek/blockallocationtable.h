#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vek {

// The blocks of an archive in file order. The blocks tile the file from offset 0 without gaps;
// some carry an id (0..0xFFFFFF, unique) by which entries refer to them.
class BlockAllocationTable {
public:
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMaxId = 0xFFFFFFu;
    static constexpr std::uint64_t kMaxEnd = 0xFFFFFFFFFFFFFFFEull;

    struct Block {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        bool hasId = false;
        std::uint32_t id = kNoId;
    };

    // Appends a block. Refused (false) when it does not start where the blocks so far end,
    // when the end would pass kMaxEnd, or when its id is out of range or taken.
    bool addBlock(std::uint64_t offset, std::uint64_t size, bool hasId, std::uint32_t id);
    // The block with that id, or null.
    const Block* findBlock(std::uint32_t id) const;

    const std::vector<Block>& blocks() const { return blocks_; }
    std::uint64_t end() const { return end_; }
    bool modified() const { return modified_; }
    void clearModified() { modified_ = false; }

private:
    std::vector<Block> blocks_;
    std::unordered_map<std::uint32_t, std::size_t> index_;
    std::uint64_t end_ = 0;
    bool modified_ = false;
};

} // namespace vek
