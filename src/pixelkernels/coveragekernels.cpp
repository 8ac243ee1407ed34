/*
 * Draws a solid colour through an 8-bit coverage mask onto 24-bit or 32-bit images. coverageRows
 * walks destination and mask rows together and calls a per-pixel lambda with the colour's B, G, R,
 * A bytes and that pixel's coverage value. The two entries take a GlyphJob and choose a kernel
 * from the colour's alpha; for opaque colours on 24-bit images they also consult
 * mmxKernelsAllowed. runEntry turns the job into the addresses and pitches that the kernels take.
 */
#include "pixelkernels/coveragekernels.h"

#include "imagemodel/blendop.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/lanemath.h"

namespace kelp::image {

namespace {

template <int DstBytes, typename PixelFn>
void coverageRows(KELP_COVERAGE_ARGS, PixelFn pixel) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const uint8_t c[4] = {argbBlue(colour), argbGreen(colour), argbRed(colour), argbAlpha(colour)};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = lanes::rowAt(dst, dstPitch, y);
        const uint8_t* k = lanes::rowAt(coverage, coveragePitch, y);
        for (int32_t x = 0; x < width; ++x, d += DstBytes) {
            pixel(d, c, k[x]);
        }
    }
}

#define KELP_COVERAGE_PASS dst, dstPitch, width, height, coverage, coveragePitch, colour

template <typename Kernel>
void runEntry(const GlyphJob& job, Kernel kernel) {
    // A job that lacks either a destination or a coverage image draws nothing.
    if (job.destination == nullptr || job.coverage == nullptr) {
        return;
    }
    // The destination is addressed at (x, y) and the mask at (sourceX, sourceY), so the drawn area
    // can come from a sub-rectangle of a larger coverage image.
    kernel(job.destination->pixelAddress(job.x, job.y), job.destination->pitch(), job.width,
           job.height, job.coverage->pixelAddress(job.sourceX, job.sourceY), job.coverage->pitch(),
           job.colour);
}

} // namespace

void coverageRgbOpaque(KELP_COVERAGE_ARGS) {
    coverageRows<3>(KELP_COVERAGE_PASS, [](uint8_t* d, const uint8_t* c, int v) {
        for (int i = 0; i < 3; ++i) {
            d[i] = lanes::lerp(d[i], c[i], v);
        }
    });
}

void coverageRgbTranslucent(KELP_COVERAGE_ARGS) {
    coverageRows<3>(KELP_COVERAGE_PASS, [](uint8_t* d, const uint8_t* c, int v) {
        // Coverage and colour alpha combine into one weight. Coverage 100 with alpha 128 gives
        // 12800 / 255 = 50, and full coverage with alpha 128 gives 128.
        const int k = v * c[3] / 255;
        for (int i = 0; i < 3; ++i) {
            d[i] = lanes::lerp(d[i], c[i], k);
        }
    });
}

void coverageArgbOpaque(KELP_COVERAGE_ARGS) {
    coverageRows<4>(KELP_COVERAGE_PASS, [](uint8_t* d, const uint8_t* c, int v) {
        compositeRgbOverArgbOpacity(d, c, uint8_t(v));
    });
}

void coverageArgbTranslucent(KELP_COVERAGE_ARGS) {
    coverageRows<4>(KELP_COVERAGE_PASS, [](uint8_t* d, const uint8_t* c, int v) {
        compositeArgbOverArgbOpacity(d, c, uint8_t(v));
    });
}

void coverageEntryRgb24(const GlyphJob& job) {
    if (argbAlpha(job.colour) == 255) {
        if (kelp::util::mmxKernelsAllowed()) {
            // The hand-written form takes the coverage before the sizes.
            runEntry(job,
                     [](uint8_t* d, int32_t dp, int32_t w, int32_t h, const uint8_t* k, int32_t kp,
                        Argb c) { glyphRgb24Mmx(d, dp, k, kp, w, h, c & 0x00FFFFFFu); });
        } else {
            runEntry(job, coverageRgbOpaque);
        }
    } else {
        // Translucent colours on 24-bit images always take the portable kernel, whatever
        // mmxKernelsAllowed reports.
        runEntry(job, coverageRgbTranslucent);
    }
}

void coverageEntryArgb32(const GlyphJob& job) {
    runEntry(job, argbAlpha(job.colour) < 255 ? coverageArgbTranslucent : coverageArgbOpaque);
}

} // namespace kelp::image
