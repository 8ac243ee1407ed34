#include "raster/spanblocksavx2.h"

#include "pixelkernels/avx2rgb.h"
#include "pixelkernels/cpufeatures.h"
#include "raster/spanblockplan.h"
#include "raster/spanblocksavx512.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define KELP_SPAN_AVX2 1
#define KELP_AVX2 __attribute__((target("avx2")))
// The per-block helpers are inlined into the runs: called, they pass their vectors through
// memory.
#define KELP_SPAN_INLINE __attribute__((always_inline))
// A lambda's body, which takes no target from the function around it.
#define KELP_AVX2_BLOCK __attribute__((always_inline, target("avx2")))
#else
#define KELP_SPAN_AVX2 0
#endif

namespace kelp::gl::spanblock {

bool available() {
    return KELP_SPAN_AVX2 != 0 && kelp::util::avx2KernelsAllowed();
}

bool hardwareGatherFast() {
#if KELP_SPAN_AVX2
    // Asked of the processor directly: this runs before main(), perhaps before the shared
    // feature record is built.
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || eax < 7 || ebx != 0x756E6547u ||
        edx != 0x49656E69u || ecx != 0x6C65746Eu) { // "Genu" "ineI" "ntel"
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool fp16 = (edx >> 23) & 1; // AVX512-FP16: Sapphire Rapids and later server parts
    const uint32_t subLeaves = eax;
    bool vnni = false; // AVX-VNNI: Alder Lake and later client parts
    if (subLeaves >= 1) {
        __cpuid_count(7, 1, eax, ebx, ecx, edx);
        vnni = (eax >> 4) & 1;
    }
    return fp16 || vnni;
#else
    return false;
#endif
}

uint8_t useHardwareGather = hardwareGatherFast() ? 1 : 0;

#if KELP_SPAN_AVX2
namespace {

using kelp::image::avx2rgb::loadRgb8;
using kelp::image::avx2rgb::loadRgb8Wide;
using kelp::image::avx2rgb::storeRgb8;

// d + floor((s - d) x a / 256) on 16-bit lanes: the high half of ((s - d) << 7) x (a << 1).
KELP_AVX2 inline __m256i fade16(__m256i d, __m256i s, __m256i a) {
    const __m256i diff = _mm256_slli_epi16(_mm256_sub_epi16(s, d), 7);
    return _mm256_add_epi16(d, _mm256_mulhi_epi16(diff, _mm256_slli_epi16(a, 1)));
}

// Lane 3 of each group of four 16-bit lanes (a spread pixel's alpha) in all four: one byte
// shuffle, the high bytes of those lanes being 0.
KELP_AVX2 inline __m256i alpha16(__m256i v) {
    constexpr int8_t z = -1;
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(6, z, 6, z, 6, z, 6, z, 14, z, 14, z, 14, z, 14,
                                                   z, 6, z, 6, z, 6, z, 6, z, 14, z, 14, z, 14, z,
                                                   14, z));
}

// Fades the eight 24-bit destination pixels at d toward eight samples spread to 16-bit channels
// (pixels 0, 1 | 4, 5 in sl, 2, 3 | 6, 7 in sh) by a from the sample's alpha (times op >> 8 in
// Mode 1) or by op alone (Mode 2).
template <int Mode> // 0: a = As, 1: a = (As x op) >> 8, 2: a = op
KELP_AVX2 KELP_SPAN_INLINE inline void fadeInto(uint8_t* d, __m256i sl, __m256i sh, __m256i op) {
    __m256i al = op, ah = op;
    if constexpr (Mode != 2) {
        al = alpha16(sl);
        ah = alpha16(sh);
        if constexpr (Mode == 1) {
            al = _mm256_srli_epi16(_mm256_mullo_epi16(al, op), 8);
            ah = _mm256_srli_epi16(_mm256_mullo_epi16(ah, op), 8);
        }
    }
    __m256i dl, dh;
    loadRgb8Wide(d, dl, dh);
    storeRgb8(d, _mm256_packus_epi16(fade16(dl, sl, al), fade16(dh, sh, ah)));
}

template <int Mode>
KELP_AVX2 size_t fadeRows(uint8_t* dst, const uint8_t* src, size_t count, int32_t op) {
    const __m256i opv = _mm256_set1_epi16(int16_t(op));
    const __m256i zero = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256i sl, sh;
        if constexpr (Mode == 2) {
            loadRgb8Wide(src + k * 3, sl, sh);
        } else {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k * 4));
            sl = _mm256_unpacklo_epi8(s, zero);
            sh = _mm256_unpackhi_epi8(s, zero);
        }
        fadeInto<Mode>(dst + k * 3, sl, sh, opv);
    }
    return k;
}

