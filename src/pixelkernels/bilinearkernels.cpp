/*
 * Bilinear resampling for the transformed draw. Each drawn row is built by resampling one or two
 * source rows horizontally through the column table, then mixing them vertically by the row
 * table's weight. The sampled row is handed to a write step that copies, blends or composites it
 * onto the destination. Sampling comes in a one-channel-at-a-time form and an SSE2 form with the
 * same arithmetic. The macros at the end pair them as the ...Mmx and ...MmxScalar entry points,
 * each matched with the row operations of the same kind. The buffered driver also keeps resampled
 * source rows in two caller buffers across drawn rows.
 */
#include "pixelkernels/bilinearkernels.h"

#include "pixelkernels/lanemath.h"
#include "pixelkernels/rowops.h"

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace kelp::image {

using namespace lanes;

namespace {

// The sampling steps one channel at a time.
struct SampleScalar {
    using Rows = RowOpsScalar;

    // Each columns entry is 16.16: the high half is the source column and the low half is the
    // weight of its right neighbour. For example, 0x00038000 mixes pixels 3 and 4 halfway. Bytes
    // is the pixel size, 3 or 4, and every byte, alpha included, is mixed on its own.
    template <int Bytes>
    static void resample(uint8_t* out, int32_t n, const uint8_t* row, const int32_t* columns) {
        for (int32_t i = 0; i < n; ++i, out += Bytes) {
            const int32_t e = columns[i];
            const uint8_t* p = row + ptrdiff_t(e >> 16) * Bytes;
            const uint16_t f = uint16_t(e & 0xFFFF);
            // A zero weight copies the pixel and never reads p + Bytes, so a last column clamped
            // to the source edge stays inside the row.
            if (f == 0) {
                std::memcpy(out, p, Bytes);
                continue;
            }
            for (int c = 0; c < Bytes; ++c) {
                out[c] = bilinearMixLane(p[c], p[c + Bytes], f);
            }
        }
    }

    // Mixes two equal-length byte rows with one weight; this is the vertical step between two
    // resampled rows.
    static void mix(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes, uint16_t f) {
        for (int32_t i = 0; i < bytes; ++i) {
            out[i] = bilinearMixLane(a[i], b[i], f);
        }
    }
};

#if KELP_KERNELS_SSE2

// mix on eight 16-bit lanes: p + high(diff * f) with the unsigned high product corrected by f
// where the difference is negative.
inline __m128i mixLanes(__m128i p16, __m128i q16, __m128i f16) {
    // The lanes hold 0..255 widened to 16 bits, so the signed compare is exact. mulhi reads a
    // negative diff as diff + 65536, and subtracting f removes the extra f that adds. Example: p
    // 200, q 100, f 1 gives mulhi 0, then -1, and 200 - 1 = 199, which is p plus the floor of -100
    // / 65536.
    const __m128i diff = _mm_sub_epi16(q16, p16);
    const __m128i negative = _mm_cmpgt_epi16(p16, q16);
    const __m128i high = _mm_sub_epi16(_mm_mulhi_epu16(diff, f16), _mm_and_si128(negative, f16));
    return _mm_add_epi16(p16, high);
}

// Gathers one pixel into the low bytes of a 32-bit value. The 3-byte form reads exactly three
// bytes and leaves the top byte zero.
template <int Bytes>
inline uint32_t loadPixel(const uint8_t* p) {
    if constexpr (Bytes == 4) {
        return load32(p);
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
}

struct SampleSimd {
    using Rows = RowOpsSimd;

    template <int Bytes>
    static void resample(uint8_t* out, int32_t n, const uint8_t* row, const int32_t* columns) {
        const __m128i z = _mm_setzero_si128();
        int32_t i = 0;
        // Handles four columns per step. The scalar tail takes the remaining 0..3 columns with the
        // same arithmetic, so the output does not depend on where the split falls.
        for (; i + 4 <= n; i += 4, out += 4 * Bytes) {
            uint32_t p[4], q[4];
            uint16_t f[4];
            for (int k = 0; k < 4; ++k) {
                const int32_t e = columns[i + k];
                const uint8_t* s = row + ptrdiff_t(e >> 16) * Bytes;
                f[k] = uint16_t(e & 0xFFFF);
                p[k] = loadPixel<Bytes>(s);
                // With f 0 the neighbour is not loaded. q = p, and mixLanes with f 0 returns p,
                // which matches the scalar copy.
                q[k] = f[k] != 0 ? loadPixel<Bytes>(s + Bytes) : p[k];
            }
            const __m128i pv = _mm_setr_epi32(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
            const __m128i qv = _mm_setr_epi32(int(q[0]), int(q[1]), int(q[2]), int(q[3]));
            // Unpacking widens pixels 0 and 1 (low) and pixels 2 and 3 (high) to four 16-bit lanes
            // each, so each weight is repeated across its pixel's four lanes.
            const __m128i fLo = _mm_setr_epi16(short(f[0]), short(f[0]), short(f[0]), short(f[0]),
                                               short(f[1]), short(f[1]), short(f[1]), short(f[1]));
            const __m128i fHi = _mm_setr_epi16(short(f[2]), short(f[2]), short(f[2]), short(f[2]),
                                               short(f[3]), short(f[3]), short(f[3]), short(f[3]));
            const __m128i lo = mixLanes(_mm_unpacklo_epi8(pv, z), _mm_unpacklo_epi8(qv, z), fLo);
            const __m128i hi = mixLanes(_mm_unpackhi_epi8(pv, z), _mm_unpackhi_epi8(qv, z), fHi);
            // Results lie in 0..255, so the saturating pack only narrows. 4-byte pixels store all
            // 16 bytes. 3-byte pixels go through packRgb and store12, which matches the advance of
            // 4 * Bytes = 12.
            const __m128i packed = _mm_packus_epi16(lo, hi);
            if constexpr (Bytes == 4) {
                store16(out, packed);
            } else {
                store12(out, packRgb(packed));
            }
        }
        // The tail continues at column i, with out already past the vector groups.
        SampleScalar::resample<Bytes>(out, n - i, row, columns + i);
    }

    static void mix(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes, uint16_t f) {
        const __m128i z = _mm_setzero_si128();
        const __m128i f16 = _mm_set1_epi16(short(f));
        int32_t i = 0;
        // Works sixteen bytes at a time regardless of pixel boundaries, because every byte mixes
        // with the same weight. A tail of fewer than 16 bytes goes to the scalar mix.
        for (; i + 16 <= bytes; i += 16) {
            const __m128i av = load16(a + i);
            const __m128i bv = load16(b + i);
            const __m128i lo = mixLanes(_mm_unpacklo_epi8(av, z), _mm_unpacklo_epi8(bv, z), f16);
            const __m128i hi = mixLanes(_mm_unpackhi_epi8(av, z), _mm_unpackhi_epi8(bv, z), f16);
            store16(out + i, _mm_packus_epi16(lo, hi));
        }
        SampleScalar::mix(out + i, a + i, b + i, bytes - i, f);
    }
};

#else
using SampleSimd = SampleScalar;
#endif

// Writes of a row of n sampled pixels v onto the destination row d.
template <typename Rows>
struct Write {
    static void copyRgb(uint8_t* d, const uint8_t* v, int32_t n) {
        std::memcpy(d, v, size_t(n) * 3);
    }
    static void argbOverRgb(uint8_t* d, const uint8_t* v, int32_t n) {
        // Passes 256 as the opacity so that the alpha scaling (va * 256) >> 8 leaves va unchanged,
        // with copyOpaque false.
        Rows::blendArgbOverRgb(d, v, n, 256, false);
    }
    static void rgbToArgb(uint8_t* d, const uint8_t* v, int32_t n) {
        Rows::rgbToArgbOpaque(d, v, n);
    }
    static void compositeArgb(uint8_t* d, const uint8_t* v, int32_t n) {
        Rows::compositeArgb(d, v, n);
    }
    // The opacity writers return lambdas that capture the masked opacity o, so the same drivers
    // serve plain and opacity writes. This one blends 3 * n bytes of d toward v in place, with d
    // as both the first input and the output.
    static auto rgbOpacity(int32_t o) {
        return [o](uint8_t* d, const uint8_t* v, int32_t n) { Rows::lerpBytes(d, d, v, 3 * n, o); };
    }
    static auto argbOverRgbOpacity(int32_t o) {
        return [o](uint8_t* d, const uint8_t* v, int32_t n) {
            Rows::blendArgbOverRgb(d, v, n, o, false);
        };
    }
    static auto compositeRgbOpacity(int32_t o) {
        return
            [o](uint8_t* d, const uint8_t* v, int32_t n) { Rows::compositeRgbOpacity(d, v, n, o); };
    }
    static auto compositeArgbOpacity(int32_t o) {
        return [o](uint8_t* d, const uint8_t* v, int32_t n) {
            Rows::compositeArgbOpacity(d, v, n, o);
        };
    }
};

// Every drawn row sampled afresh from its two source rows.
template <typename Ops, int SrcBytes, typename WriteFn>
void bilinearDirect(KELP_BILINEAR_ARGS, WriteFn write) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // Empty areas return before any allocation. The three scratch rows of w * SrcBytes bytes
    // (upper resample, lower resample and their mix) are allocated on every call.
    const size_t rowBytes = size_t(w) * SrcBytes;
    std::vector<uint8_t> a(rowBytes), b(rowBytes), v(rowBytes);
    for (int32_t j = 0; j < h; ++j) {
        // Each rows entry is 16.16 like the column entries: iy is the upper source row and f is
        // the weight of row iy + 1.
        const int32_t e = rows[j];
        const int32_t iy = e >> 16;
        const uint16_t f = uint16_t(e & 0xFFFF);
        Ops::template resample<SrcBytes>(a.data(), w, rowAt(src, srcPitch, iy), columns);
        const uint8_t* out = a.data();
        // Row iy + 1 is read only for a nonzero weight, so a last row clamped to weight 0 never
        // reads past the source.
        if (f != 0) {
            Ops::template resample<SrcBytes>(b.data(), w, rowAt(src, srcPitch, iy + 1), columns);
            Ops::mix(v.data(), a.data(), b.data(), int32_t(rowBytes), f);
            out = v.data();
        }
        write(rowAt(dst, dstPitch, j), out, w);
    }
}

// The same pixels with horizontally resampled rows kept in the caller's two buffers.
template <typename Ops, int SrcBytes, typename WriteFn>
void bilinearBuffered(KELP_BILINEAR_ARGS, uint8_t* buffer0, uint8_t* buffer1, WriteFn write) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // Each caller buffer must hold at least w * SrcBytes bytes; only the mixed row v is allocated
    // here.
    const int32_t rowBytes = w * SrcBytes;
    std::vector<uint8_t> v(static_cast<size_t>(rowBytes));
    // Invariant between drawn rows: first holds source row last, resampled. second holds row last
    // + 1 whenever lastF was nonzero.
    uint8_t* first = buffer0;
    uint8_t* second = buffer1;
    // int64 max can never equal an int32 iy, so the first drawn row always resamples.
    int64_t last = std::numeric_limits<int64_t>::max();
    uint16_t lastF = 0;
    for (int32_t j = 0; j < h; ++j) {
        const int32_t e = rows[j];
        const int32_t iy = e >> 16;
        const uint16_t f = uint16_t(e & 0xFFFF);
        if (iy != last) {
            // When the source row moves down by exactly one after a mixed row, second already
            // holds row iy. Swapping the pointers reuses it, and the stale buffer becomes the one
            // to refill. Any other change of iy resamples first afresh.
            if (last != std::numeric_limits<int64_t>::max() && iy == last + 1 && lastF != 0) {
                std::swap(first, second);
            } else {
                Ops::template resample<SrcBytes>(first, w, rowAt(src, srcPitch, iy), columns);
            }
        }
        // The lower row is needed only for a nonzero weight. It is already in second when iy is
        // unchanged and the previous row also mixed. Example with nonzero weights and iy 5, 5, 6:
        // the first row resamples rows 5 and 6, the second reuses both, and the third swaps and
        // resamples only row 7.
        if (f != 0 && !(iy == last && lastF != 0)) {
            Ops::template resample<SrcBytes>(second, w, rowAt(src, srcPitch, iy + 1), columns);
        }
        // These are updated after both tests, which compare against the previous drawn row.
        last = iy;
        lastF = f;
        const uint8_t* out = first;
        if (f != 0) {
            Ops::mix(v.data(), first, second, rowBytes, f);
            out = v.data();
        }
        write(rowAt(dst, dstPitch, j), out, w);
    }
}

// Forwards the KELP_BILINEAR_ARGS parameters by name, in the same order.
#define KELP_BILINEAR_PASS dst, dstPitch, w, h, src, srcPitch, columns, rows

// Each use defines the SSE2-sampled ...Mmx and the per-channel ...MmxScalar entry points. W names
// the Write over the matching row operations, so writeExpr picks its writer through W and the
// sampling and writing share one form. Without SSE2 both bodies are the same.
#define KELP_DEFINE_BILINEAR(name, Bytes, writeExpr)                                               \
    void name##Mmx(KELP_BILINEAR_ARGS) {                                                           \
        using W = Write<SampleSimd::Rows>;                                                         \
        bilinearDirect<SampleSimd, Bytes>(KELP_BILINEAR_PASS, writeExpr);                          \
    }                                                                                              \
    void name##MmxScalar(KELP_BILINEAR_ARGS) {                                                     \
        using W = Write<SampleScalar::Rows>;                                                       \
        bilinearDirect<SampleScalar, Bytes>(KELP_BILINEAR_PASS, writeExpr);                        \
    }
