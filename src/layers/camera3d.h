#pragma once

#include "raster/rastermath.h"

#include <array>
#include <cstdint>
#include <memory>

namespace nov {

// A scenario 3D camera as the image transforms see it: its eye position and its rotation (the
// upper-left 3x3 of the matrix).
class Camera3D {
public:
    virtual ~Camera3D() = default;
    virtual std::array<float, 3> eyePosition() const = 0;
    virtual kelp::gl::Matrix4 rotationMatrix() const = 0;
};

// Told by the camera manager when the camera it is registered for changes.
class Camera3DListener {
public:
    virtual ~Camera3DListener() = default;
    virtual void onCameraChanged() = 0;
};

// The scenario's cameras by id, as the layers use them; the 3D scene subsystem implements it.
class Camera3DManager {
public:
    virtual ~Camera3DManager() = default;
    // The camera, or null.
    virtual std::shared_ptr<Camera3D> findCamera(std::int32_t id) = 0;
    // The camera's view matrix; the identity when there is no such camera.
    virtual kelp::gl::Matrix4 getViewMatrix(std::int32_t id) = 0;
    // Adds the listener to the camera id's list (moving it to the end when present).
    virtual void addListener(std::int32_t id, Camera3DListener* listener) = 0;
    virtual void removeListener(std::int32_t id, Camera3DListener* listener) = 0;
};

// The 3x3 rotation (rows in order) whose third row is the unit vector from b to a, whose first
// row is the normalised cross product of that direction with (0, -1, 0) and whose second row
// is the cross product of the direction with the first row. When the points coincide within
// 1e-6 in x and z: the identity when they also coincide in y; else the rows (1, 0, 0),
// (0, 0, 1), (0, -1, 0) when a is above b (smaller y), and (1, 0, 0), (0, 0, -1), (0, 1, 0)
// otherwise.
std::array<float, 9> makeLookAtRotation(const std::array<float, 3>& a,
                                        const std::array<float, 3>& b);

} // namespace nov
