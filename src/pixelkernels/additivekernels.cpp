/*
 * Defines the additive kernels by pairing each per-pixel rule from the additive namespace with a
 * row walker: blitOpacityRows for native size and stretchNearest for nearest-neighbour scaling. A
 * cell entry point for each pair unpacks a job and hands both kernels to a chooser, which selects
 * one by opacity. Macros stamp out five pairs in full. The 24 <- 24 native kernels are written by
 * hand so that they can run whole rows through byte-stream kernels when those are allowed.
 */
#include "pixelkernels/additivekernels.h"

#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/lanemath.h"
#include "pixelkernels/streamkernels.h"

namespace kelp::image {

namespace {

// These forward the kernel's own parameters by name. They compile only inside functions whose
// parameter lists use these names, which are the ones declared with KELP_BLIT_ARGS and
// KELP_NEAREST_ARGS.
#define KELP_BLIT_PASS dst, dstPitch, width, height, src, srcPitch
#define KELP_NEAREST_PASS                                                                          \
    dst, dstPitch, scaledWidth, scaledHeight, src, srcPitch, srcWidth, srcHeight, left, top,       \
        right, bottom

template <typename Opaque, typename WithOpacity>
void chooseNative(const BlitJob& job, Opaque opaque, WithOpacity withOpacity) {
    if (job.destination == nullptr || job.source == nullptr || job.opacity < 1) {
        return;
    }
    // Both addresses are those of the clipped rectangle's first pixel. The job's w and h are
    // already the clipped size.
    uint8_t* d = job.destination->pixelAddress(job.dx, job.dy);
    const uint8_t* s = job.source->pixelAddress(job.sx, job.sy);
    // For example, opacity 255 runs the opaque kernel, while 128 or 1 runs the opacity kernel with
    // that value.
    if (job.opacity > 254) {
        opaque(d, job.destination->pitch(), job.w, job.h, s, job.source->pitch());
    } else {
        withOpacity(d, job.destination->pitch(), job.w, job.h, s, job.source->pitch(), job.opacity);
    }
}

template <typename Opaque, typename WithOpacity>
void chooseStretched(const StretchJob& job, Opaque opaque, WithOpacity withOpacity) {
    if (job.destination == nullptr || job.source == nullptr || job.opacity < 1) {
        return;
    }
    // The top-left of the whole scaled rectangle, which may lie outside the image: only the
    // address arithmetic reaches it, the kernel starts at the first drawn pixel.
    const ImageBitmap& dimage = *job.destination;
    // dy and dx are widened to ptrdiff_t before the multiply, so a negative offset or a large dy *
    // pitch does not overflow int.
    uint8_t* d = dimage.pixels + ptrdiff_t(job.dy) * dimage.pitch() +
                 ptrdiff_t(job.dx) * dimage.bytesPerPixel();
    const uint8_t* s = job.source->pixelAddress(job.sx, job.sy);
    if (job.opacity > 254) {
        opaque(d, dimage.pitch(), job.dw, job.dh, s, job.source->pitch(), job.sw, job.sh,
               job.clipLeft, job.clipTop, job.clipRight, job.clipBottom);
    } else {
        withOpacity(d, dimage.pitch(), job.dw, job.dh, s, job.source->pitch(), job.sw, job.sh,
                    job.clipLeft, job.clipTop, job.clipRight, job.clipBottom, job.opacity);
    }
}

} // namespace

// The opacity is masked to its low byte. Values from the chooser (1..254) pass through unchanged,
// but a direct caller passing 300 gets 44.
#define KELP_DEFINE_ADDITIVE(pair, SrcBytes, DstBytes, opacityRule)                                \
    void add##pair(KELP_BLIT_ARGS) {                                                               \
        blitOpacityRows<SrcBytes, DstBytes>(KELP_BLIT_PASS, additive::pair{});                     \
    }                                                                                              \
    void add##pair##Opacity(KELP_BLIT_ARGS, int32_t opacity) {                                     \
        blitOpacityRows<SrcBytes, DstBytes>(KELP_BLIT_PASS,                                        \
                                            additive::opacityRule{opacity & 0xFF});                \
    }                                                                                              \
    void addCell##pair(const BlitJob& job) {                                                       \
        chooseNative(job, add##pair, add##pair##Opacity);                                          \
    }

