/*
 * Draws the textured triangle lists of a model into the render state's target image. drawT3TModel
 * passes each mesh to drawT3TMesh, which transforms every vertex once into state.transformed.
 * drawT3TSubset then looks up the subset's texture and sends each indexed triangle to
 * drawT3TTriangle. That function clips the triangle to a convex polygon, scales its texture
 * coordinates to texels, projects it, picks a span function and fans the polygon into triangles
 * for rasterizeTriangle, which steps two edges row by row. state.transformed is overwritten for
 * each mesh, so a mesh's subsets must be drawn before the next mesh is transformed.
 */
#include "scene3d/meshrenderer.h"

#include "raster/polygonclip.h"
#include "raster/scanconvert.h"
#include "raster/spanselect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kelp::gl::t3t {

namespace {

// Size of the clip buffers: each of the six planes can add at most one vertex to a convex polygon,
// so a clipped triangle has at most nine.
constexpr int kClipCapacity = 10;

// Only two pairings of channel flags and bytes per pixel are accepted: flags 1 with 3 bytes, and
// flags 3 with 4 bytes. For any other image drawT3TTriangle draws nothing.
bool bytesMatchFlags(const kelp::image::Image& image) {
    const int32_t flags = image.channelFlags();
    const int32_t bytes = image.bytesPerPixel();
    return (flags == 1 && bytes == 3) || (flags == 3 && bytes == 4);
}

// The target's clip rectangle kept inside the target; empty without a target.
Rect targetClip(const kelp::image::Image* target) {
    if (target == nullptr) {
        return Rect{0, 0, 0, 0};
    }
    const Rect clip = target->clipRect();
    const int64_t x0 = std::max<int64_t>(clip.x, 0);
    const int64_t y0 = std::max<int64_t>(clip.y, 0);
    // The ends are summed in 64 bits so that a large x plus width cannot overflow. Example: clip
    // {-5, 2, 20, 10} on a 10 by 8 target gives x0 0, y0 2, x1 min(15, 10) = 10 and y1 min(12, 8)
    // = 8, so Rect{0, 2, 10, 6}.
    const int64_t x1 = std::min<int64_t>(int64_t(clip.x) + clip.width, target->width);
    const int64_t y1 = std::min<int64_t>(int64_t(clip.y) + clip.height, target->height);
    if (x0 >= x1 || y0 >= y1) {
        return Rect{0, 0, 0, 0};
    }
    return Rect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// Whether every vertex lies inside the near and far planes and the four sides of the clip
// rectangle, tested exactly as the clipper tests them.
bool insideAllPlanes(const RasterVertex (&v)[3], float left, float top, float right, float bottom) {
    const ClipPlane sides[4] = {ClipPlane{1, 0, 0, -left}, ClipPlane{-1, 0, 0, right},
                                ClipPlane{0, 1, 0, -top}, ClipPlane{0, -1, 0, bottom}};
    for (const RasterVertex& p : v) {
        // These are the near test (z >= 0) and the far test (w - z >= 0). A NaN coordinate fails
        // the negated comparisons, so the triangle goes to the clipper.
        if (!(p.z + 0.0f + 0.0f >= 0.0f) || !((0.0f - p.z) + p.w >= 0.0f)) {
            return false;
        }
        for (const ClipPlane& plane : sides) {
            if (!isInsidePlane(p, plane)) {
                return false;
            }
        }
    }
    return true;
}

// Moves an edge stepper down one scanline by adding the per-row step to all six values.
void advance(RasterVertex& current, const RasterVertex& step) {
    current.x += step.x;
    current.y += step.y;
    current.z += step.z;
    current.w += step.w;
    current.u += step.u;
    current.v += step.v;
}

// Row y runs from the left edge's x to the right edge's x, both turned into columns by scanlineOf.
// Rows outside the destination are dropped, and columns are limited to 0 and dstWidth. The caller
// still advances both steppers for a dropped row, so later rows stay in step.
void drawTriangleSpan(const EdgeStepper& left, const EdgeStepper& right, int32_t y,
                      SpanFunction span, const SpanContext& context) {
    if (y < 0 || y >= context.dstHeight) {
        return;
    }
    int32_t x0 = scanlineOf(left.current.x);
    int32_t x1 = scanlineOf(right.current.x);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, context.dstWidth);
    if (x0 < x1) {
        span(context, y, x0, x1, left.current, right.current);
    }
}

} // namespace

// ---- render state

T3TRenderState::T3TRenderState(const Matrix4& matrix_) : matrix(matrix_) {}

void T3TRenderState::addTexture(const std::string& name,
                                std::shared_ptr<kelp::image::Image> image) {
    textures.emplace(name, std::move(image));
}

