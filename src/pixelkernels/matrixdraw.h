#pragma once

// The matrix draws: a rectangle of a source image drawn through a 3x3 matrix with
// nearest-neighbour sampling, plain and additive, with the setup that turns the matrix into
// 19.13 fixed-point start positions and steps.
//
// The setup combines the matrix with the two images' origins, cuts the source rectangle to
// the source image, takes the destination pixels whose centres lie in the transformed
// rectangle's bounding box (clipped to the destination's clip rectangle and the image), inverts
// the matrix and steps through the source per destination pixel and row. It draws nothing for
// an empty source rectangle, a box that misses the clip, a singular matrix, and, so that no
// conversion or fixed-point position can overflow, for a matrix whose values are not finite
// or whose positions leave the 19.13 range anywhere in the box.
//
// The row walk: for each destination row the pixels whose position falls inside the source
// rectangle form one run (the mapping is affine); the pixels before the run are skipped by a
// division, the run length is computed the same way, and the rest of the row is left alone.
// Positions are 64-bit inside the walk.

#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::image {

inline constexpr int32_t kMatrixFractionBits = 13;
inline constexpr int32_t kMatrixOne = 1 << kMatrixFractionBits;

struct MatrixSetup {
    uint8_t draw = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;             // destination pixels, clipped
    int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0; // source rectangle, 19.13
    int32_t uStart = 0, vStart = 0;                          // first pixel of the first row
    int32_t duDx = 0, dvDx = 0, duDy = 0, dvDy = 0;
    uint8_t* dst = nullptr; // pixel (x, y)
    int32_t dstPitch = 0;
    int32_t rowSkip = 0;          // pitch - width * bytes per pixel
    const uint8_t* src = nullptr; // pixel (0, 0)
    int32_t srcPitch = 0;
};

// Runs the setup for the job's images, matrix and source rectangle. Returns setup.draw != 0.
bool setupMatrixDraw(MatrixSetup& setup, const MatrixJob& job);

// Portable kernels over a setup: plain members, then additive members. o: 1..254.
#define KELP_MATRIX_PAIR(prefix, pair)                                                             \
    void prefix##pair(const MatrixSetup& setup);                                                   \
    void prefix##pair##Opacity(const MatrixSetup& setup, int32_t opacity)
KELP_MATRIX_PAIR(matrixDraw, RgbFromRgb);
KELP_MATRIX_PAIR(matrixDraw, RgbFromArgb);
KELP_MATRIX_PAIR(matrixDraw, RgbFromGray8);
KELP_MATRIX_PAIR(matrixDraw, ArgbFromRgb);
KELP_MATRIX_PAIR(matrixDraw, ArgbFromArgb);
KELP_MATRIX_PAIR(matrixDraw, ArgbFromGray8);
KELP_MATRIX_PAIR(matrixAdd, RgbFromRgb);
KELP_MATRIX_PAIR(matrixAdd, RgbFromArgb);
KELP_MATRIX_PAIR(matrixAdd, RgbFromGray8);
KELP_MATRIX_PAIR(matrixAdd, ArgbFromRgb);
KELP_MATRIX_PAIR(matrixAdd, ArgbFromArgb);
KELP_MATRIX_PAIR(matrixAdd, ArgbFromGray8);
#undef KELP_MATRIX_PAIR

// The hand-written ("MMX") kernels and their ...MmxScalar twins. Arguments: destination
// pixel of the first row, width, height, destination pitch, source pixel (0, 0) and pitch, the
// source bounds xMin, yMin, xMax, yMax (exclusive maxima), the first row's start (u, v), the
// per-pixel step (du, dv), the per-row step (rowDu, rowDv), all 19.13, and the opacity.
//   matrixRgb24                      copy
//   matrixRgb24Opacity               lerp(d, s, o)
//   matrixArgb32OverRgb24            sa 0: unchanged; 255: copy; else lerp(d, s, sa)
//   matrixArgb32OverRgb24Opacity     sa 0: unchanged; else lerp(d, s, (sa * o) >> 8)
//   matrixRgb24ToArgb32              (s, 255)
//   matrixCompositeRgb24Opacity      the composite with a = o
//   matrixCompositeArgb32            as compositeArgb32Mmx
//   matrixCompositeArgb32Opacity     as compositeArgb32OpacityMmx
#define KELP_MATRIX_MMX_ARGS                                                                       \
    uint8_t *dst, int32_t w, int32_t h, int32_t dstPitch, const uint8_t *src, int32_t srcPitch,    \
        int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax, int32_t u, int32_t v, int32_t du,  \
        int32_t dv, int32_t rowDu, int32_t rowDv
#define KELP_MATRIX_MMX(name)                                                                      \
    void name##Mmx(KELP_MATRIX_MMX_ARGS);                                                          \
    void name##MmxScalar(KELP_MATRIX_MMX_ARGS)
#define KELP_MATRIX_MMX_OPACITY(name)                                                              \
    void name##Mmx(KELP_MATRIX_MMX_ARGS, int32_t opacity);                                         \
    void name##MmxScalar(KELP_MATRIX_MMX_ARGS, int32_t opacity)
KELP_MATRIX_MMX(matrixRgb24);
KELP_MATRIX_MMX_OPACITY(matrixRgb24Opacity);
KELP_MATRIX_MMX(matrixArgb32OverRgb24);
KELP_MATRIX_MMX_OPACITY(matrixArgb32OverRgb24Opacity);
KELP_MATRIX_MMX(matrixRgb24ToArgb32);
KELP_MATRIX_MMX_OPACITY(matrixCompositeRgb24Opacity);
KELP_MATRIX_MMX(matrixCompositeArgb32);
KELP_MATRIX_MMX_OPACITY(matrixCompositeArgb32Opacity);
#undef KELP_MATRIX_MMX
#undef KELP_MATRIX_MMX_OPACITY

// Per-cell choosers: the setup, then the opacity member below 255 and the opaque member
// otherwise. The plain cells with 24-bit or 32-bit sources produce the hand-written results
// when kelp::util::mmxKernelsAllowed(), the portable ones when not. A job without both images
// does nothing.
void matrixCellRgbFromRgb(const MatrixJob& job);
void matrixCellRgbFromArgb(const MatrixJob& job);
void matrixCellRgbFromGray8(const MatrixJob& job);
void matrixCellArgbFromRgb(const MatrixJob& job);
void matrixCellArgbFromArgb(const MatrixJob& job);
void matrixCellArgbFromGray8(const MatrixJob& job);
void matrixAddCellRgbFromRgb(const MatrixJob& job);
void matrixAddCellRgbFromArgb(const MatrixJob& job);
void matrixAddCellRgbFromGray8(const MatrixJob& job);
void matrixAddCellArgbFromRgb(const MatrixJob& job);
void matrixAddCellArgbFromArgb(const MatrixJob& job);
void matrixAddCellArgbFromGray8(const MatrixJob& job);

} // namespace kelp::image
