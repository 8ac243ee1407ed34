#pragma once

// Raw surfaces and span contexts for calling span functions directly.

#include "raster/spanfunctions.h"

#include <cstdint>
#include <vector>

namespace spantest {

struct Surface {
    // padding: bytes after each row (0 for tightly packed rows).
    Surface(int32_t w, int32_t h, int32_t bytes, int32_t padding = 5)
        : width(w), height(h), bpp(bytes), pitch(w * bytes + padding),
          data(size_t(pitch) * size_t(h), 0) {}
    uint8_t* px(int32_t x, int32_t y) { return data.data() + y * pitch + x * bpp; }
    int32_t width, height, bpp, pitch;
    std::vector<uint8_t> data;
};

struct Depth {
    Depth(int32_t w, int32_t h, int32_t fill = INT32_MAX)
        : width(w), height(h), data(size_t(w) * size_t(h), fill) {}
    int32_t& at(int32_t x, int32_t y) { return data[size_t(y) * width + x]; }
    int32_t width, height;
    std::vector<int32_t> data;
};

inline kelp::gl::SpanContext context(Surface& dst, Surface& src, int32_t opacity = 255,
                                     int32_t mode = 0, Depth* depth = nullptr) {
    kelp::gl::SpanContext c;
    c.dstPixels = dst.data.data();
    c.dstPitch = dst.pitch;
    c.dstWidth = dst.width;
    c.dstHeight = dst.height;
    c.srcPixels = src.data.data();
    c.srcPitch = src.pitch;
    c.srcWidth = src.width;
    c.srcHeight = src.height;
    if (depth != nullptr) {
        c.depthPixels = depth->data.data();
        c.depthPitch = depth->width * 4;
        c.depthWidth = depth->width;
        c.depthHeight = depth->height;
    }
    c.opacity = opacity;
    c.blendMode = mode;
    return c;
}

// The two ends of a span over pixels x0 .. x0 + n - 1 whose first pixel centre has the source
// position (u, v), stepping du, dv per pixel, at 1/w = w and depth z.
struct SpanEnds {
    kelp::gl::RasterVertex left, right;
};
inline SpanEnds ends(int32_t x0, int32_t n, float u, float v, float du, float dv, float w = 1,
                     float z = 0.5f, float dz = 0) {
    const float lx = float(x0) + 0.5f;
    return SpanEnds{kelp::gl::RasterVertex{lx, 0.5f, z, w, u * w, v * w},
                    kelp::gl::RasterVertex{lx + float(n), 0.5f, z + dz * float(n), w,
                                           (u + du * float(n)) * w, (v + dv * float(n)) * w}};
}

// Random ends of a span over pixels x0 .. x0 + width - 1 of row 1. pickKind() (drawn after the
// first w) gives 0 to keep w and v equal at both ends (constant-row spans), 1 to keep w equal
// (affine), 2 to vary both (perspective); uniform(lo, hi) draws a float in [lo, hi).
template <typename Uniform, typename PickKind>
SpanEnds randomSpanEnds(Uniform&& uniform, PickKind&& pickKind, int32_t x0, int32_t width) {
    const float w0 = uniform(0.2f, 2);
    const int kind = pickKind();
    const float w1 = kind == 2 ? uniform(0.2f, 2) : w0;
    const float v0 = uniform(-3, 15);
    const float v1 = kind == 0 ? v0 : uniform(-3, 15);
    const float lx = float(x0) + uniform(-0.49f, 0.5f);
    const kelp::gl::RasterVertex left{lx, 1.5f, uniform(0, 1), w0, uniform(-6, 26) * w0, v0 * w0};
    const float rx = float(x0 + width) + uniform(-0.49f, 0.5f);
    const kelp::gl::RasterVertex right{rx, 1.5f, uniform(0, 1), w1, uniform(-6, 26) * w1, v1 * w1};
    return SpanEnds{left, right};
}

inline constexpr kelp::gl::SpanForm kForms[] = {
    kelp::gl::SpanForm::Perspective, kelp::gl::SpanForm::Affine, kelp::gl::SpanForm::Row};

} // namespace spantest
