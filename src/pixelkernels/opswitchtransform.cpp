/*
 * Routes a scaled or transformed draw to a bilinear kernel that matches the source and destination
 * formats. drawImageTransformedByFormat picks a handler from two format tables. The 24-bit and
 * 32-bit handlers use the hand-written kernels when mmxKernelsAllowed() says so, and otherwise
 * fall back to the portable filtered stretch kernels through chooseFiltered; grey sources always
 * take the portable path. Each handler first checks that both images are present, then chooses the
 * opaque kernel for an opacity of 255 or more and the opacity kernel below that. The chosen path
 * is recorded per thread for lastBilinearPath to report.
 */
#include "imagemodel/stretchweights.h"
#include "pixelkernels/bilinearkernels.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/filteredstretch.h"
#include "pixelkernels/formatroute.h"
#include "pixelkernels/opswitch.h"

#include <vector>

namespace kelp::image {

using kelp::util::mmxKernelsAllowed;

namespace {

// Each thread sees only the path of its own last draw, starting at None. Only chooseFiltered and
// runBilinear24 assign it, and only after their early returns, so a skipped job leaves the earlier
// value in place.
thread_local BilinearPath lastPath = BilinearPath::None;

bool hasImages(const TransformJob& job) {
    return job.destination != nullptr && job.source != nullptr;
}

// Calls a filtered kernel with the job's geometry (and the opacity, when given).
template <typename Kernel, typename... Extra>
void runFiltered(Kernel kernel, const TransformJob& job, Extra... extra) {
    // The kernel gets both image bases at (0, 0) and the whole source (0, 0, width, height) as its
    // sampling limit. It applies the destination offset and the xBegin..xEnd, yBegin..yEnd clip
    // range itself.
    kernel(job.destination->pixelAddress(0, 0), job.destination->pitch(), job.dstX, job.dstY,
           job.dstWidth, job.dstHeight, job.xBegin, job.yBegin, job.xEnd, job.yEnd,
           job.source->pixelAddress(0, 0), job.source->pitch(), job.srcX, job.srcY, job.srcWidth,
           job.srcHeight, 0, 0, job.source->width, job.source->height, extra...);
}

// The images are checked before lastPath is set, so a job with a missing image reports nothing
// new.
template <typename Opaque, typename Partial>
void chooseFiltered(const TransformJob& job, Opaque opaque, Partial partial) {
    if (!hasImages(job)) {
        return;
    }
    lastPath = BilinearPath::Portable;
    // Any opacity of 255 or above counts as fully opaque; the partial kernel also receives the
    // opacity itself.
    if (job.opacity >= 255) {
        runFiltered(opaque, job);
    } else {
        runFiltered(partial, job, job.opacity);
    }
}

// The weight tables and addresses of the hand-written kernels.
struct BilinearSetup {
    // The horizontal and vertical weight tables are built from the destination span, the source
    // span and the clipped range, bounded by the source's width or height. An empty table means
    // nothing maps into the clipped range.
    StretchWeights columns;
    StretchWeights rows;
    uint8_t* dst = nullptr;
    int32_t dstPitch = 0;
    int32_t w = 0, h = 0;
    const uint8_t* src = nullptr;
    int32_t srcPitch = 0;

