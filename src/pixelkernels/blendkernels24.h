#pragma once

// Blend kernels of native-size draws onto 24-bit images: a 24-bit source with an opacity, a
// 32-bit source by its own alpha (with or without an opacity), a span-coded ImageCARGB source,
// a solid colour with alpha, the two tinted draws and glyph coverage in an opaque colour.
//
// The blend step is lerp(d, s, a) = d + floor((s - d) * a / 256). Each case has a portable
// kernel and a hand-written one (suffix Mmx) chosen by the dispatchers; the ...MmxScalar
// function beside each hand-written kernel computes the same arithmetic one channel at a time
// and gives the same bytes. The two forms agree except where a comment says otherwise.
//
// Arguments: destination pointer and pitch, source pointer and pitch, width, height, then the
// parameters. A width or height of 0 or less does nothing. Pitches may be negative.

#include "imagemodel/pixeltypes.h"

#include <cstdint>

namespace kelp::image {

// 24-bit source: every byte lerp(d, s, o), o the opacity's low byte (called with 1..254).
void blitRgb24Opacity(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                      int32_t w, int32_t h, int32_t opacity);
void blitRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         int32_t w, int32_t h, int32_t opacity);
void blitRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                               int32_t w, int32_t h, int32_t opacity);

// 32-bit source with an opacity: sa = 0 leaves the pixel; otherwise a = (sa * o) >> 8 and
// each channel lerp(d, s, a).
void blendArgb32OverRgb24Opacity(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                 int32_t srcPitch, int32_t w, int32_t h, int32_t opacity);
void blendArgb32OverRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                    int32_t srcPitch, int32_t w, int32_t h, int32_t opacity);
void blendArgb32OverRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                          int32_t srcPitch, int32_t w, int32_t h, int32_t opacity);

// 32-bit source: sa = 0 leaves the pixel, sa = 255 copies B, G, R, otherwise lerp(d, s, sa).
void blendArgb32OverRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                          int32_t w, int32_t h);
void blendArgb32OverRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                             int32_t w, int32_t h);
void blendArgb32OverRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                   int32_t srcPitch, int32_t w, int32_t h);

// A solid colour: every channel lerp(d, C, a), a the alpha's low byte (called with 0..254).
void blendColorRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                     int32_t alpha);
void blendColorRgb24Mmx(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                        int32_t alpha);
void blendColorRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour,
                              int32_t alpha);

// 32-bit source tinted by a colour with alpha ca: sa = 0 leaves the pixel; t = lerp(s, T, ca);
// the hand-written form writes t at sa = 255 and lerp(d, t, sa) otherwise, the portable form
// writes lerp(d, t, sa) for every sa (so at sa = 255 it gives t - 1 where t > d).
void tintArgb32OverRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                         int32_t w, int32_t h, Argb tint);
void tintArgb32OverRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                            int32_t w, int32_t h, Argb tint);
void tintArgb32OverRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                  int32_t srcPitch, int32_t w, int32_t h, Argb tint);

// 24-bit source tinted: every destination byte becomes lerp(s, T, ca); the destination's old
// value is not read. Note the portable form's argument order (sizes before the source).
void tintRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, const uint8_t* src,
               int32_t srcPitch, Argb tint);
void tintRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t w,
                  int32_t h, Argb tint);
void tintRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                        int32_t w, int32_t h, Argb tint);

// 8-bit coverage in an opaque colour: coverage 0 leaves the pixel, 255 writes the colour,
// otherwise lerp(d, C, k). (The portable coverage kernel blends at 255 too.)
void glyphRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* coverage, int32_t coveragePitch,
                   int32_t w, int32_t h, Argb colour);
void glyphRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* coverage,
                         int32_t coveragePitch, int32_t w, int32_t h, Argb colour);

// A span-coded ImageCARGB block (row table, then per row a run count and runs) drawn from
// source pixel (sx, sy) onto a 24-bit rectangle of w x h. Transparent runs leave the
// destination; 3-byte runs are copied (or blended by lerp(d, s, o)); 4-byte runs blend by
// a = sa (or (sa * o) >> 8) without a test for 0 or 255. A row whose runs end early leaves the
// rest of the destination row as it was.
void blendSpansOverRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                         int32_t sy, int32_t w, int32_t h);
void blendSpansOverRgb24Mmx(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                            int32_t sy, int32_t w, int32_t h);
void blendSpansOverRgb24MmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                                  int32_t sy, int32_t w, int32_t h);
void blendSpansOverRgb24Opacity(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                                int32_t sy, int32_t w, int32_t h, int32_t opacity);
void blendSpansOverRgb24OpacityMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* block, int32_t sx,
                                   int32_t sy, int32_t w, int32_t h, int32_t opacity);
void blendSpansOverRgb24OpacityMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* block,
                                         int32_t sx, int32_t sy, int32_t w, int32_t h,
                                         int32_t opacity);

} // namespace kelp::image
