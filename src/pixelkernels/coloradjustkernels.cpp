/*
 * Implements the per-pixel colour transforms of coloradjustkernels.h. The colourise and
 * hue/saturation/lightness transforms each come in three forms: a portable per-pixel form, a
 * hand-written per-pixel form, and an SSE2 form that does eight 24-bit pixels per step and
 * finishes each row with the hand-written per-pixel code. HsvSetup and ColorizeSetup turn the call
 * parameters into per-channel weights once per call, and pixelRows walks both images three bytes
 * per pixel. The byte-table map sends each row through the AVX2 row kernel when allowed and hands
 * the leftover bytes to the scalar form.
 */
#include "pixelkernels/coloradjustkernels.h"

#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/lanemath.h"

#include <algorithm>

namespace kelp::image {

using namespace lanes;

namespace {

// ---- Hue/saturation/lightness ---------------------------------------------------------------

int32_t wrapHue(int32_t h) {
    // The C++ remainder keeps the sign of h, so -1 gives -1, which is moved up to 1535.
    const int32_t m = h % 1536;
    return m < 0 ? m + 1536 : m;
}

// The hue weight of a position on the circle: rising over the first sector, full over the next
// two, falling over the fourth, zero after.
int32_t hueRamp(int32_t x) {
    if (x < 256) {
        return x;
    }
    if (x < 768) {
        return 256;
    }
    if (x < 1024) {
        return 1024 - x;
    }
    return 0;
}

struct HsvSetup {
    int32_t weight[3]; // blue, green, red
    int32_t saturation;
    int32_t brightness;
    int32_t mul, add; // the hand-written form's brightness step

    HsvSetup(int32_t hue, int32_t s, int32_t v) {
        const int32_t h = wrapHue(hue);
        // Each channel reads the ramp a third of the circle apart. Hue 0 puts red at 512 (weight
        // 256), green at 0 and blue at 1024 (both 0), which is pure red. Hue 512 makes green full
        // instead.
        weight[0] = hueRamp(wrapHue(h - 512));
        weight[1] = hueRamp(h);
        weight[2] = hueRamp(wrapHue(h + 512));
        saturation = std::clamp(s, 0, 256);
        brightness = std::clamp(v, -256, 256);
        // The hand-written step L' = (L x mul + add) >> 8 moves L towards 255 for positive values
        // and towards 0 for negative ones. With v = 128 and L = 100 it gives (12800 + 32640) >> 8
        // = 177, where the portable step gives 178.
        if (brightness >= 0) {
            mul = 256 - brightness;
            add = 255 * brightness;
        } else {
            mul = 256 + brightness;
            add = 0;
        }
    }
};

// m1, m2 from the moved lightness, and the channel of one hue weight.
inline void hsvLevels(int32_t l, int32_t s, int32_t& m1, int32_t& m2) {
    // With L' = 100 and s = 256, m2 = 200 and m1 = 0, so a channel of weight 256 gets 200 and one
    // of weight 0 gets 0. With s = 0, m1 = m2 = L', which is a grey.
    m2 = l < 128 ? (l * (s + 256)) >> 8 : l + s - ((l * s) >> 8);
    m1 = 2 * l - m2;
}
inline uint8_t hsvChannel(int32_t m1, int32_t m2, int32_t weight) {
    // The shift is arithmetic on a possibly negative product, so it floors. The clamp catches the
    // 256 that an L' of 256 can produce.
    return uint8_t(std::clamp(m1 + (((m2 - m1) * weight) >> 8), 0, 255));
}

void hsvPixelMmx(uint8_t* d, const uint8_t* s, const HsvSetup& k) {
    const int32_t largest = std::max({s[0], s[1], s[2]});
    const int32_t smallest = std::min({s[0], s[1], s[2]});
    // Since mul x 255 + add is at most 65280 for every brightness, L' stays within 0..255 here and
    // needs no clamp.
    const int32_t l = (((largest + smallest) >> 1) * k.mul + k.add) >> 8;
    int32_t m1, m2;
    hsvLevels(l, k.saturation, m1, m2);
    for (int c = 0; c < 3; ++c) {
        d[c] = hsvChannel(m1, m2, k.weight[c]);
    }
}

// ---- Colourise --------------------------------------------------------------------------------

struct ColorizeSetup {
    int32_t k[3];
    explicit ColorizeSetup(Argb colour) {
        const Rgb3 c = rgbOf(colour);
        for (int i = 0; i < 3; ++i) {
            // 255 counts as 256 so that (g x 256) >> 8 gives back g. Values below 255 are used as
            // they are, the same k that the portable c x 256 / 255 gives.
            k[i] = c.c[i] == 255 ? 256 : c.c[i];
        }
    }
};

void colorizePixelMmx(uint8_t* d, const uint8_t* s, const ColorizeSetup& k) {
    // Multiplying by 9363 and shifting by 16 divides by 7 here: for sums up to 7 x 255 = 1785, the
    // excess over sum / 7 stays below 0.02, less than the gap to the next integer. White gives
    // 1785 x 9363 >> 16 = 255.
    const uint32_t g = ((uint32_t(s[0]) + 2 * uint32_t(s[2]) + 4 * uint32_t(s[1])) * 9363) >> 16;
    for (int c = 0; c < 3; ++c) {
        d[c] = uint8_t((g * uint32_t(k.k[c])) >> 8);
    }
}

template <typename PixelFn>
void pixelRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
               int32_t h, PixelFn fn) {
    // Calls fn once per pixel with matching destination and source pointers, moving both by three
    // bytes. Each row starts from its own pitch offset, so the bytes past w pixels are not
    // touched.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 3, s += 3) {
            fn(d, s);
        }
    }
}