    explicit BilinearSetup(const TransformJob& job)
        : columns(job.dstX, job.dstWidth, job.srcX, job.srcWidth, job.xBegin, job.xEnd, 0,
                  job.source->width),
          rows(job.dstY, job.dstHeight, job.srcY, job.srcHeight, job.yBegin, job.yEnd, 0,
               job.source->height) {
        // Unlike runFiltered, the destination pointer already points at the first clipped pixel
        // (xBegin, yBegin), and w and h are the clipped span, so the kernels start writing at
        // once.
        dst = job.destination->pixelAddress(job.xBegin, job.yBegin);
        dstPitch = job.destination->pitch();
        w = job.xEnd - job.xBegin;
        h = job.yEnd - job.yBegin;
        src = job.source->pixelAddress(0, 0);
        srcPitch = job.source->pitch();
    }
    // Drawing goes ahead only when both tables have entries and the clipped span has a positive
    // width and height.
    bool usable() const { return !columns.empty() && !rows.empty() && w > 0 && h > 0; }
};

// Expands to the eight arguments shared by every hand-written kernel call; it is undefined after
// the last user so it stays local.
#define KELP_BILINEAR_PASS                                                                         \
    s.dst, s.dstPitch, s.w, s.h, s.src, s.srcPitch, s.columns.data(), s.rows.data()

// 24-bit destinations: single pass when the source rectangle is at least as tall as the
// destination rectangle, else the row-buffered kernels with two rows of 4 bytes per column.
template <typename Single, typename SingleOpacity, typename Buffered, typename BufferedOpacity>
void runBilinear24(const TransformJob& job, Single single, SingleOpacity singleOpacity,
                   Buffered buffered, BufferedOpacity bufferedOpacity) {
    const BilinearSetup s(job);
    if (!s.usable()) {
        return;
    }
    // A source at least as tall as the destination (a vertical shrink or the same height) takes
    // the single pass. For example, srcHeight 50 with dstHeight 100 is a vertical enlargement and
    // goes to the row-buffered kernels.
    if (job.srcHeight >= job.dstHeight) {
        lastPath = BilinearPath::SinglePass;
        if (job.opacity >= 255) {
            single(KELP_BILINEAR_PASS);
        } else {
            singleOpacity(KELP_BILINEAR_PASS, job.opacity);
        }
        return;
    }
    lastPath = BilinearPath::RowBuffered;
    // Two scratch rows are allocated on each call, 4 bytes per clipped destination column; for w =
    // 300 each holds 1200 bytes.
    std::vector<uint8_t> buffer0(size_t(s.w) * 4);
    std::vector<uint8_t> buffer1(size_t(s.w) * 4);
    if (job.opacity >= 255) {
        buffered(KELP_BILINEAR_PASS, buffer0.data(), buffer1.data());
    } else {
        bufferedOpacity(KELP_BILINEAR_PASS, job.opacity, buffer0.data(), buffer1.data());
    }
}

// The 32-bit destinations have one kernel per opacity case, with no single-pass or row-buffered
// split, and lastPath is not assigned here.
template <typename Opaque, typename Partial>
void runBilinear32(const TransformJob& job, Opaque opaque, Partial partial) {
    const BilinearSetup s(job);
    if (!s.usable()) {
        return;
    }
    if (job.opacity >= 255) {
        opaque(KELP_BILINEAR_PASS);
    } else {
        partial(KELP_BILINEAR_PASS, job.opacity);
    }
}

#undef KELP_BILINEAR_PASS

} // namespace

BilinearPath lastBilinearPath() {
    return lastPath;
}

void transformRgb24(const TransformJob& job) {
    chooseFiltered(job, stretchFilteredRgbFromRgb, stretchFilteredRgbFromRgbOpacity);
}
void transformArgb32OverRgb24(const TransformJob& job) {
    chooseFiltered(job, stretchFilteredRgbFromArgb, stretchFilteredRgbFromArgbOpacity);
}
void transformGray8ToRgb24(const TransformJob& job) {
    chooseFiltered(job, stretchFilteredRgbFromGray8, stretchFilteredRgbFromGray8Opacity);
}
void transformRgb24ToArgb32(const TransformJob& job) {
    chooseFiltered(job, stretchFilteredArgbFromRgb, stretchFilteredArgbFromRgbOpacity);
}
void transformArgb32ToArgb32(const TransformJob& job) {
    chooseFiltered(job, stretchFilteredArgbFromArgb, stretchFilteredArgbFromArgbOpacity);
}
void transformGray8ToArgb32(const TransformJob& job) {
    chooseFiltered(job, stretchFilteredArgbFromGray8, stretchFilteredArgbFromGray8Opacity);
}

// The image check comes before the capability test; the portable fallback repeats it through
// chooseFiltered.
void dispatchBilinearRgb24(const TransformJob& job) {
    if (!hasImages(job)) {
        return;
    }
    if (!mmxKernelsAllowed()) {
        transformRgb24(job);
        return;
    }
    runBilinear24(job, bilinearRgb24Mmx, bilinearRgb24OpacityMmx, bilinearRowsRgb24Mmx,
                  bilinearRowsRgb24OpacityMmx);
}

void dispatchBilinearArgb32OverRgb24(const TransformJob& job) {
    if (!hasImages(job)) {
        return;
    }
    if (!mmxKernelsAllowed()) {
        transformArgb32OverRgb24(job);
        return;
    }
    runBilinear24(job, bilinearArgb32OverRgb24Mmx, bilinearArgb32OverRgb24OpacityMmx,
                  bilinearRowsArgb32OverRgb24Mmx, bilinearRowsArgb32OverRgb24OpacityMmx);
}

void dispatchBilinearRgb24ToArgb32(const TransformJob& job) {
    if (!hasImages(job)) {
        return;
    }
    if (!mmxKernelsAllowed()) {
        transformRgb24ToArgb32(job);
        return;
    }
    // The opaque case uses the 24-to-32-bit kernel, and the partial-opacity case uses
    // bilinearCompositeRgb24OpacityMmx.
    runBilinear32(job, bilinearRgb24ToArgb32Mmx, bilinearCompositeRgb24OpacityMmx);
}

void dispatchBilinearCompositeArgb32(const TransformJob& job) {
    if (!hasImages(job)) {
        return;
    }
    if (!mmxKernelsAllowed()) {
        transformArgb32ToArgb32(job);
        return;
    }
    runBilinear32(job, bilinearCompositeArgb32Mmx, bilinearCompositeArgb32OpacityMmx);
}

// The two function-local static tables are built once. Within each table the entries follow the
// source format (24-bit, 32-bit, grey), as their handlers show. routeByFormat chooses the table
// and the entry.
void drawImageTransformedByFormat(const TransformJob& job) {
    static const FormatCell<TransformJob> rgb[3] = {
        dispatchBilinearRgb24, dispatchBilinearArgb32OverRgb24, transformGray8ToRgb24};
    static const FormatCell<TransformJob> argb[3] = {
        dispatchBilinearRgb24ToArgb32, dispatchBilinearCompositeArgb32, transformGray8ToArgb32};
    routeByFormat(job, rgb, argb);
}

} // namespace kelp::image
