#pragma once

#include <cstdint>

namespace kelp::image {

// Decoders of ImageCRGB span blocks into 24-bit rows; gaps between spans leave the destination
// unchanged. The block must be well formed (the readers check it before they build the image).

// Decodes rows 0 .. rows - 1 into consecutive destination rows of dstPitch bytes. Only row 0's
// table entry is read; the rows follow one another in the block. Pixels at x >= dstWidth are
// passed over, so the destination row is never written past its width.
void copySpanRowsRgb(uint8_t* dst, int32_t dstPitch, int32_t dstWidth, const uint8_t* data,
                     int32_t rows);

// Decodes rows sy .. sy + height - 1 (each through its own table entry), only the pixels whose
// x lies in [sx, sx + width). dst addresses the destination pixel that receives source pixel
// (sx, sy).
void copySpanRowsRgbClipped(uint8_t* dst, int32_t dstPitch, const uint8_t* data, int32_t sx,
                            int32_t sy, int32_t width, int32_t height);

inline uint16_t readLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace kelp::image
