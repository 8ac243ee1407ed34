/*
 * Implements a layer that shows one camera of the camera manager through numbered attributes.
 * setAttribute holds writes in a pending set. applyAttributes turns them into a camera id and a
 * partial Camera3DParams for the manager, and getAttribute returns a pending value first, else
 * reads the bound camera. Saving writes an 8-byte header and kRecordValues doubles taken through
 * getAttribute; loading passes them back through setAttribute and applyAttributes.
 */
#include "scene3d/camera3dlayer.h"

#include "layers/layermanager.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "raster/rastermath.h"

#include <cmath>
#include <cstring>

namespace nov {

namespace {

// One entry per camera attribute id, in id order from camattr::kCameraId, so
// cameraLayerAttributeInfo indexes it by id minus kCameraId.
const LayerAttributeInfo kCameraAttributes[] = {
    {"CAMERA_ID", true, 0, 1},
    {"VIEW_LEFT", false, 0, 1},
    {"VIEW_TOP", false, 0, 1},
    {"VIEW_WIDTH", false, 0, 1},
    {"VIEW_HEIGHT", false, 0, 1},
    {"FOV_Y", false, 0, 10},
    {"EYE_X", false, 0, 2048},
    {"EYE_Y", false, 0, 2048},
    {"EYE_Z", false, 0, 2048},
    {"RX", false, 0, 10},
    {"RY", false, 0, 10},
    {"RZ", false, 0, 10},
    {"ORX", false, 0, 10},
    {"ORY", false, 0, 10},
    {"ORZ", false, 0, 10},
    {"TARGET_X", false, 0, 2048},
    {"TARGET_Y", false, 0, 2048},
    {"TARGET_Z", false, 0, 2048},
    {"AUTO_ORIENT_MODE", true, 0, 1},
};

} // namespace

// The double's bit pattern is stored as one 64-bit value, not a converted number, and readDouble
// copies it back the same way.
void writeDouble(kelp::io::OutputStream& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    kelp::io::writeU64(out, bits);
}

double readDouble(kelp::io::InputStream& in) {
    const uint64_t bits = kelp::io::readU64(in);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

const LayerAttributeInfo* cameraLayerAttributeInfo(std::int32_t id) {
    if (id < camattr::kCameraId || id >= camattr::kCount) {
        return nullptr;
    }
    return &kCameraAttributes[id - camattr::kCameraId];
}

Camera3DLayer::Camera3DLayer(Camera3DManager* cameras) : cameras_(cameras) {}

double Camera3DLayer::getAttribute(std::int32_t id) {
    if (id < 0 || id >= camattr::kCount) {
        return 0;
    }
    // A value that is set but not yet applied is returned first, so a read right after
    // setAttribute sees the new value.
    if (pending_.isSet(id)) {
        return pending_.value(id);
    }
    if (id == camattr::kCameraId) {
        return cameraId_;
    }
    // Any other id below kViewLeft reads as 0.
    if (id < camattr::kViewLeft) {
        return 0;
    }
    std::shared_ptr<Camera3D> camera = cameras_ ? cameras_->findCamera(cameraId_) : nullptr;
    if (!camera) {
        return 0;
    }
    const Camera3D& c = *camera;
    switch (id) {
    case 25:
        return c.viewLeft;
    case 26:
        return c.viewTop;
    case 27:
        return c.viewWidth;
    case 28:
        return c.viewHeight;
    case 29:
        return c.fovY;
    case 30:
        return c.eyeX;
    case 31:
        return c.eyeY;
    case 32:
        return c.eyeZ;
    case 33:
        return c.rx;
    case 34:
        return c.ry;
    case 35:
        return c.rz;
    case 36:
        return c.orx;
    case 37:
        return c.ory;
    case 38:
        return c.orz;
    case 39:
        return c.targetX;
    case 40:
        return c.targetY;
    case 41:
        return c.targetZ;
    default:
        return c.autoOrientMode;
    }
}

void Camera3DLayer::setAttribute(std::int32_t id, double value) {
    pending_.set(id, value);
}

void Camera3DLayer::applyAttributes() {
    const CameraAttributeValues& p = pending_;
    // The camera id is taken before the parameters are built, so a change that sets both sends the
    // parameters to the new camera.
    if (p.isSet(camattr::kCameraId)) {
        cameraId_ = fromScenarioFloor(p.value(camattr::kCameraId));
    }
    Camera3DParams params;
    bool any = false;
    auto integer = [&](std::int32_t id, std::optional<int32_t>& field) {
        if (p.isSet(id)) {
            field = fromScenarioTrunc(p.value(id));
            any = true;
        }
    };
    auto real = [&](std::int32_t id, std::optional<float>& field) {
        if (p.isSet(id)) {
            field = kelp::gl::saturatingFloat(p.value(id));
            any = true;
        }
    };
    // Only attributes that were set fill their fields and the rest stay empty; any records whether
    // at least one was set.
    integer(25, params.viewLeft);
    integer(26, params.viewTop);
    integer(27, params.viewWidth);
    integer(28, params.viewHeight);
    real(29, params.fovY);
    real(30, params.eyeX);
    real(31, params.eyeY);
    real(32, params.eyeZ);
    real(33, params.rx);
    real(34, params.ry);
    real(35, params.rz);
    real(36, params.orx);
    real(37, params.ory);
    real(38, params.orz);
    real(39, params.targetX);
    real(40, params.targetY);
    real(41, params.targetZ);
    integer(42, params.autoOrientMode);
    // Pending values are dropped even when there is no manager, and a change of camera id alone
    // rebinds the layer without touching any camera.
    pending_.clear();
    if (any && cameras_ != nullptr) {
        cameras_->setCameraParams(cameraId_, params);
    }
}

void Camera3DLayer::save(kelp::io::OutputStream& out) {
    // Four tag bytes and then a zero 32-bit version, the pair that load reads back as two U32
    // values.
    uint8_t header[8] = {'C', 'a', 'm', 'r', 0, 0, 0, 0};
    out.write(header, 8);
    for (std::int32_t id = 0; id < kRecordValues; ++id) {
        // Values are read through getAttribute, so pending values are saved along with values read
        // from the bound camera.
        writeDouble(out, getAttribute(id));
    }
}

bool Camera3DLayer::load(kelp::io::InputStream& in) {
    const uint32_t tag = kelp::io::readU32(in);
    const uint32_t version = kelp::io::readU32(in);
    // A wrong tag or a version other than 0 rejects the record before any value is read, and
    // createLayerFromRecord then returns null.
    if (tag != kRecordTag || version != 0) {
        return false;
    }
    double values[kRecordValues];
    for (double& v : values) {
        v = readDouble(in);
    }
    // All stored values are staged and then applied together, so loading both sets the camera id
    // and sends its parameters to the camera manager.
    for (std::int32_t id = 0; id < kRecordValues; ++id) {
        setAttribute(id, values[id]);
    }
    applyAttributes();
    return true;
}

const LayerAttributeInfo* Camera3DLayer::getAttributeInfo(std::int32_t id) const {
    // Ids below kCameraId are the common layer attributes; negative ids and ids from kCount up get
    // null.
    if (id >= 0 && id < camattr::kCameraId) {
        return commonAttributeInfo(id);
    }
    return cameraLayerAttributeInfo(id);
}

std::shared_ptr<ManagedLayer> Camera3DLayerType::createLayer() {
    return std::make_shared<Camera3DLayer>(cameras_);
}

std::shared_ptr<ManagedLayer> Camera3DLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    auto layer = std::make_shared<Camera3DLayer>(cameras_);
    if (!layer->load(in)) {
        return nullptr;
    }
    return layer;
}

std::shared_ptr<Camera3DLayer> createCamera3DLayer(LayerManager& layers, std::int32_t layerId,
                                                   const CameraAttributeValues& values) {
    // The values are applied before the layer is placed, so the layer is already bound to its
    // camera when it is inserted.
    std::shared_ptr<ManagedLayer> created = layers.createLayer(Camera3DLayer::kTypeName);
    auto layer = std::dynamic_pointer_cast<Camera3DLayer>(created);
    if (!layer) {
        return nullptr;
    }
    values.applyTo(*layer);
    layer->applyAttributes();
    auto it = layers.findLayerPosition(layerId);
    // An unprotected layer already under the id is erased to make room; a protected one is kept,
    // and null is returned whenever addManagedLayer reports failure.
    if (it != layers.layersEnd() && !it->second->isProtected) {
        layers.eraseLayerAt(it);
    }
    if (!addManagedLayer(layers, layer, layerId)) {
        return nullptr;
    }
    return layer;
}

} // namespace nov
