/*
 * Computes the per-pixel steps of the six vertex values along a span and their values at the
 * centre of the span's first pixel.
 */
#include "raster/spancontext.h"

namespace kelp::gl {

void setupSpanGradients(SpanGradients& out, const RasterVertex& d, const RasterVertex& left,
                        int32_t x0) {
    const float r = 1.0f / d.x;
    const RasterVertex step{d.x * r, d.y * r, d.z * r, d.w * r, d.u * r, d.v * r};
    // Formed in double and rounded to float only once, so a large x0 loses no precision before the
    // subtraction.
    const float t = float((double(x0) + 0.5) - double(left.x));
    auto start = [t](float value, float s) {
        const float product = s * t;
        return value + product;
    };
    out.step = step;
    out.start = RasterVertex{start(left.x, step.x), start(left.y, step.y), start(left.z, step.z),
                             start(left.w, step.w), start(left.u, step.u), start(left.v, step.v)};
}

} // namespace kelp::gl
