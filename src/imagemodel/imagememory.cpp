#include "imagemodel/imagememory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kelp::image {

namespace {

constexpr std::align_val_t kBlockAlignment{64};

size_t pageSize() {
    static const size_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : size_t(4096);
    }();
    return size;
}

} // namespace

uint8_t* allocateImageMemory(size_t size) {
    return static_cast<uint8_t*>(::operator new(size == 0 ? 1 : size, kBlockAlignment));
}

void freeImageMemory(uint8_t* block) {
    if (block != nullptr) {
        ::operator delete(block, kBlockAlignment);
    }
}

// Layout: three ranges of S bytes each (S = the size rounded up to whole pages). The block ends
// where the third range begins; the first and third ranges are inaccessible. The two words
// before the block hold S and S - size so that the reservation can be found again.
uint8_t* allocateImageMemoryDebug(size_t size) {
    if (size == 0) {
        size = 1;
    }
    const size_t page = pageSize();
    if (size > (SIZE_MAX / 4) - page) {
        throw std::bad_alloc();
    }
    const size_t s = (size + page - 1) / page * page;
    void* mapped = mmap(nullptr, 3 * s, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    uint8_t* base = static_cast<uint8_t*>(mapped);
    uint8_t* block = base + 2 * s - size;
    const uint64_t words[2] = {s - size, s};
    std::memcpy(block - sizeof(words), words, sizeof(words));
    if (mprotect(base, s, PROT_NONE) != 0 || mprotect(base + 2 * s, s, PROT_NONE) != 0) {
        munmap(base, 3 * s);
        throw std::bad_alloc();
    }
    return block;
}

void freeImageMemoryDebug(uint8_t* block) {
    if (block == nullptr) {
        return;
    }
    const size_t page = pageSize();
    // The bookkeeping words may lie in the protected first range (when the size is a whole
    // number of pages); make their page readable again first.
    uint8_t* words = block - 2 * sizeof(uint64_t);
    uint8_t* wordsPage = words - (reinterpret_cast<uintptr_t>(words) % page);
    mprotect(wordsPage, page, PROT_READ);
    uint64_t stored[2];
    std::memcpy(stored, words, sizeof(stored));
    const size_t slack = stored[0];
    const size_t s = stored[1];
    // The block ends where the middle range ends: base + 2s = block + size = block + s - slack.
    uint8_t* base = block - slack - s;
    munmap(base, 3 * s);
}

namespace {

struct RowBytes {
    uintptr_t begin;
    uintptr_t end;
};

RowBytes rowBytesOf(const uint8_t* pixels, int32_t pitch, int32_t height) {
    const int64_t last = int64_t(pitch) * (std::max<int64_t>(height, 1) - 1);
    const uintptr_t first = reinterpret_cast<uintptr_t>(pixels) + uintptr_t(std::min<int64_t>(0, last));
    return RowBytes{first, first + uintptr_t(std::llabs(last) + std::llabs(int64_t(pitch)))};
}

} // namespace

bool pixelRowsMayOverlap(const uint8_t* a, int32_t aPitch, int32_t aHeight, const uint8_t* b,
                         int32_t bPitch, int32_t bHeight) {
    const RowBytes x = rowBytesOf(a, aPitch, aHeight);
    const RowBytes y = rowBytesOf(b, bPitch, bHeight);
    return x.begin < y.end && y.begin < x.end;
}

} // namespace kelp::image
