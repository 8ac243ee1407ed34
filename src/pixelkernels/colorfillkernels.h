#pragma once

// Colour fills with a blend mode: one Argb colour combined with every pixel of a rectangle of
// a 24-bit or 32-bit image. Every row kernel is an instance of fillBlendRows over one per-pixel
// operator (the colour is the source pixel, the destination pixel the base); with the colour's
// channels s and alpha a, the destination's d and da, B the mode's channel formula:
//
//   24-bit, opaque colour        B(d, s)
//   24-bit, translucent colour   (B(d, s) * a + d * (255 - a)) / 255
//   32-bit, opaque colour        (B(d, s) * da + s * (255 - da)) / 255, alpha 255
//   32-bit, translucent colour   the source-over composite with B in the overlap
//   weighted add (20)            24: min(255, d + s') with s' = s, or s * a / 255 when
//                                translucent; 32 opaque: min(255, d * da / 255 + s), alpha
//                                255; 32 translucent: blendAddWeighted
//   normal (0), 32 translucent   compositeArgbOverArgb of the colour
//   keep-alpha fill, 32 translucent   B, G, R = d + (((s - d) * a) >> 8); alpha left as it was
//
// The per-cell entries take the destination and the FillJob (already clipped, origin added)
// and run the row kernel over the job's rectangle. The gate before them (alpha 0 draws nothing,
// alpha above 254 takes the opaque entry) belongs to the caller.

#include "imagemodel/image.h"
#include "pixelkernels/jobrecords.h"
#include "pixelkernels/lanemath.h"

#include <cstdint>

namespace kelp::image {

// Applies op(pixel, colour bytes B, G, R, A) to every pixel of the rectangle; the address moves
// by the pitch after each row. A height or width of 0 or less writes nothing.
template <int DstBytes, typename Op>
void fillBlendRows(uint8_t* dst, int32_t pitch, int32_t width, int32_t height, Argb colour, Op op) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const uint8_t c[4] = {argbBlue(colour), argbGreen(colour), argbRed(colour), argbAlpha(colour)};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = lanes::rowAt(dst, pitch, y);
        for (int32_t x = 0; x < width; ++x, d += DstBytes) {
            op(d, c);
        }
    }
}

enum class FillColourKind { Opaque, Translucent };

using FillBlendEntry = void (*)(ImageBitmap& destination, const FillJob& job);

// The entry of one mode (0 for 32-bit translucent only, 1 to 12, 20), destination (32-bit when
// dst32) and colour kind; null for combinations without a kernel (normal fills of other cells
// use the plain fill kernels).
FillBlendEntry fillBlendEntry(int32_t mode, bool dst32, FillColourKind kind);

// The translucent fill of a 32-bit image that keeps every pixel's alpha.
void fillKeepAlphaArgb32(ImageBitmap& destination, const FillJob& job);

} // namespace kelp::image
