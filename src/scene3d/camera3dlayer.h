#pragma once

// The camera layer: a layer without a component that shows one scenario camera's parameters as
// numbered attributes (24 CAMERA_ID, 25 to 42 the camera's values), so that attribute
// animations move cameras. It stores only which camera it controls; the camera's values live
// in the camera manager. Saved as "Camr", version 0, then attributes 0 to 24 as doubles.

#include "layers/camera3d.h"
#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"
#include "scene3d/attributevalueset.h"

#include <cstdint>
#include <memory>

namespace nov {

class LayerManager;

namespace camattr {
inline constexpr std::int32_t kCameraId = 24;
inline constexpr std::int32_t kViewLeft = 25;
inline constexpr std::int32_t kViewTop = 26;
inline constexpr std::int32_t kViewWidth = 27;
inline constexpr std::int32_t kViewHeight = 28;
inline constexpr std::int32_t kFovY = 29;
inline constexpr std::int32_t kEyeX = 30;
inline constexpr std::int32_t kTargetX = 39;
inline constexpr std::int32_t kAutoOrientMode = 42;
inline constexpr std::int32_t kCount = 43;
} // namespace camattr

using CameraAttributeValues = AttributeValueSet<43>;

class Camera3DLayer : public kelp::animation::AnimationTargetElement, public ManagedLayer {
public:
    static constexpr const char* kTypeName = "Camera3DLayer";
    static constexpr uint32_t kRecordTag = 0x726D6143u; // "Camr"
    static constexpr int32_t kRecordValues = 25;

    explicit Camera3DLayer(Camera3DManager* cameras);

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    // Takes a pending CAMERA_ID, then hands the pending camera values (integers truncated)
    // to the camera manager in one call; all pending values are dropped.
    void applyAttributes() override;

    const char* getTypeName() const override { return kTypeName; }
    kelp::imagecompo::Component* getComponent() override { return nullptr; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    void save(kelp::io::OutputStream& out) override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    // Reads the record into this layer and applies it: false for a foreign tag or version;
    // a short record raises kelp::io::IOFormatException.
    bool load(kelp::io::InputStream& in);

    std::int32_t cameraId() const { return cameraId_; }

private:
    CameraAttributeValues pending_;
    Camera3DManager* cameras_;
    std::int32_t cameraId_ = 0;
};

class Camera3DLayerType : public ManagedLayerType {
public:
    explicit Camera3DLayerType(Camera3DManager* cameras) : cameras_(cameras) {}
    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return Camera3DLayer::kTypeName; }

private:
    Camera3DManager* cameras_;
};

// The description of camera layer attributes 24 to 42; null for other ids.
const LayerAttributeInfo* cameraLayerAttributeInfo(std::int32_t id);

// Creates a camera layer with the given values applied and adds it under layerId, replacing an
// unprotected layer there; null when it cannot be made or the id is held by a protected layer.
std::shared_ptr<Camera3DLayer> createCamera3DLayer(LayerManager& layers, std::int32_t layerId,
                                                   const CameraAttributeValues& values);

// Writes and reads a double as its 8 little-endian bytes.
void writeDouble(kelp::io::OutputStream& out, double value);
double readDouble(kelp::io::InputStream& in);

} // namespace nov
