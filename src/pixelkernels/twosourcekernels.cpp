/*
 * Combines two B, G, R (A) sources row by row into one destination. The pattern kernels take one
 * byte of a 4-row by 8-column bit pattern for each row and rotate it so that bit 7 belongs to the
 * current column. They then pick the source, or A or B, for each pixel as the byte rotates. The
 * 24-bit weighted and mask mixes pass each row to a row-operation type given as a template
 * argument. The portable and scalar 32-bit cross-fades run a per-pixel function over every pixel.
 * With SSE2 the MMX and SSE forms handle four pixels at a time and finish each row with the same
 * per-pixel functions.
 */
#include "pixelkernels/twosourcekernels.h"

#include "pixelkernels/lanemath.h"
#include "pixelkernels/rowops.h"
#include "pixelkernels/rowopsavx2.h"

#include <algorithm>
#include <cstring>

namespace kelp::image {

using namespace lanes;

// Each entry is a DissolvePattern read through patternRow, with the most significant byte used for
// rows where y mod 4 is 0.
const std::array<DissolvePattern, 17> kDitherPatterns = {
    0x00000000, 0x88000000, 0x88002200, 0xaa002200, 0xaa00aa00, 0xaa44aa00,
    0xaa44aa11, 0xaa55aa11, 0xaa55aa55, 0xee55aa55, 0xee55bb55, 0xff55bb55,
    0xff55ff55, 0xffddff55, 0xffddff77, 0xffffff77, 0xffffffff,
};

namespace {

// Weights outside 0..255 are pinned to the range, so 300 becomes 255 and -5 becomes 0.
int32_t clampWeight(int32_t t) {
    return std::clamp(t, 0, 255);
}

// The pattern's byte for destination row y, rotated so that its bit 7 belongs to column x.
uint8_t patternRow(DissolvePattern pattern, int32_t x, int32_t y) {
    // y & 3 picks the byte, most significant first: y = 0 takes bits 24..31 and y = 5 takes bits
    // 16..23.
    const uint32_t row = (pattern >> (8 * (3 - (y & 3)))) & 0xFF;
    // A left rotation by x mod 8 moves bit 7 - (x mod 8) up to bit 7, so x = 3 brings bit 4 up. At
    // shift 0 the right shift by 8 of a byte-sized value gives 0, and the row comes back
    // unchanged.
    const int shift = x & 7;
    return uint8_t(((row << shift) | (row >> (8 - shift))) & 0xFF);
}

// DstBytes is 3 or 4. The sources are always read at 3 bytes a pixel while the destination steps
// by DstBytes, and the 4-byte form fills the alpha byte with 255.
template <int DstBytes>
void ditherRows(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch, const uint8_t* b,
                int32_t bPitch, int32_t w, int32_t h, DissolvePattern pattern, int32_t x,
                int32_t y) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t j = 0; j < h; ++j) {
        uint8_t* d = rowAt(dst, dstPitch, j);
        const uint8_t* pa = rowAt(a, aPitch, j);
        const uint8_t* pb = rowAt(b, bPitch, j);
        // The row byte is rebuilt for every row from the true destination row y + j, so the
        // pattern repeats every 4 rows.
        uint8_t bits = patternRow(pattern, x, y + j);
        for (int32_t i = 0; i < w; ++i, d += DstBytes, pa += 3, pb += 3) {
            // Bit 7 selects A. Rotating left by one after each pixel brings the next column's bit
            // into place and wraps after 8 columns, which matches patternBit.
            const uint8_t* s = (bits & 0x80) ? pa : pb;
            bits = uint8_t((bits << 1) | (bits >> 7));
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if constexpr (DstBytes == 4) {
                d[3] = 255;
            }
        }
    }
}

