/*
 * Implements the row kernels declared in drawkernels.h in portable C++. Most kernels pass a
 * per-pixel lambda to pixelRows, which walks both images row by row through rowAt. The mixes,
 * masked copies and inversion run their own loops because they step through three inputs or only
 * one. The colourise and adjust kernels both build their output from a (lo, hi) lightness pair
 * through hueSector and writeHsl, so one rule turns a hue and a pair into B, G, R. The wave
 * kernels compute one offset per line and copy one shifted line into a band.
 */
#include "pixelkernels/drawkernels.h"

#include "pixelkernels/lanemath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelp::image {

using lanes::rowAt;

namespace {

// Runs fn(d, s) over every pixel of the rectangle.
template <int DstBytes, int SrcBytes, typename Fn>
void pixelRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
               int32_t h, Fn fn) {
    // A non-positive size returns before any row pointer is formed, so an empty rectangle touches
    // neither image.
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < w; ++x, d += DstBytes, s += SrcBytes) {
            fn(d, s);
        }
    }
}

inline uint8_t greyOfPixel(const uint8_t* p) {
    // The weights 1 + 4 + 2 sum to 7, so a white pixel gives 1785 / 7 = 255 and the result always
    // fits a byte.
    return uint8_t((p[0] + 4 * p[1] + 2 * p[2]) / 7);
}

} // namespace

void convertRgb24ToArgb32Alpha(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t alpha) {
    // Only the low byte of alpha is kept, so an alpha of 256 writes 0.
    const uint8_t a = uint8_t(alpha);
    pixelRows<4, 3>(dst, dstPitch, src, srcPitch, w, h, [a](uint8_t* d, const uint8_t* s) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = a;
    });
}

void convertArgb32ScaleAlpha(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                             int32_t w, int32_t h, int32_t alpha) {
    const int32_t a = alpha & 0xFF;
    pixelRows<4, 4>(dst, dstPitch, src, srcPitch, w, h, [a](uint8_t* d, const uint8_t* s) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // The product is at most 255 * 255, so dividing by 255 keeps the alpha within 0..255;
        // source alpha 200 with alpha 128 gives 25600 / 255 = 100.
        d[3] = uint8_t(s[3] * a / 255);
    });
}

void convertGray8ToArgb32Alpha(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t alpha) {
    const uint8_t a = uint8_t(alpha);
    pixelRows<4, 1>(dst, dstPitch, src, srcPitch, w, h, [a](uint8_t* d, const uint8_t* s) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = a;
    });
}

void invertArgb32(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 4) {
            d[0] = uint8_t(~d[0]);
            d[1] = uint8_t(~d[1]);
            d[2] = uint8_t(~d[2]);
        }
    }
}

void colorizeArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                    int32_t h, Argb colour) {
    // Scaling by 256 / 255 turns a full channel of 255 into 256, so (256 * g) >> 8 returns g
    // unchanged; a channel of 128 gives 32768 / 255 = 128, and grey 200 then yields 25600 >> 8 =
    // 100.
    const int32_t k[3] = {argbBlue(colour) * 256 / 255, argbGreen(colour) * 256 / 255,
                          argbRed(colour) * 256 / 255};
    pixelRows<4, 4>(dst, dstPitch, src, srcPitch, w, h, [&k](uint8_t* d, const uint8_t* s) {
        const int32_t g = greyOfPixel(s);
        d[0] = uint8_t((k[0] * g) >> 8);
        d[1] = uint8_t((k[1] * g) >> 8);
        d[2] = uint8_t((k[2] * g) >> 8);
        d[3] = s[3];
    });
}

// The rise ends at lo + d * 255 / 256, just short of hi, while the fall starts exactly at hi
// because 1024 - 768 = 256; every t past 1023 returns lo.
int32_t hueSector(int32_t lo, int32_t hi, int32_t t) {
    const int32_t d = hi - lo;
    if (t <= 255) {
        return lo + ((d * t) >> 8);
    }
    if (t <= 767) {
        return hi;
    }
    if (t <= 1023) {
        return lo + ((d * (1024 - t)) >> 8);
    }
    return lo;
}

namespace {

inline int32_t wrapHue(int32_t h) {
    // Wraps by a single step, so only inputs within -1536..3071 land in 0..1535; writeHsl's hue ±
    // 512 stays in that span for a hue in 0..1535.
    return h < 0 ? h + 1536 : (h >= 1536 ? h - 1536 : h);
}

// Writes B, G, R from the lightness pair and the hue.
inline void writeHsl(uint8_t* d, int32_t lo, int32_t hi, int32_t hue) {
    // The clamps bring pair values of 256, which occur for full white, back to 255.
    d[0] = uint8_t(std::clamp(hueSector(lo, hi, wrapHue(hue - 512)), 0, 255));
    d[1] = uint8_t(std::clamp(hueSector(lo, hi, hue), 0, 255));
    d[2] = uint8_t(std::clamp(hueSector(lo, hi, wrapHue(hue + 512)), 0, 255));
}

} // namespace

void colorizeHslArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                       int32_t w, int32_t h, int32_t hue, int32_t saturation, int32_t brightness) {
    const int32_t H = hue;
    const int32_t S = saturation;
    const int32_t b = brightness;
    pixelRows<4, 4>(dst, dstPitch, src, srcPitch, w, h, [=](uint8_t* d, const uint8_t* s) {
        // Lightness is the mean of the largest and smallest channel, so only the source's
        // lightness carries over; hue and saturation are the caller's, the same for every pixel.
        int32_t l = (std::max({s[0], s[1], s[2]}) + std::min({s[0], s[1], s[2]})) >> 1;
        // A positive brightness moves l toward 256 and a negative one toward 0 by |b| / 256: l =
        // 100 with b = 128 gives 100 + (156 * 128 >> 8) = 178.
        if (b > 0) {
            l += ((256 - l) * b) >> 8;
        } else if (b < 0) {
            l += (b * l) >> 8;
        }
        // Values above 255 become 256, not 255, so that hi and lo both come out 256 and the pixel
        // turns white after writeHsl's clamp.
        l = l < 0 ? 0 : (l > 255 ? 256 : l);
        // Above the middle hi = l + S * (1 - l / 256), below it l * (1 + S / 256), and lo mirrors
        // hi about l: l = 100, S = 128 gives hi = 100 * 384 >> 8 = 150 and lo = 50.
        const int32_t hi = l > 127 ? S + l - ((l * S) >> 8) : (l * (S + 256)) >> 8;
        const int32_t lo = 2 * l - hi;
        const uint8_t alpha = s[3];
        writeHsl(d, lo, hi, H);
        d[3] = alpha;
    });
}

namespace {

template <int Bytes>
void adjustHslPixels(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                     int32_t w, int32_t h, int32_t turn, int32_t scale, int32_t brightness) {
    const int32_t target = brightness >= 0 ? 255 : 0;
    const int32_t amount = brightness < 0 ? -brightness : brightness;
    pixelRows<Bytes, Bytes>(dst, dstPitch, src, srcPitch, w, h, [=](uint8_t* d, const uint8_t* s) {
        const int32_t B = s[0], G = s[1], R = s[2];
        const int32_t mx = std::max({R, G, B});
        const int32_t mn = std::min({R, G, B});
        const int32_t n = mx - mn;
        const int32_t sum = mx + mn;
        int32_t sat = 0;
        // Chroma of 2 or less counts as grey with saturation 0; otherwise the divisor, 512 - sum
        // with sum at most 510 or sum itself (at least 3 here), is never zero.
        if (n > 2) {
            sat = sum > 256 ? n * 256 / (512 - sum) : n * 256 / sum;
        }
        int32_t hue = 0;
        // Hue on the 1536-step circle: the red-dominant case gives -256..256, green adds 512, blue
        // 1024, and ties go to red, then green; (R, G, B) = (200, 100, 0) gives n = 200 and hue =
        // 100 * 256 / 200 = 128.
        if (mx != mn) {
            if (mx == R) {
                hue = ((G - B) * 256) / n;
            } else if (mx == G) {
                hue = ((B - R) * 256) / n + 512;
            } else {
                hue = ((R - G) * 256) / n + 1024;
            }
        }
        int32_t l = sum / 2;
        // Lightness moves toward target by |brightness| / 256: l = 100 with brightness 128 gives
        // 100 + (155 * 128 >> 8) = 177.
        l += ((target - l) * amount) >> 8;
        l = l < 0 ? 0 : (l > 255 ? 256 : l);
        // The saturation is scaled by scale / 256 and clamped to 0..256: saturation 100 with scale
        // 512 gives 200.
        int32_t s2 = (scale * sat) / 256;
        s2 = s2 < 0 ? 0 : (s2 >= 256 ? 256 : s2);
        int32_t h2 = hue + turn;
        // The turned hue is moved by at most one 1536 step in either direction.
        if (h2 < 0) {
            h2 += 1536;
        } else if (h2 > 1535) {
            h2 -= 1536;
        }
        // The same pair rule as colorizeHslArgb32, written as a half-width around l: l = 64 with
        // s2 = 128 gives delta = 32, so lo = 32 and hi = 96.
        int32_t delta = (l * s2) >> 8;
        if (l > 127) {
            delta = s2 - delta;
        }
        writeHsl(d, l - delta, l + delta, h2);
        if constexpr (Bytes == 4) {
            d[3] = s[3];
        }
    });
}

} // namespace

void adjustHslRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                   int32_t h, int32_t bytesPerPixel, int32_t turn, int32_t scale,
                   int32_t brightness) {
    // Any bytesPerPixel other than 3 or 4 leaves the destination untouched.
    if (bytesPerPixel == 4) {
        adjustHslPixels<4>(dst, dstPitch, src, srcPitch, w, h, turn, scale, brightness);
    } else if (bytesPerPixel == 3) {
        adjustHslPixels<3>(dst, dstPitch, src, srcPitch, w, h, turn, scale, brightness);
    }
}

void crossFadeMixedToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                            const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t,
                            bool aIsArgb) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // Exactly one source is 32-bit, so aIsArgb swaps the two steps; only the first three bytes of
    // each pixel are read, which drops that source's alpha.
    const int32_t aStep = aIsArgb ? 4 : 3;
    const int32_t bStep = aIsArgb ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* pa = rowAt(a, aPitch, y);
        const uint8_t* pb = rowAt(b, bPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 4, pa += aStep, pb += bStep) {
            for (int c = 0; c < 3; ++c) {
                // t = 0 gives a and t = 255 gives b exactly; a = 10, b = 20, t = 128 gives 10 +
                // 1280 / 255 = 15.
                d[c] = uint8_t(pa[c] + (pb[c] - pa[c]) * t / 255);
            }
            d[3] = 255;
        }
    }
}

void maskMixRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                          const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                          const uint8_t* mask, int32_t maskPitch) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* pa = rowAt(a, aPitch, y);
        const uint8_t* pb = rowAt(b, bPitch, y);
        const uint8_t* m = rowAt(mask, maskPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 4, pa += 3, pb += 3, ++m) {
            for (int c = 0; c < 3; ++c) {
                // a is the value the mask weights in, so a mask byte of 0 keeps b.
                d[c] = lanes::lerp(pb[c], pa[c], *m);
            }
            d[3] = 255;
        }
    }
}

namespace {

template <int SrcBytes>
void maskAlphaRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                   int32_t h, const uint8_t* mask, int32_t maskPitch, const uint8_t* table) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        const uint8_t* m = rowAt(mask, maskPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 4, s += SrcBytes, ++m) {
            // The table is indexed by a mask byte, so a non-null table must hold 256 entries.
            const int32_t k = table != nullptr ? table[*m] : *m;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if constexpr (SrcBytes == 4) {
                // The 32-bit source's alpha is scaled by k / 255; a 24-bit source has none, so k
                // itself becomes the alpha.
                d[3] = uint8_t(s[3] * k / 255);
            } else {
                d[3] = uint8_t(k);
            }
        }
    }
}

} // namespace

void maskAlphaRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            int32_t w, int32_t h, const uint8_t* mask, int32_t maskPitch,
                            const uint8_t* table) {
    maskAlphaRows<3>(dst, dstPitch, src, srcPitch, w, h, mask, maskPitch, table);
}

void maskAlphaArgb32ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                             int32_t w, int32_t h, const uint8_t* mask, int32_t maskPitch,
                             const uint8_t* table) {
    maskAlphaRows<4>(dst, dstPitch, src, srcPitch, w, h, mask, maskPitch, table);
}

int64_t waveOffset(int64_t index, int32_t amplitude, int32_t wavelength, int32_t phase) {
    const double angle = (2.0 * std::numbers::pi / double(wavelength)) * double(index) +
                         (double(phase) * std::numbers::pi) / 180.0;
    // Amplitude 10, wavelength 40, index 10 and phase 0 give angle pi / 2 and offset 10; a
    // wavelength of 0 makes the angle non-finite and the sine NaN, which the check below turns
    // into 0.
    const double v = std::trunc(std::sin(angle) * double(amplitude));
    if (!std::isfinite(v)) {
        return 0;
    }
    const double limit = std::fabs(double(amplitude));
    // The clamp bounds the value to plus or minus |amplitude| before the conversion to int64_t.
    return int64_t(std::clamp(v, -limit, limit));
}

void waveLineToArgb32(uint8_t* band, ptrdiff_t stride, int32_t count, int32_t runStart,
                      int32_t runEnd, const uint8_t* first, ptrdiff_t srcStride,
                      int32_t srcBytesPerPixel) {
    // A negative count acts as 0 and both run bounds are forced into order within 0..count, so the
    // three loops together write exactly max(count, 0) pixels: count 10, runStart -3, runEnd 4
    // becomes 0 and 4, copying four pixels and zeroing six.
    runStart = std::clamp(runStart, 0, std::max(count, 0));
    runEnd = std::clamp(runEnd, runStart, std::max(count, 0));
    uint8_t* d = band;
    for (int32_t i = 0; i < runStart; ++i, d += stride) {
        lanes::store32(d, 0);
    }
    const uint8_t* s = first;
    // The copied run reads from first onward, whatever value runStart was clamped to.
    for (int32_t i = runStart; i < runEnd; ++i, d += stride, s += srcStride) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = srcBytesPerPixel == 4 ? s[3] : 255;
    }
    for (int32_t i = runEnd; i < count; ++i, d += stride) {
        lanes::store32(d, 0);
    }
}

} // namespace kelp::image
