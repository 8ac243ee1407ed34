#pragma once

#include <cstdint>

namespace kelp::image {

// A 32-bit colour 0xAARRGGBB with straight (not premultiplied) alpha. In memory it is stored
// little-endian, as the bytes B, G, R, A: the byte order of a 32-bit pixel.
using Argb = uint32_t;

// The value of Image::pixelFormat(): what the kernels switch on.
enum PixelFormat : int32_t {
    PixelFormatOther = -1,
    PixelFormatBRGB = 0,  // 24-bit, bytes B, G, R
    PixelFormatBARGB = 1, // 32-bit, bytes B, G, R, A
    PixelFormatBI = 2,    // 8-bit palette index
    PixelFormatBS = 3,    // 8-bit single channel (coverage, mask, grey)
    PixelFormatCRGB = 4,  // span-coded 24-bit
    PixelFormatCARGB = 5, // span-coded, transparent / 24-bit / 32-bit runs
};

// The value of Image::channelFlags().
enum ChannelFlags : int32_t {
    ChannelColor = 1, // has colour channels
    ChannelAlpha = 2, // has an alpha channel
};

// The blend-mode number of drawing operations, the span rasterizer and layers. The per-pixel
// operators and their selectors treat every other number (negative ones included) as
// BlendNormal.
enum BlendMode : int32_t {
    BlendNormal = 0,
    BlendAdd = 1,
    BlendMultiply = 2,
    BlendScreen = 3,
    BlendOverlay = 4,
    BlendSoftLight = 5,
    BlendHardLight = 6,
    BlendColorDodge = 7,
    BlendColorBurn = 8,
    BlendDarken = 9,
    BlendLighten = 10,
    BlendDifference = 11,
    BlendExclusion = 12,
    BlendAddWeighted = 20,
};

inline constexpr uint8_t argbBlue(Argb c) {
    return uint8_t(c);
}
inline constexpr uint8_t argbGreen(Argb c) {
    return uint8_t(c >> 8);
}
inline constexpr uint8_t argbRed(Argb c) {
    return uint8_t(c >> 16);
}
inline constexpr uint8_t argbAlpha(Argb c) {
    return uint8_t(c >> 24);
}
inline constexpr Argb makeArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return Argb(a) << 24 | Argb(r) << 16 | Argb(g) << 8 | Argb(b);
}

// Reads and writes a 32-bit pixel (B, G, R, A bytes) as one Argb value.
inline Argb loadArgb(const uint8_t* p) {
    return Argb(p[0]) | Argb(p[1]) << 8 | Argb(p[2]) << 16 | Argb(p[3]) << 24;
}
inline void storeArgb(uint8_t* p, Argb c) {
    p[0] = uint8_t(c);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c >> 16);
    p[3] = uint8_t(c >> 24);
}

} // namespace kelp::image
