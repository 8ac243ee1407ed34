#pragma once

// The records in which a drawing operation hands its clipped arguments (image origins already
// added) to the per-format switch of the operation, and on to the dispatchers and kernels.
// Constructors only store their arguments, in the order of the fields.

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"

#include <cstdint>

namespace kelp::image {

// A 3x3 matrix used with row vectors: (x, y) maps to (x*m0 + y*m3 + m6, x*m1 + y*m4 + m7) with
// w = x*m2 + y*m5 + m8.
struct Matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // out = a x b (pixelkernels/matrix3.h); out must not be a or b.
    static Matrix3& multiply(Matrix3& out, const Matrix3& a, const Matrix3& b);
};

// Native-size draws (drawImage, drawImageOpacity, the additive draw). The copies, conversions,
// colourise, hue/saturation/lightness, pattern and byte-table draws use records with the same
// first eight fields followed by their own parameters.
struct BlitJob {
    BlitJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
            int32_t sy, int32_t w, int32_t h, int32_t opacity = 255)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          opacity(opacity) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    int32_t opacity;
};

struct TintJob {
    TintJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
            int32_t sy, int32_t w, int32_t h, Argb tint)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          tint(tint) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    Argb tint;
};

// Scaled draws. The clip counts are the columns or rows of the full destination rectangle that
// are not drawn (outside the destination clip, or with their source outside the source); the
// constructor sets them to 0 and the operation fills them.
struct StretchJob {
    StretchJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t dw,
               int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t opacity)
        : destination(destination), source(source), dx(dx), dy(dy), dw(dw), dh(dh), sx(sx), sy(sy),
          sw(sw), sh(sh), opacity(opacity) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, dw, dh, sx, sy, sw, sh;
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    int32_t opacity;
};

// The bilinear draw with rectangles in floating point (positions with the origins added). The
// clipped destination span (ends exclusive) is filled by the operation.
struct TransformJob {
    TransformJob(ImageBitmap* destination, const Image* source, double dstX, double dstY,
                 double dstWidth, double dstHeight, double srcX, double srcY, double srcWidth,
                 double srcHeight, int32_t opacity)
        : destination(destination), source(source), dstX(dstX), dstY(dstY), dstWidth(dstWidth),
          dstHeight(dstHeight), srcX(srcX), srcY(srcY), srcWidth(srcWidth), srcHeight(srcHeight),
          opacity(opacity) {}
    ImageBitmap* destination;
    const Image* source;
    double dstX, dstY, dstWidth, dstHeight;
    double srcX, srcY, srcWidth, srcHeight;
    int32_t xBegin = 0, yBegin = 0, xEnd = 0, yEnd = 0;
    int32_t opacity;
};

// The matrix draws: a rectangle of the source through a 3x3 matrix.
struct MatrixJob {
    MatrixJob(ImageBitmap* destination, const Image* source, const Matrix3& matrix, int32_t x,
              int32_t y, int32_t width, int32_t height, int32_t opacity)
        : destination(destination), source(source), matrix(matrix), x(x), y(y), width(width),
          height(height), opacity(opacity) {}
    ImageBitmap* destination;
    const Image* source;
    Matrix3 matrix;
    int32_t x, y, width, height; // the source rectangle
    int32_t opacity;
};

// The box-window draw. x, y, width, height: the destination rectangle (clipped); the source
// rectangle is limited to the source image (width and height never negative); centre: the
// source position of the destination rectangle's first pixel; strength at least 1.
struct ExpandJob {
    ExpandJob(ImageBitmap* destination, const Image* source, int32_t x, int32_t y, int32_t width,
              int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
              int32_t sourceHeight, int32_t centreX, int32_t centreY, int32_t radiusX,
              int32_t radiusY, int32_t strength)
        : destination(destination), source(source), x(x), y(y), width(width), height(height),
          sourceX(sourceX), sourceY(sourceY), sourceWidth(sourceWidth), sourceHeight(sourceHeight),
          centreX(centreX), centreY(centreY), radiusX(radiusX), radiusY(radiusY),
          strength(strength) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t x, y, width, height;
    int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    int32_t centreX, centreY;
    int32_t radiusX, radiusY;
    int32_t strength;
};

