#include "raster/spanblocksavx512.h"

#include "raster/spanblockplan.h"

#include <array>
#include <cstring>

#if defined(__GNUC__) && !defined(__clang__)
// GCC's own AVX-512 intrinsics start their unmasked forms from an undefined register, which
// its uninitialised-use analysis reports once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define KELP_SPAN_WIDE 1
#define KELP_WIDE_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"
#define KELP_WIDE __attribute__((target(KELP_WIDE_TARGET)))
#define KELP_WIDE_INLINE __attribute__((always_inline))
#define KELP_WIDE_BLOCK __attribute__((always_inline, target(KELP_WIDE_TARGET)))
#else
#define KELP_SPAN_WIDE 0
#endif

namespace kelp::gl::spanblock {

bool wideBlocksSupported() {
#if KELP_SPAN_WIDE
    // Asked of the processor directly, as hardwareGatherFast: this runs before main().
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || ((ecx >> 27) & 1) == 0) {
        return false; // no XGETBV: the OS saves no extended state
    }
    if (__get_cpuid_max(0, nullptr) < 7) {
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool f = (ebx >> 16) & 1, bw = (ebx >> 30) & 1, vl = (ebx >> 31) & 1;
    const bool vbmi = (ecx >> 1) & 1;
    if (!(f && bw && vl && vbmi)) {
        return false;
    }
    // XCR0: the SSE and AVX state (bits 1, 2), the mask registers, the upper halves of the
    // first sixteen 512-bit registers and the other sixteen (bits 5, 6, 7).
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xE6u) == 0xE6u;
#else
    return false;
#endif
}

uint8_t useWideBlocks = wideBlocksSupported() ? 1 : 0;

namespace wide {

#if KELP_SPAN_WIDE
namespace {

// Byte tables for the 24-bit pixels of a block. The 48 bytes of sixteen pixels are spread to
// 16-bit channels (B, G, R, 0) in the layout the byte unpacks of sixteen 32-bit pixels give:
// pixels 0, 1 | 4, 5 | 8, 9 | 12, 13 in the low half of the pair, 2, 3 | 6, 7 | 10, 11 | 14, 15
// in the high half; and sixteen 32-bit pixels are packed back to 48 bytes.
struct ByteTables {
    alignas(64) uint8_t spreadLo[64];
    alignas(64) uint8_t spreadHi[64];
    alignas(64) uint8_t pack[64];
    // A window pixel's byte index (the low byte of its 32-bit lane) to the channels of the
    // spread layout, and what each channel adds to it.
    alignas(64) uint8_t expandLo[64];
    alignas(64) uint8_t expandHi[64];
    alignas(64) uint8_t channel[64];
    constexpr ByteTables() : spreadLo(), spreadHi(), pack(), expandLo(), expandHi(), channel() {
        for (int lane = 0; lane < 4; ++lane) {
            for (int q = 0; q < 2; ++q) {
                for (int c = 0; c < 4; ++c) {
                    const int at = lane * 16 + q * 8 + c * 2;
                    const int channel = c < 3 ? c : 0; // the fourth is masked to 0
                    spreadLo[at] = uint8_t((lane * 4 + q) * 3 + channel);
                    spreadHi[at] = uint8_t((lane * 4 + 2 + q) * 3 + channel);
                    expandLo[at] = uint8_t((lane * 4 + q) * 4);
                    expandHi[at] = uint8_t((lane * 4 + 2 + q) * 4);
                    this->channel[at] = uint8_t(channel);
                }
            }
        }
        for (int p = 0; p < 16; ++p) {
            for (int c = 0; c < 3; ++c) {
                pack[p * 3 + c] = uint8_t(p * 4 + c);
            }
        }
    }
};
constexpr ByteTables kTables;
// The bytes spreadLo and spreadHi fill: the low byte of each of the first three channels.
constexpr __mmask64 kSpreadKeep = 0x1515151515151515ull;

KELP_WIDE inline __m512i loadTable(const uint8_t* table) {
    return _mm512_load_si512(table);
}

// The 48 bytes of sixteen 24-bit pixels (exactly 48 read) in the low 48 bytes of a register.
KELP_WIDE KELP_WIDE_INLINE inline __m512i load48(const uint8_t* p) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m128i rest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    return _mm512_inserti64x4(_mm512_castsi256_si512(first), _mm256_castsi128_si256(rest), 1);
}

// Sixteen 24-bit pixels (exactly 48 bytes read) spread to 16-bit channels (see ByteTables).
KELP_WIDE KELP_WIDE_INLINE inline void loadRgb16Wide(const uint8_t* p, __m512i& lo, __m512i& hi) {
    const __m512i bytes = load48(p);
    lo = _mm512_maskz_permutexvar_epi8(kSpreadKeep, loadTable(kTables.spreadLo), bytes);
    hi = _mm512_maskz_permutexvar_epi8(kSpreadKeep, loadTable(kTables.spreadHi), bytes);
}

// B, G, R of sixteen 32-bit lanes stored as 48 bytes (exactly 48 written).
KELP_WIDE KELP_WIDE_INLINE inline void storeRgb16(uint8_t* p, __m512i px) {
    const __m512i packed = _mm512_permutexvar_epi8(loadTable(kTables.pack), px);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm512_extracti32x4_epi32(packed, 2));
}

