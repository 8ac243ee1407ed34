// The box-window lanes, included once per instruction set (boxwindowsse2.cpp,
// boxwindowavx2.cpp) inside its own namespace, after every standard header: nothing here
// instantiates a standard template, so no inline function is compiled for two instruction sets
// under one name. KELP_BOX_AVX2 is 1 in the AVX2 copy (native 32-bit multiplies, byte shuffles
// and two pixels per 256-bit register in the column and output passes).

namespace {

using boxsimd::Kind;
using boxsimd::Run;

inline int64_t maxOf(int64_t a, int64_t b) {
    return a > b ? a : b;
}
inline int64_t minOf(int64_t a, int64_t b) {
    return a < b ? a : b;
}

inline __m128i mullo32(__m128i a, __m128i b) {
#if KELP_BOX_AVX2
    return _mm_mullo_epi32(a, b);
#else
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
#endif
}

inline uint32_t load4(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
inline void store4(uint8_t* p, uint32_t v) {
    __builtin_memcpy(p, &v, 4);
}

// One source pixel as its four 32-bit accumulator lanes (memory order B, G, R, A).
template <Kind K>
inline __m128i weights1(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) {
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(load4(p))), zero);
        // [a, a, a, 1] times [b, g, r, a]: every product fits 16 unsigned bits.
        const __m128i a = _mm_or_si128(
            _mm_and_si128(_mm_shufflelo_epi16(v, 0xFF), _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0)),
            _mm_setr_epi16(0, 0, 0, 1, 0, 0, 0, 0));
        return _mm_unpacklo_epi16(_mm_mullo_epi16(v, a), zero);
    } else {
        const uint32_t bgr = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        if constexpr (K == Kind::ArgbFromRgb) {
            const __m128i v =
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(bgr | 0xFF000000u)), zero);
            return _mm_unpacklo_epi16(
                _mm_mullo_epi16(v, _mm_setr_epi16(255, 255, 255, 1, 0, 0, 0, 0)), zero);
        } else {
            return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(bgr)), zero),
                                      zero);
        }
    }
}

#if KELP_BOX_AVX2
// Two 32-bit source pixels as their eight accumulator lanes.
inline __m256i weights2(const uint8_t* p, __m256i keep3, __m256i one3) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i v = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    const __m128i a =
        _mm_or_si128(_mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF),
                                   _mm256_castsi256_si128(keep3)),
                     _mm256_castsi256_si128(one3));
    return _mm256_cvtepu16_epi32(_mm_mullo_epi16(v, a));
}
#endif

#if KELP_BOX_AVX2
// Sixteen bytes of a row from offset on, or zeros for an absent row (whose pointer is null and
// is never offset).
template <bool Present>
inline __m128i load16(const uint8_t* row, ptrdiff_t offset) {
    if constexpr (Present) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + offset));
    } else {
        return _mm_setzero_si128();
    }
}

// Four columns per step for a source row entering the window (add) and one leaving it (sub)
// together: the difference of their accumulator lanes goes into the column sums in one
// addition (modulo 2^32, as the separate addition and subtraction). Alpha-weighted 32-bit
// sources form colour x alpha of both rows with one multiply-add per lane pair; 24-bit sources
// take the differences of their bytes. A row that is absent (HasAdd or HasSub false) counts as
// zeros. Returns the columns done.
template <Kind K, bool HasAdd, bool HasSub>
inline int32_t updateBoth4(int32_t* col, int32_t columns, const uint8_t* add, const uint8_t* sub) {
    int32_t k = 0;
    if constexpr (K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) {
        // Each pixel's alpha in its three colour lanes, 1 in its alpha lane.
        const __m256i alphaEach = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, -1, -1, 14, 15, 14, 15, 14, 15,
                                                   -1, -1, 6, 7, 6, 7, 6, 7, -1, -1, 14, 15, 14,
                                                   15, 14, 15, -1, -1);
        const __m256i one3 = _mm256_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
        for (; k + 4 <= columns; k += 4) {
            const __m256i a = _mm256_cvtepu8_epi16(load16<HasAdd>(add, 4 * k));
            const __m256i s = _mm256_cvtepu8_epi16(load16<HasSub>(sub, 4 * k));
            const __m256i wa = _mm256_or_si256(_mm256_shuffle_epi8(a, alphaEach), one3);
            const __m256i ws = _mm256_sub_epi16(
                _mm256_setzero_si256(), _mm256_or_si256(_mm256_shuffle_epi8(s, alphaEach), one3));
            // Lane halves: pixels 0, 2 in the low products, 1, 3 in the high ones.
            const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, s),
                                                  _mm256_unpacklo_epi16(wa, ws));
            const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, s),
                                                   _mm256_unpackhi_epi16(wa, ws));
            __m256i* c = reinterpret_cast<__m256i*>(col + 4 * k);
            _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c),
                                                    _mm256_permute2x128_si256(low, high, 0x20)));
            _mm256_storeu_si256(c + 1,
                                _mm256_add_epi32(_mm256_loadu_si256(c + 1),
                                                 _mm256_permute2x128_si256(low, high, 0x31)));
        }
    } else if constexpr (K != Kind::Gray && K != Kind::GrayFast) {
        // 24-bit sources: sixteen bytes cover four pixels and a third of a fifth, so a step
        // needs six columns in the row. Alpha lanes (255 for each pixel where they are summed)
        // change only when a row comes or goes alone.
        const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        constexpr int32_t alphaStep =
            K == Kind::ArgbFromRgb ? (HasAdd ? 255 : 0) - (HasSub ? 255 : 0) : 0;
        const __m256i alphaDelta = _mm256_setr_epi32(0, 0, 0, alphaStep, 0, 0, 0, alphaStep);
        for (; k + 6 <= columns; k += 4) {
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_shuffle_epi8(load16<HasAdd>(add, 3 * k), expand));
            const __m256i s =
                _mm256_cvtepu8_epi16(_mm_shuffle_epi8(load16<HasSub>(sub, 3 * k), expand));
            const __m256i d = _mm256_sub_epi16(a, s);
            __m256i d01 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d));
            __m256i d23 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1));
            if constexpr (K == Kind::ArgbFromRgb) {
                // Every alpha is 255: the colour lanes carry colour x 255.
                d01 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(d01, 8), d01), alphaDelta);
                d23 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(d23, 8), d23), alphaDelta);
            }
            __m256i* c = reinterpret_cast<__m256i*>(col + 4 * k);
            _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), d01));
            _mm256_storeu_si256(c + 1, _mm256_add_epi32(_mm256_loadu_si256(c + 1), d23));
        }
    }
    return k;
}
#endif

