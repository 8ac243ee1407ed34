// AVX2 forms of the byte-stream kernels. Every function here is compiled for AVX2 by its own
// target attribute (the rest of the program stays at the baseline) and runs only where
// avx2KernelsAllowed() said yes. Each one does, 32 bytes at a time, the 16-bit-lane arithmetic
// of its SSE2 form and hands the rest of the row (under 32 or 96 bytes) to the SSE2 form.

#include "pixelkernels/streamkernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// AVX2 forms are built only for x86-64 under GCC or Clang, where the target attribute below is
// available. Elsewhere every Avx2 name forwards to its SSE2 form.
#define KELP_AVX2_FORMS 1
#include <immintrin.h>
#else
#define KELP_AVX2_FORMS 0
#endif

namespace kelp::image::streams {

#if KELP_AVX2_FORMS

// The attribute lets these functions use AVX2 instructions. It does no processor check of its own,
// which is why callers go through avx2KernelsAllowed().
#define KELP_AVX2 __attribute__((target("avx2")))

namespace {

KELP_AVX2 inline __m256i load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
KELP_AVX2 inline void store32(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

KELP_AVX2 inline __m256i div255Lanes(__m256i x) {
    // This uses the same constant and shifts as the SSE2 and scalar div255, so all three give the
    // same quotient.
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

// This is the SSE2 blendColourLanes arithmetic over 16 lanes. The same bounds hold: products of at
// most 255 * 255, and Add sums of at most 510.
template <ColourMode Mode, bool Opaque>
KELP_AVX2 inline __m256i blendColourLanes(__m256i x, __m256i c, __m256i a, __m256i ia) {
    __m256i b;
    if constexpr (Mode == ColourMode::Multiply) {
        b = div255Lanes(_mm256_mullo_epi16(x, c));
    } else if constexpr (Mode == ColourMode::Screen) {
        const __m256i full = _mm256_set1_epi16(255);
        b = _mm256_sub_epi16(full, div255Lanes(_mm256_mullo_epi16(_mm256_sub_epi16(full, x), c)));
    } else {
        b = _mm256_min_epi16(_mm256_add_epi16(x, c), _mm256_set1_epi16(255));
    }
    if constexpr (Opaque) {
        return b;
    } else {
        return div255Lanes(_mm256_add_epi16(_mm256_mullo_epi16(b, a), _mm256_mullo_epi16(x, ia)));
    }
}

// The lanes of the bytes at offset .. offset + 31 of the period, in the order of
// _mm256_unpacklo_epi8 (bytes 0-7 and 16-23) and _mm256_unpackhi_epi8 (8-15 and 24-31).
KELP_AVX2 inline __m256i laneConstants(const uint16_t* lanes, int offset, bool high) {
    // AVX2 unpacks work inside each 128-bit half, so one block's constants are two 8-lane loads 16
    // lanes apart. Example: offset 32 with high set reads lanes 40-47 and 56-63. Every pointer
    // lies a multiple of 8 lanes into the 32-aligned array, so the aligned loads hold, and the
    // largest index read is 95.
    const uint16_t* p = lanes + offset + (high ? 8 : 0);
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

template <ColourMode Mode, bool Opaque>
KELP_AVX2 int32_t blendColourAvx2(uint8_t* d, int32_t n, const ColourStream& colour) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_set1_epi16(int16_t(colour.alpha));
    const __m256i ia = _mm256_set1_epi16(int16_t(255 - colour.alpha));
    // 96 bytes (three registers) make one period of the three channels.
    __m256i c[6];
    // c[2k] and c[2k + 1] serve the low and high unpacks of the k-th 32-byte register of a period.
    for (int k = 0; k < 3; ++k) {
        c[2 * k] = laneConstants(colour.lanes, 32 * k, false);
        c[2 * k + 1] = laneConstants(colour.lanes, 32 * k, true);
    }
    int32_t i = 0;
    for (; i + 96 <= n; i += 96) {
        for (int k = 0; k < 3; ++k) {
            const __m256i v = load32(d + i + 32 * k);
            const __m256i lo =
                blendColourLanes<Mode, Opaque>(_mm256_unpacklo_epi8(v, zero), c[2 * k], a, ia);
            const __m256i hi =
                blendColourLanes<Mode, Opaque>(_mm256_unpackhi_epi8(v, zero), c[2 * k + 1], a, ia);
            // packus narrows each 128-bit half in the same order the unpacks took, so every byte
            // returns to its place.
            store32(d + i + 32 * k, _mm256_packus_epi16(lo, hi));
        }
    }
    // Returns the bytes done, a multiple of 96. The remaining bytes, under 96, may still take one
    // 48-byte SSE2 step.
    return i;
}

} // namespace

KELP_AVX2 void addSaturateAvx2(uint8_t* d, const uint8_t* s, int32_t n) {
    int32_t i = 0;
    // Two registers per step, then one. The SSE2 form can still take one 16-byte step of the tail
    // before its scalar loop.
    for (; i + 64 <= n; i += 64) {
        store32(d + i, _mm256_adds_epu8(load32(d + i), load32(s + i)));
        store32(d + i + 32, _mm256_adds_epu8(load32(d + i + 32), load32(s + i + 32)));
    }
    for (; i + 32 <= n; i += 32) {
        store32(d + i, _mm256_adds_epu8(load32(d + i), load32(s + i)));
    }
    addSaturateSse2(d + i, s + i, n - i);
}

KELP_AVX2 void addScaledAvx2(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i o16 = _mm256_set1_epi16(int16_t(o));
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = load32(s + i);
        // Both unpacks and packus work per 128-bit half, so the bytes come back in their original
        // order. Lanes are at most 255 after the shift, and adds_epu8 clamps the sum at 255.
        const __m256i lo =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), o16), 8);
        const __m256i hi =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), o16), 8);
        store32(d + i, _mm256_adds_epu8(load32(d + i), _mm256_packus_epi16(lo, hi)));
    }
    addScaledSse2(d + i, s + i, n - i, o);
}

