/*
 * Row kernels for byte interpolation, blending 32-bit pixels over 24-bit ones, tinting, glyph
 * coverage, mask mixing, saturating adds, 24-to-32-bit conversion and ARGB compositing, in a
 * scalar form and an SSE2 form. The SSE2 methods handle whole blocks of 4, 8, 16, 32 or 48 units.
 * They then hand the rest to the matching scalar method with advanced pointers and a reduced
 * count, so both forms must give identical bytes per pixel. compositePixelLanes is the scalar
 * reference for compositing, and compositeQuad and the quad lambda in compositeArgb vectorise its
 * three cases. There is one case each for destination alpha 0, destination alpha 255 and
 * everything else.
 */
#include "pixelkernels/rowops.h"

#include "pixelkernels/lanemath.h"

#include <algorithm>

namespace kelp::image {

using namespace lanes;

// ---- Scalar forms -----------------------------------------------------------------------------

void compositePixelLanes(uint8_t* d, const uint8_t* s, int32_t a) {
    const int32_t da = d[3];
    // An empty destination takes the source colour, and its alpha becomes the effective alpha a
    // rather than the source's own.
    if (da == 0) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = uint8_t(a);
        return;
    }
    // An opaque destination stays opaque; only its colour moves toward the source by a.
    if (da == 255) {
        for (int c = 0; c < 3; ++c) {
            d[c] = laneLerp(d[c], s[c], uint16_t(a));
        }
        return;
    }
    // w is the destination's remaining share, alpha = a + w, and each colour is (s * a + d * w) /
    // alpha through the reciprocal 65536 / alpha. For a = 128, da = 128: w = 16511 >> 8 = 64,
    // alpha 192, r = 341, and s = 200, d = 100 give 32000 * 341 >> 16 = 166. Because da is 1..254
    // here, w is at least 1 when a is 0, so alpha is never 0. x * r stays below 255 * 65536, so it
    // fits 32 bits.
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
        // i % 3 picks the channel, so out and from must start on a pixel boundary.
        out[i] = laneLerp(from[i], rgb[i % 3], uint16_t(a));
    }
}

void RowOpsScalar::blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                    bool copyOpaque) {
    for (int32_t x = 0; x < n; ++x, d += 3, s += 4) {
        const int32_t sa = s[3];
        // Opaque pixels are copied when asked because the weight (255 * 255) >> 8 is 254, which
        // would not reach the source exactly.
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
        // A transparent source pixel leaves the destination alone. Otherwise the source colour is
        // first moved toward rgb by ca, and the result is blended in by the source alpha, or
        // stored as is at alpha 255.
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
        // Coverage 0 skips the pixel and 255 stores the colour exactly; other values interpolate.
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
            // The mask weight goes toward a, so m = 0 gives b's bytes and larger values move
            // toward a.
            out[3 * x + c] = laneLerp(b[3 * x + c], a[3 * x + c], m[x]);
        }
    }
}

void RowOpsScalar::lerpRgbToArgb(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n,
                                 int32_t u) {
    for (int32_t x = 0; x < n; ++x, out += 4, a += 3, b += 3) {
        for (int c = 0; c < 3; ++c) {
            // u weights the move from b toward a; the output alpha is always 255.
            out[c] = laneLerp(b[c], a[c], uint16_t(u));
        }
        out[3] = 255;
    }
}

void RowOpsScalar::addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    for (int32_t i = 0; i < n; ++i) {
        // The product is kept to 16 bits and divided by 256 before the saturating add; s = 200 and
        // o = 128 add 100, and 180 + 100 stores 255.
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
        // An opaque source or an empty destination copies all four bytes, source alpha included;
        // only the pixels left over use the general composite.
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
        // The effective alpha is (sa * o) >> 8. There is no copy shortcut here, so sa = 255 with o
        // = 255 composites with weight 254.
        compositePixelLanes(d, s, (sa * o) >> 8);
    }
}

void RowOpsScalar::compositeRgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    for (int32_t x = 0; x < n; ++x, d += 4, s += 3) {
        // A 24-bit source counts as a pixel of alpha o. compositePixelLanes reads only s[0..2],
        // and the source steps 3 bytes per pixel.
        compositePixelLanes(d, s, o);
    }
}

// ---- SSE2 forms -------------------------------------------------------------------------------

#if defined(__SSE2__)

namespace {

// A bitwise choice: bits set in mask take ifSet, and clear bits take ifClear.
inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// True when all 16 byte sign bits are set, that is, every lane of a compare result matched.
inline bool allSet(__m128i mask) {
    return _mm_movemask_epi8(mask) == 0xFFFF;
}

// B, G and R go into the low three bytes with a zero top byte, repeated in all four 32-bit lanes.
inline __m128i rgbWord(const uint8_t rgb[3]) {
    return _mm_set1_epi32(
        int32_t(uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16));
}

// Four bytes widened to one 32-bit lane each.
inline __m128i bytesToLanes32(const uint8_t* p) {
    const __m128i z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(load4(p), z), z);
}