// Adds the pixels of row add and subtracts those of row sub (either may be null) to the
// column sums, four lanes per column.
template <Kind K>
inline void updateColumns4(int32_t* col, int32_t columns, const uint8_t* add, const uint8_t* sub) {
    constexpr int32_t bytes = (K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) ? 4 : 3;
    int32_t k = 0;
#if KELP_BOX_AVX2
    if (add != nullptr && sub != nullptr) {
        k = updateBoth4<K, true, true>(col, columns, add, sub);
    } else if (add != nullptr) {
        k = updateBoth4<K, true, false>(col, columns, add, sub);
    } else if (sub != nullptr) {
        k = updateBoth4<K, false, true>(col, columns, add, sub);
    }
    if constexpr (bytes == 4) {
        // Two columns per step from eight source bytes.
        const __m256i keep3 =
            _mm256_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0);
        const __m256i one3 = _mm256_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
        for (; k + 2 <= columns; k += 2) {
            __m256i* c = reinterpret_cast<__m256i*>(col + 4 * k);
            __m256i s = _mm256_loadu_si256(c);
            if (add != nullptr) {
                s = _mm256_add_epi32(s, weights2(add + 4 * k, keep3, one3));
            }
            if (sub != nullptr) {
                s = _mm256_sub_epi32(s, weights2(sub + 4 * k, keep3, one3));
            }
            _mm256_storeu_si256(c, s);
        }
    }
#endif
    for (; k < columns; ++k) {
        __m128i* c = reinterpret_cast<__m128i*>(col + 4 * k);
        __m128i s = _mm_loadu_si128(c);
        if (add != nullptr) {
            s = _mm_add_epi32(s, weights1<K>(add + bytes * k));
        }
        if (sub != nullptr) {
            s = _mm_sub_epi32(s, weights1<K>(sub + bytes * k));
        }
        _mm_storeu_si128(c, s);
    }
}

inline void updateColumnsGray(int32_t* col, int32_t columns, const uint8_t* add,
                              const uint8_t* sub) {
    uint32_t* c = reinterpret_cast<uint32_t*>(col);
    const __m128i zero = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 4 <= columns; k += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
        if (add != nullptr) {
            s = _mm_add_epi32(
                s, _mm_unpacklo_epi16(
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(load4(add + k))), zero), zero));
        }
        if (sub != nullptr) {
            s = _mm_sub_epi32(
                s, _mm_unpacklo_epi16(
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(load4(sub + k))), zero), zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + k), s);
    }
    for (; k < columns; ++k) {
        if (add != nullptr) {
            c[k] += add[k];
        }
        if (sub != nullptr) {
            c[k] -= sub[k];
        }
    }
}

