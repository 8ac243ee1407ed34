/*
 * Builds the 4x4 matrices that image layers are drawn through, using row vectors so that each step
 * appended on the right applies after those before it. The affine transform chains fixed steps
 * around a centre. The free transform solves a projective map from the image bounds onto four
 * corner points. The 3D transform multiplies a model matrix by the view of a camera from
 * Camera3DManager, may turn the image toward that camera and may set the layer's z from its
 * projected centre. While activated, it listens to its camera id and asks its layer to refresh on
 * each camera change.
 */
#include "layers/imagetransform.h"

#include "layers/imagelayerbase.h"

#include <algorithm>
#include <cmath>

namespace nov {

using kelp::gl::Matrix4;

namespace transformsteps {

float degreesToRadians(float degrees) {
    return degrees / 360.0f * 6.2831855f;
}

// The product goes to a separate matrix, so m is read in full before it is replaced.
void append(Matrix4& m, const Matrix4& step) {
    Matrix4 product;
    kelp::gl::multiplyMatrix(product, m, step);
    m = product;
}

void translate(Matrix4& m, float x, float y, float z) {
    Matrix4 step;
    kelp::gl::makeTranslationMatrix(step, x, y, z);
    append(m, step);
}

void scale(Matrix4& m, float x, float y, float z) {
    Matrix4 step;
    kelp::gl::makeScaleMatrix(step, x, y, z, 1.0f);
    append(m, step);
}

// With row vectors, (x, y) becomes (x c - y s, x s + y c); 90 degrees takes (1, 0) to (0, 1).
void rotateZ(Matrix4& m, float t) {
    const float c = std::cos(t), s = std::sin(t);
    Matrix4 step;
    step.at(0, 0) = c;
    step.at(0, 1) = s;
    step.at(1, 0) = -s;
    step.at(1, 1) = c;
    append(m, step);
}

void rotateY(Matrix4& m, float t) {
    const float c = std::cos(t), s = std::sin(t);
    Matrix4 step;
    step.at(0, 0) = c;
    step.at(0, 2) = -s;
    step.at(2, 0) = s;
    step.at(2, 2) = c;
    append(m, step);
}

void rotateX(Matrix4& m, float t) {
    const float c = std::cos(t), s = std::sin(t);
    Matrix4 step;
    step.at(1, 1) = c;
    step.at(1, 2) = s;
    step.at(2, 1) = -s;
    step.at(2, 2) = c;
    append(m, step);
}

// x gains y tan(u) and y gains x tan(v); a u of 45 degrees takes (0, 1) to (1, 1).
void skew(Matrix4& m, float u, float v) {
    Matrix4 step;
    step.at(0, 1) = std::tan(v);
    step.at(1, 0) = std::tan(u);
    append(m, step);
}

} // namespace transformsteps

namespace ts = transformsteps;

namespace {

bool isZero3(const std::array<float, 3>& v) {
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

bool isOne3(const std::array<float, 3>& v) {
    return v[0] == 1 && v[1] == 1 && v[2] == 1;
}

// 3x3 matrices of row vectors (u, v, 1), rows in order.
using Mat3 = std::array<double, 9>;

Mat3 multiply3(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    return r;
}

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

bool oppositeNonZero(double a, double b) {
    return a != 0 && b != 0 && ((a < 0) != (b < 0));
}

} // namespace

std::array<float, 3> transformPoint(const Matrix4& m, float x, float y, float z) {
    kelp::gl::Vec4 out;
    kelp::gl::transformVector(out, m, kelp::gl::Vec4{x, y, z, 1.0f});
    std::array<float, 3> r{out.x, out.y, out.z};
    if (out.w == 1.0f || out.w == 0.0f) {
        return r;
    }
    const float inv = 1.0f / out.w;
    for (float& c : r) {
        if (c != 0.0f) {
            c *= inv;
        }
    }
    return r;
}

Matrix4& ImageTransformAffine::getMatrix(Matrix4& out, ImageLayerBase& /*layer*/) {
    out = matrix();
    return out;
}

// The order is local offset, centre to origin, scale, skew, rotation, centre back, then move;
// identity steps are skipped. With centre (10, 0) and angle 90, (20, 0) goes to (10, 0), turns to
// (0, 10) and returns as (10, 10), while the centre itself stays put.
Matrix4 ImageTransformAffine::matrix() const {
    Matrix4 m;
    if (localX != 0 || localY != 0) {
        ts::translate(m, localX, localY, 0);
    }
    if (centreX != 0 || centreY != 0) {
        ts::translate(m, -centreX, -centreY, 0);
    }
    if (scaleX != 1 || scaleY != 1) {
        ts::scale(m, scaleX, scaleY, 1);
    }
    if (skewX != 0 || skewY != 0) {
        ts::skew(m, ts::degreesToRadians(skewX), ts::degreesToRadians(skewY));
    }
    if (angle != 0) {
        ts::rotateZ(m, ts::degreesToRadians(angle));
    }
    if (centreX != 0 || centreY != 0) {
        ts::translate(m, centreX, centreY, 0);
    }
    if (moveX != 0 || moveY != 0) {
        ts::translate(m, moveX, moveY, 0);
    }
    return m;
}

Matrix4& ImageTransformFree::getMatrix(Matrix4& out, ImageLayerBase& layer) {
    const Rect b = layer.imageBounds();
    out = matrixForBounds(float(b.x), float(b.y), float(b.width), float(b.height));
    return out;
}

// q takes row (u, v, 1) of the unit square to a homogeneous point, with u running from P0 toward
// P1 and v from P0 toward P3. n first takes the image bounds onto that square, and f = n x q.
Matrix4 ImageTransformFree::matrixForBounds(float x, float y, float w, float h) const {
    const double p0x = points[0], p0y = points[1], p1x = points[2], p1y = points[3];
    const double p2x = points[4], p2y = points[5], p3x = points[6], p3y = points[7];
    // sx and sy are zero exactly when P0 + P2 = P1 + P3, a parallelogram, which needs no
    // perspective. For example, P0 (0, 0), P1 (100, 0), P2 (100, 50), P3 (0, 50) gives q rows
    // (100, 0, 0), (0, 50, 0), (0, 0, 1).
    const double sx = p0x - p1x + p2x - p3x;
    const double sy = p0y - p1y + p2y - p3y;
    Mat3 q{};
    if (std::fabs(sx) <= 1e-6 && std::fabs(sy) <= 1e-6) {
        q = {p1x - p0x, p1y - p0y, 0, p2x - p1x, p2y - p1y, 0, p0x, p0y, 1};
    } else {
        // P1 and P3 must lie on opposite sides of diagonal P2-P0, and P0 and P2 on opposite sides
        // of P3-P1, so the diagonals cross. A zero cross product, a corner lying on a diagonal,
        // also fails the test.
        const double c02a = cross(p0x - p2x, p0y - p2y, p1x - p2x, p1y - p2y);
        const double c02b = cross(p0x - p2x, p0y - p2y, p3x - p2x, p3y - p2y);
        const double c13a = cross(p1x - p3x, p1y - p3y, p0x - p3x, p0y - p3y);
        const double c13b = cross(p1x - p3x, p1y - p3y, p2x - p3x, p2y - p3y);
        const double det = cross(p1x - p2x, p1y - p2y, p3x - p2x, p3y - p2y);
        if (oppositeNonZero(c02a, c02b) && oppositeNonZero(c13a, c13b) && std::fabs(det) > 1e-6) {
            const double g = (sx * (p3y - p2y) - sy * (p3x - p2x)) / det;
            const double hh = ((p1x - p2x) * sy - (p1y - p2y) * sx) / det;
            // Row (1, 0, 1) gives (1 + g) times (P1, 1) and row (0, 1, 1) gives (1 + hh) times
            // (P3, 1). g and hh solve g (P1 - P2) + hh (P3 - P2) = (sx, sy) by Cramer's rule,
            // which makes row (1, 1, 1) land on P2 once divided by w.
            q = {p1x - p0x + g * p1x, p1y - p0y + g * p1y, g,
                 p3x - p0x + hh * p3x, p3y - p0y + hh * p3y, hh,
                 p0x, p0y, 1};
        }
        // else: all zeros
    }
    Mat3 n{};
    // Bounds narrower or lower than 1e-6 keep only the last row, so f is q's last row alone and
    // the whole image collapses onto P0.
    if (std::fabs(w) >= 1e-6f && std::fabs(h) >= 1e-6f) {
        n = {1.0 / w, 0, 0, 0, 1.0 / h, 0, -double(x) / w, -double(y) / h, 1};
    } else {
        n = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    }
    const Mat3 f = multiply3(n, q);
    Matrix4 out;
    // The 3x3 fills the x, y and w rows and columns while z passes through, so transformPoint's
    // divide by w completes the projection.
    out.m[0] = float(f[0]);
    out.m[1] = float(f[1]);
    out.m[2] = 0;
    out.m[3] = float(f[2]);
    out.m[4] = float(f[3]);
    out.m[5] = float(f[4]);
    out.m[6] = 0;
    out.m[7] = float(f[5]);
    out.m[8] = 0;
    out.m[9] = 0;
    out.m[10] = 1;
    out.m[11] = 0;
    out.m[12] = float(f[6]);
    out.m[13] = float(f[7]);
    out.m[14] = 0;
    out.m[15] = float(f[8]);
    return out;
}

// Deactivating here removes this object from the camera manager's listeners before it is
// destroyed.
ImageTransform3D::~ImageTransform3D() {
    deactivate();
}

Matrix4 ImageTransform3D::modelMatrix() {
    Matrix4 m;
    if (!isZero3(local)) {
        ts::translate(m, local[0], local[1], local[2]);
    }
    if (!isZero3(centre)) {
        ts::translate(m, -centre[0], -centre[1], -centre[2]);
    }
    if (!isOne3(scale)) {
        ts::scale(m, scale[0], scale[1], scale[2]);
    }
    // Each triple turns about Z, then Y, then X; rotation and orientation are separate triples
    // applied one after the other.
    if (!isZero3(rotation)) {
        ts::rotateZ(m, ts::degreesToRadians(rotation[2]));
        ts::rotateY(m, ts::degreesToRadians(rotation[1]));
        ts::rotateX(m, ts::degreesToRadians(rotation[0]));
    }
    if (!isZero3(orientation)) {
        ts::rotateZ(m, ts::degreesToRadians(orientation[2]));
        ts::rotateY(m, ts::degreesToRadians(orientation[1]));
        ts::rotateX(m, ts::degreesToRadians(orientation[0]));
    }
    // Mode 2 turns from the point position + move + centre toward the camera eye. Mode 1 copies
    // the camera rotation's 3x3 block transposed. A camera id that is not found, or any other
    // mode, adds no step.
    if ((autoOrient == 1 || autoOrient == 2) && cameras_ != nullptr) {
        if (std::shared_ptr<Camera3D> camera = cameras_->findCamera(cameraId_)) {
            Matrix4 step;
            if (autoOrient == 2) {
                const std::array<float, 3> target{position[0] + move[0] + centre[0],
                                                  position[1] + move[1] + centre[1],
                                                  position[2] + move[2] + centre[2]};
                const std::array<float, 9> r = makeLookAtRotation(target, camera->eyePosition());
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) {
                        step.at(i, j) = r[size_t(3 * i + j)];
                    }
                }
            } else {
                const Matrix4 rotationMatrix = camera->rotationMatrix();
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) {
                        step.at(i, j) = rotationMatrix.at(j, i);
                    }
                }
            }
            ts::append(m, step);
        }
    }
    if (!isZero3(position)) {
        ts::translate(m, position[0], position[1], position[2]);
    }
    if (!isZero3(move)) {
        ts::translate(m, move[0], move[1], move[2]);
    }
    if (!isZero3(centre)) {
        ts::translate(m, centre[0], centre[1], centre[2]);
    }
    return m;
}

