#pragma once

// The noise overlay: a pseudo-random colour per pixel (from the noise parameters and hash)
// combined with the pixel already there through a blend mode. Two families: Composited
// (fillNoise) treats the noise colour as a source composited over the destination and writes
// the alpha; ColourOnly (fillNoiseAlt) changes the colour bytes only. On 24-bit destinations
// the two give the same pixels.
//
// Pixel (X, Y) of the destination (absolute coordinates, X below the job's width, gate
// parameters) takes v = H(H(seed hash + Y + floor(X / width)) + X mod width); each of red,
// green, blue and the amount a (the noise colour's alpha) is a byte of v or a fixed byte, as
// the channel codes say. With op(d, n) the mode's channel formula:
//
//   modes 1-12   24-bit and ColourOnly:  full op(d, n); partial (op * a + d * (255 - a)) / 255
//                Composited 32-bit:      full (op * da + n * (255 - da)) / 255, alpha 255;
//                                        partial the source-over composite with sa = a
//   mode 0       24-bit and ColourOnly:  full n; partial d + (((n - d) * a) >> 8)
//                Composited 32-bit:      full (n, 255); partial compositeArgbOverArgb
//   mode 20      24-bit and ColourOnly:  full min(255, d + n); partial min(255, d + n * a / 255)
//                Composited 32-bit:      full min(255, n + d * da / 255); partial
//                                        min(255, n * a / 255 + d * da / 255); alpha 255
// ColourOnly never changes an alpha byte.
//
// The gate of a cell skips the whole walk when the amount is a fixed 0, takes the full kernel
// (colour treated as opaque, the amount never read) when the amount is a fixed 255, and the
// partial kernel otherwise.

#include "imagemodel/image.h"
#include "imagemodel/noiseparams.h"
#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::image {

enum class NoiseFamily { Composited, ColourOnly };

// The per-pixel operator object of a kernel's parameters (it carries no data).
template <int Mode>
struct NoiseOp {};

// Instantiated for both families, modes 0 to 12 and 20, and 3 or 4 destination bytes.
template <NoiseFamily Family, int Mode, int DstBytes>
void fillNoiseRowsFull(uint8_t* dst, int32_t pitch, int32_t width, int32_t height,
                       NoiseParams<NoiseOp<Mode>> params);
template <NoiseFamily Family, int Mode, int DstBytes>
void fillNoiseRowsPartial(uint8_t* dst, int32_t pitch, int32_t width, int32_t height,
                          NoiseParams<NoiseOp<Mode>> params);
template <NoiseFamily Family, int Mode, int DstBytes>
void fillNoiseGate(ImageBitmap& destination, const NoiseJob& job);

using NoiseGate = void (*)(ImageBitmap& destination, const NoiseJob& job);

// The gate of a family, mode (0 to 12 or 20) and destination format; null for other modes.
NoiseGate fillNoiseGateFor(NoiseFamily family, int32_t mode, bool dst32);

} // namespace kelp::image