// floor(S / D) per lane for 1 <= D < 2^30 and S below 2^31, or, when Unsigned, S an unsigned
// value below 2^32 (the alpha-weighted colour sums of windows up to 66051 pixels). inv
// estimates 1 / D so that the product lies within 0.25 of the quotient wherever that is below
// 257 (a relative error below 2^-11; the strength's float reciprocal is within 2^-22), so
// p = trunc(S x inv + 0.75) is the quotient or one more, and the sign of the remainder
// S - p x D (exact modulo 2^32, as it lies in [-D, D)) says which. Larger quotients only need
// to stay above 255, which p - 1 does; every result is clamped to 255.
inline __m128 toFloat(__m128i S, bool isUnsigned) {
    const __m128 f = _mm_cvtepi32_ps(S);
    if (!isUnsigned) {
        return f;
    }
    // The lanes read as negative are 2^32 more.
    return _mm_add_ps(f, _mm_and_ps(_mm_castsi128_ps(_mm_srai_epi32(S, 31)),
                                    _mm_set1_ps(4294967296.0f)));
}

template <bool Unsigned = false>
inline __m128i floorDiv(__m128i S, __m128i D, __m128 inv) {
    const __m128i p =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(toFloat(S, Unsigned), inv), _mm_set1_ps(0.75f)));
    return _mm_add_epi32(p, _mm_srai_epi32(_mm_sub_epi32(S, mullo32(p, D)), 31));
}

struct Divisors {
    __m128i strength;   // strength in every lane
    __m128 inverse;     // 1 / strength in every lane
    __m128i strength3;  // 0, 0, 0, strength
    __m128 inverse3;    // 0, 0, 0, 1 / strength
    __m128i multiplier; // k in every lane
};

constexpr bool weightedKind(Kind k) {
    return k == Kind::RgbFromArgb || k == Kind::ArgbFromRgb || k == Kind::ArgbFromArgb;
}

// The quotients of one pixel's four window-sum lanes (before the clamp to 255).
template <Kind K>
inline __m128i quotients(__m128i S, const Divisors& d) {
    if constexpr (K == Kind::RgbFast || K == Kind::GrayFast) {
        return _mm_srli_epi32(mullo32(S, d.multiplier), 16);
    } else if constexpr (!weightedKind(K)) {
        return floorDiv(S, d.strength, d.inverse);
    } else {
        // Colours divide by the alpha sum (quotients at most 255: the processor's reciprocal
        // estimate suffices), the alpha by the strength.
        const __m128i low3 = _mm_setr_epi32(-1, -1, -1, 0);
        const __m128i sa = _mm_shuffle_epi32(S, 0xFF);
        const __m128i D = _mm_or_si128(_mm_and_si128(sa, low3), d.strength3);
        const __m128 inv = _mm_or_ps(
            _mm_and_ps(_mm_rcp_ps(_mm_cvtepi32_ps(sa)), _mm_castsi128_ps(low3)), d.inverse3);
        return floorDiv<true>(S, D, inv);
    }
}

// Quotients of two pixels (eight lanes) to 16-bit results clamped to 255; a weighted pixel
// whose alpha is 0 becomes 0 in every channel.
template <Kind K>
inline __m128i clampPair(__m128i q0, __m128i q1) {
    __m128i v = _mm_min_epi16(_mm_packs_epi32(q0, q1), _mm_set1_epi16(255));
    if constexpr (weightedKind(K)) {
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
        v = _mm_andnot_si128(_mm_cmpeq_epi16(alpha, _mm_setzero_si128()), v);
    }
    return v;
}

// Writes the bytes of count (1 or 2) pixels whose results are the low bytes of v.
template <int32_t DstBytes>
inline void storePixels(uint8_t* out, __m128i v, int32_t count, bool lastInRow) {
    const uint32_t a = uint32_t(_mm_cvtsi128_si32(v));
    const uint32_t b = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
    if constexpr (DstBytes == 4) {
        store4(out, a);
        if (count == 2) {
            store4(out + 4, b);
        }
    } else {
        // A 24-bit pixel's fourth byte is the next pixel's first, written over after it.
        const uint32_t lastValue = count == 2 ? b : a;
        if (count == 2) {
            store4(out, a);
        }
        uint8_t* last = out + 3 * (count - 1);
        if (!lastInRow) {
            store4(last, lastValue);
        } else {
            last[0] = uint8_t(lastValue);
            last[1] = uint8_t(lastValue >> 8);
            last[2] = uint8_t(lastValue >> 16);
        }
    }
}

#if KELP_BOX_AVX2
// floor(S / D) from an estimate of the quotient within 0.25 of it (see floorDiv).
inline __m256i floorFromEstimate8(__m256 estimate, __m256i S, __m256i D) {
    const __m256i p = _mm256_cvttps_epi32(_mm256_add_ps(estimate, _mm256_set1_ps(0.75f)));
    return _mm256_add_epi32(p,
                            _mm256_srai_epi32(_mm256_sub_epi32(S, _mm256_mullo_epi32(p, D)), 31));
}

template <bool Unsigned = false>
inline __m256i floorDiv8(__m256i S, __m256i D, __m256 inv) {
    __m256 f = _mm256_cvtepi32_ps(S);
    if constexpr (Unsigned) {
        f = _mm256_add_ps(f, _mm256_and_ps(_mm256_castsi256_ps(_mm256_srai_epi32(S, 31)),
                                           _mm256_set1_ps(4294967296.0f)));
    }
    return floorFromEstimate8(_mm256_mul_ps(f, inv), S, D);
}