// d + floor((s - d) x a / 256) on 16-bit lanes: the high half of ((s - d) << 7) x (a << 1).
KELP_WIDE inline __m512i fade16(__m512i d, __m512i s, __m512i a) {
    const __m512i diff = _mm512_slli_epi16(_mm512_sub_epi16(s, d), 7);
    return _mm512_add_epi16(d, _mm512_mulhi_epi16(diff, _mm512_slli_epi16(a, 1)));
}

// Lane 3 of each group of four 16-bit lanes (a spread pixel's alpha) in all four.
KELP_WIDE inline __m512i alpha16(__m512i v) {
    constexpr char z = -1;
    return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(6, z, 6, z, 6, z, 6, z, 14,
                                                                       z, 14, z, 14, z, 14, z)));
}

// Fades the sixteen 24-bit destination pixels at d toward sixteen samples spread to 16-bit
// channels by a from the sample's alpha (times op >> 8 in Mode 1) or by op alone (Mode 2).
template <int Mode> // 0: a = As, 1: a = (As x op) >> 8, 2: a = op
KELP_WIDE KELP_WIDE_INLINE inline void fadeInto(uint8_t* d, __m512i sl, __m512i sh, __m512i op) {
    __m512i al = op, ah = op;
    if constexpr (Mode != 2) {
        al = alpha16(sl);
        ah = alpha16(sh);
        if constexpr (Mode == 1) {
            al = _mm512_srli_epi16(_mm512_mullo_epi16(al, op), 8);
            ah = _mm512_srli_epi16(_mm512_mullo_epi16(ah, op), 8);
        }
    }
    __m512i dl, dh;
    loadRgb16Wide(d, dl, dh);
    storeRgb16(d, _mm512_packus_epi16(fade16(dl, sl, al), fade16(dh, sh, ah)));
}

template <int Mode>
KELP_WIDE size_t fadeRows(uint8_t* dst, const uint8_t* src, size_t count, int32_t op) {
    const __m512i opv = _mm512_set1_epi16(int16_t(op));
    const __m512i zero = _mm512_setzero_si512();
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m512i sl, sh;
        if constexpr (Mode == 2) {
            loadRgb16Wide(src + k * 3, sl, sh);
        } else {
            const __m512i s = _mm512_loadu_si512(src + k * 4);
            sl = _mm512_unpacklo_epi8(s, zero);
            sh = _mm512_unpackhi_epi8(s, zero);
        }
        fadeInto<Mode>(dst + k * 3, sl, sh, opv);
    }
    return k;
}

// clampTrunc of sixteen positions: 0 unless v > 0 (NaN gives 0), else trunc(min(v, hi)).
KELP_WIDE inline __m512i clampTrunc16(__m512 v, __m512 hi) {
    const __mmask16 positive = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GT_OQ);
    return _mm512_maskz_cvttps_epi32(positive, _mm512_min_ps(v, hi));
}