// The row- and column-shifted (wave) draws. phaseCounter: the rows or columns clipped away
// before the first drawn one.
struct WaveJob {
    WaveJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
            int32_t sy, int32_t w, int32_t h, int32_t amplitude, int32_t wavelength, int32_t phase,
            int32_t bandStart, int32_t bandSize, int32_t phaseCounter)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          amplitude(amplitude), wavelength(wavelength), phase(phase), bandStart(bandStart),
          bandSize(bandSize), phaseCounter(phaseCounter) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    int32_t amplitude;  // pixels
    int32_t wavelength; // rows or columns
    int32_t phase;      // degrees
    int32_t bandStart, bandSize;
    int32_t phaseCounter;
};

// Two sources: the mask draw (an 8-bit mask read at dx, dy) or the cross-fades (weight t).
struct TwoSourceJob {
    TwoSourceJob(ImageBitmap* destination, const Image* source1, const Image* source2, int32_t dx,
                 int32_t dy, int32_t s1x, int32_t s1y, int32_t s2x, int32_t s2y, int32_t w,
                 int32_t h, const Image* mask)
        : destination(destination), source1(source1), source2(source2), dx(dx), dy(dy), s1x(s1x),
          s1y(s1y), s2x(s2x), s2y(s2y), w(w), h(h), mask(mask) {}
    TwoSourceJob(ImageBitmap* destination, const Image* source1, const Image* source2, int32_t dx,
                 int32_t dy, int32_t s1x, int32_t s1y, int32_t s2x, int32_t s2y, int32_t w,
                 int32_t h, int32_t weight)
        : destination(destination), source1(source1), source2(source2), dx(dx), dy(dy), s1x(s1x),
          s1y(s1y), s2x(s2x), s2y(s2y), w(w), h(h), weight(weight) {}
    ImageBitmap* destination;
    const Image* source1;
    const Image* source2;
    int32_t dx, dy, s1x, s1y, s2x, s2y, w, h;
    const Image* mask = nullptr;
    int32_t weight = 0;
};

// The masked alpha copy with a byte table: the pixel's alpha comes from the mask byte mapped
// through the table (a 256-byte buffer, zeroed past the given length).
struct ThresholdJob {
    ThresholdJob(ImageBitmap* destination, const Image* source, int32_t dx, int32_t dy, int32_t sx,
                 int32_t sy, int32_t w, int32_t h, const Image* mask, int32_t maskX, int32_t maskY,
                 int32_t opacity, const uint8_t* table, uint32_t tableLength)
        : destination(destination), source(source), dx(dx), dy(dy), sx(sx), sy(sy), w(w), h(h),
          mask(mask), maskX(maskX), maskY(maskY), opacity(opacity), table(table),
          tableLength(tableLength) {}
    ImageBitmap* destination;
    const Image* source;
    int32_t dx, dy, sx, sy, w, h;
    const Image* mask;
    int32_t maskX, maskY;
    int32_t opacity;
    const uint8_t* table;
    uint32_t tableLength;
};

// A glyph coverage image painted in one colour.
struct GlyphJob {
    GlyphJob(ImageBitmap* destination, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
             int32_t width, int32_t height, Argb colour, const ImageBS* coverage)
        : destination(destination), x(x), y(y), sourceX(sourceX), sourceY(sourceY), width(width),
          height(height), colour(colour), coverage(coverage) {}
    ImageBitmap* destination;
    int32_t x, y, sourceX, sourceY, width, height;
    Argb colour;
    const ImageBS* coverage;
};

// The colour fills; colour bytes in memory B, G, R, A.
struct FillJob {
    FillJob(ImageBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height,
            Argb colour)
        : destination(destination), x(x), y(y), width(width), height(height), colour(colour) {}
    ImageBitmap* destination;
    int32_t x, y, width, height;
    Argb colour;
};

// A line (end points with the origin added, not clipped); the destination travels beside it.
struct LineJob {
    LineJob(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Argb colour)
        : x0(x0), y0(y0), x1(x1), y1(y1), colour(colour) {}
    int32_t x0, y0, x1, y1;
    Argb colour;
};

// The noise fills (clipped rectangle, origin added); the blend mode travels beside it.
struct NoiseJob {
    NoiseJob(ImageBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height,
             Argb colour, int32_t redCode, int32_t greenCode, int32_t blueCode, int32_t amountCode,
             uint32_t seed)
        : destination(destination), x(x), y(y), width(width), height(height), colour(colour),
          redCode(redCode), greenCode(greenCode), blueCode(blueCode), amountCode(amountCode),
          seed(seed) {}
    ImageBitmap* destination;
    int32_t x, y, width, height;
    Argb colour;
    int32_t redCode, greenCode, blueCode, amountCode;
    uint32_t seed;
};

} // namespace kelp::image
