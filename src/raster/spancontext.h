#pragma once

// What every span function reads: the destination and source surfaces, the optional depth
// surface, the opacity and the blend mode of one draw. Filled once per draw and never changed
// by a span function.

#include "raster/rastermath.h"

#include <cstdint>

namespace kelp::gl {

struct SpanContext {
    uint8_t* dstPixels = nullptr; // pixel (0, 0)
    int32_t dstPitch = 0;         // bytes from one row to the next, negative for bottom-up
    int32_t dstWidth = 0;
    int32_t dstHeight = 0;
    const uint8_t* srcPixels = nullptr;
    int32_t srcPitch = 0;
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
    int32_t* depthPixels = nullptr; // entry of pixel (0, 0); null without a depth buffer
    int32_t depthPitch = 0;         // bytes
    int32_t depthWidth = 0;
    int32_t depthHeight = 0;
    int32_t opacity = 255; // 1 to 255
    int32_t blendMode = 0;
};

// Draws pixels xStart .. xEnd - 1 of row y. left and right are the projected vertex values
// (x, y, z/w, 1/w, u/w, v/w) at the two ends of the span, measured at the row's centre.
using SpanFunction = void (*)(const SpanContext& context, int32_t y, int32_t xStart, int32_t xEnd,
                              const RasterVertex& left, const RasterVertex& right);

// The per-pixel steps of the six vertex values and their values at the centre of the first
// pixel of a span.
struct SpanGradients {
    RasterVertex step;
    RasterVertex start;
};

// From delta = right - left, the left vertex and the first column x0: step of each value =
// delta value x (1 / delta.x), t = (x0 + 0.5) - left.x, start = left value + step x t, every
// product and sum rounded to float.
void setupSpanGradients(SpanGradients& out, const RasterVertex& delta, const RasterVertex& left,
                        int32_t x0);

} // namespace kelp::gl
