/*
 * Implements span kernels for indices 0 to 15 as a single template, span<Index, Depth, Simd>,
 * instantiated into four tables: SIMD and scalar reference, each with and without the depth test.
 * A span first checks its bounds, sends oversized sources to the portable dispatcher and picks a
 * form with chooseSseSpanForm. It then steps texture positions in float (perspective and affine,
 * with clamped truncation per pixel) or in 17-bit fixed point along one source row (row form). For
 * the row form, splitSpanRuns leaves the clamping to the lead and trail runs, and the inside run
 * may go to byte copies, byte-wise fades or the eight-pixel AVX2 blocks. Every drawn pixel passes
 * DepthCursor and then writePixel or its lane twin.
 */
#include "raster/ssespans.h"

#include "raster/spanblocksavx2.h"
#include "raster/spankernels.inl"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELP_SPAN_SSE2 1
#else
#define KELP_SPAN_SSE2 0
#endif

namespace kelp::gl {

// Splits like splitRowRuns, but treats a negative limit as 0 and records the clamped value of each
// outer run. Example: position -3, step 2, count 6, limit 4. lead = (3 + 2 - 1) / 2 = 2 at value
// 0, p becomes 1, inside = min(4, 3 / 2 + 1) = 2 starting at 1 (columns 1 and 3), p becomes 5, and
// trail = 2 at value 4.
void splitSpanRuns(int32_t position, int32_t step, uint32_t count, int32_t limit,
                   SpanRunSplit& out) {
    out = SpanRunSplit{};
    const int64_t n = count;
    const int64_t s = step;
    const int64_t lim = std::max<int32_t>(limit, 0);
    int64_t p = position;
    int64_t lead = 0;
    if (p >= 0 && p <= lim) {
        lead = 0;
    } else if (p > lim) {
        out.leadValue = int32_t(lim);
        // Above the range, a non-negative step never comes back, so every column is lead.
        // Otherwise ceil((p - lim) / -s) columns pass before the range is entered.
        lead = s >= 0 ? n : std::min(n, (p - lim + (-s) - 1) / (-s));
    } else {
        out.leadValue = 0;
        lead = s <= 0 ? n : std::min(n, (-p + s - 1) / s);
    }
    out.leadCount = uint32_t(lead);
    p += lead * s;
    int64_t r = n - lead;
    int64_t inside = 0;
    // This check fails when the lead run used up every column, or when one step jumped from below
    // 0 to beyond lim; either way there is no inside run.
    if (r > 0 && p >= 0 && p <= lim) {
        if (s == 0) {
            inside = r;
        } else if (s > 0) {
            inside = std::min(r, (lim - p) / s + 1);
        } else {
            inside = std::min(r, p / (-s) + 1);
        }
        out.insideStart = int32_t(p);
    }
    out.insideCount = uint32_t(inside);
    p += inside * s;
    r -= inside;
    out.trailCount = uint32_t(r);
    // Trail columns lie beyond the range: at lim when p ended high, at 0 when it went negative.
    out.trailValue = (r > 0 && p >= 0) ? int32_t(lim) : 0;
}

namespace ssespan {

using spankernel::Traits;

constexpr float kFormThreshold = 1.52587890625e-05f; // 2^-16

// The reciprocal of the perspective and affine forms: an exact division, so that results do
// not depend on the processor's estimate.
inline float recip(float w) {
    return 1.0f / w;
}

// A float to int32, rounding to nearest with ties to even; saturating, NaN gives 0.
inline int32_t roundToInt32(float v) {
    // NaN is the only value that is unequal to itself.
    if (!(v == v)) {
        return 0;
    }
    // Out-of-range values saturate here, before the conversion to int32 is attempted.
    if (v >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return int32_t(std::nearbyint(v));
}

// trunc(v) of v clamped to [0, hi] as a float (NaN gives 0).
inline int32_t clampTrunc(float v, float hi) {
    // Written as !(v > 0) so that NaN, zero and negative values all give 0.
    if (!(v > 0.0f)) {
        return 0;
    }
    // The conversion truncates toward zero. In the bilinear float forms hi is 512 x (W - 1) or 512
    // x (H - 1).
    return int32_t(v < hi ? v : hi);
}

// ---- Sample and pixel arithmetic, scalar ----

struct Pixel {
    int32_t c[4]; // B, G, R, A (A 255 for 24-bit sources)
};

template <bool Argb>
inline Pixel loadPixel(const uint8_t* t) {
    return Pixel{{t[0], t[1], t[2], Argb ? t[3] : 255}};
}

// a + floor((b - a) x f / 2^K) per channel.
template <int K>
inline Pixel lerpPixel(const Pixel& a, const Pixel& b, int32_t f) {
    Pixel r;
    for (int i = 0; i < 4; ++i) {
        // Example with K = 9: a 10, b 20, f 256 gives 10 + (2560 >> 9) = 15. When b < a the
        // arithmetic shift floors, so a 20, b 10, f 1 gives 20 + (-10 >> 9) = 19.
        r.c[i] = a.c[i] + (((b.c[i] - a.c[i]) * f) >> K);
    }
    return r;
}

inline int32_t fade(int32_t d, int32_t s, int32_t a) {
    // Example: d 100, s 200, a 128 gives 100 + (12800 >> 8) = 150.
    return d + (((s - d) * a) >> 8);
}

// ---- The same arithmetic on SSE2 lanes ----

#if KELP_SPAN_SSE2
// Four channels as 16-bit lanes 0..3.
template <bool Argb>
inline __m128i loadLanes(const uint8_t* t) {
    uint32_t v;
    if constexpr (Argb) {
        std::memcpy(&v, t, 4);
    } else {
        // A 24-bit texel gets 0xFF in byte 3, so its alpha lane is 255, as in loadPixel.
        v = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | 0xFF000000u;
    }
    // Zero-extends the four bytes into the 16-bit lanes 0 to 3; the upper lanes are 0.
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(v)), _mm_setzero_si128());
}

// a + floor((b - a) x f / 2^K): the signed high half of ((b - a) << (16 - K)) x f is exactly
// floor((b - a) x f / 2^K), and (b - a) << (16 - K) stays within 16 bits for K = 9 and 15.
template <int K>
inline __m128i lerpLanes(__m128i a, __m128i b, int32_t f) {
    const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(b, a), 16 - K);
    return _mm_add_epi16(a, _mm_mulhi_epi16(diff, _mm_set1_epi16(int16_t(f))));
}

