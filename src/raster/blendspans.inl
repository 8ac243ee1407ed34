// The blend-mode span functions, written once over GCC vector types of eight lanes; included by
// blendspansavx2.cpp (built for AVX2) and blendspanssse2.cpp (SSE2, where each eight-lane
// vector is two registers) inside a namespace of their own. spankernels.inl (the portable
// kernels, whose arithmetic these follow step for step) is included before, outside the target
// region.
//
// A span is drawn eight pixels at a time:
//   1. positions: the portable stepping (single-precision sums, one pixel after the other) for
//      the eight pixels, then the clamp and truncation of all eight at once;
//   2. samples: the texels the portable sampling reads (scalar loads), then the 16-bit-weight
//      bilinear interpolation of all eight;
//   3. the blend-mode operator of the draw's family and mode on all eight, channels in 32-bit
//      lanes (quotients by 255 through an exact multiply-shift, other quotients through
//      single-precision division, exact because every quotient is at most 510);
//   4. the depth test per pixel, and the pixels that pass written back.

#define KELP_BLEND_INLINE inline __attribute__((always_inline))

using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));
using F8 = float __attribute__((vector_size(32)));
using D8 = double __attribute__((vector_size(64)));

KELP_BLEND_INLINE I8 splat(int32_t v) {
    return I8{} + v;
}
KELP_BLEND_INLINE I8 loadI(const int32_t* p) {
    I8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
KELP_BLEND_INLINE void storeI(int32_t* p, I8 v) {
    std::memcpy(p, &v, sizeof v);
}
KELP_BLEND_INLINE F8 loadF(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
KELP_BLEND_INLINE I8 vmin(I8 a, I8 b) {
    return a < b ? a : b;
}
KELP_BLEND_INLINE I8 vmax(I8 a, I8 b) {
    return a > b ? a : b;
}
KELP_BLEND_INLINE I8 select8(I8 mask, I8 a, I8 b) {
    return mask != 0 ? a : b;
}
// Whether every lane of a comparison result is set.
KELP_BLEND_INLINE bool allLanes(I8 mask) {
#if defined(KELP_BLEND_AVX2)
    return _mm256_movemask_epi8(__m256i(mask)) == -1;
#else
    __m128i halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return _mm_movemask_epi8(_mm_and_si128(halves[0], halves[1])) == 0xFFFF;
#endif
}
KELP_BLEND_INLINE bool noLane(I8 mask) {
#if defined(KELP_BLEND_AVX2)
    return _mm256_testz_si256(__m256i(mask), __m256i(mask)) != 0;
#else
    __m128i halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return _mm_movemask_epi8(_mm_or_si128(halves[0], halves[1])) == 0;
#endif
}

// floor(x / 255) for 0 <= x <= 65025.
KELP_BLEND_INLINE I8 div255(I8 x) {
    return (x + 1 + (x >> 8)) >> 8;
}
// x y for lanes 0..255 (so the product fits the low sixteen bits of each lane): one sixteen-bit
// multiplication, the high halves being 0 x 0.
KELP_BLEND_INLINE I8 mul8(I8 x, I8 y) {
#if defined(KELP_BLEND_AVX2)
    return I8(_mm256_mullo_epi16(__m256i(x), __m256i(y)));
#else
    __m128i a[2], b[2];
    std::memcpy(a, &x, sizeof a);
    std::memcpy(b, &y, sizeof b);
    a[0] = _mm_mullo_epi16(a[0], b[0]);
    a[1] = _mm_mullo_epi16(a[1], b[1]);
    I8 r;
    std::memcpy(&r, a, sizeof r);
    return r;
#endif
}
// floor(x / y) for x >= 0, y >= 1 and a quotient of at most 510: the single-precision quotient
// lies within 2^-15 of the exact one, closer than any fraction k / y (y <= 255) to an integer.
KELP_BLEND_INLINE I8 divExact(I8 x, I8 y) {
    return __builtin_convertvector(__builtin_convertvector(x, F8) / __builtin_convertvector(y, F8),
                                   I8);
}
KELP_BLEND_INLINE I8 div255Wide(I8 x) {
    return __builtin_convertvector(__builtin_convertvector(x, F8) / 255.0f, I8);
}

// blendChannel<Mode> of blendmath.h on eight lanes.
template <int Mode>
KELP_BLEND_INLINE I8 channel(I8 d, I8 s) {
    using namespace kelp::image;
    const I8 k255 = splat(255);
    if constexpr (Mode == BlendAdd) {
        return vmin(k255, d + s);
    } else if constexpr (Mode == BlendMultiply) {
        return div255(mul8(d, s));
    } else if constexpr (Mode == BlendScreen) {
        return k255 - div255(mul8(k255 - d, k255 - s));
    } else if constexpr (Mode == BlendOverlay) {
        const I8 low = div255Wide(2 * mul8(d, s));
        const I8 high = k255 - div255Wide(2 * mul8(k255 - d, k255 - s));
        return select8(d < 128, low, select8(d == 128, s, high));
    } else if constexpr (Mode == BlendSoftLight) {
        alignas(32) int32_t dl[8], sl[8], out[8];
        storeI(dl, d);
        storeI(sl, s);
        const SoftLightTable& table = softLightTable();
        for (int k = 0; k < 8; ++k) {
            out[k] = table.value[dl[k] & 255][sl[k] & 255];
        }
        return loadI(out);
    } else if constexpr (Mode == BlendHardLight) {
        const I8 low = div255Wide(2 * mul8(s, d));
        const I8 high = k255 - div255Wide(2 * mul8(k255 - s, k255 - d));
        return select8(s < 128, low, select8(s == 128, d, high));
    } else if constexpr (Mode == BlendColorDodge) {
        const I8 full = s == 255;
        const I8 q = divExact(mul8(k255, d), select8(full, splat(1), k255 - s));
        const I8 r = select8(d >= k255 - s, k255, q);
        return select8(full, select8(d > 0, k255, splat(0)), r);
    } else if constexpr (Mode == BlendColorBurn) {
        const I8 none = s == 0;
        const I8 q = k255 - divExact(mul8(k255 - d, k255), select8(none, splat(1), s));
        const I8 r = select8(k255 - d >= s, splat(0), q);
        return select8(none, select8(d == 255, k255, splat(0)), r);
    } else if constexpr (Mode == BlendDarken) {
        return vmin(d, s);
    } else if constexpr (Mode == BlendLighten) {
        return vmax(d, s);
    } else if constexpr (Mode == BlendDifference) {
        const I8 x = d - s;
        const I8 sign = x >> 31;
        return (x ^ sign) - sign; // |d - s|
    } else {
        static_assert(Mode == BlendExclusion, "a per-channel mode");
        return div255(mul8(k255 - s, d)) + div255(mul8(k255 - d, s));
    }
}

// Eight pixels as channels in 32-bit lanes (0..255 each).
struct Pixels {
    I8 c[3];
    I8 a;
};

// The operator of table entry Op (0 normal, 1..12 the modes, 13 add-weighted) of a family on
// eight pixels: blendModePixel, normalPixel and addWeightedPixel of blendmath.h.
template <int Op, bool Dst32, bool Src32, bool WithOpacity>
KELP_BLEND_INLINE void blendPixels(Pixels& d, const Pixels& s, I8 opacity) {
    const I8 k255 = splat(255);
    const I8 zero = splat(0);
    if constexpr (Op == 0) {
        I8 a = Src32 ? s.a : k255;
        if constexpr (WithOpacity) {
            a = Src32 ? div255(mul8(a, opacity)) : opacity;
        }
        if constexpr (!Dst32) {
            for (int c = 0; c < 3; ++c) {
                const I8 x = a * (s.c[c] - d.c[c]);
                if constexpr (!WithOpacity) {
                    // d + x / 256 with the quotient truncated toward zero.
                    const I8 lerp = d.c[c] + ((x + ((x < 0) & 255)) >> 8);
                    d.c[c] = select8(a == 0, d.c[c], select8(a == 255, s.c[c], lerp));
                } else {
                    d.c[c] = d.c[c] + (x >> 8);
                }
            }
        } else {
            const I8 da = d.a;
            const I8 copy = (da == 0) | (a == 255);
            const I8 keep = ~copy & (a == 0);
            const I8 translucent = ~copy & ~keep & (da < 255);
            const I8 b = div255(mul8(k255 - a, da));
            const I8 m = a + b;
            const I8 safeM = select8(translucent, m, splat(1));
            const bool anyTranslucent = !noLane(translucent);
            for (int c = 0; c < 3; ++c) {
                const I8 lerp = d.c[c] + ((a * (s.c[c] - d.c[c])) >> 8);
                const I8 mixed =
                    anyTranslucent ? divExact(mul8(d.c[c], b) + mul8(s.c[c], a), safeM) : lerp;
                d.c[c] =
                    select8(copy, s.c[c], select8(keep, d.c[c], select8(translucent, mixed, lerp)));
            }
            d.a = select8(copy, a, select8(translucent, m, d.a));
        }
    } else if constexpr (Op == 13) {
        I8 a = Src32 ? s.a : k255;
        if constexpr (WithOpacity) {
            a = div255(mul8(a, opacity));
        }
        if constexpr (!Dst32) {
            if ((Src32 || WithOpacity) && allLanes(a == 0)) {
                return; // d + 0 everywhere
            }
            for (int c = 0; c < 3; ++c) {
                d.c[c] = vmin(k255, d.c[c] + div255(mul8(s.c[c], a)));
            }
        } else {
            const I8 da = d.a;
            for (int c = 0; c < 3; ++c) {
                d.c[c] = vmin(k255, div255(mul8(s.c[c], a)) + div255(mul8(d.c[c], da)));
            }
            d.a = k255;
        }
    } else {
        I8 a = Src32 ? s.a : k255;
        if constexpr (WithOpacity) {
            a = div255(mul8(a, opacity));
        }
        if constexpr (!Dst32) {
            if ((Src32 || WithOpacity) && allLanes(a == 0)) {
                return; // (B * 0 + d * 255) / 255 = d everywhere
            }
            for (int c = 0; c < 3; ++c) {
                const I8 v = channel<Op>(d.c[c], s.c[c]);
                if constexpr (!Src32 && !WithOpacity) {
                    d.c[c] = v;
                } else {
                    d.c[c] = div255(mul8(v, a) + mul8(d.c[c], k255 - a));
                }
            }
        } else {
            const I8 da = d.a;
            if constexpr (!Src32 && !WithOpacity) {
                for (int c = 0; c < 3; ++c) {
                    d.c[c] =
                        div255(mul8(channel<Op>(d.c[c], s.c[c]), da) + mul8(s.c[c], k255 - da));
                }
                d.a = k255;
            } else if (allLanes(da == 255)) {
                // Opaque destinations: b = 255 - a, h = 0, l = a, ao = 255.
                for (int c = 0; c < 3; ++c) {
                    d.c[c] = div255(mul8(channel<Op>(d.c[c], s.c[c]), a) + mul8(d.c[c], k255 - a));
                }
            } else if (allLanes(a == 0)) {
                // Transparent samples: b = da, h = l = 0, ao = da; the pixel stays, or becomes
                // the empty pixel where da = 0.
                const I8 empty = da == 0;
                for (int c = 0; c < 3; ++c) {
                    d.c[c] = select8(empty, zero, d.c[c]);
                }
            } else if (allLanes(da == 0)) {
                // Transparent destinations: b = l = 0, h = a, ao = a; the sample where a > 0.
                const I8 empty = a == 0;
                for (int c = 0; c < 3; ++c) {
                    d.c[c] = select8(empty, zero, s.c[c]);
                }
                d.a = a;
            } else {
                const I8 b = div255(mul8(k255 - a, da));
                const I8 h = div255(mul8(k255 - da, a));
                const I8 l = div255(mul8(a, da));
                const I8 ao = a + b;
                const I8 empty = ao == 0;
                const I8 safeAo = select8(empty, splat(1), ao);
                for (int c = 0; c < 3; ++c) {
                    const I8 v = channel<Op>(d.c[c], s.c[c]);
                    d.c[c] =
                        select8(empty, zero,
                                divExact(mul8(v, l) + mul8(s.c[c], h) + mul8(d.c[c], b), safeAo));
                }
                d.a = ao;
            }
        }
    }
}

KELP_BLEND_INLINE Pixels unpack(U8 px) {
    return Pixels{{I8(px & 255u), I8((px >> 8) & 255u), I8((px >> 16) & 255u)}, I8(px >> 24)};
}
KELP_BLEND_INLINE U8 pack(const Pixels& p) {
    return (U8(p.c[0]) & 255u) | ((U8(p.c[1]) & 255u) << 8) | ((U8(p.c[2]) & 255u) << 16) |
           (U8(p.a) << 24);
}

// Texel bytes as B | G << 8 | R << 16 (| A << 24).
template <bool Src32>
KELP_BLEND_INLINE uint32_t loadTexel(const uint8_t* t) {
    if constexpr (Src32) {
        uint32_t v;
        std::memcpy(&v, t, 4);
        return v;
    } else {
        uint16_t low;
        std::memcpy(&low, t, 2);
        return uint32_t(low) | uint32_t(t[2]) << 16;
    }
}

// trunc(v) clamped to [0, hi] (0 for NaN and v <= 0), as truncClamped of the portable kernels.
KELP_BLEND_INLINE I8 truncClamped8(D8 v, double hi) {
    const D8 h = D8{} + hi;
    const D8 m = v < h ? v : h;
    const D8 t = v > 0 ? m : D8{};
    return __builtin_convertvector(t, I8);
}
KELP_BLEND_INLINE I8 truncClamped8(F8 v, float hi) {
    const F8 h = F8{} + hi;
    const F8 m = v < h ? v : h;
    const F8 t = v > 0 ? m : F8{};
    return __builtin_convertvector(t, I8);
}

KELP_BLEND_INLINE U8 loadU(const void* p) {
    U8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Sixteen-bit lanes: a + floor((b - a) f / 65536) with f in 0..65535 in every lane. The signed
// high product of (b - a) and f read as signed is floor((b - a) f / 65536) - (b - a) where
// f >= 32768; adding (b - a) there gives the exact floor.
#if defined(KELP_BLEND_AVX2)
using W = __m256i;
KELP_BLEND_INLINE W lerpWords(W a, W b, W f) {
    const W d = _mm256_sub_epi16(b, a);
    const W high = _mm256_mulhi_epi16(d, f);
    return _mm256_add_epi16(_mm256_add_epi16(a, high),
                            _mm256_and_si256(d, _mm256_srai_epi16(f, 15)));
}
// The weights of pixels (0, 1, 4, 5) and (2, 3, 6, 7) over their four channel words.
KELP_BLEND_INLINE W weightsLow(W f) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(_mm256_unpacklo_epi32(f, f), 0), 0);
}
KELP_BLEND_INLINE W weightsHigh(W f) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(_mm256_unpackhi_epi32(f, f), 0), 0);
}
#define KELP_WORDS(op) _mm256_##op
#else
using W = __m128i;
KELP_BLEND_INLINE W lerpWords(W a, W b, W f) {
    const W d = _mm_sub_epi16(b, a);
    const W high = _mm_mulhi_epi16(d, f);
    return _mm_add_epi16(_mm_add_epi16(a, high), _mm_and_si128(d, _mm_srai_epi16(f, 15)));
}
KELP_BLEND_INLINE W weightsLow(W f) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi32(f, f), 0), 0);
}
KELP_BLEND_INLINE W weightsHigh(W f) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi32(f, f), 0), 0);
}
#define KELP_WORDS(op) _mm_##op
#endif

