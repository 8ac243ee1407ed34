#pragma once

// The sixteen-pixel forms of the block paths (AVX-512), next to the eight-pixel forms of
// spanblocksavx2.h: the same per-pixel rules and bytes, twice the pixels per step. Each
// returns the pixels it drew, a multiple of sixteen, and leaves the rest to the eight-pixel
// forms. They run only where wideBlocksSupported() and available(); the eight-pixel forms
// call them when useWideBlocks says so.

#include "raster/spanblocksavx2.h"

#include <cstddef>
#include <cstdint>

namespace kelp::gl::spanblock::wide {

// The affine run of the bilinear span index Index (4, 5, 12 or 13), with the texels read by
// the gather instruction when Gather.
template <int32_t Index, bool Gather>
size_t affineRun(uint8_t* dst, size_t count, float& s, float ds, float& t, float dt,
                 const BatchSource& source);

size_t fadeRgbFromArgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op,
                       bool withOpacity);
size_t fadeRgbFromRgb(uint8_t* dst, const uint8_t* src, size_t count, int32_t op);

// The positions p, p + d, ... sixteen at a time; p is left at the next pixel's position.
size_t exactSteps(float& p, float d, float* out, size_t count);

} // namespace kelp::gl::spanblock::wide