// d + floor((s - d) x a / 256) as the high half of ((s - d) << 7) x (a << 1).
inline __m128i fadeLanes(__m128i d, __m128i s, int32_t a) {
    const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(s, d), 7);
    // Example: a 128 becomes the multiplier 256, diff 100 << 7 = 12800, and (12800 x 256) >> 16 =
    // 50, the same as fade(100, 200, 128) - 100. The largest multiplier, 510, fits in int16.
    return _mm_add_epi16(d, _mm_mulhi_epi16(diff, _mm_set1_epi16(int16_t(a << 1))));
}

// Bilinear sample as lanes, reading only the texels the weights need.
template <bool Argb, int K>
inline __m128i bilinearLanes(const uint8_t* t00, ptrdiff_t pitch, int32_t fu, int32_t fv) {
    constexpr int32_t bytes = Argb ? 4 : 3;
    const __m128i p00 = loadLanes<Argb>(t00);
    if (fu != 0 && fv != 0) {
        // The left texels of both rows go into the low and high halves, so one lerp by fu handles
        // both rows. The high half of the result is then the bottom row.
        const __m128i left = _mm_unpacklo_epi64(p00, loadLanes<Argb>(t00 + pitch));
        const __m128i right =
            _mm_unpacklo_epi64(loadLanes<Argb>(t00 + bytes), loadLanes<Argb>(t00 + pitch + bytes));
        const __m128i rows = lerpLanes<K>(left, right, fu);
        // Lanes 0 to 3 give top + floor((bottom - top) x fv / 2^K); the upper lanes are not used.
        return lerpLanes<K>(rows, _mm_unpackhi_epi64(rows, rows), fv);
    }
    if (fv != 0) {
        return lerpLanes<K>(p00, loadLanes<Argb>(t00 + pitch), fv);
    }
    if (fu != 0) {
        return lerpLanes<K>(p00, loadLanes<Argb>(t00 + bytes), fu);
    }
    return p00;
}