// quotients() of two pixels (or eight grey sums) at once.
template <Kind K>
inline __m256i quotients8(__m256i S, const Divisors& d) {
    if constexpr (K == Kind::RgbFast || K == Kind::GrayFast) {
        return _mm256_srli_epi32(_mm256_mullo_epi32(S, _mm256_broadcastsi128_si256(d.multiplier)),
                                 16);
    } else if constexpr (!weightedKind(K)) {
        return floorDiv8(S, _mm256_broadcastsi128_si256(d.strength),
                         _mm256_broadcast_ps(&d.inverse));
    } else {
        const __m256i low3 = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
        const __m256i sa = _mm256_shuffle_epi32(S, 0xFF);
        const __m256i D =
            _mm256_or_si256(_mm256_and_si256(sa, low3), _mm256_broadcastsi128_si256(d.strength3));
        const __m256 inv = _mm256_or_ps(
            _mm256_and_ps(_mm256_rcp_ps(_mm256_cvtepi32_ps(sa)), _mm256_castsi256_ps(low3)),
            _mm256_broadcast_ps(&d.inverse3));
        return floorDiv8<true>(S, D, inv);
    }
}

// The quotients of four pixels (pixels 0, 1 in a, 2, 3 in b) to 16 bytes in pixel order.
template <Kind K>
inline __m128i packFour(__m256i a, __m256i b) {
    // Lane halves: pixels 0, 2 | 1, 3.
    __m256i v = _mm256_min_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(255));
    if constexpr (weightedKind(K)) {
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
        v = _mm256_andnot_si256(_mm256_cmpeq_epi16(alpha, _mm256_setzero_si256()), v);
    }
    const __m256i bytes = _mm256_packus_epi16(v, v);
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
}

// Four pixels from their window sums (16 lanes) to 16 bytes in pixel order.
template <Kind K>
inline __m128i fourPixels(const int32_t* win, const Divisors& d) {
    const __m256i a = quotients8<K>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(win)), d);
    const __m256i b =
        quotients8<K>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(win + 8)), d);
    return packFour<K>(a, b);
}

// Eight grey sums to eight bytes.
template <Kind K>
inline __m128i eightGray(const int32_t* win, const Divisors& d) {
    const __m256i q = quotients8<K>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(win)), d);
    const __m256i v = _mm256_min_epi16(_mm256_packs_epi32(q, _mm256_permute2x128_si256(q, q, 0x01)),
                                       _mm256_set1_epi16(255));
    return _mm256_castsi256_si128(_mm256_packus_epi16(v, v));
}
#endif

// One row of results from its window sums (lanes per pixel as the kind has them).
template <Kind K, int32_t DstBytes>
inline void outputRow(uint8_t* out, const int32_t* win, int32_t width, const Divisors& d) {
    int32_t j = 0;
    if constexpr (K == Kind::Gray || K == Kind::GrayFast) {
#if KELP_BOX_AVX2
        for (; j + 8 <= width; j += 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), eightGray<K>(win + j, d));
        }
#endif
        for (; j < width; j += 4) {
            // win holds four zero sums beyond the row.
            const __m128i q =
                quotients<K>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(win + j)), d);
            const __m128i v = _mm_min_epi16(_mm_packs_epi32(q, q), _mm_set1_epi16(255));
            const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
            if (j + 4 <= width) {
                store4(out + j, bytes);
            } else {
                for (int32_t m = 0; j + m < width; ++m) {
                    out[j + m] = uint8_t(bytes >> (8 * m));
                }
            }
        }
        return;
    } else {
#if KELP_BOX_AVX2
        // Four pixels per step; a 24-bit step stores 16 bytes, 12 of them the four pixels',
        // so it needs two further pixels in the row (which later steps write over).
        for (; j + (DstBytes == 4 ? 4 : 6) <= width; j += 4) {
            const __m128i v = fourPixels<K>(win + 4 * j, d);
            if constexpr (DstBytes == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), v);
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * j),
                                 _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                                                                   13, 14, 12, 13, 14, 15)));
            }
        }
#endif
        for (; j < width; j += 2) {
            const int32_t count = j + 2 <= width ? 2 : 1;
            const __m128i q0 =
                quotients<K>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(win + 4 * j)), d);
            const __m128i q1 =
                count == 2
                    ? quotients<K>(
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(win + 4 * j + 4)), d)
                    : q0;
            const __m128i v = clampPair<K>(q0, q1);
            storePixels<DstBytes>(out + ptrdiff_t(j) * DstBytes, _mm_packus_epi16(v, v), count,
                                  j + count == width);
        }
    }
}

