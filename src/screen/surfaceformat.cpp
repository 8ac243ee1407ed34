/*
 * Converts rectangles of screen pixels between the packed SurfaceFormat layouts, either one to one
 * or stretched with bilinear sampling. Each Layout specialisation gives a pixel size and an
 * encoder from the shared 8-bit Channels form; source layouts also have a decoder. convertPixel
 * chains a source decode into a destination encode. withPair turns the two runtime codes into
 * template arguments, so convertRows and stretchKernel are built once per supported pair and do no
 * per-pixel switching.
 */
#include "screen/surfaceformat.h"

#include "imagemodel/stretchweights.h"

#include <cstddef>

namespace kelp::screen2d {

namespace {

// 8-bit channels between decoding and encoding. hasAlpha: the source carried alpha.
struct Channels {
    int32_t b = 0;
    int32_t g = 0;
    int32_t r = 0;
    // Each decode of a layout without alpha leaves a at 0 and hasAlpha false; encoders test
    // hasAlpha and write full opacity instead of reading a.
    int32_t a = 0;
    bool hasAlpha = false;
};

// Builds a little-endian word from n bytes, with byte i landing in bits 8i to 8i+7, so pixels read
// the same on any host and at any alignment: bytes 0x10, 0x20 give 0x2010.
inline uint32_t loadBytes(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
    }
    return v;
}

inline void storeBytes(uint8_t* p, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// Scales a 5-bit field so that 31 maps to 255: 16 gives 16 * 255 / 31 = 131. The result is 8c plus
// at most 7, so an encoder's c >> 3 gives back the same field. expand6 gives 4c plus at most 3,
// undone by >> 2, and expand4 gives 17c, undone by >> 4.
inline int32_t expand5(uint32_t c) {
    return int32_t(c * 255 / 31);
}
inline int32_t expand6(uint32_t c) {
    return int32_t(c * 255 / 63);
}
inline int32_t expand4(uint32_t c) {
    return int32_t(c * 17);
}
// Widens an 8-bit channel to 10 bits: 255 gives 1023, and 128 gives 128 * 1023 / 255 = 513.
inline uint32_t to10(int32_t c8) {
    return uint32_t(c8) * 1023 / 255;
}

// bytes is the pixel size. wide tells stretchKernel whether to mix pixels in Channels or in the
// layout itself. Only layouts that define decode can be sources, the same set withSource
// dispatches.
template <SurfaceFormat F>
struct Layout;

template <>
struct Layout<SurfaceFormat::Rgb888> {
    static constexpr int bytes = 3;
    static constexpr bool wide = true; // mixes in 8-bit channels
    static Channels decode(uint32_t v) {
        return {int32_t(v & 0xff), int32_t((v >> 8) & 0xff), int32_t((v >> 16) & 0xff), 0, false};
    }
    static uint32_t encode(const Channels& c) {
        return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
    }
};

template <>
struct Layout<SurfaceFormat::Xrgb8888> {
    static constexpr int bytes = 4;
    static constexpr bool wide = true;
    static Channels decode(uint32_t v) { return Layout<SurfaceFormat::Rgb888>::decode(v); }
    static uint32_t encode(const Channels& c) { return Layout<SurfaceFormat::Rgb888>::encode(c); }
};

template <>
struct Layout<SurfaceFormat::Argb8888> {
    static constexpr int bytes = 4;
    static constexpr bool wide = true;
    static Channels decode(uint32_t v) {
        Channels c = Layout<SurfaceFormat::Rgb888>::decode(v);
        c.a = int32_t(v >> 24);
        c.hasAlpha = true;
        return c;
    }
    static uint32_t encode(const Channels& c) {
        // A source without alpha is written opaque: Rgb888 to Argb8888 sets bits 24-31 to 255.
        return Layout<SurfaceFormat::Rgb888>::encode(c) | uint32_t(c.hasAlpha ? c.a : 255) << 24;
    }
};

template <>
struct Layout<SurfaceFormat::Xrgb1555> {
    static constexpr int bytes = 2;
    static constexpr bool wide = false;
    static Channels decode(uint32_t v) {
        return {expand5(v & 31), expand5((v >> 5) & 31), expand5((v >> 10) & 31), 0, false};
    }
    static uint32_t encode(const Channels& c) {
        return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3);
    }
};

template <>
struct Layout<SurfaceFormat::Argb1555> {
    static constexpr int bytes = 2;
    [[maybe_unused]] static constexpr bool wide = false;
    static uint32_t encode(const Channels& c) {
        // The alpha bit is the top bit of 8-bit alpha, a >> 7, so 128 to 255 give 1. Without
        // source alpha the bit is 1.
        return Layout<SurfaceFormat::Xrgb1555>::encode(c) | uint32_t(c.hasAlpha ? c.a >> 7 : 1)
                                                                << 15;
    }
};

template <>
struct Layout<SurfaceFormat::Rgb565> {
    static constexpr int bytes = 2;
    static constexpr bool wide = false;
    static Channels decode(uint32_t v) {
        return {expand5(v & 31), expand6((v >> 5) & 63), expand5((v >> 11) & 31), 0, false};
    }
    static uint32_t encode(const Channels& c) {
        return uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3);
    }
};

