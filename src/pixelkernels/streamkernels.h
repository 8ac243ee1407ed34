#pragma once

// Byte-stream row kernels: operations in which every byte of a row is worked out from the bytes
// at the same place (and, for a colour, from which channel the byte is), so a row of 24-bit
// pixels is one run of 3 * w bytes. Each exists in a scalar form (the reference), an SSE2 form
// and, where the processor allows it, an AVX2 form; all three give the same bytes. The plain
// entry points choose the AVX2 form when avx2KernelsAllowed(), else the SSE2 form (the scalar
// form where SSE2 is not compiled in).
//
// Counts are in bytes; a count of 0 or less does nothing.

#include <cstdint>

namespace kelp::image::streams {

// d[i] = min(255, d[i] + s[i]).
void addSaturate(uint8_t* d, const uint8_t* s, int32_t n);
void addSaturateScalar(uint8_t* d, const uint8_t* s, int32_t n);
void addSaturateSse2(uint8_t* d, const uint8_t* s, int32_t n);
void addSaturateAvx2(uint8_t* d, const uint8_t* s, int32_t n);

// d[i] = min(255, d[i] + (low 16 bits of s[i] * o) >> 8), o 0..256 (o = 256 adds s itself).
void addScaled(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
void addScaledScalar(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
void addScaledSse2(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
void addScaledAvx2(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);

// out[i] = from[i] + floor((to[i] - from[i]) * a / 256) (the 16-bit lane lerp, a 0..256; out
// may be from).
void lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a);
void lerpBytesSse2(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a);
void lerpBytesAvx2(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a);

// A colour combined with every byte of 24-bit rows by a blend mode, channel by channel, with
// exact division by 255: for a destination byte d, the colour's byte s of the same channel and
// the colour's alpha a:
//   Multiply  B = d * s / 255
//   Screen    B = 255 - (255 - d) * (255 - s) / 255
//   Add       B = min(255, d + s)
//   opaque:   the result is B; translucent: (B * a + d * (255 - a)) / 255.
// These are the blend-mode fills of 24-bit images (colorfillkernels.h) for these three modes.
enum class ColourMode : uint8_t { Multiply, Screen, Add };

struct ColourStream {
    ColourMode mode = ColourMode::Multiply;
    bool opaque = true;
    uint8_t alpha = 255;
    uint8_t bgr[3] = {};
    // Byte i of a row (counted from the row's first byte) takes lanes[i % 96]: the colour byte
    // of its channel (255 minus it for Screen), as a 16-bit lane.
    alignas(32) uint16_t lanes[96] = {};

    ColourStream(ColourMode mode, bool opaque, uint8_t blue, uint8_t green, uint8_t red,
                 uint8_t alpha);
};

// Runs the colour over n bytes starting at a pixel boundary (n a multiple of 3).
void blendColourRgb(uint8_t* d, int32_t n, const ColourStream& colour);
void blendColourRgbScalar(uint8_t* d, int32_t n, const ColourStream& colour);
void blendColourRgbSse2(uint8_t* d, int32_t n, const ColourStream& colour);
void blendColourRgbAvx2(uint8_t* d, int32_t n, const ColourStream& colour);

// floor(x / 255) for every 16-bit x, as the lanes compute it.
inline uint32_t div255(uint32_t x) {
    return (x * 0x8081u) >> 23;
}

// n 32-bit pixels (B, G, R, A) to n 24-bit pixels (B, G, R): the alpha byte is dropped.
void packRgb(uint8_t* d, const uint8_t* s, int32_t n);
void packRgbScalar(uint8_t* d, const uint8_t* s, int32_t n);
void packRgbSse2(uint8_t* d, const uint8_t* s, int32_t n);
void packRgbAvx2(uint8_t* d, const uint8_t* s, int32_t n);

// A byte lookup per channel: byte i of a row starting at a pixel boundary becomes
// tables[i % 3][byte].
struct ChannelTables {
    uint8_t t[3][256];
};
void lookupChannels(uint8_t* d, int32_t n, const ChannelTables& tables);

} // namespace kelp::image::streams