// The alpha lane of each of the two pixels in 16-bit lanes (B, G, R, A, B, G, R, A) copied to
// all four lanes of its pixel.
[[gnu::always_inline]] inline __m128i broadcastAlpha16(__m128i px16) {
    // Shuffle control 0xFF copies word 3 of each half (the alpha of that pixel) into all four
    // words of that half.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
}

// floor(65536 / A) for A = 2..255, repeated in four 16-bit lanes; A = 1 (whose 65536 does not
// fit a lane) and A = 0 (never used) hold 0.
struct ReciprocalTable {
    // Filled at compile time; for example lanes[192] holds 341 in each of its four 16-bit lanes.
    uint64_t lanes[256];
    constexpr ReciprocalTable() : lanes() {
        for (uint32_t a = 2; a < 256; ++a) {
            lanes[a] = uint64_t(65536u / a) * 0x0001000100010001ull;
        }
    }
};
constexpr ReciprocalTable kReciprocals;

// The reciprocals of the two pixels whose A is broadcast over their lanes in alpha16.
[[gnu::always_inline]] inline __m128i reciprocal16(__m128i alpha16) {
    // Both lanes hold alpha values at most 255, and masking the low byte keeps the index inside
    // the 256-entry table.
    const int a0 = _mm_extract_epi16(alpha16, 0) & 0xFF;
    const int a1 = _mm_extract_epi16(alpha16, 4) & 0xFF;
    return _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kReciprocals.lanes[a0])),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kReciprocals.lanes[a1])));
}

// The general composite of two pixels in 16-bit lanes, alpha lane included.
[[gnu::always_inline]] inline __m128i compositeGeneral16(__m128i s16, __m128i d16, __m128i a16) {
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i da16 = broadcastAlpha16(d16);
    // w = ((255 - a) * da + 255) >> 8 and A = a + w: the sums stay below 65536.
    const __m128i w16 =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, a16), da16), c255), 8);
    const __m128i alpha16 = _mm_add_epi16(a16, w16);
    // s * a + d * w is at most 255 * alpha, or 65025, so the 16-bit multiply-adds do not wrap.
    const __m128i x16 = _mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, w16));
    // Alpha 1 has a table entry of 0, so for those lanes x itself is added back; x / 1 is x.
    const __m128i unit = _mm_cmpeq_epi16(alpha16, _mm_set1_epi16(1));
    const __m128i g16 =
        _mm_add_epi16(_mm_mulhi_epu16(x16, reciprocal16(alpha16)), _mm_and_si128(x16, unit));
    // The colour lanes take the quotient and the alpha lanes take alpha16, matching the scalar
    // d[3] = alpha.
    return _mm_or_si128(_mm_andnot_si128(alphaLanes, g16), _mm_and_si128(alphaLanes, alpha16));
}

// The composite of four 32-bit source colours over four destination pixels with the effective
// alphas a32 (one per 32-bit lane), as compositePixelLanes does it.
[[gnu::always_inline]] inline __m128i compositeQuad(__m128i d, __m128i s, __m128i a32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i da8 = _mm_and_si128(d, alphaMask);
    const __m128i daZero = _mm_cmpeq_epi32(da8, zero);
    const __m128i daFull = _mm_cmpeq_epi32(da8, alphaMask);
    // taken is the empty-destination result: the source colour with the effective alpha moved into
    // the top byte.
    const __m128i taken = _mm_or_si128(_mm_andnot_si128(alphaMask, s), _mm_slli_epi32(a32, 24));
    // When all four destinations are empty, the interpolation and general paths are skipped.
    if (allSet(daZero)) {
        return taken;
    }
    const __m128i aLo = lanesLo(a32), aHi = lanesHi(a32);
    const __m128i sLo = _mm_unpacklo_epi8(s, zero), sHi = _mm_unpackhi_epi8(s, zero);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
    // The 16-bit product (s - d) * a shifted right by 8 has a low byte equal to floor((s - d) * a
    // / 256) modulo 256, so the wrapping byte add gives the floored interpolation even when s < d.
    // For d = 150, s = 50, a = 128: 0xCE00 shifts to 206, and 150 + 206 wraps to 100. The OR then
    // forces alpha 255.
    const __m128i stepLo = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(sLo, dLo), aLo), 8);
    const __m128i stepHi = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(sHi, dHi), aHi), 8);
    const __m128i lerped =
        _mm_or_si128(_mm_add_epi8(_mm_packus_epi16(stepLo, stepHi), d), alphaMask);
    if (allSet(daFull)) {
        return lerped;
    }
    const __m128i general =
        _mm_packus_epi16(compositeGeneral16(sLo, dLo, aLo), compositeGeneral16(sHi, dHi, aHi));
    // Each pixel takes the result for its own destination alpha: empty, full or general.
    return select(daZero, taken, select(daFull, lerped, general));
}

} // namespace

