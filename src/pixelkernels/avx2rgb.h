#pragma once

// Eight 24-bit pixels in and out of AVX2 registers, shared by the AVX2 forms of the pixel
// kernels and of the span functions. The functions carry their own target attribute: include
// this only in code that runs after avx2KernelsAllowed() said yes.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace kelp::image::avx2rgb {

// The 24 bytes of eight 24-bit pixels as two overlapping halves (exactly 24 bytes read): bytes
// 0-15 in the low half, 8-23 in the high half, so that pixels 0-3 lie at bytes 0-11 of the low
// half and pixels 4-7 at bytes 4-15 of the high half.
__attribute__((target("avx2"))) inline __m256i loadRgb8Halves(const uint8_t* p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), rest, 1);
}

// Eight 24-bit pixels (exactly 24 bytes read) spread to 32-bit lanes (B, G, R, 0).
__attribute__((target("avx2"))) inline __m256i loadRgb8(const uint8_t* p) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4,
                                            5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(loadRgb8Halves(p), spread);
}

// Eight 24-bit pixels (exactly 24 bytes read) spread to 16-bit channels (B, G, R, 0), as the
// byte unpacks of loadRgb8's lanes give them: pixels 0, 1 | 4, 5 in lo and 2, 3 | 6, 7 in hi.
__attribute__((target("avx2"))) inline void loadRgb8Wide(const uint8_t* p, __m256i& lo,
                                                         __m256i& hi) {
    constexpr int8_t z = -1;
    const __m256i halves = loadRgb8Halves(p);
    lo = _mm256_shuffle_epi8(halves, _mm256_setr_epi8(0, z, 1, z, 2, z, z, z, 3, z, 4, z, 5, z, z,
                                                      z, 4, z, 5, z, 6, z, z, z, 7, z, 8, z, 9, z,
                                                      z, z));
    hi = _mm256_shuffle_epi8(halves, _mm256_setr_epi8(6, z, 7, z, 8, z, z, z, 9, z, 10, z, 11, z, z,
                                                      z, 10, z, 11, z, 12, z, z, z, 13, z, 14, z,
                                                      15, z, z, z));
}

// B, G, R of eight 32-bit lanes stored as 24 bytes (exactly 24 bytes written).
__attribute__((target("avx2"))) inline void storeRgb8(uint8_t* p, __m256i px) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, pack),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
}

} // namespace kelp::image::avx2rgb
#endif