// A 24-bit row is a flat run of 3w bytes, so one byte-wise lerp covers all channels. B and then A
// are passed, giving lerp(B, A, u) per byte.
template <typename Ops>
void crossFadeRgbRows(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                      const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t j = 0; j < h; ++j) {
        Ops::lerpBytes(rowAt(dst, dstPitch, j), rowAt(b, bPitch, j), rowAt(a, aPitch, j), 3 * w,
                       clampWeight(u));
    }
}

// This row op takes a count of w pixels rather than bytes, and A is passed before B.
template <typename Ops>
void crossFadeRgbToArgbRows(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                            const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t j = 0; j < h; ++j) {
        Ops::lerpRgbToArgb(rowAt(dst, dstPitch, j), rowAt(a, aPitch, j), rowAt(b, bPitch, j), w,
                           clampWeight(u));
    }
}

// The mask row is passed whole, and the row op reads one mask byte per pixel.
template <typename Ops>
void maskMixRows(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch, const uint8_t* b,
                 int32_t bPitch, int32_t w, int32_t h, const uint8_t* mask, int32_t maskPitch) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t j = 0; j < h; ++j) {
        Ops::maskMixRgb(rowAt(dst, dstPitch, j), rowAt(a, aPitch, j), rowAt(b, bPitch, j),
                        rowAt(mask, maskPitch, j), w);
    }
}

// ---- 32-bit cross-fade, one pixel ------------------------------------------------------------

// The MMX shortcuts shared by the MMX and SSE forms; true when one applied.
bool crossFadeShortcut(uint8_t* d, const uint8_t* pa, const uint8_t* pb, int32_t t) {
    // When both alphas are 255, all four bytes including alpha take the plain byte lerp by t, so
    // no division is needed.
    if (pa[3] == 255 && pb[3] == 255) {
        for (int c = 0; c < 4; ++c) {
            d[c] = laneLerp(pa[c], pb[c], uint16_t(t));
        }
        return true;
    }
    // When both alphas are 0, which would make S = 0, the colour bytes already in the destination
    // are kept and only alpha is cleared.
    if (pa[3] == 0 && pb[3] == 0) {
        d[3] = 0;
        return true;
    }
    return false;
}

void crossFadePixelMmx(uint8_t* d, const uint8_t* pa, const uint8_t* pb, int32_t t) {
    if (crossFadeShortcut(d, pa, pb, t)) {
        return;
    }
    // With t in 1..254 and at least one alpha nonzero, S is positive and at most 255 * 255 =
    // 65025.
    const uint32_t wa = uint32_t(pa[3]) * uint32_t(255 - t);
    const uint32_t wb = uint32_t(pb[3]) * uint32_t(t);
    const uint32_t s = wa + wb;
    // R is a 32-bit fixed-point reciprocal of S, so one multiply and a 32-bit shift replace a
    // division per channel. Take alphas 128 and 128 at t = 128: wa = 16256, wb = 16384, S = 32640
    // and R = 131586. Channels of 100 then give N = 3264000, and N * R >> 32 = 99, one below the
    // exact 100 because R is rounded down.
    const uint64_t r = 0xFFFFFFFFu / s;
    for (int c = 0; c < 3; ++c) {
        // N is at most 255 * S, so N * R stays below 255 * 2^32 and fits in 64 bits. A channel
        // therefore never exceeds 254.
        const uint64_t n = uint64_t(pa[c]) * wa + uint64_t(pb[c]) * wb;
        d[c] = uint8_t((n * r) >> 32);
    }
    // 257 / 65536 approximates 1 / 255, and the added 256 rounds. In the example above, (257 *
    // 32640 + 256) >> 16 = 128, which equals 32640 / 255.
    d[3] = uint8_t((257 * s + 256) >> 16);
}

// n / s rounded to the nearest integer, ties to even.
uint32_t divideNearestEven(uint32_t n, uint32_t s) {
    // Doubling the remainder compares it with half of s without fractions. n = 7, s = 2 gives q =
    // 3 with an exact half and rounds to 4, while n = 5 stays at 2. n stays below 2^24 here, so 2
    // * (n % s) cannot overflow.
    uint32_t q = n / s;
    const uint32_t r2 = 2 * (n % s);
    if (r2 > s || (r2 == s && (q & 1) != 0)) {
        ++q;
    }
    return q;
}

