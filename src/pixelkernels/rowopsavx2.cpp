// The AVX2 forms of rowopsavx2.h. Every function that uses AVX2 instructions carries its own
// target attribute; the rest of the program is compiled for the baseline processor, and these
// run only after avx2KernelsAllowed() said yes.

#include "pixelkernels/rowopsavx2.h"

#include "pixelkernels/avx2rgb.h"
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

using avx2rgb::loadRgb8;
using avx2rgb::storeRgb8;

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

// Each pixel's 32-bit lane value v (below 65536) copied to the four 16-bit lanes of its
// pixel, in the pixel order of _mm256_unpacklo_epi8 (low) and _mm256_unpackhi_epi8 (high).
KELP_AVX2 inline void pixelLanes16(__m256i v, __m256i& lo, __m256i& hi) {
    const __m256i pair = _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
    lo = _mm256_unpacklo_epi32(pair, pair);
    hi = _mm256_unpackhi_epi32(pair, pair);
}

// The general composite of the pixels of one half in 16-bit lanes (compositePixelLanes):
// x = s * a + d * w, each colour (x * R) >> 16 with R = floor(65536 / A) (R16 its low 16 bits,
// 0 for A = 1, whose product is x itself), alpha A.
KELP_AVX2 inline __m256i compositeGeneral16(__m256i s16, __m256i d16, __m256i a16, __m256i w16,
                                            __m256i alpha16, __m256i r16) {
    const __m256i alphaLanes =
        _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
    const __m256i x16 =
        _mm256_add_epi16(_mm256_mullo_epi16(s16, a16), _mm256_mullo_epi16(d16, w16));
    const __m256i unit = _mm256_cmpeq_epi16(alpha16, _mm256_set1_epi16(1));
    const __m256i g16 = _mm256_add_epi16(_mm256_mulhi_epu16(x16, r16), _mm256_and_si256(x16, unit));
    return _mm256_blendv_epi8(g16, alpha16, alphaLanes);
}

// Eight pixels of the straight-alpha composite of compositekernels32.h, with the effective
// alpha a = sa (Opacity false: a source alpha of 255 or a destination alpha of 0 copies the
// source pixel whole) or a = (sa * o) >> 8 (Opacity true: a destination alpha of 0 takes the
// colour with alpha a). A source alpha of 0 leaves the pixel. The reciprocal of A comes from a
// single-precision division, whose truncation is floor(65536 / A) for every A from 1 to 255.
template <bool Opacity>
KELP_AVX2 inline void compositeOctet(uint8_t* d, const uint8_t* s, __m256i o32) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i src = load32(s);
    const __m256i sa = _mm256_srli_epi32(src, 24);
    const __m256i transparent = _mm256_cmpeq_epi32(sa, zero);
    const int transparentBits = _mm256_movemask_epi8(transparent);
    if (transparentBits == -1) {
        return;
    }
    if (!Opacity && _mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, c255)) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), src);
        return;
    }
    const __m256i dst = load32(d);
    const __m256i da = _mm256_srli_epi32(dst, 24);
    const __m256i daZero = _mm256_cmpeq_epi32(da, zero);
    const __m256i daFull = _mm256_cmpeq_epi32(da, c255);
    const __m256i a32 = Opacity ? _mm256_srli_epi32(_mm256_mullo_epi16(sa, o32), 8) : sa;
    __m256i taken, copied;
    if constexpr (Opacity) {
        taken = _mm256_or_si256(_mm256_and_si256(src, _mm256_set1_epi32(0x00FFFFFF)),
                                _mm256_slli_epi32(a32, 24));
        copied = daZero;
    } else {
        taken = src;
        copied = _mm256_or_si256(_mm256_cmpeq_epi32(sa, c255), daZero);
    }
    __m256i aLo, aHi;
    pixelLanes16(a32, aLo, aHi);
    const __m256i sLo = _mm256_unpacklo_epi8(src, zero), sHi = _mm256_unpackhi_epi8(src, zero);
    const __m256i dLo = _mm256_unpacklo_epi8(dst, zero), dHi = _mm256_unpackhi_epi8(dst, zero);
    const __m256i stepLo =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sLo, dLo), aLo), 8);
    const __m256i stepHi =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(sHi, dHi), aHi), 8);
    const __m256i lerped =
        _mm256_or_si256(_mm256_add_epi8(_mm256_packus_epi16(stepLo, stepHi), dst),
                        _mm256_set1_epi32(int32_t(0xFF000000u)));
    __m256i result = _mm256_blendv_epi8(lerped, taken, copied);
    const int generalBits =
        ~_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(transparent, copied), daFull));
    if (generalBits != 0) {
        // w = ((255 - a) * da + 255) >> 8, A = a + w (at least 1 where it is used).
        const __m256i w32 = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_mullo_epi16(_mm256_sub_epi32(c255, a32), da), c255), 8);
        const __m256i alpha32 = _mm256_max_epi32(_mm256_add_epi32(a32, w32), _mm256_set1_epi32(1));
        const __m256i r32 =
            _mm256_and_si256(_mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(65536.0f),
                                                               _mm256_cvtepi32_ps(alpha32))),
                             _mm256_set1_epi32(0xFFFF));
        __m256i wLo, wHi, alphaLo, alphaHi, rLo, rHi;
        pixelLanes16(w32, wLo, wHi);
        pixelLanes16(alpha32, alphaLo, alphaHi);
        pixelLanes16(r32, rLo, rHi);
        const __m256i general =
            _mm256_packus_epi16(compositeGeneral16(sLo, dLo, aLo, wLo, alphaLo, rLo),
                                compositeGeneral16(sHi, dHi, aHi, wHi, alphaHi, rHi));
        result = _mm256_blendv_epi8(general, result, _mm256_or_si256(copied, daFull));
    }
    result = _mm256_blendv_epi8(result, dst, transparent);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), result);
}

} // namespace