void RowOpsSimd::lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                           int32_t a) {
    const __m128i a16 = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    // Two 16-byte blocks are done per iteration, then single blocks, and the scalar form handles
    // the last bytes below 16.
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
    // 48 bytes is 16 pixels, a multiple of both 3 and 16, so the three registers keep the colour
    // in phase across blocks. After the 48-byte loop fewer than 48 bytes remain, so k reaches at
    // most 1, and the tail's i % 3 still counts from the row start.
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
        // Four transparent source pixels leave the destination unchanged, which is the same as the
        // scalar weight of 0.
        if (allSet(_mm_cmpeq_epi32(sa, zero))) {
            continue;
        }
        const __m128i opaque = _mm_cmpeq_epi32(sa, c255);
        if (copyOpaque && allSet(opaque)) {
            store12(d, packRgb(src));
            continue;
        }
        // Each 32-bit lane has a zero upper half, so the 16-bit multiply leaves sa * o in the
        // lower half as long as it stays below 65536.
        const __m128i a32 = _mm_srli_epi32(_mm_mullo_epi16(sa, o32), 8);
        const __m128i dst = spreadRgb(load12(d));
        __m128i r = lanes::lerpBytes(dst, src, lanesLo(a32), lanesHi(a32));
        if (copyOpaque) {
            // Opaque lanes take the source exactly, but only when asked, mirroring the scalar
            // copy.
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
        // t is computed for all four lanes. Lanes with source alpha 0 give r = dst, because their
        // weight is 0, so they match the scalar skip, and only alpha-255 lanes select t directly.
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
        // The four coverage bytes are widened to one 32-bit lane each, to serve both as the
        // weights and for the 0 and 255 tests.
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
    // The mask bytes are first spread to one weight per channel byte (m m m for each pixel),
    // then the row is mixed 16 bytes at a time like a constant-weight blend.
    constexpr int32_t kChunk = 256;
    // Chunks of 256 pixels keep the stack buffer fixed in size. The extra 4 bytes absorb the last
    // 4-byte store written at 3 * i, and the alignment allows _mm_load_si128.
    alignas(16) uint8_t weights[3 * kChunk + 4];
    const __m128i zero = _mm_setzero_si128();
    for (int32_t start = 0; start < n; start += kChunk) {
        const int32_t count = std::min(kChunk, n - start);
        for (int32_t i = 0; i < count; ++i) {
            // m * 0x010101 writes m m m and a zero fourth byte, which the next pixel's store
            // overwrites.
            store32(weights + 3 * i, uint32_t(m[start + i]) * 0x010101u);
        }
        const int32_t bytes = 3 * count;
        uint8_t* o = out + 3 * start;
        const uint8_t* pa = a + 3 * start;
        const uint8_t* pb = b + 3 * start;
        int32_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weights + i));
            store16(o + i,
                    lanes::lerpBytes(load16(pb + i), load16(pa + i), _mm_unpacklo_epi8(w, zero),
                                     _mm_unpackhi_epi8(w, zero)));
        }
        for (; i < bytes; ++i) {
            o[i] = laneLerp(pb[i], pa[i], weights[i]);
        }
    }
}

