/*
 * Draws a rectangle of a source image through a 3x3 matrix, normal and additive, for each pair of
 * a 24-bit or 32-bit destination with a 24-bit, 32-bit or grey source. Each destination pixel
 * takes the source pixel that holds its mapped centre. setupMatrixDraw composes the matrix with
 * both image origins, cuts the source rectangle to the image, bounds and clips the destination,
 * and turns the inverse into fixed-point source steps per destination pixel and per row. walkRows
 * visits every destination row and keeps only the run whose source positions stay inside the
 * source rectangle. walkPixels applies a per-pixel rule, while walkGathered copies a run's source
 * pixels into a buffer and hands them to one row operation.
 */
#include "pixelkernels/matrixdraw.h"

#include "pixelkernels/additivekernels.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/matrix3.h"
#include "pixelkernels/pixelrules.h"
#include "pixelkernels/rowops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kelp::image {

namespace {

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

bool fitsInt32(int64_t v) {
    return v >= kInt32Min && v <= kInt32Max;
}

// A float that converts to int32 by truncation without leaving the range.
bool convertibleToInt32(float v) {
    // Both limits are excluded, so any finite value between them truncates to a value in the int32
    // range and the later int32_t casts are defined.
    return std::isfinite(v) && double(v) > -2147483649.0 && double(v) < 2147483648.0;
}

// Steps before position p (stepping by d) enters [lo, hi); 0 when it is inside or never enters
// from that side.
int64_t entrySteps(int64_t p, int64_t d, int64_t lo, int64_t hi) {
    // The smallest s with p + s*d >= lo. For example p = -10, d = 4, lo = 0 gives (9 / 4) + 1 = 3,
    // and -10 + 12 = 2 is the first position inside.
    if (d > 0 && p < lo) {
        return (lo - p - 1) / d + 1;
    }
    // The smallest s with p + s*d < hi, the division rounding toward zero on two non-positive
    // operands. For example p = 10, d = -4, hi = 8 gives 0 + 1 = 1, and 10 - 4 = 6 < 8.
    if (d < 0 && p >= hi) {
        return (hi - p) / d + 1;
    }
    // It also returns 0 when d is 0 or p lies past the far end, so a caller must still test the
    // position it reaches.
    return 0;
}

// The count m limited to the steps before p (inside [lo, hi)) leaves the range.
int64_t runSteps(int64_t p, int64_t d, int64_t lo, int64_t hi, int64_t m) {
    // Counts the positions p, p + d, ... below hi. For example p = 0, d = 4, hi = 10 gives 9 / 4 +
    // 1 = 3 (0, 4, 8).
    if (d > 0) {
        return std::min(m, (hi - p - 1) / d + 1);
    }
    // Counts the positions at or above lo. For example p = 9, d = -4, lo = 0 gives 3 (9, 5, 1).
    if (d < 0) {
        return std::min(m, (lo - p) / d + 1);
    }
    return m;
}

// The walk state. dst points at the first drawn pixel. u and v are the fixed-point source position
// of that pixel. [xMin, xMax) and [yMin, yMax) are the source rectangle in the same fixed point.
// du and dv step the position per destination pixel, rowDu and rowDv per destination row.
struct Walk {
    uint8_t* dst;
    int32_t w, h, dstPitch;
    const uint8_t* src;
    int32_t srcPitch;
    int64_t xMin, yMin, xMax, yMax;
    int64_t u, v, du, dv, rowDu, rowDv;
};

// run(d, u, v, m): m pixels from destination d with source positions (u, v), (u + du, ...).
template <int DstBytes, typename RunFn>
void walkRows(const Walk& k, RunFn run) {
    if (k.w <= 0 || k.h <= 0) {
        return;
    }
    int64_t rowU = k.u;
    int64_t rowV = k.v;
    uint8_t* row = k.dst;
    for (int32_t j = 0; j < k.h; ++j, rowU += k.rowDu, rowV += k.rowDv, row += k.dstPitch) {
        const int64_t n = k.w;
        // Both coordinates must be inside, so the row starts at the later of the two entries,
        // capped at the row's width.
        const int64_t skip = std::min(n, std::max(entrySteps(rowU, k.du, k.xMin, k.xMax),
                                                  entrySteps(rowV, k.dv, k.yMin, k.yMax)));
        const int64_t u = rowU + skip * k.du;
        const int64_t v = rowV + skip * k.dv;
        // The position is tested again because an axis that never enters returns 0 steps, and
        // entering one axis can put the other past its end.
        if (skip >= n || u < k.xMin || u >= k.xMax || v < k.yMin || v >= k.yMax) {
            continue;
        }
        // Positions move linearly along a row, so the inside part is one interval; it ends at the
        // first step that leaves either axis.
        int64_t m = n - skip;
        m = runSteps(u, k.du, k.xMin, k.xMax, m);
        m = runSteps(v, k.dv, k.yMin, k.yMax, m);
        if (m > 0) {
            run(row + skip * DstBytes, u, v, m);
        }
    }
}

template <int SrcBytes>
inline const uint8_t* sourcePixel(const Walk& k, int64_t u, int64_t v) {
    // u and v are at least xMin and yMin, which are never negative, so the shifts give the source
    // column and row. src is pixel (0, 0) of the whole source image, so these are image
    // coordinates.
    return k.src + ptrdiff_t(k.srcPitch) * (v >> kMatrixFractionBits) +
           ptrdiff_t(u >> kMatrixFractionBits) * SrcBytes;
}

template <int SrcBytes, int DstBytes, typename PixelFn>
void walkPixels(const Walk& k, PixelFn pixel) {
    walkRows<DstBytes>(k, [&](uint8_t* d, int64_t u, int64_t v, int64_t m) {
        for (int64_t i = 0; i < m; ++i, d += DstBytes, u += k.du, v += k.dv) {
            pixel(d, sourcePixel<SrcBytes>(k, u, v));
        }
    });
}

// The hand-written forms: each run's source pixels gathered, then one row operation.
template <int SrcBytes, int DstBytes, typename RowFn>
void walkGathered(const Walk& k, RowFn rowFn) {
    // Sized for a whole destination row and allocated once per call; every run has at most w
    // pixels, so each run fits.
    std::vector<uint8_t> gathered(size_t(std::max(k.w, 0)) * SrcBytes);
    walkRows<DstBytes>(k, [&](uint8_t* d, int64_t u, int64_t v, int64_t m) {
        uint8_t* out = gathered.data();
        for (int64_t i = 0; i < m; ++i, out += SrcBytes, u += k.du, v += k.dv) {
            std::memcpy(out, sourcePixel<SrcBytes>(k, u, v), SrcBytes);
        }
        rowFn(d, gathered.data(), int32_t(m));
    });
}

Walk walkOf(const MatrixSetup& s) {
    // The exclusive ends are summed in 64 bits.
    return Walk{s.dst,
                s.width,
                s.height,
                s.dstPitch,
                s.src,
                s.srcPitch,
                s.srcX,
                s.srcY,
                int64_t(s.srcX) + s.srcWidth,
                int64_t(s.srcY) + s.srcHeight,
                s.uStart,
                s.vStart,
                s.duDx,
                s.dvDx,
                s.duDy,
                s.dvDy};
}

// Builds a Walk from the like-named parameters of the kernel it is expanded in, in the order of
// Walk's fields.
#define KELP_MATRIX_MMX_PASS                                                                       \
    Walk {                                                                                         \
        dst, w, h, dstPitch, src, srcPitch, xMin, yMin, xMax, yMax, u, v, du, dv, rowDu, rowDv     \
    }

// Adapts the row operations of Rows (the SIMD or the scalar set) to the (destination, gathered
// source, count) shape walkGathered calls. Both sets are instantiated from the same definitions.
template <typename Rows>
struct MatrixRows {
    static void copyRgb(uint8_t* d, const uint8_t* s, int32_t n) {
        std::memcpy(d, s, size_t(n) * 3);
    }
    static auto rgbOpacity(int32_t o) {
        // The destination is passed as both output and first operand, so the lerp toward the
        // source runs in place over 3 bytes per pixel.
        return [o](uint8_t* d, const uint8_t* s, int32_t n) { Rows::lerpBytes(d, d, s, 3 * n, o); };
    }
    static void argbOverRgb(uint8_t* d, const uint8_t* s, int32_t n) {
        Rows::blendArgbOverRgb(d, s, n, 256, true);
    }
    static auto argbOverRgbOpacity(int32_t o) {
        return [o](uint8_t* d, const uint8_t* s, int32_t n) {
            Rows::blendArgbOverRgb(d, s, n, o, false);
        };
    }
    static void rgbToArgb(uint8_t* d, const uint8_t* s, int32_t n) {
        Rows::rgbToArgbOpaque(d, s, n);
    }
    static auto compositeRgbOpacity(int32_t o) {
        return
            [o](uint8_t* d, const uint8_t* s, int32_t n) { Rows::compositeRgbOpacity(d, s, n, o); };
    }
    static void compositeArgb(uint8_t* d, const uint8_t* s, int32_t n) {
        Rows::compositeArgb(d, s, n);
    }
    static auto compositeArgbOpacity(int32_t o) {
        return [o](uint8_t* d, const uint8_t* s, int32_t n) {
            Rows::compositeArgbOpacity(d, s, n, o);
        };
    }
};

} // namespace