KELP_AVX2 void lerpBytesAvx2(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                             int32_t a) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a16 = _mm256_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i f = load32(from + i);
        const __m256i t = load32(to + i);
        // Only the byte (t - f) * a >> 8 is kept, taken modulo 256 and then added back to f with a
        // wrapping byte add. Example: f = 255, t = 0, a = 128: -255 * 128 wraps to 0x8080, the
        // shift gives 128, and 255 + 128 wraps to 127 = 255 + floor(-127.5).
        const __m256i lo =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(t, zero),
                                                                  _mm256_unpacklo_epi8(f, zero)),
                                                 a16),
                              8);
        const __m256i hi =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(t, zero),
                                                                  _mm256_unpackhi_epi8(f, zero)),
                                                 a16),
                              8);
        // packus only narrows here, because each lane is 0-255 after the logical shift.
        store32(out + i, _mm256_add_epi8(_mm256_packus_epi16(lo, hi), f));
    }
    lerpBytesSse2(out + i, from + i, to + i, n - i, a);
}

KELP_AVX2 void packRgbAvx2(uint8_t* d, const uint8_t* s, int32_t n) {
    // Within each 128-bit half, this shuffle keeps bytes 0-2, 4-6, 8-10 and 12-14 (four pixels
    // without alpha) as bytes 0-11. Index -1 zeroes bytes 12-15.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // This joins dwords 0-2 of the low half and dwords 4-6 of the high half into 24 contiguous
    // bytes. Dwords 6 and 7 both take the zero dword 7.
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int32_t x = 0;
    // Sixteen pixels to 48 bytes: two registers of 24 bytes each, written as 32 + 16 bytes
    // (the second overlapping the first's unused end).
    for (; x + 16 <= n; x += 16, d += 48, s += 64) {
        const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load32(s), pack), gather);
        const __m256i b =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load32(s + 32), pack), gather);
        // Writes 32 bytes, of which the last 8 are zero. b's low 16 bytes then land at d + 24 over
        // those zeros, and its bytes 16-23 go to d + 40, so exactly 48 bytes are written.
        store32(d, a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), _mm256_castsi256_si128(b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 40), _mm256_extracti128_si256(b, 1));
    }
    // Under 16 pixels remain and go to the SSE2 form, which still packs four at a time.
    packRgbSse2(d, s, n - x);
}

KELP_AVX2 void blendColourRgbAvx2(uint8_t* d, int32_t n, const ColourStream& colour) {
    int32_t done;
    // The same compile-time choice of template instance as the SSE2 dispatcher.
    switch (colour.mode) {
    case ColourMode::Multiply:
        done = colour.opaque ? blendColourAvx2<ColourMode::Multiply, true>(d, n, colour)
                             : blendColourAvx2<ColourMode::Multiply, false>(d, n, colour);
        break;
    case ColourMode::Screen:
        done = colour.opaque ? blendColourAvx2<ColourMode::Screen, true>(d, n, colour)
                             : blendColourAvx2<ColourMode::Screen, false>(d, n, colour);
        break;
    default:
        done = colour.opaque ? blendColourAvx2<ColourMode::Add, true>(d, n, colour)
                             : blendColourAvx2<ColourMode::Add, false>(d, n, colour);
        break;
    }
    // A whole number of periods is done, so the rest starts at channel 0 again.
    blendColourRgbSse2(d + done, n - done, colour);
}

#else

// Without AVX2 forms these names forward to SSE2, so the entry points give correct bytes even when
// avx2KernelsAllowed() allows AVX2.
void addSaturateAvx2(uint8_t* d, const uint8_t* s, int32_t n) {
    addSaturateSse2(d, s, n);
}
void addScaledAvx2(uint8_t* d, const uint8_t* s, int32_t n, int32_t o) {
    addScaledSse2(d, s, n, o);
}
void lerpBytesAvx2(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n, int32_t a) {
    lerpBytesSse2(out, from, to, n, a);
}
void blendColourRgbAvx2(uint8_t* d, int32_t n, const ColourStream& colour) {
    blendColourRgbSse2(d, n, colour);
}
void packRgbAvx2(uint8_t* d, const uint8_t* s, int32_t n) {
    packRgbSse2(d, s, n);
}

#endif

} // namespace kelp::image::streams
