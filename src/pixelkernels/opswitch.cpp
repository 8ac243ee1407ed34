/*
 * Routes each drawing job to a pixel kernel by the destination's pixel format and, for image
 * draws, by the source's format too. Every public switch first returns when a pointer the job
 * needs is null, then calls the cell for the format pair; pairs without a cell draw nothing.
 * Choosers sort the opacity once per call into none, partial or opaque and append the opacity only
 * for the partial kernel. The 24-to-32 and 32-to-32 dispatchers take MMX kernels when
 * mmxKernelsAllowed() permits, else the portable choosers. Table-driven operations hand
 * routeByFormat two three-cell arrays built once as function-local statics, and lines add the
 * destination origin in 64-bit before planning.
 */
#include "pixelkernels/opswitch.h"

#include "imagemodel/line.h"
#include "imagemodel/spanrows.h"
#include "pixelkernels/additivekernels.h"
#include "pixelkernels/boxwindow.h"
#include "pixelkernels/colorfillkernels.h"
#include "pixelkernels/compositekernels32.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/coveragekernels.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/dispatch24.h"
#include "pixelkernels/drawkernels.h"
#include "pixelkernels/drawspan.h"
#include "pixelkernels/formatroute.h"
#include "pixelkernels/matrixdraw.h"
#include "pixelkernels/nearestkernels.h"
#include "pixelkernels/noisekernels.h"
#include "pixelkernels/plotkernels.h"
#include "pixelkernels/stretchkernels24.h"

