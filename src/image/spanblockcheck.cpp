/*
 * Validates a span-coded block by walking it as a decoder would: one 32-bit row offset per row,
 * then per row a 16-bit count and that many spans or runs. isSpanBlockValid checks the table and
 * chains the rows end to end; rowEnd walks one row against the block bounds and the width.
 */
#include "image/spanblockcheck.h"

#include "imagemodel/image.h"
#include "imagemodel/spanrows.h"

namespace kelp::image {

namespace {

// Walks one row starting at offset pos; returns the offset just past it, or 0 when the row
// leaves the block or covers more than width pixels (a row is at least 2 bytes long, so 0
// is never a valid end).
size_t rowEnd(const uint8_t* data, size_t size, size_t pos, int64_t width, bool withAlpha) {
    // size - pos never underflows here: the first entry is below size, later rows start at a
    // previous end, and every advance is checked first.
    if (size - pos < 2) {
        return 0;
    }
    const unsigned count = readLe16(data + pos);
    pos += 2;
    int64_t x = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (withAlpha) {
            if (size - pos < 2) {
                return 0;
            }
            const unsigned header = readLe16(data + pos);
            pos += 2;
            // Each run's 16-bit header holds a length and flags; only runs flagged with pixels
            // carry data, 4 bytes per pixel when also flagged with alpha, 3 otherwise.
            const int64_t length = header & kSpanRunLengthMask;
            x += length;
            if (x > width) {
                return 0;
            }
            if (header & kSpanRunHasPixels) {
                const size_t bytes = size_t(length) * ((header & kSpanRunHasAlpha) ? 4 : 3);
                if (size - pos < bytes) {
                    return 0;
                }
                pos += bytes;
            }
        } else {
            if (size - pos < 4) {
                return 0;
            }
            // Each span is a 4-byte skip and pixel count, then count 3-byte pixels; for width 10,
            // spans (2, 3) and (1, 4) reach x = 10 and pass.
            const int64_t skip = readLe16(data + pos);
            const int64_t n = readLe16(data + pos + 2);
            pos += 4;
            x += skip + n;
            if (x > width) {
                return 0;
            }
            const size_t bytes = size_t(n) * 3;
            if (size - pos < bytes) {
                return 0;
            }
            pos += bytes;
        }
    }
    return pos;
}

} // namespace

bool isSpanBlockValid(const uint8_t* data, size_t size, int32_t width, int32_t height,
                      bool withAlpha) {
    if (width < 0 || height < 0 || (height > 0 && data == nullptr)) {
        return false;
    }
    // The row table must fit before any entry is read; zero height passes with no rows.
    if (uint64_t(height) * 4 > size) {
        return false;
    }
    size_t end = 0;
    for (int32_t r = 0; r < height; ++r) {
        const size_t entry = readLe32(data + size_t(r) * 4);
        if (r == 0) {
            if (entry >= size) {
                return false;
            }
        } else if (entry != end) {
            return false;
        }
        end = rowEnd(data, size, entry, width, withAlpha);
        if (end == 0) {
            return false;
        }
    }
    return true;
}

} // namespace kelp::image
