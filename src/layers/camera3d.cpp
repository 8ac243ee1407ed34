/*
 * Builds a scenario camera's matrices from its parameters, reads and writes its 72-byte record,
 * and keeps cameras by id in a manager. A camera holds its parameters as public fields;
 * computeMatrices derives worldToCamera and screenMatrix from them and must run again after any
 * change, which setCameraParams does when some value differs. The manager's map holds, per id, a
 * camera and its listeners. Each setCamera, each clearCamera of a present camera and each
 * effective setCameraParams tells that id's listeners. Save data is a count, then an id and a
 * record for each present camera, written as little-endian 32-bit words.
 */
#include "layers/camera3d.h"

#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "raster/rastermath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nov {

// Example: 90 degrees gives about 1.5707964.
float degreesToRadians(float degrees) {
    return float(double(degrees) * 3.1415927410125732 / 180.0);
}

int32_t fromScenarioFloor(double value) {
    return kelp::gl::saturatingFloor(value);
}

int32_t fromScenarioTrunc(double value) {
    return kelp::gl::saturatingTrunc(value);
}

namespace {

// Copies the four bytes of an int32, uint32 or float and writes them low byte first whatever the
// host order; for example, the int 1 becomes 01 00 00 00.
void writeRaw32(kelp::io::OutputStream& out, const void* value) {
    uint8_t bytes[4];
    uint32_t word;
    std::memcpy(&word, value, 4);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(word >> (8 * i));
    }
    out.write(bytes, 4);
}

// The 32 bits of readU32 reinterpreted as a signed value.
int32_t readInt32(kelp::io::InputStream& in) {
    return int32_t(kelp::io::readU32(in));
}

// Reuses the bits of the word as a float, the inverse of writeRaw32 for floats.
float readFloat(kelp::io::InputStream& in) {
    const uint32_t word = kelp::io::readU32(in);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// True only when all 16 entries are neither infinite nor NaN.
bool isFiniteMatrix(const Matrix4& m) {
    for (float v : m.m) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Both matrices are zeroed before computeMatrices, which fully sets worldToCamera and, for a
// degenerate camera, leaves screenMatrix at zeros.
Camera3D::Camera3D(Camera3DViewport viewport, float fovY_, Camera3DPoint eye, float rx_, float ry_,
                   float rz_, float orx_, float ory_, float orz_, Camera3DPoint target,
                   int32_t autoOrientMode_)
    : viewLeft(viewport.left), viewTop(viewport.top), viewWidth(viewport.width),
      viewHeight(viewport.height), fovY(fovY_), eyeX(eye.x), eyeY(eye.y), eyeZ(eye.z), rx(rx_),
      ry(ry_), rz(rz_), orx(orx_), ory(ory_), orz(orz_), targetX(target.x), targetY(target.y),
      targetZ(target.z), autoOrientMode(autoOrientMode_) {
    std::fill(std::begin(worldToCamera.m), std::end(worldToCamera.m), 0.0f);
    std::fill(std::begin(screenMatrix.m), std::end(screenMatrix.m), 0.0f);
    computeMatrices();
}

void Camera3D::computeMatrices() {
    using kelp::gl::Matrix3;
    // A point is turned by rz first and by orx last.
    const Matrix3 steps[6] = {
        Matrix3::rotationZ(degreesToRadians(rz)),  Matrix3::rotationY(degreesToRadians(ry)),
        Matrix3::rotationX(degreesToRadians(rx)),  Matrix3::rotationZ(degreesToRadians(orz)),
        Matrix3::rotationY(degreesToRadians(ory)), Matrix3::rotationX(degreesToRadians(orx)),
    };
    // r is the product steps[0] * steps[1] * ... * steps[5], built one factor at a time.
    Matrix3 r = steps[0];
    for (int i = 1; i < 6; ++i) {
        Matrix3 next;
        Matrix3::multiply(next, r, steps[i]);
        r = next;
    }
    // Mode 1 combines the rotation that looks from the eye to the target with the angle rotation;
    // any other mode uses the angles alone.
    if (autoOrientMode == 1) {
        const Matrix3 look = makeLookAtRotation(Camera3DPoint{targetX, targetY, targetZ},
                                                Camera3DPoint{eyeX, eyeY, eyeZ});
        Matrix3::multiplySafe(r, look, r);
    }

    // With row vectors, camera coordinate j of a world point p is (p - eye) dotted with r.at(j,
    // 0..2); the translation row 12 to 14 subtracts the eye's part, so the eye maps to the origin.
    Matrix4& v = worldToCamera;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            v.m[4 * row + column] = r.at(column, row);
        }
        v.m[4 * row + 3] = 0;
    }
    for (int j = 0; j < 3; ++j) {
        const float dot = eyeX * r.at(j, 0) + eyeY * r.at(j, 1) + eyeZ * r.at(j, 2);
        v.m[12 + j] = -dot;
    }
    v.m[15] = 1;

    // The fov test is written with negations so that a NaN field of view also counts as
    // degenerate.
    const bool degenerate = viewWidth <= 0 || viewHeight <= 0 || !(fovY > 0.0f) || !(fovY < 180.0f);
    if (degenerate) {
        std::fill(std::begin(screenMatrix.m), std::end(screenMatrix.m), 0.0f);
        return;
    }
    const float w = float(viewWidth);
    const float h = float(viewHeight);
    // The aspect is height over width; for example, 640 by 480 gives 0.75.
    const Matrix4 projection = makePerspectiveMatrix(degreesToRadians(fovY), h / w, kNear, kFar);
    // Maps projected x and y from -1..1 to pixels. Example: left 0, width 640 sends x -1 to 0 and
    // x 1 to 640; y -1 goes to top and y 1 to top + height.
    Matrix4 viewport;
    std::fill(std::begin(viewport.m), std::end(viewport.m), 0.0f);
    viewport.m[0] = w / 2;
    viewport.m[5] = h / 2;
    viewport.m[10] = 1;
    viewport.m[12] = float(viewLeft) + w / 2;
    viewport.m[13] = float(viewTop) + h / 2;
    viewport.m[15] = 1;
    Matrix4 cameraProjection;
    // Composed as world-to-camera, then projection, then viewport, so one matrix takes world
    // points to screen pixels.
    kelp::gl::multiplyMatrix(cameraProjection, worldToCamera, projection);
    kelp::gl::multiplyMatrix(screenMatrix, cameraProjection, viewport);
    // Huge or overflowing parameters can still yield infinities or NaN; such a camera is treated
    // like a degenerate one.
    if (!isFiniteMatrix(screenMatrix)) {
        std::fill(std::begin(screenMatrix.m), std::end(screenMatrix.m), 0.0f);
    }
}

