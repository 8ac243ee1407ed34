/*
 * Turns the flags of a draw into one span function for the whole draw. Every pick goes through
 * spanIndex, so channel flags other than 1 or 3 give -1, and -1 gives null from every table lookup
 * shown. The combined picks try the SSE kernel first when the gates allow it, then the blendspan
 * form of the index, and finally fall back to the portable dispatcher. The depth variants mirror
 * the plain ones but use the depth tables.
 */
#include "raster/spanselect.h"

#include "pixelkernels/cpufeatures.h"
#include "raster/blendspans.h"
#include "raster/ssespans.h"

namespace kelp::gl {

// A runtime gate read on every pick. A function picked earlier stays in use after the gate
// changes, until the next pick.
uint8_t sseSpanEnabled = 1;

namespace {

// All three must hold: this module's own switch, the global SSE-kernel switch and the processor's
// usable SSE bit.
bool sseSpansAllowed() {
    return sseSpanEnabled != 0 && kelp::util::useSseKernels != 0 &&
           (kelp::util::cpuFeatures.usableBits & kelp::util::FeatureSse) != 0;
}

} // namespace

SpanFunction pickSpanDispatcher(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                bool translucent, bool smooth) {
    return spanDispatcher(spanIndex(blend, dstChannelFlags, srcChannelFlags, translucent, smooth));
}

SpanFunction pickSpanDispatcherDepth(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                     bool translucent, bool smooth) {
    return spanDispatcherDepth(
        spanIndex(blend, dstChannelFlags, srcChannelFlags, translucent, smooth));
}

SpanFunction pickSseSpanKernel(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                               bool translucent, bool smooth) {
    return sseSpanKernel(spanIndex(blend, dstChannelFlags, srcChannelFlags, translucent, smooth));
}

SpanFunction pickSseSpanKernelDepth(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                    bool translucent, bool smooth) {
    return sseSpanKernelDepth(
        spanIndex(blend, dstChannelFlags, srcChannelFlags, translucent, smooth));
}

SpanFunction pickSpanFunction(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                              bool translucent, bool smooth) {
    if (sseSpansAllowed()) {
        if (SpanFunction f =
                pickSseSpanKernel(blend, dstChannelFlags, srcChannelFlags, translucent, smooth)) {
            return f;
        }
        // Reached when the SSE table has no kernel, which covers indices 16-31 and unsupported
        // flags. The raw index is passed on and may be -1.
        if (SpanFunction f = blendspan::pick(
                spanIndex(blend, dstChannelFlags, srcChannelFlags, translucent, smooth), false)) {
            return f;
        }
    }
    // Used when the SSE gates are closed or neither SIMD pick found a function. It gives null for
    // unsupported flags.
    return pickSpanDispatcher(blend, dstChannelFlags, srcChannelFlags, translucent, smooth);
}

SpanFunction pickSpanFunctionDepth(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                   bool translucent, bool smooth) {
    if (sseSpansAllowed()) {
        if (SpanFunction f = pickSseSpanKernelDepth(blend, dstChannelFlags, srcChannelFlags,
                                                    translucent, smooth)) {
            return f;
        }
        if (SpanFunction f = blendspan::pick(
                spanIndex(blend, dstChannelFlags, srcChannelFlags, translucent, smooth), true)) {
            return f;
        }
    }
    return pickSpanDispatcherDepth(blend, dstChannelFlags, srcChannelFlags, translucent, smooth);
}

} // namespace kelp::gl
