/*
 * Turns tagged command arguments into changes to cameras and camera layers. Each handler reads
 * tags until the end marker, keeps the tags it knows, steps past the rest with evaluateVoid, and
 * acts only when a target id was read. Camera commands go straight to the shared camera manager.
 * Layer commands collect attribute values and pass them to a Camera3DLayer through setAttribute
 * and then applyAttributes.
 */
#include "scene3d/camera3dcmdexecutor.h"

#include "enginecore/idflagarguments.h"
#include "layers/camera3d.h"
#include "layers/layermanager.h"
#include "raster/rastermath.h"
#include "scene3d/camera3dlayer.h"

#include <optional>

namespace nov {

namespace {
// Layer commands carry attribute id n under tag n + 16, so tags 16 to 58 cover ids 0 to 42; tag
// 41, for example, sets attribute 25.
constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kLastCameraAttributeTag = 58;
// Size of the variable array in onGetCamera: tags 1 to 18 index it directly and slot 0 stays
// unused.
constexpr std::uint8_t kCameraTagCount = 19;
constexpr std::uint8_t kExistsTag = 32;
} // namespace

const CodeCmdEntry<Camera3DCmdExecutor> Camera3DCmdExecutor::kCommandTable[] = {
    {192, false, &Camera3DCmdExecutor::onSetCamera},
    {193, false, &Camera3DCmdExecutor::onDeleteCamera},
    {194, false, &Camera3DCmdExecutor::onGetCamera},
    {0, false, nullptr},
};

Camera3DCmdExecutor::Camera3DCmdExecutor(std::shared_ptr<Camera3DManager> cameras)
    : cameras_(std::move(cameras)) {}

void Camera3DCmdExecutor::onSetCamera() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    Camera3DParams params;
    // These pointers are in tag order: tag 5 lands in reals[0], fovY, and tag 17 in reals[12],
    // targetZ.
    std::optional<float>* reals[] = {&params.fovY,   &params.eyeX, &params.eyeY,    &params.eyeZ,
                                     &params.rx,     &params.ry,   &params.rz,      &params.orx,
                                     &params.ory,    &params.orz,  &params.targetX, &params.targetY,
                                     &params.targetZ};
    std::optional<std::int32_t>* viewport[] = {&params.viewLeft, &params.viewTop, &params.viewWidth,
                                               &params.viewHeight};
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        // A repeated tag overwrites the earlier value, and parameters whose tags never appear stay
        // empty optionals in params.
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag >= 1 && tag <= 4) {
            *viewport[tag - 1] = code.evaluateInt();
        } else if (tag >= 5 && tag <= 17) {
            *reals[tag - 5] = kelp::gl::saturatingFloat(code.evaluateReal());
        } else if (tag == 18) {
            params.autoOrientMode = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (!id || !cameras_) {
        return;
    }
    // A missing camera is first made with defaults, so the parameters are always set on a camera
    // that exists.
    if (!cameras_->findCamera(*id)) {
        cameras_->createDefaultCamera(*id);
    }
    cameras_->setCameraParams(*id, params);
}

void Camera3DCmdExecutor::onDeleteCamera() {
    // Both parts can run in one command: the camera under the id is cleared first, and an unknown
    // id is skipped; then all cameras are reset when the flag is true.
    const IdFlagArguments a = readIdFlagArguments(reader(), false); // flag: reset every camera
    if (!cameras_) {
        return;
    }
    if (a.id) {
        if (Camera3DManager::CameraEntry* entry = cameras_->findEntry(*a.id)) {
            cameras_->clearCamera(*entry);
        }
    }
    if (a.flag) {
        cameras_->resetCameras();
    }
}