// Four ints, thirteen floats and the mode: 18 words of 4 bytes, the 72 of kRecordBytes.
void Camera3D::write(kelp::io::OutputStream& out) const {
    const int32_t ints[4] = {viewLeft, viewTop, viewWidth, viewHeight};
    for (const int32_t& v : ints) {
        writeRaw32(out, &v);
    }
    const float floats[13] = {fovY, eyeX, eyeY, eyeZ,    rx,      ry,     rz,
                              orx,  ory,  orz,  targetX, targetY, targetZ};
    for (const float& v : floats) {
        writeRaw32(out, &v);
    }
    writeRaw32(out, &autoOrientMode);
}

// Reads in write's order: f[0] is fovY, f[1..3] the eye, f[4..6] rx to rz, f[7..9] orx to orz,
// f[10..12] the target. Separate statements keep the read order fixed.
std::shared_ptr<Camera3D> Camera3D::read(kelp::io::InputStream& in) {
    Camera3DViewport viewport;
    viewport.left = readInt32(in);
    viewport.top = readInt32(in);
    viewport.width = readInt32(in);
    viewport.height = readInt32(in);
    float f[13];
    for (float& v : f) {
        v = readFloat(in);
    }
    const int32_t mode = readInt32(in);
    return std::make_shared<Camera3D>(viewport, f[0], Camera3DPoint{f[1], f[2], f[3]}, f[4], f[5],
                                      f[6], f[7], f[8], f[9], Camera3DPoint{f[10], f[11], f[12]},
                                      mode);
}

