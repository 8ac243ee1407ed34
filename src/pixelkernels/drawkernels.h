#pragma once

// Row kernels that belong to the drawing operations themselves (no hand-written form): the
// conversions with a constant alpha, the 32-bit inversion and colourise, the hue/saturation/
// lightness draws, the mixes of two sources into 32-bit pixels, the masked alpha copies and the
// shifted rows of the wave draws.
//
// Arguments: destination pointer and pitch, source pointer(s) and pitch(es), width, height,
// then the parameters. Pitches may be negative; a width or height of 0 or less does nothing.
// Pixels are B, G, R (24-bit), B, G, R, A (32-bit) or one byte (8-bit) in memory.

#include "imagemodel/pixeltypes.h"

#include <cstddef>
#include <cstdint>

namespace kelp::image {

// (B, G, R, alpha) from 24-bit pixels.
void convertRgb24ToArgb32Alpha(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t alpha);
// B, G, R copied, alpha sa * alpha / 255 (rounded down).
void convertArgb32ScaleAlpha(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                             int32_t w, int32_t h, int32_t alpha);
// (g, g, g, alpha) from grey bytes.
void convertGray8ToArgb32Alpha(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t alpha);

// The three colour bytes of every pixel complemented, alpha kept.
void invertArgb32(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h);

// Grey g = (B + 4 G + 2 R) / 7 of the source; each channel (k' * g) >> 8 with
// k' = k * 256 / 255; the source's alpha byte is kept.
void colorizeArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                    int32_t h, Argb colour);

// Hue circle of 1536 steps (red 0, green 512, blue 1024). The channel of a lightness pair
// (lo, hi) at hue position t: rising from lo to hi over 0..255, hi over 256..767, falling over
// 768..1023, lo from 1024; red reads position (H + 512) mod 1536, green H, blue H - 512.
int32_t hueSector(int32_t lo, int32_t hi, int32_t t);

// Colourise with a given hue (0..1535), saturation (0..256) and brightness (-256..256): the
// pixel keeps its lightness (max + min) / 2, moved toward white or black by the brightness.
// The 32-bit form keeps the source's alpha; the 24-bit form is the portable twin of the
// hand-written hsvRgb24Mmx.
void colorizeHslArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                       int32_t w, int32_t h, int32_t hue, int32_t saturation, int32_t brightness);
// Adjustment: the hue turned by turn (-1535..1535), the saturation scaled by scale / 256
// (0..2560), the lightness moved toward white (brightness > 0) or black (< 0) by
// |brightness| / 256. bytesPerPixel 3 or 4; the 32-bit form keeps the source's alpha.
void adjustHslRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                   int32_t h, int32_t bytesPerPixel, int32_t turn, int32_t scale,
                   int32_t brightness);

// Two sources of different formats into 32-bit pixels: each channel a + (b - a) * t / 255
// (truncated toward zero), alpha 255; the 32-bit source's alpha is ignored. aIsArgb tells
// which source is the 32-bit one.
void crossFadeMixedToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                            const uint8_t* b, int32_t bPitch, int32_t w, int32_t h, int32_t t,
                            bool aIsArgb);
// Two 24-bit sources mixed by a mask into 32-bit pixels: each channel b + ((a - b) * m >> 8),
// alpha 255.
void maskMixRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* a, int32_t aPitch,
                          const uint8_t* b, int32_t bPitch, int32_t w, int32_t h,
                          const uint8_t* mask, int32_t maskPitch);

// Masked alpha copies into 32-bit pixels, m the mask byte (mapped through table when it is
// not null): from 24-bit (B, G, R, m); from 32-bit (B, G, R, sa * m / 255).
void maskAlphaRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            int32_t w, int32_t h, const uint8_t* mask, int32_t maskPitch,
                            const uint8_t* table);
void maskAlphaArgb32ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                             int32_t w, int32_t h, const uint8_t* mask, int32_t maskPitch,
                             const uint8_t* table);

// The sine offset of one row (column) of a wave draw:
// trunc(sin((2 pi / wavelength) * index + phase * pi / 180) * amplitude), clamped to
// -|amplitude| .. |amplitude|; a wavelength that gives no finite value gives 0.
int64_t waveOffset(int64_t index, int32_t amplitude, int32_t wavelength, int32_t phase);

// One line of a wave draw into 32-bit pixels: of the band's count pixels (stride bytes apart
// starting at band), those before runStart and from runEnd on become 0; pixel runStart + i of
// the band takes source pixel first + i (source pixels stride srcStride bytes apart, 3 or 4
// bytes each: a 24-bit pixel gets alpha 255).
void waveLineToArgb32(uint8_t* band, ptrdiff_t stride, int32_t count, int32_t runStart,
                      int32_t runEnd, const uint8_t* first, ptrdiff_t srcStride,
                      int32_t srcBytesPerPixel);

} // namespace kelp::image
