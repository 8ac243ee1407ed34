#pragma once

// Kernels that combine two sources into a destination, or copy through a bit pattern: the
// pattern-masked copy, the cross-fade of two 24-bit sources (an ordered dither of the two in
// the portable form, a weighted mix in the hand-written form), the mix of two 24-bit sources
// by an 8-bit mask, and the cross-fade of two 32-bit sources with alpha (portable, MMX and SSE
// forms). A is the first source, B the second; pixels are B, G, R (A) in memory.
//
// Arguments: destination pointer and pitch, A and its pitch, B and its pitch, w, h, then the
// parameters. Sizes of 0 or less do nothing.

#include <array>
#include <cstdint>

namespace kelp::image {

// A 4-row by 8-column bit pattern anchored to the destination's pixel grid: pixel (X, Y) uses
// bit 7 - (X mod 8) of byte 3 - (Y mod 4) (byte 0 the least significant).
using DissolvePattern = uint32_t;

// The ordered-dither patterns 0 to 16; pattern k has 2k bits set and contains pattern k - 1.
extern const std::array<DissolvePattern, 17> kDitherPatterns;

// Whether the pattern selects destination pixel (x, y).
inline bool patternBit(DissolvePattern pattern, int32_t x, int32_t y) {
    const uint32_t row = (pattern >> (8 * (3 - (y & 3)))) & 0xFF;
    return ((row >> (7 - (x & 7))) & 1) != 0;
}

// Copies the source's pixels where the pattern bit of the destination pixel is set; x, y are
// the destination coordinates of the first pixel.
void patternCopyRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      int32_t w, int32_t h, DissolvePattern pattern, int32_t x, int32_t y);

// Each pixel from A where the pattern bit is set, from B where it is clear; the 32-bit form
// writes alpha 255.
void ditherCrossFadeRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                          const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                          DissolvePattern pattern, int32_t x, int32_t y);
void ditherCrossFadeRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                                  const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                                  DissolvePattern pattern, int32_t x, int32_t y);

// Each channel lerp(B, A, u) = B + floor((A - B) * u / 256); the 32-bit form writes alpha 255.
void crossFadeRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                       const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u);
void crossFadeRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                             const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u);
void crossFadeRgb24ToArgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                               const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u);
void crossFadeRgb24ToArgb32MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a,
                                     int32_t aPitch, const uint8_t* b, int32_t bPitch, int32_t w,
                                     int32_t h, int32_t u);

// Each channel lerp(B, A, m), m the mask byte of the pixel (the mask has the destination's
// geometry). The forms give the same bytes.
void maskMixRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                  const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, const uint8_t* mask,
                  int32_t maskPitch);
void maskMixRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                     const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, const uint8_t* mask,
                     int32_t maskPitch);
void maskMixRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                           const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                           const uint8_t* mask, int32_t maskPitch);

// Cross-fade of two 32-bit sources by t (called with 1..254; clamped to 0..255), alphas a
// and b: wa = a * (255 - t), wb = b * t, S = wa + wb, N = A * wa + B * wb per channel.
//   portable: S = 0 sets only the alpha byte to 0; otherwise each channel N / S and alpha
//             S / 255, truncated.
//   MMX:      a = b = 255: every byte lerp(A, B, t) (alpha stays 255); a = b = 0: only the
//             alpha byte set to 0; otherwise R = floor((2^32 - 1) / S), each channel
//             floor(N * R / 2^32) (one less where N / S is a whole number of 1 or more) and
//             alpha (257 * S + 256) >> 16.
//   SSE:      the MMX shortcuts; otherwise each channel N / S and alpha S / 255, each rounded
//             to the nearest integer with ties to even. The quotient is an exact division, not
//             the processor's approximate reciprocal, so the result is the same on every
//             processor.
void crossFadeArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                     const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t);
void crossFadeArgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                        const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t);
void crossFadeArgb32MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                              const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t);
void crossFadeArgb32Sse(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                        const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t);
void crossFadeArgb32SseScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                              const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t);

} // namespace kelp::image
