#pragma once

// The entry points of the textured span rasterizer: an image rectangle drawn through a 4x4
// matrix with opacity, blend mode, nearest or bilinear sampling and an optional depth buffer.
// The quad's corners are transformed, clipped in homogeneous coordinates against the near
// plane, the destination clip rectangle and the far plane, projected, and scan-converted with
// one span function chosen for the whole draw. A draw that cannot be done leaves the
// destination unchanged; nothing is allocated.

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "raster/depthbuffer.h"
#include "raster/rastermath.h"

#include <cstdint>

namespace kelp::gl {

struct RasterSurface {
    uint8_t* pixels = nullptr; // pixel (0, 0)
    int32_t pitch = 0;         // bytes, negative for bottom-up
    int32_t width = 0;
    int32_t height = 0;
};

struct DepthSurface {
    int32_t* pixels = nullptr; // entry of pixel (0, 0); null for no depth test
    int32_t pitch = 0;         // bytes
    int32_t width = 0;
    int32_t height = 0;
};

// Draws the part (x, y, width, height) of source, in the source's drawing coordinates, into
// destination: matrix maps source drawing coordinates to destination drawing coordinates. Both
// images' origins are applied and the destination's clip rectangle limits the drawing. Nothing
// is drawn for a missing image, a negative width or height, or an opacity below 1; an opacity
// above 255 counts as 255. smooth selects bilinear sampling. With a depth buffer (at least as
// large as the destination) every pixel is depth-tested.
void drawImageTransformed(const kelp::image::Image* source, kelp::image::Image* destination,
                          const Matrix4& matrix, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t opacity, int32_t blendMode, bool smooth,
                          const DepthBuffer* depthBuffer);

// The polygon path: matrix maps source pixel coordinates to destination pixel coordinates,
// clip is in destination pixels (it is also limited to the destination), sourceRect in source
// pixels. A non-finite matrix, source rectangle or projected vertex draws nothing.
void drawImageQuad(const RasterSurface& destination, int32_t dstChannelFlags,
                   const RasterSurface& source, int32_t srcChannelFlags, const Matrix4& matrix,
                   const Rect& clip, const RectF& sourceRect, int32_t opacity, int32_t blendMode,
                   bool smooth, const DepthSurface& depth);

} // namespace kelp::gl