// Reads only three bytes, and the alpha lane is 0.
inline __m128i loadDestination3(const uint8_t* d) {
    return _mm_unpacklo_epi8(
        _mm_cvtsi32_si128(int32_t(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16)),
        _mm_setzero_si128());
}

inline uint32_t packLanes(__m128i v) {
    // A saturating pack back to bytes; lanes 0 to 3 land in the low 32 bits.
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// Writes three bytes, leaving the next pixel's bytes alone.
inline void store3(uint8_t* d, uint32_t v) {
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
    d[2] = uint8_t(v >> 16);
}

// Back to scalar channels for the partial-destination-alpha rule, which exists only in scalar
// form.
inline Pixel toPixel(__m128i v) {
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return Pixel{{lanes[0], lanes[1], lanes[2], lanes[3]}};
}
#endif

// Bilinear sample at texel t00 with weights fu, fv of K bits; only the texels the weights need
// are read.
template <bool Argb, int K>
inline Pixel bilinear(const uint8_t* t00, ptrdiff_t pitch, int32_t fu, int32_t fv) {
    constexpr int32_t bytes = Argb ? 4 : 3;
    const Pixel p00 = loadPixel<Argb>(t00);
    if (fu != 0 && fv != 0) {
        // Each row is interpolated horizontally first and the result vertically, the same order as
        // bilinearLanes.
        const Pixel top = lerpPixel<K>(p00, loadPixel<Argb>(t00 + bytes), fu);
        const Pixel bottom =
            lerpPixel<K>(loadPixel<Argb>(t00 + pitch), loadPixel<Argb>(t00 + pitch + bytes), fu);
        return lerpPixel<K>(top, bottom, fv);
    }
    // A position clamped to the last column has fu = 0, because 512 x (W - 1) & 511 is 0. The
    // texel to its right is therefore not read, and the same holds for rows and fv.
    if (fv != 0) {
        return lerpPixel<K>(p00, loadPixel<Argb>(t00 + pitch), fv);
    }
    if (fu != 0) {
        return lerpPixel<K>(p00, loadPixel<Argb>(t00 + bytes), fu);
    }
    return p00;
}

// Colour channels of d faded toward s by a (three channels).
inline void fadeInto(uint8_t* d, const Pixel& s, int32_t a) {
    for (int i = 0; i < 3; ++i) {
        d[i] = uint8_t(fade(d[i], s.c[i], a));
    }
}

// The pixel rule of an index: s the sample, op the opacity.
template <int32_t Index>
inline void writePixel(uint8_t* d, const Pixel& s, int32_t op) {
    using T = Traits<Index>;
    // 24-bit destination: an opaque 24-bit source is copied. Otherwise the colour fades by the
    // opacity, the source alpha, or their product >> 8.
    if constexpr (!T::dstArgb) {
        if constexpr (!T::srcArgb && !T::opacity) {
            d[0] = uint8_t(s.c[0]);
            d[1] = uint8_t(s.c[1]);
            d[2] = uint8_t(s.c[2]);
        } else {
            // Example: source alpha 200 and opacity 128 give (200 x 128) >> 8 = 100.
            const int32_t a = !T::srcArgb ? op : (T::opacity ? (s.c[3] * op) >> 8 : s.c[3]);
            if (a != 0) { // a fade by 0 leaves the pixel as it is
                fadeInto(d, s, a);
            }
        }
    } else if constexpr (!T::srcArgb && !T::opacity) {
        d[0] = uint8_t(s.c[0]);
        d[1] = uint8_t(s.c[1]);
        d[2] = uint8_t(s.c[2]);
        // A 32-bit destination under an opaque 24-bit source becomes fully opaque.
        d[3] = 255;
    } else {
        const int32_t as = s.c[3];
        if constexpr (T::srcArgb) {
            // A transparent source texel leaves the pixel untouched, alpha included.
            if (as == 0) {
                return;
            }
            if constexpr (!T::opacity) {
                if (as == 255) {
                    for (int i = 0; i < 4; ++i) {
                        d[i] = uint8_t(s.c[i]);
                    }
                    return;
                }
            }
        }
        const int32_t a = !T::srcArgb ? op : (T::opacity ? (as * op) >> 8 : as);
        const int32_t da = d[3];
        // Over a transparent destination the source colour is stored unchanged, with alpha a.
        if (da == 0) {
            d[0] = uint8_t(s.c[0]);
            d[1] = uint8_t(s.c[1]);
            d[2] = uint8_t(s.c[2]);
            d[3] = uint8_t(a);
        } else if (da == 255) {
            fadeInto(d, s, a);
        } else {
            // Partial destination alpha: the destination weighs its alpha scaled by 255 - a, and
            // the weighted sum is divided by outA through a 16-bit reciprocal. Example: a 128, da
            // 128 gives daPrime = (127 x 128 + 255) >> 8 = 64, outA = 192 and inv = 65536 / 192 =
            // 341.
            const int32_t daPrime = ((255 - a) * da + 255) >> 8;
            const int32_t outA = a + daPrime;
            const uint32_t inv = 65536u / uint32_t(outA);
            for (int i = 0; i < 3; ++i) {
                d[i] = uint8_t((uint32_t(s.c[i] * a + d[i] * daPrime) * inv) >> 16);
            }
            d[3] = uint8_t(outA);
        }
    }
}

#if KELP_SPAN_SSE2
// The pixel rule of an index on a sample in lanes; the same arithmetic as writePixel.
template <int32_t Index>
inline void writePixelLanes(uint8_t* d, __m128i s, int32_t op) {
    using T = Traits<Index>;
    if constexpr (!T::dstArgb) {
        if constexpr (!T::srcArgb && !T::opacity) {
            store3(d, packLanes(s));
        } else {
            int32_t a = op;
            if constexpr (T::srcArgb) {
                // Lane 3 holds the source alpha; the extraction zero-extends it, so the value is 0
                // to 255.
                const int32_t as = _mm_extract_epi16(s, 3);
                a = T::opacity ? (as * op) >> 8 : as;
            }
            if (a != 0) { // a fade by 0 leaves the pixel as it is
                store3(d, packLanes(fadeLanes(loadDestination3(d), s, a)));
            }
        }
    } else if constexpr (!T::srcArgb && !T::opacity) {
        const uint32_t v = packLanes(s); // a 24-bit sample carries alpha 255
        std::memcpy(d, &v, 4);
    } else {
        // For a 24-bit source the alpha is 255; it is used only in the partial-alpha branch below.
        const int32_t as = T::srcArgb ? _mm_extract_epi16(s, 3) : 255;
        if constexpr (T::srcArgb) {
            if (as == 0) {
                return;
            }
            if constexpr (!T::opacity) {
                if (as == 255) {
                    const uint32_t v = packLanes(s);
                    std::memcpy(d, &v, 4);
                    return;
                }
            }
        }
        const int32_t a = !T::srcArgb ? op : (T::opacity ? (as * op) >> 8 : as);
        const int32_t da = d[3];
        if (da == 0) {
            store3(d, packLanes(s));
            d[3] = uint8_t(a);
        } else if (da == 255) {
            store3(d, packLanes(fadeLanes(loadDestination3(d), s, a)));
        } else {
            // Partial destination alpha hands the lane channels to the scalar rule, so both paths
            // write the same bytes there.
            Pixel p = toPixel(s);
            p.c[3] = as;
            writePixel<Index>(d, p, op);
        }
    }
}
#endif

// Depth test of one pixel: true when it is drawn (its depth already stored).
template <bool Depth>
struct DepthCursor {
    // The depth entry of the current pixel in the row; it advances by one per pixel.
    int32_t* entry = nullptr;
    // The span's depth stepper, shared with the span and advanced on every call.
    spankernel::DepthStep* step = nullptr;
    // The stepper and the entry advance for every pixel, drawn or not, so they stay in step with
    // the columns. A value greater than the stored one fails, and an equal value passes and is
    // written.
    bool pass() {
        if constexpr (Depth) {
            const int32_t d = step->value;
            step->advance();
            int32_t* e = entry++;
            if (d > *e) {
                return false;
            }
            *e = d;
        }
        return true;
    }
};

// Index picks the pixel rule through Traits, and Depth adds the depth test. Simd switches between
// lane and scalar arithmetic and enables the block paths. With Simd false the function is the
// reference form.
template <int32_t Index, bool Depth, bool Simd>
[[gnu::flatten]] void span(const SpanContext& c, int32_t y, int32_t x0, int32_t x1,
                           const RasterVertex& left, const RasterVertex& right) {
    using T = Traits<Index>;
    // Unsigned comparisons also reject a negative x0 or x1; the test is 0 <= x0 <= x1 <= dstWidth.
    if (!(uint32_t(x0) <= uint32_t(x1) && uint32_t(x1) <= uint32_t(c.dstWidth))) {
        return;
    }
    if (y < 0 || y >= c.dstHeight || x0 == x1 || c.dstPixels == nullptr || c.srcPixels == nullptr ||
        c.srcWidth <= 0 || c.srcHeight <= 0) {
        return;
    }
    // Sources beyond kSseSpanMaxSourceSize in either dimension go to the portable dispatcher of
    // the same index.
    if (c.srcWidth > kSseSpanMaxSourceSize || c.srcHeight > kSseSpanMaxSourceSize) {
        const SpanFunction portable = Depth ? spanDispatcherDepth(Index) : spanDispatcher(Index);
        portable(c, y, x0, x1, left, right);
        return;
    }
    if constexpr (Depth) {
        // A span reaching past the depth surface is dropped entirely.
        if (c.depthPixels == nullptr || x1 > c.depthWidth || y >= c.depthHeight) {
            return;
        }
    }
    const int32_t n = x1 - x0;
    const int32_t W = c.srcWidth;
    const int32_t H = c.srcHeight;
    const ptrdiff_t pitch = c.srcPitch;
    // Only the low byte of the opacity is used.
    const int32_t op = c.opacity & 0xFF;
    auto texel = [&](int32_t i, int32_t j) {
        return c.srcPixels + ptrdiff_t(j) * pitch + ptrdiff_t(i) * T::srcBytes;
    };

    // Form choice.
    enum class Form { Perspective, Affine, Row };
    const SpanForm chosen = chooseSseSpanForm(T::bilinear, left, right);
    const Form form = chosen == SpanForm::Perspective ? Form::Perspective
                      : chosen == SpanForm::Affine    ? Form::Affine
                                                      : Form::Row;

    // Per-span setup.
    const float dx = right.x - left.x;
    const float gw = (right.w - left.w) / dx;
    const float gu = (right.u - left.u) / dx;
    const float gv = (right.v - left.v) / dx;
    // t0 is the distance from left.x to the centre of the first pixel, so w0, u0 and v0 are the
    // values there.
    const float t0 = (float(x0) + 0.5f) - left.x;
    const float w0 = left.w + t0 * gw;
    const float u0 = left.u + t0 * gu;
    const float v0 = left.v + t0 * gv;

    // Nearest and bilinear samples written by the index's rule, in lanes or in scalars.
    auto put = [op](uint8_t* d, const uint8_t* t) {
#if KELP_SPAN_SSE2
        if constexpr (Simd) {
            writePixelLanes<Index>(d, loadLanes<T::srcArgb>(t), op);
            return;
        }
#endif
        writePixel<Index>(d, loadPixel<T::srcArgb>(t), op);
    };
    auto putBilinear = [op, pitch]<int K>(uint8_t* d, const uint8_t* t00, int32_t fu, int32_t fv) {
#if KELP_SPAN_SSE2
        if constexpr (Simd) {
            writePixelLanes<Index>(d, bilinearLanes<T::srcArgb, K>(t00, pitch, fu, fv), op);
            return;
        }
#endif
        writePixel<Index>(d, bilinear<T::srcArgb, K>(t00, pitch, fu, fv), op);
    };

    // dstPitch may be negative for bottom-up surfaces; the row offset is computed as a signed
    // product.
    uint8_t* dst = c.dstPixels + ptrdiff_t(c.dstPitch) * y + ptrdiff_t(x0) * T::dstBytes;
    // Built for every span, but read only when Depth is true.
    spankernel::DepthStep depthStep(left, right, x0);
    DepthCursor<Depth> depth;
    if constexpr (Depth) {
        depth.entry = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(c.depthPixels) +
                                                 ptrdiff_t(c.depthPitch) * y) +
                      x0;
        depth.step = &depthStep;
    }

    if (form != Form::Row) {
        const bool perspective = form == Form::Perspective;
        // For bilinear, w is divided by 512, so u x (1 / w) gives positions in 1/512 of a texel. P
        // >> 9 and P & 511 split these into a texel and a 9-bit weight.
        float w = T::bilinear ? w0 / 512.0f : w0;
        const float dw = T::bilinear ? gw / 512.0f : gw;
        float u = u0, v = v0;
        float s = 0, t = 0, ds = 0, dt = 0;
        // Affine: one reciprocal at the first pixel, after which s and t step linearly. The
        // perspective form divides on every pixel.
        if (!perspective) {
            const float q = recip(w);
            s = u0 * q;
            t = v0 * q;
            ds = gu * q;
            dt = gv * q;
        }
        const float maxS = T::bilinear ? 512.0f * float(W - 1) : float(W - 1);
        const float maxT = T::bilinear ? 512.0f * float(H - 1) : float(H - 1);
        // The texture position of the next pixel, stepping the attributes.
        auto step = [&](float& ps, float& pt) {
            // Hands out the current position before advancing, so pixel k gets the values after k
            // steps.
            ps = s;
            pt = t;
            if (perspective) {
                const float q = recip(w);
                ps = u * q;
                pt = v * q;
                w += dw;
                u += gu;
                v += gv;
            } else {
                s += ds;
                t += dt;
            }
        };
        int32_t k = 0;
        // Block paths run only for 24-bit destinations without depth. A call returns the pixels it
        // drew, and the loop below draws from there with whatever s, t, w, u and v the call left.
        if constexpr (Simd && !Depth && !T::dstArgb) {
            // Eight pixels at a time where AVX2 allows it: the positions are formed in
            // registers, with the bits of the one-by-one stepping below, so blocks do not wait
            // for each other.
            const spanblock::AffineRun affineRun =
                n < 8 || perspective ? nullptr : spanblock::rgbAffineRun(Index);
            const spanblock::PerspectiveRun perspectiveRun =
                n < 8 || !perspective ? nullptr : spanblock::rgbPerspectiveRun(Index);
            const spanblock::BatchSource source{c.srcPixels, int32_t(pitch), W, H, maxS, maxT, op};
            // The pitch is passed as int32, so it must fit in one; batchServes decides whether the
            // source suits the block path.
            if ((affineRun != nullptr || perspectiveRun != nullptr) && pitch >= INT32_MIN &&
                pitch <= INT32_MAX && spanblock::batchServes(source, T::srcBytes)) {
                const size_t done =
                    affineRun != nullptr
                        ? affineRun(dst, size_t(n), s, ds, t, dt, source)
                        : perspectiveRun(dst, size_t(n), w, dw, u, gu, v, gv, source);
                k = int32_t(done);
                dst += ptrdiff_t(done) * T::dstBytes;
            }
        }
        for (; k < n; ++k, dst += T::dstBytes) {
            float ps, pt;
            step(ps, pt);
            // A pixel that fails the depth test has still advanced its position and its
            // destination.
            if (!depth.pass()) {
                continue;
            }
            if constexpr (!T::bilinear) {
                const int32_t i = clampTrunc(ps, maxS);
                const int32_t j = clampTrunc(pt, maxT);
                put(dst, texel(i, j));
            } else {
                // Subtracting 256, half a texel in 512ths, moves the sample point to the texel
                // corner. Example: ps 1000 gives P = 744, texel 1 and weight 232.
                const int32_t P = clampTrunc(ps - 256.0f, maxS);
                const int32_t Q = clampTrunc(pt - 256.0f, maxT);
                putBilinear.template operator()<9>(dst, texel(P >> 9, Q >> 9), P & 511, Q & 511);
            }
        }
        return;
    }

    // Constant-row form.
    float s = u0 / w0;
    const float ds = gu / w0;
    float t = v0 / w0;
    if constexpr (T::bilinear) {
        // Bilinear sample centres move by half a texel, as the 256 offset does in the float forms.
        s -= 0.5f;
        t -= 0.5f;
    }
    // Fixed point with 17 fraction bits: X >> 17 is the column and (X >> 2) & 0x7FFF its 15-bit
    // weight. Example: s 2.75 gives 360448, column 2 and weight 24576.
    const int32_t S = roundToInt32(s * 131072.0f);
    const int32_t dS = roundToInt32(ds * 131072.0f);
    // Clamping to the last row keeps j in range and gives fv = 0 there, so no row below the last
    // is read.
    const int32_t T0 = std::clamp(roundToInt32(t * 131072.0f), 0, (H - 1) * 131072);
    const int32_t j = T0 >> 17;
    const int32_t fv = (T0 >> 2) & 0x7FFF;
    const int32_t limit = (W - 1) * 131072;
    SpanRunSplit runs;
    // Lead and trail runs repeat their clamped column with step 0; only the inside run advances by
    // dS.
    splitSpanRuns(S, dS, uint32_t(n), limit, runs);
    const uint8_t* rowBase = texel(0, j);
    // Draws count pixels from fixed-point position X, moving dst and the depth cursor for every
    // pixel.
    auto run = [&](uint32_t count, int64_t X, int64_t step) {
        for (uint32_t k = 0; k < count; ++k, dst += T::dstBytes, X += step) {
            if (depth.pass()) {
                const uint8_t* t00 = rowBase + ptrdiff_t(X >> 17) * T::srcBytes;
                if constexpr (!T::bilinear) {
                    put(dst, t00);
                } else {
                    putBilinear.template operator()<15>(dst, t00, int32_t((X >> 2) & 0x7FFF), fv);
                }
            }
        }
    };
    run(runs.leadCount, runs.leadValue, 0);
    // The inside run of a 24-bit copy whose columns advance one texel per pixel is one block.
    const int64_t spanColumns = ((int64_t(S) + int64_t(dS) * (n - 1)) >> 17) - (int64_t(S) >> 17);
    const bool unitColumns = spanColumns == n - 1 && (!T::bilinear || (S & 0x1FFFF) == 0) &&
                             (!T::bilinear || fv == 0) && (!T::bilinear || dS == 131072);
    // Opaque 24-bit to 24-bit without depth: the inside run is a plain byte copy of the source
    // row.
    if constexpr (Index == 0 || Index == 4) {
        if (!Depth && unitColumns && runs.insideCount > 0) {
            std::memcpy(dst, rowBase + ptrdiff_t(runs.insideStart >> 17) * 3,
                        size_t(runs.insideCount) * 3);
            dst += ptrdiff_t(runs.insideCount) * 3;
            run(runs.trailCount, runs.trailValue, 0);
            return;
        }
    }
    if constexpr (Index == 8 || Index == 12) {
        // The 24-bit fade by opacity of consecutive texels works on channel bytes, 8 at a time.
        if (!Depth && unitColumns && runs.insideCount > 0) {
            const uint8_t* from = rowBase + ptrdiff_t(runs.insideStart >> 17) * 3;
            const size_t bytes = size_t(runs.insideCount) * 3;
            size_t b = 0;
            // The AVX2 path takes whole blocks and reports pixels, and b is in bytes. The SSE2
            // loop and the scalar tail continue from where it stopped.
            if (Simd && spanblock::available()) {
                b = spanblock::fadeRgbFromRgb(dst, from, runs.insideCount, op) * 3;
            }
#if KELP_SPAN_SSE2
            if constexpr (Simd) {
                const __m128i zero = _mm_setzero_si128();
                // Eight channel bytes per step, across pixel boundaries, since every byte fades by
                // the same opacity.
                for (; b + 8 <= bytes; b += 8) {
                    const __m128i d = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + b)), zero);
                    const __m128i sv = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + b)), zero);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + b),
                                     _mm_packus_epi16(fadeLanes(d, sv, op), zero));
                }
            }