template <>
struct Layout<SurfaceFormat::Argb2101010> {
    static constexpr int bytes = 4;
    [[maybe_unused]] static constexpr bool wide = true;
    static uint32_t encode(const Channels& c) {
        // Alpha keeps its top two bits, a >> 6, so 192 to 255 give 3. Without source alpha both
        // bits are set.
        return to10(c.r) << 20 | to10(c.g) << 10 | to10(c.b) |
               uint32_t(c.hasAlpha ? c.a >> 6 : 3) << 30;
    }
};

template <>
struct Layout<SurfaceFormat::Xrgb4444> {
    static constexpr int bytes = 2;
    static constexpr bool wide = false;
    static Channels decode(uint32_t v) {
        return {expand4(v & 15), expand4((v >> 4) & 15), expand4((v >> 8) & 15), 0, false};
    }
    static uint32_t encode(const Channels& c) {
        return uint32_t(c.r >> 4) << 8 | uint32_t(c.g >> 4) << 4 | uint32_t(c.b >> 4);
    }
};

template <>
struct Layout<SurfaceFormat::Argb4444> {
    static constexpr int bytes = 2;
    [[maybe_unused]] static constexpr bool wide = false;
    static uint32_t encode(const Channels& c) {
        return Layout<SurfaceFormat::Xrgb4444>::encode(c) | uint32_t(c.hasAlpha ? c.a >> 4 : 15)
                                                                << 12;
    }
};

template <SurfaceFormat D, SurfaceFormat S>
inline uint32_t convertPixel(uint32_t v) {
    if constexpr (D == S) {
        return v; // same layout: raw bits, unused bits included
    } else {
        // Different layouts pass through Channels, so unused destination bits come out 0 (Xrgb8888
        // bits 24-31, Xrgb1555 bit 15) and narrow fields are truncated, not rounded.
        return Layout<D>::encode(Layout<S>::decode(v));
    }
}

template <SurfaceFormat D, SurfaceFormat S>
void convertRows(uint8_t* dst, ptrdiff_t dstPitch, int32_t width, int32_t height,
                 const uint8_t* src, ptrdiff_t srcPitch) {
    constexpr int db = Layout<D>::bytes;
    constexpr int sb = Layout<S>::bytes;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Rows advance by the pitches, not by width times bytes, so padding at the ends of rows is
    // never touched. A negative pitch walks upward through bottom-up memory.
    for (int32_t y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        uint8_t* d = dst;
        const uint8_t* s = src;
        for (int32_t x = 0; x < width; ++x, d += db, s += sb) {
            storeBytes(d, db, convertPixel<D, S>(loadBytes(s, sb)));
        }
    }
}