namespace kelp::image {

using kelp::util::mmxKernelsAllowed;

namespace {

// Image draws need both bitmaps. Every image path checks this before dstAt or srcAt dereference
// the pointers.
template <typename Job>
bool hasImages(const Job& job) {
    return job.destination != nullptr && job.source != nullptr;
}

// Destination and source addresses of a native-size or stretched job.
template <typename Job>
uint8_t* dstAt(const Job& job) {
    // dx and dy are the job's destination coordinates, already offset by the destination origin,
    // so the address is the top-left pixel of the drawn rectangle.
    return job.destination->pixelAddress(job.dx, job.dy);
}
template <typename Job>
const uint8_t* srcAt(const Job& job) {
    return job.source->pixelAddress(job.sx, job.sy);
}

// The opacity class of a chooser: above 254 opaque, below 1 nothing.
enum class OpacityClass { None, Partial, Opaque };
// Values above 255 also count as opaque. Worked cases: 255 or 300 gives Opaque, 0 or -5 gives
// None, and 128 gives Partial.
OpacityClass opacityClass(int32_t opacity) {
    if (opacity > 254) {
        return OpacityClass::Opaque;
    }
    return opacity < 1 ? OpacityClass::None : OpacityClass::Partial;
}

// Calls a blitOpacityRows member (arguments in its order) for a native-size job.
template <typename Kernel, typename... Extra>
void runBlit(Kernel kernel, const BlitJob& job, Extra... extra) {
    // Argument order: destination, its pitch, width, height, source, its pitch, then the extras.
    // For partial kernels the only extra is the opacity.
    kernel(dstAt(job), job.destination->pitch(), job.w, job.h, srcAt(job), job.source->pitch(),
           extra...);
}

// Runs the opaque or the translucent member of a native-size chooser by the job's opacity.
template <typename Opaque, typename Partial>
void chooseBlit(const BlitJob& job, Opaque opaque, Partial partial) {
    // An opacity class of None falls through the switch below, so a job below 1 draws nothing and
    // never touches a pixel.
    if (!hasImages(job)) {
        return;
    }
    switch (opacityClass(job.opacity)) {
    case OpacityClass::Opaque:
        runBlit(opaque, job);
        break;
    case OpacityClass::Partial:
        runBlit(partial, job, job.opacity);
        break;
    case OpacityClass::None:
        break;
    }
}

// Calls a stretchNearest member for a stretched job.
template <typename Kernel, typename... Extra>
void runNearest(Kernel kernel, const StretchJob& job, Extra... extra) {
    // Passes the destination size (dw by dh) before the source pointer, then the source size and
    // the clip rectangle. runStretch below uses the same values with both pointers first, so
    // kernels must be paired with the matching runner.
    kernel(dstAt(job), job.destination->pitch(), job.dw, job.dh, srcAt(job), job.source->pitch(),
           job.sw, job.sh, job.clipLeft, job.clipTop, job.clipRight, job.clipBottom, extra...);
}

// Calls a kernel with the stretch arguments of stretchkernels24.h (pointers first).
template <typename Kernel, typename... Extra>
void runStretch(Kernel kernel, const StretchJob& job, Extra... extra) {
    kernel(dstAt(job), job.destination->pitch(), srcAt(job), job.source->pitch(), job.dw, job.dh,
           job.sw, job.sh, job.clipLeft, job.clipTop, job.clipRight, job.clipBottom, extra...);
}

} // namespace

// ---- Native-size draws ------------------------------------------------------------------------

void dispatchBlitRgb24ToArgb32(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // Without MMX permission the portable chooser runs instead, and it also drops opacities below
    // 1.
    if (!mmxKernelsAllowed()) {
        blitRgb24ToArgb32(job);
        return;
    }
    // This branch splits at 255 only, so an opacity of 0 or less goes to the opacity kernel here
    // instead of being skipped.
    if (job.opacity < 255) {
        compositeRgb24OpacityMmx(dstAt(job), job.destination->pitch(), srcAt(job),
                                 job.source->pitch(), job.w, job.h, job.opacity);
    } else {
        convertRgb24ToArgb32Opaque(dstAt(job), job.destination->pitch(), srcAt(job),
                                   job.source->pitch(), job.w, job.h);
    }
}

void dispatchCompositeArgb32(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    if (!mmxKernelsAllowed()) {
        blitArgb32ToArgb32(job);
        return;
    }
    if (job.opacity < 255) {
        compositeArgb32OpacityMmx(dstAt(job), job.destination->pitch(), srcAt(job),
                                  job.source->pitch(), job.w, job.h, job.opacity);
    } else {
        compositeArgb32Mmx(dstAt(job), job.destination->pitch(), srcAt(job), job.source->pitch(),
                           job.w, job.h);
    }
}

void blitRgb24ToArgb32(const BlitJob& job) {
    chooseBlit(job, rowsRgb24ToArgb32Opaque, blitOpacityArgbFromRgb);
}

void blitArgb32ToArgb32(const BlitJob& job) {
    chooseBlit(job, blitArgbFromArgb, blitOpacityArgbFromArgb);
}

void blitGray8ToRgb24(const BlitJob& job) {
    chooseBlit(job, convertGray8ToRgb24, blitOpacityRgbFromGray8);
}

void blitGray8ToArgb32(const BlitJob& job) {
    chooseBlit(job, convertGray8ToArgb32, blitOpacityArgbFromGray8);
}

void blitOpacityByFormat(const BlitJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // The source format is read once. The outer switch picks the destination family, and the inner
    // one picks the cell for the source.
    const int32_t source = job.source->pixelFormat();
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        switch (source) {
        case PixelFormatBRGB:
            dispatchBlitRgb24(job);
            break;
        case PixelFormatBARGB:
            dispatchBlendArgb32OverRgb24(job);
            break;
        case PixelFormatBI:
            // The palette draw needs the ImageBI type. If the object behind a BI format code is
            // not that type, the cast yields null and nothing is drawn.
            if (const auto* indexed = dynamic_cast<const ImageBI*>(job.source)) {
                blitPaletteToRgb24(*job.destination, *indexed, job);
            }
            break;
        case PixelFormatBS:
            blitGray8ToRgb24(job);
            break;
        case PixelFormatCRGB:
            // This source kind is copied only when the draw is opaque and the rectangle is
            // non-empty, so a translucent draw leaves the destination unchanged. The span copy
            // takes the source's pixels with sx and sy itself rather than through srcAt.
            if (job.opacity >= 255 && job.w > 0 && job.h > 0) {
                copySpanRowsRgbClipped(dstAt(job), job.destination->pitch(), job.source->pixels,
                                       job.sx, job.sy, job.w, job.h);
            }
            break;
        case PixelFormatCARGB:
            dispatchBlendSpansOverRgb24(job);
            break;
        default:
            break;
        }
        break;
    case PixelFormatBARGB:
        switch (source) {
        case PixelFormatBRGB:
            dispatchBlitRgb24ToArgb32(job);
            break;
        case PixelFormatBARGB:
            dispatchCompositeArgb32(job);
            break;
        case PixelFormatBS:
            blitGray8ToArgb32(job);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// ---- Stretched draws --------------------------------------------------------------------------

void dispatchStretchRgb24ToArgb32(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // Same gate as the native-size dispatchers: portable nearest-neighbour chooser when MMX is not
    // allowed.
    if (!mmxKernelsAllowed()) {
        stretchRgb24ToArgb32(job);
        return;
    }
    // The MMX stretch also splits at 255 only. The opacity kernel receives the opacity as the
    // argument after the clip rectangle.
    if (job.opacity < 255) {
        runStretch(stretchCompositeRgb24OpacityMmx, job, job.opacity);
    } else {
        runStretch(stretchRgb24ToArgb32Mmx, job);
    }
}

void dispatchStretchCompositeArgb32(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    if (!mmxKernelsAllowed()) {
        stretchArgb32ToArgb32(job);
        return;
    }
    if (job.opacity < 255) {
        runStretch(stretchCompositeArgb32OpacityMmx, job, job.opacity);
    } else {
        runStretch(stretchCompositeArgb32Mmx, job);
    }
}

namespace {

template <typename Opaque, typename Partial>
void chooseNearest(const StretchJob& job, Opaque opaque, Partial partial) {
    // Same three-way split as chooseBlit, but through the stretch argument order.
    if (!hasImages(job)) {
        return;
    }
    switch (opacityClass(job.opacity)) {
    case OpacityClass::Opaque:
        runNearest(opaque, job);
        break;
    case OpacityClass::Partial:
        runNearest(partial, job, job.opacity);
        break;
    case OpacityClass::None:
        break;
    }
}

} // namespace

void stretchRgb24ToArgb32(const StretchJob& job) {
    chooseNearest(job, stretchNearestArgbFromRgb, stretchNearestArgbFromRgbOpacity);
}
void stretchArgb32ToArgb32(const StretchJob& job) {
    chooseNearest(job, stretchNearestArgbFromArgb, stretchNearestArgbFromArgbOpacity);
}
void stretchGray8ToRgb24(const StretchJob& job) {
    chooseNearest(job, stretchNearestRgbFromGray8, stretchNearestRgbFromGray8Opacity);
}
void stretchGray8ToArgb32(const StretchJob& job) {
    chooseNearest(job, stretchNearestArgbFromGray8, stretchNearestArgbFromGray8Opacity);
}

void stretchRgb24Nearest(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // Passes no opacity, so this copy writes source pixels whatever the job's opacity is.
    runNearest(stretchNearestRgbFromRgb, job);
}

void stretchOpaqueRgb24(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // The box average needs a strict shrink in both directions, a source of at least 2 by 2 and
    // opacity exactly 255. Example: 100x80 into 50x40 averages boxes, while 100x80 into 120x40
    // takes the nearest copy because the width grows.
    if (job.dw < job.sw && job.dh < job.sh && job.sw >= 2 && job.sh >= 2 && job.opacity == 255) {
        runStretch(boxDownscaleRgb24, job);
    } else {
        stretchRgb24Nearest(job);
    }
}

void stretchBlitByFormat(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // Mirrors blitOpacityByFormat without the palette, gray-8 span and ARGB span cases, so those
    // sources draw nothing when stretched.
    const int32_t source = job.source->pixelFormat();
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        switch (source) {
        case PixelFormatBRGB:
            dispatchStretchRgb24(job);
            break;
        case PixelFormatBARGB:
            dispatchStretchArgb32OverRgb24(job);
            break;
        case PixelFormatBS:
            stretchGray8ToRgb24(job);
            break;
        default:
            break;
        }
        break;
    case PixelFormatBARGB:
        switch (source) {
        case PixelFormatBRGB:
            dispatchStretchRgb24ToArgb32(job);
            break;
        case PixelFormatBARGB:
            dispatchStretchCompositeArgb32(job);
            break;
        case PixelFormatBS:
            stretchGray8ToArgb32(job);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void drawImageStretchOpaqueByFormat(const StretchJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // Only 24-bit onto 24-bit has an opaque-stretch cell; any other pair returns without drawing.
    if (job.destination->pixelFormat() == PixelFormatBRGB &&
        job.source->pixelFormat() == PixelFormatBRGB) {
        stretchOpaqueRgb24(job);
    }
}

// ---- Additive draws ---------------------------------------------------------------------------

void drawImageOpByFormat(const BlitJob& job) {
    // Each table lists its cells by source in the order 24-bit, 32-bit, gray. The rgb table serves
    // 24-bit destinations and the argb table serves 32-bit ones.
    static const FormatCell<BlitJob> rgb[3] = {addCellRgbFromRgb, addCellRgbFromArgb,
                                               addCellRgbFromGray8};
    static const FormatCell<BlitJob> argb[3] = {addCellArgbFromRgb, addCellArgbFromArgb,
                                                addCellArgbFromGray8};
    routeByFormat(job, rgb, argb);
}

void scaledBlitByFormat(const StretchJob& job) {
    // The 24-from-24 cell here is a dispatcher, which applies the kernel gates itself, rather than
    // a plain additive cell.
    static const FormatCell<StretchJob> rgb[3] = {dispatchScaledAddRgb24, stretchAddCellRgbFromArgb,
                                                  stretchAddCellRgbFromGray8};
    static const FormatCell<StretchJob> argb[3] = {
        stretchAddCellArgbFromRgb, stretchAddCellArgbFromArgb, stretchAddCellArgbFromGray8};
    routeByFormat(job, rgb, argb);
}

// ---- Matrix draws -----------------------------------------------------------------------------

namespace {

using MatrixCell = FormatCell<MatrixJob>;

} // namespace

void drawImageMatrixByFormat(const MatrixJob& job) {
    static const MatrixCell rgb[3] = {matrixCellRgbFromRgb, matrixCellRgbFromArgb,
                                      matrixCellRgbFromGray8};
    static const MatrixCell argb[3] = {matrixCellArgbFromRgb, matrixCellArgbFromArgb,
                                       matrixCellArgbFromGray8};
    routeByFormat(job, rgb, argb);
}

void drawImageMatrixAddByFormat(const MatrixJob& job) {
    static const MatrixCell rgb[3] = {matrixAddCellRgbFromRgb, matrixAddCellRgbFromArgb,
                                      matrixAddCellRgbFromGray8};
    static const MatrixCell argb[3] = {matrixAddCellArgbFromRgb, matrixAddCellArgbFromArgb,
                                       matrixAddCellArgbFromGray8};
    routeByFormat(job, rgb, argb);
}

// ---- Tinted, glyph and box-window draws --------------------------------------------------------

void drawImageTintedByFormat(const TintJob& job) {
    // Tinting exists only onto 24-bit destinations, and only from 24-bit or 32-bit sources.
    if (!hasImages(job) || job.destination->pixelFormat() != PixelFormatBRGB) {
        return;
    }
    switch (job.source->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchTintRgb24(job);
        break;
    case PixelFormatBARGB:
        dispatchTintArgb32OverRgb24(job);
        break;
    default:
        break;
    }
}

void textGlyphBlitByFormat(const GlyphJob& job) {
    // A glyph job carries a coverage mask instead of a source image, so it checks that pointer
    // rather than calling hasImages.
    if (job.destination == nullptr || job.coverage == nullptr) {
        return;
    }
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        coverageEntryRgb24(job);
        break;
    case PixelFormatBARGB:
        coverageEntryArgb32(job);
        break;
    default:
        break;
    }
}

void drawImageExpandedByFormat(const ExpandJob& job) {
    if (!hasImages(job)) {
        return;
    }
    // Each destination format accepts only its listed sources. A gray destination expands only
    // from a gray source.
    const int32_t source = job.source->pixelFormat();
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        if (source == PixelFormatBRGB) {
            expandCellRgbFromRgb(job);
        } else if (source == PixelFormatBARGB) {
            expandCellRgbFromArgb(job);
        }
        break;
    case PixelFormatBARGB:
        if (source == PixelFormatBRGB) {
            expandCellArgbFromRgb(job);
        } else if (source == PixelFormatBARGB) {
            expandCellArgbFromArgb(job);
        }
        break;
    case PixelFormatBS:
        if (source == PixelFormatBS) {
            expandCellGray8(job);
        }
        break;
    default:
        break;
    }
}

// ---- Colour fills -----------------------------------------------------------------------------

void fillColorByFormat(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchFillBlendRgb24(job);
        break;
    case PixelFormatBARGB: {
        // The colour fill of 32-bit images: alpha 255 fills, 0 draws nothing, any other alpha
        // composites through the shared translucent fill kernel.
        const int32_t alpha = argbAlpha(job.colour);
        if (alpha == 255) {
            fillColorArgb32(*job.destination, job);
        } else if (alpha != 0) {
            fillBlendEntry(BlendNormal, true, FillColourKind::Translucent)(*job.destination, job);
        }
        break;
    }
    default:
        break;
    }
}

void fillColorSimpleByFormat(const FillJob& job) {
    if (job.destination == nullptr) {
        return;
    }
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        dispatchFillBlendRgb24(job);
        break;
    case PixelFormatBARGB:
        // Opaque colours take the direct store with the colour's bytes, and all other alphas,
        // including 0, go to the blending keep-alpha kernel. Neither path changes the
        // destination's alpha bytes.
        if (argbAlpha(job.colour) == 255) {
            fillColorKeepAlphaArgb32(job.destination->pixelAddress(job.x, job.y),
                                     job.destination->pitch(), job.width, job.height, job.colour);
        } else {
            fillKeepAlphaArgb32(*job.destination, job);
        }
        break;
    default:
        break;
    }
}

namespace {

// The alpha gate of the per-mode cells: 0 nothing, 255 the opaque kernel, else translucent.
void runModeCell(const FillJob& job, int32_t mode, bool dst32) {
    // Alpha 0 returns before a kernel is looked up, so a fully transparent colour never reaches a
    // per-mode kernel.
    const int32_t alpha = argbAlpha(job.colour);
    if (alpha == 0) {
        return;
    }
    const FillColourKind kind = alpha == 255 ? FillColourKind::Opaque : FillColourKind::Translucent;
    // fillBlendEntry can return null for a mode, format or kind with no kernel; that case draws
    // nothing.
    if (FillBlendEntry entry = fillBlendEntry(mode, dst32, kind)) {
        entry(*job.destination, job);
    }
}

} // namespace

void fillColorWithBlendMode(const FillJob& job, int32_t mode) {
    if (job.destination == nullptr) {
        return;
    }
    // The unsigned view makes negative modes huge, so one comparison rejects them. Example: mode
    // -1 becomes 4294967295, which fails the range test below.
    const uint32_t m = uint32_t(mode);
    if (m == 0) {
        // Mode 0 is the plain fill. It skips the range and format checks here because
        // fillColorByFormat does its own format switch.
        fillColorByFormat(job);
        return;
    }
    if (m > 12 && m != 20) {
        return;
    }
    const int32_t format = job.destination->pixelFormat();
    if (format != PixelFormatBRGB && format != PixelFormatBARGB) {
        return;
    }
    // Only BRGB and BARGB pass the check above, so dst32 false means a 24-bit destination.
    const bool dst32 = format == PixelFormatBARGB;
    if (m == 20 && !dst32) {
        // The 24-bit weighted add has no alpha gate: alpha 0 adds zeros.
        const FillColourKind kind =
            argbAlpha(job.colour) == 255 ? FillColourKind::Opaque : FillColourKind::Translucent;
        fillBlendEntry(BlendAddWeighted, false, kind)(*job.destination, job);
        return;
    }
    runModeCell(job, mode, dst32);
}

namespace {

void routeNoise(const NoiseJob& job, int32_t mode, NoiseFamily family) {
    if (job.destination == nullptr) {
        return;
    }
    // Same unsigned range test as the fills, but mode 0 stays in the noise tables instead of
    // taking a separate path.
    const uint32_t m = uint32_t(mode);
    if (m > 12 && m != 20) {
        return;
    }
    const int32_t format = job.destination->pixelFormat();
    if (format != PixelFormatBRGB && format != PixelFormatBARGB) {
        return;
    }
    // The gate is chosen by family, mode and whether the destination is 32-bit. A null gate draws
    // nothing.
    if (NoiseGate gate = fillNoiseGateFor(family, mode, format == PixelFormatBARGB)) {
        gate(*job.destination, job);
    }
}

} // namespace

void fillNoiseByFormat(const NoiseJob& job, int32_t mode) {
    // Composited noise also writes the alpha of 32-bit destinations.
    routeNoise(job, mode, NoiseFamily::Composited);
}

void fillNoiseAltByFormat(const NoiseJob& job, int32_t mode) {
    // Colour-only noise leaves every alpha byte as it was.
    routeNoise(job, mode, NoiseFamily::ColourOnly);
}

// ---- Lines ------------------------------------------------------------------------------------

namespace {

template <typename Rgb, typename Argb32>
void routeLine(ImageBitmap* destination, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               Argb colour, Rgb rgbPixel, Argb32 argbPixel) {
    if (destination == nullptr) {
        return;
    }
    const int32_t format = destination->pixelFormat();
    if (format != PixelFormatBRGB && format != PixelFormatBARGB) {
        return;
    }
    // End points whose pixel coordinates leave int32 cannot be planned; such a line is not
    // drawn.
    const int64_t px0 = int64_t(x0) + destination->originX;
    const int64_t py0 = int64_t(y0) + destination->originY;
    const int64_t px1 = int64_t(x1) + destination->originX;
    const int64_t py1 = int64_t(y1) + destination->originY;
    if (!span64::fitsInt32(px0) || !span64::fitsInt32(py0) || !span64::fitsInt32(px1) ||
        !span64::fitsInt32(py1)) {
        return;
    }
    // The plan is built from absolute pixel coordinates against the destination's clip rectangle
    // and its full width and height.
    const LinePlan plan =
        planLine(int32_t(px0), int32_t(py0), int32_t(px1), int32_t(py1), destination->clipRect(),
                 destination->width, destination->height);
    // The pixel width must match the format so that the walker's byte offsets land on pixel
    // boundaries.
    const int32_t bytes = format == PixelFormatBARGB ? 4 : 3;
    // Because the plan holds absolute coordinates, the walk is based at pixel (0, 0) rather than
    // at the first end point.
    uint8_t* pixels = destination->pixelAddress(0, 0);
    if (format == PixelFormatBARGB) {
        // The per-pixel writer is chosen once for the whole line. The lambda captures the colour
        // by reference, which stays valid because the walk completes inside this call.
        walkLinePixels(pixels, destination->pitch(), bytes, plan,
                       [&](uint8_t* p) { argbPixel(p, colour); });
    } else {
        walkLinePixels(pixels, destination->pitch(), bytes, plan,
                       [&](uint8_t* p) { rgbPixel(p, colour); });
    }
}

} // namespace

void drawLineByFormat(ImageBitmap* destination, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      Argb colour) {
    // Plain lines use the store-or-blend pixel writers.
    routeLine(destination, x0, y0, x1, y1, colour, linePixelRgb24, linePixelArgb32);
}

void drawLineAddByFormat(ImageBitmap* destination, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         Argb colour) {
    // Additive lines use the adding pixel writers with the same planning and clipping.
    routeLine(destination, x0, y0, x1, y1, colour, lineAddPixelRgb24, lineAddPixelArgb32);
}

// ---- Conversions ------------------------------------------------------------------------------

void convertImageByFormat(const BlitJob& job) {
    // A conversion with opacity 0 or less returns before any format is read.
    if (!hasImages(job) || job.opacity <= 0) {
        return;
    }
    // The same split as opacityClass: 255 and above counts as a full conversion.
    const bool full = job.opacity > 254;
    const int32_t source = job.source->pixelFormat();
    const int32_t dstPitch = job.destination->pitch();
    const int32_t srcPitch = job.source->pitch();
    switch (job.destination->pixelFormat()) {
    case PixelFormatBRGB:
        if (source == PixelFormatBRGB) {
            dispatchCopyRgb24(job);
        } else if (source == PixelFormatBARGB) {
            dispatchConvertArgb32ToRgb24(job);
        } else if (source == PixelFormatBS) {
            convertGray8ToRgb24(dstAt(job), dstPitch, job.w, job.h, srcAt(job), srcPitch);
        }
        break;
    case PixelFormatBARGB:
        if (source == PixelFormatBRGB) {
            if (full) {
                rowsRgb24ToArgb32Opaque(dstAt(job), dstPitch, job.w, job.h, srcAt(job), srcPitch);
            } else {
                // Partial conversions use the opacity as the written alpha. These kernels take the
                // pointers and pitches before the size, unlike the converters called in the full
                // branches.
                convertRgb24ToArgb32Alpha(dstAt(job), dstPitch, srcAt(job), srcPitch, job.w, job.h,
                                          job.opacity);
            }
        } else if (source == PixelFormatBARGB) {
            if (full) {
                dispatchCopyArgb32(job);
            } else {
                // A 32-bit source at partial opacity scales its alpha by the opacity instead of
                // copying it.
                convertArgb32ScaleAlpha(dstAt(job), dstPitch, srcAt(job), srcPitch, job.w, job.h,
                                        job.opacity);
            }
        } else if (source == PixelFormatBS) {
            if (full) {
                convertGray8ToArgb32(dstAt(job), dstPitch, job.w, job.h, srcAt(job), srcPitch);
            } else {
                convertGray8ToArgb32Alpha(dstAt(job), dstPitch, srcAt(job), srcPitch, job.w, job.h,
                                          job.opacity);
            }
        }
        break;
    case PixelFormatBS:
        // Gray destinations convert only from gray sources; the other pairs leave the destination
        // unchanged.
        if (source == PixelFormatBS) {
            dispatchCopyGray8(job);
        }
        break;
    default:
        break;
    }
}

} // namespace kelp::image
