#pragma once

// The scalar planning the block forms of the turned runs share, whatever their width: how far
// the positions step as integers on their bits, and what they ask for ahead.

#include "raster/spanblocksavx2.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelp::gl::spanblock {

inline float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The positions p, p + d, (p + d) + d, ... that a span steps one float addition at a time,
// formed a block of lanes at once and with the same bits. While the positions stay inside one
// binade [2^e, 2^(e+1)) (either sign), every float there is a multiple of u = 2^(e-23), so
// each rounded sum fl(p + d) is p + R x u with R = d / u rounded to nearest: the positions are
// (m + k x R) x u for the integer m = p / u. That holds for a step whose result lies at least
// one u inside the binade (its exact sum is then within the binade too) and whose d / u is not
// halfway between two integers (where the rounding would depend on the parity of m). Steps
// outside those bounds (crossing a power of two, near zero, ties, huge steps) are added one at
// a time, exactly as the span does.
//
// Inside one binade a float's bits are its sign and exponent followed by |m| - 2^23, so
// (m + k x R) x u has the bits of (m x u) plus k x R (minus, for negative positions): the
// positions are stepped as integers on their bits, one addition per block.
struct StepPlan {
    // Whether p is of the linear kind at all; if not, every block is stepped one addition at
    // a time.
    bool linear = false;
    // The blocks whose positions all stay in the binade, formed from bits + k x perPixel.
    int64_t safeBlocks = 0;
    uint32_t bits = 0;    // p's bits
    int32_t perPixel = 0; // what one step adds to the bits
};

inline StepPlan planSteps(float p, float d, int32_t lanes) {
    StepPlan plan;
    uint32_t bits = 0;
    std::memcpy(&bits, &p, 4);
    // The biased exponent: |p| lies in [2^(e - 127), 2^(e - 126)), where a float is a multiple
    // of u = 2^(e - 150). Zero, subnormal positions and those whose u is not a normal float
    // (e < 24), the infinities and NaN (e = 255) and positions beyond what a span reaches
    // (e > 253) are stepped one addition at a time.
    const int32_t e = int32_t((bits >> 23) & 0xFF);
    if (e < 24 || e > 253 || !std::isfinite(d)) {
        return plan;
    }
    const float ratio = d * bitsToFloat(uint32_t(150 - e + 127) << 23); // d / u, exact
    if (!(std::fabs(ratio) < 4194304.0f)) {
        return plan;
    }
    const float r = std::nearbyint(ratio);
    if (std::fabs(ratio - r) == 0.5f) {
        return plan;
    }
    const int32_t R = int32_t(r);
    // |m| = 2^23 + the stored fraction.
    const int32_t magnitude = int32_t((bits & 0x7FFFFFu) | 0x800000u);
    const int32_t m = (bits >> 31) != 0 ? -magnitude : magnitude;
    int32_t lo, hi;
    if (m > 0) {
        lo = (1 << 23) + 1;
        hi = (1 << 24) - 1;
    } else {
        lo = -((1 << 24) - 1);
        hi = -((1 << 23) + 1);
    }
    // The blocks of lanes from m on whose positions m + R, ..., m + lanes x R all stay in
    // [lo, hi] (the positions only move one way).
    const int64_t m64 = m, r64 = R;
    if (m64 + r64 < lo || m64 + r64 > hi) {
        plan.safeBlocks = 0;
    } else if (R > 0) {
        plan.safeBlocks = (int64_t(hi) - m64) / (lanes * r64);
    } else if (R < 0) {
        plan.safeBlocks = (m64 - int64_t(lo)) / (-lanes * r64);
    } else {
        plan.safeBlocks = int64_t(1) << 40;
    }
    plan.linear = true;
    plan.bits = bits;
    // The bits grow with |m|: by R per pixel for positive positions, by -R for negative.
    plan.perPixel = m > 0 ? R : -R;
    return plan;
}

// Texels asked for ahead of a turned run. A turned source is read along a slanted line: a new
// cache line every few pixels, which the processor's prefetchers do not foresee. The texels a
// given number of pixels on (their offsets estimated as this block's plus a fixed step, clamped
// into the source) are asked for early two and three source rows below: where the next
// destination rows read, so that their lines come in a destination row or two before they are
// needed. The rows the block itself reads were asked for that way by the rows above it. In a
// frame of many layers the sources come from memory rather than from the caches; the distances
// and the rows were chosen by timing such a frame (bench_layers_frame) and single layers read
// from memory.
struct Lookahead {
    // The distance for the eight-pixel forms, and for the sixteen-pixel bilinear forms, whose
    // blocks read their rows whole and wait on all of them at once.
    static constexpr float kAheadNarrow = 40.0f;
    static constexpr float kAheadWide = 160.0f;
    bool on = false;
    int32_t step = 0;      // byte offset from a texel to the one the distance on
    int32_t lastStart = 0; // the largest offset asked for, three rows above the last
    ptrdiff_t twoBelow = 0, threeBelow = 0;
    int laneStep = 2; // the block's pixels asked for: every laneStep-th

    Lookahead() = default; // off
    // For positions stepping by ds, dt (in texels) through src, asking for the texels pixels
    // on; off for a source of 2^30 bytes or more, where the offsets' sums could leave 31 bits.
    Lookahead(const BatchSource& src, int32_t bytes, float ds, float dt, float pixels) {
        const float aheadS =
            std::clamp(std::nearbyint(ds * pixels), -float(src.width), float(src.width));
        const float aheadT =
            std::clamp(std::nearbyint(dt * pixels), -float(src.height), float(src.height));
        if (!(std::isfinite(aheadS) && std::isfinite(aheadT)) ||
            int64_t(src.pitch) * src.height >= (int64_t(1) << 30)) {
            return;
        }
        on = true;
        step = int32_t(aheadT) * src.pitch + int32_t(aheadS) * bytes;
        lastStart = std::max(src.height - 4, 0) * src.pitch + (src.width - 1) * bytes;
        // Rows past the last are not asked for.
        twoBelow = src.height > 2 ? ptrdiff_t(src.pitch) * 2 : (src.height > 1 ? src.pitch : 0);
        threeBelow = src.height > 3 ? ptrdiff_t(src.pitch) * 3 : twoBelow;
        // Every other pixel's texels at least: two pixels apart they lie in one cache line or
        // the next unless the layer is shrunk to less than an eighth. Where four or eight pixels
        // move less than a row (the two rows asked for cover the rest) and less than a cache
        // line, one pixel of them stands for all.
        const float rows = std::fabs(dt), lineBytes = std::fabs(ds) * float(bytes);
        for (int lanes : {4, 8}) {
            if (float(lanes) * rows <= 1.0f && float(lanes) * lineBytes <= 64.0f) {
                laneStep = lanes;
            }
        }
    }
};

} // namespace kelp::gl::spanblock