Matrix4& ImageTransform3D::getMatrix(Matrix4& out, ImageLayerBase& layer) {
    const Matrix4 model = modelMatrix();
    // Without a manager the view is a default Matrix4. Auto z reads the full matrix and may change
    // the layer's z as a side effect.
    const Matrix4 view = cameras_ != nullptr ? cameras_->getViewMatrix(cameraId_) : Matrix4();
    kelp::gl::multiplyMatrix(out, model, view);
    if (autoZEnabled != 0) {
        applyAutoZ(out, layer);
    }
    return out;
}

void ImageTransform3D::applyAutoZ(const Matrix4& full, ImageLayerBase& layer) {
    // Equal limits leave the layer's z untouched; a camera id that is not found gives autoZMax.
    if (autoZMin == autoZMax) {
        return;
    }
    std::int32_t z = autoZMax;
    if (cameras_ != nullptr && cameras_->findCamera(cameraId_)) {
        const Rect b = layer.imageBounds();
        const std::array<float, 3> p =
            transformPoint(full, float(b.x + b.width * 0.5), float(b.y + b.height * 0.5), 0.0f);
        // t is mostly the projected centre's depth over 30000, with x and y adding a tiny share.
        // Min 0, max 1000 and p (0, 0, 15000) give t 0.5 and z 500. Min 1000, max 0 and t 0.25
        // give 750, since interpolation starts at autoZMin and only the clamp uses the ordered
        // limits.
        const double t = (double(p[0]) / 30000.0 + double(p[1]) / 30000.0) * 0.0000152587890625 +
                         double(p[2]) / 30000.0;
        const double lo = std::min(autoZMin, autoZMax);
        const double hi = std::max(autoZMin, autoZMax);
        double value = double(autoZMin) + t * (double(autoZMax) - double(autoZMin));
        if (!(value >= lo)) { // NaN goes to the low end
            value = lo;
        }
        value = std::min(value, hi);
        z = attributeTrunc(value);
    }
    if (z != layer.z()) {
        layer.setZ(z);
    }
}

