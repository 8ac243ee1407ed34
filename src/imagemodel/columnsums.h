#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelp::image {

// What one source pixel adds to the accumulators of its column.
enum class ColumnSumFormat {
    Gray8,         // 1 accumulator: the byte
    Rgb24,         // 3 accumulators: R, G, B
    Rgb24Weighted, // 4 accumulators: 255, R * 255, G * 255, B * 255 (a 24-bit pixel as opaque)
    Argb32,        // 4 accumulators: A, R * A, G * A, B * A
};

// Per-column running sums for the box-window kernels: a growable array holding one element
// more than the columns it serves. Accumulators are 64-bit so that no window size can wrap.
class ColumnSums {
public:
    explicit ColumnSums(ColumnSumFormat format, int32_t columns = 0);

    // Serves columns columns (columns + 1 elements), all accumulators 0.
    void resize(int32_t columns);
    void clear();

    int32_t columns() const { return columns_; }
    int32_t channels() const { return channels_; }
    ColumnSumFormat format() const { return format_; }

    // Adds (subtracts) one source row, columns() pixels starting at row, column by column.
    void addRow(const uint8_t* row);
    void subtractRow(const uint8_t* row);

    // The accumulators of column i, channels() values in the order of the format.
    const int64_t* column(int32_t i) const { return sums_.data() + size_t(i) * channels_; }

private:
    template <int Sign>
    void accumulate(const uint8_t* row);

    ColumnSumFormat format_;
    int32_t channels_;
    int32_t columns_ = 0;
    std::vector<int64_t> sums_;
};

} // namespace kelp::image