kelp::image::Image* T3TRenderState::findTexture(const std::string& name) const {
    auto it = textures.find(name);
    return it == textures.end() ? nullptr : it->second.get();
}

// With no target the destination fields keep their defaults. The depth fields are always copied
// here; drawT3TTriangle clears them again when depth testing is off.
SpanContext T3TRenderState::makeSpanContext(const kelp::image::Image& texture) const {
    SpanContext context;
    if (target != nullptr) {
        context.dstPixels = target->pixelAddress(0, 0);
        context.dstPitch = target->pitch();
        context.dstWidth = target->width;
        context.dstHeight = target->height;
    }
    context.srcPixels = texture.pixelAddress(0, 0);
    context.srcPitch = texture.pitch();
    context.srcWidth = texture.width;
    context.srcHeight = texture.height;
    context.depthPixels = depthPixels;
    context.depthPitch = depthPitch;
    context.depthWidth = depthWidth;
    context.depthHeight = depthHeight;
    context.opacity = opacity;
    context.blendMode = 0;
    return context;
}

// ---- bounds

ModelBounds computeModelBounds(const T3TModel& model) {
    // lo starts at +infinity and hi at -infinity, so the first point sets both. If no point is
    // collected, hi stays below lo and the check at the end leaves the bounds at zero.
    const float inf = std::numeric_limits<float>::infinity();
    float lo[3] = {inf, inf, inf};
    float hi[3] = {-inf, -inf, -inf};
    for (const auto& mesh : model.meshes) {
        // Only the mesh's own world matrix from its bone chain is applied.
        const Matrix4 world = mesh->worldMatrix();
        const T3TVertexBuffer* vertices = mesh->vertexBuffer.get();
        const T3TIndexBuffer* indices = mesh->indexBuffer.get();
        if (vertices == nullptr || indices == nullptr || !vertices->data) {
            continue;
        }
        for (const auto& subset : mesh->subsets) {
            for (uint32_t k = 0; k < subset->indexCount; ++k) {
                const uint32_t i = indices->getIndex(subset->startIndex + k);
                // Indices past the vertex count are skipped rather than read out of the buffer.
                if (i >= vertices->vertexCount) {
                    continue;
                }
                float x, y, z, u, v;
                vertices->readVertex(i, x, y, z, u, v);
                Vec4 p;
                transformVector(p, world, Vec4{x, y, z, 1});
                // A point with w = 0 cannot be divided through, so it is left out of the bounds.
                if (p.w == 0.0f) {
                    continue;
                }
                const float point[3] = {p.x / p.w, p.y / p.w, p.z / p.w};
                for (int axis = 0; axis < 3; ++axis) {
                    lo[axis] = std::min(lo[axis], point[axis]);
                    hi[axis] = std::max(hi[axis], point[axis]);
                }
            }
        }
    }
    ModelBounds bounds;
    if (hi[0] >= lo[0] && hi[1] >= lo[1] && hi[2] >= lo[2]) {
        for (int axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = lo[axis];
            bounds.max[axis] = hi[axis];
        }
    }
    return bounds;
}

// ---- drawing

void drawT3TModel(T3TRenderState& state, const T3TModel& model) {
    // This check applies only when there is a target and depth testing is on with a buffer. The
    // spans clamp rows and columns only to the target's size, so the depth buffer must be at least
    // that large on both axes.
    if (state.target != nullptr && state.depthTest && state.depthPixels != nullptr &&
        (state.depthWidth < state.target->width || state.depthHeight < state.target->height)) {
        return;
    }
    for (const auto& mesh : model.meshes) {
        drawT3TMesh(state, *mesh);
    }
}

bool transformT3TMeshVertices(T3TRenderState& state, const T3TMesh& mesh) {
    const T3TVertexBuffer* vertices = mesh.vertexBuffer.get();
    std::vector<RasterVertex>& out = state.transformed;
    // The vector is cleared first, so a mesh without vertices leaves no stale vertices from the
    // previous mesh.
    out.clear();
    if (vertices == nullptr || vertices->vertexCount == 0 || !vertices->data) {
        return false;
    }
    Matrix4 modelView;
    // The bone matrix and the state's matrix are combined once per mesh, so each vertex needs only
    // one transform. Texture coordinates are copied unchanged.
    multiplyMatrix(modelView, mesh.worldMatrix(), state.matrix);
    out.reserve(vertices->vertexCount);
    for (uint32_t i = 0; i < vertices->vertexCount; ++i) {
        float x, y, z, u, v;
        vertices->readVertex(i, x, y, z, u, v);
        Vec4 p;
        transformVector(p, modelView, Vec4{x, y, z, 1});
        out.push_back(RasterVertex{p.x, p.y, p.z, p.w, u, v});
    }
    return true;
}

