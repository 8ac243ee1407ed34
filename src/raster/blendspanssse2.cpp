// The SSE2 build of the blend-mode span functions (see blendspans.inl), and the choice between
// the builds.
#include "pixelkernels/cpufeatures.h"
#include "imagemodel/imagememory.h"
#include "raster/blendspans.h"
#include "raster/spankernels.inl"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define KELP_BLEND_SPANS 1
// Eight-lane vectors are passed only between inlined functions of this file.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace kelp::gl::blendspan {
namespace sse2 {
#include "raster/blendspans.inl"
} // namespace sse2
} // namespace kelp::gl::blendspan
#else
#define KELP_BLEND_SPANS 0
#endif

namespace kelp::gl::blendspan {

SpanFunction avx2SpanFunction(int32_t index, bool depth);

bool buildRuns(Build build) {
    if (KELP_BLEND_SPANS == 0) {
        return false;
    }
    if (build == Build::Avx2) {
        return (kelp::util::cpuFeatures.usableBits & kelp::util::FeatureAvx2) != 0;
    }
    return true;
}

SpanFunction spanFunction(Build build, int32_t index, bool depth) {
    if (index < 16 || index > 31 || !buildRuns(build)) {
        return nullptr;
    }
#if KELP_BLEND_SPANS
    return build == Build::Avx2 ? avx2SpanFunction(index, depth) : sse2::entryOf(index, depth);
#else
    return nullptr;
#endif
}

SpanFunction pick(int32_t index, bool depth) {
    return spanFunction(kelp::util::avx2KernelsAllowed() ? Build::Avx2 : Build::Sse2, index, depth);
}

} // namespace kelp::gl::blendspan
