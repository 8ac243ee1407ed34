/*
 * Answers which box windows the 32-bit and 64-bit SIMD lanes can carry, and builds the SSE2 form
 * of the shared SIMD walk by including boxwindowsimd.inl with KELP_BOX_AVX2 at 0 inside namespace
 * sse2. Each check clips the window span 2 r + 1 of each axis to the source size and then bounds
 * the worst-case sums. servesSplit narrows servesWide. Without SSE2 the run and row-sum entries do
 * nothing, and serves answers false.
 */
#include "pixelkernels/boxwindowsimd.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELP_BOX_SIMD 1
#else
#define KELP_BOX_SIMD 0
#endif

namespace kelp::image::boxsimd {

int32_t lanesOf(Kind kind) {
    return kind == Kind::Gray || kind == Kind::GrayFast ? 1 : 4;
}

bool serves(Kind kind, int32_t radiusX, int32_t radiusY, int32_t srcWidth, int32_t srcHeight,
            int32_t strength, uint32_t multiplier) {
    if (KELP_BOX_SIMD == 0 || strength < 1 || strength >= (1 << 30) || radiusX < 0 || radiusY < 0) {
        return false;
    }
    // The window is clipped to the source: radius 3 spans 7 columns, but a 5-column source gives
    // wx = 5.
    const int64_t wx = int64_t(radiusX) * 2 + 1 < srcWidth ? int64_t(radiusX) * 2 + 1 : srcWidth;
    const int64_t wy = int64_t(radiusY) * 2 + 1 < srcHeight ? int64_t(radiusY) * 2 + 1 : srcHeight;
    const int64_t pixels = wx * wy;
    // The weighted bound admits up to 66051 pixels (66051 x 65025 = 4,294,966,275). The plain
    // bound admits up to 4210752 pixels, the largest count whose 255-fold sum stays below 2^30.
    const bool weighted =
        kind == Kind::RgbFromArgb || kind == Kind::ArgbFromRgb || kind == Kind::ArgbFromArgb;
    if (kind == Kind::RgbFast || kind == Kind::GrayFast) {
        // Every lane product S x k must fit 32 bits. For example, a 3 x 3 window with k = 65536 /
        // 9 = 7281 gives 9 x 255 x 7281 = 16,709,895, far below 2^32.
        return pixels * 255 * int64_t(multiplier) < (int64_t(1) << 32);
    }
    // Weighted: every colour sum (at most 255 x 255 a pixel) stays below 2^32.
    return weighted ? pixels * 255 * 255 < (int64_t(1) << 32)
                    : pixels * 255 < (int64_t(1) << 30);
}

bool servesWide(Kind kind, int32_t radiusX, int32_t radiusY, int32_t srcWidth, int32_t srcHeight,
                int32_t strength) {
    const bool weighted =
        kind == Kind::RgbFromArgb || kind == Kind::ArgbFromRgb || kind == Kind::ArgbFromArgb;
    if (!weighted || strength < 1 || radiusX < 0 || radiusY < 0) {
        return false;
    }
    const int64_t wx = int64_t(radiusX) * 2 + 1 < srcWidth ? int64_t(radiusX) * 2 + 1 : srcWidth;
    const int64_t wy = int64_t(radiusY) * 2 + 1 < srcHeight ? int64_t(radiusY) * 2 + 1 : srcHeight;
    // Sums below 2^52 (exact as doubles); wx and wy are below 2^31 each.
    return wx <= (int64_t(1) << 20) && wy <= (int64_t(1) << 15);
}

bool servesSplit(Kind kind, int32_t radiusX, int32_t radiusY, int32_t srcWidth, int32_t srcHeight,
                 int32_t strength) {
    if (!servesWide(kind, radiusX, radiusY, srcWidth, srcHeight, strength) ||
        strength >= (1 << 30)) {
        return false;
    }
    // wy x 65025 below 2^32 allows columns of up to 66051 rows, and wx x wy x 255 below 2^30 keeps
    // the window's alpha sum within 30 bits.
    const int64_t wx = int64_t(radiusX) * 2 + 1 < srcWidth ? int64_t(radiusX) * 2 + 1 : srcWidth;
    const int64_t wy = int64_t(radiusY) * 2 + 1 < srcHeight ? int64_t(radiusY) * 2 + 1 : srcHeight;
    // Column sums (at most 255 x 255 a row) below 2^32, alpha sums below 2^30.
    return wy * 255 * 255 < (int64_t(1) << 32) && wx * wy * 255 < (int64_t(1) << 30);
}

#if KELP_BOX_SIMD
namespace sse2 {
#define KELP_BOX_AVX2 0
#include "pixelkernels/boxwindowsimd.inl"
#undef KELP_BOX_AVX2
} // namespace sse2

void runSse2(const Run& run) {
    sse2::runAny(run);
}

void sumRowsSse2(const Run& run, int32_t first, int32_t end) {
    sse2::sumRowsAny(run, first, end);
}
#else
void runSse2(const Run&) {}
void sumRowsSse2(const Run&, int32_t, int32_t) {}
#endif

} // namespace kelp::image::boxsimd