bool setupMatrixDraw(MatrixSetup& setup, const MatrixJob& job) {
    // Reset first, so draw stays 0 after every false return.
    setup = MatrixSetup{};
    if (job.destination == nullptr || job.source == nullptr) {
        return false;
    }
    const ImageBitmap& dimage = *job.destination;
    const Image& simage = *job.source;

    // Source pixel coordinates to destination pixel coordinates.
    Matrix3 first;
    Matrix3 t;
    // With row vectors the steps apply left to right: subtract the source origin, apply the job's
    // matrix, then add the destination origin.
    Matrix3::multiply(first, translationMatrix3(-float(simage.originX), -float(simage.originY)),
                      job.matrix);
    Matrix3::multiply(t, first, translationMatrix3(float(dimage.originX), float(dimage.originY)));

    // The source rectangle, cut to the source image.
    int64_t left = int64_t(job.x) + simage.originX;
    int64_t top = int64_t(job.y) + simage.originY;
    const int64_t right = std::min(left + job.width, int64_t(simage.width));
    const int64_t bottom = std::min(top + job.height, int64_t(simage.height));
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    if (right - left <= 0 || bottom - top <= 0) {
        return false;
    }
    // Source positions in 19.13 must stay inside int32.
    if (right * kMatrixOne > kInt32Max || bottom * kMatrixOne > kInt32Max) {
        return false;
    }
    const float fl = float(left);
    const float ft = float(top);
    const float fw = float(right - left);
    const float fh = float(bottom - top);

    // The bounding box of the transformed corners.
    const PointF corners[4] = {
        projectPoint(t, PointF{fl, ft}), projectPoint(t, PointF{fl + fw, ft}),
        projectPoint(t, PointF{fl + fw, ft + fh}), projectPoint(t, PointF{fl, ft + fh})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const PointF& c : corners) {
        // A corner projected with W = 0, or through an overflow, is not finite and cancels the
        // draw.
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
            return false;
        }
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    // Pixels whose centres x + 0.5 lie in [min, max) are drawn. For example minX 2.3 and maxX 5.7
    // give bx0 2 and bx1 6, so pixels 2 to 5 with centres 2.5 to 5.5 are drawn.
    const float bx0 = std::ceil(minX - 0.5f);
    const float bx1 = std::ceil(maxX - 0.5f);
    const float by0 = std::ceil(minY - 0.5f);
    const float by1 = std::ceil(maxY - 0.5f);
    // Checked before the int32_t casts below, which need the value in range.
    if (!convertibleToInt32(bx0) || !convertibleToInt32(bx1) || !convertibleToInt32(by0) ||
        !convertibleToInt32(by1)) {
        return false;
    }
    // Clipped to the clip rectangle, itself kept inside the image.
    const Rect clip = dimage.clipRect();
    // The clip rectangle is first limited to the image, so every drawn pixel is inside the
    // destination.
    const int64_t clipLeft = std::max<int64_t>(clip.x, 0);
    const int64_t clipTop = std::max<int64_t>(clip.y, 0);
    const int64_t clipRight = std::min<int64_t>(int64_t(clip.x) + clip.width, dimage.width);
    const int64_t clipBottom = std::min<int64_t>(int64_t(clip.y) + clip.height, dimage.height);
    const int64_t x0 = std::max<int64_t>(int32_t(bx0), clipLeft);
    const int64_t x1 = std::min<int64_t>(int32_t(bx1), clipRight);
    const int64_t y0 = std::max<int64_t>(int32_t(by0), clipTop);
    const int64_t y1 = std::min<int64_t>(int32_t(by1), clipBottom);
    if (x1 - x0 < 1 || y1 - y0 < 1) {
        return false;
    }

    kelp::gl::Matrix3Inverse inverse;
    // A singular composed matrix leaves nothing to map back, and the draw is cancelled.
    if (kelp::gl::invertMatrix3(inverse, t).valid == 0) {
        return false;
    }
    Matrix3 scaled;
    for (int k = 0; k < 9; ++k) {
        // Each coefficient scaled to fixed point is checked, so the truncation in matrixToFixed
        // never meets a value it cannot hold.
        scaled.m[k] = inverse.m[k] * float(kMatrixOne);
        if (!convertibleToInt32(scaled.m[k])) {
            return false;
        }
    }
    int32_t i[9];
    matrixToFixed(i, scaled);

    // The inverse at (x0, y0) plus half a step in x and in y puts the first sample at the pixel
    // centre; the halves are truncated toward zero. Only the first two columns of the inverse
    // enter the walk.
    const int64_t uStart = int64_t(i[0]) * x0 + int64_t(i[3]) * y0 + i[6] + i[0] / 2 + i[3] / 2;
    const int64_t vStart = int64_t(i[1]) * x0 + int64_t(i[4]) * y0 + i[7] + i[1] / 2 + i[4] / 2;
    // Every position of the walk lies between those of the box's corners.
    for (int64_t cx : {int64_t(0), x1 - 1 - x0}) {
        for (int64_t cy : {int64_t(0), y1 - 1 - y0}) {
            if (!fitsInt32(uStart + cx * i[0] + cy * i[3]) ||
                !fitsInt32(vStart + cx * i[1] + cy * i[4])) {
                return false;
            }
        }
    }

    const int32_t bpp = dimage.bytesPerPixel();
    setup.draw = 1;
    setup.x = int32_t(x0);
    setup.y = int32_t(y0);
    setup.width = int32_t(x1 - x0);
    setup.height = int32_t(y1 - y0);
    setup.srcX = int32_t(left * kMatrixOne);
    setup.srcY = int32_t(top * kMatrixOne);
    setup.srcWidth = int32_t((right - left) * kMatrixOne);
    setup.srcHeight = int32_t((bottom - top) * kMatrixOne);
    setup.uStart = int32_t(uStart);
    setup.vStart = int32_t(vStart);
    setup.duDx = i[0];
    setup.dvDx = i[1];
    setup.duDy = i[3];
    setup.dvDy = i[4];
    setup.dst = dimage.pixelAddress(setup.x, setup.y);
    setup.dstPitch = dimage.pitch();
    // The bytes from the end of one drawn row to the start of the next.
    setup.rowSkip = dimage.pitch() - setup.width * bpp;
    setup.src = simage.pixelAddress(0, 0);
    setup.srcPitch = simage.pitch();
    return true;
}

