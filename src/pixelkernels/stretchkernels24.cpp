/*
 * Nearest-neighbour stretches onto 24-bit destinations: plain copies, opacity blends, alpha blends
 * of 32-bit sources and saturating scaled adds, plus a box average for downscaling. Each stretch
 * has a per-pixel scalar form driven by forEachNearestPixel, and forms named Mmx and MmxScalar.
 * These run a row operation through forEachGatheredRow, with RowOpsSimd or RowOpsScalar supplying
 * it. All entry points build their StretchGeometry from the same size and clip parameters through
 * KELP_STRETCH_GEOMETRY. The box downscale sizes each destination pixel's source block from
 * successive NearestStep indices and averages it.
 */
#include "pixelkernels/stretchkernels24.h"

#include "pixelkernels/lanemath.h"
#include "pixelkernels/nearestmap.h"
#include "pixelkernels/rowops.h"

#include <algorithm>

namespace kelp::image {

using namespace lanes;

// Takes the parameter names that KELP_STRETCH_ARGS declares, so it only works inside functions
// declared with that macro.
#define KELP_STRETCH_GEOMETRY                                                                      \
    StretchGeometry {                                                                              \
        dw, dh, sw, sh, clipLeft, clipTop, clipRight, clipBottom                                   \
    }

namespace {

template <typename Ops>
void stretchRgbOpacityLanes(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            const StretchGeometry& g, int32_t opacity) {
    // Only the low 8 bits of opacity are used, so 256 becomes 0 and 300 becomes 44.
    const int32_t o = opacity & 0xFF;
    forEachGatheredRow<3, 3>(
        dst, dstPitch, src, srcPitch, g,
        [o](uint8_t* d, const uint8_t* s, int32_t n) { Ops::lerpBytes(d, d, s, 3 * n, o); });
}

template <typename Ops>
void stretchArgbLanes(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      const StretchGeometry& g, int32_t o) {
    // Four source bytes per pixel go to three destination bytes. copyOpaque is always false from
    // these callers.
    forEachGatheredRow<4, 3>(
        dst, dstPitch, src, srcPitch, g,
        [o](uint8_t* d, const uint8_t* s, int32_t n) { Ops::blendArgbOverRgb(d, s, n, o, false); });
}

template <typename Ops>
void scaledAddLanes(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                    const StretchGeometry& g, int32_t opacity) {
    // Unlike the opacity blends, opacity is passed on unmasked.
    forEachGatheredRow<3, 3>(dst, dstPitch, src, srcPitch, g,
                             [opacity](uint8_t* d, const uint8_t* s, int32_t n) {
                                 Ops::addScaledBytes(d, s, 3 * n, opacity);
                             });
}

} // namespace

void stretchRgb24Opacity(KELP_STRETCH_ARGS, int32_t opacity) {
    const int32_t o = opacity & 0xFF;
    forEachNearestPixel<3, 3>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                              [o](uint8_t* d, const uint8_t* s) {
                                  d[0] = lerp(d[0], s[0], o);
                                  d[1] = lerp(d[1], s[1], o);
                                  d[2] = lerp(d[2], s[2], o);
                              });
}

void stretchRgb24OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity) {
    stretchRgbOpacityLanes<RowOpsSimd>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                                       opacity);
}

void stretchRgb24OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity) {
    stretchRgbOpacityLanes<RowOpsScalar>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                                         opacity);
}

void stretchRgb24(KELP_STRETCH_ARGS) {
    forEachNearestPixel<3, 3>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                              [](uint8_t* d, const uint8_t* s) {
                                  d[0] = s[0];
                                  d[1] = s[1];
                                  d[2] = s[2];
                              });
}

void stretchArgb32OverRgb24Opacity(KELP_STRETCH_ARGS, int32_t opacity) {
    const int32_t o = opacity & 0xFF;
    forEachNearestPixel<4, 3>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                              [o](uint8_t* d, const uint8_t* s) {
                                  // Fully transparent source pixels leave the destination
                                  // untouched.
                                  if (s[3] == 0) {
                                      return;
                                  }
                                  // The pixel's alpha is scaled by the masked opacity. Example:
                                  // alpha 255 with o = 128 gives 32640 >> 8 = 127.
                                  const int32_t a = (s[3] * o) >> 8;
                                  d[0] = lerp(d[0], s[0], a);
                                  d[1] = lerp(d[1], s[1], a);
                                  d[2] = lerp(d[2], s[2], a);
                              });
}