// The opacity is reduced to its low byte as o, which writeExpr can capture.
#define KELP_DEFINE_BILINEAR_OPACITY(name, Bytes, writeExpr)                                       \
    void name##Mmx(KELP_BILINEAR_ARGS, int32_t opacity) {                                          \
        using W = Write<SampleSimd::Rows>;                                                         \
        const int32_t o = opacity & 0xFF;                                                          \
        bilinearDirect<SampleSimd, Bytes>(KELP_BILINEAR_PASS, writeExpr);                          \
    }                                                                                              \
    void name##MmxScalar(KELP_BILINEAR_ARGS, int32_t opacity) {                                    \
        using W = Write<SampleScalar::Rows>;                                                       \
        const int32_t o = opacity & 0xFF;                                                          \
        bilinearDirect<SampleScalar, Bytes>(KELP_BILINEAR_PASS, writeExpr);                        \
    }
// The same pair over the buffered driver, passing the caller's two row buffers through.
#define KELP_DEFINE_BILINEAR_ROWS(name, Bytes, writeExpr)                                          \
    void name##Mmx(KELP_BILINEAR_ARGS, uint8_t* buffer0, uint8_t* buffer1) {                       \
        using W = Write<SampleSimd::Rows>;                                                         \
        bilinearBuffered<SampleSimd, Bytes>(KELP_BILINEAR_PASS, buffer0, buffer1, writeExpr);      \
    }                                                                                              \
    void name##MmxScalar(KELP_BILINEAR_ARGS, uint8_t* buffer0, uint8_t* buffer1) {                 \
        using W = Write<SampleScalar::Rows>;                                                       \
        bilinearBuffered<SampleScalar, Bytes>(KELP_BILINEAR_PASS, buffer0, buffer1, writeExpr);    \
    }