// Channel mixes of 16-bit layouts, back in the source layout with unused bits 0.
template <SurfaceFormat S>
uint32_t lerpNarrow(uint32_t a, uint32_t b, int32_t w) {
    const Channels ca = Layout<S>::decode(a);
    const Channels cb = Layout<S>::decode(b);
    // m.a and hasAlpha keep their defaults: no 16-bit source has alpha, and these encoders ignore
    // both. Encoding truncates each mixed channel to its field width, and the public lerpXrgb1555,
    // lerpRgb565 and lerpXrgb4444 are this function.
    Channels m;
    m.b = lerpChannel(ca.b, cb.b, w);
    m.g = lerpChannel(ca.g, cb.g, w);
    m.r = lerpChannel(ca.r, cb.r, w);
    return Layout<S>::encode(m);
}

Channels lerpWide(const Channels& a, const Channels& b, int32_t w) {
    return {lerpChannel(a.b, b.b, w), lerpChannel(a.g, b.g, w), lerpChannel(a.r, b.r, w),
            lerpChannel(a.a, b.a, w), a.hasAlpha};
}

// Each destination pixel is sampled at a 16.16 source position taken from the weights. The integer
// part picks the top-left source pixel, and the fractions set the shares of its right and lower
// neighbours. 24- and 32-bit sources are mixed in Channels and encoded straight into D. 16-bit
// ones are mixed in their own layout by lerpNarrow and then converted like any pixel.
template <SurfaceFormat D, SurfaceFormat S>
void stretchKernel(uint8_t* dst, ptrdiff_t dstPitch, const StretchArea& da, const uint8_t* src,
                   ptrdiff_t srcPitch, const StretchArea& sa) {
    using kelp::image::StretchWeights;
    constexpr int db = Layout<D>::bytes;
    constexpr int sb = Layout<S>::bytes;
    // Each xs entry drives one written column and each ys entry one written row. If either axis
    // has no entries, nothing is written.
    const StretchWeights xs(da.originX, da.width, sa.originX, sa.width, da.x0, da.x1, sa.x0, sa.x1);
    if (xs.empty()) {
        return;
    }
    const StretchWeights ys(da.originY, da.height, sa.originY, sa.height, da.y0, da.y1, sa.y0,
                            sa.y1);
    if (ys.empty()) {
        return;
    }
    // Writing starts at pixel (x0, y0) of da and covers ys.size() rows of xs.size() pixels. The
    // offsets are widened to ptrdiff_t before the pitch multiply.
    uint8_t* row = dst + ptrdiff_t(da.y0) * dstPitch + ptrdiff_t(da.x0) * db;
    const int32_t* X = xs.data();
    const int32_t* Y = ys.data();
    for (int32_t j = 0; j < ys.size(); ++j, row += dstPitch) {
        // For example, Y[j] = 0x00038000 gives source row 3 with fy = 0x8000, an even mix of rows
        // 3 and 4.
        const int32_t sy = Y[j] >> 16;
        const int32_t fy = Y[j] & 0xffff;
        const uint8_t* r0 = src + ptrdiff_t(sy) * srcPitch;
        // r1 is read only when fy is non-zero, and p + sb only when fx is non-zero, so a position
        // with a zero fraction reads just its own pixel.
        const uint8_t* r1 = r0 + srcPitch;
        uint8_t* d = row;
        for (int32_t i = 0; i < xs.size(); ++i, d += db) {
            const int32_t sx = X[i] >> 16;
            const int32_t fx = X[i] & 0xffff;
            const uint8_t* p = r0 + ptrdiff_t(sx) * sb;
            const uint32_t p00 = loadBytes(p, sb);
            // An exact source position skips mixing and converts its one pixel as
            // convertSurfaceRect would, including raw bits when the layouts are the same.
            if (fx == 0 && fy == 0) {
                storeBytes(d, db, convertPixel<D, S>(p00));
                continue;
            }
            if constexpr (Layout<S>::wide) {
                const Channels c00 = Layout<S>::decode(p00);
                Channels v;
                // The top pair is mixed by fx. When fy is set, the bottom pair is mixed the same
                // way, and then the two results by fy. With fx = 0x4000 and reds of 0 and 200, top
                // red is 0 + (200 * 16384 >> 16) = 50.
                if (fx != 0) {
                    Channels top = lerpWide(c00, Layout<S>::decode(loadBytes(p + sb, sb)), fx);
                    if (fy != 0) {
                        const uint8_t* q = r1 + ptrdiff_t(sx) * sb;
                        const Channels bottom =
                            lerpWide(Layout<S>::decode(loadBytes(q, sb)),
                                     Layout<S>::decode(loadBytes(q + sb, sb)), fx);
                        top = lerpWide(top, bottom, fy);
                    }
                    v = top;
                } else {
                    v = lerpWide(c00, Layout<S>::decode(loadBytes(r1 + ptrdiff_t(sx) * sb, sb)),
                                 fy);
                }
                storeBytes(d, db, Layout<D>::encode(v));
            } else {
                // Each step's result is packed back into S, so every intermediate value is
                // truncated to the source field widths before the next mix.
                uint32_t v;
                if (fx != 0) {
                    v = lerpNarrow<S>(p00, loadBytes(p + sb, sb), fx);
                    if (fy != 0) {
                        const uint8_t* q = r1 + ptrdiff_t(sx) * sb;
                        v = lerpNarrow<S>(
                            v, lerpNarrow<S>(loadBytes(q, sb), loadBytes(q + sb, sb), fx), fy);
                    }
                } else {
                    v = lerpNarrow<S>(p00, loadBytes(r1 + ptrdiff_t(sx) * sb, sb), fy);
                }
                // The mix is still in layout S: convertPixel decodes it again for D, or passes it
                // unchanged when D is S.
                storeBytes(d, db, convertPixel<D, S>(v));
            }
        }
    }
}

