/*
 * Serves small allocations from one static area of fixed blocks, tracked by a used-bit array and a
 * ring cursor, and sends every other request to the global operator new and delete. Allocate and
 * free change the bits and cursor under one mutex. Contains and blockIndex only compare addresses
 * with the area, which is how free tells pool memory from heap memory.
 */
#include "platform/frame/smallblockpool.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace kelp::core {

namespace {

struct PoolState {
    alignas(std::max_align_t) unsigned char area[SmallBlockPool::kBlockSize *
                                                 SmallBlockPool::kBlockCount];
    // Sixteen bytes for 128 blocks; block 10 is bit 2 of byte 1.
    std::uint8_t used[SmallBlockPool::kBlockCount / 8]; // bit i % 8 of byte i / 8: block i
    std::size_t next;
    std::mutex lock;
};

// Constant-initialised and never torn down: messages may be freed during static destruction.
constinit PoolState g_pool{};

bool isUsed(std::size_t i) {
    return (g_pool.used[i / 8] >> (i % 8)) & 1u;
}

void setUsed(std::size_t i, bool used) {
    const auto bit = static_cast<std::uint8_t>(1u << (i % 8));
    if (used) {
        g_pool.used[i / 8] |= bit;
    } else {
        g_pool.used[i / 8] &= static_cast<std::uint8_t>(~bit);
    }
}

} // namespace

void* SmallBlockPool::allocate(std::size_t size) {
    if (size <= kBlockSize) {
        std::lock_guard guard(g_pool.lock);
        const std::size_t i = g_pool.next;
        if (!isUsed(i)) {
            setUsed(i, true);
            // The cursor moves only on success: while block i stays in use, every small request
            // goes to the heap, even when other blocks are free.
            g_pool.next = (i + 1) % kBlockCount;
            return g_pool.area + i * kBlockSize;
        }
    }
    return ::operator new(size);
}

void SmallBlockPool::free(void* memory) {
    if (memory == nullptr) {
        return;
    }
    if (contains(memory)) {
        std::lock_guard guard(g_pool.lock);
        setUsed(blockIndex(memory), false);
        return;
    }
    ::operator delete(memory);
}

bool SmallBlockPool::contains(const void* memory) {
    const auto p = reinterpret_cast<std::uintptr_t>(memory);
    const auto begin = reinterpret_cast<std::uintptr_t>(g_pool.area);
    return p >= begin && p < begin + sizeof g_pool.area;
}

std::size_t SmallBlockPool::nextIndex() {
    std::lock_guard guard(g_pool.lock);
    return g_pool.next;
}

std::size_t SmallBlockPool::blockIndex(const void* memory) {
    return (reinterpret_cast<std::uintptr_t>(memory) -
            reinterpret_cast<std::uintptr_t>(g_pool.area)) /
           kBlockSize;
}

} // namespace kelp::core
