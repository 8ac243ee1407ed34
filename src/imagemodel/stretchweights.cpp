/*
 * Resamples rows of pixels by stretching. A StretchWeights table is built once per axis range, and
 * its data() is handed to a row function so that entry i drives output pixel i. Each output pixel
 * is a linear blend of two neighbouring source pixels of 3, 4 or 1 bytes.
 */
#include "imagemodel/stretchweights.h"

#include <cmath>
#include <cstring>

namespace kelp::image {

StretchWeights::StretchWeights(double dstPos, double dstSize, double srcPos, double srcSize,
                               int32_t begin, int32_t end, int32_t srcMin, int32_t srcMax) {
    build(dstPos, dstSize, srcPos, srcSize, begin, end, srcMin, srcMax);
}

void StretchWeights::build(double dstPos, double dstSize, double srcPos, double srcSize,
                           int32_t begin, int32_t end, int32_t srcMin, int32_t srcMax) {
    // Clearing first means an early return leaves an empty table of size 0.
    entries_.reset();
    begin_ = begin;
    size_ = 0;
    // The negated comparisons also reject sizes that are not a number.
    if (!(dstSize >= 1) || !(srcSize >= 1) || begin >= end || srcMin >= srcMax) {
        return;
    }
    const int64_t count = int64_t(end) - begin;
    entries_.reset(new int32_t[size_t(count)]);
    size_ = int32_t(count);
    // k is the number of source pixels per destination pixel.
    const double k = srcSize / dstSize;
    // Bounds of a 16.16 position, kept inside int32 for sources beyond +-32768 pixels.
    const double lo = std::max(double(srcMin) * 65536.0, -2147483648.0);
    // The top bound is the last source pixel with weight 0. Any entry with a weight therefore has
    // j <= srcMax - 2, so pixel j + 1 stays in range.
    const double hi = std::min(double(srcMax) * 65536.0 - 65536.0, 2147483647.0);
    for (int64_t i = begin; i < end; ++i) {
        // For example, dstPos 0, dstSize 2, srcPos 0, srcSize 4 and i 0 give (0.5*2 - 0.5)*65536 =
        // 32768, which is pixel 0 with half weight toward pixel 1.
        double v = std::floor(((double(i) + 0.5 - dstPos) * k + srcPos - 0.5) * 65536.0);
        // Clamped before the conversion; a position that is not a number holds the first pixel.
        if (!(v >= lo)) {
            v = lo;
        } else if (v > hi) {
            v = hi;
        }
        entries_[size_t(i - begin)] = int32_t(v);
    }
}

namespace {

template <int Bytes>
void stretchRow(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table) {
    for (int32_t i = 0; i < count; ++i, out += Bytes) {
        const int32_t v = table[i];
        // The arithmetic shift keeps negative source pixels negative.
        const uint8_t* a = src + ptrdiff_t(v >> 16) * Bytes;
        const int32_t f = v & 0xFFFF;
        if (f == 0) {
            std::memcpy(out, a, Bytes);
            continue;
        }
        const uint8_t* b = a + Bytes;
        for (int c = 0; c < Bytes; ++c) {
            out[c] = uint8_t(a[c] + (((int32_t(b[c]) - a[c]) * f) >> 16));
        }
    }
}

} // namespace

void stretchRowWeighted(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table) {
    stretchRow<3>(out, count, src, table);
}
void stretchRowWeighted2(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table) {
    stretchRow<4>(out, count, src, table);
}
void stretchRowWeightedGray(uint8_t* out, int32_t count, const uint8_t* src, const int32_t* table) {
    stretchRow<1>(out, count, src, table);
}

} // namespace kelp::image
