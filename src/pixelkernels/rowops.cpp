#include "pixelkernels/rowops.h"

#include "pixelkernels/lanemath.h"

#include <algorithm>

namespace kelp::image {

using namespace lanes;

// ---- Scalar forms -----------------------------------------------------------------------------

void compositePixelLanes(uint8_t* d, const uint8_t* s, int32_t a) {
    const int32_t da = d[3];
    if (da == 0) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = uint8_t(a);
        return;
    }
    if (da == 255) {
        for (int c = 0; c < 3; ++c) {
            d[c] = laneLerp(d[c], s[c], uint16_t(a));
        }
        return;
    }
    const uint32_t w = (uint32_t(255 - a) * uint32_t(da) + 255) >> 8;
    const uint32_t alpha = uint32_t(a) + w;
    const uint32_t r = 65536u / alpha;
    for (int c = 0; c < 3; ++c) {
        const uint32_t x = uint32_t(s[c]) * uint32_t(a) + uint32_t(d[c]) * w;
        d[c] = uint8_t((x * r) >> 16);
    }
    d[3] = uint8_t(alpha);
}

void RowOpsScalar::lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                             int32_t a) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = laneLerp(from[i], to[i], uint16_t(a));
    }
}

void RowOpsScalar::lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                     const uint8_t rgb[3], int32_t a) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = laneLerp(from[i], rgb[i % 3], uint16_t(a));
    }
}

void RowOpsScalar::blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                    bool copyOpaque) {
    for (int32_t x = 0; x < n; ++x, d += 3, s += 4) {
        const int32_t sa = s[3];
        if (copyOpaque && sa == 255) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            continue;
        }
        const uint16_t a = uint16_t((sa * o) >> 8);
        for (int c = 0; c < 3; ++c) {
            d[c] = laneLerp(d[c], s[c], a);
        }
    }
}

void RowOpsScalar::tintArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t rgb[3],
                                   int32_t ca) {
    for (int32_t x = 0; x < n; ++x, d += 3, s += 4) {
        const int32_t sa = s[3];
        if (sa == 0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const uint8_t t = laneLerp(s[c], rgb[c], uint16_t(ca));
            d[c] = sa == 255 ? t : laneLerp(d[c], t, uint16_t(sa));
        }
    }
}

void RowOpsScalar::glyphOverRgb(uint8_t* d, const uint8_t* k, int32_t n, const uint8_t rgb[3]) {
    for (int32_t x = 0; x < n; ++x, d += 3) {
        const int32_t coverage = k[x];
        if (coverage == 0) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            d[c] = coverage == 255 ? rgb[c] : laneLerp(d[c], rgb[c], uint16_t(coverage));
        }
    }
}

void RowOpsScalar::maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                              int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
        for (int c = 0; c < 3; ++c) {
            out[3 * x + c] = laneLerp(b[3 * x + c], a[3 * x + c], m[x]);
        }
    }
}

void RowOpsScalar::lerpRgbToArgb(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n,
                                 int32_t u) {
    for (int32_t x = 0; x < n; ++x, out += 4, a += 3, b += 3) {
        for (int c = 0; c < 3; ++c) {
            out[c] = laneLerp(b[c], a[c], uint16_t(u));
        }
        out[3] = 255;
    }
}

void RowOpsScalar::addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t product = uint16_t(uint32_t(s[i]) * uint32_t(o));
        d[i] = uint8_t(std::min(255, d[i] + (product >> 8)));
    }
}

void RowOpsScalar::rgbToArgbOpaque(uint8_t* d, const uint8_t* s, int32_t n) {
    for (int32_t x = 0; x < n; ++x, d += 4, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

void RowOpsScalar::compositeArgb(uint8_t* d, const uint8_t* s, int32_t n) {
    for (int32_t x = 0; x < n; ++x, d += 4, s += 4) {
        const int32_t sa = s[3];
        if (sa == 0) {
            continue;
        }
        if (sa == 255 || d[3] == 0) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = s[3];
            continue;
        }
        compositePixelLanes(d, s, sa);
    }
}

void RowOpsScalar::compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    for (int32_t x = 0; x < n; ++x, d += 4, s += 4) {
        const int32_t sa = s[3];
        if (sa == 0) {
            continue;
        }
        compositePixelLanes(d, s, (sa * o) >> 8);
    }
}