KELP_AVX2 size_t copyRows(uint8_t* dst, const uint8_t* src, size_t count) {
    const __m256i opaque = _mm256_set1_epi32(int32_t(0xFF000000u));
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * 4),
                            _mm256_or_si256(loadRgb8(src + k * 3), opaque));
    }
    return k;
}

// clampTrunc of eight positions: 0 unless v > 0 (NaN gives 0), else trunc(min(v, hi)).
KELP_AVX2 inline __m256i clampTrunc8(__m256 v, __m256 hi) {
    const __m256 positive = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256i t = _mm256_cvttps_epi32(_mm256_min_ps(v, hi));
    return _mm256_and_si256(t, _mm256_castps_si256(positive));
}

// Texel offsets are never negative (positions are clamped into the source, which batchServes
// keeps within 31 bits), so they are read as unsigned: no sign extension per texel.
//
// Four bytes at each of eight byte offsets: with the gather instruction where it is fast
// (hardwareGatherFast), else with plain loads (they beat the gather instruction on processors
// where it is microcoded). Both read the same bytes.
template <bool Gather>
KELP_AVX2 inline __m256i load8At(const uint8_t* base, __m256i off) {
    if constexpr (Gather) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), off, 1);
    }
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
    auto at = [&](int m) {
        int32_t v;
        std::memcpy(&v, base + uint32_t(o[m]), 4);
        return v;
    };
    const __m128i lo = _mm_setr_epi32(at(0), at(1), at(2), at(3));
    const __m128i hi = _mm_setr_epi32(at(4), at(5), at(6), at(7));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The four bytes of eight texels at byte offsets off whose columns are col. A 24-bit texel is
// read as four bytes; in the last column (where the fourth byte may lie beyond the image) it is
// read one byte earlier and shifted down. The alpha of a 24-bit texel becomes 255.
template <bool Argb, bool Gather>
KELP_AVX2 inline __m256i gather8(const uint8_t* base, __m256i off, __m256i col, __m256i last) {
    if constexpr (Argb) {
        return load8At<Gather>(base, off);
    } else {
        const __m256i atLast = _mm256_cmpeq_epi32(col, last); // -1 in the last column
        if (_mm256_testz_si256(atLast, atLast)) {
            return _mm256_or_si256(load8At<Gather>(base, off),
                                   _mm256_set1_epi32(int32_t(0xFF000000u)));
        }
        const __m256i v = load8At<Gather>(base, _mm256_add_epi32(off, atLast));
        const __m256i shift = _mm256_and_si256(atLast, _mm256_set1_epi32(8));
        return _mm256_or_si256(_mm256_srlv_epi32(v, shift),
                               _mm256_set1_epi32(int32_t(0xFF000000u)));
    }
}

// Per-pixel 32-bit weights spread over the 16-bit channel lanes of the low and high unpacked
// halves (pixels 0, 1 | 4, 5 and 2, 3 | 6, 7).
KELP_AVX2 inline void spreadWeights(__m256i f, __m256i& lo, __m256i& hi) {
    const __m256i both = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
    lo = _mm256_unpacklo_epi32(both, both);
    hi = _mm256_unpackhi_epi32(both, both);
}

// a + floor((b - a) x f / 512) per 16-bit lane.
KELP_AVX2 inline __m256i lerp9(__m256i a, __m256i b, __m256i f) {
    return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), f));
}

