#pragma once

// Hand-written kernels that draw onto 32-bit images with straight alpha: native-size and
// nearest-neighbour stretched draws of 24-bit and 32-bit sources, with and without an opacity.
// Each has a ...MmxScalar twin with the same bytes.
//
// The composite, for a destination pixel (colour d, alpha da), a source colour s and an
// effective source alpha a:
//   da = 0:   the source colour with alpha a;
//   da = 255: each channel lerp(d, s, a) = d + floor((s - d) * a / 256), alpha 255;
//   else:     w = ((255 - a) * da + 255) >> 8, A = a + w, R = floor(65536 / A), each channel
//             floor((s * a + d * w) * R / 65536), alpha A.
// The portable composite (compositeArgbOverArgb and friends) divides exactly and scales the
// opacity by / 255, so the two forms can differ by one in colour and alpha wherever the
// source is translucent (or has an opacity) over a partly transparent destination.
//
// Native-size arguments: destination pointer and pitch, source pointer and pitch, w, h, then
// the opacity (the opacity forms are called with 1..254). Stretched arguments are those of
// stretchkernels24.h. Sizes of 0 or less do nothing.

#include "pixelkernels/stretchkernels24.h"

#include <cstdint>

namespace kelp::image {

// sa = 0: unchanged; sa = 255 or da = 0: the source pixel copied whole; else the composite
// with a = sa.
void compositeArgb32Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                        int32_t w, int32_t h);
void compositeArgb32MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                              int32_t w, int32_t h);
// sa = 0: unchanged; else the composite with a = (sa * o) >> 8 (also when that is 0).
void compositeArgb32OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t opacity);
void compositeArgb32OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                     int32_t srcPitch, int32_t w, int32_t h, int32_t opacity);
// 24-bit source: the composite with a = o.
void compositeRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                              int32_t w, int32_t h, int32_t opacity);
void compositeRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                    int32_t srcPitch, int32_t w, int32_t h, int32_t opacity);

// Stretched: 24-bit source colour with alpha 255.
void stretchRgb24ToArgb32Mmx(KELP_STRETCH_ARGS);
void stretchRgb24ToArgb32MmxScalar(KELP_STRETCH_ARGS);
// Stretched forms of compositeArgb32Mmx, compositeRgb24OpacityMmx, compositeArgb32OpacityMmx.
void stretchCompositeArgb32Mmx(KELP_STRETCH_ARGS);
void stretchCompositeArgb32MmxScalar(KELP_STRETCH_ARGS);
void stretchCompositeRgb24OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity);
void stretchCompositeRgb24OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity);
void stretchCompositeArgb32OpacityMmx(KELP_STRETCH_ARGS, int32_t opacity);
void stretchCompositeArgb32OpacityMmxScalar(KELP_STRETCH_ARGS, int32_t opacity);

} // namespace kelp::image