void crossFadePixelSse(uint8_t* d, const uint8_t* pa, const uint8_t* pb, int32_t t) {
    if (crossFadeShortcut(d, pa, pb, t)) {
        return;
    }
    const uint32_t wa = uint32_t(pa[3]) * uint32_t(255 - t);
    const uint32_t wb = uint32_t(pb[3]) * uint32_t(t);
    const uint32_t s = wa + wb;
    for (int c = 0; c < 3; ++c) {
        const uint32_t n = uint32_t(pa[c]) * wa + uint32_t(pb[c]) * wb;
        // The min keeps the rounded quotient in byte range, since N / S cannot exceed 255.
        d[c] = uint8_t(std::min<uint32_t>(255, divideNearestEven(n, s)));
    }
    d[3] = uint8_t(std::min<uint32_t>(255, divideNearestEven(s, 255)));
}

template <typename PixelFn>
void crossFadeArgbRows(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                       const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t,
                       PixelFn pixelFn) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // t is clamped once per call, before any pixel function sees it.
    t = clampWeight(t);
    for (int32_t j = 0; j < h; ++j) {
        uint8_t* d = rowAt(dst, dstPitch, j);
        const uint8_t* pa = rowAt(a, aPitch, j);
        const uint8_t* pb = rowAt(b, bPitch, j);
        for (int32_t i = 0; i < w; ++i, d += 4, pa += 4, pb += 4) {
            pixelFn(d, pa, pb, t);
        }
    }
}

#if KELP_KERNELS_SSE2

