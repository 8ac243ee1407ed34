/*
 * Keeps 64-bit running sums per column of source rows. The constructor fixes the format and its
 * accumulator count, and resize sizes and zeroes the array. addRow and subtractRow share one
 * templated accumulate, whose Sign parameter picks adding or removing. The arithmetic is integer,
 * so subtracting a row that was added earlier restores every accumulator exactly; a caller can
 * slide a vertical window by adding the entering row and subtracting the leaving one.
 */
#include "imagemodel/columnsums.h"

#include <algorithm>

namespace kelp::image {

namespace {

int32_t channelsOf(ColumnSumFormat format) {
    switch (format) {
    case ColumnSumFormat::Gray8:
        return 1;
    case ColumnSumFormat::Rgb24:
        return 3;
    case ColumnSumFormat::Rgb24Weighted:
    case ColumnSumFormat::Argb32:
        return 4;
    }
    // Reached only for a value outside the enumerators; it then gets one accumulator.
    return 1;
}

} // namespace

ColumnSums::ColumnSums(ColumnSumFormat format, int32_t columns)
    : format_(format), channels_(channelsOf(format)) {
    resize(columns);
}

void ColumnSums::resize(int32_t columns) {
    columns_ = std::max(columns, 0);
    // A negative count serves zero columns. assign re-zeroes every element, including the extra
    // one past the last column, which accumulate never touches.
    sums_.assign((size_t(columns_) + 1) * size_t(channels_), 0);
}

void ColumnSums::clear() {
    std::fill(sums_.begin(), sums_.end(), 0);
}

void ColumnSums::addRow(const uint8_t* row) {
    accumulate<1>(row);
}
void ColumnSums::subtractRow(const uint8_t* row) {
    accumulate<-1>(row);
}

template <int Sign>
void ColumnSums::accumulate(const uint8_t* row) {
    int64_t* s = sums_.data();
    switch (format_) {
    case ColumnSumFormat::Gray8:
        for (int32_t i = 0; i < columns_; ++i) {
            s[i] += Sign * int64_t(row[i]);
        }
        break;
    case ColumnSumFormat::Rgb24:
        for (int32_t i = 0; i < columns_; ++i, row += 3, s += 3) {
            // Source bytes go into the accumulators in reverse order: byte 2 feeds accumulator 0
            // and byte 0 feeds accumulator 2.
            s[0] += Sign * int64_t(row[2]);
            s[1] += Sign * int64_t(row[1]);
            s[2] += Sign * int64_t(row[0]);
        }
        break;
    case ColumnSumFormat::Rgb24Weighted:
        for (int32_t i = 0; i < columns_; ++i, row += 3, s += 4) {
            s[0] += Sign * 255;
            s[1] += Sign * int64_t(row[2]) * 255;
            s[2] += Sign * int64_t(row[1]) * 255;
            s[3] += Sign * int64_t(row[0]) * 255;
        }
        break;
    case ColumnSumFormat::Argb32:
        for (int32_t i = 0; i < columns_; ++i, row += 4, s += 4) {
            // Colours are weighted by their own alpha. For example, alpha 128 with byte 2 = 200
            // adds 128 to s[0] and 25600 to s[1].
            const int64_t a = row[3];
            s[0] += Sign * a;
            s[1] += Sign * int64_t(row[2]) * a;
            s[2] += Sign * int64_t(row[1]) * a;
            s[3] += Sign * int64_t(row[0]) * a;
        }
        break;
    }
}

} // namespace kelp::image
