#pragma once

// The portable span functions: for each of the 32 span indices a dispatcher that chooses, per
// span, one of three kernels (perspective, affine or row stepping), with and without the depth
// test. The span index is built from five facts:
//   1  the source is 32-bit (channel flags 3; 0 for 24-bit, flags 1)
//   2  the destination is 32-bit
//   4  bilinear sampling
//   8  opacity below 255
//   16 a blend mode other than normal

#include "raster/spancontext.h"

#include <cstdint>

namespace kelp::gl {

enum class SpanForm : int32_t { Perspective = 0, Affine = 1, Row = 2 };

inline constexpr int32_t kSpanIndexCount = 32;

// The span index, or -1 when a channel-flags value is neither 1 (24-bit) nor 3 (32-bit).
int32_t spanIndex(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags, bool translucent,
                  bool smooth);

// The form a dispatcher takes for a span with the given ends: perspective when the relative
// difference of 1/w between the ends is at least 2^-16; otherwise, for nearest sampling, affine
// when the source rows under the two ends differ, else row; for bilinear sampling, affine when
// the source v of the two ends differs by at least 2^-16, else row.
SpanForm chooseSpanForm(bool bilinear, const RasterVertex& left, const RasterVertex& right);

// The dispatchers (index 0..31; null outside).
SpanFunction spanDispatcher(int32_t index);
SpanFunction spanDispatcherDepth(int32_t index);
// The kernels themselves, one per index and form.
SpanFunction spanKernel(int32_t index, SpanForm form);
SpanFunction spanKernelDepth(int32_t index, SpanForm form);

// The pixel columns of a row-stepped span: positions p + k * step (k = 0 .. count - 1)
// clamped to [0, limit], split into a leading run outside the range on the side the positions
// start from, an inside run and a trailing run beyond the other side. The leading run samples
// clamp(p), the trailing run the edge it has passed (limit when step > 0, else 0).
struct SpanRuns {
    int64_t lead = 0;
    int64_t inside = 0;
    int64_t trail = 0;
};
SpanRuns splitRowRuns(int64_t p, int64_t step, int64_t count, int64_t limit);

} // namespace kelp::gl
