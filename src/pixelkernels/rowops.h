#pragma once

// One-row operations of the hand-written kernels, each in two forms with the same results:
// RowOpsScalar spells out the 16-bit-lane arithmetic one channel at a time, RowOpsSimd runs it
// with SSE2 (it is RowOpsScalar where SSE2 is not available). The native-size, span-coded and
// stretched kernels are row walkers over these operations; the stretched ones first gather the
// nearest source pixels of a row into a buffer.
//
// Counts are in pixels unless they say bytes; a count of 0 or less does nothing. Pixels are
// B, G, R (24-bit), B, G, R, A (32-bit), one byte (8-bit).

#include <cstdint>

namespace kelp::image {

struct RowOpsScalar {
    // out[i] = laneLerp(from[i], to[i], a) over n bytes (out may be from).
    static void lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                          int32_t a);
    // out[i] = laneLerp(from[i], colour byte i mod 3, a) over n bytes (out may be from).
    static void lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                  const uint8_t rgb[3], int32_t a);
    // n 32-bit source pixels over n 24-bit pixels: a = (sa * o) >> 8 (o up to 256) and each
    // channel laneLerp(d, s, a); with copyOpaque a source alpha of 255 copies B, G, R instead.
    static void blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                 bool copyOpaque);
    // The tinted draw of n 32-bit pixels onto 24-bit: sa = 0 leaves the pixel; t = laneLerp(s,
    // T, ca); sa = 255 writes t, else laneLerp(d, t, sa).
    static void tintArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t rgb[3],
                                int32_t ca);
    // Glyph coverage k over n 24-bit pixels: 0 leaves, 255 writes the colour, else laneLerp.
    static void glyphOverRgb(uint8_t* d, const uint8_t* k, int32_t n, const uint8_t rgb[3]);
    // n 24-bit pixels mixed by n mask bytes: out = laneLerp(b, a, m).
    static void maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                           int32_t n);
    // n 24-bit pixels from two sources into 32-bit: laneLerp(b, a, u), alpha 255.
    static void lerpRgbToArgb(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n,
                              int32_t u);
    // d = min(255, d + low16(s * o) >> 8) over n bytes (unsigned byte saturation).
    static void addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    // 24-bit to 32-bit with alpha 255.
    static void rgbToArgbOpaque(uint8_t* d, const uint8_t* s, int32_t n);
    // The straight-alpha composites onto 32-bit pixels (see compositekernels32.h).
    static void compositeArgb(uint8_t* d, const uint8_t* s, int32_t n);
    static void compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void compositeRgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
};

#if defined(__SSE2__)
struct RowOpsSimd {
    static void lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                          int32_t a);
    static void lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                  const uint8_t rgb[3], int32_t a);
    static void blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                 bool copyOpaque);
    static void tintArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t rgb[3],
                                int32_t ca);
    static void glyphOverRgb(uint8_t* d, const uint8_t* k, int32_t n, const uint8_t rgb[3]);
    static void maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                           int32_t n);
    static void lerpRgbToArgb(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n,
                              int32_t u);
    static void addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void rgbToArgbOpaque(uint8_t* d, const uint8_t* s, int32_t n);
    static void compositeArgb(uint8_t* d, const uint8_t* s, int32_t n);
    static void compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void compositeRgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
};
#else
using RowOpsSimd = RowOpsScalar;
#endif

// One pixel of the hand-written composite (effective source alpha a, 0..255): destination
// alpha 0 takes the colour with alpha a; 255 keeps alpha 255 and blends each channel by
// laneLerp; otherwise w = ((255 - a) * da + 255) >> 8, A = a + w, R = 65536 / A (rounded
// down), each channel (s * a + d * w) * R >> 16 and alpha A.
void compositePixelLanes(uint8_t* d, const uint8_t* s, int32_t a);

} // namespace kelp::image
