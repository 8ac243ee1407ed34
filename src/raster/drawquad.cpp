/*
 * Draws an image part through a matrix. drawImageTransformed checks both images' formats, folds
 * both origins into the matrix and forwards to drawImageQuad. drawImageQuad validates sizes and
 * finiteness, narrows the clip to the destination, transforms the four corners, clips and projects
 * them, and scan-converts the polygon. One span function, chosen from blend mode, channel flags,
 * opacity, sampling and depth, draws every row. Every failed check returns before any pixel is
 * written.
 */
#include "raster/drawquad.h"

#include "raster/polygonclip.h"
#include "raster/scanconvert.h"
#include "raster/spanselect.h"

#include <algorithm>
#include <cmath>

namespace kelp::gl {

namespace {

// Each of the six clip stages adds at most one vertex to a convex polygon, so 4 + 6 = 10 vertices
// are enough for the quad.
constexpr int kClipCapacity = 10;

// Only channelFlags 1 with 3 bytes per pixel, or channelFlags 3 with 4 bytes per pixel, is
// accepted.
bool bytesMatchFlags(const kelp::image::Image& image) {
    const int32_t flags = image.channelFlags();
    const int32_t bytes = image.bytesPerPixel();
    return (flags == 1 && bytes == 3) || (flags == 3 && bytes == 4);
}

RasterSurface surfaceOf(const kelp::image::Image& image) {
    return RasterSurface{image.pixelAddress(0, 0), image.pitch(), image.width, image.height};
}

} // namespace

void drawImageTransformed(const kelp::image::Image* source, kelp::image::Image* destination,
                          const Matrix4& matrix, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t opacity, int32_t blendMode, bool smooth,
                          const DepthBuffer* depthBuffer) {
    if (source == nullptr || destination == nullptr || width < 0 || height < 0 || opacity <= 0) {
        return;
    }
    // Formats without a span function (and images whose pixel size does not match their
    // channels) draw nothing.
    if (!bytesMatchFlags(*source) || !bytesMatchFlags(*destination)) {
        return;
    }
    // The origin is added in 64 bits, so an extreme x plus originX cannot wrap before the value
    // becomes a float below.
    const int64_t sx = int64_t(x) + source->originX;
    const int64_t sy = int64_t(y) + source->originY;
    Matrix4 toSource;
    // The combined matrix is toSource x matrix x toDestination, so with row vectors the source
    // origin is subtracted first and the destination origin is added last. With an identity
    // matrix, source originX 10, destination originY 5 and x = 0, source pixel (10, 0) lands on
    // destination pixel (0, 5).
    makeTranslationMatrix(toSource, -float(source->originX), -float(source->originY), 0);
    Matrix4 toDestination;
    makeTranslationMatrix(toDestination, float(destination->originX), float(destination->originY),
                          0);
    Matrix4 partial;
    multiplyMatrix(partial, toSource, matrix);
    Matrix4 combined;
    multiplyMatrix(combined, partial, toDestination);

    // Without a buffer, depth keeps null pixels, which tells drawImageQuad to skip the size check
    // and pick a span function without depth testing.
    DepthSurface depth;
    if (depthBuffer != nullptr) {
        depth = DepthSurface{depthBuffer->pixels, depthBuffer->pitch, depthBuffer->width,
                             depthBuffer->height};
    }
    const RectF sourceRect{float(sx), float(sy), float(width), float(height)};
    drawImageQuad(surfaceOf(*destination), destination->channelFlags(), surfaceOf(*source),
                  source->channelFlags(), combined, destination->clipRect(), sourceRect, opacity,
                  blendMode, smooth, depth);
}

void drawImageQuad(const RasterSurface& destination, int32_t dstChannelFlags,
                   const RasterSurface& source, int32_t srcChannelFlags, const Matrix4& matrix,
                   const Rect& clipRect, const RectF& sourceRect, int32_t opacity,
                   int32_t blendMode, bool smooth, const DepthSurface& depth) {
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0 ||
        clipRect.width <= 0 || clipRect.height <= 0 || source.pixels == nullptr ||
        source.width <= 0 || source.height <= 0 || isRectFEmpty(sourceRect) || opacity <= 0) {
        return;
    }
    if (depth.pixels != nullptr && (uint32_t(depth.width) < uint32_t(destination.width) ||
                                    uint32_t(depth.height) < uint32_t(destination.height))) {
        return;
    }
    // Non-finite values would poison every clip intersection and projection, so they stop the draw
    // before any vertex is formed.
    if (!matrix.isFinite() || !std::isfinite(sourceRect.x) || !std::isfinite(sourceRect.y) ||
        !std::isfinite(sourceRect.width) || !std::isfinite(sourceRect.height)) {
        return;
    }
    // The clip never reaches beyond the destination.
    const int64_t cx0 = std::max<int64_t>(clipRect.x, 0);
    const int64_t cy0 = std::max<int64_t>(clipRect.y, 0);
    const int64_t cx1 = std::min<int64_t>(int64_t(clipRect.x) + clipRect.width, destination.width);
    const int64_t cy1 =
        std::min<int64_t>(int64_t(clipRect.y) + clipRect.height, destination.height);
    if (cx0 >= cx1 || cy0 >= cy1) {
        return;
    }
    const Rect clip{int32_t(cx0), int32_t(cy0), int32_t(cx1 - cx0), int32_t(cy1 - cy0)};
    // After clamping, translucent below is true exactly for opacities 1 to 254.
    opacity = std::min(opacity, 255);