// The bilinear samples of eight pixels (packed) from their four texels and 16.16 positions:
// lerp(lerp(t00, t10, fu), lerp(t01, t11, fu), fv) per channel, fractions the low 16 bits.
KELP_BLEND_INLINE U8 bilinear8(U8 t00, U8 t10, U8 t01, U8 t11, I8 pu, I8 pv) {
    constexpr int kParts = int(sizeof(U8) / sizeof(W));
    W a[kParts], b[kParts], c[kParts], d[kParts], fu[kParts], fv[kParts], out[kParts];
    std::memcpy(a, &t00, sizeof a);
    std::memcpy(b, &t10, sizeof b);
    std::memcpy(c, &t01, sizeof c);
    std::memcpy(d, &t11, sizeof d);
    const I8 fu32 = pu & 0xFFFF, fv32 = pv & 0xFFFF;
    std::memcpy(fu, &fu32, sizeof fu);
    std::memcpy(fv, &fv32, sizeof fv);
#if defined(KELP_BLEND_AVX2)
    const W zero = _mm256_setzero_si256();
#else
    const W zero = _mm_setzero_si128();
#endif
    for (int k = 0; k < kParts; ++k) {
        W half[2];
        for (int h = 0; h < 2; ++h) {
            auto words = [&](W v) {
                return h == 0 ? KELP_WORDS(unpacklo_epi8)(v, zero)
                              : KELP_WORDS(unpackhi_epi8)(v, zero);
            };
            const W wu = h == 0 ? weightsLow(fu[k]) : weightsHigh(fu[k]);
            const W wv = h == 0 ? weightsLow(fv[k]) : weightsHigh(fv[k]);
            const W top = lerpWords(words(a[k]), words(b[k]), wu);
            const W bottom = lerpWords(words(c[k]), words(d[k]), wu);
            half[h] = lerpWords(top, bottom, wv);
        }
        out[k] = KELP_WORDS(packus_epi16)(half[0], half[1]);
    }
    U8 r;
    std::memcpy(&r, out, sizeof r);
    return r;
}
#undef KELP_WORDS

