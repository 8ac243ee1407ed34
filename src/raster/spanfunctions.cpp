/*
 * Maps the five draw facts to a span index from 0 to 31, chooses the form of a span, and looks
 * kernels and dispatchers up in four tables. Indices below 16 come from the plain halves and the
 * rest from the blend halves, each with and without the depth test. Within a half, index & 15
 * picks the entry. splitRowRuns cuts the columns of a row-stepped span into runs, so that only the
 * two outer runs need clamping.
 */
#include "raster/spanfunctions.h"

#include "raster/spankernels.inl"
#include "raster/spantables.h"

#include <cmath>

namespace kelp::gl {

namespace {

constexpr float kFormThreshold = 1.52587890625e-05f; // 2^-16

// Indices 0-15 go to the plain halves and 16-31 to the blend halves. Callers check the range
// before calling.
const spankernel::TableHalf& half(int32_t index, bool depth) {
    if (depth) {
        return index < 16 ? spankernel::depthPlainHalf() : spankernel::depthBlendHalf();
    }
    return index < 16 ? spankernel::plainHalf() : spankernel::blendHalf();
}

int64_t ceilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b; // a >= 0, b > 0
}

} // namespace

int32_t spanIndex(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags, bool translucent,
                  bool smooth) {
    // Maps 3 (32-bit) to 1, 1 (24-bit) to 0 and any other value to -1. Example: blend, 32-bit
    // destination, 24-bit source, opaque, nearest gives 0 + 2 + 0 + 0 + 16 = 18.
    auto bit = [](int32_t flags) { return flags == 3 ? 1 : (flags == 1 ? 0 : -1); };
    const int32_t s = bit(srcChannelFlags);
    const int32_t d = bit(dstChannelFlags);
    if (s < 0 || d < 0) {
        return -1;
    }
    return s + 2 * d + (smooth ? 4 : 0) + (translucent ? 8 : 0) + (blend ? 16 : 0);
}

SpanForm chooseSpanForm(bool bilinear, const RasterVertex& left, const RasterVertex& right) {
    // Relative change of w between the ends. Example: w 1.0 and 1.00001 gives about -1e-5, whose
    // magnitude is below 2^-16 (about 1.53e-5), so the span is not perspective.
    const float r = (left.w - right.w) / right.w;
    if (std::fabs(r) >= kFormThreshold) {
        return SpanForm::Perspective;
    }
    const float vl = left.v / left.w;
    const float vr = right.v / right.w;
    if (!bilinear) {
        return std::floor(vl) != std::floor(vr) ? SpanForm::Affine : SpanForm::Row;
    }
    const float d = std::fabs(vr - vl);
    return d >= kFormThreshold ? SpanForm::Affine : SpanForm::Row;
}

SpanFunction spanDispatcher(int32_t index) {
    if (index < 0 || index >= kSpanIndexCount) {
        return nullptr;
    }
    return half(index, false).dispatchers[index & 15];
}

SpanFunction spanDispatcherDepth(int32_t index) {
    if (index < 0 || index >= kSpanIndexCount) {
        return nullptr;
    }
    return half(index, true).dispatchers[index & 15];
}

SpanFunction spanKernel(int32_t index, SpanForm form) {
    if (index < 0 || index >= kSpanIndexCount) {
        return nullptr;
    }
    return half(index, false).kernels[index & 15][int32_t(form)];
}

SpanFunction spanKernelDepth(int32_t index, SpanForm form) {
    if (index < 0 || index >= kSpanIndexCount) {
        return nullptr;
    }
    return half(index, true).kernels[index & 15][int32_t(form)];
}

// Example: p = -5, step 2, count 10, limit 6. lead = ceil(5 / 2) = 3 (positions -5, -3, -1), first
// = 1, inside = min(7, (6 - 1) / 2 + 1) = 3 (positions 1, 3, 5), and trail = 4.
SpanRuns splitRowRuns(int64_t p, int64_t step, int64_t count, int64_t limit) {
    SpanRuns runs;
    if (count <= 0) {
        return runs;
    }
    // A zero step keeps every column at p, so all columns fall in a single run.
    if (step == 0) {
        if (p < 0 || p > limit) {
            runs.lead = count;
        } else {
            runs.inside = count;
        }
        return runs;
    }
    if (step > 0) {
        runs.lead = p < 0 ? std::min(count, ceilDiv(-p, step)) : 0;
        const int64_t first = p + runs.lead * step;
        if (runs.lead < count && first <= limit) {
            runs.inside = std::min(count - runs.lead, (limit - first) / step + 1);
        }
    } else {
        // The mirror of the case above: positions start above limit and fall toward 0, and the
        // inside run ends when they go below 0.
        const int64_t back = -step;
        runs.lead = p > limit ? std::min(count, ceilDiv(p - limit, back)) : 0;
        const int64_t first = p - runs.lead * back;
        if (runs.lead < count && first >= 0) {
            runs.inside = std::min(count - runs.lead, first / back + 1);
        }
    }
    runs.trail = count - runs.lead - runs.inside;
    return runs;
}

} // namespace kelp::gl
