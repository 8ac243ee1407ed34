/*
 * Builds an archive's block table by appending blocks in file order. It keeps the running end
 * offset, an index from id to position in the block list, and a modified flag that each successful
 * add sets.
 */
#include "platform/vek/blockallocationtable.h"

namespace vek {

bool BlockAllocationTable::addBlock(std::uint64_t offset, std::uint64_t size, bool hasId,
                                    std::uint32_t id) {
    // size > kMaxEnd - end_ tests for overflow without computing end_ + size: with end_ at 100, a
    // size of kMaxEnd - 99 is refused. The block must also start exactly at end_, so the first one
    // starts at 0.
    if (size > kMaxEnd || size > kMaxEnd - end_ || offset != end_) {
        return false;
    }
    if (hasId && (id > kMaxId || index_.count(id) != 0)) {
        return false;
    }
    // A block without an id stores kNoId, whatever id was passed.
    blocks_.push_back({offset, size, hasId, hasId ? id : kNoId});
    if (hasId) {
        index_.emplace(id, blocks_.size() - 1);
    }
    end_ += size;
    modified_ = true;
    return true;
}

const BlockAllocationTable::Block* BlockAllocationTable::findBlock(std::uint32_t id) const {
    auto it = index_.find(id);
    // The pointer is valid only until the next addBlock, because push_back may reallocate blocks_.
    return it == index_.end() ? nullptr : &blocks_[it->second];
}

} // namespace vek
