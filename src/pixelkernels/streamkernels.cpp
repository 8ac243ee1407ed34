/*
 * Implements the byte-stream kernels in three layers: scalar loops that define the bytes, SSE2
 * loops that step 16 or 32 bytes at a time (48 for colour blends) and pass the rest of the row to
 * the scalar loop, and entry points that call the AVX2 form when util::avx2KernelsAllowed()
 * returns true and the SSE2 form otherwise. Without __SSE2__ the SSE2 names forward straight to
 * the scalar loops. Colour blends read their per-channel constants from a ColourStream filled once
 * by its constructor. They rely on vector steps that are whole multiples of three bytes, so any
 * tail starts on channel 0 again.
 */
#include "pixelkernels/streamkernels.h"

#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/lanemath.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelp::image::streams {

namespace util = kelp::util;

// ---- Scalar references --------------------------------------------------------------------------

void addSaturateScalar(uint8_t* d, const uint8_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // The int sum can reach 510 before the clamp.
        d[i] = uint8_t(std::min(255, d[i] + s[i]));
    }
}

void addScaledScalar(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    for (int32_t i = 0; i < n; ++i) {
        // The product is cut to 16 bits, like the low half that _mm_mullo_epi16 keeps in the
        // vector forms; for o up to 256 nothing is lost (255 * 256 = 65280). Example: s = 200, o =
        // 128 gives 25600 >> 8 = 100, and d = 180 becomes min(255, 280) = 255.
        const uint16_t product = uint16_t(uint32_t(s[i]) * uint32_t(o));
        d[i] = uint8_t(std::min(255, d[i] + (product >> 8)));
    }
}