#if KELP_KERNELS_SSE2

// Eight 3-byte pixels (24 bytes) split into their blue, green and red bytes as 16-bit lanes.
inline void loadPlanes(const uint8_t* s, __m128i& b, __m128i& g, __m128i& r) {
    // The masks and shifts take blue from the low byte of each 32-bit lane, green from the next
    // byte and red from the bits above. The signed packs keep values 0..255 unchanged.
    const __m128i lo = spreadRgb(load12(s));
    const __m128i hi = spreadRgb(load12(s + 12));
    const __m128i byte = _mm_set1_epi32(0xFF);
    b = _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte));
    g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byte),
                        _mm_and_si128(_mm_srli_epi32(hi, 8), byte));
    r = _mm_packs_epi32(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16));
}

// The inverse, for lanes holding 0..255.
inline void storePlanes(uint8_t* d, __m128i b, __m128i g, __m128i r) {
    // Each 32-bit lane becomes blue, green, red, 0 before packRgb, so a lane above 255 would
    // overlap its neighbour's byte.
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i lo = _mm_unpacklo_epi16(bg, r);
    const __m128i hi = _mm_unpackhi_epi16(bg, r);
    store12(d, packRgb(lo));
    store12(d + 12, packRgb(hi));
}

// floor(x * w / 256) for signed 16-bit lanes whose products may exceed 16 bits.
inline __m128i mulShift8(__m128i x, __m128i w) {
    // mullo and mulhi give the low and high halves of each product, and interleaving them rebuilds
    // the 32-bit products exactly. The arithmetic shift then floors as the scalar >> 8 does. Spans
    // up to 254 times weights up to 256 reach 65024, beyond a signed 16-bit lane.
    const __m128i lo = _mm_mullo_epi16(x, w);
    const __m128i hi = _mm_mulhi_epi16(x, w);
    const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 8);
    const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 8);
    return _mm_packs_epi32(p0, p1);
}