KELP_AVX2 void RowOpsAvx2::compositeArgb(uint8_t* d, const uint8_t* s, int32_t n) {
    const __m256i unused = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, d += 32, s += 32) {
        compositeOctet<false>(d, s, unused);
    }
    RowOpsSimd::compositeArgb(d, s, n - x);
}

KELP_AVX2 void RowOpsAvx2::compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n,
                                                int32_t o) {
    const __m256i o32 = _mm256_set1_epi32(o);
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, d += 32, s += 32) {
        compositeOctet<true>(d, s, o32);
    }
    RowOpsSimd::compositeArgbOpacity(d, s, n - x, o);
}

KELP_AVX2 void RowOpsAvx2::lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                             const uint8_t rgb[3], int32_t a) {
    // The colour's bytes over 96 bytes (three registers), channel i mod 3 at byte i.
    alignas(32) uint8_t pattern[96];
    for (int i = 0; i < 96; ++i) {
        pattern[i] = rgb[i % 3];
    }
    const __m256i c0 = load32(pattern), c1 = load32(pattern + 32), c2 = load32(pattern + 64);
    const __m256i a16 = _mm256_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 96 <= n; i += 96) {
        const __m256i r0 = lerpBytes32(load32(from + i), c0, a16, a16);
        const __m256i r1 = lerpBytes32(load32(from + i + 32), c1, a16, a16);
        const __m256i r2 = lerpBytes32(load32(from + i + 64), c2, a16, a16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), r1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 64), r2);
    }
    RowOpsSimd::lerpBytesToColour(out + i, from + i, n - i, rgb, a);
}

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

KELP_AVX2 void RowOpsAvx2::maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b,
                                      const uint8_t* m, int32_t n) {
    // Eight pixels per step: their mask bytes spread to the 16-bit lanes of their channels.
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i weights =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)));
        __m256i lo, hi;
        pixelLanes16(weights, lo, hi);
        storeRgb8(out + 3 * x, lerpBytes32(loadRgb8(b + 3 * x), loadRgb8(a + 3 * x), lo, hi));
    }
    RowOpsSimd::maskMixRgb(out + 3 * x, a + 3 * x, b + 3 * x, m + x, n - x);
}

#else

void RowOpsAvx2::maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                            int32_t n) {
    RowOpsSimd::maskMixRgb(out, a, b, m, n);
}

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
void RowOpsAvx2::compositeArgb(uint8_t* d, const uint8_t* s, int32_t n) {
    RowOpsSimd::compositeArgb(d, s, n);
}
void RowOpsAvx2::lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                   const uint8_t rgb[3], int32_t a) {
    RowOpsSimd::lerpBytesToColour(out, from, n, rgb, a);
}
void RowOpsAvx2::compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    RowOpsSimd::compositeArgbOpacity(d, s, n, o);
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

void RowOpsFast::compositeArgb(uint8_t* d, const uint8_t* s, int32_t n) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::compositeArgb(d, s, n);
    } else {
        RowOpsSimd::compositeArgb(d, s, n);
    }
}

void RowOpsFast::compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::compositeArgbOpacity(d, s, n, o);
    } else {
        RowOpsSimd::compositeArgbOpacity(d, s, n, o);
    }
}

void RowOpsFast::lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                   const uint8_t rgb[3], int32_t a) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::lerpBytesToColour(out, from, n, rgb, a);
    } else {
        RowOpsSimd::lerpBytesToColour(out, from, n, rgb, a);
    }
}

void RowOpsFast::maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                            int32_t n) {
    if (kelp::util::avx2KernelsAllowed()) {
        RowOpsAvx2::maskMixRgb(out, a, b, m, n);
    } else {
        RowOpsSimd::maskMixRgb(out, a, b, m, n);
    }
}

} // namespace kelp::image