// Defines the opaque and the opacity kernel of one pair. The rule object is built from the named
// namespace for each call, with only the low byte of the opacity.
#define KELP_DEFINE_MATRIX_PAIR(prefix, pair, ns, Src, Dst, opaqueRule, opacityRule)               \
    void prefix##pair(const MatrixSetup& setup) {                                                  \
        walkPixels<Src, Dst>(walkOf(setup), ns::opaqueRule{});                                     \
    }                                                                                              \
    void prefix##pair##Opacity(const MatrixSetup& setup, int32_t opacity) {                        \
        walkPixels<Src, Dst>(walkOf(setup), ns::opacityRule{opacity & 0xFF});                      \
    }

// The Src and Dst arguments are the bytes per source and destination pixel: 1 for grey, 3 for
// 24-bit, 4 for 32-bit.
KELP_DEFINE_MATRIX_PAIR(matrixDraw, RgbFromRgb, normal, 3, 3, CopyRgb, RgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixDraw, RgbFromArgb, normal, 4, 3, ArgbOverRgb, ArgbOverRgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixDraw, RgbFromGray8, normal, 1, 3, GreyToRgb, GreyToRgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixDraw, ArgbFromRgb, normal, 3, 4, RgbToArgb, RgbOverArgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixDraw, ArgbFromArgb, normal, 4, 4, ArgbOverArgb, ArgbOverArgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixDraw, ArgbFromGray8, normal, 1, 4, GreyToArgb, GreyOverArgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixAdd, RgbFromRgb, additive, 3, 3, RgbFromRgb, RgbFromRgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixAdd, RgbFromArgb, additive, 4, 3, RgbFromArgb, RgbFromArgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixAdd, RgbFromGray8, additive, 1, 3, RgbFromGray8, RgbFromGray8Opacity)
KELP_DEFINE_MATRIX_PAIR(matrixAdd, ArgbFromRgb, additive, 3, 4, ArgbFromRgb, ArgbFromRgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixAdd, ArgbFromArgb, additive, 4, 4, ArgbFromArgb, ArgbFromArgbOpacity)
KELP_DEFINE_MATRIX_PAIR(matrixAdd, ArgbFromGray8, additive, 1, 4, ArgbFromGray8,
                        ArgbFromGray8Opacity)