void hsvRowSimd(uint8_t* d, const uint8_t* s, int32_t n, const HsvSetup& k) {
    const __m128i c127 = _mm_set1_epi16(127);
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    const __m128i mul = _mm_set1_epi16(int16_t(k.mul));
    const __m128i add = _mm_set1_epi16(int16_t(k.add));
    const __m128i sat = _mm_set1_epi16(int16_t(k.saturation));
    const __m128i sat256 = _mm_set1_epi16(int16_t(k.saturation + 256));
    const __m128i wb = _mm_set1_epi16(int16_t(k.weight[0]));
    const __m128i wg = _mm_set1_epi16(int16_t(k.weight[1]));
    const __m128i wr = _mm_set1_epi16(int16_t(k.weight[2]));
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, d += 24, s += 24) {
        __m128i b, g, r;
        loadPlanes(s, b, g, r);
        const __m128i largest = _mm_max_epi16(_mm_max_epi16(b, g), r);
        const __m128i smallest = _mm_min_epi16(_mm_min_epi16(b, g), r);
        const __m128i l0 = _mm_srli_epi16(_mm_add_epi16(largest, smallest), 1);
        // L * mul + add stays below 65536: a logical shift of the 16-bit sum.
        const __m128i l = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(l0, mul), add), 8);
        // dark is computed in every lane but kept only where L' is at most 127. There, L' x (s +
        // 256) is at most 127 x 512 = 65024, which fits the unsigned lane; lanes that overflow are
        // dropped by the select.
        const __m128i dark = _mm_srli_epi16(_mm_mullo_epi16(l, sat256), 8);
        const __m128i light =
            _mm_sub_epi16(_mm_add_epi16(l, sat), _mm_srli_epi16(_mm_mullo_epi16(l, sat), 8));
        // Matches the scalar test: light when L' is not below 128.
        const __m128i isLight = _mm_cmpgt_epi16(l, c127);
        const __m128i m2 =
            _mm_or_si128(_mm_and_si128(isLight, light), _mm_andnot_si128(isLight, dark));
        const __m128i m1 = _mm_sub_epi16(_mm_add_epi16(l, l), m2);
        const __m128i span = _mm_sub_epi16(m2, m1);
        auto channel = [&](__m128i weight) {
            const __m128i v = _mm_add_epi16(m1, mulShift8(span, weight));
            return _mm_min_epi16(_mm_max_epi16(v, zero), c255);
        };
        storePlanes(d, channel(wb), channel(wg), channel(wr));
    }
    // The last n mod 8 pixels use hsvPixelMmx, which takes the same integer steps, so the row
    // matches the hand-written per-pixel form throughout.
    for (; x < n; ++x, d += 3, s += 3) {
        hsvPixelMmx(d, s, k);
    }
}

void colorizeRowSimd(uint8_t* d, const uint8_t* s, int32_t n, const ColorizeSetup& k) {
    const __m128i kb = _mm_set1_epi16(int16_t(k.k[0]));
    const __m128i kg = _mm_set1_epi16(int16_t(k.k[1]));
    const __m128i kr = _mm_set1_epi16(int16_t(k.k[2]));
    const __m128i seventh = _mm_set1_epi16(int16_t(9363));
    int32_t x = 0;
    for (; x + 8 <= n; x += 8, d += 24, s += 24) {
        __m128i b, g, r;
        loadPlanes(s, b, g, r);
        // The sum is at most 1785, and mulhi_epu16 keeps the high 16 bits of sum x 9363, as the
        // scalar >> 16 does. grey x k is at most 255 x 256 = 65280, so the unsigned product and
        // shift are exact.
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(b, _mm_slli_epi16(r, 1)), _mm_slli_epi16(g, 2));
        const __m128i grey = _mm_mulhi_epu16(sum, seventh);
        storePlanes(d, _mm_srli_epi16(_mm_mullo_epi16(grey, kb), 8),
                    _mm_srli_epi16(_mm_mullo_epi16(grey, kg), 8),
                    _mm_srli_epi16(_mm_mullo_epi16(grey, kr), 8));
    }
    for (; x < n; ++x, d += 3, s += 3) {
        colorizePixelMmx(d, s, k);
    }
}

#endif

} // namespace

void applyByteTableGray8(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         int32_t w, int32_t h, const uint8_t* table) {
    if (w <= 0 || h <= 0 || table == nullptr) {
        return;
    }
    if (!kelp::util::avx2KernelsAllowed()) {
        applyByteTableGray8Scalar(dst, dstPitch, src, srcPitch, w, h, table);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        // The AVX2 row maps the leading multiple of 32 bytes and returns the count. The scalar
        // form, called for one row, finishes the rest: w = 70 gives 64 bytes in AVX2 and 6 scalar.
        const int32_t done = int32_t(byteTableRowAvx2(d, s, size_t(w), table));
        applyByteTableGray8Scalar(d + done, dstPitch, s + done, srcPitch, w - done, 1, table);
    }
}

