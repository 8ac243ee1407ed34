#pragma once

#include <cstddef>

namespace kelp::core {

// The process-wide allocator of message objects: a static ring of 128 blocks of 128 bytes.
// Allocation tries only the block at the ring's next index (constant time); when that block is
// still in use, or the size is above 128 bytes, the memory comes from the heap instead. Free
// tells the two apart by address. Any thread.
class SmallBlockPool {
public:
    static constexpr std::size_t kBlockSize = 128;
    static constexpr std::size_t kBlockCount = 128;

    static void* allocate(std::size_t size);
    static void free(void* memory);

    // Whether the memory is one of the pool's blocks.
    static bool contains(const void* memory);
    // The ring index that the next allocation tries.
    static std::size_t nextIndex();
    // The block index of pool memory.
    static std::size_t blockIndex(const void* memory);
};

} // namespace kelp::core
