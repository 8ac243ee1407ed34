/*
 * Blending kernels that write a 24-bit destination: opacity copies of 24-bit rows, 32-bit sources
 * blended by their alpha, solid colour fills, tints, glyph coverage and span-coded sources. Most
 * operations have a portable per-channel lerp loop alongside ...Mmx and ...MmxScalar forms. Those
 * two run one row driver templated on a row-operation type, which does the work a whole row at a
 * time. Span-coded sources go through one row decoder templated on the run operations, so every
 * form shares the decoding. Every entry point returns at once for a non-positive width or height.
 */
#include "pixelkernels/blendkernels24.h"

#include "imagemodel/image.h"
#include "imagemodel/spanrows.h"
#include "pixelkernels/lanemath.h"
#include "pixelkernels/rowops.h"
#include "pixelkernels/rowopsavx2.h"

#include <cstring>

namespace kelp::image {

using namespace lanes;

namespace {

// ---- Hand-written forms, generic over the row operations ----------------------------------

template <typename Ops>
void blitOpacityRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                     int32_t w, int32_t h, int32_t opacity) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        // Blends the 3 * w bytes of each row toward the source by the low byte of opacity, in
        // place over d.
        Ops::lerpBytes(d, d, rowAt(src, srcPitch, y), 3 * w, opacity & 0xFF);
    }
}

template <typename Ops>
void blendArgbRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                   int32_t h, int32_t o, bool copyOpaque) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        // o is passed through unmasked. Callers pass either the masked opacity with copyOpaque
        // false, or 256 with copyOpaque true.
        Ops::blendArgbOverRgb(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w, o, copyOpaque);
    }
}

template <typename Ops>
void blendColorRows(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                    int32_t alpha) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(colour);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        // Only the colour's RGB is used; the low byte of alpha sets the blend, and d is both input
        // and output.
        Ops::lerpBytesToColour(d, d, 3 * w, c.c, alpha & 0xFF);
    }
}

template <typename Ops>
void tintArgbRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                  int32_t h, Argb tint) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(tint);
    for (int32_t y = 0; y < h; ++y) {
        // Both the tint's RGB and its alpha reach the row operation, which reads the source alpha
        // itself.
        Ops::tintArgbOverRgb(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w, c.c,
                             argbAlpha(tint));
    }
}

template <typename Ops>
void tintRgbRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                 int32_t h, Argb tint) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(tint);
    for (int32_t y = 0; y < h; ++y) {
        // Unlike the solid fill, the source row is the input and dst the output, so the
        // destination's old bytes are not read.
        Ops::lerpBytesToColour(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), 3 * w, c.c,
                               argbAlpha(tint));
    }
}

template <typename Ops>
void glyphRows(uint8_t* dst, int32_t dstPitch, const uint8_t* coverage, int32_t coveragePitch,
               int32_t w, int32_t h, Argb colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(colour);
    for (int32_t y = 0; y < h; ++y) {
        // Only the colour's RGB is passed; the coverage row supplies the per-pixel weights.
        Ops::glyphOverRgb(rowAt(dst, dstPitch, y), rowAt(coverage, coveragePitch, y), w, c.c);
    }
}

// ---- Span-coded rows --------------------------------------------------------------------------

// Portable run operations.
struct PortableSpanOps {
    // Without opacity the run's 3-byte pixels overwrite d outright; with opacity each byte is
    // lerped by o.
    static void rgbRun(uint8_t* d, const uint8_t* s, int32_t n, bool withOpacity, int32_t o) {
        if (!withOpacity) {
            std::memcpy(d, s, size_t(n) * 3);
            return;
        }
        for (int32_t i = 0; i < 3 * n; ++i) {
            d[i] = lerp(d[i], s[i], o);
        }
    }
    static void argbRun(uint8_t* d, const uint8_t* s, int32_t n, bool withOpacity, int32_t o) {
        for (int32_t x = 0; x < n; ++x, d += 3, s += 4) {
            // Every pixel blends by its alpha, scaled by o when opacity is on; alpha 0 and 255
            // take no shortcut here. Example: alpha 200 with opacity 128 gives a = 100.
            const int32_t a = withOpacity ? (s[3] * o) >> 8 : s[3];
            d[0] = lerp(d[0], s[0], a);
            d[1] = lerp(d[1], s[1], a);
            d[2] = lerp(d[2], s[2], a);
        }
    }
};