// Bits set in mask come from ifSet and the rest from ifClear. The masks used here are whole 32-bit
// lanes of all ones or all zeros.
inline __m128i selectMask(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The per-pixel state of four 32-bit pixel pairs.
struct CrossFadeQuad {
    // va and vb hold four pixels of A and B, and bothOpaque and bothClear are all-ones lanes for
    // the shortcut cases. lerped is the shortcut result, and wa, wb and s are the 32-bit weights
    // and their sum per pixel.
    __m128i va, vb, bothOpaque, bothClear, lerped, wa, wb, s;
};

inline CrossFadeQuad crossFadeQuad(const uint8_t* pa, const uint8_t* pb, __m128i t16, __m128i t32,
                                   __m128i it32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi32(255);
    CrossFadeQuad q;
    q.va = load16(pa);
    q.vb = load16(pb);
    // Shifting each 32-bit lane right by 24 isolates byte 3 of the pixel, the alpha the scalar
    // code reads as pa[3].
    const __m128i aa = _mm_srli_epi32(q.va, 24);
    const __m128i ba = _mm_srli_epi32(q.vb, 24);
    q.bothOpaque = _mm_and_si128(_mm_cmpeq_epi32(aa, c255), _mm_cmpeq_epi32(ba, c255));
    q.bothClear = _mm_and_si128(_mm_cmpeq_epi32(aa, zero), _mm_cmpeq_epi32(ba, zero));
    q.lerped = lanes::lerpBytes(q.va, q.vb, t16, t16);
    // The 16-bit multiply gives the full 32-bit product. The alpha and the weight are each at most
    // 255, so their product fits the low 16 bits of the lane, and the high halves multiply 0 by 0.
    q.wa = _mm_mullo_epi16(aa, it32);
    q.wb = _mm_mullo_epi16(ba, t32);
    q.s = _mm_add_epi32(q.wa, q.wb);
    return q;
}

// Products of the bytes of two pixels (16-bit lanes, 0..255) with 16-bit weights, as 32-bit
// lanes: the first pixel's four channels, then the second's.
inline void widenProducts(__m128i bytes16, __m128i weights16, __m128i& first, __m128i& second) {
    // mullo and mulhi give the low and high 16 bits of each product, and interleaving them
    // rebuilds the 32-bit products. This is needed because a byte times a weight up to 65025
    // exceeds 16 bits.
    const __m128i lo = _mm_mullo_epi16(bytes16, weights16);
    const __m128i hi = _mm_mulhi_epu16(bytes16, weights16);
    first = _mm_unpacklo_epi16(lo, hi);
    second = _mm_unpackhi_epi16(lo, hi);
}

// N = A * wa + B * wb per channel of the four pixels, one register of 32-bit lanes per pixel.
inline void channelSums(const CrossFadeQuad& q, __m128i n[4]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a[4], b[4];
    // Unpacking with zero widens pixels 0 and 1 (low half) and pixels 2 and 3 (high half) to
    // 16-bit lanes. lanesLo and lanesHi supply the matching weights, so a[k] and b[k] hold pixel
    // k's four channel products. The alpha channel gets a sum too, and the caller overwrites that
    // byte.
    widenProducts(_mm_unpacklo_epi8(q.va, zero), lanesLo(q.wa), a[0], a[1]);
    widenProducts(_mm_unpackhi_epi8(q.va, zero), lanesHi(q.wa), a[2], a[3]);
    widenProducts(_mm_unpacklo_epi8(q.vb, zero), lanesLo(q.wb), b[0], b[1]);
    widenProducts(_mm_unpackhi_epi8(q.vb, zero), lanesHi(q.wb), b[2], b[3]);
    for (int k = 0; k < 4; ++k) {
        n[k] = _mm_add_epi32(a[k], b[k]);
    }
}

// Four registers of four 32-bit lanes (values 0..255) packed into 16 bytes.
inline __m128i packQuads(const __m128i v[4]) {
    // Signed saturation to 16 bits and then unsigned saturation to bytes leave values 0..255
    // unchanged and keep the pixel order 0 to 3.
    return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

// The high 32 bits of each lane's product with r (unsigned 32 x 32 bits).
inline __m128i mulHigh32(__m128i n, __m128i r) {
    // The unsigned 32 by 32 multiply uses only lanes 0 and 2. Shifting each 64-bit half right by
    // 32 brings lanes 1 and 3 down for a second multiply whose high halves already sit in lanes 1
    // and 3. The mask then merges them with the even results.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, r), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), _mm_srli_epi64(r, 32));
    return _mm_or_si128(even, _mm_and_si128(odd, _mm_setr_epi32(0, -1, 0, -1)));
}

// Copies lane K to all four lanes, so each pixel's reciprocal or sum meets all four of its
// channels.
template <int K>
inline __m128i broadcast32(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(K, K, K, K));
}
template <int K>
inline __m128 broadcastPs(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(K, K, K, K));
}