// The walk down the destination rows shared by every form: rows whose window misses the
// source are cleared; otherwise the source rows leaving and entering the window go through
// update(add, sub) (paired where both move), then finish(out) writes the row from the column
// sums.
template <typename Update, typename Finish>
inline void walkRows(const Run& r, int32_t srcBytes, int32_t dstBytes, Update update,
                     Finish finish) {
    const int32_t width = r.width, height = r.height, offsetY = r.offsetY, radiusY = r.radiusY;
    const int32_t srcHeight = r.srcHeight, dstPitch = r.dstPitch, srcPitch = r.srcPitch;
    uint8_t* const dst = r.dst;
    const uint8_t* const src = r.src + ptrdiff_t(r.c0) * srcBytes;
    auto sourceRow = [src, srcPitch](int64_t y) { return src + ptrdiff_t(srcPitch) * y; };
    int64_t added = r.presetFirst, addedEnd = maxOf(r.presetFirst, r.presetEnd);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* out = dst + ptrdiff_t(dstPitch) * i;
        const int64_t cy = int64_t(offsetY) + i;
        const int64_t lo = maxOf(0, cy - radiusY);
        const int64_t hi = minOf(srcHeight, cy + radiusY + 1);
        if (lo >= hi) {
            __builtin_memset(out, 0, size_t(width) * dstBytes);
            continue;
        }
        while (added < addedEnd && added < lo) {
            const uint8_t* leaving = sourceRow(added++);
            update(addedEnd < hi ? sourceRow(addedEnd++) : nullptr, leaving);
        }
        if (added == addedEnd) {
            added = addedEnd = maxOf(addedEnd, lo);
        }
        while (addedEnd < hi) {
            update(sourceRow(addedEnd++), nullptr);
        }
        finish(out);
    }
}

template <Kind K>
void runKind(const Run& r) {
    constexpr bool gray = K == Kind::Gray || K == Kind::GrayFast;
    constexpr int32_t lanes = gray ? 1 : 4;
    constexpr int32_t srcBytes =
        gray ? 1 : ((K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) ? 4 : 3);
    constexpr int32_t dstBytes =
        gray ? 1 : ((K == Kind::ArgbFromRgb || K == Kind::ArgbFromArgb) ? 4 : 3);
    Divisors d;
    d.strength = _mm_set1_epi32(r.strength);
    const float inverse = 1.0f / float(r.strength);
    d.inverse = _mm_set1_ps(inverse);
    d.strength3 = _mm_setr_epi32(0, 0, 0, r.strength);
    d.inverse3 = _mm_setr_ps(0, 0, 0, inverse);
    d.multiplier = _mm_set1_epi32(int32_t(r.multiplier));

    // Everything the loops use, in locals (the vector stores may alias any memory).
    const int32_t columns = r.columns;
    const int32_t width = r.width, offsetX = r.offsetX, radiusX = r.radiusX;
    const int32_t srcWidth = r.srcWidth, c0 = r.c0;
    int32_t* const colSums = r.col;
    uint32_t* const prefix = reinterpret_cast<uint32_t*>(r.prefix);
    uint32_t* const win = reinterpret_cast<uint32_t*>(r.win);
    auto update = [colSums, columns](const uint8_t* add, const uint8_t* sub) {
        if constexpr (gray) {
            updateColumnsGray(colSums, columns, add, sub);
        } else {
            updateColumns4<K>(colSums, columns, add, sub);
        }
    };
    // The outputs whose windows lie wholly inside the source columns: ulo = j + first,
    // uhi = ulo + span.
    const int64_t first = int64_t(offsetX) - radiusX - c0;
    const int64_t span = 2 * int64_t(radiusX) + 1;
    const int64_t inner0 = minOf(width, maxOf(0, int64_t(radiusX) - offsetX));
    const int64_t inner1 =
        maxOf(inner0, minOf(width, int64_t(srcWidth) - radiusX - 1 - offsetX + 1));

    if (r.presetEnd <= r.presetFirst) {
        __builtin_memset(colSums, 0, sizeof(int32_t) * size_t(columns + 1) * lanes);
    }
    __builtin_memset(prefix, 0, sizeof(int32_t) * size_t(lanes));
    walkRows(r, srcBytes, dstBytes, update, [&](uint8_t* out) {
        // Prefix sums over the columns, wrapping modulo 2^32.
        if constexpr (gray) {
            const uint32_t* c = reinterpret_cast<const uint32_t*>(colSums);
            uint32_t sum = 0;
            for (int32_t k = 0; k < columns; ++k) {
                sum += c[k];
                prefix[k + 1] = sum;
            }
        } else {
            __m128i sum = _mm_setzero_si128();
            for (int32_t k = 0; k < columns; ++k) {
                sum = _mm_add_epi32(
                    sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(colSums + 4 * k)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix + 4 * (k + 1)), sum);
            }
        }
        // Window sums (clipped at the edges, a plain difference inside), then the results.
        auto clipped = [&](int32_t j) {
            const int64_t cx = int64_t(offsetX) + j;
            const int64_t ulo = maxOf(0, cx - radiusX) - c0;
            const int64_t uhi = minOf(srcWidth, cx + radiusX + 1) - c0;
            if constexpr (gray) {
                win[j] = ulo < uhi ? prefix[uhi] - prefix[ulo] : 0;
            } else {
                __m128i S = _mm_setzero_si128();
                if (ulo < uhi) {
                    S = _mm_sub_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + 4 * uhi)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + 4 * ulo)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(win + 4 * j), S);
            }
        };
        for (int32_t j = 0; j < inner0; ++j) {
            clipped(j);
        }
        {
            const uint32_t* a = prefix + lanes * (inner0 + first);
            const uint32_t* b = a + lanes * span;
            uint32_t* w = win + lanes * inner0;
            const int64_t n = (inner1 - inner0) * lanes;
            int64_t k = 0;
#if KELP_BOX_AVX2
            for (; k + 8 <= n; k += 8) {
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(w + k),
                    _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k))));
            }
