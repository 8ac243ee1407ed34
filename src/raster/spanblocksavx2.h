#pragma once

// AVX2 block forms of the SIMD span functions' constant-row form on consecutive texels (the
// unit-step block path): eight pixels per step with exactly the bytes of the per-pixel rules.
// Each returns the number of pixels it drew, a multiple of eight; the caller draws the rest of
// the run per pixel. They run only when avx2KernelsAllowed().

#include <cstddef>
#include <cstdint>

namespace kelp::gl::spanblock {

// Whether the AVX2 block forms may run now.
bool available();
// Whether this processor's gather instruction is faster than eight plain loads: on Intel
// processors from the generations with AVX512-FP16 or AVX-VNNI (on earlier ones it is slow or
// made slow by a microcode mitigation; on other vendors' it is microcoded).
bool hardwareGatherFast();
// The texel reads of the turned forms use the gather instruction when this is 1 (it starts as
// hardwareGatherFast(); tests set it to check both forms). Both read the same bytes. The choice
// is made when a span asks for its function.
extern uint8_t useHardwareGather;
// Whether this processor runs the sixteen-pixel forms: AVX-512 with its byte and vector-length
// parts and the byte permutes, the operating system saving their registers.
bool wideBlocksSupported();
// The turned runs and the fades draw sixteen pixels per step where they can when this is 1 (it
// starts as wideBlocksSupported(); tests set it to check both widths, never to 1 where that is
// false). Both widths write the same bytes. The choice is made when a span asks for its
// function.
extern uint8_t useWideBlocks;

// 24-bit destination, 32-bit source: fade(d, s, a) with a = As, or (As x op) >> 8 when
// withOpacity.
size_t fadeRgbFromArgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op,
                       bool withOpacity);
// 24-bit destination, 24-bit source: fade(d, s, op).
size_t fadeRgbFromRgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op);
// 32-bit destination, 24-bit source: (B, G, R, 255).
size_t copyArgbFromRgb(uint8_t* dst, const uint8_t* src, size_t count);

// The source the eight-pixel blocks of the perspective and affine forms sample, for a 24-bit
// destination: each block's texture positions (nearest: before the clamp to [0, maxS] x
// [0, maxT]; bilinear: in 1/512 texel, before the subtraction of 256 and the clamp) are clamped,
// truncated, sampled and written by the pixel rule of the span index, exactly as per pixel.
struct BatchSource {
    const uint8_t* pixels;
    int32_t pitch;
    int32_t width, height;
    float maxS, maxT;
    int32_t opacity;
};

// Whether the blocks serve a source: at least 2 texels wide, its texel offsets within 31 bits.
bool batchServes(const BatchSource& source, int32_t bytesPerTexel);

// The affine form's whole run of count pixels in blocks of eight into a 24-bit destination:
// the positions start at s, t and step by ds, dt one float addition per pixel, exactly as per
// pixel, but are formed in registers eight at a time. Draws the largest multiple of eight
// pixels, returns that number and leaves s, t at the position of the next pixel. Null for a
// span index without a 24-bit destination (other than 0, 1, 4, 5, 8, 9, 12, 13) and where the
// AVX2 forms may not run.
using AffineRun = size_t (*)(uint8_t* dst, size_t count, float& s, float ds, float& t, float dt,
                             const BatchSource& source);
AffineRun rgbAffineRun(int32_t index);

// The same for the perspective form: w, u, v start as given and step by dw, du, dv, each
// position is u / w, v / w; w, u, v are left at the next pixel's values.
using PerspectiveRun = size_t (*)(uint8_t* dst, size_t count, float& w, float dw, float& u,
                                  float du, float& v, float dv, const BatchSource& source);
PerspectiveRun rgbPerspectiveRun(int32_t index);

// The positions p, p + d, (p + d) + d, ... (count of them, each sum rounded to float) through
// the eight-at-a-time stepping of the affine runs; false (and nothing written) where the AVX2
// forms may not run.
bool exactSteps(float p, float d, float* out, size_t count);

} // namespace kelp::gl::spanblock