void RowOpsScalar::compositeRgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    for (int32_t x = 0; x < n; ++x, d += 4, s += 3) {
        compositePixelLanes(d, s, o);
    }
}

// ---- SSE2 forms -------------------------------------------------------------------------------

#if defined(__SSE2__)

namespace {

inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

inline bool allSet(__m128i mask) {
    return _mm_movemask_epi8(mask) == 0xFFFF;
}

inline __m128i rgbWord(const uint8_t rgb[3]) {
    return _mm_set1_epi32(
        int32_t(uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16));
}

// Four bytes widened to one 32-bit lane each.
inline __m128i bytesToLanes32(const uint8_t* p) {
    const __m128i z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(p), z), z);
}

// The composite of four 32-bit source colours over four destination pixels with the effective
// alphas a32 (one per 32-bit lane), as compositePixelLanes does it.
inline __m128i compositeQuad(__m128i d, __m128i s, __m128i a32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i da32 = _mm_srli_epi32(d, 24);
    const __m128i daZero = _mm_cmpeq_epi32(da32, zero);
    const __m128i daFull = _mm_cmpeq_epi32(da32, c255);
    const __m128i taken = _mm_or_si128(_mm_andnot_si128(alphaMask, s), _mm_slli_epi32(a32, 24));
    if (allSet(daZero)) {
        return taken;
    }
    const __m128i lerped = _mm_or_si128(lerpBytes(d, s, lanesLo(a32), lanesHi(a32)), alphaMask);
    if (allSet(daFull)) {
        return lerped;
    }
    // w = ((255 - a) * da + 255) >> 8 and A = a + w, one per 32-bit lane (the products fit the
    // low 16 bits of each lane).
    const __m128i w32 =
        _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(_mm_sub_epi32(c255, a32), da32), c255), 8);
    __m128i alpha32 = _mm_add_epi32(a32, w32);
    // R = 65536 / A rounded down. The single-precision quotient is within half a unit in the
    // last place, which is closer than any non-integral 65536 / A lies to an integer, so the
    // truncation is exact. A = 1 gives 65536, which does not fit a 16-bit lane: its low half 0
    // is used and the product added back below. A = 0 (only where da = 0) is replaced by 1.
    const __m128i one = _mm_set1_epi32(1);
    alpha32 = _mm_or_si128(alpha32, _mm_and_si128(_mm_cmpeq_epi32(alpha32, zero), one));
    const __m128i r32 =
        _mm_and_si128(_mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(65536.0f), _mm_cvtepi32_ps(alpha32))),
                      _mm_set1_epi32(0xFFFF));
    const __m128i unit = _mm_cmpeq_epi32(alpha32, one);

    const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
    const __m128i xLo =
        _mm_add_epi16(_mm_mullo_epi16(sLo, lanesLo(a32)), _mm_mullo_epi16(dLo, lanesLo(w32)));
    const __m128i xHi =
        _mm_add_epi16(_mm_mullo_epi16(sHi, lanesHi(a32)), _mm_mullo_epi16(dHi, lanesHi(w32)));
    const __m128i gLo =
        _mm_add_epi16(_mm_mulhi_epu16(xLo, lanesLo(r32)), _mm_and_si128(xLo, lanesLo(unit)));
    const __m128i gHi =
        _mm_add_epi16(_mm_mulhi_epu16(xHi, lanesHi(r32)), _mm_and_si128(xHi, lanesHi(unit)));
    const __m128i general = _mm_or_si128(_mm_andnot_si128(alphaMask, _mm_packus_epi16(gLo, gHi)),
                                         _mm_slli_epi32(alpha32, 24));
    return select(daZero, taken, select(daFull, lerped, general));
}

} // namespace