#define KELP_DEFINE_MATRIX_MMX(name, Src, Dst, rowExpr)                                            \
    void name##Mmx(KELP_MATRIX_MMX_ARGS) {                                                         \
        using R = MatrixRows<RowOpsSimd>;                                                          \
        walkGathered<Src, Dst>(KELP_MATRIX_MMX_PASS, rowExpr);                                     \
    }                                                                                              \
    void name##MmxScalar(KELP_MATRIX_MMX_ARGS) {                                                   \
        using R = MatrixRows<RowOpsScalar>;                                                        \
        walkGathered<Src, Dst>(KELP_MATRIX_MMX_PASS, rowExpr);                                     \
    }
#define KELP_DEFINE_MATRIX_MMX_OPACITY(name, Src, Dst, rowExpr)                                    \
    void name##Mmx(KELP_MATRIX_MMX_ARGS, int32_t opacity) {                                        \
        using R = MatrixRows<RowOpsSimd>;                                                          \
        const int32_t o = opacity & 0xFF;                                                          \
        walkGathered<Src, Dst>(KELP_MATRIX_MMX_PASS, rowExpr);                                     \
    }                                                                                              \
    void name##MmxScalar(KELP_MATRIX_MMX_ARGS, int32_t opacity) {                                  \
        using R = MatrixRows<RowOpsScalar>;                                                        \
        const int32_t o = opacity & 0xFF;                                                          \
        walkGathered<Src, Dst>(KELP_MATRIX_MMX_PASS, rowExpr);                                     \
    }

