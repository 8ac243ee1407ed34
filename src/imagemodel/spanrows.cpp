#include "imagemodel/spanrows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kelp::image {

namespace {

// Copies the pixels of one span row that fall into [lo, hi) to dst, where dst receives pixel
// lo. Returns the address just after the row's data, or null when stopAtEdge ends the row as
// soon as hi is reached.
const uint8_t* copyRow(uint8_t* dst, const uint8_t* row, int64_t lo, int64_t hi, bool stopAtEdge) {
    const uint8_t* p = row;
    const int spans = readLe16(p);
    p += 2;
    int64_t x = 0;
    for (int i = 0; i < spans; ++i) {
        x += readLe16(p);
        const int64_t count = readLe16(p + 2);
        p += 4;
        const int64_t from = std::max(x, lo);
        const int64_t to = std::min(x + count, hi);
        if (from < to) {
            std::memcpy(dst + (from - lo) * 3, p + (from - x) * 3, size_t(to - from) * 3);
        }
        x += count;
        p += count * 3;
        if (stopAtEdge && x >= hi) {
            return nullptr;
        }
    }
    return p;
}

} // namespace

void copySpanRowsRgb(uint8_t* dst, int32_t dstPitch, int32_t dstWidth, const uint8_t* data,
                     int32_t rows) {
    if (rows <= 0) {
        return;
    }
    const uint8_t* row = data + readLe32(data);
    for (int32_t r = 0; r < rows; ++r) {
        row = copyRow(dst + ptrdiff_t(r) * dstPitch, row, 0, dstWidth, false);
    }
}

void copySpanRowsRgbClipped(uint8_t* dst, int32_t dstPitch, const uint8_t* data, int32_t sx,
                            int32_t sy, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = data + readLe32(data + 4 * (ptrdiff_t(sy) + r));
        copyRow(dst + ptrdiff_t(r) * dstPitch, row, sx, int64_t(sx) + width, true);
    }
}

} // namespace kelp::image