// Eight bytes at each of four byte offsets (pixels a, b | c, d of the offsets o), one pixel's
// eight bytes to a quarter of the result.
KELP_AVX2 KELP_SPAN_INLINE inline __m256i pairs4(const uint8_t* base, const int32_t* o, int a,
                                                 int b, int c, int d) {
    auto at = [&](int m) {
        int64_t v;
        std::memcpy(&v, base + uint32_t(o[m]), 8);
        return v;
    };
    const __m128i lo = _mm_insert_epi64(_mm_cvtsi64_si128(at(a)), at(b), 1);
    const __m128i hi = _mm_insert_epi64(_mm_cvtsi64_si128(at(c)), at(d), 1);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The bilinear samples of four pixels (see pairedSamples) from the pairs at o[p] in the rows
// at base and base1.
KELP_AVX2 KELP_SPAN_INLINE inline __m256i pairSample(const uint8_t* base, const uint8_t* base1,
                                                     const int32_t* o, std::array<int, 4> p,
                                                     __m256i fu, __m256i fv, __m256i left,
                                                     __m256i right) {
    const __m256i r0 = pairs4(base, o, p[0], p[1], p[2], p[3]);
    const __m256i r1 = pairs4(base1, o, p[0], p[1], p[2], p[3]);
    const __m256i upper = lerp9(_mm256_shuffle_epi8(r0, left), _mm256_shuffle_epi8(r0, right), fu);
    const __m256i lower = lerp9(_mm256_shuffle_epi8(r1, left), _mm256_shuffle_epi8(r1, right), fu);
    return lerp9(upper, lower, fv);
}

// The bilinear samples of eight pixels whose texels at the byte offsets top have a right
// neighbour within eight bytes and a lower neighbour one pitch on (none is in the last column or
// row): each row's pair is one read, the left and right texels are spread to 16-bit channels
// straight from it. The samples come out as the unpacked halves of the per-texel reads (pixels
// 0, 1 | 4, 5 and 2, 3 | 6, 7); the alpha channel of a 24-bit texel is left 0 here, where the
// per-texel reads make it 255: neither the copy nor the opacity fade of a 24-bit source reads
// it.
template <bool Argb>
KELP_AVX2 KELP_SPAN_INLINE inline void
pairedSamples(const uint8_t* base, int32_t pitch, __m256i top, __m256i fuLo, __m256i fuHi,
              __m256i fvLo, __m256i fvHi, __m256i& sampleLo, __m256i& sampleHi) {
    constexpr int8_t z = -1;
    const __m256i left = Argb ? _mm256_setr_epi8(0, z, 1, z, 2, z, 3, z, 8, z, 9, z, 10, z, 11, z,
                                                 0, z, 1, z, 2, z, 3, z, 8, z, 9, z, 10, z, 11, z)
                              : _mm256_setr_epi8(0, z, 1, z, 2, z, z, z, 8, z, 9, z, 10, z, z, z, 0,
                                                 z, 1, z, 2, z, z, z, 8, z, 9, z, 10, z, z, z);
    const __m256i right = Argb
                              ? _mm256_setr_epi8(4, z, 5, z, 6, z, 7, z, 12, z, 13, z, 14, z, 15, z,
                                                 4, z, 5, z, 6, z, 7, z, 12, z, 13, z, 14, z, 15, z)
                              : _mm256_setr_epi8(3, z, 4, z, 5, z, z, z, 11, z, 12, z, 13, z, z, z,
                                                 3, z, 4, z, 5, z, z, z, 11, z, 12, z, 13, z, z, z);
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), top);
    const uint8_t* base1 = base + pitch;
    sampleLo = pairSample(base, base1, o, {0, 1, 4, 5}, fuLo, fvLo, left, right);
    sampleHi = pairSample(base, base1, o, {2, 3, 6, 7}, fuHi, fvHi, left, right);
}

// Asks for the texels ahead of the block whose texel offsets are off: those of every
// laneStep-th pixel (see Lookahead). Whatever the step, the addresses stay inside the source.
KELP_AVX2 KELP_SPAN_INLINE inline void prefetchAhead(const uint8_t* base, __m256i off,
                                                     const Lookahead& ahead) {
    const __m256i at =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(off, _mm256_set1_epi32(ahead.step)),
                                          _mm256_setzero_si256()),
                         _mm256_set1_epi32(ahead.lastStart));
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), at);
    for (int m = 0; m < 8; m += ahead.laneStep) {
        const uint8_t* texel = base + uint32_t(o[m]);
        _mm_prefetch(reinterpret_cast<const char*>(texel + ahead.twoBelow), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(texel + ahead.threeBelow), _MM_HINT_T0);
    }
}