void RowOpsSimd::lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                           int32_t a) {
    const __m128i a16 = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i r0 = lanes::lerpBytes(load16(from + i), load16(to + i), a16, a16);
        const __m128i r1 = lanes::lerpBytes(load16(from + i + 16), load16(to + i + 16), a16, a16);
        store16(out + i, r0);
        store16(out + i + 16, r1);
    }
    for (; i + 16 <= n; i += 16) {
        store16(out + i, lanes::lerpBytes(load16(from + i), load16(to + i), a16, a16));
    }
    RowOpsScalar::lerpBytes(out + i, from + i, to + i, n - i, a);
}

void RowOpsSimd::lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                   const uint8_t rgb[3], int32_t a) {
    const __m128i a16 = _mm_set1_epi16(int16_t(a));
    const RgbPattern48 p = rgbPattern48(rgb, 0);
    int32_t i = 0;
    for (; i + 48 <= n; i += 48) {
        const __m128i r0 = lanes::lerpBytes(load16(from + i), p.r[0], a16, a16);
        const __m128i r1 = lanes::lerpBytes(load16(from + i + 16), p.r[1], a16, a16);
        const __m128i r2 = lanes::lerpBytes(load16(from + i + 32), p.r[2], a16, a16);
        store16(out + i, r0);
        store16(out + i + 16, r1);
        store16(out + i + 32, r2);
    }
    for (int k = 0; i + 16 <= n; i += 16, ++k) {
        store16(out + i, lanes::lerpBytes(load16(from + i), p.r[k], a16, a16));
    }
    for (; i < n; ++i) {
        out[i] = laneLerp(from[i], rgb[i % 3], uint16_t(a));
    }
}

void RowOpsSimd::blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                  bool copyOpaque) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i o32 = _mm_set1_epi32(o);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 12, s += 16) {
        const __m128i src = load16(s);
        const __m128i sa = _mm_srli_epi32(src, 24);
        if (allSet(_mm_cmpeq_epi32(sa, zero))) {
            continue;
        }
        const __m128i opaque = _mm_cmpeq_epi32(sa, c255);
        if (copyOpaque && allSet(opaque)) {
            store12(d, packRgb(src));
            continue;
        }
        const __m128i a32 = _mm_srli_epi32(_mm_mullo_epi16(sa, o32), 8);
        const __m128i dst = spreadRgb(load12(d));
        __m128i r = lanes::lerpBytes(dst, src, lanesLo(a32), lanesHi(a32));
        if (copyOpaque) {
            r = select(opaque, src, r);
        }
        store12(d, packRgb(r));
    }
    RowOpsScalar::blendArgbOverRgb(d, s, n - x, o, copyOpaque);
}

void RowOpsSimd::tintArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, const uint8_t rgb[3],
                                 int32_t ca) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i tint = rgbWord(rgb);
    const __m128i ca16 = _mm_set1_epi16(int16_t(ca));
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 12, s += 16) {
        const __m128i src = load16(s);
        const __m128i sa = _mm_srli_epi32(src, 24);
        if (allSet(_mm_cmpeq_epi32(sa, zero))) {
            continue;
        }
        const __m128i t = lanes::lerpBytes(src, tint, ca16, ca16);
        const __m128i dst = spreadRgb(load12(d));
        const __m128i r = lanes::lerpBytes(dst, t, lanesLo(sa), lanesHi(sa));
        store12(d, packRgb(select(_mm_cmpeq_epi32(sa, c255), t, r)));
    }
    RowOpsScalar::tintArgbOverRgb(d, s, n - x, rgb, ca);
}

void RowOpsSimd::glyphOverRgb(uint8_t* d, const uint8_t* k, int32_t n, const uint8_t rgb[3]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i colour = rgbWord(rgb);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 12) {
        const __m128i k32 = bytesToLanes32(k + x);
        if (allSet(_mm_cmpeq_epi32(k32, zero))) {
            continue;
        }
        const __m128i dst = spreadRgb(load12(d));
        const __m128i r = lanes::lerpBytes(dst, colour, lanesLo(k32), lanesHi(k32));
        store12(d, packRgb(select(_mm_cmpeq_epi32(k32, c255), colour, r)));
    }
    RowOpsScalar::glyphOverRgb(d, k + x, n - x, rgb);
}