KELP_DEFINE_MATRIX_MMX(matrixRgb24, 3, 3, R::copyRgb)
KELP_DEFINE_MATRIX_MMX_OPACITY(matrixRgb24Opacity, 3, 3, R::rgbOpacity(o))
KELP_DEFINE_MATRIX_MMX(matrixArgb32OverRgb24, 4, 3, R::argbOverRgb)
KELP_DEFINE_MATRIX_MMX_OPACITY(matrixArgb32OverRgb24Opacity, 4, 3, R::argbOverRgbOpacity(o))
KELP_DEFINE_MATRIX_MMX(matrixRgb24ToArgb32, 3, 4, R::rgbToArgb)
KELP_DEFINE_MATRIX_MMX_OPACITY(matrixCompositeRgb24Opacity, 3, 4, R::compositeRgbOpacity(o))
KELP_DEFINE_MATRIX_MMX(matrixCompositeArgb32, 4, 4, R::compositeArgb)
KELP_DEFINE_MATRIX_MMX_OPACITY(matrixCompositeArgb32Opacity, 4, 4, R::compositeArgbOpacity(o))

namespace {

// The int32 sums srcX + srcWidth and srcY + srcHeight equal right and bottom times kMatrixOne,
// which setupMatrixDraw kept within INT32_MAX.
#define KELP_SETUP_MMX_PASS                                                                        \
    s.dst, s.width, s.height, s.dstPitch, s.src, s.srcPitch, s.srcX, s.srcY, s.srcX + s.srcWidth,  \
        s.srcY + s.srcHeight, s.uStart, s.vStart, s.duDx, s.dvDx, s.duDy, s.dvDy

using SetupKernel = void (*)(const MatrixSetup&);
using SetupOpacityKernel = void (*)(const MatrixSetup&, int32_t);

// When setup fails nothing is drawn. Values of 255 and above go to the opaque kernel.
void runCell(const MatrixJob& job, SetupKernel opaque, SetupOpacityKernel withOpacity) {
    MatrixSetup s;
    if (!setupMatrixDraw(s, job)) {
        return;
    }
    if (job.opacity < 255) {
        withOpacity(s, job.opacity);
    } else {
        opaque(s);
    }
}

using MmxKernel = void (*)(KELP_MATRIX_MMX_ARGS);
using MmxOpacityKernel = void (*)(KELP_MATRIX_MMX_ARGS, int32_t);

void runCell(const MatrixJob& job, SetupKernel opaque, SetupOpacityKernel withOpacity,
             MmxKernel opaqueMmx, MmxOpacityKernel withOpacityMmx) {
    // When the hand-written kernels are not allowed, this falls back to the portable per-pixel
    // kernels of the same pair.
    if (!kelp::util::mmxKernelsAllowed()) {
        runCell(job, opaque, withOpacity);
        return;
    }
    MatrixSetup s;
    if (!setupMatrixDraw(s, job)) {
        return;
    }
    if (job.opacity < 255) {
        // Only the SIMD-row forms are used here; the MmxScalar twins are not called from this
        // dispatch.
        withOpacityMmx(KELP_SETUP_MMX_PASS, job.opacity);
    } else {
        opaqueMmx(KELP_SETUP_MMX_PASS);
    }
}

} // namespace

