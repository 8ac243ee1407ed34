#pragma once

// The mesh layer: shows a 3D model from a "mesh3d" resource, placed in 3D space by its
// attributes and seen through one of the scenario cameras. Its bounds are the screen rectangle
// of the model's box; it paints with the software mesh renderer, depth-tested against the other
// 3D content of the same canvas unless told otherwise. Saved as "M3DL", version 0, then
// attributes 0 to 72 as doubles.

#include "layers/camera3d.h"
#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"
#include "scene3d/attributevalueset.h"
#include "scene3d/meshrenderer.h"
#include "screen/inputablecomponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace nov {

class LayerManager;
class QelReader;

namespace meshattr {
inline constexpr std::int32_t kInterpolation = 29;
inline constexpr std::int32_t kCameraId = 45;
inline constexpr std::int32_t kX = 46; // X, Y, Z
inline constexpr std::int32_t kMx = 49;
inline constexpr std::int32_t kLx = 52;
inline constexpr std::int32_t kSox = 55;
inline constexpr std::int32_t kSx = 58;
inline constexpr std::int32_t kRx = 61;
inline constexpr std::int32_t kOrx = 64;
inline constexpr std::int32_t kAutoOrient = 67;
inline constexpr std::int32_t kAutoZEnabled = 68;
inline constexpr std::int32_t kAutoZMin = 69;
inline constexpr std::int32_t kAutoZMax = 70;
inline constexpr std::int32_t kDepthTestEnabled = 71;
inline constexpr std::int32_t kMeshSrc = 72;
inline constexpr std::int32_t kCount = 73;
} // namespace meshattr

using MeshAttributeValues = AttributeValueSet<73>;

class Mesh3DLayer : public kelp::imagecompo::InputableComponent,
                    public kelp::animation::AnimationTargetElement,
                    public ManagedLayer,
                    public Camera3DListener {
public:
    static constexpr const char* kTypeName = "Mesh3DLayer";
    static constexpr uint32_t kRecordTag = 0x4C44334Du; // "M3DL"

    Mesh3DLayer(const QelReader* reader, Camera3DManager* cameras);
    ~Mesh3DLayer() override;

    void paintSelf(kelp::screen2d::Canvas& canvas) override;

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;

    const char* getTypeName() const override { return kTypeName; }
    kelp::imagecompo::Component* getComponent() override { return this; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    void save(kelp::io::OutputStream& out) override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    void onCameraChanged() override { updateProjection(); }

    // Reads the record into this layer and applies it: false for a foreign tag or version; a
    // short record raises kelp::io::IOFormatException.
    bool load(kelp::io::InputStream& in);

    void setCameraId(std::int32_t id);
    // Loads the model of the resource; a resource that gives no model changes nothing.
    void setMeshSource(std::int32_t index);
    // Recomputes the model-view matrix and the bounds.
    void updateProjection();

    std::int32_t cameraId() const { return cameraId_; }
    std::int32_t meshSource() const { return meshSource_; }
    std::int32_t opacity() const { return opacity_; }
    bool isListening() const { return listening_; }
    const kelp::gl::Matrix4& modelViewMatrix() const { return modelView_; }
    const std::shared_ptr<kelp::gl::t3t::T3TModel>& model() const { return model_; }
    const std::shared_ptr<kelp::gl::t3t::T3TRenderState>& renderState() const { return state_; }

private:
    void applyComponentAttributes();

    const QelReader* reader_;
    Camera3DManager* cameras_;
    MeshAttributeValues pending_;
    std::int32_t blendMode_ = 0;
    std::int32_t opacity_ = 255;
    std::int32_t interpolation_ = 0;
    bool listening_ = false;
    std::int32_t cameraId_ = 0;
    // X, Y, Z, MX, MY, MZ, LX, LY, LZ, SOX, SOY, SOZ, SX, SY, SZ, RX, RY, RZ, ORX, ORY, ORZ:
    // attributes 46 to 66 in order.
    std::array<float, 21> place_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    std::int32_t autoOrient_ = 0;
    std::int32_t autoZEnabled_ = 0;
    std::int32_t autoZMin_ = 0;
    std::int32_t autoZMax_ = 1073741823;
    std::int32_t depthTestEnabled_ = 1;
    kelp::gl::Matrix4 modelView_;
    std::int32_t meshSource_ = -1;
    std::shared_ptr<kelp::gl::t3t::T3TModel> model_;
    std::shared_ptr<kelp::gl::t3t::T3TRenderState> state_;
    kelp::gl::t3t::ModelBounds bounds_;
};

class Mesh3DLayerType : public ManagedLayerType {
public:
    Mesh3DLayerType(const QelReader* reader, Camera3DManager* cameras)
        : reader_(reader), cameras_(cameras) {}
    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return Mesh3DLayer::kTypeName; }

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
};

// The description of mesh layer attributes 29 and 45 to 72; null for other ids.
const LayerAttributeInfo* meshLayerAttributeInfo(std::int32_t id);

// The texture of a material: the image resource of that name, or null.
std::shared_ptr<kelp::image::Image> loadMaterialTexture(const std::string& name,
                                                        const QelReader* reader);

// Creates a mesh layer with the given values (the initial ones filled in where not given),
// adds it under layerId replacing an unprotected layer there, and attaches its component under
// the parent layer; null when it cannot be made or the id is held by a protected layer.
std::shared_ptr<Mesh3DLayer> createMesh3DLayer(LayerManager& layers, std::int32_t layerId,
                                               std::int32_t parentLayerId,
                                               MeshAttributeValues values);

} // namespace nov