// 0.2637... radians is half of the 30.2209-degree field of view, so the eye stands where the
// viewport's half height spans half the view at z = 0. Example: height 480 gives half 240, tangent
// about 0.270 and distance about 889, with the eye at (centre, -889) looking at (centre, 0) in
// mode 1.
std::shared_ptr<Camera3D> makeDefaultCamera(Camera3DViewport viewport) {
    const float fov = 30.2209f;
    const float half = float(viewport.height) / 2;
    const float tangent = float(std::tan(0.2637270987033844));
    const float distance = half / tangent;
    const float centreX = float(viewport.left) + float(viewport.width) / 2;
    const float centreY = float(viewport.top) + half;
    return std::make_shared<Camera3D>(viewport, fov, Camera3DPoint{centreX, centreY, -distance}, 0,
                                      0, 0, 0, 0, 0, Camera3DPoint{centreX, centreY, 0}, 1);
}

// Forward is the unit vector from from to to, right is the horizontal (fz, 0, -fx) scaled to unit
// length, and up is forward cross right. Example: from the origin to (0, 0, 1) gives the rows
// (1,0,0), (0,1,0) and (0,0,1).
Matrix3 makeLookAtRotation(const Camera3DPoint& to, const Camera3DPoint& from) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float dz = to.z - from.z;
    Matrix3 out;
    const float tiny = 0.000001f;
    // A straight vertical view has no horizontal part for right, so fixed rows are used; forward
    // is (0, -1, 0) or (0, 1, 0). Equal points return out as constructed.
    if (std::fabs(dx) < tiny && std::fabs(dz) < tiny) {
        if (std::fabs(dy) < tiny) {
            return out;
        }
        if (dy < 0) {
            Matrix3::set(out, 1, 0, 0, 0, 0, 1, 0, -1, 0);
        } else {
            Matrix3::set(out, 1, 0, 0, 0, 0, -1, 0, 1, 0);
        }
        return out;
    }
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float fx = dx / length;
    const float fy = dy / length;
    const float fz = dz / length;
    const float rLength = std::sqrt(fz * fz + fx * fx);
    const float rx = fz / rLength;
    const float ry = 0;
    const float rz = -fx / rLength;
    const float ux = fy * rz - fz * ry;
    const float uy = fz * rx - fx * rz;
    const float uz = fx * ry - fy * rx;
    Matrix3::set(out, rx, ry, rz, ux, uy, uz, fx, fy, fz);
    return out;
}

Matrix4 makePerspectiveMatrix(float fovRadians, float aspect, float near, float far) {
    // k is the cotangent of half the field of view. With m[11] = 1, w is the camera z, and z' = (z
    // - near) * far / (far - near), so z' / w is 0 at near and 1 at far.
    const float k = float(1.0 / std::tan(double(fovRadians) * 0.5));
    Matrix4 out;
    std::fill(std::begin(out.m), std::end(out.m), 0.0f);
    out.m[0] = k * aspect;
    out.m[5] = k;
    out.m[10] = far / (far - near);
    out.m[11] = 1;
    out.m[14] = -near * far / (far - near);
    return out;
}

// ---- manager

Camera3DManager::Camera3DManager(int32_t screenWidth, int32_t screenHeight)
    : screenWidth_(screenWidth), screenHeight_(screenHeight) {
    // The constructor ends with camera 0 present, through reset.
    reset();
}

// Listeners go with their entries, so createDefaultCamera notifies nobody here.
bool Camera3DManager::reset() {
    cameras_.clear();
    createDefaultCamera(0);
    return true;
}

// Entries that hold only listeners are neither counted nor written, so the count always matches
// the records that follow.
void Camera3DManager::save(kelp::io::OutputStream& out) {
    uint32_t count = 0;
    for (const auto& [id, entry] : cameras_) {
        if (entry.camera) {
            ++count;
        }
    }
    writeRaw32(out, &count);
    for (const auto& [id, entry] : cameras_) {
        if (entry.camera) {
            writeRaw32(out, &id);
            entry.camera->write(out);
        }
    }
}

// Every entry and its listeners are dropped first, and camera 0 exists afterwards only if the data
// holds it. A count of 0 or less reads no records.
bool Camera3DManager::load(kelp::io::InputStream& in) {
    cameras_.clear();
    const int32_t count = readInt32(in);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = readInt32(in);
        setCamera(id, Camera3D::read(in));
    }
    return true;
}

std::shared_ptr<Camera3D> Camera3DManager::findCamera(int32_t id) const {
    auto it = cameras_.find(id);
    return it == cameras_.end() ? nullptr : it->second.camera;
}