void matrixCellRgbFromRgb(const MatrixJob& job) {
    runCell(job, matrixDrawRgbFromRgb, matrixDrawRgbFromRgbOpacity, matrixRgb24Mmx,
            matrixRgb24OpacityMmx);
}
void matrixCellRgbFromArgb(const MatrixJob& job) {
    runCell(job, matrixDrawRgbFromArgb, matrixDrawRgbFromArgbOpacity, matrixArgb32OverRgb24Mmx,
            matrixArgb32OverRgb24OpacityMmx);
}
// The grey-source cells, like all additive cells, have only the portable kernels.
void matrixCellRgbFromGray8(const MatrixJob& job) {
    runCell(job, matrixDrawRgbFromGray8, matrixDrawRgbFromGray8Opacity);
}
void matrixCellArgbFromRgb(const MatrixJob& job) {
    // An opaque 24-bit source is widened to 32-bit pixels, while the opacity form composites.
    runCell(job, matrixDrawArgbFromRgb, matrixDrawArgbFromRgbOpacity, matrixRgb24ToArgb32Mmx,
            matrixCompositeRgb24OpacityMmx);
}
void matrixCellArgbFromArgb(const MatrixJob& job) {
    runCell(job, matrixDrawArgbFromArgb, matrixDrawArgbFromArgbOpacity, matrixCompositeArgb32Mmx,
            matrixCompositeArgb32OpacityMmx);
}
void matrixCellArgbFromGray8(const MatrixJob& job) {
    runCell(job, matrixDrawArgbFromGray8, matrixDrawArgbFromGray8Opacity);
}
void matrixAddCellRgbFromRgb(const MatrixJob& job) {
    runCell(job, matrixAddRgbFromRgb, matrixAddRgbFromRgbOpacity);
}
void matrixAddCellRgbFromArgb(const MatrixJob& job) {
    runCell(job, matrixAddRgbFromArgb, matrixAddRgbFromArgbOpacity);
}
void matrixAddCellRgbFromGray8(const MatrixJob& job) {
    runCell(job, matrixAddRgbFromGray8, matrixAddRgbFromGray8Opacity);
}
void matrixAddCellArgbFromRgb(const MatrixJob& job) {
    runCell(job, matrixAddArgbFromRgb, matrixAddArgbFromRgbOpacity);
}
void matrixAddCellArgbFromArgb(const MatrixJob& job) {
    runCell(job, matrixAddArgbFromArgb, matrixAddArgbFromArgbOpacity);
}
void matrixAddCellArgbFromGray8(const MatrixJob& job) {
    runCell(job, matrixAddArgbFromGray8, matrixAddArgbFromGray8Opacity);
}

} // namespace kelp::image