void RowOpsSimd::lerpRgbToArgb(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t n,
                               int32_t u) {
    const __m128i u16 = _mm_set1_epi16(int16_t(u));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i va = spreadRgb(load12(a + 3 * x));
        const __m128i vb = spreadRgb(load12(b + 3 * x));
        // Both rows are widened to four bytes per pixel, interpolated from b toward a by u, and
        // given alpha 255 by the OR.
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
        // The products are truncated to 16 bits before the shift, like the scalar form, and
        // _mm_adds_epu8 gives the same min(255, d + p).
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
        // hi joins the last 4 bytes of a with the 8 bytes of b: source bytes 12..23, or pixels
        // 4..7.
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
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    // One quad of four pixels: alpha bytes all 0 (nothing to do) or all 255 (a plain copy)
    // are decided from the source alone.
    auto quad = [&](uint8_t* dq, __m128i src, int transparentBits, int opaqueBits) {
        // Both masks come from movemask of a 32-bit compare, so 0xFFFF means all four source
        // pixels matched.
        if (transparentBits == 0xFFFF) {
            return;
        }
        if (opaqueBits == 0xFFFF) {
            store16(dq, src);
            return;
        }
        const __m128i dst = load16(dq);
        const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(src, alphaMask), alphaMask);
        const __m128i da8 = _mm_and_si128(dst, alphaMask);
        const __m128i transparent = _mm_cmpeq_epi32(_mm_and_si128(src, alphaMask), zero);
        const __m128i daZero = _mm_cmpeq_epi32(da8, zero);
        // When all destinations are empty, every non-transparent source is copied with its own
        // alpha, as the scalar form does when d[3] is 0.
        if (allSet(daZero)) {
            store16(dq, select(transparent, dst, src));
            return;
        }
        const __m128i daFull = _mm_cmpeq_epi32(da8, alphaMask);
        // The effective alpha is the source's own: broadcast it from the widened pixels.
        const __m128i sLo = _mm_unpacklo_epi8(src, zero), sHi = _mm_unpackhi_epi8(src, zero);
        const __m128i dLo = _mm_unpacklo_epi8(dst, zero), dHi = _mm_unpackhi_epi8(dst, zero);
        const __m128i aLo = broadcastAlpha16(sLo), aHi = broadcastAlpha16(sHi);
        const __m128i stepLo = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(sLo, dLo), aLo), 8);
        const __m128i stepHi = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(sHi, dHi), aHi), 8);
        const __m128i lerped =
            _mm_or_si128(_mm_add_epi8(_mm_packus_epi16(stepLo, stepHi), dst), alphaMask);
        // A transparent source pixel gives lerp(d, s, 0) = d over an opaque destination.
        if (allSet(daFull)) {
            store16(dq, select(opaque, src, lerped));
            return;
        }
        // copied marks the lanes that are a plain copy: an opaque source or an empty destination.
        const __m128i copied = _mm_or_si128(opaque, daZero);
        // Only the pixel pairs holding a pixel for the general composite compute it.
        const int need =
            ~_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(transparent, copied), daFull));
        const __m128i zero16 = _mm_setzero_si128();
        const __m128i general =
            _mm_packus_epi16((need & 0x00FF) ? compositeGeneral16(sLo, dLo, aLo) : zero16,
                             (need & 0xFF00) ? compositeGeneral16(sHi, dHi, aHi) : zero16);
        store16(dq, select(transparent, dst, select(copied, src, select(daFull, lerped, general))));
    };
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, d += 32, s += 32) {
        const __m128i s0 = load16(s), s1 = load16(s + 16);
        const __m128i a0 = _mm_and_si128(s0, alphaMask), a1 = _mm_and_si128(s1, alphaMask);
        const int t0 = _mm_movemask_epi8(_mm_cmpeq_epi32(a0, zero));
        const int t1 = _mm_movemask_epi8(_mm_cmpeq_epi32(a1, zero));
        const int o0 = _mm_movemask_epi8(_mm_cmpeq_epi32(a0, alphaMask));
        const int o1 = _mm_movemask_epi8(_mm_cmpeq_epi32(a1, alphaMask));
        // When all eight source pixels are transparent, the destination is not read.
        if ((t0 & t1) == 0xFFFF) {
            continue;
        }
        if ((o0 & o1) == 0xFFFF) {
            store16(d, s0);
            store16(d + 16, s1);
            continue;
        }
        quad(d, s0, t0, o0);
        quad(d + 16, s1, t1, o1);
    }
    for (; x + 4 <= n; x += 4, d += 16, s += 16) {
        const __m128i s0 = load16(s);
        const __m128i a0 = _mm_and_si128(s0, alphaMask);
        quad(d, s0, _mm_movemask_epi8(_mm_cmpeq_epi32(a0, zero)),
             _mm_movemask_epi8(_mm_cmpeq_epi32(a0, alphaMask)));
    }
    // The last 0 to 3 pixels are composited by the scalar form.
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
        // Transparent source lanes keep the destination. Without this select, compositeQuad would
        // write their colour into an empty destination with alpha 0, whereas the scalar form skips
        // them.
        store16(d, select(transparent, dst, compositeQuad(dst, src, a32)));
    }
    RowOpsScalar::compositeArgbOpacity(d, s, n - x, o);
}

void RowOpsSimd::compositeRgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    // Every lane uses o as its effective alpha. compositeQuad masks off the source's top byte, so
    // whatever spreadRgb leaves there is ignored.
    const __m128i a32 = _mm_set1_epi32(o);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 16, s += 12) {
        store16(d, compositeQuad(load16(d), spreadRgb(load12(s)), a32));
    }
    RowOpsScalar::compositeRgbOpacity(d, s, n - x, o);
}

#endif

} // namespace kelp::image
