#pragma once

// The SIMD span functions of span indices 0 to 15 (normal blend mode), without and with the
// depth test. Each does the whole work of one span: it chooses between perspective, affine and
// constant-row stepping itself, samples with 9-bit (perspective, affine) or 15-bit
// (constant-row) bilinear weights and combines by its own pixel rules (fades divide by 256, the
// composite divides through a floored reciprocal), so its pixels differ from the portable span
// functions by design. Every kernel has a scalar twin with the same arithmetic, which serves as
// the test oracle.
//
// Sources wider or taller than 16384 texels are outside the kernels' fixed-point range: a
// kernel hands such a span to the portable dispatcher of its index.

#include "raster/spanfunctions.h"

#include <cstdint>

namespace kelp::gl {

inline constexpr int32_t kSseSpanMaxSourceSize = 16384;

// The runs of a constant-row span: positions p + k x step (k = 0 .. count - 1) clamped to
// [0, limit] as a leading run at one value, an inside run stepping from insideStart and a
// trailing run at one value.
struct SpanRunSplit {
    uint32_t leadCount = 0;
    int32_t leadValue = 0;
    uint32_t insideCount = 0;
    int32_t insideStart = 0;
    uint32_t trailCount = 0;
    int32_t trailValue = 0;
};
void splitSpanRuns(int32_t position, int32_t step, uint32_t count, int32_t limit,
                   SpanRunSplit& out);

// The stepping form of a span: perspective when the relative difference of 1/w between the
// ends is at least 2^-16 (or not a number); otherwise, with q = 1/left.w, a nearest span is
// affine when trunc(left.v q) and trunc(right.v q) differ and a bilinear span when
// left.v q - right.v q is at least 2^-16 apart; else constant-row.
SpanForm chooseSseSpanForm(bool bilinear, const RasterVertex& left, const RasterVertex& right);

// Index 0..15; null outside.
SpanFunction sseSpanKernel(int32_t index);
SpanFunction sseSpanKernelDepth(int32_t index);
// The scalar twins.
SpanFunction sseSpanReference(int32_t index);
SpanFunction sseSpanReferenceDepth(int32_t index);

} // namespace kelp::gl