enum class Rule { Copy, FadeAlpha, FadeOpacity, FadeAlphaOpacity };

template <int32_t Index, bool Gather>
KELP_AVX2 KELP_SPAN_INLINE inline void sample8(uint8_t* dst, __m256 vs, __m256 vt,
                                               const BatchSource& src, const Lookahead& ahead) {
    constexpr bool argb = (Index & 1) != 0;
    constexpr bool bilinear = (Index & 4) != 0;
    constexpr bool opacity = (Index & 8) != 0;
    constexpr int32_t bytes = argb ? 4 : 3;
    constexpr Rule rule = !argb ? (opacity ? Rule::FadeOpacity : Rule::Copy)
                                : (opacity ? Rule::FadeAlphaOpacity : Rule::FadeAlpha);
    const __m256 hiS = _mm256_set1_ps(src.maxS);
    const __m256 hiT = _mm256_set1_ps(src.maxT);
    const __m256i pitch = _mm256_set1_epi32(src.pitch);
    const __m256i last = _mm256_set1_epi32(src.width - 1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sampleLo, sampleHi;
    if constexpr (!bilinear) {
        const __m256i i = clampTrunc8(vs, hiS);
        const __m256i j = clampTrunc8(vt, hiT);
        const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(j, pitch),
                                             _mm256_mullo_epi32(i, _mm256_set1_epi32(bytes)));
        if (ahead.on) {
            prefetchAhead(src.pixels, off, ahead);
        }
        const __m256i texel = gather8<argb, Gather>(src.pixels, off, i, last);
        if constexpr (rule == Rule::Copy) {
            storeRgb8(dst, texel); // the texels as they are
            return;
        }
        sampleLo = _mm256_unpacklo_epi8(texel, zero);
        sampleHi = _mm256_unpackhi_epi8(texel, zero);
    } else {
        const __m256 half = _mm256_set1_ps(256.0f);
        const __m256i P = clampTrunc8(_mm256_sub_ps(vs, half), hiS);
        const __m256i Q = clampTrunc8(_mm256_sub_ps(vt, half), hiT);
        const __m256i mask9 = _mm256_set1_epi32(511);
        const __m256i i = _mm256_srai_epi32(P, 9);
        const __m256i j = _mm256_srai_epi32(Q, 9);
        const __m256i fu = _mm256_and_si256(P, mask9);
        const __m256i fv = _mm256_and_si256(Q, mask9);
        // The right and lower neighbours; in the last column (row) the weight is 0, and the
        // texel itself stands in for the one beyond.
        const __m256i i1 = _mm256_sub_epi32(i, _mm256_cmpgt_epi32(last, i));
        const __m256i j1 =
            _mm256_sub_epi32(j, _mm256_cmpgt_epi32(_mm256_set1_epi32(src.height - 1), j));
        const __m256i bytesV = _mm256_set1_epi32(bytes);
        const __m256i row0 = _mm256_mullo_epi32(j, pitch);
        const __m256i row1 = _mm256_mullo_epi32(j1, pitch);
        const __m256i c0 = _mm256_mullo_epi32(i, bytesV);
        if (ahead.on) {
            prefetchAhead(src.pixels, _mm256_add_epi32(row0, c0), ahead);
        }
        __m256i fuLo, fuHi, fvLo, fvHi;
        spreadWeights(fu, fuLo, fuHi);
        spreadWeights(fv, fvLo, fvHi);
        // Away from the last columns, eight bytes at a texel hold it and its right neighbour and
        // stay inside the texel's row: one read per row gives both texels of a pixel there.
        // Above the last row, the lower texels are a pitch on from the upper ones.
        const __m256i edge = _mm256_or_si256(
            _mm256_cmpgt_epi32(i, _mm256_set1_epi32(src.width - (bytes + 7) / bytes)),
            _mm256_cmpeq_epi32(j, j1));
        if (_mm256_testz_si256(edge, edge)) {
            pairedSamples<argb>(src.pixels, src.pitch, _mm256_add_epi32(row0, c0), fuLo, fuHi, fvLo,
                                fvHi, sampleLo, sampleHi);
        } else {
            const __m256i c1 = _mm256_mullo_epi32(i1, bytesV);
            const __m256i t00 =
                gather8<argb, Gather>(src.pixels, _mm256_add_epi32(row0, c0), i, last);
            const __m256i t10 =
                gather8<argb, Gather>(src.pixels, _mm256_add_epi32(row0, c1), i1, last);
            const __m256i t01 =
                gather8<argb, Gather>(src.pixels, _mm256_add_epi32(row1, c0), i, last);
            const __m256i t11 =
                gather8<argb, Gather>(src.pixels, _mm256_add_epi32(row1, c1), i1, last);
            const __m256i topLo =
                lerp9(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t10, zero), fuLo);
            const __m256i topHi =
                lerp9(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t10, zero), fuHi);
            const __m256i botLo =
                lerp9(_mm256_unpacklo_epi8(t01, zero), _mm256_unpacklo_epi8(t11, zero), fuLo);
            const __m256i botHi =
                lerp9(_mm256_unpackhi_epi8(t01, zero), _mm256_unpackhi_epi8(t11, zero), fuHi);
            sampleLo = lerp9(topLo, botLo, fvLo);
            sampleHi = lerp9(topHi, botHi, fvHi);
        }
    }
    if constexpr (rule == Rule::Copy) {
        storeRgb8(dst, _mm256_packus_epi16(sampleLo, sampleHi));
        return;
    }
    constexpr int mode = rule == Rule::FadeAlpha ? 0 : (rule == Rule::FadeAlphaOpacity ? 1 : 2);
    fadeInto<mode>(dst, sampleLo, sampleHi, _mm256_set1_epi16(int16_t(src.opacity)));
}