// Four bytes at each of sixteen byte offsets (never negative: read as unsigned), with the
// gather instruction or with plain loads; both read the same bytes.
template <bool Gather>
KELP_WIDE KELP_WIDE_INLINE inline __m512i load16At(const uint8_t* base, __m512i off) {
    if constexpr (Gather) {
        return _mm512_i32gather_epi32(off, base, 1);
    }
    alignas(64) int32_t o[16];
    _mm512_store_si512(o, off);
    auto at = [&](int m) {
        int32_t v;
        std::memcpy(&v, base + uint32_t(o[m]), 4);
        return v;
    };
    const __m256i lo =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_setr_epi32(at(0), at(1), at(2), at(3))),
                                _mm_setr_epi32(at(4), at(5), at(6), at(7)), 1);
    const __m256i hi = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_setr_epi32(at(8), at(9), at(10), at(11))),
        _mm_setr_epi32(at(12), at(13), at(14), at(15)), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// The four bytes of sixteen texels at byte offsets off whose columns are col, as gather8 in
// the eight-pixel forms: a 24-bit texel in the last column is read one byte earlier and
// shifted down, and its alpha becomes 255.
template <bool Argb, bool Gather>
KELP_WIDE KELP_WIDE_INLINE inline __m512i gather16(const uint8_t* base, __m512i off, __m512i col,
                                                   __m512i last) {
    if constexpr (Argb) {
        return load16At<Gather>(base, off);
    } else {
        const __m512i opaque = _mm512_set1_epi32(int32_t(0xFF000000u));
        const __mmask16 atLast = _mm512_cmpeq_epi32_mask(col, last);
        if (atLast == 0) {
            return _mm512_or_si512(load16At<Gather>(base, off), opaque);
        }
        const __m512i v =
            load16At<Gather>(base, _mm512_mask_sub_epi32(off, atLast, off, _mm512_set1_epi32(1)));
        return _mm512_or_si512(_mm512_mask_srli_epi32(v, atLast, v, 8), opaque);
    }
}

// Per-pixel 32-bit weights spread over the 16-bit channel lanes of the low and high unpacked
// halves.
KELP_WIDE inline void spreadWeights(__m512i f, __m512i& lo, __m512i& hi) {
    const __m512i both = _mm512_or_si512(f, _mm512_slli_epi32(f, 16));
    lo = _mm512_unpacklo_epi32(both, both);
    hi = _mm512_unpackhi_epi32(both, both);
}

// a + floor((b - a) x f / 512) per 16-bit lane.
KELP_WIDE inline __m512i lerp9(__m512i a, __m512i b, __m512i f) {
    return _mm512_add_epi16(a, _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(b, a), 7), f));
}

// Eight bytes at each of eight byte offsets (the pixels p of the offsets o), two pixels' eight
// bytes to each quarter of the result.
KELP_WIDE KELP_WIDE_INLINE inline __m512i pairs8(const uint8_t* base, const int32_t* o,
                                                 const std::array<int, 8>& p) {
    auto at = [&](int m) {
        int64_t v;
        std::memcpy(&v, base + uint32_t(o[p[size_t(m)]]), 8);
        return v;
    };
    const __m128i q0 = _mm_insert_epi64(_mm_cvtsi64_si128(at(0)), at(1), 1);
    const __m128i q1 = _mm_insert_epi64(_mm_cvtsi64_si128(at(2)), at(3), 1);
    const __m128i q2 = _mm_insert_epi64(_mm_cvtsi64_si128(at(4)), at(5), 1);
    const __m128i q3 = _mm_insert_epi64(_mm_cvtsi64_si128(at(6)), at(7), 1);
    const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1);
    const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(q2), q3, 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// The bilinear samples of eight pixels from the pairs at o[p] in the rows at base and base1.