#endif
            for (; k + 4 <= n; k += 4) {
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(w + k),
                    _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k))));
            }
            for (; k < n; ++k) {
                w[k] = b[k] - a[k];
            }
        }
        for (int32_t j = int32_t(inner1); j < width; ++j) {
            clipped(j);
        }
        outputRow<K, dstBytes>(out, reinterpret_cast<const int32_t*>(win), width, d);
    });
}

#if KELP_BOX_AVX2
// ---- Alpha-weighted windows beyond the 32-bit lanes: 64-bit lanes, one pixel per register ----

// One source pixel's four accumulators as 64-bit lanes.
template <Kind K>
inline __m256i weightsWide(const uint8_t* p) {
    return _mm256_cvtepu32_epi64(weights1<K>(p));
}

// Window sums (below 2^52) of one pixel to its quotients: correctly rounded double quotients
// truncate to the floors, colours over the alpha sum, the alpha over the strength.
template <Kind K>
inline __m128i quotientsWide(__m256i S, __m256d strength) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000LL); // 2^52
    const __m256d sd =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(S, magic)), _mm256_castsi256_pd(magic));
    const __m256d divisor = _mm256_blend_pd(_mm256_permute4x64_pd(sd, 0xFF), strength, 0x8);
    // Quotients above 255 only need to stay above it (an alpha quotient may pass 2^31).
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_div_pd(sd, divisor), _mm256_set1_pd(256.0)));
}

template <Kind K>
void runWideKind(const Run& r) {
    constexpr int32_t srcBytes = (K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) ? 4 : 3;
    constexpr int32_t dstBytes = (K == Kind::ArgbFromRgb || K == Kind::ArgbFromArgb) ? 4 : 3;
    const int32_t columns = r.columns;
    const int32_t width = r.width, offsetX = r.offsetX, radiusX = r.radiusX;
    const int32_t srcWidth = r.srcWidth, c0 = r.c0;
    // The work arrays hold 64-bit lanes (two int32 places each).
    __m256i* const colSums = reinterpret_cast<__m256i*>(r.col);
    __m256i* const prefix = reinterpret_cast<__m256i*>(r.prefix);
    __m256i* const win = reinterpret_cast<__m256i*>(r.win);
    const __m256d strength = _mm256_set1_pd(double(r.strength));
    for (int32_t k = 0; k <= columns; ++k) {
        _mm256_storeu_si256(colSums + k, _mm256_setzero_si256());
    }
    _mm256_storeu_si256(prefix, _mm256_setzero_si256());
    auto update = [colSums, columns](const uint8_t* add, const uint8_t* sub) {
        for (int32_t k = 0; k < columns; ++k) {
            __m256i s = _mm256_loadu_si256(colSums + k);
            if (add != nullptr) {
                s = _mm256_add_epi64(s, weightsWide<K>(add + srcBytes * k));
            }
            if (sub != nullptr) {
                s = _mm256_sub_epi64(s, weightsWide<K>(sub + srcBytes * k));
            }
            _mm256_storeu_si256(colSums + k, s);
        }
    };
    walkRows(r, srcBytes, dstBytes, update, [&](uint8_t* out) {
        __m256i sum = _mm256_setzero_si256();
        for (int32_t k = 0; k < columns; ++k) {
            sum = _mm256_add_epi64(sum, _mm256_loadu_si256(colSums + k));
            _mm256_storeu_si256(prefix + k + 1, sum);
        }
        for (int32_t j = 0; j < width; ++j) {
            const int64_t cx = int64_t(offsetX) + j;
            const int64_t ulo = maxOf(0, cx - radiusX) - c0;
            const int64_t uhi = minOf(srcWidth, cx + radiusX + 1) - c0;
            _mm256_storeu_si256(win + j, ulo < uhi
                                             ? _mm256_sub_epi64(_mm256_loadu_si256(prefix + uhi),
                                                                _mm256_loadu_si256(prefix + ulo))
                                             : _mm256_setzero_si256());
        }
        for (int32_t j = 0; j < width; j += 2) {
            const int32_t count = j + 2 <= width ? 2 : 1;
            const __m128i q0 = quotientsWide<K>(_mm256_loadu_si256(win + j), strength);
            const __m128i q1 =
                count == 2 ? quotientsWide<K>(_mm256_loadu_si256(win + j + 1), strength) : q0;
            const __m128i v = clampPair<K>(q0, q1);
            storePixels<dstBytes>(out + ptrdiff_t(j) * dstBytes, _mm_packus_epi16(v, v), count,
                                  j + count == width);
        }
    });
}