#define KELP_DEFINE_BILINEAR_ROWS_OPACITY(name, Bytes, writeExpr)                                  \
    void name##Mmx(KELP_BILINEAR_ARGS, int32_t opacity, uint8_t* buffer0, uint8_t* buffer1) {      \
        using W = Write<SampleSimd::Rows>;                                                         \
        const int32_t o = opacity & 0xFF;                                                          \
        bilinearBuffered<SampleSimd, Bytes>(KELP_BILINEAR_PASS, buffer0, buffer1, writeExpr);      \
    }                                                                                              \
    void name##MmxScalar(KELP_BILINEAR_ARGS, int32_t opacity, uint8_t* buffer0,                    \
                         uint8_t* buffer1) {                                                       \
        using W = Write<SampleScalar::Rows>;                                                       \
        const int32_t o = opacity & 0xFF;                                                          \
        bilinearBuffered<SampleScalar, Bytes>(KELP_BILINEAR_PASS, buffer0, buffer1, writeExpr);    \
    }

} // namespace

// Bytes is the source pixel size the sampler reads: 3 for 24-bit sources and 4 for 32-bit ones.
// The destination layout is the writer's concern.
KELP_DEFINE_BILINEAR(bilinearRgb24, 3, W::copyRgb)
KELP_DEFINE_BILINEAR(bilinearArgb32OverRgb24, 4, W::argbOverRgb)
KELP_DEFINE_BILINEAR(bilinearRgb24ToArgb32, 3, W::rgbToArgb)
KELP_DEFINE_BILINEAR(bilinearCompositeArgb32, 4, W::compositeArgb)
KELP_DEFINE_BILINEAR_OPACITY(bilinearRgb24Opacity, 3, W::rgbOpacity(o))
KELP_DEFINE_BILINEAR_OPACITY(bilinearArgb32OverRgb24Opacity, 4, W::argbOverRgbOpacity(o))
KELP_DEFINE_BILINEAR_OPACITY(bilinearCompositeRgb24Opacity, 3, W::compositeRgbOpacity(o))
KELP_DEFINE_BILINEAR_OPACITY(bilinearCompositeArgb32Opacity, 4, W::compositeArgbOpacity(o))

KELP_DEFINE_BILINEAR_ROWS(bilinearRowsRgb24, 3, W::copyRgb)
KELP_DEFINE_BILINEAR_ROWS(bilinearRowsArgb32OverRgb24, 4, W::argbOverRgb)
KELP_DEFINE_BILINEAR_ROWS_OPACITY(bilinearRowsRgb24Opacity, 3, W::rgbOpacity(o))
KELP_DEFINE_BILINEAR_ROWS_OPACITY(bilinearRowsArgb32OverRgb24Opacity, 4, W::argbOverRgbOpacity(o))

} // namespace kelp::image
