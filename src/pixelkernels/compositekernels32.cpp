/*
 * Binds row operations to the hand-written entry points declared in the header. Each entry picks a
 * row-op family and a Composite adaptor, then hands the resulting row callable to a driver:
 * RowOpsFast serves the 32-bit sources, RowOpsSimd the 24-bit ones, and RowOpsScalar every
 * ...MmxScalar twin. Native-size entries walk the rows with forEachRow. Stretched entries pass the
 * callable to forEachGatheredRow with the template pair 3, 4 or 4, 4, matching a 24-bit or 32-bit
 * source and the 32-bit destination, plus the geometry bundled by KELP_STRETCH_GEOMETRY. Each
 * opacity is masked to its low byte before a lambda captures it.
 */
#include "pixelkernels/compositekernels32.h"

#include "pixelkernels/lanemath.h"
#include "pixelkernels/nearestmap.h"
#include "pixelkernels/rowops.h"
#include "pixelkernels/rowopsavx2.h"

namespace kelp::image {

using namespace lanes;

// Builds the StretchGeometry from the parameter names that KELP_STRETCH_ARGS declares, so it only
// compiles inside a function whose parameters carry those names. The order of the names here must
// follow the order of StretchGeometry's fields.
#define KELP_STRETCH_GEOMETRY                                                                      \
    StretchGeometry {                                                                              \
        dw, dh, sw, sh, clipLeft, clipTop, clipRight, clipBottom                                   \
    }

namespace {

// Native-size rows: rowFn(destination row, source row, w).
template <typename RowFn>
void forEachRow(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                int32_t h, RowFn rowFn) {
    // An empty or negative size returns before any row address is computed.
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        // Row y of each image is addressed through that image's own pitch, so the destination and
        // source pitches need not match, but both images must have at least h rows.
        rowFn(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w);
    }
}

// Adapts one row-op family to the (destination row, source row, count) callable that both drivers
// accept. The opacity forms return a lambda that captures the opacity by value, so the drivers
// never see it.
template <typename Ops>
struct Composite {
    static void argb(uint8_t* d, const uint8_t* s, int32_t n) { Ops::compositeArgb(d, s, n); }
    static auto argbOpacity(int32_t o) {
        return
            [o](uint8_t* d, const uint8_t* s, int32_t n) { Ops::compositeArgbOpacity(d, s, n, o); };
    }
    static auto rgbOpacity(int32_t o) {
        return
            [o](uint8_t* d, const uint8_t* s, int32_t n) { Ops::compositeRgbOpacity(d, s, n, o); };
    }
    static void rgbOpaque(uint8_t* d, const uint8_t* s, int32_t n) {
        Ops::rgbToArgbOpaque(d, s, n);
    }
};

} // namespace

void compositeArgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                        int32_t w, int32_t h) {
    forEachRow(dst, dstPitch, src, srcPitch, w, h, Composite<RowOpsFast>::argb);
}

void compositeArgb32MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                              int32_t w, int32_t h) {
    forEachRow(dst, dstPitch, src, srcPitch, w, h, Composite<RowOpsScalar>::argb);
}

void compositeArgb32OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t opacity) {
    // Masking keeps only the low byte: 0x1FF becomes 255, and the 1..254 range that callers use
    // passes through unchanged.
    forEachRow(dst, dstPitch, src, srcPitch, w, h,
               Composite<RowOpsFast>::argbOpacity(opacity & 0xFF));
}

void compositeArgb32OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                     int32_t srcPitch, int32_t w, int32_t h, int32_t opacity) {
    forEachRow(dst, dstPitch, src, srcPitch, w, h,
               Composite<RowOpsScalar>::argbOpacity(opacity & 0xFF));
}

void compositeRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                              int32_t w, int32_t h, int32_t opacity) {
    // 24-bit sources go through RowOpsSimd, not RowOpsFast; the Scalar twin below must produce the
    // same bytes.
    forEachRow(dst, dstPitch, src, srcPitch, w, h,
               Composite<RowOpsSimd>::rgbOpacity(opacity & 0xFF));
}

void compositeRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                    int32_t srcPitch, int32_t w, int32_t h, int32_t opacity) {
    forEachRow(dst, dstPitch, src, srcPitch, w, h,
               Composite<RowOpsScalar>::rgbOpacity(opacity & 0xFF));
}

void stretchRgb24ToArgb32Mmx(KELP_STRETCH_ARGS) {
    forEachGatheredRow<3, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsSimd>::rgbOpaque);
}

void stretchRgb24ToArgb32MmxScalar(KELP_STRETCH_ARGS) {
    forEachGatheredRow<3, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsScalar>::rgbOpaque);
}

void stretchCompositeArgb32Mmx(KELP_STRETCH_ARGS) {
    forEachGatheredRow<4, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsFast>::argb);
}

void stretchCompositeArgb32MmxScalar(KELP_STRETCH_ARGS) {
    forEachGatheredRow<4, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsScalar>::argb);
}

void stretchCompositeRgb24OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity) {
    forEachGatheredRow<3, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsSimd>::rgbOpacity(opacity & 0xFF));
}

void stretchCompositeRgb24OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity) {
    forEachGatheredRow<3, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsScalar>::rgbOpacity(opacity & 0xFF));
}

void stretchCompositeArgb32OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity) {
    forEachGatheredRow<4, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsFast>::argbOpacity(opacity & 0xFF));
}

void stretchCompositeArgb32OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity) {
    forEachGatheredRow<4, 4>(dst, dstPitch, src, srcPitch, KELP_STRETCH_GEOMETRY,
                             Composite<RowOpsScalar>::argbOpacity(opacity & 0xFF));
}

} // namespace kelp::image