void stretchArgb32OverRgb24OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity) {
    stretchArgbLanes<RowOpsSimd>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                                 opacity & 0xFF);
}

void stretchArgb32OverRgb24OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity) {
    stretchArgbLanes<RowOpsScalar>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                                   opacity & 0xFF);
}

void stretchArgb32OverRgb24(KELP_STRETCH_ARGS) {
    forEachNearestPixel<4, 3>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                              [](uint8_t* d, const uint8_t* s) {
                                  const int32_t sa = s[3];
                                  if (sa == 0) {
                                      return;
                                  }
                                  // Opaque source pixels are copied; the rest lerp with weight sa
                                  // itself.
                                  if (sa == 255) {
                                      d[0] = s[0];
                                      d[1] = s[1];
                                      d[2] = s[2];
                                      return;
                                  }
                                  d[0] = lerp(d[0], s[0], sa);
                                  d[1] = lerp(d[1], s[1], sa);
                                  d[2] = lerp(d[2], s[2], sa);
                              });
}

void stretchArgb32OverRgb24Mmx(KELP_STRETCH_ARGS) {
    // 256 is passed as the opacity of these non-opacity forms.
    stretchArgbLanes<RowOpsSimd>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY, 256);
}

void stretchArgb32OverRgb24MmxScalar(KELP_STRETCH_ARGS) {
    stretchArgbLanes<RowOpsScalar>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY, 256);
}

void scaledAddRgb24(KELP_STRETCH_ARGS, int32_t opacity) {
    // The product is formed in 64 bits, so it does not wrap for any opacity. Example: s = 200, o =
    // 256 adds 200.
    const uint64_t o = uint32_t(opacity);
    forEachNearestPixel<3, 3>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                              [o](uint8_t* d, const uint8_t* s) {
                                  for (int c = 0; c < 3; ++c) {
                                      const uint64_t add = (uint64_t(s[c]) * o) >> 8;
                                      d[c] = uint8_t(std::min<uint64_t>(255, d[c] + add));
                                  }
                              });
}

void scaledAddRgb24Mmx(KELP_STRETCH_ARGS, int32_t opacity) {
    scaledAddLanes<RowOpsSimd>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY, opacity);
}

void scaledAddRgb24MmxScalar(KELP_STRETCH_ARGS, int32_t opacity) {
    scaledAddLanes<RowOpsScalar>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY, opacity);
}

void boxDownscaleRgb24(KELP_STRETCH_ARGS) {
    const StretchGeometry g = KELP_STRETCH_GEOMETRY;
    // Does nothing for invalid geometry, or when either axis would be enlarged.
    if (!g.valid() || sw < dw || sh < dh) {
        return;
    }
    // Column blocks of the drawn columns: first source column and count.
    const int32_t n = g.drawnWidth();
    std::vector<int32_t> first(static_cast<size_t>(n)), count(static_cast<size_t>(n));
    NearestStep column(clipLeft, sw, dw);
    for (int32_t i = 0; i < n; ++i) {
        // Each block's source-column count is the step between consecutive NearestStep indices.
        first[size_t(i)] = int32_t(column.index());
        column.next();
        count[size_t(i)] = int32_t(column.index()) - first[size_t(i)];
    }
    NearestStep row(clipTop, sh, dh);
    for (int32_t j = 0; j < g.drawnHeight(); ++j) {
        const int32_t top = int32_t(row.index());
        row.next();
        // Rows are found the same way: each source block spans from one NearestStep row index to
        // the next.
        const int32_t rows = int32_t(row.index()) - top;
        uint8_t* d = rowAt(dst, dstPitch, clipTop + j) + size_t(clipLeft) * 3;
        for (int32_t i = 0; i < n; ++i, d += 3) {
            // The channel sums are kept in 64 bits.
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t y = 0; y < rows; ++y) {
                const uint8_t* s = rowAt(src, srcPitch, top + y) + size_t(first[size_t(i)]) * 3;
                for (int32_t x = 0; x < count[size_t(i)]; ++x, s += 3) {
                    sum[0] += s[0];
                    sum[1] += s[1];
                    sum[2] += s[2];
                }
            }
            const uint64_t area = uint64_t(rows) * uint64_t(count[size_t(i)]);
            for (int c = 0; c < 3; ++c) {
                // The average is truncated. Example: a 2 x 2 block holding 10, 11, 12 and 13 sums
                // to 46, and 46 / 4 gives 11.
                d[c] = uint8_t(sum[c] / area);
            }
        }
    }
}

} // namespace kelp::image