void drawT3TMesh(T3TRenderState& state, const T3TMesh& mesh) {
    if (!transformT3TMeshVertices(state, mesh)) {
        return;
    }
    // All subsets of the mesh index the same transformed vertices.
    for (const auto& subset : mesh.subsets) {
        drawT3TSubset(subset.get(), state, mesh.indexBuffer.get(), state.transformed);
    }
}

void drawT3TSubset(const T3TSubset* subset, T3TRenderState& state, const T3TIndexBuffer* indices,
                   const std::vector<RasterVertex>& vertices) {
    // Only triangle lists are drawn. Any other primitive type, or a missing index buffer, material
    // or texture, skips the whole subset.
    if (subset == nullptr || subset->primitiveType != kPrimitiveTriangleList ||
        indices == nullptr) {
        return;
    }
    const T3TMaterial* material = subset->material.get();
    if (material == nullptr) {
        return;
    }
    const kelp::image::Image* texture = state.findTexture(material->textureName);
    if (texture == nullptr) {
        return;
    }
    const uint64_t count = vertices.size();
    // Leftover indices that do not fill a triangle are ignored. An index count of 7 gives two
    // triangles, from indices start to start + 5.
    const uint32_t triangles = subset->indexCount / 3;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t base = subset->startIndex + 3 * t;
        const uint32_t i0 = indices->getIndex(base);
        const uint32_t i1 = indices->getIndex(base + 1);
        const uint32_t i2 = indices->getIndex(base + 2);
        // An index outside the transformed vertices drops only that triangle.
        if (i0 < count && i1 < count && i2 < count) {
            drawT3TTriangle(vertices[i0], vertices[i1], vertices[i2], state, *texture);
        }
    }
}

void drawT3TTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                     const T3TRenderState& state, const kelp::image::Image& texture) {
    // targetClip returns an empty rectangle for a null target, so this early return also covers
    // the uses of state.target below.
    const Rect clip = targetClip(state.target);
    if (clip.width < 1 || clip.height < 1) {
        return;
    }
    if (!bytesMatchFlags(*state.target) || !bytesMatchFlags(texture) || texture.width <= 0 ||
        texture.height <= 0) {
        return;
    }
    const RasterVertex triangle[3] = {a, b, c};
    RasterVertex polygon[kClipCapacity];
    const float left = float(clip.x);
    const float top = float(clip.y);
    const float right = float(clip.x + clip.width);
    const float bottom = float(clip.y + clip.height);
    int count = 3;
    if (insideAllPlanes(triangle, left, top, right, bottom)) {
        // Clipping would hand back the same three vertices in the same order.
        polygon[0] = a;
        polygon[1] = b;
        polygon[2] = c;
    } else {
        RasterVertex scratchA[kClipCapacity];
        RasterVertex scratchB[kClipCapacity];
        count = clipPolygon(triangle, 3, scratchA, scratchB, kClipCapacity, polygon, kClipCapacity,
                            left, top, right, bottom);
    }
    // Fewer than three vertices remain when clipping leaves nothing of the triangle; nothing is
    // drawn then.
    if (count < 3) {
        return;
    }
    const float textureWidth = float(texture.width);
    const float textureHeight = float(texture.height);
    // Texture coordinates are multiplied by the texture width and height, which turns them into
    // texel units before projection.
    for (int i = 0; i < count; ++i) {
        RasterVertex& v = polygon[i];
        v.u = v.u * textureWidth;
        v.v = v.v * textureHeight;
        // Points on the eye plane (w = 0) cannot be projected; such a sliver is not drawn.
        if (!(v.w > 0.0f)) {
            return;
        }
        projectVertex(v);
        // If any corner is not finite after projection, the whole polygon is dropped.
        if (!v.isFinite()) {
            return;
        }
        // Each projected corner is pulled into the clip rectangle, so no edge starts or ends
        // outside it.
        clampPointToRect(v.x, v.y, clip);
    }

    const SpanContext context = state.makeSpanContext(texture);
    // A set spanOverride wins. Otherwise the span function is chosen from the destination and
    // texture flags, translucency (opacity below 255), filtering, and whether a depth buffer is in
    // use.
    SpanFunction span = state.spanOverride;
    if (span == nullptr) {
        const bool translucent = state.opacity < 255;
        const int32_t dstFlags = state.target->channelFlags();
        const int32_t srcFlags = texture.channelFlags();
        span = (state.depthTest && state.depthPixels != nullptr)
                   ? pickSpanFunctionDepth(false, dstFlags, srcFlags, translucent, state.bilinear)
                   : pickSpanFunction(false, dstFlags, srcFlags, translucent, state.bilinear);
    }
    if (span == nullptr) {
        return;
    }
    SpanContext drawContext = context;
    // Without a depth test the depth fields are cleared, so the span function gets no depth buffer
    // even when the state holds one.
    if (!(state.depthTest && state.depthPixels != nullptr)) {
        drawContext.depthPixels = nullptr;
        drawContext.depthPitch = 0;
        drawContext.depthWidth = 0;
        drawContext.depthHeight = 0;
    }
    // The convex polygon is fanned from its first vertex. Five vertices give triangles (0,1,2),
    // (0,2,3) and (0,3,4), and each piece is culled on its own.
    for (int k = 1; k + 1 < count; ++k) {
        if (!isTriangleCulled(polygon[0], polygon[k], polygon[k + 1])) {
            rasterizeTriangle(polygon[0], polygon[k], polygon[k + 1], span, drawContext);
        }
    }
}