// A second call while registered does nothing. registered_ is set even without a manager, so
// deactivate still clears the layer.
void ImageTransform3D::activate(ImageLayerBase& layer) {
    if (registered_) {
        return;
    }
    layer_ = &layer;
    registered_ = true;
    if (cameras_ != nullptr) {
        cameras_->addListener(cameraId_, this);
    }
}

void ImageTransform3D::deactivate() {
    if (!registered_) {
        return;
    }
    if (cameras_ != nullptr) {
        cameras_->removeListener(cameraId_, this);
    }
    registered_ = false;
    layer_ = nullptr;
}

void ImageTransform3D::setCameraId(std::int32_t id) {
    if (id == cameraId_) {
        return;
    }
    // While registered, the listener moves from the old id to the new one; otherwise the id waits
    // for the next activate.
    if (registered_ && cameras_ != nullptr) {
        cameras_->removeListener(cameraId_, this);
        cameras_->addListener(id, this);
    }
    cameraId_ = id;
}

void ImageTransform3D::onCameraChanged() {
    if (registered_ && layer_ != nullptr) {
        layer_->refreshMatrix();
    }
}

std::array<float, 9> makeLookAtRotation(const std::array<float, 3>& a,
                                        const std::array<float, 3>& b) {
    // The cameras' rotation, so that image layers and cameras turn alike.
    const Matrix3 r =
        makeLookAtRotation(Camera3DPoint{a[0], a[1], a[2]}, Camera3DPoint{b[0], b[1], b[2]});
    // The nine entries keep Matrix3's storage order; modelMatrix reads entry 3 i + j as row i,
    // column j.
    std::array<float, 9> out{};
    std::copy(std::begin(r.m), std::end(r.m), out.begin());
    return out;
}

} // namespace nov