KELP_WIDE KELP_WIDE_INLINE inline __m512i pairSample(const uint8_t* base, const uint8_t* base1,
                                                     const int32_t* o, const std::array<int, 8>& p,
                                                     __m512i fu, __m512i fv, __m512i left,
                                                     __m512i right) {
    const __m512i r0 = pairs8(base, o, p);
    const __m512i r1 = pairs8(base1, o, p);
    const __m512i upper = lerp9(_mm512_shuffle_epi8(r0, left), _mm512_shuffle_epi8(r0, right), fu);
    const __m512i lower = lerp9(_mm512_shuffle_epi8(r1, left), _mm512_shuffle_epi8(r1, right), fu);
    return lerp9(upper, lower, fv);
}

// The bilinear samples of sixteen pixels none of whose texels lies in the last columns or row,
// each row's pair read at once (as pairedSamples in the eight-pixel forms; a 24-bit texel's
// alpha channel is left 0).
template <bool Argb>
KELP_WIDE KELP_WIDE_INLINE inline void
pairedSamples(const uint8_t* base, int32_t pitch, __m512i top, __m512i fuLo, __m512i fuHi,
              __m512i fvLo, __m512i fvHi, __m512i& sampleLo, __m512i& sampleHi) {
    constexpr char z = -1;
    const __m512i left = _mm512_broadcast_i32x4(
        Argb ? _mm_setr_epi8(0, z, 1, z, 2, z, 3, z, 8, z, 9, z, 10, z, 11, z)
             : _mm_setr_epi8(0, z, 1, z, 2, z, z, z, 8, z, 9, z, 10, z, z, z));
    const __m512i right = _mm512_broadcast_i32x4(
        Argb ? _mm_setr_epi8(4, z, 5, z, 6, z, 7, z, 12, z, 13, z, 14, z, 15, z)
             : _mm_setr_epi8(3, z, 4, z, 5, z, z, z, 11, z, 12, z, 13, z, z, z));
    alignas(64) int32_t o[16];
    _mm512_store_si512(o, top);
    const uint8_t* base1 = base + pitch;
    sampleLo = pairSample(base, base1, o, {0, 1, 4, 5, 8, 9, 12, 13}, fuLo, fvLo, left, right);
    sampleHi = pairSample(base, base1, o, {2, 3, 6, 7, 10, 11, 14, 15}, fuHi, fvHi, left, right);
}

// Asks for the texels ahead of the block whose texel offsets are off (see Lookahead).
KELP_WIDE KELP_WIDE_INLINE inline void prefetchAhead(const uint8_t* base, __m512i off,
                                                     const Lookahead& ahead) {
    const __m512i at =
        _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(off, _mm512_set1_epi32(ahead.step)),
                                          _mm512_setzero_si512()),
                         _mm512_set1_epi32(ahead.lastStart));
    alignas(64) int32_t o[16];
    _mm512_store_si512(o, at);
    for (int m = 0; m < 16; m += ahead.laneStep) {
        const uint8_t* texel = base + uint32_t(o[m]);
        _mm_prefetch(reinterpret_cast<const char*>(texel + ahead.twoBelow), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(texel + ahead.threeBelow), _MM_HINT_T0);
    }
}

// The window of a bilinear block of a 24-bit source turned by a small angle, near its own size:
// the rows its texels lie in, read once, 64 bytes each from the block's leftmost column, from
// which each texel is picked by a byte permute instead of a read of its own.
struct Window {
    static constexpr int32_t kColumns = 21; // texels 0 to 20: bytes 0 to 62 of each row
    __m512i rows[4];
    __m512i index;         // each pixel's upper-left texel as 64 x its row + 3 x its column
    int32_t upperRows = 0; // the rows of the upper-left texels: 1 to 3