void RowOpsSimd::maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                            int32_t n) {
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i m32 = bytesToLanes32(m + x);
        const __m128i va = spreadRgb(load12(a + 3 * x));
        const __m128i vb = spreadRgb(load12(b + 3 * x));
        store12(out + 3 * x, packRgb(lanes::lerpBytes(vb, va, lanesLo(m32), lanesHi(m32))));
    }
    RowOpsScalar::maskMixRgb(out + 3 * x, a + 3 * x, b + 3 * x, m + x, n - x);
}

void RowOpsSimd::lerpRgbToArgb(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n,
                               int32_t u) {
    const __m128i u16 = _mm_set1_epi16(int16_t(u));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i va = spreadRgb(load12(a + 3 * x));
        const __m128i vb = spreadRgb(load12(b + 3 * x));
        store16(out + 4 * x, _mm_or_si128(lanes::lerpBytes(vb, va, u16, u16), alpha));
    }
    RowOpsScalar::lerpRgbToArgb(out + 4 * x, a + 3 * x, b + 3 * x, n - x, u);
}

void RowOpsSimd::addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i o16 = _mm_set1_epi16(int16_t(o));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load16(s + i);
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), o16), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), o16), 8);
        store16(d + i, _mm_adds_epu8(load16(d + i), _mm_packus_epi16(lo, hi)));
    }
    RowOpsScalar::addScaledBytes(d + i, s + i, n - i, o);
}

void RowOpsSimd::rgbToArgbOpaque(uint8_t* d, const uint8_t* s, int32_t n) {
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    // Eight pixels: 24 source bytes read as 16 + 8 (no byte beyond the row).
    for (; x + 8 <= n; x += 8, d += 32, s += 24) {
        const __m128i a = load16(s);
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i hi = _mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4));
        store16(d, _mm_or_si128(spreadRgb(a), alpha));
        store16(d + 16, _mm_or_si128(spreadRgb(hi), alpha));
    }
    for (; x + 4 <= n; x += 4, d += 16, s += 12) {
        store16(d, _mm_or_si128(spreadRgb(load12(s)), alpha));
    }
    RowOpsScalar::rgbToArgbOpaque(d, s, n - x);
}

void RowOpsSimd::compositeArgb(uint8_t* d, const uint8_t* s, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi32(255);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 16, s += 16) {
        const __m128i src = load16(s);
        const __m128i sa = _mm_srli_epi32(src, 24);
        const __m128i transparent = _mm_cmpeq_epi32(sa, zero);
        if (allSet(transparent)) {
            continue;
        }
        const __m128i opaque = _mm_cmpeq_epi32(sa, c255);
        if (allSet(opaque)) {
            store16(d, src);
            continue;
        }
        const __m128i dst = load16(d);
        const __m128i r = compositeQuad(dst, src, sa);
        store16(d, select(transparent, dst, select(opaque, src, r)));
    }
    RowOpsScalar::compositeArgb(d, s, n - x);
}

void RowOpsSimd::compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i o32 = _mm_set1_epi32(o);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 16, s += 16) {
        const __m128i src = load16(s);
        const __m128i sa = _mm_srli_epi32(src, 24);
        const __m128i transparent = _mm_cmpeq_epi32(sa, zero);
        if (allSet(transparent)) {
            continue;
        }
        const __m128i a32 = _mm_srli_epi32(_mm_mullo_epi16(sa, o32), 8);
        const __m128i dst = load16(d);
        store16(d, select(transparent, dst, compositeQuad(dst, src, a32)));
    }
    RowOpsScalar::compositeArgbOpacity(d, s, n - x, o);
}

void RowOpsSimd::compositeRgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    const __m128i a32 = _mm_set1_epi32(o);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 16, s += 12) {
        store16(d, compositeQuad(load16(d), spreadRgb(load12(s)), a32));
    }
    RowOpsScalar::compositeRgbOpacity(d, s, n - x, o);
}

#endif

} // namespace kelp::image
