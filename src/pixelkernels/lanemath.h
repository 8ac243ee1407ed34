#pragma once

// Arithmetic shared by the pixel kernels: the blend step in its portable form and in the form
// 16-bit lanes compute it, row addressing with signed pitches, and the SSE2 building blocks of
// the hand-written ("MMX") kernels.
//
// Every hand-written kernel computes, lane by lane, the arithmetic of the MMX instructions it
// stands for; its scalar twin (the ...MmxScalar functions) spells the same arithmetic out one
// channel at a time and is what builds without SSE2 run. Both must give the same bytes for
// every input.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELP_KERNELS_SSE2 1
#else
#define KELP_KERNELS_SSE2 0
#endif

namespace kelp::image::lanes {

// d + floor((s - d) * a / 256), the shift keeping the sign.
inline uint8_t lerp(int d, int s, int a) {
    return uint8_t(d + (((s - d) * a) >> 8));
}

// The blend step as 16-bit lanes compute it: the low 16 bits of (s - d) * a, shifted right by
// 8 without sign, then added to d as a byte (the carry is dropped). Equal to lerp for every
// d, s, a in 0..255.
inline uint8_t laneLerp(uint8_t d, uint8_t s, uint16_t a) {
    const uint16_t diff = uint16_t(s - d);
    const uint16_t product = uint16_t(uint32_t(diff) * a);
    return uint8_t((product >> 8) + d);
}

inline uint8_t* rowAt(uint8_t* base, int32_t pitch, int32_t y) {
    return base + ptrdiff_t(pitch) * y;
}
inline const uint8_t* rowAt(const uint8_t* base, int32_t pitch, int32_t y) {
    return base + ptrdiff_t(pitch) * y;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// The colour bytes B, G, R of a colour 0xAARRGGBB, in memory order.
struct Rgb3 {
    uint8_t c[3];
};
inline Rgb3 rgbOf(uint32_t colour) {
    return Rgb3{{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)}};
}

#if KELP_KERNELS_SSE2

inline __m128i load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void store16(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}
// Exactly 12 bytes (four 3-byte pixels), no byte beyond.
inline __m128i load12(const uint8_t* p) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_cvtsi32_si128(int(load32(p + 8))));
}
inline void store12(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    store32(p + 8, uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
}
// Four bytes (one 32-bit pixel or four 8-bit ones).
inline __m128i load4(const uint8_t* p) {
    return _mm_cvtsi32_si128(int(load32(p)));
}

// Four packed 3-byte pixels (bytes 0..11) spread into four 32-bit lanes B, G, R, 0.
inline __m128i spreadRgb(__m128i v) {
    const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i m1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
    const __m128i m3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_si128(v, 1), m1)),
                        _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), m2),
                                     _mm_and_si128(_mm_slli_si128(v, 3), m3)));
}
// The inverse: four 32-bit lanes (the fourth byte of each ignored) packed into bytes 0..11.
inline __m128i packRgb(__m128i v) {
    const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i m1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
    const __m128i m3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_srli_si128(_mm_and_si128(v, m1), 1)),
                        _mm_or_si128(_mm_srli_si128(_mm_and_si128(v, m2), 2),
                                     _mm_srli_si128(_mm_and_si128(v, m3), 3)));
}

// laneLerp on eight 16-bit lanes holding bytes; the result is in 16-bit lanes (0..255).
inline __m128i lerpLanes(__m128i d16, __m128i s16, __m128i a16) {
    const __m128i step = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(s16, d16), a16), 8);
    return _mm_and_si128(_mm_add_epi16(step, d16), _mm_set1_epi16(0x00FF));
}

// laneLerp on 16 bytes with the weights of the low and high eight bytes in 16-bit lanes.
inline __m128i lerpBytes(__m128i d, __m128i s, __m128i aLo, __m128i aHi) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z)), aLo), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z)), aHi), 8);
    return _mm_add_epi8(_mm_packus_epi16(lo, hi), d);
}

// The alphas of four 32-bit pixels broadcast to the four 16-bit channel lanes of each pixel:
// pixels 0 and 1 (Lo) or 2 and 3 (Hi), in the lane order of _mm_unpack{lo,hi}_epi8.
inline __m128i alphaLanesLo(__m128i px) {
    const __m128i a = _mm_srli_epi32(px, 24);    // alpha in the low 16 bits of each 32-bit lane
    const __m128i lo = _mm_unpacklo_epi32(a, a); // pixel 0, 0, 1, 1
    return _mm_or_si128(lo, _mm_slli_epi32(lo, 16));
}
inline __m128i alphaLanesHi(__m128i px) {
    const __m128i a = _mm_srli_epi32(px, 24);
    const __m128i hi = _mm_unpackhi_epi32(a, a);
    return _mm_or_si128(hi, _mm_slli_epi32(hi, 16));
}
// The same for weights that are already one per 32-bit lane (values below 65536).
inline __m128i lanesLo(__m128i w32) {
    const __m128i lo = _mm_unpacklo_epi32(w32, w32);
    return _mm_or_si128(lo, _mm_slli_epi32(lo, 16));
}
inline __m128i lanesHi(__m128i w32) {
    const __m128i hi = _mm_unpackhi_epi32(w32, w32);
    return _mm_or_si128(hi, _mm_slli_epi32(hi, 16));
}

// Three registers holding 48 bytes of the repeating pattern B, G, R starting at byte phase
// (0, 1 or 2) of the pattern.
struct RgbPattern48 {
    __m128i r[3];
};
inline RgbPattern48 rgbPattern48(const uint8_t rgb[3], int phase) {
    alignas(16) uint8_t bytes[48];
    for (int i = 0; i < 48; ++i) {
        bytes[i] = rgb[(phase + i) % 3];
    }
    RgbPattern48 p;
    for (int k = 0; k < 3; ++k) {
        p.r[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
    }
    return p;
}

#endif

} // namespace kelp::image::lanes
