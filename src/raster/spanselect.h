#pragma once

// The choice of one span function for a whole draw, from the blend flag (mode != 0), the
// destination's and the source's channel flags, translucency (opacity < 255) and the smooth
// flag. Channel flags other than 1 (24-bit) and 3 (32-bit) have no span function.

#include "raster/spanfunctions.h"

#include <cstdint>

namespace kelp::gl {

// 1 from program start; when 0 the portable span functions are always used.
extern uint8_t sseSpanEnabled;

// Sets sseSpanEnabled for its lifetime and restores it; for tests and benchmarks.
class ScopedSseSpans {
public:
    explicit ScopedSseSpans(bool enabled) : saved_(sseSpanEnabled) {
        sseSpanEnabled = enabled ? 1 : 0;
    }
    ~ScopedSseSpans() { sseSpanEnabled = saved_; }
    ScopedSseSpans(const ScopedSseSpans&) = delete;
    ScopedSseSpans& operator=(const ScopedSseSpans&) = delete;

private:
    uint8_t saved_;
};

// The portable dispatchers, without and with the depth test.
SpanFunction pickSpanDispatcher(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                bool translucent, bool smooth);
SpanFunction pickSpanDispatcherDepth(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                     bool translucent, bool smooth);
// The SSE span kernels of indices 0-15; null for 16-31 and for unsupported flags.
SpanFunction pickSseSpanKernel(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                               bool translucent, bool smooth);
SpanFunction pickSseSpanKernelDepth(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                    bool translucent, bool smooth);
// The SSE kernel when the SSE gates and the processor allow it and one exists for the index
// (for the blend-mode indices 16-31 the SIMD forms of the portable functions, same bytes),
// otherwise the portable dispatcher.
SpanFunction pickSpanFunction(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                              bool translucent, bool smooth);
SpanFunction pickSpanFunctionDepth(bool blend, int32_t dstChannelFlags, int32_t srcChannelFlags,
                                   bool translucent, bool smooth);

} // namespace kelp::gl