// Unlike the native macro, this one always uses pair##Opacity as the opacity rule.
#define KELP_DEFINE_ADDITIVE_STRETCH(pair, SrcBytes, DstBytes)                                     \
    void stretchAdd##pair(KELP_NEAREST_ARGS) {                                                     \
        stretchNearest<SrcBytes, DstBytes>(KELP_NEAREST_PASS, additive::pair{});                   \
    }                                                                                              \
    void stretchAdd##pair##Opacity(KELP_NEAREST_ARGS, int32_t opacity) {                           \
        stretchNearest<SrcBytes, DstBytes>(KELP_NEAREST_PASS,                                      \
                                           additive::pair##Opacity{opacity & 0xFF});               \
    }                                                                                              \
    void stretchAddCell##pair(const StretchJob& job) {                                             \
        chooseStretched(job, stretchAdd##pair, stretchAdd##pair##Opacity);                         \
    }

// 24 onto 24: every byte of a row is worked out from the two bytes at the same place, so with
// the hand-written kernels allowed the rows run as byte streams (the same bytes as the
// per-pixel rule, which runs otherwise; s * o stays below 65536 for o up to 255).
void addRgbFromRgb(KELP_BLIT_ARGS) {
    // Without the hand-written kernels, the per-pixel rule runs pixel by pixel and produces the
    // same bytes.
    if (!kelp::util::mmxKernelsAllowed()) {
        blitOpacityRows<3, 3>(KELP_BLIT_PASS, additive::RgbFromRgb{});
        return;
    }
    // A width of 0 or less skips every row, so the stream kernel never gets a byte count of 0 or
    // less. Each row is found through the pitch, so padding after 3 * width bytes is left alone.
    for (int32_t y = 0; width > 0 && y < height; ++y) {
        streams::addSaturate(lanes::rowAt(dst, dstPitch, y), lanes::rowAt(src, srcPitch, y),
                             3 * width);
    }
}
void addRgbFromRgbOpacity(KELP_BLIT_ARGS, int32_t opacity) {
    if (!kelp::util::mmxKernelsAllowed()) {
        // This uses the shift rule, not the matrix draw's divide by 255. For s 255 and o 254, the
        // shift adds (255 * 254) >> 8 = 253 where the divide would add 254.
        blitOpacityRows<3, 3>(KELP_BLIT_PASS, additive::RgbFromRgbOpacityShift{opacity & 0xFF});
        return;
    }
    for (int32_t y = 0; width > 0 && y < height; ++y) {
        streams::addScaled(lanes::rowAt(dst, dstPitch, y), lanes::rowAt(src, srcPitch, y),
                           3 * width, opacity & 0xFF);
    }
}
// The 24 <- 24 pair has native kernels only; the header names the stretched cell that takes its
// place.
void addCellRgbFromRgb(const BlitJob& job) {
    chooseNative(job, addRgbFromRgb, addRgbFromRgbOpacity);
}

// The five other pairs each get a native opaque kernel, an opacity kernel and a cell. The stretch
// lines below add the same three for their stretched kernels.
KELP_DEFINE_ADDITIVE(RgbFromArgb, 4, 3, RgbFromArgbOpacity)
KELP_DEFINE_ADDITIVE(RgbFromGray8, 1, 3, RgbFromGray8Opacity)
KELP_DEFINE_ADDITIVE(ArgbFromRgb, 3, 4, ArgbFromRgbOpacity)
KELP_DEFINE_ADDITIVE(ArgbFromArgb, 4, 4, ArgbFromArgbOpacity)
KELP_DEFINE_ADDITIVE(ArgbFromGray8, 1, 4, ArgbFromGray8Opacity)

KELP_DEFINE_ADDITIVE_STRETCH(RgbFromArgb, 4, 3)
KELP_DEFINE_ADDITIVE_STRETCH(RgbFromGray8, 1, 3)
KELP_DEFINE_ADDITIVE_STRETCH(ArgbFromRgb, 3, 4)
KELP_DEFINE_ADDITIVE_STRETCH(ArgbFromArgb, 4, 4)
KELP_DEFINE_ADDITIVE_STRETCH(ArgbFromGray8, 1, 4)

} // namespace kelp::image