// Hand-written run operations over a row-operation form. A 4-byte run without opacity blends
// by a = sa, which is (sa * 256) >> 8.
template <typename Ops>
struct LaneSpanOps {
    static void rgbRun(uint8_t* d, const uint8_t* s, int32_t n, bool withOpacity, int32_t o) {
        if (!withOpacity) {
            std::memcpy(d, s, size_t(n) * 3);
            return;
        }
        // The same copy or per-byte lerp as the portable run, done a row at a time.
        Ops::lerpBytes(d, d, s, 3 * n, o);
    }
    static void argbRun(uint8_t* d, const uint8_t* s, int32_t n, bool withOpacity, int32_t o) {
        Ops::blendArgbOverRgb(d, s, n, withOpacity ? o : 256, false);
    }
};

template <typename RunOps>
void spanRows(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx, int32_t sy,
              int32_t w, int32_t h, bool withOpacity, int32_t opacity) {
    // block starts with a table of little-endian 32-bit offsets, one per source row. A row's data
    // holds a 16-bit run count, then for each run a 16-bit header followed by length pixels of 0,
    // 3 or 4 bytes. sx and sy choose the first source column and row.
    if (w <= 0 || h <= 0 || block == nullptr) {
        return;
    }
    // Neither run form reads o when withOpacity is false, so the 255 passed in that case has no
    // effect.
    const int32_t o = opacity & 0xFF;
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* d = rowAt(dst, dstPitch, r);
        // The offset is measured from block itself, not from the end of the table.
        const uint8_t* p = block + readLe32(block + size_t(sy + r) * 4);
        int32_t runs = readLe16(p);
        p += 2;
        int32_t skip = sx;
        int32_t drawn = 0;
        // Stops when the row's runs are used up or w pixels are drawn. A row shorter than w leaves
        // the rest of the destination row unchanged.
        for (; runs > 0 && drawn < w; --runs) {
            const uint16_t header = readLe16(p);
            p += 2;
            int32_t length = header & kSpanRunLengthMask;
            const bool hasPixels = (header & kSpanRunHasPixels) != 0;
            // A run without pixels has no data bytes and calls no run operation, so its part of d
            // stays as it was. Runs with pixels have 4 bytes per pixel when flagged with alpha,
            // otherwise 3.
            const int32_t bytes = hasPixels ? ((header & kSpanRunHasAlpha) ? 4 : 3) : 0;
            const uint8_t* data = p;
            // p moves past the whole run before any skipping or clipping, so the next header is
            // found even when this run is skipped or cut short.
            p += size_t(length) * bytes;
            // Example: with sx 5 and runs of 3 and 10 pixels, the first is skipped (leaving skip
            // 2) and the second starts at its third pixel with length 8.
            if (skip > 0) {
                if (length <= skip) {
                    skip -= length;
                    continue;
                }
                data += size_t(skip) * bytes;
                length -= skip;
                skip = 0;
            }
            // Clips the final run to the drawn width.
            if (drawn + length > w) {
                length = w - drawn;
            }
            if (bytes == 3) {
                RunOps::rgbRun(d, data, length, withOpacity, o);
            } else if (bytes == 4) {
                RunOps::argbRun(d, data, length, withOpacity, o);
            }
            // d advances 3 bytes per pixel whatever the run's source size, empty runs included.
            d += size_t(length) * 3;
            drawn += length;
        }
    }
}

} // namespace

// ---- blitRgb24Opacity -------------------------------------------------------------------------

