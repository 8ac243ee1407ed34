#pragma once

#include <cstdint>

namespace kelp::screen2d {

// Pixel layouts of screen memory. Multi-byte pixels are little-endian words; the codes are
// shared by destinations and sources. Codes outside the table (0, 8, above 10) name no layout.
enum class SurfaceFormat : int32_t {
    None = 0,
    Rgb888 = 1,      // bytes B, G, R
    Xrgb8888 = 2,    // B 0-7, G 8-15, R 16-23, unused 24-31
    Argb8888 = 3,    // as Xrgb8888, straight alpha in 24-31
    Xrgb1555 = 4,    // B 0-4, G 5-9, R 10-14, bit 15 unused
    Argb1555 = 5,    // as Xrgb1555, alpha bit 15
    Rgb565 = 6,      // B 0-4, G 5-10, R 11-15
    Argb2101010 = 7, // B 0-9, G 10-19, R 20-29, alpha 30-31
    Xrgb4444 = 9,    // B 0-3, G 4-7, R 8-11, bits 12-15 unused
    Argb4444 = 10,   // as Xrgb4444, alpha 12-15
};

// Bytes per pixel of a layout; 0 for a code that names none.
int32_t surfaceFormatBytes(SurfaceFormat format);
// Whether a layout may be written, or read, by the converters below.
bool isDestinationFormat(SurfaceFormat format);
bool isSourceFormat(SurfaceFormat format);

// Copies the width x height rectangle at (srcX, srcY) of the source to (dstX, dstY) of the
// destination, converting each pixel from srcFormat to dstFormat. Pointers address pixel (0, 0);
// pitches are signed byte counts (negative for bottom-up memory). Same-layout pairs copy the raw
// bits; other pairs decode to 8-bit channels and encode again. A pair that is not supported
// writes nothing. No clipping: both rectangles must lie inside their memory.
void convertSurfaceRect(uint8_t* dstPixels, int32_t dstPitch, SurfaceFormat dstFormat, int32_t dstX,
                        int32_t dstY, int32_t width, int32_t height, const uint8_t* srcPixels,
                        int32_t srcPitch, SurfaceFormat srcFormat, int32_t srcX, int32_t srcY);

// One axis pair of a stretch: the interval [origin, origin + size) of one side is laid onto the
// other side's; [x0, x1) x [y0, y1) are the pixels written (destination) or that may be read
// (source).
struct StretchArea {
    double originX = 0;
    double originY = 0;
    double width = 0;
    double height = 0;
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// Fills dstArea's pixel range from srcArea, sampling bilinearly in 16.16 fixed point with the
// borders repeated, and converting the layout in the same pass. Exact source positions are
// converted as convertSurfaceRect would; an unsupported pair, a size below 1 or an empty range
// writes nothing. Both ranges must lie inside their memory.
void stretchSurfaceRect(uint8_t* dst, int32_t dstPitch, SurfaceFormat dstFormat,
                        const StretchArea& dstArea, const uint8_t* src, int32_t srcPitch,
                        SurfaceFormat srcFormat, const StretchArea& srcArea);

// a + floor((b - a) * w / 65536) for 8-bit channels and a 16-bit weight.
inline int32_t lerpChannel(int32_t a, int32_t b, int32_t w) {
    return a + (((b - a) * w) >> 16);
}
// Mix of two 16-bit pixels in their own layout: decoded to 8-bit channels, mixed channel by
// channel, truncated back to the field widths; unused bits come out 0.
uint16_t lerpXrgb1555(uint16_t a, uint16_t b, int32_t w);
uint16_t lerpRgb565(uint16_t a, uint16_t b, int32_t w);
uint16_t lerpXrgb4444(uint16_t a, uint16_t b, int32_t w);

} // namespace kelp::screen2d