    const float x0 = sourceRect.x;
    const float y0 = sourceRect.y;
    const float x1 = sourceRect.x + sourceRect.width;
    const float y1 = sourceRect.y + sourceRect.height;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    RasterVertex quad[4];
    // Each corner keeps its source coordinate in u, v, while x, y, z, w hold its transformed
    // position, so clipping interpolates both together.
    for (int i = 0; i < 4; ++i) {
        Vec4 p;
        transformVector(p, matrix, Vec4{corners[i][0], corners[i][1], 0, 1});
        quad[i] = RasterVertex{p.x, p.y, p.z, p.w, corners[i][0], corners[i][1]};
    }

    RasterVertex a[kClipCapacity];
    RasterVertex b[kClipCapacity];
    RasterVertex polygon[kClipCapacity];
    const int count =
        clipPolygon(quad, 4, a, b, kClipCapacity, polygon, kClipCapacity, float(clip.x),
                    float(clip.y), float(clip.x + clip.width), float(clip.y + clip.height));
    if (count < 3) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        RasterVertex& v = polygon[i];
        // A zero w cannot be divided by, so the whole draw stops rather than drawing part of the
        // polygon.
        if (v.w == 0.0f) {
            return;
        }
        projectVertex(v);
        if (!v.isFinite()) {
            return;
        }
        // Clamping puts every projected vertex inside the clip rectangle: with a clip right edge
        // of 100, x = 100.0001 becomes 100 and x = 99.9 stays.
        clampPointToRect(v.x, v.y, clip);
    }

    SpanContext context;
    context.dstPixels = destination.pixels;
    context.dstPitch = destination.pitch;
    context.dstWidth = destination.width;
    context.dstHeight = destination.height;
    context.srcPixels = source.pixels;
    context.srcPitch = source.pitch;
    context.srcWidth = source.width;
    context.srcHeight = source.height;
    if (depth.pixels != nullptr) {
        context.depthPixels = depth.pixels;
        context.depthPitch = depth.pitch;
        context.depthWidth = depth.width;
        context.depthHeight = depth.height;
    }
    context.opacity = opacity;
    context.blendMode = blendMode;

    // Any nonzero blendMode asks for a blending span and any opacity below 255 for a translucent
    // one. A null result, for a combination the picker does not cover, draws nothing.
    const bool blend = blendMode != 0;
    const bool translucent = opacity < 255;
    const SpanFunction span =
        depth.pixels != nullptr
            ? pickSpanFunctionDepth(blend, dstChannelFlags, srcChannelFlags, translucent, smooth)
            : pickSpanFunction(blend, dstChannelFlags, srcChannelFlags, translucent, smooth);
    if (span == nullptr) {
        return;
    }
    // The context built above goes to every row's span call, so it must be complete before this
    // call.
    scanConvertPolygon(polygon, count, span, context);
}

} // namespace kelp::gl