    // Whether the upper-left texels at columns i and rows j (each monotonic along the block,
    // none in the last columns or row) with their right and lower neighbours fit in kColumns
    // columns and four rows, and those rows' windows stay inside the source; if so, reads them.
    KELP_WIDE KELP_WIDE_INLINE inline bool read(const BatchSource& src, __m512i i, __m512i j) {
        const int32_t iFirst = _mm_cvtsi128_si32(_mm512_castsi512_si128(i));
        const int32_t iLast = _mm_extract_epi32(_mm512_extracti32x4_epi32(i, 3), 3);
        const int32_t jFirst = _mm_cvtsi128_si32(_mm512_castsi512_si128(j));
        const int32_t jLast = _mm_extract_epi32(_mm512_extracti32x4_epi32(j, 3), 3);
        const int32_t i0 = std::min(iFirst, iLast), j0 = std::min(jFirst, jLast);
        upperRows = std::max(jFirst, jLast) - j0 + 1;
        if (std::max(iFirst, iLast) + 1 - i0 >= kColumns || upperRows > 3 || src.pitch <= 0) {
            return false;
        }
        const int64_t first = int64_t(j0) * src.pitch + int64_t(i0) * 3;
        if (first + int64_t(upperRows) * src.pitch + 64 >
            int64_t(src.height - 1) * src.pitch + int64_t(src.width) * 3) {
            return false;
        }
        const uint8_t* at = src.pixels + first;
        rows[0] = _mm512_loadu_si512(at);
        for (int32_t r = 1; r < 4; ++r) {
            rows[r] =
                r <= upperRows ? _mm512_loadu_si512(at + r * int64_t(src.pitch)) : rows[r - 1];
        }
        index = _mm512_add_epi32(
            _mm512_slli_epi32(_mm512_sub_epi32(j, _mm512_set1_epi32(j0)), 6),
            _mm512_mullo_epi32(_mm512_sub_epi32(i, _mm512_set1_epi32(i0)), _mm512_set1_epi32(3)));
        return true;
    }

    // The bytes at the byte indices bytes (below 192) of rows from, from + 1, ... taken as one
    // window, in the bytes kSpreadKeep keeps; 0 elsewhere.
    KELP_WIDE KELP_WIDE_INLINE inline __m512i pick(__m512i bytes, int from) const {
        const __m512i near =
            _mm512_maskz_permutex2var_epi8(kSpreadKeep, rows[from], bytes, rows[from + 1]);
        if (upperRows <= 2) {
            return near;
        }
        const __m512i far =
            _mm512_maskz_permutex2var_epi8(kSpreadKeep, rows[from + 2], bytes, rows[from + 2]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), near, far);
    }
};

// The bilinear samples of sixteen pixels through a Window; false, with nothing formed, where
// they do not fit one. i and j are the pixels' upper-left texels, none in the last columns or
// row (see sample16).
KELP_WIDE KELP_WIDE_INLINE inline bool windowSamples(const BatchSource& src, __m512i i, __m512i j,
                                                     __m512i fuLo, __m512i fuHi, __m512i fvLo,
                                                     __m512i fvHi, __m512i& sampleLo,
                                                     __m512i& sampleHi) {
    Window window;
    if (!window.read(src, i, j)) {
        return false;
    }
    const __m512i channel = loadTable(kTables.channel);
    const __m512i three = _mm512_set1_epi8(3);
    const __m512i leftLo = _mm512_add_epi8(
        _mm512_permutexvar_epi8(loadTable(kTables.expandLo), window.index), channel);
    const __m512i leftHi = _mm512_add_epi8(
        _mm512_permutexvar_epi8(loadTable(kTables.expandHi), window.index), channel);
    const __m512i rightLo = _mm512_add_epi8(leftLo, three);
    const __m512i rightHi = _mm512_add_epi8(leftHi, three);
    // The upper texels from rows 0 to 2 of the window, the lower ones from rows 1 to 3.
    const __m512i upperLo = lerp9(window.pick(leftLo, 0), window.pick(rightLo, 0), fuLo);
    const __m512i upperHi = lerp9(window.pick(leftHi, 0), window.pick(rightHi, 0), fuHi);
    const __m512i lowerLo = lerp9(window.pick(leftLo, 1), window.pick(rightLo, 1), fuLo);
    const __m512i lowerHi = lerp9(window.pick(leftHi, 1), window.pick(rightHi, 1), fuHi);
    sampleLo = lerp9(upperLo, lowerLo, fvLo);
    sampleHi = lerp9(upperHi, lowerHi, fvHi);
    return true;
}

