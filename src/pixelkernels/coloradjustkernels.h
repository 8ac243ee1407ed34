#pragma once

// Per-pixel colour transforms: the 8-bit byte-table map, the hue/saturation/lightness colourise
// of 24-bit images and the grey-times-colour colourise of 24-bit images. Arguments:
// destination pointer and pitch, source pointer and pitch, w, h, then the parameters. Sizes of
// 0 or less do nothing.

#include "imagemodel/pixeltypes.h"

#include <cstddef>
#include <cstdint>

namespace kelp::image {

// Every destination byte becomes table[source byte] (256 entries). The rows go through the AVX2
// form where avx2KernelsAllowed() (the same bytes), else through the scalar form.
void applyByteTableGray8(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         int32_t w, int32_t h, const uint8_t* table);
void applyByteTableGray8Scalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                               int32_t srcPitch, int32_t w, int32_t h, const uint8_t* table);
// The AVX2 form of one row: the leading multiple of 32 bytes of count; returns how many it
// mapped (0 off x86). Call only where avx2KernelsAllowed().
size_t byteTableRowAvx2(uint8_t* dst, const uint8_t* src, size_t count, const uint8_t* table);

// Hue/saturation/lightness colourise: hue 0..1535 (red 0, yellow 256, green 512, blue 1024),
// saturation 0..256, brightness -256..256 (values outside are wrapped or clamped into these
// ranges). Per pixel the lightness L = (largest + smallest channel) / 2 is moved by the
// brightness to L', then m2 = (L' * (s + 256)) >> 8 below 128, else L' + s - ((L' * s) >> 8),
// m1 = 2 L' - m2, and each channel m1 + floor((m2 - m1) * weight / 256) by its hue weight,
// saturated to 0..255. The forms differ in the brightening step (brightness > 0): the portable
// form gives L + ((256 - L) * v >> 8) clamped to 0..256, the hand-written form
// (L * (256 - v) + 255 * v) >> 8, so they can differ by one there; elsewhere they agree.
void hsvRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
              int32_t h, int32_t hue, int32_t saturation, int32_t brightness);
void hsvRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                 int32_t h, int32_t hue, int32_t saturation, int32_t brightness);
void hsvRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                       int32_t w, int32_t h, int32_t hue, int32_t saturation, int32_t brightness);

// Grey g = (B + 2 R + 4 G) / 7 of the source pixel; each channel (g * k) >> 8 with k the
// colour's channel (255 counting as 256, so white reproduces the grey). The forms agree.
void colorizeRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                   int32_t h, Argb colour);
void colorizeRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      int32_t w, int32_t h, Argb colour);
void colorizeRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            int32_t w, int32_t h, Argb colour);

} // namespace kelp::image