// ---- Alpha-weighted windows whose colour sums pass 2^32 but whose alpha sums stay below 2^30:
// column sums in 32-bit lanes (one column holds at most 255 x 255 x 66051 < 2^32), only the
// window sum sliding along the row in 64-bit lanes. A colour quotient is at most 255, so a
// float estimate of the sum times the processor's reciprocal of the alpha sum lies within 0.1
// of it (relative error below 2^-11), and floorFromEstimate8 corrects it: its remainder, in
// [-D, D) with D < 2^30, is exact in the low 32 bits of the lanes.

// One pixel's four 64-bit window sums (below 2^52) as floats, and their low 32 bits.
inline __m128 splitToFloat(__m256i S) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000LL); // 2^52
    return _mm256_cvtpd_ps(
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(S, magic)), _mm256_castsi256_pd(magic)));
}
inline __m128i splitLow(__m256i S) {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(S, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

// The quotients of two pixels (eight lanes) from their floats f and low bits S.
inline __m256i splitQuotients8(__m256 f, __m256i S, const Divisors& d) {
    const __m256i low3 = _mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m256 fa = _mm256_shuffle_ps(f, f, 0xFF);
    const __m256i sa = _mm256_shuffle_epi32(S, 0xFF);
    const __m256i D =
        _mm256_or_si256(_mm256_and_si256(sa, low3), _mm256_broadcastsi128_si256(d.strength3));
    const __m256 inv =
        _mm256_or_ps(_mm256_and_ps(_mm256_rcp_ps(fa), _mm256_castsi256_ps(low3)),
                     _mm256_broadcast_ps(&d.inverse3));
    return floorFromEstimate8(_mm256_mul_ps(f, inv), S, D);
}

// The quotients of the two pixels whose window sums are s0 and s1.
inline __m256i splitPair(__m256i s0, __m256i s1, const Divisors& d) {
    return splitQuotients8(_mm256_set_m128(splitToFloat(s1), splitToFloat(s0)),
                           _mm256_set_m128i(splitLow(s1), splitLow(s0)), d);
}

template <Kind K>
void runSplitKind(const Run& r) {
    constexpr int32_t srcBytes = (K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) ? 4 : 3;
    constexpr int32_t dstBytes = (K == Kind::ArgbFromRgb || K == Kind::ArgbFromArgb) ? 4 : 3;
    Divisors d;
    d.strength3 = _mm_setr_epi32(0, 0, 0, r.strength);
    d.inverse3 = _mm_setr_ps(0, 0, 0, 1.0f / float(r.strength));
    const int32_t columns = r.columns;
    const int32_t width = r.width, offsetX = r.offsetX, radiusX = r.radiusX;
    const int32_t srcWidth = r.srcWidth, c0 = r.c0;
    int32_t* const colSums = r.col; // 32-bit lanes
    // The outputs whose windows lie wholly inside the source columns (as in runKind).
    const int64_t inner0 = minOf(width, maxOf(0, int64_t(radiusX) - offsetX));
    const int64_t inner1 =
        maxOf(inner0, minOf(width, int64_t(srcWidth) - radiusX - 1 - offsetX + 1));
    if (r.presetEnd <= r.presetFirst) {
        __builtin_memset(colSums, 0, sizeof(int32_t) * size_t(columns + 1) * 4);
    }
    auto update = [colSums, columns](const uint8_t* add, const uint8_t* sub) {
        updateColumns4<K>(colSums, columns, add, sub);
    };
    walkRows(r, srcBytes, dstBytes, update, [&](uint8_t* out) {
        // The window sum slides along the row in 64-bit lanes: each output adds the columns
        // entering its window and subtracts those leaving it; [lo, hi) are the columns in S.
        auto column = [colSums](int64_t k) {
            return _mm256_cvtepu32_epi64(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(colSums + 4 * k)));
        };
        __m256i S = _mm256_setzero_si256();
        int64_t lo = 0, hi = 0;
        auto sumAt = [&](int32_t j) {
            if (j > inner0 && j < inner1) {
                // Inside, the window moves by one column, as it did from the output before.
                S = _mm256_add_epi64(S, _mm256_sub_epi64(column(hi), column(lo)));
                ++hi;
                ++lo;
                return S;
            }
            const int64_t cx = int64_t(offsetX) + j;
            const int64_t ulo = maxOf(0, cx - radiusX) - c0;
            const int64_t uhi = minOf(srcWidth, cx + radiusX + 1) - c0;
            if (ulo >= hi) {
                // Nothing of the last window stays (an empty window ends here with S zero).
                S = _mm256_setzero_si256();
                lo = hi = ulo;
            }
            for (; hi < uhi; ++hi) {
                S = _mm256_add_epi64(S, column(hi));
            }
            for (; lo < ulo; ++lo) {
                S = _mm256_sub_epi64(S, column(lo));
            }
            return S;
        };
        int32_t j = 0;
        // Four pixels per step; a 24-bit step stores 16 bytes (see outputRow).
        for (; j + (dstBytes == 4 ? 4 : 6) <= width; j += 4) {
            const __m256i s0 = sumAt(j), s1 = sumAt(j + 1), s2 = sumAt(j + 2), s3 = sumAt(j + 3);
            const __m128i v = packFour<K>(splitPair(s0, s1, d), splitPair(s2, s3, d));
            if constexpr (dstBytes == 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), v);
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * j),
                                 _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                                                                   13, 14, 12, 13, 14, 15)));
            }
        }
        // Two pixels per step (a lone last one pairs with a zero sum).
        for (; j < width; j += 2) {
            const int32_t count = j + 2 <= width ? 2 : 1;
            const __m256i s0 = sumAt(j);
            const __m256i s1 = count == 2 ? sumAt(j + 1) : _mm256_setzero_si256();
            const __m256i q = splitPair(s0, s1, d);
            const __m128i v =
                clampPair<K>(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
            storePixels<dstBytes>(out + ptrdiff_t(j) * dstBytes, _mm_packus_epi16(v, v), count,
                                  j + count == width);
        }
    });
}

