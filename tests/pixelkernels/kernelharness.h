#pragma once

// Raw pixel rows for kernel tests: a block of rows at a chosen byte alignment, each row
// followed by canary bytes and the block framed by canary rows, so that a kernel writing one
// byte outside the rows is caught. Rows may be stored bottom-up (negative pitch).

// clang-format off
#include <cstddef> // before testrandom.h, which uses size_t
#include "support/image/testrandom.h"
// clang-format on

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace kerneltest {

class PaddedRows {
public:
    static constexpr int32_t kPad = 24;
    static constexpr int32_t kFrame = 64;

    // rowBytes bytes per row, rows rows; the first row's address is align bytes past a
    // 64-byte boundary.
    PaddedRows(int32_t rowBytes, int32_t rows, int32_t align, bool bottomUp = false)
        : rowBytes_(rowBytes), rows_(rows), stride_(rowBytes + kPad + (align & 7)),
          bottomUp_(bottomUp) {
        buffer_.resize(size_t(kFrame) * 3 + size_t(stride_) * rows + 64);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(buffer_.data()) + kFrame;
        start_ =
            size_t(((raw + 63) & ~uintptr_t(63)) - reinterpret_cast<uintptr_t>(buffer_.data()));
        start_ += size_t(align);
        for (size_t i = 0; i < buffer_.size(); ++i) {
            buffer_[i] = canary(i);
        }
    }

    int32_t rowBytes() const { return rowBytes_; }
    int32_t rows() const { return rows_; }
    int32_t pitch() const { return bottomUp_ ? -stride_ : stride_; }
    // The first row (the lowest in memory when top-down, the highest when bottom-up).
    uint8_t* data() {
        return buffer_.data() + start_ + (bottomUp_ ? size_t(stride_) * (rows_ - 1) : 0);
    }
    const uint8_t* data() const { return const_cast<PaddedRows*>(this)->data(); }
    uint8_t* row(int32_t y) { return data() + ptrdiff_t(pitch()) * y; }
    const uint8_t* row(int32_t y) const { return data() + ptrdiff_t(pitch()) * y; }

    void fillRandom(imagetest::TestRandom& random) {
        for (int32_t y = 0; y < rows_; ++y) {
            random.fill(row(y), size_t(rowBytes_));
        }
    }
    // Random 32-bit pixels whose alpha is 0, 255 or random, each a third of the time.
    void fillRandomArgb(imagetest::TestRandom& random) {
        fillRandom(random);
        for (int32_t y = 0; y < rows_; ++y) {
            for (int32_t x = 3; x < rowBytes_; x += 4) {
                const int32_t kind = random.range(0, 2);
                if (kind < 2) {
                    row(y)[x] = kind == 0 ? 0 : 255;
                }
            }
        }
    }
    void copyFrom(const PaddedRows& other) {
        for (int32_t y = 0; y < rows_; ++y) {
            std::memcpy(row(y), other.row(y), size_t(rowBytes_));
        }
    }
    // The row bytes, row after row.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < rows_; ++y) {
            out.insert(out.end(), row(y), row(y) + rowBytes_);
        }
        return out;
    }

    ::testing::AssertionResult canariesIntact() const {
        // The rows occupy rowBytes at the start of each stride from start_ on.
        const int64_t span = int64_t(stride_) * rows_;
        for (size_t i = 0; i < buffer_.size(); ++i) {
            const int64_t r = int64_t(i) - int64_t(start_);
            if (r >= 0 && r < span && r % stride_ < rowBytes_) {
                continue;
            }
            if (buffer_[i] != canary(i)) {
                return ::testing::AssertionFailure()
                       << "canary byte " << i << " changed (first row at " << start_ << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    static uint8_t canary(size_t i) { return uint8_t((i * 151 + 0x5A) ^ (i >> 8)); }

    std::vector<uint8_t> buffer_;
    int32_t rowBytes_;
    int32_t rows_;
    int32_t stride_;
    bool bottomUp_;
    size_t start_ = 0;
};

// The first differing byte of two byte vectors, for failure messages.
inline ::testing::AssertionResult sameBytes(const std::vector<uint8_t>& expected,
                                            const std::vector<uint8_t>& actual,
                                            int32_t bytesPerPixel = 1) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / size_t(bytesPerPixel) << ", channel "
                   << i % size_t(bytesPerPixel) << "): expected " << int(expected[i]) << ", got "
                   << int(actual[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace kerneltest
