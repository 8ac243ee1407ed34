#pragma once

// Scenario cameras: a viewport on the screen, a vertical field of view, an eye point, two sets
// of rotation angles and a target, from which a camera derives its world-to-camera matrix and
// its screen matrix (world coordinates straight to screen pixels, with perspective). The
// manager keeps cameras under scenario ids, tells listeners about changes and saves the cameras
// in game save data. Camera 0 always exists and shows the plane z = 0 at one pixel per unit.

#include "layers/matrixops.h"
#include "scenario/contextholder.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nov {

using kelp::gl::Matrix3;
using kelp::gl::Matrix4;
using kelp::gl::Vec4;

// Degrees to radians: the angle times pi (as a float) over 180, formed in double precision.
float degreesToRadians(float degrees);

// A float to int32 conversion defined for every input: NaN gives 0, values beyond the int32
// range saturate. fromScenarioFloor rounds down first, fromScenarioTrunc towards zero.
int32_t fromScenarioFloor(double value);
int32_t fromScenarioTrunc(double value);

struct Camera3DPoint {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct Camera3DViewport {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class Camera3D {
public:
    static constexpr float kNear = 30.0f;
    static constexpr float kFar = 30000.0f;
    // The values of one save record after the camera id.
    static constexpr uint32_t kRecordBytes = 72;

    Camera3D(Camera3DViewport viewport, float fovY, Camera3DPoint eye, float rx, float ry, float rz,
             float orx, float ory, float orz, Camera3DPoint target, int32_t autoOrientMode);

    // Derives worldToCamera and screenMatrix from the parameters. A viewport without area or a
    // field of view outside (0, 180) degrees sees nothing: its screen matrix is all zeros.
    void computeMatrices();

    // The 18 values of the save record after the id, 4 raw bytes each.
    void write(kelp::io::OutputStream& out) const;
    // Reads the 18 values (a short read raises kelp::io::IOFormatException).
    static std::shared_ptr<Camera3D> read(kelp::io::InputStream& in);

    // The eye point, and the world-to-camera matrix whose upper-left 3x3, transposed, is the
    // camera's own rotation (what the image transforms face the camera with).
    std::array<float, 3> eyePosition() const { return {eyeX, eyeY, eyeZ}; }
    const Matrix4& rotationMatrix() const { return worldToCamera; }

    bool changed = true;
    int32_t viewLeft;
    int32_t viewTop;
    int32_t viewWidth;
    int32_t viewHeight;
    float fovY;
    float eyeX, eyeY, eyeZ;
    float rx, ry, rz;
    float orx, ory, orz;
    float targetX, targetY, targetZ;
    int32_t autoOrientMode;
    Matrix4 worldToCamera;
    Matrix4 screenMatrix;
};

class Camera3DListener {
public:
    virtual ~Camera3DListener() = default;
    virtual void onCameraChanged() = 0;
};

// The values one setCameraParams call gives; an empty value leaves the camera's own.
struct Camera3DParams {
    std::optional<int32_t> viewLeft, viewTop, viewWidth, viewHeight;
    std::optional<float> fovY;
    std::optional<float> eyeX, eyeY, eyeZ;
    std::optional<float> rx, ry, rz;
    std::optional<float> orx, ory, orz;
    std::optional<float> targetX, targetY, targetZ;
    std::optional<int32_t> autoOrientMode;
};

class Camera3DManager : public ContextHolder {
public:
    // One camera id: its listeners (in order of registration) and its camera, if any.
    struct CameraEntry {
        std::vector<Camera3DListener*> listeners;
        std::shared_ptr<Camera3D> camera;
    };

    Camera3DManager(int32_t screenWidth, int32_t screenHeight);

    // Erases every entry and its listeners, then makes camera 0.
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    std::shared_ptr<Camera3D> findCamera(int32_t id) const;
    // The camera's screen matrix; the identity for a missing camera.
    Matrix4 getViewMatrix(int32_t id) const;
    void addListener(int32_t id, Camera3DListener* listener);
    void removeListener(int32_t id, Camera3DListener* listener);
    void setCamera(int32_t id, std::shared_ptr<Camera3D> camera);
    void clearCamera(CameraEntry& entry);
    // The entry of id, or null. Never creates one.
    CameraEntry* findEntry(int32_t id);
    // Clears every camera (listeners stay) and makes camera 0 again.
    void resetCameras();
    void createDefaultCamera(int32_t id);
    void setCameraParams(int32_t id, const Camera3DParams& params);

    int32_t screenWidth() const { return screenWidth_; }
    int32_t screenHeight() const { return screenHeight_; }
    const std::map<int32_t, CameraEntry>& entries() const { return cameras_; }

private:
    void notify(int32_t id);

    std::map<int32_t, CameraEntry> cameras_;
    int32_t screenWidth_;
    int32_t screenHeight_;
};

// The camera for a viewport as the manager makes it by default: the plane z = 0 of the viewport
// shows at one pixel per unit.
std::shared_ptr<Camera3D> makeDefaultCamera(Camera3DViewport viewport);

// The rotation whose rows are right, up and forward for looking from from towards to.
Matrix3 makeLookAtRotation(const Camera3DPoint& to, const Camera3DPoint& from);
// The same rotation over plain arrays, as the image transforms use it: the rows for looking
// from b towards a (the cameras' rotation itself).
std::array<float, 9> makeLookAtRotation(const std::array<float, 3>& a,
                                        const std::array<float, 3>& b);
// A perspective projection: x scaled by aspect (height / width) so that the vertical field of
// view is fov; z / w runs from 0 at near to 1 at far.
Matrix4 makePerspectiveMatrix(float fovRadians, float aspect, float near, float far);

} // namespace nov