// One block of sixteen pixels of the bilinear span index Index at the positions vs, vt: the
// sixteen-pixel form of sample8.
template <int32_t Index, bool Gather>
KELP_WIDE KELP_WIDE_INLINE inline void sample16(uint8_t* dst, __m512 vs, __m512 vt,
                                                const BatchSource& src, const Lookahead& ahead) {
    static_assert((Index & 4) != 0, "the bilinear indices only");
    constexpr bool argb = (Index & 1) != 0;
    constexpr bool opacity = (Index & 8) != 0;
    constexpr int32_t bytes = argb ? 4 : 3;
    // 0: a = As, 1: a = (As x op) >> 8, 2: a = op, 3: the sample copied
    constexpr int mode = !argb ? (opacity ? 2 : 3) : (opacity ? 1 : 0);
    const __m512 hiS = _mm512_set1_ps(src.maxS);
    const __m512 hiT = _mm512_set1_ps(src.maxT);
    const __m512i pitch = _mm512_set1_epi32(src.pitch);
    const __m512i last = _mm512_set1_epi32(src.width - 1);
    const __m512i zero = _mm512_setzero_si512();
    // Set on every path below (value-initialised for compilers that cannot see it).
    __m512i sampleLo{}, sampleHi{};
    const __m512 half = _mm512_set1_ps(256.0f);
    const __m512i P = clampTrunc16(_mm512_sub_ps(vs, half), hiS);
    const __m512i Q = clampTrunc16(_mm512_sub_ps(vt, half), hiT);
    const __m512i mask9 = _mm512_set1_epi32(511);
    const __m512i i = _mm512_srai_epi32(P, 9);
    const __m512i j = _mm512_srai_epi32(Q, 9);
    const __m512i fu = _mm512_and_si512(P, mask9);
    const __m512i fv = _mm512_and_si512(Q, mask9);
    // The right and lower neighbours; in the last column (row) the weight is 0, and the
    // texel itself stands in for the one beyond.
    const __mmask16 hasRight = _mm512_cmpgt_epi32_mask(last, i);
    const __mmask16 hasBelow = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(src.height - 1), j);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i i1 = _mm512_mask_add_epi32(i, hasRight, i, one);
    const __m512i j1 = _mm512_mask_add_epi32(j, hasBelow, j, one);
    const __m512i bytesV = _mm512_set1_epi32(bytes);
    const __m512i row0 = _mm512_mullo_epi32(j, pitch);
    const __m512i c0 = _mm512_mullo_epi32(i, bytesV);
    if (ahead.on) {
        prefetchAhead(src.pixels, _mm512_add_epi32(row0, c0), ahead);
    }
    __m512i fuLo, fuHi, fvLo, fvHi;
    spreadWeights(fu, fuLo, fuHi);
    spreadWeights(fv, fvLo, fvHi);
    // Away from the last columns, eight bytes at a texel hold it and its right neighbour
    // and stay inside the texel's row; above the last row, the lower texels are a pitch on.
    const __mmask16 edge =
        _mm512_cmpgt_epi32_mask(i, _mm512_set1_epi32(src.width - (bytes + 7) / bytes)) |
        __mmask16(~hasBelow);
    if (edge == 0) {
        bool windowed = false;
        if constexpr (!argb) {
            windowed = windowSamples(src, i, j, fuLo, fuHi, fvLo, fvHi, sampleLo, sampleHi);
        }
        if (!windowed) {
            pairedSamples<argb>(src.pixels, src.pitch, _mm512_add_epi32(row0, c0), fuLo, fuHi, fvLo,
                                fvHi, sampleLo, sampleHi);
        }
    } else {
        const __m512i row1 = _mm512_mullo_epi32(j1, pitch);
        const __m512i c1 = _mm512_mullo_epi32(i1, bytesV);
        const __m512i t00 = gather16<argb, Gather>(src.pixels, _mm512_add_epi32(row0, c0), i, last);
        const __m512i t10 =
            gather16<argb, Gather>(src.pixels, _mm512_add_epi32(row0, c1), i1, last);
        const __m512i t01 = gather16<argb, Gather>(src.pixels, _mm512_add_epi32(row1, c0), i, last);
        const __m512i t11 =
            gather16<argb, Gather>(src.pixels, _mm512_add_epi32(row1, c1), i1, last);
        const __m512i topLo =
            lerp9(_mm512_unpacklo_epi8(t00, zero), _mm512_unpacklo_epi8(t10, zero), fuLo);
        const __m512i topHi =
            lerp9(_mm512_unpackhi_epi8(t00, zero), _mm512_unpackhi_epi8(t10, zero), fuHi);
        const __m512i botLo =
            lerp9(_mm512_unpacklo_epi8(t01, zero), _mm512_unpacklo_epi8(t11, zero), fuLo);
        const __m512i botHi =
            lerp9(_mm512_unpackhi_epi8(t01, zero), _mm512_unpackhi_epi8(t11, zero), fuHi);
        sampleLo = lerp9(topLo, botLo, fvLo);
        sampleHi = lerp9(topHi, botHi, fvHi);
    }
    if constexpr (mode == 3) {
        storeRgb16(dst, _mm512_packus_epi16(sampleLo, sampleHi));
        return;
    } else {
        fadeInto<mode>(dst, sampleLo, sampleHi, _mm512_set1_epi16(int16_t(src.opacity)));
    }
}