#endif
            // The remaining bytes use the scalar fade, which gives the same results as fadeLanes.
            for (; b < bytes; ++b) {
                dst[b] = uint8_t(fade(dst[b], from[b], op));
            }
            dst += bytes;
            run(runs.trailCount, runs.trailValue, 0);
            return;
        }
    }
    // Indices 1, 5, 9 and 13 are 32-bit sources on 24-bit destinations; 2 and 6 are 24-bit sources
    // on 32-bit destinations.
    if constexpr (Simd && !Depth &&
                  (Index == 1 || Index == 5 || Index == 9 || Index == 13 || Index == 2 ||
                   Index == 6)) {
        // Consecutive texels without interpolation: eight pixels per step where AVX2 allows it,
        // the rest of the run per pixel.
        const bool plainTexels = !T::bilinear || fv == 0;
        // With fv = 0 and unit columns, every bilinear sample is a plain texel, so the same block
        // copies and fades serve the bilinear indices.
        if (unitColumns && plainTexels && runs.insideCount > 0 && spanblock::available()) {
            const uint8_t* from = rowBase + ptrdiff_t(runs.insideStart >> 17) * T::srcBytes;
            size_t done = 0;
            if constexpr (T::dstArgb) {
                done = spanblock::copyArgbFromRgb(dst, from, runs.insideCount);
            } else {
                done = spanblock::fadeRgbFromArgb(dst, from, runs.insideCount, op, T::opacity);
            }
            dst += ptrdiff_t(done) * T::dstBytes;
            // The pixels the block path left resume at fixed-point position insideStart + done x
            // dS. Example: dS 131072 and done 16 start the tail sixteen columns in.
            run(uint32_t(runs.insideCount - done), int64_t(runs.insideStart) + int64_t(done) * dS,
                dS);
            run(runs.trailCount, runs.trailValue, 0);
            return;
        }
    }
    // General case: the inside columns advance by dS from insideStart.
    run(runs.insideCount, runs.insideStart, dS);
    run(runs.trailCount, runs.trailValue, 0);
}

