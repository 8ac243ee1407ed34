/*
 * Each dispatcher turns a job record into raw row addresses and pitches and calls one kernel,
 * choosing its form once per call. Native-size and stretch jobs go through rowsOf, which takes the
 * destination's pixel at (dx, dy) and the source's at (sx, sy); two-source jobs go through
 * twoRowsOf. Cases with an opacity split on opacity < 255 first, then pick the MMX-form or
 * portable kernel from mmxKernelsAllowed(). Nothing here clips: the job's coordinates and sizes
 * are passed on as they stand.
 */
#include "pixelkernels/dispatch24.h"

#include "imagemodel/fillramp.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/coloradjustkernels.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/plotkernels.h"
#include "pixelkernels/stretchkernels24.h"
#include "pixelkernels/twosourcekernels.h"

#include <algorithm>

namespace kelp::image {

using kelp::util::mmxKernelsAllowed;
using kelp::util::sseKernelsAllowed;

namespace {

// Raw memory of a native-size job: destination and source addresses and pitches.
struct Rows {
    uint8_t* dst;
    int32_t dstPitch;
    const uint8_t* src;
    int32_t srcPitch;
};

// Serves every job type that has one destination and one source; TwoSourceJob has its own overload
// below, which needs both sources.
template <typename Job>
bool hasImages(const Job& job) {
    return job.destination != nullptr && job.source != nullptr;
}

template <typename Job>
Rows rowsOf(const Job& job) {
    return Rows{job.destination->pixelAddress(job.dx, job.dy), job.destination->pitch(),
                job.source->pixelAddress(job.sx, job.sy), job.source->pitch()};
}

bool hasImages(const TwoSourceJob& job) {
    return job.destination != nullptr && job.source1 != nullptr && job.source2 != nullptr;
}

// The ordered-dither pattern of a cross-fade weight: (270 - t) / 16, kept inside the table.
DissolvePattern ditherPattern(int32_t t) {
    // The index is computed in 64 bits so no int32 weight overflows. Weight 1 gives 269 / 16 = 16,
    // weight 128 gives 142 / 16 = 8 and weight 254 gives 16 / 16 = 1. Weights above 270 divide to
    // negative values and clamp to 0, so the table index always stays in 0..16.
    const int64_t k = (int64_t(270) - t) / 16;
    return kDitherPatterns[size_t(std::clamp<int64_t>(k, 0, 16))];
}

} // namespace

void dispatchBlitRgb24(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    const bool mmx = mmxKernelsAllowed();
    // Any opacity below 255, negatives included, takes the opacity kernels; 255 and above become a
    // plain copy of 3 * w bytes per row, where the opacity plays no part.
    if (job.opacity < 255) {
        (mmx ? blitRgb24OpacityMmx : blitRgb24Opacity)(r.dst, r.dstPitch, r.src, r.srcPitch, job.w,
                                                       job.h, job.opacity);
    } else {
        (mmx ? copyRowsMmx : copyRows)(r.dst, r.dstPitch, r.src, r.srcPitch, 3 * job.w, job.h);
    }
}

void dispatchBlendArgb32OverRgb24(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    const bool mmx = mmxKernelsAllowed();
    // Opacity 255 or more takes the kernels that use only the source's own alpha.
    if (job.opacity < 255) {
        (mmx ? blendArgb32OverRgb24OpacityMmx : blendArgb32OverRgb24Opacity)(
            r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h, job.opacity);
    } else {
        (mmx ? blendArgb32OverRgb24Mmx : blendArgb32OverRgb24)(r.dst, r.dstPitch, r.src, r.srcPitch,
                                                               job.w, job.h);
    }
}

void dispatchBlendSpansOverRgb24(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // The span-coded source is not addressed through pixelAddress: the kernel receives the start
    // of its pixel block together with (sx, sy).
    uint8_t* dst = job.destination->pixelAddress(job.dx, job.dy);
    const int32_t pitch = job.destination->pitch();
    const uint8_t* block = job.source->pixels;
    const bool mmx = mmxKernelsAllowed();
    if (job.opacity < 255) {
        (mmx ? blendSpansOverRgb24OpacityMmx : blendSpansOverRgb24Opacity)(
            dst, pitch, block, job.sx, job.sy, job.w, job.h, job.opacity);
    } else {
        (mmx ? blendSpansOverRgb24Mmx : blendSpansOverRgb24)(dst, pitch, block, job.sx, job.sy,
                                                             job.w, job.h);
    }
}

void dispatchStretchRgb24(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    // Only the translucent 24-bit stretch has an MMX form, so mmxKernelsAllowed() is asked only on
    // this branch.
    if (job.opacity < 255) {
        (mmxKernelsAllowed() ? stretchRgb24OpacityMmx : stretchRgb24Opacity)(
            r.dst, r.dstPitch, r.src, r.srcPitch, job.dw, job.dh, job.sw, job.sh, job.clipLeft,
            job.clipTop, job.clipRight, job.clipBottom, job.opacity);
    } else {
        // The opaque case runs the single portable kernel whatever the gates say.
        stretchRgb24(r.dst, r.dstPitch, r.src, r.srcPitch, job.dw, job.dh, job.sw, job.sh,
                     job.clipLeft, job.clipTop, job.clipRight, job.clipBottom);
    }
}

void dispatchStretchArgb32OverRgb24(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    const bool mmx = mmxKernelsAllowed();
    if (job.opacity < 255) {
        (mmx ? stretchArgb32OverRgb24OpacityMmx : stretchArgb32OverRgb24Opacity)(
            r.dst, r.dstPitch, r.src, r.srcPitch, job.dw, job.dh, job.sw, job.sh, job.clipLeft,
            job.clipTop, job.clipRight, job.clipBottom, job.opacity);
    } else {
        (mmx ? stretchArgb32OverRgb24Mmx : stretchArgb32OverRgb24)(
            r.dst, r.dstPitch, r.src, r.srcPitch, job.dw, job.dh, job.sw, job.sh, job.clipLeft,
            job.clipTop, job.clipRight, job.clipBottom);
    }
}

void dispatchScaledAddRgb24(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // There is no opacity split here: one kernel pair covers every opacity, and the value is
    // passed through unchanged.
    const Rows r = rowsOf(job);
    (mmxKernelsAllowed() ? scaledAddRgb24Mmx : scaledAddRgb24)(
        r.dst, r.dstPitch, r.src, r.srcPitch, job.dw, job.dh, job.sw, job.sh, job.clipLeft,
        job.clipTop, job.clipRight, job.clipBottom, job.opacity);
}

namespace {

// Shared by the three copy dispatchers, which differ only in bytes per pixel.
void dispatchCopyBytes(const BlitJob& job, int32_t bytesPerPixel) {
    if (!hasImages(job) || job.w <= 0) {
        return;
    }
    const Rows r = rowsOf(job);
    // The row length in bytes is computed in 64 bits, and a length over INT32_MAX draws nothing
    // instead of wrapping. For example, w 1,000,000,000 at 4 bytes gives 4,000,000,000 and returns
    // early.
    const int64_t n = int64_t(job.w) * bytesPerPixel;
    if (n > INT32_MAX) {
        return;
    }
    (mmxKernelsAllowed() ? copyRowsMmx : copyRows)(r.dst, r.dstPitch, r.src, r.srcPitch, int32_t(n),
                                                   job.h);
}

} // namespace

void dispatchCopyRgb24(const BlitJob& job) {
    dispatchCopyBytes(job, 3);
}

void dispatchCopyArgb32(const BlitJob& job) {
    dispatchCopyBytes(job, 4);
}

void dispatchCopyGray8(const BlitJob& job) {
    dispatchCopyBytes(job, 1);
}

void dispatchConvertArgb32ToRgb24(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    convertArgb32ToRgb24(r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h);
}

void dispatchConvertRgb24ToArgb32(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    convertRgb24ToArgb32(r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h);
}

void dispatchCopyColorArgb32(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    copyColorArgb32(r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h);
}

void dispatchPatternCopyRgb24(const PatternJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    patternCopyRgb24(r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h, job.pattern, job.dx,
                     job.dy);
}

void dispatchByteTableGray8(const ByteTableJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // The 256-entry table is rebuilt on the stack at every call from the job's low, high, start
    // and end, then passed to the kernel with the rows.
    uint8_t table[256];
    nov::imagefilter::fillRamp(table, 256, job.low, job.high, job.start, job.end);
    const Rows r = rowsOf(job);
    applyByteTableGray8(r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h, table);
}

namespace {

struct TwoRows {
    uint8_t* dst;
    int32_t dstPitch;
    const uint8_t* a;
    int32_t aPitch;
    const uint8_t* b;
    int32_t bPitch;
};

// Each source is addressed at its own coordinates with its own pitch; only the destination uses
// (dx, dy).
TwoRows twoRowsOf(const TwoSourceJob& job) {
    return TwoRows{job.destination->pixelAddress(job.dx, job.dy), job.destination->pitch(),
                   job.source1->pixelAddress(job.s1x, job.s1y),   job.source1->pitch(),
                   job.source2->pixelAddress(job.s2x, job.s2y),   job.source2->pitch()};
}

} // namespace

void dispatchCrossFadeRgb24(const TwoSourceJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const TwoRows r = twoRowsOf(job);
    // The two branches give different pixels, not only different speeds. The MMX form gets the
    // complement of the weight (weight 64 gives 191). The portable form gets a dither pattern,
    // with dx and dy passed so the pattern stays fixed to the destination's grid.
    if (mmxKernelsAllowed()) {
        crossFadeRgb24Mmx(r.dst, r.dstPitch, r.a, r.aPitch, r.b, r.bPitch, job.w, job.h,
                          255 - job.weight);
    } else {
        ditherCrossFadeRgb24(r.dst, r.dstPitch, r.a, r.aPitch, r.b, r.bPitch, job.w, job.h,
                             ditherPattern(job.weight), job.dx, job.dy);
    }
}

void dispatchCrossFadeRgb24ToArgb32(const TwoSourceJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const TwoRows r = twoRowsOf(job);
    // The same split as the 24-bit cross-fade, writing 32-bit destination pixels.
    if (mmxKernelsAllowed()) {
        crossFadeRgb24ToArgb32Mmx(r.dst, r.dstPitch, r.a, r.aPitch, r.b, r.bPitch, job.w, job.h,
                                  255 - job.weight);
    } else {
        ditherCrossFadeRgb24ToArgb32(r.dst, r.dstPitch, r.a, r.aPitch, r.b, r.bPitch, job.w, job.h,
                                     ditherPattern(job.weight), job.dx, job.dy);
    }
}

void dispatchMaskMixRgb24(const TwoSourceJob& job) {
    if (!hasImages(job) || job.mask == nullptr) {
        return;
    }
    const TwoRows r = twoRowsOf(job);
    // The mask is addressed at the destination's coordinates, not at either source's, so mask and
    // destination must share one coordinate grid.
    const uint8_t* mask = job.mask->pixelAddress(job.dx, job.dy);
    const int32_t maskPitch = job.mask->pitch();
    (mmxKernelsAllowed() ? maskMixRgb24Mmx : maskMixRgb24)(r.dst, r.dstPitch, r.a, r.aPitch, r.b,
                                                           r.bPitch, job.w, job.h, mask, maskPitch);
}

void dispatchCrossFadeArgb32(const TwoSourceJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const TwoRows r = twoRowsOf(job);
    // SSE is tried before MMX, so with both gates open the SSE form runs; the portable form runs
    // only when both are closed.
    auto kernel = sseKernelsAllowed()   ? crossFadeArgb32Sse
                  : mmxKernelsAllowed() ? crossFadeArgb32Mmx
                                        : crossFadeArgb32;
    kernel(r.dst, r.dstPitch, r.a, r.aPitch, r.b, r.bPitch, job.w, job.h, job.weight);
}

void dispatchFillBlendRgb24(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    uint8_t* dst = job.destination->pixelAddress(job.x, job.y);
    const int32_t pitch = job.destination->pitch();
    const int32_t alpha = argbAlpha(job.colour);
    // Only alpha exactly 255 takes the plain fill, with no gate test; alpha 0 still goes through
    // the blend kernels.
    if (alpha == 255) {
        fillRgb24(dst, pitch, job.width, job.height, job.colour);
        return;
    }
    (mmxKernelsAllowed() ? blendColorRgb24Mmx : blendColorRgb24)(dst, pitch, job.width, job.height,
                                                                 job.colour, alpha);
}

void dispatchFillRgb24(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    fillRgb24(job.destination->pixelAddress(job.x, job.y), job.destination->pitch(), job.width,
              job.height, job.colour);
}

void dispatchFillArgb32(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    fillArgb32(job.destination->pixelAddress(job.x, job.y), job.destination->pitch(), job.width,
               job.height, job.colour);
}

void dispatchFillGray8(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    // greyOf receives the channels in blue, green, red order.
    fillGray8(job.destination->pixelAddress(job.x, job.y), job.destination->pitch(), job.width,
              job.height, greyOf(argbBlue(job.colour), argbGreen(job.colour), argbRed(job.colour)));
}

void dispatchInvertRgb24(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    // The job's colour is ignored; only the rectangle is used.
    invertRgb24(job.destination->pixelAddress(job.x, job.y), job.destination->pitch(), job.width,
                job.height);
}

void dispatchTintArgb32OverRgb24(const TintJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    (mmxKernelsAllowed() ? tintArgb32OverRgb24Mmx : tintArgb32OverRgb24)(
        r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h, job.tint);
}

void dispatchTintRgb24(const TintJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    if (mmxKernelsAllowed()) {
        tintRgb24Mmx(r.dst, r.dstPitch, r.src, r.srcPitch, job.w, job.h, job.tint);
    } else {
        // The portable tint takes the destination size before the source rows, an argument order
        // different from the MMX form's.
        tintRgb24(r.dst, r.dstPitch, job.w, job.h, r.src, r.srcPitch, job.tint);
    }
}

void dispatchColorizeRgb24(const ColorizeJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    (mmxKernelsAllowed() ? colorizeRgb24Mmx : colorizeRgb24)(r.dst, r.dstPitch, r.src, r.srcPitch,
                                                             job.w, job.h, job.colour);
}

void dispatchHsvRgb24(const HslJob& job) {
    if (!hasImages(job)) {
        return;
    }
    const Rows r = rowsOf(job);
    (mmxKernelsAllowed() ? hsvRgb24Mmx : hsvRgb24)(r.dst, r.dstPitch, r.src, r.srcPitch, job.w,
                                                   job.h, job.hue, job.saturation, job.brightness);
}

} // namespace kelp::image