// The positions of a span sixteen at a time, with the bits of one float addition per pixel
// (see planSteps).
class ExactSteps {
public:
    KELP_WIDE ExactSteps(float p, float d) : p_(p), d_(d) { plan(); }

    // The next sixteen positions; afterwards the position is that of the seventeenth.
    KELP_WIDE KELP_WIDE_INLINE inline __m512 next16() {
        if (safeBlocks_ > 0) {
            --safeBlocks_;
            const __m512 q = _mm512_castsi512_ps(bits_);
            bits_ = _mm512_add_epi32(bits_, step_);
            return q;
        }
        return stepped16();
    }

    // The position of the next pixel.
    KELP_WIDE float position() const {
        return linear_ ? bitsToFloat(uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(bits_))))
                       : p_;
    }

    int64_t safeBlocks() const { return safeBlocks_; }
    KELP_WIDE __m512i bits() const { return bits_; }
    KELP_WIDE __m512i step() const { return step_; }
    KELP_WIDE void skip(int64_t blocks, __m512i next) {
        safeBlocks_ -= blocks;
        bits_ = next;
    }

private:
    KELP_WIDE __m512 stepped16() {
        if (linear_) {
            p_ = position();
        }
        alignas(64) float q[16];
        for (float& v : q) {
            v = p_;
            p_ += d_;
        }
        plan();
        return _mm512_load_ps(q);
    }

    KELP_WIDE void plan() {
        const StepPlan plan = planSteps(p_, d_, 16);
        linear_ = plan.linear;
        safeBlocks_ = plan.safeBlocks;
        if (!linear_) {
            return;
        }
        bits_ = _mm512_add_epi32(_mm512_set1_epi32(int32_t(plan.bits)),
                                 _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                      10, 11, 12, 13, 14, 15),
                                                    _mm512_set1_epi32(plan.perPixel)));
        step_ = _mm512_set1_epi32(16 * plan.perPixel);
    }

    float p_, d_;
    bool linear_ = false;
    int64_t safeBlocks_ = 0;
    __m512i bits_{}, step_{};
};