// One function pointer per index, for a fixed Depth and Simd.
template <bool Depth, bool Simd, size_t... I>
constexpr std::array<SpanFunction, sizeof...(I)> table(std::index_sequence<I...>) {
    return {&span<int32_t(I), Depth, Simd>...};
}

// The SIMD tables back sseSpanKernel and its depth form; the scalar tables back the reference
// functions.
constexpr auto kSimd = table<false, true>(std::make_index_sequence<16>());
constexpr auto kSimdDepth = table<true, true>(std::make_index_sequence<16>());
constexpr auto kScalar = table<false, false>(std::make_index_sequence<16>());
constexpr auto kScalarDepth = table<true, false>(std::make_index_sequence<16>());

} // namespace ssespan

SpanForm chooseSseSpanForm(bool bilinear, const RasterVertex& left, const RasterVertex& right) {
    using namespace ssespan;
    const float r = (left.w - right.w) / right.w;
    // Written with r != r, so a NaN ratio also selects the perspective form.
    if (r >= kFormThreshold || r <= -kFormThreshold || r != r) {
        return SpanForm::Perspective;
    }
    // Past the test above, the two ends' w differ by less than 2^-16 relative, so the left end's
    // reciprocal scales both v values.
    const float q = recip(left.w);
    if (!bilinear) {
        return saturatingTrunc(double(left.v * q)) != saturatingTrunc(double(right.v * q))
                   ? SpanForm::Affine
                   : SpanForm::Row;
    }
    const float d = left.v * q - right.v * q;
    return (d >= kFormThreshold || d <= -kFormThreshold) ? SpanForm::Affine : SpanForm::Row;
}

SpanFunction sseSpanKernel(int32_t index) {
    // Only indices 0-15 have entries; anything else gives null, and the pickers then fall back.
    return index >= 0 && index < 16 ? ssespan::kSimd[size_t(index)] : nullptr;
}
SpanFunction sseSpanKernelDepth(int32_t index) {
    return index >= 0 && index < 16 ? ssespan::kSimdDepth[size_t(index)] : nullptr;
}
SpanFunction sseSpanReference(int32_t index) {
    return index >= 0 && index < 16 ? ssespan::kScalar[size_t(index)] : nullptr;
}
SpanFunction sseSpanReferenceDepth(int32_t index) {
    return index >= 0 && index < 16 ? ssespan::kScalarDepth[size_t(index)] : nullptr;
}

} // namespace kelp::gl