Matrix4 Camera3DManager::getViewMatrix(int32_t id) const {
    auto camera = findCamera(id);
    return camera ? camera->screenMatrix : Matrix4{};
}

Camera3DManager::CameraEntry* Camera3DManager::findEntry(int32_t id) {
    auto it = cameras_.find(id);
    return it == cameras_.end() ? nullptr : &it->second;
}

// The entry is created even for a null listener. A listener already present is moved to the end,
// so a list never holds it twice.
void Camera3DManager::addListener(int32_t id, Camera3DListener* listener) {
    CameraEntry& entry = cameras_[id];
    if (listener == nullptr) {
        return;
    }
    auto& list = entry.listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    list.push_back(listener);
}

void Camera3DManager::removeListener(int32_t id, Camera3DListener* listener) {
    if (CameraEntry* entry = findEntry(id)) {
        auto& list = entry->listeners;
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    }
}

void Camera3DManager::notify(int32_t id) {
    // A listener may register or unregister listeners while it is told: walk a copy and skip
    // those that left in the meantime.
    CameraEntry* entry = findEntry(id);
    if (entry == nullptr) {
        return;
    }
    const std::vector<Camera3DListener*> listeners = entry->listeners;
    for (Camera3DListener* listener : listeners) {
        // The entry is looked up again because a listener may have erased it, for example through
        // reset.
        entry = findEntry(id);
        if (entry == nullptr) {
            return;
        }
        const auto& current = entry->listeners;
        if (std::find(current.begin(), current.end(), listener) != current.end()) {
            listener->onCameraChanged();
        }
    }
}

// Creates the entry if missing and notifies even when the camera is the same object or null.
void Camera3DManager::setCamera(int32_t id, std::shared_ptr<Camera3D> camera) {
    cameras_[id].camera = std::move(camera);
    notify(id);
}

// The entry and its listeners stay; only the camera goes. The id is found by the entry's address
// so that its listeners can be told.
void Camera3DManager::clearCamera(CameraEntry& entry) {
    if (!entry.camera) {
        return;
    }
    entry.camera.reset();
    for (const auto& [id, candidate] : cameras_) {
        if (&candidate == &entry) {
            notify(id);
            return;
        }
    }
}

void Camera3DManager::resetCameras() {
    // The ids are copied first because notify can let listeners change the map while it is walked.
    std::vector<int32_t> ids;
    for (const auto& [id, entry] : cameras_) {
        ids.push_back(id);
    }
    for (int32_t id : ids) {
        if (CameraEntry* entry = findEntry(id)) {
            clearCamera(*entry);
        }
    }
    createDefaultCamera(0);
}

void Camera3DManager::createDefaultCamera(int32_t id) {
    setCamera(id, makeDefaultCamera(Camera3DViewport{0, 0, screenWidth_, screenHeight_}));
}

void Camera3DManager::setCameraParams(int32_t id, const Camera3DParams& p) {
    // cameras_[id] leaves an empty entry behind for an unknown id, then returns.
    Camera3D* camera = cameras_[id].camera.get();
    if (camera == nullptr) {
        return;
    }
    // A given value marks the camera changed when it differs; NaN never equals itself, so a NaN
    // value always does.
    auto store = [camera](auto& field, const auto& value) {
        if (value) {
            if (!(field == *value)) {
                camera->changed = true;
            }
            field = *value;
        }
    };
    store(camera->viewLeft, p.viewLeft);
    store(camera->viewTop, p.viewTop);
    store(camera->viewWidth, p.viewWidth);
    store(camera->viewHeight, p.viewHeight);
    store(camera->fovY, p.fovY);
    store(camera->eyeX, p.eyeX);
    store(camera->eyeY, p.eyeY);
    store(camera->eyeZ, p.eyeZ);
    store(camera->rx, p.rx);
    store(camera->ry, p.ry);
    store(camera->rz, p.rz);
    store(camera->orx, p.orx);
    store(camera->ory, p.ory);
    store(camera->orz, p.orz);
    store(camera->targetX, p.targetX);
    store(camera->targetY, p.targetY);
    store(camera->targetZ, p.targetZ);
    store(camera->autoOrientMode, p.autoOrientMode);
    // changed starts true on a new camera, so its first call recomputes and notifies even when no
    // value differs.
    if (camera->changed) {
        camera->computeMatrices();
        camera->changed = false;
        notify(id);
    }
}

} // namespace nov
