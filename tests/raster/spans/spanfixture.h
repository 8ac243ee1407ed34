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

inline constexpr kelp::gl::SpanForm kForms[] = {
    kelp::gl::SpanForm::Perspective, kelp::gl::SpanForm::Affine, kelp::gl::SpanForm::Row};

} // namespace spantest
