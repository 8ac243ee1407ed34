#pragma once

#include "layers/camera3d.h"
#include "raster/rastermath.h"

#include <array>
#include <cstdint>

namespace nov {

class ImageLayerBase;

// Elementary steps of the transforms: row vectors, translation in the last row; M = S1 x S2 x
// ... applies S1 first. Angles in degrees are converted as degrees / 360 x 6.2831855 in single
// precision.
namespace transformsteps {
float degreesToRadians(float degrees);
// m = m x step, for each step.
void translate(kelp::gl::Matrix4& m, float x, float y, float z);
void scale(kelp::gl::Matrix4& m, float x, float y, float z);
void rotateZ(kelp::gl::Matrix4& m, float radians);
void rotateY(kelp::gl::Matrix4& m, float radians);
void rotateX(kelp::gl::Matrix4& m, float radians);
void skew(kelp::gl::Matrix4& m, float u, float v);
void append(kelp::gl::Matrix4& m, const kelp::gl::Matrix4& step);
} // namespace transformsteps

// The point (x, y, z, 1) x m, divided by w when w is not exactly 1 (a coordinate that is exactly
// 0 stays 0; w = 0 leaves the others as they are rather than dividing by zero).
std::array<float, 3> transformPoint(const kelp::gl::Matrix4& m, float x, float y, float z);

// A transform of an image layer: builds the matrix the image is drawn through.
class ImageTransformBase {
public:
    virtual ~ImageTransformBase() = default;
    virtual kelp::gl::Matrix4& getMatrix(kelp::gl::Matrix4& out, ImageLayerBase& layer) = 0;
    // The transform becomes (stops being) the layer's current one.
    virtual void activate(ImageLayerBase& /*layer*/) {}
    virtual void deactivate() {}
};

// Scale, skew and rotation about a centre, with offsets before (local) and after (move).
class ImageTransformAffine : public ImageTransformBase {
public:
    kelp::gl::Matrix4& getMatrix(kelp::gl::Matrix4& out, ImageLayerBase& layer) override;
    kelp::gl::Matrix4 matrix() const;

    float centreX = 0, centreY = 0;
    float scaleX = 1, scaleY = 1;
    float skewX = 0, skewY = 0;
    float angle = 0;
    float moveX = 0, moveY = 0;
    float localX = 0, localY = 0;
};

// Maps the image bounds onto a convex quadrilateral: P0 top left, P1 top right, P2 bottom right,
// P3 bottom left. A quadrilateral that is not convex gives the all-zero matrix.
class ImageTransformFree : public ImageTransformBase {
public:
    kelp::gl::Matrix4& getMatrix(kelp::gl::Matrix4& out, ImageLayerBase& layer) override;
    // The same for given image bounds.
    kelp::gl::Matrix4 matrixForBounds(float x, float y, float w, float h) const;

    std::array<float, 8> points{}; // P0x, P0y, P1x, P1y, P2x, P2y, P3x, P3y
};

// Places the image in a 3D scene seen by a camera; while current it listens to its camera.
class ImageTransform3D : public ImageTransformBase, public Camera3DListener {
public:
    explicit ImageTransform3D(Camera3DManager* cameras) : cameras_(cameras) {}
    ~ImageTransform3D() override;
    ImageTransform3D(const ImageTransform3D&) = delete;
    ImageTransform3D& operator=(const ImageTransform3D&) = delete;

    kelp::gl::Matrix4& getMatrix(kelp::gl::Matrix4& out, ImageLayerBase& layer) override;
    void activate(ImageLayerBase& layer) override;
    void deactivate() override;
    void onCameraChanged() override;

    // The model matrix (without the camera's view).
    kelp::gl::Matrix4 modelMatrix();
    std::int32_t cameraId() const { return cameraId_; }
    void setCameraId(std::int32_t id);
    bool isRegistered() const { return registered_; }

    std::array<float, 3> position{};
    std::array<float, 3> move{};
    std::array<float, 3> local{};
    std::array<float, 3> centre{};
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> rotation{};
    std::array<float, 3> orientation{};
    std::int32_t autoOrient = 0;
    std::int32_t autoZEnabled = 0;
    std::int32_t autoZMin = 0;
    std::int32_t autoZMax = 1073741823;

private:
    void applyAutoZ(const kelp::gl::Matrix4& full, ImageLayerBase& layer);

    Camera3DManager* cameras_;
    bool registered_ = false;
    ImageLayerBase* layer_ = nullptr;
    std::int32_t cameraId_ = 0;
};

} // namespace nov
