/*
 * Scaled and transformed image draws: each entry point checks its pointers and opacity, clips the
 * rectangles, packs the result into a job and hands it to a per-format dispatch. The integer
 * stretches share stretchJob, which clips through clipStretchRect and stores the clip edges in the
 * job; when the destination and source sizes match they use the unscaled draws instead. The
 * double-precision transformed draw clips itself against the drawable box and against the source's
 * edges mapped into destination space, rounding the edges to pixel centres. Matrix draws pass
 * their arguments straight to the dispatch after the null and opacity checks.
 */
#include "image/draw.h"
#include "pixelkernels/drawclip.h"
#include "pixelkernels/opswitch.h"

#include <algorithm>
#include <cmath>

namespace kelp::image {

namespace {

// Clips a scaled draw and builds its job; false when nothing is left.
bool stretchJob(ImageBitmap& dst, const Image& src, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t opacity, StretchJob& job) {
    // Filled in by clipStretchRect and only copied into the job when it reports a non-empty
    // result.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!clipStretchRect(dst, src, dx, dy, dw, dh, sx, sy, sw, sh, left, top, right, bottom)) {
        return false;
    }
    // Opacity above 254 is stored as 255; lower values pass unchanged, so callers must reject
    // non-positive opacity themselves.
    job = StretchJob(&dst, &src, dx, dy, dw, dh, sx, sy, sw, sh, opacity > 254 ? 255 : opacity);
    job.clipLeft = left;
    job.clipTop = top;
    job.clipRight = right;
    job.clipBottom = bottom;
    return true;
}

} // namespace

void drawImageStretch(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                      int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t opacity) {
    // Equal sizes mean no scaling. This test comes before the null and opacity checks, so with
    // equal sizes those inputs go to drawImageOpacity as given.
    if (dw == sw && dh == sh) {
        drawImageOpacity(dst, src, dx, dy, sx, sy, dw, dh, opacity);
        return;
    }
    if (dst == nullptr || src == nullptr || opacity <= 0) {
        return;
    }
    // A zeroed job that stretchJob overwrites only on success; if clipping leaves nothing it is
    // never used.
    StretchJob job(dst, src, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (stretchJob(*dst, *src, dx, dy, dw, dh, sx, sy, sw, sh, opacity, job)) {
        stretchBlitByFormat(job);
    }
}

void drawImageStretchOpaque(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                            int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (dw == sw && dh == sh) {
        drawImage(dst, src, dx, dy, sx, sy, dw, dh);
        return;
    }
    if (dst == nullptr || src == nullptr) {
        return;
    }
    StretchJob job(dst, src, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The opaque stretch always builds its job with opacity 255.
    if (stretchJob(*dst, *src, dx, dy, dw, dh, sx, sy, sw, sh, 255, job)) {
        drawImageStretchOpaqueByFormat(job);
    }
}

void drawImageAddStretch(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                         int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         int32_t opacity) {
    if (dw == sw && dh == sh) {
        drawImageAddOpacity(dst, src, dx, dy, sx, sy, dw, dh, opacity);
        return;
    }
    if (dst == nullptr || src == nullptr || opacity < 1) {
        return;
    }
    StretchJob job(dst, src, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (stretchJob(*dst, *src, dx, dy, dw, dh, sx, sy, sw, sh, opacity, job)) {
        // The additive stretch shares the clipping with drawImageStretch and differs only in the
        // dispatch it calls.
        scaledBlitByFormat(job);
    }
}

void drawImageTransformed(ImageBitmap* dst, const Image* src, double dx, double dy, double dw,
                          double dh, double sx, double sy, double sw, double sh, int32_t opacity) {
    if (opacity <= 0 || dst == nullptr || src == nullptr) {
        return;
    }
    // Written so that a NaN size fails too.
    if (!(dw > 0) || !(dh > 0) || !(sw > 0) || !(sh > 0)) {
        return;
    }
    // Non-finite positions are rejected as well, so no infinity or NaN reaches the edge arithmetic
    // below.
    for (double v : {dx, dy, dw, dh, sx, sy, sw, sh}) {
        if (!std::isfinite(v)) {
            return;
        }
    }
    dx += dst->originX;
    dy += dst->originY;
    sx += src->originX;
    sy += src->originY;
    const DrawableBox box = drawableBox(*dst);
    // The left edge is the largest of the destination start, the box edge and the place where
    // source column 0 lands. For example, dx=10, sx=-4, dw=20, sw=10 puts column 0 at 10 + 4*20/10
    // = 18.
    const double left = std::max({dx, double(box.left), dx + (0 - sx) * dw / sw});
    // Likewise, the right edge is cut where the source's last column ends in destination space.
    const double right =
        std::min({dx + dw, double(box.right), dx + (double(src->width) - sx) * dw / sw});
    const double top = std::max({dy, double(box.top), dy + (0 - sy) * dh / sh});
    const double bottom =
        std::min({dy + dh, double(box.bottom), dy + (double(src->height) - sy) * dh / sh});
    // Beyond this point the range lies inside the drawable box, so the conversions are exact.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
        !std::isfinite(bottom) || !(right > left) || !(bottom > top)) {
        return;
    }
    TransformJob job(dst, src, dx, dy, dw, dh, sx, sy, sw, sh, opacity);
    // Pixel i is drawn when its centre i+0.5 lies in [left, right). For example, left=18.3 gives
    // ceil(17.8)=18 and right=25.5 gives ceil(25.0)=25, so pixels 18 to 24 are drawn.
    job.xBegin = int32_t(std::ceil(left - 0.5));
    job.xEnd = int32_t(std::ceil(right - 0.5));
    job.yBegin = int32_t(std::ceil(top - 0.5));
    job.yEnd = int32_t(std::ceil(bottom - 0.5));
    // A range narrower than a pixel can hold no centre. For example, left=18.6 and right=18.9 both
    // round to 19, so nothing is drawn.
    if (job.xEnd <= job.xBegin || job.yEnd <= job.yBegin) {
        return;
    }
    drawImageTransformedByFormat(job);
}

void drawImageMatrix(ImageBitmap* dst, const Image* src, const Matrix3& matrix, int32_t x,
                     int32_t y, int32_t w, int32_t h, int32_t opacity) {
    if (opacity <= 0 || dst == nullptr || src == nullptr) {
        return;
    }
    // No clipping happens here; the job carries the matrix and the rectangle as given.
    drawImageMatrixByFormat(MatrixJob(dst, src, matrix, x, y, w, h, opacity));
}

void drawImageMatrixAdd(ImageBitmap* dst, const Image* src, const Matrix3& matrix, int32_t x,
                        int32_t y, int32_t w, int32_t h, int32_t opacity) {
    if (opacity <= 0 || dst == nullptr || src == nullptr) {
        return;
    }
    // The additive counterpart of drawImageMatrix, with the same checks.
    drawImageMatrixAddByFormat(MatrixJob(dst, src, matrix, x, y, w, h, opacity));
}

} // namespace kelp::image