void Camera3DCmdExecutor::onGetCamera() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<drovm::ElementRef> variables[kCameraTagCount];
    std::optional<drovm::ElementRef> exists;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag >= 1 && tag < kCameraTagCount) {
            // Only the reference is kept here; nothing is written until every argument is read and
            // the camera has been looked up.
            variables[tag].emplace(readReferenceArgument(code));
        } else if (tag == kExistsTag) {
            exists.emplace(readReferenceArgument(code));
        } else {
            code.evaluateVoid();
        }
    }
    if (!id) {
        return;
    }
    // With no manager or no camera under the id, every requested variable is still written, with
    // zero, and the exists variable gets false.
    std::shared_ptr<Camera3D> camera = cameras_ ? cameras_->findCamera(*id) : nullptr;
    const Camera3D* c = camera.get();
    const std::int32_t ints[5] = {c ? c->viewLeft : 0, c ? c->viewTop : 0, c ? c->viewWidth : 0,
                                  c ? c->viewHeight : 0, c ? c->autoOrientMode : 0};
    const float reals[13] = {
        c ? c->fovY : 0,    c ? c->eyeX : 0,    c ? c->eyeY : 0,   c ? c->eyeZ : 0, c ? c->rx : 0,
        c ? c->ry : 0,      c ? c->rz : 0,      c ? c->orx : 0,    c ? c->ory : 0,  c ? c->orz : 0,
        c ? c->targetX : 0, c ? c->targetY : 0, c ? c->targetZ : 0};
    // Tags 1 to 4 take ints[0..3], tags 5 to 17 take reals[tag - 5], and tag 18 takes ints[4], the
    // auto-orient mode; tag 9, for example, gets reals[4], rx, widened to double.
    for (std::uint8_t tag = 1; tag < kCameraTagCount; ++tag) {
        if (!variables[tag]) {
            continue;
        }
        if (tag <= 4) {
            variables[tag]->setInt(ints[tag - 1]);
        } else if (tag <= 17) {
            variables[tag]->setReal(double(reals[tag - 5]));
        } else {
            variables[tag]->setInt(ints[4]);
        }
    }
    if (exists) {
        exists->setBool(c != nullptr);
    }
}

// ---- camera layers

const CodeCmdEntry<Camera3DLayerCmdExecutor> Camera3DLayerCmdExecutor::kCommandTable[] = {
    {196, false, &Camera3DLayerCmdExecutor::onCreate},
    {197, false, &Camera3DLayerCmdExecutor::onChange},
    {0, false, nullptr},
};

Camera3DLayerCmdExecutor::Camera3DLayerCmdExecutor(std::shared_ptr<LayerManager> layers)
    : layers_(std::move(layers)) {}

namespace {

// Returns the layer id from tag 0, or empty when that tag is missing; a later tag for the same
// attribute replaces the earlier value.
std::optional<std::int32_t> readCameraLayerArguments(CodeReader& code,
                                                     CameraAttributeValues& values) {
    std::optional<std::int32_t> id;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag >= kFirstAttributeTag && tag <= kLastCameraAttributeTag) {
            values.set(tag - kFirstAttributeTag, code.evaluateReal());
        } else {
            code.evaluateVoid();
        }
    }
    return id;
}

} // namespace

void Camera3DLayerCmdExecutor::onCreate() {
    CameraAttributeValues values;
    const std::optional<std::int32_t> id = readCameraLayerArguments(reader(), values);
    // Without tag 0 or a layer manager, no layer is created.
    if (id && layers_) {
        createCamera3DLayer(*layers_, *id, values);
    }
}

void Camera3DLayerCmdExecutor::onChange() {
    CameraAttributeValues values;
    const std::optional<std::int32_t> id = readCameraLayerArguments(reader(), values);
    if (!id || !layers_) {
        return;
    }
    // If the id names a layer of another kind, or no layer at all, the command does nothing.
    auto* layer = dynamic_cast<Camera3DLayer*>(layers_->findLayer(*id).get());
    if (layer == nullptr) {
        return;
    }
    // Values are only staged by setAttribute; they take effect in applyAttributes, which also
    // sends any camera parameters to the camera manager.
    values.applyTo(*layer);
    layer->applyAttributes();
}

} // namespace nov
