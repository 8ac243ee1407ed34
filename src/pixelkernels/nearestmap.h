#pragma once

// The nearest-neighbour mapping of the stretched kernels. Destination column i of a rectangle
// dw wide (counted from the unclipped left edge) takes source column floor(i * sw / dw), and
// row j takes source row floor(j * sh / dh). The first drawn position's source index and
// remainder come from one 64-bit product; each step adds sw to the remainder and moves the
// source on by one for every dw it holds.

#include "pixelkernels/lanemath.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kelp::image {

struct StretchGeometry {
    int32_t dw, dh, sw, sh;
    int32_t clipLeft, clipTop, clipRight, clipBottom;

    int32_t drawnWidth() const { return dw - clipLeft - clipRight; }
    int32_t drawnHeight() const { return dh - clipTop - clipBottom; }
    // Sizes and clip counts that describe a non-empty drawn area inside the rectangle.
    bool valid() const {
        return dw > 0 && dh > 0 && sw > 0 && sh > 0 && clipLeft >= 0 && clipTop >= 0 &&
               clipRight >= 0 && clipBottom >= 0 && int64_t(clipLeft) + clipRight < dw &&
               int64_t(clipTop) + clipBottom < dh;
    }
};

class NearestStep {
public:
    NearestStep(int32_t first, int32_t srcSize, int32_t dstSize)
        : dst_(uint32_t(dstSize)), whole_(uint32_t(srcSize) / uint32_t(dstSize)),
          part_(uint32_t(srcSize) % uint32_t(dstSize)) {
        const uint64_t p = uint64_t(uint32_t(first)) * uint64_t(uint32_t(srcSize));
        index_ = int64_t(p / dst_);
        rem_ = uint32_t(p % dst_);
    }
    int64_t index() const { return index_; }
    void next() {
        index_ += whole_;
        rem_ += part_;
        if (rem_ >= dst_) {
            rem_ -= dst_;
            ++index_;
        }
    }

private:
    uint32_t dst_, whole_, part_;
    int64_t index_ = 0;
    uint32_t rem_ = 0;
};

// The source column of every drawn destination column, relative to the source rectangle.
inline std::vector<int32_t> nearestColumns(const StretchGeometry& g) {
    std::vector<int32_t> columns(size_t(g.drawnWidth()));
    NearestStep step(g.clipLeft, g.sw, g.dw);
    for (int32_t& c : columns) {
        c = int32_t(step.index());
        step.next();
    }
    return columns;
}

// Runs rowFn(destination, gathered, count) for every drawn row: gathered holds the row's
// nearest source pixels in order (gathered again only when the source row changes).
template <int SrcBytes, int DstBytes, typename RowFn>
void forEachGatheredRow(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                        const StretchGeometry& g, RowFn rowFn) {
    if (!g.valid()) {
        return;
    }
    const std::vector<int32_t> columns = nearestColumns(g);
    const int32_t n = int32_t(columns.size());
    std::vector<uint8_t> gathered(size_t(n) * SrcBytes);
    NearestStep rowStep(g.clipTop, g.sh, g.dh);
    int64_t gatheredRow = -1;
    for (int32_t j = 0; j < g.drawnHeight(); ++j, rowStep.next()) {
        if (rowStep.index() != gatheredRow) {
            gatheredRow = rowStep.index();
            const uint8_t* s = lanes::rowAt(src, srcPitch, int32_t(gatheredRow));
            uint8_t* out = gathered.data();
            for (int32_t i = 0; i < n; ++i, out += SrcBytes) {
                std::memcpy(out, s + size_t(columns[size_t(i)]) * SrcBytes, SrcBytes);
            }
        }
        uint8_t* d = lanes::rowAt(dst, dstPitch, g.clipTop + j) + size_t(g.clipLeft) * DstBytes;
        rowFn(d, gathered.data(), n);
    }
}

// Runs pixelFn(destination pixel, source pixel) over the drawn area in row order.
template <int SrcBytes, int DstBytes, typename PixelFn>
void forEachNearestPixel(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         const StretchGeometry& g, PixelFn pixelFn) {
    if (!g.valid()) {
        return;
    }
    NearestStep rowStep(g.clipTop, g.sh, g.dh);
    for (int32_t j = 0; j < g.drawnHeight(); ++j, rowStep.next()) {
        const uint8_t* s = lanes::rowAt(src, srcPitch, int32_t(rowStep.index()));
        uint8_t* d = lanes::rowAt(dst, dstPitch, g.clipTop + j) + size_t(g.clipLeft) * DstBytes;
        NearestStep column(g.clipLeft, g.sw, g.dw);
        for (int32_t i = 0; i < g.drawnWidth(); ++i, d += DstBytes, column.next()) {
            pixelFn(d, s + size_t(column.index()) * SrcBytes);
        }
    }
}

} // namespace kelp::image