// The positions of a span eight at a time, with the bits of one float addition per pixel (see
// planSteps).
class ExactSteps {
public:
    KELP_AVX2 ExactSteps(float p, float d) : p_(p), d_(d) { plan(); }

    // The next eight positions; afterwards the position is that of the ninth.
    KELP_AVX2 KELP_SPAN_INLINE inline __m256 next8() {
        if (safeBlocks_ > 0) {
            --safeBlocks_;
            const __m256 q = _mm256_castsi256_ps(bits_);
            bits_ = _mm256_add_epi32(bits_, step_);
            return q;
        }
        return stepped8();
    }

    // The position of the next pixel.
    KELP_AVX2 float position() const {
        return linear_ ? bitsToFloat(uint32_t(_mm256_cvtsi256_si32(bits_))) : p_;
    }

    // The blocks next8() will form from the bits before it plans again, and the bits of the
    // next block and their step per block (see stepBlocks).
    int64_t safeBlocks() const { return safeBlocks_; }
    KELP_AVX2 __m256i bits() const { return bits_; }
    KELP_AVX2 __m256i step() const { return step_; }
    // After that many such blocks formed elsewhere, whose next bits are next.
    KELP_AVX2 void skip(int64_t blocks, __m256i next) {
        safeBlocks_ -= blocks;
        bits_ = next;
    }

private:
    // Eight positions one addition at a time, where the next block leaves the binade (or the
    // positions are not of the linear kind at all); then the stepping is planned again.
    KELP_AVX2 __m256 stepped8() {
        if (linear_) {
            p_ = position();
        }
        float q[8];
        for (float& v : q) {
            v = p_;
            p_ += d_;
        }
        plan();
        return _mm256_setr_ps(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
    }

    KELP_AVX2 void plan() {
        const StepPlan plan = planSteps(p_, d_, 8);
        linear_ = plan.linear;
        safeBlocks_ = plan.safeBlocks;
        if (!linear_) {
            return;
        }
        bits_ = _mm256_add_epi32(_mm256_set1_epi32(int32_t(plan.bits)),
                                 _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                    _mm256_set1_epi32(plan.perPixel)));
        step_ = _mm256_set1_epi32(8 * plan.perPixel);
    }

    float p_, d_;
    bool linear_ = false;
    int64_t safeBlocks_ = 0;
    // In the linear kind: the bits of the next block's positions, and their step per block.
    __m256i bits_{}, step_{};
};

