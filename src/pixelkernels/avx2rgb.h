#pragma once

// Eight 24-bit pixels in and out of AVX2 registers, shared by the AVX2 forms of the pixel
// kernels and of the span functions. The functions carry their own target attribute: include
// this only in code that runs after avx2KernelsAllowed() said yes.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace kelp::image::avx2rgb {

// Eight 24-bit pixels (exactly 24 bytes read) spread to 32-bit lanes (B, G, R, 0).
__attribute__((target("avx2"))) inline __m256i loadRgb8(const uint8_t* p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(first), rest, 1);
    // Pixels 0-3 are dwords 0-2, pixels 4-7 dwords 3-5: twelve bytes into each half.
    const __m256i halves =
        _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5));
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(halves, spread);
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