void blitRgb24Opacity(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      int32_t w, int32_t h, int32_t opacity) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const int32_t o = opacity & 0xFF;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        // Each byte is lerped toward the source by the low byte of the opacity.
        for (int32_t i = 0; i < 3 * w; ++i) {
            d[i] = lerp(d[i], s[i], o);
        }
    }
}

void blitRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         int32_t w, int32_t h, int32_t opacity) {
    // The row driver masks the opacity itself.
    blitOpacityRows<RowOpsFast>(dst, dstPitch, src, srcPitch, w, h, opacity);
}

void blitRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t opacity) {
    blitOpacityRows<RowOpsScalar>(dst, dstPitch, src, srcPitch, w, h, opacity);
}

// ---- 32-bit sources ---------------------------------------------------------------------------

void blendArgb32OverRgb24Opacity(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                 int32_t srcPitch, int32_t w, int32_t h, int32_t opacity) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const int32_t o = opacity & 0xFF;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 3, s += 4) {
            const int32_t sa = s[3];
            // Zero source alpha is skipped. Other alphas are scaled by the opacity first, e.g. sa
            // 255 with o 128 gives (255 * 128) >> 8 = 127.
            if (sa == 0) {
                continue;
            }
            const int32_t a = (sa * o) >> 8;
            d[0] = lerp(d[0], s[0], a);
            d[1] = lerp(d[1], s[1], a);
            d[2] = lerp(d[2], s[2], a);
        }
    }
}

void blendArgb32OverRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                    int32_t srcPitch, int32_t w, int32_t h, int32_t opacity) {
    // The mask is applied here because blendArgbRows passes o through unchanged.
    blendArgbRows<RowOpsFast>(dst, dstPitch, src, srcPitch, w, h, opacity & 0xFF, false);
}

void blendArgb32OverRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                          int32_t srcPitch, int32_t w, int32_t h, int32_t opacity) {
    blendArgbRows<RowOpsScalar>(dst, dstPitch, src, srcPitch, w, h, opacity & 0xFF, false);
}

void blendArgb32OverRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                          int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 3, s += 4) {
            const int32_t sa = s[3];
            if (sa == 0) {
                continue;
            }
            // Alpha 255 copies the source channels outright instead of lerping by 255.
            if (sa == 255) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                continue;
            }
            d[0] = lerp(d[0], s[0], sa);
            d[1] = lerp(d[1], s[1], sa);
            d[2] = lerp(d[2], s[2], sa);
        }
    }
}

void blendArgb32OverRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                             int32_t w, int32_t h) {
    // 256 leaves the source alpha unscaled, and copyOpaque is true here, unlike in the opacity
    // form.
    blendArgbRows<RowOpsFast>(dst, dstPitch, src, srcPitch, w, h, 256, true);
}

void blendArgb32OverRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                   int32_t srcPitch, int32_t w, int32_t h) {
    blendArgbRows<RowOpsScalar>(dst, dstPitch, src, srcPitch, w, h, 256, true);
}

// ---- Solid colour -----------------------------------------------------------------------------

void blendColorRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                     int32_t alpha) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(colour);
    // The colour's own alpha is not used; only the low byte of alpha sets the blend.
    const int32_t a = alpha & 0xFF;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 3) {
            d[0] = lerp(d[0], c.c[0], a);
            d[1] = lerp(d[1], c.c[1], a);
            d[2] = lerp(d[2], c.c[2], a);
        }
    }
}

void blendColorRgb24Mmx(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                        int32_t alpha) {
    blendColorRows<RowOpsFast>(dst, dstPitch, w, h, colour, alpha);
}

void blendColorRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                              int32_t alpha) {
    blendColorRows<RowOpsScalar>(dst, dstPitch, w, h, colour, alpha);
}

// ---- Tints ------------------------------------------------------------------------------------