// This is twice the signed screen area, and zero area also counts as culled. Example: b (0,0), c
// (1,0), a (0,1) gives 1 times 1 minus -1 times 0 = 1, so the triangle is kept.
bool isTriangleCulled(const RasterVertex& b, const RasterVertex& c, const RasterVertex& a) {
    const float ayc = a.y - c.y;
    const float cxb = c.x - b.x;
    const float axc = a.x - c.x;
    const float cyb = c.y - b.y;
    const float first = ayc * cxb;
    const float second = axc * cyb;
    const float cross = first - second;
    return cross <= 0.0f;
}

// The edge keeps pointers to both vertices, so they must outlive it. vertexDifference fills delta.
TriangleEdge makeTriangleEdge(const RasterVertex& from, const RasterVertex& to) {
    TriangleEdge edge;
    edge.from = &from;
    edge.to = &to;
    vertexDifference(edge.delta, to, from);
    return edge;
}

void rasterizeTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                       SpanFunction span, const SpanContext& context) {
    const RasterVertex* p0 = &a;
    const RasterVertex* p1 = &b;
    const RasterVertex* p2 = &c;
    // Three compare-and-swaps sort the pointers so that top.y <= middle.y <= bottom.y.
    if (p1->y > p2->y) {
        std::swap(p1, p2);
    }
    if (p0->y > p2->y) {
        std::swap(p0, p2);
    }
    if (p0->y > p1->y) {
        std::swap(p0, p1);
    }
    const RasterVertex& top = *p0;
    const RasterVertex& middle = *p1;
    const RasterVertex& bottom = *p2;
    // A triangle with no height, or with a NaN y, covers no rows.
    if (!(bottom.y > top.y)) {
        return;
    }
    const TriangleEdge longEdge = makeTriangleEdge(top, bottom);
    const TriangleEdge upper = makeTriangleEdge(top, middle);
    const TriangleEdge lower = makeTriangleEdge(middle, bottom);
    // The sign tells which side the long edge is on. Example: top (0,0), middle (10,5), bottom
    // (0,10) give long delta (0,10) and upper delta (10,5), so cross = 10*10 - 5*0 = 100 > 0, and
    // the long edge at x 0 is on the left. A zero or NaN result means a degenerate triangle.
    const float first = longEdge.delta.y * upper.delta.x;
    const float second = upper.delta.y * longEdge.delta.x;
    const float cross = first - second;
    if (cross == 0.0f || cross != cross) {
        return;
    }
    const bool longOnLeft = cross > 0;

    const int32_t yTop = scanlineOf(top.y);
    const int32_t yMiddle = scanlineOf(middle.y);
    const int32_t yBottom = scanlineOf(bottom.y);

    EdgeStepper longStep;
    setupEdgeStep(longStep, longEdge.delta, top, yTop);
    EdgeStepper shortStep;
    int32_t y = yTop;
    // run shares y with the rest of the function, so the lower half resumes at the row where the
    // upper half stopped.
    auto run = [&](int32_t end) {
        for (; y < end; ++y) {
            if (longOnLeft) {
                drawTriangleSpan(longStep, shortStep, y, span, context);
            } else {
                drawTriangleSpan(shortStep, longStep, y, span, context);
            }
            advance(longStep.current, longStep.step);
            advance(shortStep.current, shortStep.step);
        }
    };
    // A triangle whose top and middle fall on the same scanline skips the upper half. The short
    // stepper is then set up on the lower edge from the current row.
    if (yTop < yMiddle) {
        setupEdgeStep(shortStep, upper.delta, top, yTop);
        run(yMiddle);
    }
    if (y < yBottom) {
        setupEdgeStep(shortStep, lower.delta, middle, y);
        run(yBottom);
    }
}

} // namespace kelp::gl::t3t
