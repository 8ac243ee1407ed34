/*
 * Runs the two-input operations: a copy whose alpha comes from an 8-bit mask, and a weighted
 * cross-fade of two sources. Each entry point checks for missing images and unsupported formats
 * and simply returns when a check fails. The two masked copies share runMaskAlpha and differ only
 * in the byte table they pass. Cross-fades go to a dedicated kernel when both sources have the
 * same format, and to a mixed kernel otherwise.
 */
#include "pixelkernels/dispatch24.h"
#include "pixelkernels/drawkernels.h"
#include "pixelkernels/opswitch.h"

namespace kelp::image {

namespace {

// The destination must be 32-bit ARGB and the mask 8-bit; the source may be 24-bit or 32-bit. Any
// other combination returns without drawing. All three pointers are offset to the job's start
// positions before the kernel runs over w by h pixels.
void runMaskAlpha(const ThresholdJob& job, const uint8_t* table) {
    if (job.destination == nullptr || job.source == nullptr || job.mask == nullptr) {
        return;
    }
    if (job.destination->pixelFormat() != PixelFormatBARGB ||
        job.mask->pixelFormat() != PixelFormatBS) {
        return;
    }
    uint8_t* dst = job.destination->pixelAddress(job.dx, job.dy);
    const int32_t dstPitch = job.destination->pitch();
    const uint8_t* src = job.source->pixelAddress(job.sx, job.sy);
    const int32_t srcPitch = job.source->pitch();
    const uint8_t* mask = job.mask->pixelAddress(job.maskX, job.maskY);
    const int32_t maskPitch = job.mask->pitch();
    switch (job.source->pixelFormat()) {
    case PixelFormatBRGB:
        maskAlphaRgb24ToArgb32(dst, dstPitch, src, srcPitch, job.w, job.h, mask, maskPitch, table);
        break;
    case PixelFormatBARGB:
        maskAlphaArgb32ToArgb32(dst, dstPitch, src, srcPitch, job.w, job.h, mask, maskPitch, table);
        break;
    default:
        break;
    }
}

} // namespace

void copyWithAlphaByFormat(const ThresholdJob& job) {
    runMaskAlpha(job, nullptr);
}

void copyWithAlphaAltByFormat(const ThresholdJob& job) {
    // The alternative copy requires a table; when it is null, nothing is drawn and the call does
    // not fall back to the plain copy.
    if (job.table == nullptr) {
        return;
    }
    runMaskAlpha(job, job.table);
}

void crossFadeImagesByFormat(const TwoSourceJob& job) {
    if (job.destination == nullptr || job.source1 == nullptr || job.source2 == nullptr) {
        return;
    }
    // Only a 32-bit destination is handled, and each source must be 24-bit or 32-bit.
    if (job.destination->pixelFormat() != PixelFormatBARGB) {
        return;
    }
    const int32_t a = job.source1->pixelFormat();
    const int32_t b = job.source2->pixelFormat();
    const bool aOk = a == PixelFormatBRGB || a == PixelFormatBARGB;
    const bool bOk = b == PixelFormatBRGB || b == PixelFormatBARGB;
    if (!aOk || !bOk) {
        return;
    }
    // Two 24-bit sources or two 32-bit sources use their own dispatchers. A mixed pair goes to
    // crossFadeMixedToArgb32, whose last argument is true when the first source is the 32-bit one.
    if (a == PixelFormatBRGB && b == PixelFormatBRGB) {
        dispatchCrossFadeRgb24ToArgb32(job);
    } else if (a == PixelFormatBARGB && b == PixelFormatBARGB) {
        dispatchCrossFadeArgb32(job);
    } else {
        crossFadeMixedToArgb32(job.destination->pixelAddress(job.dx, job.dy),
                               job.destination->pitch(),
                               job.source1->pixelAddress(job.s1x, job.s1y), job.source1->pitch(),
                               job.source2->pixelAddress(job.s2x, job.s2y), job.source2->pitch(),
                               job.w, job.h, job.weight, a == PixelFormatBARGB);
    }
}

} // namespace kelp::image