// The positions of eight pixels: nearest columns and rows, or 16.16 bilinear positions clamped
// to the source.
struct Positions {
    alignas(32) int32_t pu[8];
    alignas(32) int32_t pv[8];
};

// Samples the eight pixels of a group as the portable sampling does (only the texels that the
// fractions need are read: a zero fraction reads its texel again), blends them into the eight
// packed destination pixels (in place) with operator Op of the index's family.
using GroupFn = void (*)(const SpanContext& c, const Positions& at, uint8_t* dst);

template <int32_t Index, int Op>
void drawGroup(const SpanContext& c, const Positions& at, uint8_t* dst) {
    using T = kelp::gl::spankernel::Traits<Index>;
    const uint8_t* pixels = c.srcPixels;
    const ptrdiff_t pitch = c.srcPitch;
    Pixels s;
    if constexpr (!T::bilinear) {
        alignas(32) uint32_t texels[8];
        for (int k = 0; k < 8; ++k) {
            texels[k] = loadTexel<T::srcArgb>(pixels + pitch * ptrdiff_t(at.pv[k]) +
                                              ptrdiff_t(at.pu[k]) * T::srcBytes);
        }
        s = unpack(loadU(texels));
    } else {
        alignas(32) uint32_t p00[8], p10[8], p01[8], p11[8];
#if defined(KELP_BLEND_GATHER)
        // 32-bit texels by the gather instruction where the byte offsets fit 31 bits.
        if (T::srcArgb && spanblock::useHardwareGather != 0 &&
            int64_t(c.srcHeight) * (pitch < 0 ? -pitch : pitch) < (int64_t(1) << 30)) {
            const __m256i pu = _mm256_load_si256(reinterpret_cast<const __m256i*>(at.pu));
            const __m256i pv = _mm256_load_si256(reinterpret_cast<const __m256i*>(at.pv));
            const __m256i zero = _mm256_setzero_si256();
            const __m256i mask16 = _mm256_set1_epi32(0xFFFF);
            const __m256i off = _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_srai_epi32(pv, 16), _mm256_set1_epi32(int32_t(pitch))),
                _mm256_slli_epi32(_mm256_srai_epi32(pu, 16), 2));
            const __m256i dx = _mm256_andnot_si256(
                _mm256_cmpeq_epi32(_mm256_and_si256(pu, mask16), zero), _mm256_set1_epi32(4));
            const __m256i dy =
                _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(pv, mask16), zero),
                                    _mm256_set1_epi32(int32_t(pitch)));
            const int* base = reinterpret_cast<const int*>(pixels);
            const __m256i offDy = _mm256_add_epi32(off, dy);
            _mm256_store_si256(reinterpret_cast<__m256i*>(p00),
                               _mm256_i32gather_epi32(base, off, 1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(p10),
                               _mm256_i32gather_epi32(base, _mm256_add_epi32(off, dx), 1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(p01),
                               _mm256_i32gather_epi32(base, offDy, 1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(p11),
                               _mm256_i32gather_epi32(base, _mm256_add_epi32(offDy, dx), 1));
        } else
#endif
            for (int k = 0; k < 8; ++k) {
                const uint8_t* t = pixels + pitch * ptrdiff_t(at.pv[k] >> 16) +
                                   ptrdiff_t(at.pu[k] >> 16) * T::srcBytes;
                const ptrdiff_t dx = (at.pu[k] & 0xFFFF) != 0 ? T::srcBytes : 0;
                const ptrdiff_t dy = (at.pv[k] & 0xFFFF) != 0 ? pitch : 0;
                p00[k] = loadTexel<T::srcArgb>(t);
                p10[k] = loadTexel<T::srcArgb>(t + dx);
                p01[k] = loadTexel<T::srcArgb>(t + dy);
                p11[k] = loadTexel<T::srcArgb>(t + dy + dx);
            }
        s = unpack(
            bilinear8(loadU(p00), loadU(p10), loadU(p01), loadU(p11), loadI(at.pu), loadI(at.pv)));
        if constexpr (!T::srcArgb) {
            s.a = splat(0);
        }
    }
    Pixels d = unpack(loadU(dst));
    blendPixels<Op, T::dstArgb, T::srcArgb, T::opacity>(d, s, splat(c.opacity));
    const U8 out = pack(d);
    std::memcpy(dst, &out, sizeof out);
}