// Calls block(positions) for each block of eight of count pixels, positions[i] holding the
// block's eight positions from steps[i], and returns the pixels done (a multiple of eight).
// While every stepper stays in its binade the blocks are formed from copies of their state in
// locals: the stepper objects themselves are reached through pointers that the destination's
// stores could alias, which would send every block's state through memory.
template <size_t N, typename Block>
KELP_AVX2 KELP_SPAN_INLINE inline size_t
stepBlocks(size_t count, const std::array<ExactSteps*, N>& steps, Block&& block) {
    size_t k = 0;
    while (k + 8 <= count) {
        int64_t run = int64_t((count - k) / 8);
        for (const ExactSteps* stepper : steps) {
            run = std::min(run, stepper->safeBlocks());
        }
        __m256 at[N];
        if (run <= 0) {
            for (size_t i = 0; i < N; ++i) {
                at[i] = steps[i]->next8();
            }
            block(at);
            k += 8;
            continue;
        }
        __m256i bits[N], step[N];
        for (size_t i = 0; i < N; ++i) {
            bits[i] = steps[i]->bits();
            step[i] = steps[i]->step();
        }
        for (int64_t b = 0; b < run; ++b) {
            for (size_t i = 0; i < N; ++i) {
                at[i] = _mm256_castsi256_ps(bits[i]);
                bits[i] = _mm256_add_epi32(bits[i], step[i]);
            }
            block(at);
        }
        for (size_t i = 0; i < N; ++i) {
            steps[i]->skip(run, bits[i]);
        }
        k += size_t(run) * 8;
    }
    return k;
}

template <int32_t Index, bool Gather>
KELP_AVX2 size_t rgbAffineRun8(uint8_t* dst, size_t count, float& s, float ds, float& t, float dt,
                               const BatchSource& source) {
    // A copy the destination's stores cannot alias: its fields stay in registers.
    const BatchSource src = source;
    constexpr bool bilinear = (Index & 4) != 0;
    constexpr int32_t bytes = (Index & 1) != 0 ? 4 : 3;
    constexpr float scale = bilinear ? 1.0f / 512.0f : 1.0f; // positions to texels
    const Lookahead ahead(src, bytes, ds * scale, dt * scale, Lookahead::kAheadNarrow);
    ExactSteps ps(s, ds), pt(t, dt);
    const size_t k = stepBlocks<2>(count, {&ps, &pt}, [&](const __m256* at) KELP_AVX2_BLOCK {
        sample8<Index, Gather>(dst, at[0], at[1], src, ahead);
        dst += 24;
    });
    s = ps.position();
    t = pt.position();
    return k;
}

// The perspective form: w, u and v step one float addition per pixel (formed eight at a time
// as above), and each position is u / w, v / w through the exactly rounded reciprocal.
template <int32_t Index, bool Gather>
KELP_AVX2 size_t rgbPerspectiveRun8(uint8_t* dst, size_t count, float& w, float dw, float& u,
                                    float du, float& v, float dv, const BatchSource& source) {
    const BatchSource src = source;
    ExactSteps pw(w, dw), pu(u, du), pv(v, dv);
    const Lookahead none;
    const __m256 one = _mm256_set1_ps(1.0f);
    const size_t k = stepBlocks<3>(count, {&pw, &pu, &pv}, [&](const __m256* at) KELP_AVX2_BLOCK {
        const __m256 q = _mm256_div_ps(one, at[0]);
        sample8<Index, Gather>(dst, _mm256_mul_ps(at[1], q), _mm256_mul_ps(at[2], q), src, none);
        dst += 24;
    });
    w = pw.position();
    u = pu.position();
    v = pv.position();
    return k;
}

// Sixteen pixels a step as far as they go, then eight. The sixteen-pixel forms serve the
// bilinear indices; without interpolation the texel reads, one per pixel at either width,
// take most of the time and sixteen pixels a step gain nothing.
template <int32_t Index, bool Gather>
size_t rgbAffineRunWide(uint8_t* dst, size_t count, float& s, float ds, float& t, float dt,
                        const BatchSource& source) {
    const size_t k = wide::affineRun<Index, Gather>(dst, count, s, ds, t, dt, source);
    return k + rgbAffineRun8<Index, Gather>(dst + k * 3, count - k, s, ds, t, dt, source);
}