void packRgbScalar(uint8_t* d, const uint8_t* s, int32_t n) {
    // Here n counts pixels: four source bytes are read per pixel and three written, so s[3] never
    // reaches d.
    for (int32_t x = 0; x < n; ++x, d += 3, s += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

namespace {

void lerpBytesScalar(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = lanes::laneLerp(from[i], to[i], uint16_t(a));
    }
}

// One byte of the colour stream: x the destination byte, c its lane (the colour byte, or 255
// minus it for Screen).
inline uint8_t blendColourByte(const ColourStream& colour, uint32_t x, uint32_t c) {
    uint32_t b;
    // Example for Multiply with x = 200, c = 128: 25600 / 255 = 100.39, so 100. For Screen, c
    // already holds 255 minus the colour byte, so this is 255 - (255 - x)(255 - s) / 255.
    switch (colour.mode) {
    case ColourMode::Multiply:
        b = div255(x * c);
        break;
    case ColourMode::Screen:
        b = 255 - div255((255 - x) * c);
        break;
    default:
        b = std::min(255u, x + c);
        break;
    }
    // The constructor also forces alpha to 255 for opaque streams.
    if (colour.opaque) {
        return uint8_t(b);
    }
    // The two products sum to at most 255 * 255 = 65025, which stays within the 16-bit range
    // div255 is stated for.
    return uint8_t(div255(b * colour.alpha + x * (255u - colour.alpha)));
}

} // namespace

ColourStream::ColourStream(ColourMode mode_, bool opaque_, uint8_t blue, uint8_t green, uint8_t red,
                           uint8_t alpha_)
    : mode(mode_), opaque(opaque_), alpha(opaque_ ? 255 : alpha_), bgr{blue, green, red} {
    // All 96 lanes repeat the three-channel pattern. Because 96 is a multiple of 3, 16 and 32,
    // every 16- or 32-byte block of a 48- or 96-byte step finds its constants at a fixed offset
    // here.
    for (int i = 0; i < 96; ++i) {
        const uint8_t c = bgr[i % 3];
        lanes[i] = uint16_t(mode == ColourMode::Screen ? 255 - c : c);
    }
}

void blendColourRgbScalar(uint8_t* d, int32_t n, const ColourStream& colour) {
    for (int32_t i = 0; i < n; ++i) {
        // lanes[i % 3] is the channel's constant because the array repeats with period 3. d must
        // start on a pixel's first byte, or channels shift.
        d[i] = blendColourByte(colour, d[i], colour.lanes[i % 3]);
    }
}

void lookupChannels(uint8_t* d, int32_t n, const ChannelTables& tables) {
    const uint8_t* t0 = tables.t[0];
    const uint8_t* t1 = tables.t[1];
    const uint8_t* t2 = tables.t[2];
    int32_t i = 0;
    // Four pixels per step. All twelve lookups are read into locals before any byte is written
    // back.
    for (; i + 12 <= n; i += 12) {
        uint8_t* p = d + i;
        const uint8_t b0 = t0[p[0]], g0 = t1[p[1]], r0 = t2[p[2]];
        const uint8_t b1 = t0[p[3]], g1 = t1[p[4]], r1 = t2[p[5]];
        const uint8_t b2 = t0[p[6]], g2 = t1[p[7]], r2 = t2[p[8]];
        const uint8_t b3 = t0[p[9]], g3 = t1[p[10]], r3 = t2[p[11]];
        p[0] = b0, p[1] = g0, p[2] = r0, p[3] = b1, p[4] = g1, p[5] = r1;
        p[6] = b2, p[7] = g2, p[8] = r2, p[9] = b3, p[10] = g3, p[11] = r3;
    }
    // i leaves the loop as a multiple of 12, so i % 3 still names each remaining byte's channel; a
    // count that is not a multiple of 3 is handled byte by byte.
    for (; i < n; ++i) {
        d[i] = tables.t[i % 3][d[i]];
    }
}

// ---- SSE2 ---------------------------------------------------------------------------------------

#if defined(__SSE2__)

namespace {

// Unaligned loads and stores, so rows may start at any address.
inline __m128i load16(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void store16(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// floor(x / 255) in every 16-bit lane.
inline __m128i div255Lanes(__m128i x) {
    // mulhi keeps bits 16-31 of x * 0x8081, and the extra shift by 7 makes this the same >> 23 as
    // the scalar div255.
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7);
}

// The lane form of blendColourByte. Each product is at most 255 * 255, which fits the unsigned
// lane that mulhi_epu16 reads. The signed min for Add is enough because x + c is at most 510.
template <ColourMode Mode, bool Opaque>
inline __m128i blendColourLanes(__m128i x, __m128i c, __m128i a, __m128i ia) {
    __m128i b;
    if constexpr (Mode == ColourMode::Multiply) {
        b = div255Lanes(_mm_mullo_epi16(x, c));
    } else if constexpr (Mode == ColourMode::Screen) {
        const __m128i full = _mm_set1_epi16(255);
        b = _mm_sub_epi16(full, div255Lanes(_mm_mullo_epi16(_mm_sub_epi16(full, x), c)));
    } else {
        b = _mm_min_epi16(_mm_add_epi16(x, c), _mm_set1_epi16(255));
    }
    if constexpr (Opaque) {
        return b;
    } else {
        return div255Lanes(_mm_add_epi16(_mm_mullo_epi16(b, a), _mm_mullo_epi16(x, ia)));
    }
}

template <ColourMode Mode, bool Opaque>
void blendColourSse2(uint8_t* d, int32_t n, const ColourStream& colour) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_set1_epi16(int16_t(colour.alpha));
    const __m128i ia = _mm_set1_epi16(int16_t(255 - colour.alpha));
    __m128i c[6];
    // The aligned loads need 16-byte alignment, which alignas(32) on lanes and offsets of 8 lanes
    // give. c[2k] holds the constants for the low 8 bytes of the k-th 16-byte block and c[2k + 1]
    // those for its high 8 bytes.
    for (int k = 0; k < 6; ++k) {
        c[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(colour.lanes + 8 * k));
    }
    int32_t i = 0;
    // 48 bytes are 16 pixels, a whole number of channel periods, so each step reuses the same six
    // constants.
    for (; i + 48 <= n; i += 48) {
        for (int k = 0; k < 3; ++k) {
            const __m128i v = load16(d + i + 16 * k);
            const __m128i lo =
                blendColourLanes<Mode, Opaque>(_mm_unpacklo_epi8(v, zero), c[2 * k], a, ia);
            const __m128i hi =
                blendColourLanes<Mode, Opaque>(_mm_unpackhi_epi8(v, zero), c[2 * k + 1], a, ia);
            // Every lane is at most 255 here, so packus only narrows.
            store16(d + i + 16 * k, _mm_packus_epi16(lo, hi));
        }
    }
    // i is a multiple of 48, so the scalar tail, which counts channels from its own start, stays
    // in step.
    blendColourRgbScalar(d + i, n - i, colour);
}

} // namespace

void addSaturateSse2(uint8_t* d, const uint8_t* s, int32_t n) {
    int32_t i = 0;
    // Two registers per step, then one, then scalar bytes.
    for (; i + 32 <= n; i += 32) {
        store16(d + i, _mm_adds_epu8(load16(d + i), load16(s + i)));
        store16(d + i + 16, _mm_adds_epu8(load16(d + i + 16), load16(s + i + 16)));
    }
    for (; i + 16 <= n; i += 16) {
        store16(d + i, _mm_adds_epu8(load16(d + i), load16(s + i)));
    }
    addSaturateScalar(d + i, s + i, n - i);
}

void addScaledSse2(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i o16 = _mm_set1_epi16(int16_t(o));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load16(s + i);
        // A logical shift after the 16-bit multiply gives the scalar form's 16-bit product >> 8.
        // The result is at most 255, so packus keeps it unchanged, and adds_epu8 clamps the sum at
        // 255.
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), o16), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), o16), 8);
        store16(d + i, _mm_adds_epu8(load16(d + i), _mm_packus_epi16(lo, hi)));
    }
    addScaledScalar(d + i, s + i, n - i, o);
}

void lerpBytesSse2(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a) {
    const __m128i a16 = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        store16(out + i, lanes::lerpBytes(load16(from + i), load16(to + i), a16, a16));
    }
    lerpBytesScalar(out + i, from + i, to + i, n - i, a);
}