template <int32_t Index, size_t... Op>
constexpr std::array<GroupFn, 14> groupTable(std::index_sequence<Op...>) {
    return {&drawGroup<Index, int(Op)>...};
}

template <int32_t Index>
[[gnu::flatten]] void drawSpan(const SpanContext& c, int32_t y, int32_t xStart, int32_t xEnd,
                               const RasterVertex& left, const RasterVertex& right, bool depthTest,
                               SpanFunction portable) {
    using T = kelp::gl::spankernel::Traits<Index>;
    using kelp::gl::spankernel::clamp64;
    using kelp::gl::spankernel::DepthStep;
    if (y < 0 || y >= c.dstHeight || xStart > xEnd || xStart < 0 || xEnd > c.dstWidth ||
        xStart == xEnd) {
        return;
    }
    if (c.dstPixels == nullptr || c.srcPixels == nullptr || c.srcWidth <= 0 || c.srcHeight <= 0) {
        return;
    }
    if (depthTest && (c.depthPixels == nullptr || xEnd > c.depthWidth || y >= c.depthHeight)) {
        return;
    }
    uint8_t* dst = c.dstPixels + ptrdiff_t(c.dstPitch) * y + ptrdiff_t(xStart) * T::dstBytes;
    const int64_t count = int64_t(xEnd) - xStart;
    {
        // Large sources leave the 32-bit positions; a source that overlaps the destination row
        // would be read after this form has written some of it.
        if (c.srcWidth > kBlendSpanMaxSourceSize || c.srcHeight > kBlendSpanMaxSourceSize ||
            kelp::image::pixelRowsMayOverlap(dst, int32_t(count * T::dstBytes), 1, c.srcPixels,
                                             c.srcPitch, c.srcHeight)) {
            portable(c, y, xStart, xEnd, left, right);
            return;
        }
    }
    static constexpr auto table = groupTable<Index>(std::make_index_sequence<14>());
    const GroupFn group = table[kelp::image::blendOperatorIndex(c.blendMode)];

    RasterVertex delta;
    vertexDifference(delta, right, left);
    SpanGradients g;
    setupSpanGradients(g, delta, left, xStart);
    int32_t* depth = nullptr;
    DepthStep ds(left, right, xStart);
    if (depthTest) {
        depth = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(c.depthPixels) +
                                           ptrdiff_t(c.depthPitch) * y) +
                xStart;
    }
    const float W = g.start.w;
    const float U = g.start.u;
    const float V = g.start.v;
    const float dW = g.step.w;
    const float dU = g.step.u;
    const float dV = g.step.v;
    const SpanForm form = chooseSpanForm(T::bilinear, left, right);

    // Stepping state of the three forms.
    float w = W, u = U, v = V, du = dU, dv = dV;
    const int32_t maxColumn = c.srcWidth - 1;
    const int32_t maxRow = c.srcHeight - 1;
    const int64_t maxU = int64_t(maxColumn) * 65536;
    const int64_t maxV = int64_t(maxRow) * 65536;
    int64_t rowPos = 0, rowStep = 0, rowLimit = 0;
    int32_t rowValue = 0;
    if (form == SpanForm::Affine) {
        const float r = T::bilinear ? 65536.0f / W : 1.0f / W;
        u = U * r;
        v = V * r;
        du = dU * r;
        dv = dV * r;
    } else if (form == SpanForm::Row) {
        const float s = 65536.0f / W;
        const float vs = V * s;
        const float us = U * s;
        const float dus = dU * s;
        rowStep = saturatingFloor(double(dus));
        if constexpr (!T::bilinear) {
            rowValue = int32_t(
                clamp64(saturatingTrunc(double(vs)), 0, int64_t(c.srcHeight) * 65536 - 1) >> 16);
            rowPos = saturatingFloor(double(us));
            rowLimit = int64_t(c.srcWidth) * 65536 - 1;
        } else {
            rowValue = int32_t(clamp64(int64_t(saturatingTrunc(double(vs))) - 32768, 0, maxV));
            rowPos = int64_t(saturatingFloor(double(us))) - 32768;
            rowLimit = maxU;
        }
    }

    Positions span;
    alignas(32) float fw[8], fu[8], fv[8];
    alignas(32) uint32_t pixels[8] = {};
    for (int64_t k0 = 0; k0 < count; k0 += 8) {
        const int n = int(std::min<int64_t>(8, count - k0));
        uint32_t pass = (1u << n) - 1;
        if (depthTest) {
            for (int k = 0; k < n; ++k) {
                const int32_t d = ds.value;
                ds.advance();
                if (d > depth[k0 + k]) {
                    pass &= ~(1u << k);
                } else {
                    depth[k0 + k] = d;
                }
            }
        }
        // Positions (lanes n..7 repeat pixel n - 1's position, which lies inside the source).
        if (form == SpanForm::Row) {
            for (int k = 0; k < 8; ++k) {
                const int64_t p =
                    clamp64(rowPos + int64_t(std::min(k, n - 1)) * rowStep, 0, rowLimit);
                span.pu[k] = T::bilinear ? int32_t(p) : int32_t(p >> 16);
                span.pv[k] = rowValue;
            }
            rowPos += int64_t(n) * rowStep;
        } else {
            const bool perspective = form == SpanForm::Perspective;
            if (n == 8 && perspective) {
                for (int k = 0; k < 8; ++k) {
                    fw[k] = w;
                    fu[k] = u;
                    fv[k] = v;
                    u += du;
                    v += dv;
                    w += dW;
                }
            } else if (n == 8) {
                for (int k = 0; k < 8; ++k) {
                    fu[k] = u;
                    fv[k] = v;
                    u += du;
                    v += dv;
                }
            } else {
                for (int k = 0; k < 8; ++k) {
                    fw[k] = w;
                    fu[k] = u;
                    fv[k] = v;
                    if (k < n) {
                        u += du;
                        v += dv;
                        if (perspective) {
                            w += dW;
                        }
                    }
                }
                // Lanes n..7 take pixel n - 1's position.
                for (int k = n; k < 8; ++k) {
                    fw[k] = fw[n - 1];
                    fu[k] = fu[n - 1];
                    fv[k] = fv[n - 1];
                }
            }
            I8 cu, cv;
            const double hiU = T::bilinear ? double(maxU + 32768) : double(maxColumn);
            const double hiV = T::bilinear ? double(maxV + 32768) : double(maxRow);
            if (form == SpanForm::Perspective) {
                const F8 r = (T::bilinear ? F8{} + 65536.0f : F8{} + 1.0f) / loadF(fw);
                const D8 rd = __builtin_convertvector(r, D8);
                cu = truncClamped8(__builtin_convertvector(loadF(fu), D8) * rd, hiU);
                cv = truncClamped8(__builtin_convertvector(loadF(fv), D8) * rd, hiV);
            } else {
                // The limits are exact in single precision (below 2^24, or (2 W - 1) x 2^15 with
                // 2 W - 1 below 2^24), so the float comparisons and truncation are the double
                // ones.
                cu = truncClamped8(loadF(fu), float(hiU));
                cv = truncClamped8(loadF(fv), float(hiV));
            }
            if constexpr (!T::bilinear) {
                storeI(span.pu, cu);
                storeI(span.pv, cv);
            } else {
                const I8 half = splat(32768);
                storeI(span.pu, vmin(vmax(cu - half, splat(0)), splat(int32_t(maxU))));
                storeI(span.pv, vmin(vmax(cv - half, splat(0)), splat(int32_t(maxV))));
            }
        }
        if (pass == 0) {
            continue;
        }
        uint8_t* out = dst + k0 * T::dstBytes;
        if (T::dstArgb && n == 8 && pass == 0xFFu) {
            group(c, span, out);
            continue;
        }
        if constexpr (T::dstArgb) {
            std::memcpy(pixels, out, size_t(n) * 4);
        } else {
            for (int k = 0; k < n; ++k) {
                pixels[k] = loadTexel<false>(out + 3 * k);
            }
        }
        group(c, span, reinterpret_cast<uint8_t*>(pixels));
        if (pass == (1u << n) - 1) {
            if constexpr (T::dstArgb) {
                std::memcpy(out, pixels, size_t(n) * 4);
            } else {
                for (int k = 0; k < n; ++k) {
                    std::memcpy(out + 3 * k, &pixels[k], 3);
                }
            }
        } else {
            for (int k = 0; k < n; ++k) {
                if ((pass >> k) & 1u) {
                    std::memcpy(out + T::dstBytes * k, &pixels[k], T::dstBytes);
                }
            }
        }
    }
}

template <int32_t Index, bool Depth>
void entry(const SpanContext& c, int32_t y, int32_t xStart, int32_t xEnd, const RasterVertex& left,
           const RasterVertex& right) {
    drawSpan<Index>(c, y, xStart, xEnd, left, right, Depth,
                    Depth ? spanDispatcherDepth(Index) : spanDispatcher(Index));
}

template <size_t... I>
constexpr std::array<SpanFunction, 32> entryTable(std::index_sequence<I...>) {
    return {&entry<16 + int32_t(I), false>..., &entry<16 + int32_t(I), true>...};
}

SpanFunction entryOf(int32_t index, bool depth) {
    static constexpr auto table = entryTable(std::make_index_sequence<16>());
    return table[size_t(index - 16 + (depth ? 16 : 0))];
}

#undef KELP_BLEND_INLINE