void runWideAny(const Run& r, bool split) {
    if (split) {
        switch (r.kind) {
        case Kind::RgbFromArgb:
            runSplitKind<Kind::RgbFromArgb>(r);
            return;
        case Kind::ArgbFromRgb:
            runSplitKind<Kind::ArgbFromRgb>(r);
            return;
        case Kind::ArgbFromArgb:
            runSplitKind<Kind::ArgbFromArgb>(r);
            return;
        default:
            return;
        }
    }
    switch (r.kind) {
    case Kind::RgbFromArgb:
        runWideKind<Kind::RgbFromArgb>(r);
        break;
    case Kind::ArgbFromRgb:
        runWideKind<Kind::ArgbFromRgb>(r);
        break;
    case Kind::ArgbFromArgb:
        runWideKind<Kind::ArgbFromArgb>(r);
        break;
    default:
        break;
    }
}
#endif

template <Kind K>
void sumRowsKind(const Run& r, int32_t first, int32_t end) {
    constexpr bool gray = K == Kind::Gray || K == Kind::GrayFast;
    constexpr int32_t srcBytes =
        gray ? 1 : ((K == Kind::RgbFromArgb || K == Kind::ArgbFromArgb) ? 4 : 3);
    const uint8_t* const src = r.src + ptrdiff_t(r.c0) * srcBytes;
    for (int32_t y = first; y < end; ++y) {
        const uint8_t* row = src + ptrdiff_t(r.srcPitch) * y;
        if constexpr (gray) {
            updateColumnsGray(r.col, r.columns, row, nullptr);
        } else {
            updateColumns4<K>(r.col, r.columns, row, nullptr);
        }
    }
}

void sumRowsAny(const Run& r, int32_t first, int32_t end) {
    switch (r.kind) {
    case Kind::Rgb:
    case Kind::RgbFast:
        sumRowsKind<Kind::Rgb>(r, first, end);
        break;
    case Kind::Gray:
    case Kind::GrayFast:
        sumRowsKind<Kind::Gray>(r, first, end);
        break;
    case Kind::RgbFromArgb:
    case Kind::ArgbFromArgb:
        sumRowsKind<Kind::ArgbFromArgb>(r, first, end);
        break;
    case Kind::ArgbFromRgb:
        sumRowsKind<Kind::ArgbFromRgb>(r, first, end);
        break;
    }
}

void runAny(const Run& r) {
    switch (r.kind) {
    case Kind::Rgb:
        runKind<Kind::Rgb>(r);
        break;
    case Kind::RgbFast:
        runKind<Kind::RgbFast>(r);
        break;
    case Kind::Gray:
        runKind<Kind::Gray>(r);
        break;
    case Kind::GrayFast:
        runKind<Kind::GrayFast>(r);
        break;
    case Kind::RgbFromArgb:
        runKind<Kind::RgbFromArgb>(r);
        break;
    case Kind::ArgbFromRgb:
        runKind<Kind::ArgbFromRgb>(r);
        break;
    case Kind::ArgbFromArgb:
        runKind<Kind::ArgbFromArgb>(r);
        break;
    }
}

} // namespace
