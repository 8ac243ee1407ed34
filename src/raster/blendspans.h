#pragma once

// SIMD forms of the portable span functions of indices 16 to 31 (a blend mode other than
// normal), without and with the depth test. They give exactly the portable functions' bytes and
// depth entries: the same per-span form choice, the same positions (single-precision stepping,
// 16.16 bilinear positions), the same 16-bit-weight bilinear samples and the same blend-mode
// operator arithmetic, only eight pixels at a time. Two builds exist, AVX2 and SSE2; the choice
// is made when a draw picks its span function.
//
// Sources wider or taller than kBlendSpanMaxSourceSize texels are handed to the portable
// dispatcher of the index.

#include "raster/spanfunctions.h"

#include <cstdint>

namespace kelp::gl::blendspan {

inline constexpr int32_t kBlendSpanMaxSourceSize = 16384;

enum class Build { Avx2, Sse2 };

// Whether a build can run on this processor (SSE2 always on x86-64; AVX2 when the processor and
// its OS allow it). No build exists off x86.
bool buildRuns(Build build);

// The span function of index 16..31 in one build; null outside 16..31 or where the build does
// not run here.
SpanFunction spanFunction(Build build, int32_t index, bool depth);

// The build the player uses now: AVX2 when avx2KernelsAllowed(), else SSE2; null where neither
// runs or the index is outside 16..31.
SpanFunction pick(int32_t index, bool depth);

} // namespace kelp::gl::blendspan