void packRgbSse2(uint8_t* d, const uint8_t* s, int32_t n) {
    // Four pixels to twelve bytes: in each 64-bit half the second pixel is moved down next to
    // the first (48 bits), then the upper half is moved down next to the lower one.
    const __m128i low24 = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i high24 = _mm_set1_epi64x(0x00FFFFFF00000000ll);
    const __m128i lowHalf = _mm_set_epi64x(0, -1);
    int32_t x = 0;
    // Eight bytes beyond the twelve are written and then overwritten, so the last four pixels
    // of the row go through the narrower store.
    for (; x + 8 <= n; x += 4, d += 12, s += 16) {
        const __m128i v = load16(s);
        // In each 64-bit half, low24 keeps bytes 0-2 and high24 keeps bytes 4-6. The 8-bit shift
        // moves bytes 4-6 down to 3-5, leaving six packed bytes per half.
        const __m128i q =
            _mm_or_si128(_mm_and_si128(v, low24), _mm_srli_epi64(_mm_and_si128(v, high24), 8));
        // The upper half's six bytes sit at bytes 8-13, and a 2-byte shift moves them to 6-11.
        // Bytes 0-11 then hold four pixels and bytes 12-15 are zero.
        const __m128i packed = _mm_or_si128(_mm_and_si128(q, lowHalf),
                                            _mm_srli_si128(_mm_andnot_si128(lowHalf, q), 2));
        // x + 8 <= n leaves at least four more pixels, and their store rewrites the bytes this
        // full 16-byte store puts past d + 11.
        store16(d, packed);
    }
    for (; x + 4 <= n; x += 4, d += 12, s += 16) {
        const __m128i v = load16(s);
        const __m128i q =
            _mm_or_si128(_mm_and_si128(v, low24), _mm_srli_epi64(_mm_and_si128(v, high24), 8));
        const __m128i packed = _mm_or_si128(_mm_and_si128(q, lowHalf),
                                            _mm_srli_si128(_mm_andnot_si128(lowHalf, q), 2));
        // Writes exactly twelve bytes: eight from the low half, then bytes 8-11 through a 32-bit
        // move.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        std::memcpy(d + 8, &last, 4);
    }
    // Example with n = 10: the first loop packs pixels 0-3, the second packs 4-7, and the scalar
    // loop packs 8-9.
    packRgbScalar(d, s, n - x);
}

void blendColourRgbSse2(uint8_t* d, int32_t n, const ColourStream& colour) {
    // Each case calls a template instance, so the mode and opacity branches are fixed at compile
    // time and not tested per lane.
    switch (colour.mode) {
    case ColourMode::Multiply:
        return colour.opaque ? blendColourSse2<ColourMode::Multiply, true>(d, n, colour)
                             : blendColourSse2<ColourMode::Multiply, false>(d, n, colour);
    case ColourMode::Screen:
        return colour.opaque ? blendColourSse2<ColourMode::Screen, true>(d, n, colour)
                             : blendColourSse2<ColourMode::Screen, false>(d, n, colour);
    default:
        return colour.opaque ? blendColourSse2<ColourMode::Add, true>(d, n, colour)
                             : blendColourSse2<ColourMode::Add, false>(d, n, colour);
    }
}

#else

// Without SSE2 these names still exist, so the entry points and the AVX2 fallbacks link and
// produce the scalar bytes.
void addSaturateSse2(uint8_t* d, const uint8_t* s, int32_t n) {
    addSaturateScalar(d, s, n);
}
void addScaledSse2(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    addScaledScalar(d, s, n, o);
}
void lerpBytesSse2(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a) {
    lerpBytesScalar(out, from, to, n, a);
}
void blendColourRgbSse2(uint8_t* d, int32_t n, const ColourStream& colour) {
    blendColourRgbScalar(d, n, colour);
}
void packRgbSse2(uint8_t* d, const uint8_t* s, int32_t n) {
    packRgbScalar(d, s, n);
}

#endif

// ---- Choice
// ---------------------------------------------------------------------------------------

void addSaturate(uint8_t* d, const uint8_t* s, int32_t n) {
    // The permission is asked on every call; nothing here caches it.
    if (util::avx2KernelsAllowed()) {
        addSaturateAvx2(d, s, n);
    } else {
        addSaturateSse2(d, s, n);
    }
}

void addScaled(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    if (util::avx2KernelsAllowed()) {
        addScaledAvx2(d, s, n, o);
    } else {
        addScaledSse2(d, s, n, o);
    }
}

void lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a) {
    if (util::avx2KernelsAllowed()) {
        lerpBytesAvx2(out, from, to, n, a);
    } else {
        lerpBytesSse2(out, from, to, n, a);
    }
}

void blendColourRgb(uint8_t* d, int32_t n, const ColourStream& colour) {
    if (util::avx2KernelsAllowed()) {
        blendColourRgbAvx2(d, n, colour);
    } else {
        blendColourRgbSse2(d, n, colour);
    }
}

void packRgb(uint8_t* d, const uint8_t* s, int32_t n) {
    if (util::avx2KernelsAllowed()) {
        packRgbAvx2(d, s, n);
    } else {
        packRgbSse2(d, s, n);
    }
}

} // namespace kelp::image::streams
