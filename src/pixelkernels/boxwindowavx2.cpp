#include "pixelkernels/boxwindowsimd.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Everything below is built for AVX2 and runs only when avx2KernelsAllowed(); the standard
// headers above are not.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace kelp::image::boxsimd {
namespace avx2 {
#define KELP_BOX_AVX2 1
#include "pixelkernels/boxwindowsimd.inl"
#undef KELP_BOX_AVX2
} // namespace avx2

void runAvx2(const Run& run) {
    avx2::runAny(run);
}

void sumRowsAvx2(const Run& run, int32_t first, int32_t end) {
    avx2::sumRowsAny(run, first, end);
}

void runAvx2Wide(const Run& run) {
    avx2::runWideAny(run, servesSplit(run.kind, run.radiusX, run.radiusY, run.srcWidth,
                                      run.srcHeight, run.strength));
}
} // namespace kelp::image::boxsimd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
namespace kelp::image::boxsimd {
void runAvx2(const Run&) {}
void sumRowsAvx2(const Run&, int32_t, int32_t) {}
void runAvx2Wide(const Run&) {}
} // namespace kelp::image::boxsimd
#endif