void crossFadeArgbRowMmx(uint8_t* d, const uint8_t* pa, const uint8_t* pb, int32_t n, int32_t t) {
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i t16 = _mm_set1_epi16(int16_t(t));
    const __m128i t32 = _mm_set1_epi32(t);
    const __m128i it32 = _mm_set1_epi32(255 - t);
    int32_t x = 0;
    // Four pixels are processed per step. The general lanes use the same formulas as
    // crossFadePixelMmx, which also handles the last n mod 4 pixels.
    for (; x + 4 <= n; x += 4, d += 16, pa += 16, pb += 16) {
        const CrossFadeQuad q = crossFadeQuad(pa, pb, t16, t32, it32);
        // When all four pixels are opaque in both sources, the lerp is the whole result and the
        // division path is skipped.
        if (_mm_movemask_epi8(q.bothOpaque) == 0xFFFF) {
            store16(d, q.lerped);
            continue;
        }
        // The destination is read before the store so that both-clear lanes keep their colour
        // bytes and lose only alpha, as in the scalar shortcut.
        const __m128i dv = load16(d);
        alignas(16) uint32_t sums[4];
        alignas(16) uint32_t recips[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), q.s);
        for (int k = 0; k < 4; ++k) {
            // SSE2 has no integer divide, so the reciprocals are computed in scalar code. A zero
            // sum gets 0 instead of a division. With t in 1..254 that means both alphas are 0, and
            // the lane is later replaced by the cleared value.
            recips[k] = sums[k] != 0 ? 0xFFFFFFFFu / sums[k] : 0;
        }
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(recips));
        __m128i sum[4];
        channelSums(q, sum);
        __m128i channel[4] = {
            mulHigh32(sum[0], broadcast32<0>(r)), mulHigh32(sum[1], broadcast32<1>(r)),
            mulHigh32(sum[2], broadcast32<2>(r)), mulHigh32(sum[3], broadcast32<3>(r))};
        // 257 * S is built as (S << 8) + S, then rounded and shifted as in crossFadePixelMmx.
        const __m128i alpha = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(q.s, 8), q.s), _mm_set1_epi32(256)), 16);
        // The alpha byte of the packed channels is masked off and replaced by the computed alpha
        // in bits 24..31.
        const __m128i general = _mm_or_si128(_mm_andnot_si128(alphaMask, packQuads(channel)),
                                             _mm_slli_epi32(alpha, 24));
        const __m128i cleared = _mm_andnot_si128(alphaMask, dv);
        // Each lane takes the lerp when both pixels are opaque, otherwise the cleared destination
        // when both are clear, otherwise the general result.
        store16(d, selectMask(q.bothOpaque, q.lerped, selectMask(q.bothClear, cleared, general)));
    }
    for (; x < n; ++x, d += 4, pa += 4, pb += 4) {
        crossFadePixelMmx(d, pa, pb, t);
    }
}

void crossFadeArgbRowSse(uint8_t* d, const uint8_t* pa, const uint8_t* pb, int32_t n, int32_t t) {
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i t16 = _mm_set1_epi16(int16_t(t));
    const __m128i t32 = _mm_set1_epi32(t);
    const __m128i it32 = _mm_set1_epi32(255 - t);
    // Used to replace zero sums by 1 so the float division stays finite. With t in 1..254 those
    // lanes are both-clear and are discarded by the final select.
    const __m128i one = _mm_set1_epi32(1);
    const __m128 c255 = _mm_set1_ps(255.0f);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4, d += 16, pa += 16, pb += 16) {
        const CrossFadeQuad q = crossFadeQuad(pa, pb, t16, t32, it32);
        if (_mm_movemask_epi8(q.bothOpaque) == 0xFFFF) {
            store16(d, q.lerped);
            continue;
        }
        const __m128i dv = load16(d);
        // N and S are below 2^24, so single precision holds them exactly, and the correctly
        // rounded quotient never lands on a tie that the exact one misses.
        const __m128i safeS =
            _mm_or_si128(q.s, _mm_and_si128(_mm_cmpeq_epi32(q.s, _mm_setzero_si128()), one));
        const __m128 sf = _mm_cvtepi32_ps(safeS);
        __m128i sum[4];
        channelSums(q, sum);
        // _mm_cvtps_epi32 rounds under the current rounding mode, by default nearest with ties to
        // even. That is the rounding divideNearestEven gives the scalar tail.
        __m128i channel[4] = {
            _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum[0]), broadcastPs<0>(sf))),
            _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum[1]), broadcastPs<1>(sf))),
            _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum[2]), broadcastPs<2>(sf))),
            _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum[3]), broadcastPs<3>(sf)))};
        // Alpha is S / 255 rounded the same way. No clamp is needed because S is at most 65025, so
        // S / 255 is at most 255.
        const __m128i alpha = _mm_cvtps_epi32(_mm_div_ps(sf, c255));
        const __m128i general = _mm_or_si128(_mm_andnot_si128(alphaMask, packQuads(channel)),
                                             _mm_slli_epi32(alpha, 24));
        const __m128i cleared = _mm_andnot_si128(alphaMask, dv);
        store16(d, selectMask(q.bothOpaque, q.lerped, selectMask(q.bothClear, cleared, general)));
    }
    // The last n mod 4 pixels use crossFadePixelSse.
    for (; x < n; ++x, d += 4, pa += 4, pb += 4) {
        crossFadePixelSse(d, pa, pb, t);
    }
}

