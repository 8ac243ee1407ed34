// The AVX2 build of the blend-mode span functions (see blendspans.inl).
#include "imagemodel/imagememory.h"
#include "raster/blendspans.h"
#include "raster/spanblocksavx2.h"
#include "raster/spankernels.inl"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Everything below is built for AVX2 and runs only where blendspan::buildRuns(Build::Avx2);
// the headers above are not.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// Eight-lane vectors are passed only between inlined functions of this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kelp::gl::blendspan {
namespace avx2 {
#define KELP_BLEND_GATHER 1
#define KELP_BLEND_AVX2 1
#include "raster/blendspans.inl"
#undef KELP_BLEND_GATHER
#undef KELP_BLEND_AVX2
} // namespace avx2

SpanFunction avx2SpanFunction(int32_t index, bool depth) {
    return avx2::entryOf(index, depth);
}
} // namespace kelp::gl::blendspan

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
namespace kelp::gl::blendspan {
SpanFunction avx2SpanFunction(int32_t, bool) {
    return nullptr;
}
} // namespace kelp::gl::blendspan
#endif
