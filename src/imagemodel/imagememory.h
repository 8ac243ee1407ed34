#pragma once

#include <cstddef>
#include <cstdint>

namespace kelp::image {

// Pixel memory of images. A block from allocateImageMemory is at least the requested size,
// aligned for any pixel type, and released by freeImageMemory. Failure throws std::bad_alloc.
uint8_t* allocateImageMemory(size_t size);
void freeImageMemory(uint8_t* block); // null is ignored

// A guard-page variant of the pair for finding overruns: the block ends exactly where an
// inaccessible page range begins, and another inaccessible range lies before it, so a read or
// write past the end faults at once (and one before the start faults too when the size is a
// multiple of the page size). Blocks of one pair must not be released by the other. Failure
// throws std::bad_alloc. Nothing in the player selects it; tests use it for guard buffers.
uint8_t* allocateImageMemoryDebug(size_t size);
void freeImageMemoryDebug(uint8_t* block); // null is ignored

// Whether the pixel rows of two surfaces may share memory. Each surface is given by its row 0,
// its pitch (negative for bottom-up rows) and its height; a row is taken to span the whole
// pitch. Drawing code that splits a draw into parts keeps the row order when a destination
// shares memory with its source.
bool pixelRowsMayOverlap(const uint8_t* a, int32_t aPitch, int32_t aHeight, const uint8_t* b,
                         int32_t bPitch, int32_t bHeight);

// Move-only owner of one block from allocateImageMemory. Image constructors take their block
// out of a holder, so a block is freed exactly once whether or not construction succeeds.
class ImageMemoryHolder {
public:
    ImageMemoryHolder() = default;
    // Takes ownership of a block from allocateImageMemory (or null).
    explicit ImageMemoryHolder(uint8_t* block) : block_(block) {}
    ImageMemoryHolder(ImageMemoryHolder&& other) noexcept : block_(other.release()) {}
    ImageMemoryHolder& operator=(ImageMemoryHolder&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ImageMemoryHolder(const ImageMemoryHolder&) = delete;
    ImageMemoryHolder& operator=(const ImageMemoryHolder&) = delete;
    ~ImageMemoryHolder() { freeImageMemory(block_); }

    // Frees the held block (unless it is block) and holds block instead.
    void reset(uint8_t* block = nullptr) {
        if (block != block_) {
            freeImageMemory(block_);
            block_ = block;
        }
    }
    // Allocates a block of size bytes and holds it; returns the block.
    uint8_t* allocate(size_t size) {
        reset(allocateImageMemory(size));
        return block_;
    }
    uint8_t* get() const { return block_; }
    // Gives up ownership without freeing.
    uint8_t* release() {
        uint8_t* b = block_;
        block_ = nullptr;
        return b;
    }

private:
    uint8_t* block_ = nullptr;
};

} // namespace kelp::image
