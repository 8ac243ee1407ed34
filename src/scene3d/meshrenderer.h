#pragma once

// The software mesh renderer: draws a model's textured triangle lists with the textured span
// rasterizer into a target image, optionally depth-tested. Per mesh the vertices are
// transformed once; each triangle is clipped in homogeneous space against the near plane, the
// target's clip rectangle and the far plane, projected, culled when it runs counter-clockwise
// on the screen and scan-converted with a top-left fill rule. There is no lighting.

#include "imagemodel/image.h"
#include "raster/spancontext.h"
#include "scene3d/t3t/t3tobjects.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelp::gl::t3t {

// Drawing parameters and textures of one mesh layer and model.
class T3TRenderState {
public:
    explicit T3TRenderState(const Matrix4& matrix);

    // Inserts the pair unless the name is present already (the first image stays).
    void addTexture(const std::string& name, std::shared_ptr<kelp::image::Image> image);
    kelp::image::Image* findTexture(const std::string& name) const;
    SpanContext makeSpanContext(const kelp::image::Image& texture) const;

    // Model space to the target's homogeneous pixel space (x / w, y / w pixels, z / w depth).
    Matrix4 matrix;
    kelp::image::Image* target = nullptr;
    int32_t* depthPixels = nullptr;
    int32_t depthPitch = 0;
    int32_t depthWidth = 0;
    int32_t depthHeight = 0;
    bool depthTest = false;
    int32_t opacity = 255;
    bool bilinear = false;
    std::map<std::string, std::shared_ptr<kelp::image::Image>> textures;
    // The transformed vertices of the mesh being drawn; kept between draws so that painting
    // does not allocate once the largest mesh has been seen.
    std::vector<RasterVertex> transformed;
    // For measuring the pipeline's stages: when set, every triangle is drawn with this span
    // function in place of the one chosen from the formats. Null in normal use.
    SpanFunction spanOverride = nullptr;
};

// Min x, y, z and max x, y, z of the model's indexed points in model space; all zero for a
// model without indexed points.
struct ModelBounds {
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
};

// One triangle edge: its two ends and to - from in the six values.
struct TriangleEdge {
    const RasterVertex* from = nullptr;
    const RasterVertex* to = nullptr;
    RasterVertex delta;
};

ModelBounds computeModelBounds(const T3TModel& model);

// Draws every mesh of the model in list order. A depth buffer smaller than the target is
// refused: then nothing is drawn.
void drawT3TModel(T3TRenderState& state, const T3TModel& model);
void drawT3TMesh(T3TRenderState& state, const T3TMesh& mesh);
// Transforms the mesh's vertices into state.transformed; false when the mesh has none.
bool transformT3TMeshVertices(T3TRenderState& state, const T3TMesh& mesh);
void drawT3TSubset(const T3TSubset* subset, T3TRenderState& state, const T3TIndexBuffer* indices,
                   const std::vector<RasterVertex>& vertices);
void drawT3TTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                     const T3TRenderState& state, const kelp::image::Image& texture);
// True when the projected triangle (b, c, a) does not run clockwise on the screen (y down).
bool isTriangleCulled(const RasterVertex& b, const RasterVertex& c, const RasterVertex& a);
TriangleEdge makeTriangleEdge(const RasterVertex& from, const RasterVertex& to);
void rasterizeTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                       SpanFunction span, const SpanContext& context);

} // namespace kelp::gl::t3t
