#pragma once

#include <cstdint>
#include <memory>

namespace kelp::image {

// For each destination pixel i of a range [begin, end) along one axis, a 16.16 fixed-point
// source position: entry >> 16 (arithmetic) is the source pixel, entry & 0xFFFF the weight of
// the following source pixel. Positions are clamped to the source range [srcMin, srcMax), so
// pixels beyond the source hold the first or last source pixel with weight 0.
class StretchWeights {
public:
    StretchWeights() = default;
    // Maps destination pixel centres of the range (dstPos, dstSize) back into the source range
    // (srcPos, srcSize). The table is empty when a size is below 1 (or not a number), when
    // begin >= end or when srcMin >= srcMax.
    StretchWeights(double dstPos, double dstSize, double srcPos, double srcSize, int32_t begin,
                   int32_t end, int32_t srcMin, int32_t srcMax);

    // Rebuilds the table (replacing the earlier one) with the same rules.
    void build(double dstPos, double dstSize, double srcPos, double srcSize, int32_t begin,
               int32_t end, int32_t srcMin, int32_t srcMax);

    bool empty() const { return entries_ == nullptr; }
    int32_t begin() const { return begin_; }
    int32_t size() const { return size_; }
    // Entry of destination pixel i (begin <= i < begin + size).
    int32_t at(int32_t i) const { return entries_[i - begin_]; }
    // The entries, the first for destination pixel begin().
    const int32_t* data() const { return entries_.get(); }

private:
    std::unique_ptr<int32_t[]> entries_;
    int32_t begin_ = 0;
    int32_t size_ = 0;
};

// Row resamplers: output pixel i is built from table entry i (v): with j = v >> 16 and
// f = v & 0xFFFF, f = 0 gives source pixel j itself (pixel j + 1 is not read); otherwise every
// byte is a + (((b - a) * f) >> 16) with a from pixel j and b from pixel j + 1.
void stretchRowWeighted(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table);
void stretchRowWeighted2(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table);
void stretchRowWeightedGray(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table);

} // namespace kelp::image
