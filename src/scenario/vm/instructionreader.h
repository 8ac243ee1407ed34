#pragma once

#include <cstdint>
#include <cstring>

// A cursor over the scenario code that the virtual machine reads its instructions from. The
// code is not owned. Every read is little-endian and consumes its bytes; a read that needs
// more bytes than are left raises drovm::VMException "Instruction buffer overrun." and leaves
// the cursor where it was.
namespace drovm {

class InstructionReader {
public:
    InstructionReader() = default;
    InstructionReader(const std::uint8_t* begin, std::uint32_t size)
        : begin_(begin), size_(size), current_(begin), left_(size) {}

    std::uint8_t readU8() {
        need(1);
        std::uint8_t value = *current_;
        advance(1);
        return value;
    }
    std::uint16_t readU16() { return readLe<std::uint16_t>(); }
    std::uint32_t readU32() { return readLe<std::uint32_t>(); }
    std::uint64_t readU64() { return readLe<std::uint64_t>(); }
    float readF32() {
        std::uint32_t bits = readU32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double readF64() {
        std::uint64_t bits = readU64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Copies the next count bytes to target.
    void readBytes(std::uint8_t* target, std::uint32_t count);

    // Offset of the next byte from the start of the code.
    std::uint32_t position() const { return static_cast<std::uint32_t>(current_ - begin_); }
    // Moves to position, or to the end of the code when position lies beyond it. Never fails.
    void seek(std::uint32_t position) {
        if (position > size_) {
            position = size_;
        }
        current_ = begin_ + position;
        left_ = size_ - position;
    }

    std::uint32_t size() const { return size_; }
    std::uint32_t left() const { return left_; }

private:
    [[noreturn]] static void overrun();

    void need(std::uint32_t count) const {
        if (left_ < count) {
            overrun();
        }
    }
    void advance(std::uint32_t count) {
        current_ += count;
        left_ -= count;
    }
    template <class T>
    T readLe() {
        need(sizeof(T));
        T value = 0;
        for (unsigned i = 0; i < sizeof(T); ++i) {
            value |= static_cast<T>(static_cast<T>(current_[i]) << (8 * i));
        }
        advance(sizeof(T));
        return value;
    }

    const std::uint8_t* begin_ = nullptr;
    std::uint32_t size_ = 0;
    const std::uint8_t* current_ = nullptr;
    std::uint32_t left_ = 0;
};

} // namespace drovm