void applyByteTableGray8Scalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                               int32_t srcPitch, int32_t w, int32_t h, const uint8_t* table) {
    if (w <= 0 || h <= 0 || table == nullptr) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        int32_t i = 0;
        // Four bytes per step go through one 32-bit load and store, each byte looked up and put
        // back at its own shift. The loop below takes the last w mod 4 bytes.
        for (; i + 4 <= w; i += 4) {
            const uint32_t v = load32(s + i);
            store32(d + i, uint32_t(table[v & 0xFF]) | uint32_t(table[(v >> 8) & 0xFF]) << 8 |
                               uint32_t(table[(v >> 16) & 0xFF]) << 16 |
                               uint32_t(table[v >> 24]) << 24);
        }
        for (; i < w; ++i) {
            d[i] = table[s[i]];
        }
    }
}

void hsvRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
              int32_t h, int32_t hue, int32_t saturation, int32_t brightness) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const HsvSetup k(hue, saturation, brightness);
    const int32_t b = k.brightness;
    pixelRows(dst, dstPitch, src, srcPitch, w, h, [&k, b](uint8_t* d, const uint8_t* s) {
        // The portable step: L = 100 with v = 128 gives 100 + (156 x 128 >> 8) = 178, and with v =
        // -128 gives 100 + (-12800 >> 8) = 50.
        int32_t l = (std::max({s[0], s[1], s[2]}) + std::min({s[0], s[1], s[2]})) >> 1;
        if (b > 0) {
            l += ((256 - l) * b) >> 8;
        } else if (b < 0) {
            l += (b * l) >> 8;
        }
        // L reaches 256 at most (L = 255, v = 256 gives 255 + 1). That value is kept as 256, the
        // top of the 0..256 range.
        l = l < 0 ? 0 : (l > 255 ? 256 : l);
        int32_t m1, m2;
        hsvLevels(l, k.saturation, m1, m2);
        for (int c = 0; c < 3; ++c) {
            d[c] = hsvChannel(m1, m2, k.weight[c]);
        }
    });
}

void hsvRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                       int32_t w, int32_t h, int32_t hue, int32_t saturation, int32_t brightness) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const HsvSetup k(hue, saturation, brightness);
    pixelRows(dst, dstPitch, src, srcPitch, w, h,
              [&k](uint8_t* d, const uint8_t* s) { hsvPixelMmx(d, s, k); });
}

void hsvRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                 int32_t h, int32_t hue, int32_t saturation, int32_t brightness) {
#if KELP_KERNELS_SSE2
    if (w <= 0 || h <= 0) {
        return;
    }
    const HsvSetup k(hue, saturation, brightness);
    for (int32_t y = 0; y < h; ++y) {
        hsvRowSimd(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w, k);
    }
#else
    // Without SSE2 the hand-written per-pixel form runs instead, with the same bytes.
    hsvRgb24MmxScalar(dst, dstPitch, src, srcPitch, w, h, hue, saturation, brightness);
#endif
}

void colorizeRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                   int32_t h, Argb colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(colour);
    int32_t k[3];
    for (int i = 0; i < 3; ++i) {
        // c x 256 / 255 leaves values below 255 unchanged and turns 255 into 256, the same k that
        // ColorizeSetup builds.
        k[i] = c.c[i] * 256 / 255;
    }
    pixelRows(dst, dstPitch, src, srcPitch, w, h, [&k](uint8_t* d, const uint8_t* s) {
        // Exact integer division by 7. s[0], s[1] and s[2] are blue, green and red, so green
        // weighs 4 and red 2.
        const int32_t g = (s[0] + 4 * s[1] + 2 * s[2]) / 7;
        for (int i = 0; i < 3; ++i) {
            d[i] = uint8_t((k[i] * g) >> 8);
        }
    });
}

void colorizeRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            int32_t w, int32_t h, Argb colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const ColorizeSetup k(colour);
    pixelRows(dst, dstPitch, src, srcPitch, w, h,
              [&k](uint8_t* d, const uint8_t* s) { colorizePixelMmx(d, s, k); });
}

void colorizeRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      int32_t w, int32_t h, Argb colour) {
#if KELP_KERNELS_SSE2
    if (w <= 0 || h <= 0) {
        return;
    }
    const ColorizeSetup k(colour);
    for (int32_t y = 0; y < h; ++y) {
        colorizeRowSimd(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w, k);
    }
#else
    // Without SSE2 the hand-written per-pixel form runs instead.
    colorizeRgb24MmxScalar(dst, dstPitch, src, srcPitch, w, h, colour);
#endif
}

} // namespace kelp::image