template <SurfaceFormat F>
struct Tag {
    static constexpr SurfaceFormat value = F;
};

// Calls f(Tag<D>, Tag<S>) for a supported pair; returns at once otherwise.
template <class Fn>
void withSource(SurfaceFormat s, Fn&& f) {
    switch (s) {
    case SurfaceFormat::Rgb888:
        return f(Tag<SurfaceFormat::Rgb888>{});
    case SurfaceFormat::Xrgb8888:
        return f(Tag<SurfaceFormat::Xrgb8888>{});
    case SurfaceFormat::Argb8888:
        return f(Tag<SurfaceFormat::Argb8888>{});
    case SurfaceFormat::Xrgb1555:
        return f(Tag<SurfaceFormat::Xrgb1555>{});
    case SurfaceFormat::Rgb565:
        return f(Tag<SurfaceFormat::Rgb565>{});
    case SurfaceFormat::Xrgb4444:
        return f(Tag<SurfaceFormat::Xrgb4444>{});
    default:
        return;
    }
}

// The destination is dispatched over all nine layouts and the source over withSource's six, so f
// is instantiated for 54 pairs. An unknown code on either side calls nothing.
template <class Fn>
void withPair(SurfaceFormat d, SurfaceFormat s, Fn&& f) {
    auto forDst = [&](auto dt) { withSource(s, [&](auto st) { f(dt, st); }); };
    switch (d) {
    case SurfaceFormat::Rgb888:
        return forDst(Tag<SurfaceFormat::Rgb888>{});
    case SurfaceFormat::Xrgb8888:
        return forDst(Tag<SurfaceFormat::Xrgb8888>{});
    case SurfaceFormat::Argb8888:
        return forDst(Tag<SurfaceFormat::Argb8888>{});
    case SurfaceFormat::Xrgb1555:
        return forDst(Tag<SurfaceFormat::Xrgb1555>{});
    case SurfaceFormat::Argb1555:
        return forDst(Tag<SurfaceFormat::Argb1555>{});
    case SurfaceFormat::Rgb565:
        return forDst(Tag<SurfaceFormat::Rgb565>{});
    case SurfaceFormat::Argb2101010:
        return forDst(Tag<SurfaceFormat::Argb2101010>{});
    case SurfaceFormat::Xrgb4444:
        return forDst(Tag<SurfaceFormat::Xrgb4444>{});
    case SurfaceFormat::Argb4444:
        return forDst(Tag<SurfaceFormat::Argb4444>{});
    default:
        return;
    }
}

} // namespace