// Calls block(positions) for each block of sixteen of count pixels, as stepBlocks in the
// eight-pixel forms (the steppers' state in locals while every stepper stays in its binade),
// and returns the pixels done (a multiple of sixteen).
template <size_t N, typename Block>
KELP_WIDE KELP_WIDE_INLINE inline size_t
stepBlocks(size_t count, const std::array<ExactSteps*, N>& steps, Block&& block) {
    size_t k = 0;
    while (k + 16 <= count) {
        int64_t run = int64_t((count - k) / 16);
        for (const ExactSteps* stepper : steps) {
            run = std::min(run, stepper->safeBlocks());
        }
        __m512 at[N];
        if (run <= 0) {
            for (size_t i = 0; i < N; ++i) {
                at[i] = steps[i]->next16();
            }
            block(at);
            k += 16;
            continue;
        }
        __m512i bits[N], step[N];
        for (size_t i = 0; i < N; ++i) {
            bits[i] = steps[i]->bits();
            step[i] = steps[i]->step();
        }
        for (int64_t b = 0; b < run; ++b) {
            for (size_t i = 0; i < N; ++i) {
                at[i] = _mm512_castsi512_ps(bits[i]);
                bits[i] = _mm512_add_epi32(bits[i], step[i]);
            }
            block(at);
        }
        for (size_t i = 0; i < N; ++i) {
            steps[i]->skip(run, bits[i]);
        }
        k += size_t(run) * 16;
    }
    return k;
}

template <int32_t Index, bool Gather>
KELP_WIDE size_t affineRun16(uint8_t* dst, size_t count, float& s, float ds, float& t, float dt,
                             const BatchSource& source) {
    // A copy the destination's stores cannot alias: its fields stay in registers.
    const BatchSource src = source;
    constexpr int32_t bytes = (Index & 1) != 0 ? 4 : 3;
    constexpr float scale = 1.0f / 512.0f; // positions to texels
    const Lookahead ahead(src, bytes, ds * scale, dt * scale, Lookahead::kAheadWide);
    ExactSteps ps(s, ds), pt(t, dt);
    const size_t k = stepBlocks<2>(count, {&ps, &pt}, [&](const __m512* at) KELP_WIDE_BLOCK {
        sample16<Index, Gather>(dst, at[0], at[1], src, ahead);
        dst += 48;
    });
    s = ps.position();
    t = pt.position();
    return k;
}

KELP_WIDE size_t exactSteps16(float& p, float d, float* out, size_t count) {
    ExactSteps steps(p, d);
    float* to = out;
    const size_t k = stepBlocks<1>(count, {&steps}, [&](const __m512* at) KELP_WIDE_BLOCK {
        _mm512_storeu_ps(to, at[0]);
        to += 16;
    });
    p = steps.position();
    return k;
}

} // namespace

template <int32_t Index, bool Gather>
size_t affineRun(uint8_t* dst, size_t count, float& s, float ds, float& t, float dt,
                 const BatchSource& source) {
    return affineRun16<Index, Gather>(dst, count, s, ds, t, dt, source);
}

size_t fadeRgbFromArgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op,
                       bool withOpacity) {
    return withOpacity ? fadeRows<1>(dst, src, count, op) : fadeRows<0>(dst, src, count, op);
}
size_t fadeRgbFromRgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op) {
    return fadeRows<2>(dst, src, count, op);
}
size_t exactSteps(float& p, float d, float* out, size_t count) {
    return exactSteps16(p, d, out, count);
}
#else
template <int32_t Index, bool Gather>
size_t affineRun(uint8_t*, size_t, float&, float, float&, float, const BatchSource&) {
    return 0;
}
size_t fadeRgbFromArgb(uint8_t*, const uint8_t*, size_t, int32_t, bool) {
    return 0;
}
size_t fadeRgbFromRgb(uint8_t*, const uint8_t*, size_t, int32_t) {
    return 0;
}
size_t exactSteps(float&, float, float*, size_t) {
    return 0;
}
#endif

#define KELP_WIDE_AFFINE(I)                                                                        \
    template size_t affineRun<I, false>(uint8_t*, size_t, float&, float, float&, float,            \
                                        const BatchSource&);                                       \
    template size_t affineRun<I, true>(uint8_t*, size_t, float&, float, float&, float,             \
                                       const BatchSource&);
KELP_WIDE_AFFINE(4)
KELP_WIDE_AFFINE(5)
KELP_WIDE_AFFINE(12)
KELP_WIDE_AFFINE(13)
#undef KELP_WIDE_AFFINE

} // namespace wide
} // namespace kelp::gl::spanblock
