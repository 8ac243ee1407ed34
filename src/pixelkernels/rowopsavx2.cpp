// The AVX2 forms of rowopsavx2.h. Every function that uses AVX2 instructions carries its own
// target attribute; the rest of the program is compiled for the baseline processor, and these
// run only after avx2KernelsAllowed() said yes.

#include "pixelkernels/rowopsavx2.h"

#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/streamkernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELP_AVX2_FORMS 1
#include <immintrin.h>
#else
#define KELP_AVX2_FORMS 0
#endif

namespace kelp::image {

#if KELP_AVX2_FORMS

#define KELP_AVX2 __attribute__((target("avx2")))

namespace {

KELP_AVX2 inline __m256i load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Eight 24-bit pixels (24 bytes) spread to 32-bit lanes (B, G, R, 0).
KELP_AVX2 inline __m256i loadRgb8(const uint8_t* p) {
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

// B, G, R of eight 32-bit lanes stored as 24 bytes.
KELP_AVX2 inline void storeRgb8(uint8_t* p, __m256i px) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, pack),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
}

// d + (((s - d) * a) >> 8) in 16-bit lanes, bytes wrapped, for 32 bytes with per-byte weights
// given as bytes (0..255) or, for 256, by the caller's lanes.
KELP_AVX2 inline __m256i lerpBytes32(__m256i d, __m256i s, __m256i aLo, __m256i aHi) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(s, z), _mm256_unpacklo_epi8(d, z)),
                           aLo),
        8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(s, z), _mm256_unpackhi_epi8(d, z)),
                           aHi),
        8);
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), d);
}

} // namespace

KELP_AVX2 void RowOpsAvx2::lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to,
                                     int32_t n, int32_t a) {
    streams::lerpBytesAvx2(out, from, to, n, a);
}

KELP_AVX2 void RowOpsAvx2::addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    streams::addScaledAvx2(d, s, n, o);
}

KELP_AVX2 void RowOpsAvx2::blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                            bool copyOpaque) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i o32 = _mm256_set1_epi32(o);
    const __m256i alphaToChannels =
        _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                         8, 8, 8, 8, 12, 12, 12, 12);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, d += 24, s += 32) {
        const __m256i src = load32(s);
        const __m256i sa = _mm256_srli_epi32(src, 24);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero)) == -1) {
            continue;
        }
        const __m256i opaque = _mm256_cmpeq_epi32(sa, c255);
        if (copyOpaque && _mm256_movemask_epi8(opaque) == -1) {
            storeRgb8(d, src);
            continue;
        }
        // (sa * o) >> 8 (the product fits the low 16-bit lane of each pixel).
        const __m256i a32 = _mm256_srli_epi32(_mm256_mullo_epi16(sa, o32), 8);
        const __m256i a8 = _mm256_shuffle_epi8(a32, alphaToChannels);
        const __m256i dst = loadRgb8(d);
        __m256i r =
            lerpBytes32(dst, src, _mm256_unpacklo_epi8(a8, zero), _mm256_unpackhi_epi8(a8, zero));
        if (copyOpaque) {
            r = _mm256_blendv_epi8(r, src, opaque);
        }
        storeRgb8(d, r);
    }
    RowOpsSimd::blendArgbOverRgb(d, s, n - x, o, copyOpaque);
}

#else

void RowOpsAvx2::lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                           int32_t a) {
    RowOpsSimd::lerpBytes(out, from, to, n, a);
}
void RowOpsAvx2::addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    RowOpsSimd::addScaledBytes(d, s, n, o);
}
void RowOpsAvx2::blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                  bool copyOpaque) {
    RowOpsSimd::blendArgbOverRgb(d, s, n, o, copyOpaque);
}

#endif

void RowOpsFast::lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                           int32_t a) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::lerpBytes(out, from, to, n, a);
    } else {
        RowOpsSimd::lerpBytes(out, from, to, n, a);
    }
}

void RowOpsFast::blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                  bool copyOpaque) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::blendArgbOverRgb(d, s, n, o, copyOpaque);
    } else {
        RowOpsSimd::blendArgbOverRgb(d, s, n, o, copyOpaque);
    }
}

void RowOpsFast::addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::addScaledBytes(d, s, n, o);
    } else {
        RowOpsSimd::addScaledBytes(d, s, n, o);
    }
}

} // namespace kelp::image