// pick(std::integral_constant<int32_t, I>) for the span indices with a 24-bit destination
// (0, 1, 4, 5, 8, 9, 12, 13), null for the others and where the AVX2 forms may not run.
template <typename Pick>
auto byIndex(int32_t index, Pick pick) -> decltype(pick(std::integral_constant<int32_t, 0>{})) {
    if (!available()) {
        return nullptr;
    }
    switch (index) {
    case 0:
        return pick(std::integral_constant<int32_t, 0>{});
    case 1:
        return pick(std::integral_constant<int32_t, 1>{});
    case 4:
        return pick(std::integral_constant<int32_t, 4>{});
    case 5:
        return pick(std::integral_constant<int32_t, 5>{});
    case 8:
        return pick(std::integral_constant<int32_t, 8>{});
    case 9:
        return pick(std::integral_constant<int32_t, 9>{});
    case 12:
        return pick(std::integral_constant<int32_t, 12>{});
    case 13:
        return pick(std::integral_constant<int32_t, 13>{});
    default:
        return nullptr;
    }
}

} // namespace

PerspectiveRun rgbPerspectiveRun(int32_t index) {
    return byIndex(index, [](auto i) {
        constexpr int32_t I = decltype(i)::value;
        return useHardwareGather ? &rgbPerspectiveRun8<I, true> : &rgbPerspectiveRun8<I, false>;
    });
}

AffineRun rgbAffineRun(int32_t index) {
    return byIndex(index, [](auto i) -> AffineRun {
        constexpr int32_t I = decltype(i)::value;
        if constexpr ((I & 4) != 0) {
            if (useWideBlocks != 0) {
                return useHardwareGather ? &rgbAffineRunWide<I, true> : &rgbAffineRunWide<I, false>;
            }
        }
        return useHardwareGather ? &rgbAffineRun8<I, true> : &rgbAffineRun8<I, false>;
    });
}

namespace {
KELP_AVX2 void exactSteps8(float p, float d, float* out, size_t count) {
    ExactSteps steps(p, d);
    float* to = out;
    size_t k = stepBlocks<1>(count, {&steps}, [&](const __m256* at) KELP_AVX2_BLOCK {
        _mm256_storeu_ps(to, at[0]);
        to += 8;
    });
    float rest = steps.position();
    for (; k < count; ++k) {
        out[k] = rest;
        rest += d;
    }
}
} // namespace

bool exactSteps(float p, float d, float* out, size_t count) {
    if (!available()) {
        return false;
    }
    const size_t k = useWideBlocks != 0 ? wide::exactSteps(p, d, out, count) : 0;
    exactSteps8(p, d, out + k, count - k);
    return true;
}

bool batchServes(const BatchSource& source, int32_t bytesPerTexel) {
    const int64_t reach =
        int64_t(source.pitch < 0 ? -int64_t(source.pitch) : source.pitch) * source.height +
        int64_t(source.width) * bytesPerTexel;
    return source.width >= 2 && source.height >= 1 && reach < (int64_t(1) << 31);
}

size_t fadeRgbFromArgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op,
                       bool withOpacity) {
    const size_t k =
        useWideBlocks != 0 ? wide::fadeRgbFromArgb(dst, src, count, op, withOpacity) : 0;
    dst += k * 3;
    src += k * 4;
    return k + (withOpacity ? fadeRows<1>(dst, src, count - k, op)
                            : fadeRows<0>(dst, src, count - k, op));
}
size_t fadeRgbFromRgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op) {
    const size_t k = useWideBlocks != 0 ? wide::fadeRgbFromRgb(dst, src, count, op) : 0;
    return k + fadeRows<2>(dst + k * 3, src + k * 3, count - k, op);
}
size_t copyArgbFromRgb(uint8_t* dst, const uint8_t* src, size_t count) {
    return copyRows(dst, src, count);
}
#else
AffineRun rgbAffineRun(int32_t) {
    return nullptr;
}
PerspectiveRun rgbPerspectiveRun(int32_t) {
    return nullptr;
}
bool exactSteps(float, float, float*, size_t) {
    return false;
}
bool batchServes(const BatchSource&, int32_t) {
    return false;
}
size_t fadeRgbFromArgb(uint8_t*, const uint8_t*, size_t, int32_t, bool) {
    return 0;
}
size_t fadeRgbFromRgb(uint8_t*, const uint8_t*, size_t, int32_t) {
    return 0;
}
size_t copyArgbFromRgb(uint8_t*, const uint8_t*, size_t) {
    return 0;
}
#endif

} // namespace kelp::gl::spanblock