// Must agree with Layout<F>::bytes, which the converters use for addressing. 0 marks None and
// codes that name no layout.
int32_t surfaceFormatBytes(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::Rgb888:
        return 3;
    case SurfaceFormat::Xrgb8888:
    case SurfaceFormat::Argb8888:
    case SurfaceFormat::Argb2101010:
        return 4;
    case SurfaceFormat::Xrgb1555:
    case SurfaceFormat::Argb1555:
    case SurfaceFormat::Rgb565:
    case SurfaceFormat::Xrgb4444:
    case SurfaceFormat::Argb4444:
        return 2;
    default:
        return 0;
    }
}

bool isDestinationFormat(SurfaceFormat format) {
    return surfaceFormatBytes(format) != 0;
}

// The same six layouts withSource dispatches. Argb1555, Argb2101010 and Argb4444 have no decoder.
bool isSourceFormat(SurfaceFormat format) {
    switch (format) {
    case SurfaceFormat::Rgb888:
    case SurfaceFormat::Xrgb8888:
    case SurfaceFormat::Argb8888:
    case SurfaceFormat::Xrgb1555:
    case SurfaceFormat::Rgb565:
    case SurfaceFormat::Xrgb4444:
        return true;
    default:
        return false;
    }
}

void convertSurfaceRect(uint8_t* dstPixels, int32_t dstPitch, SurfaceFormat dstFormat, int32_t dstX,
                        int32_t dstY, int32_t width, int32_t height, const uint8_t* srcPixels,
                        int32_t srcPitch, SurfaceFormat srcFormat, int32_t srcX, int32_t srcY) {
    withPair(dstFormat, srcFormat, [&](auto dt, auto st) {
        constexpr SurfaceFormat D = decltype(dt)::value;
        constexpr SurfaceFormat S = decltype(st)::value;
        // The rectangle origins become ptrdiff_t byte offsets, so y * pitch does not overflow 32
        // bits, and a negative pitch moves backward.
        uint8_t* d = dstPixels + ptrdiff_t(dstY) * dstPitch + ptrdiff_t(dstX) * Layout<D>::bytes;
        const uint8_t* s =
            srcPixels + ptrdiff_t(srcY) * srcPitch + ptrdiff_t(srcX) * Layout<S>::bytes;
        convertRows<D, S>(d, dstPitch, width, height, s, srcPitch);
    });
}

void stretchSurfaceRect(uint8_t* dst, int32_t dstPitch, SurfaceFormat dstFormat,
                        const StretchArea& dstArea, const uint8_t* src, int32_t srcPitch,
                        SurfaceFormat srcFormat, const StretchArea& srcArea) {
    withPair(dstFormat, srcFormat, [&](auto dt, auto st) {
        stretchKernel<decltype(dt)::value, decltype(st)::value>(dst, dstPitch, dstArea, src,
                                                                srcPitch, srcArea);
    });
}

uint16_t lerpXrgb1555(uint16_t a, uint16_t b, int32_t w) {
    return uint16_t(lerpNarrow<SurfaceFormat::Xrgb1555>(a, b, w));
}
uint16_t lerpRgb565(uint16_t a, uint16_t b, int32_t w) {
    return uint16_t(lerpNarrow<SurfaceFormat::Rgb565>(a, b, w));
}
uint16_t lerpXrgb4444(uint16_t a, uint16_t b, int32_t w) {
    return uint16_t(lerpNarrow<SurfaceFormat::Xrgb4444>(a, b, w));
}

} // namespace kelp::screen2d