void tintArgb32OverRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         int32_t w, int32_t h, Argb tint) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(tint);
    const int32_t ca = argbAlpha(tint);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 3, s += 4) {
            const int32_t sa = s[3];
            if (sa == 0) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // Each source channel is first pulled toward the tint's channel by the tint alpha,
                // then blended over d by the source alpha.
                d[k] = lerp(d[k], lerp(s[k], c.c[k], ca), sa);
            }
        }
    }
}

void tintArgb32OverRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            int32_t w, int32_t h, Argb tint) {
    tintArgbRows<RowOpsSimd>(dst, dstPitch, src, srcPitch, w, h, tint);
}

void tintArgb32OverRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                  int32_t srcPitch, int32_t w, int32_t h, Argb tint) {
    tintArgbRows<RowOpsScalar>(dst, dstPitch, src, srcPitch, w, h, tint);
}

// This portable form takes w and h before the source, unlike tintRgb24Mmx and tintRgb24MmxScalar.
void tintRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, const uint8_t* src,
               int32_t srcPitch, Argb tint) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(tint);
    const int32_t ta = argbAlpha(tint);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t i = 0; i < 3 * w; ++i) {
            // The old bytes of d are not read; i % 3 picks the tint channel that matches the
            // byte's position in its pixel.
            d[i] = lerp(s[i], c.c[i % 3], ta);
        }
    }
}

void tintRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                  int32_t h, Argb tint) {
    tintRgbRows<RowOpsSimd>(dst, dstPitch, src, srcPitch, w, h, tint);
}

void tintRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                        int32_t w, int32_t h, Argb tint) {
    tintRgbRows<RowOpsScalar>(dst, dstPitch, src, srcPitch, w, h, tint);
}

// ---- Glyph coverage ---------------------------------------------------------------------------

void glyphRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* coverage, int32_t coveragePitch,
                   int32_t w, int32_t h, Argb colour) {
    // Each coverage row is blended with the colour's RGB by RowOpsSimd.
    glyphRows<RowOpsSimd>(dst, dstPitch, coverage, coveragePitch, w, h, colour);
}

void glyphRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* coverage,
                         int32_t coveragePitch, int32_t w, int32_t h, Argb colour) {
    glyphRows<RowOpsScalar>(dst, dstPitch, coverage, coveragePitch, w, h, colour);
}

// ---- Span-coded sources -----------------------------------------------------------------------

void blendSpansOverRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                         int32_t sy, int32_t w, int32_t h) {
    // Without opacity, 3-byte runs are copied and 4-byte runs are blended by their own alpha.
    spanRows<PortableSpanOps>(dst, dstPitch, block, sx, sy, w, h, false, 255);
}

void blendSpansOverRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                            int32_t sy, int32_t w, int32_t h) {
    spanRows<LaneSpanOps<RowOpsSimd>>(dst, dstPitch, block, sx, sy, w, h, false, 255);
}

void blendSpansOverRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                                  int32_t sy, int32_t w, int32_t h) {
    spanRows<LaneSpanOps<RowOpsScalar>>(dst, dstPitch, block, sx, sy, w, h, false, 255);
}

void blendSpansOverRgb24Opacity(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                                int32_t sy, int32_t w, int32_t h, int32_t opacity) {
    // The low byte of opacity lerps 3-byte runs and scales the alpha of 4-byte runs.
    spanRows<PortableSpanOps>(dst, dstPitch, block, sx, sy, w, h, true, opacity);
}

void blendSpansOverRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                                   int32_t sy, int32_t w, int32_t h, int32_t opacity) {
    spanRows<LaneSpanOps<RowOpsSimd>>(dst, dstPitch, block, sx, sy, w, h, true, opacity);
}

void blendSpansOverRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* block,
                                         int32_t sx, int32_t sy, int32_t w, int32_t h,
                                         int32_t opacity) {
    spanRows<LaneSpanOps<RowOpsScalar>>(dst, dstPitch, block, sx, sy, w, h, true, opacity);
}

} // namespace kelp::image