#endif

} // namespace

// ---- Pattern copy and dither --------------------------------------------------------------

void patternCopyRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      int32_t w, int32_t h, DissolvePattern pattern, int32_t x, int32_t y) {
    // An all-zero pattern selects nothing, so the call returns before touching any row.
    if (w <= 0 || h <= 0 || pattern == 0) {
        return;
    }
    for (int32_t j = 0; j < h; ++j) {
        uint8_t bits = patternRow(pattern, x, y + j);
        // A zero row byte skips the row. Rotation keeps the byte's bits, so this test holds for
        // any x.
        if (bits == 0) {
            continue;
        }
        uint8_t* d = rowAt(dst, dstPitch, j);
        const uint8_t* s = rowAt(src, srcPitch, j);
        // All eight bits set selects every column, so the row is a straight copy of 3w bytes.
        if (bits == 0xFF) {
            std::memcpy(d, s, size_t(w) * 3);
            continue;
        }
        // Otherwise bit 7 decides the current pixel, and rotating left by one brings the next
        // column's bit up.
        for (int32_t i = 0; i < w; ++i, d += 3, s += 3) {
            if (bits & 0x80) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
            bits = uint8_t((bits << 1) | (bits >> 7));
        }
    }
}

void ditherCrossFadeRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                          const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                          DissolvePattern pattern, int32_t x, int32_t y) {
    ditherRows<3>(dst, dstPitch, a, aPitch, b, bPitch, w, h, pattern, x, y);
}

void ditherCrossFadeRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                                  const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                                  DissolvePattern pattern, int32_t x, int32_t y) {
    // The destination steps 4 bytes a pixel and gets alpha 255, while the sources are still read
    // as 24-bit.
    ditherRows<4>(dst, dstPitch, a, aPitch, b, bPitch, w, h, pattern, x, y);
}

// ---- Weighted 24-bit cross-fade -------------------------------------------------------------

void crossFadeRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                       const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u) {
    // Row work goes to RowOpsFast here and to RowOpsScalar in the twin below.
    crossFadeRgbRows<RowOpsFast>(dst, dstPitch, a, aPitch, b, bPitch, w, h, u);
}

void crossFadeRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                             const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u) {
    crossFadeRgbRows<RowOpsScalar>(dst, dstPitch, a, aPitch, b, bPitch, w, h, u);
}

void crossFadeRgb24ToArgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                               const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t u) {
    // The ARGB form uses RowOpsSimd rather than RowOpsFast.
    crossFadeRgbToArgbRows<RowOpsSimd>(dst, dstPitch, a, aPitch, b, bPitch, w, h, u);
}

void crossFadeRgb24ToArgb32MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a,
                                     int32_t aPitch, const uint8_t* b, int32_t bPitch, int32_t w,
                                     int32_t h, int32_t u) {
    crossFadeRgbToArgbRows<RowOpsScalar>(dst, dstPitch, a, aPitch, b, bPitch, w, h, u);
}

// ---- Mask mix ---------------------------------------------------------------------------------

void maskMixRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                  const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, const uint8_t* mask,
                  int32_t maskPitch) {
    // Unlike its twins, this form runs the per-pixel loop inline instead of through a
    // row-operation type.
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t j = 0; j < h; ++j) {
        uint8_t* d = rowAt(dst, dstPitch, j);
        const uint8_t* pa = rowAt(a, aPitch, j);
        const uint8_t* pb = rowAt(b, bPitch, j);
        const uint8_t* m = rowAt(mask, maskPitch, j);
        for (int32_t i = 0; i < w; ++i, d += 3, pa += 3, pb += 3) {
            // The mask is indexed by pixel, one byte each, while colours step by 3. Since lerp is
            // B + floor((A - B) * m / 256), m = 255 does not reach A: A = 200, B = 0 gives 199,
            // and m = 0 gives B.
            d[0] = lerp(pb[0], pa[0], m[i]);
            d[1] = lerp(pb[1], pa[1], m[i]);
            d[2] = lerp(pb[2], pa[2], m[i]);
        }
    }
}

void maskMixRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                     const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, const uint8_t* mask,
                     int32_t maskPitch) {
    maskMixRows<RowOpsFast>(dst, dstPitch, a, aPitch, b, bPitch, w, h, mask, maskPitch);
}

void maskMixRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                           const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                           const uint8_t* mask, int32_t maskPitch) {
    maskMixRows<RowOpsScalar>(dst, dstPitch, a, aPitch, b, bPitch, w, h, mask, maskPitch);
}

// ---- 32-bit cross-fade ------------------------------------------------------------------------

void crossFadeArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                     const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t) {
    crossFadeArgbRows(dst, dstPitch, a, aPitch, b, bPitch, w, h, t,
                      [](uint8_t* d, const uint8_t* pa, const uint8_t* pb, int32_t weight) {
                          const uint32_t u = uint32_t(pa[3]) * uint32_t(255 - weight);
                          const uint32_t v = uint32_t(pb[3]) * uint32_t(weight);
                          const uint32_t s = u + v;
                          // Only S = 0 is special. The colour bytes are left as they were and
                          // alpha becomes 0. Nothing else takes a shortcut, and the divisions
                          // truncate.
                          if (s == 0) {
                              d[3] = 0;
                              return;
                          }
                          for (int c = 0; c < 3; ++c) {
                              // The products stay below 2^24, so 32-bit arithmetic suffices. For
                              // alphas 128 and 128 at weight 128 and channels of 100 this gives
                              // exactly 100, where the MMX rule gives 99.
                              d[c] = uint8_t((u * pa[c] + v * pb[c]) / s);
                          }
                          // S / 255 truncates: S = 32640 gives 128, and with both alphas 255, S =
                          // 65025 and alpha stays 255.
                          d[3] = uint8_t(s / 255);
                      });
}

void crossFadeArgb32MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                              const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t) {
    // The MMX per-pixel rule is applied to every pixel, with no four-pixel step.
    crossFadeArgbRows(dst, dstPitch, a, aPitch, b, bPitch, w, h, t, crossFadePixelMmx);
}

void crossFadeArgb32SseScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                              const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t) {
    crossFadeArgbRows(dst, dstPitch, a, aPitch, b, bPitch, w, h, t, crossFadePixelSse);
}

void crossFadeArgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                        const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t) {
#if KELP_KERNELS_SSE2
    // Without SSE2 this form is its scalar twin. With SSE2, t is clamped here because the row
    // function uses it as given.
    if (w <= 0 || h <= 0) {
        return;
    }
    t = clampWeight(t);
    for (int32_t j = 0; j < h; ++j) {
        crossFadeArgbRowMmx(rowAt(dst, dstPitch, j), rowAt(a, aPitch, j), rowAt(b, bPitch, j), w,
                            t);
    }
#else
    crossFadeArgb32MmxScalar(dst, dstPitch, a, aPitch, b, bPitch, w, h, t);
#endif
}

void crossFadeArgb32Sse(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                        const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t) {
#if KELP_KERNELS_SSE2
    if (w <= 0 || h <= 0) {
        return;
    }
    t = clampWeight(t);
    for (int32_t j = 0; j < h; ++j) {
        crossFadeArgbRowSse(rowAt(dst, dstPitch, j), rowAt(a, aPitch, j), rowAt(b, bPitch, j), w,
                            t);
    }
#else
    crossFadeArgb32SseScalar(dst, dstPitch, a, aPitch, b, bPitch, w, h, t);
#endif
}

} // namespace kelp::image
