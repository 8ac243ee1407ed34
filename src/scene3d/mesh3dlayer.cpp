/*
 * Implements the mesh layer. Attribute writes collect in a pending set, and applyAttributes moves
 * them into fields in a fixed order: model, component values, paint values, placement, camera.
 * Changes that affect geometry end in updateProjection. updateProjection builds the model matrix
 * from the 21 placement floats, combines it with the camera's view into modelView_, and projects
 * the model box to get the layer bounds. paintSelf hands that matrix, shifted to the canvas
 * origin, to the software mesh renderer. save and load round-trip all 73 attributes through
 * getAttribute and through setAttribute plus applyAttributes.
 */
#include "scene3d/mesh3dlayer.h"

#include "layers/imageresource.h"
#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "raster/polygonclip.h"
#include "raster/rastermath.h"
#include "scenario/qelreader.h"
#include "scene3d/camera3dlayer.h"
#include "scene3d/t3t/meshmodel.h"
#include "screen/canvas.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace nov {

using kelp::gl::Matrix4;
using kelp::gl::Vec4;
namespace matrix4 = kelp::gl::matrix4;

namespace {

// INTERPOLATION is id 29, outside the 45 to 72 block below, so it needs an entry of its own.
const LayerAttributeInfo kInterpolationInfo = {"INTERPOLATION", true, 0, 1};
// Indexed by id minus 45, so the 28 entries must stay in meshattr order; for example, id 72
// (MESH_SRC) is entry 27.
const LayerAttributeInfo kMeshAttributes[] = {
    {"CAMERA_ID", true, 0, 1},   {"X", false, 0, 2048},       {"Y", false, 0, 2048},
    {"Z", false, 0, 2048},       {"MX", false, 0, 2048},      {"MY", false, 0, 2048},
    {"MZ", false, 0, 2048},      {"LX", false, 0, 2048},      {"LY", false, 0, 2048},
    {"LZ", false, 0, 2048},      {"SOX", false, 0, 2048},     {"SOY", false, 0, 2048},
    {"SOZ", false, 0, 2048},     {"SX", false, 0, 2048},      {"SY", false, 0, 2048},
    {"SZ", false, 0, 2048},      {"RX", false, 0, 10},        {"RY", false, 0, 10},
    {"RZ", false, 0, 10},        {"ORX", false, 0, 10},       {"ORY", false, 0, 10},
    {"ORZ", false, 0, 10},       {"AUTO_ORIENT", true, 0, 1}, {"AUTO_Z_ENABLED", true, 0, 1},
    {"AUTO_Z_MIN", false, 0, 1}, {"AUTO_Z_MAX", false, 0, 1}, {"DEPTH_TEST_ENABLED", true, 0, 1},
    {"MESH_SRC", true, 4, 1},
};

// pi / 180 as the nearest float.
constexpr float kDegree = 0.017453292f;

// Indices into the placement values (attributes 46 to 66).
enum Place : int {
    // Offsets into place_, where offset 0 is attribute 46; for example, kPRX is 15, which is
    // attribute 61, meshattr::kRx.
    kPX = 0,
    kPY,
    kPZ,
    kPMX,
    kPMY,
    kPMZ,
    kPLX,
    kPLY,
    kPLZ,
    kPSOX,
    kPSOY,
    kPSOZ,
    kPSX,
    kPSY,
    kPSZ,
    kPRX,
    kPRY,
    kPRZ,
    kPORX,
    kPORY,
    kPORZ
};

// Passes m as both an operand and the output, so each call folds n into m in place;
// updateProjection relies on the order of these calls.
void multiplyRight(Matrix4& m, const Matrix4& n) {
    matrix4::multiply(m, n, m);
}

// A zero offset would multiply by the identity, so it is skipped.
void translate(Matrix4& m, float x, float y, float z) {
    if (x == 0 && y == 0 && z == 0) {
        return;
    }
    Matrix4 t;
    kelp::gl::makeTranslationMatrix(t, x, y, z);
    multiplyRight(m, t);
}

// Angles are in degrees and are applied Z, then Y, then X, each converted by kDegree; for example,
// 90 becomes 1.5707964 radians.
void rotate(Matrix4& m, float z, float y, float x) {
    if (z != 0) {
        multiplyRight(m, matrix4::rotationZ(z * kDegree));
    }
    if (y != 0) {
        multiplyRight(m, matrix4::rotationY(y * kDegree));
    }
    if (x != 0) {
        multiplyRight(m, matrix4::rotationX(x * kDegree));
    }
}

// Negating INT32_MIN would overflow, so it maps to INT32_MAX; layer 7 gets a default Z of -7.
std::int32_t negatedLayerId(std::int32_t id) {
    return id == INT32_MIN ? INT32_MAX : -id;
}

} // namespace

// Covers 29 and 45 to 72 only; getAttributeInfo falls back to the common table for the lower ids.
const LayerAttributeInfo* meshLayerAttributeInfo(std::int32_t id) {
    if (id == meshattr::kInterpolation) {
        return &kInterpolationInfo;
    }
    if (id >= meshattr::kCameraId && id < meshattr::kCount) {
        return &kMeshAttributes[id - meshattr::kCameraId];
    }
    return nullptr;
}

// findResource returns -1 for an unknown name, which gives a null texture rather than an error.
std::shared_ptr<kelp::image::Image> loadMaterialTexture(const std::string& name,
                                                        const QelReader* reader) {
    if (reader == nullptr) {
        return nullptr;
    }
    const std::int32_t index = reader->findResource(name);
    if (index == -1) {
        return nullptr;
    }
    return getImageResource(reader, index);
}

// cameraId_ starts at 0, so a layer with a manager listens to camera 0 from the start and is
// repainted when that camera changes.
Mesh3DLayer::Mesh3DLayer(const QelReader* reader, Camera3DManager* cameras)
    : reader_(reader), cameras_(cameras) {
    setMouseEnabled(false);
    setMouseTransparent(true);
    if (cameras_ != nullptr) {
        cameras_->addListener(0, this);
        listening_ = true;
    }
}

// Unregisters from whichever camera is current, because setCameraId may have moved the listener;
// the render state is released before the model it was built for.
Mesh3DLayer::~Mesh3DLayer() {
    if (listening_ && cameras_ != nullptr) {
        cameras_->removeListener(cameraId_, this);
    }
    state_.reset();
    model_.reset();
}

// Pending values win, so a read between setAttribute and applyAttributes sees the new value.
// Opacity is stored as 0 to 255 and reported as 0 to 1; for example, 255 gives 1.0.
double Mesh3DLayer::getAttribute(std::int32_t id) {
    if (id < 0 || id >= meshattr::kCount) {
        return 0;
    }
    if (pending_.isSet(id)) {
        return pending_.value(id);
    }
    if (id >= 1 && id <= 8) {
        return getComponentAttribute(this, id).value_or(0.0);
    }
    switch (id) {
    case 0:
    case 17:
        return -1;
    case 9:
        return blendMode_;
    case 10:
        return opacity_ / 255.0;
    case 11:
    case 12:
        return 1;
    case meshattr::kInterpolation:
        return interpolation_;
    case meshattr::kCameraId:
        return cameraId_;
    case meshattr::kAutoOrient:
        return autoOrient_;
    case meshattr::kAutoZEnabled:
        return autoZEnabled_;
    case meshattr::kAutoZMin:
        return autoZMin_;
    case meshattr::kAutoZMax:
        return autoZMax_;
    case meshattr::kDepthTestEnabled:
        return depthTestEnabled_;
    case meshattr::kMeshSrc:
        return meshSource_;
    default:
        break;
    }
    // Ids 46 to 66 map straight onto place_; for example, id 58 (SX) reads place_[12], which
    // starts at 1.
    if (id >= meshattr::kX && id < meshattr::kAutoOrient) {
        return place_[std::size_t(id - meshattr::kX)];
    }
    return 0;
}

// Only records the value; no field changes until applyAttributes.
void Mesh3DLayer::setAttribute(std::int32_t id, double value) {
    pending_.set(id, value);
}

// Applies the inherited component attributes. Setting only X or only Y keeps the other coordinate
// at its current value, and Z is written only when it changes.
void Mesh3DLayer::applyComponentAttributes() {
    const MeshAttributeValues& p = pending_;
    if (p.isSet(attr::kVisible)) {
        setPendingVisible(p.value(attr::kVisible) != 0);
    }
    if (p.isSet(attr::kX) || p.isSet(attr::kY)) {
        setPendingPosition(p.isSet(attr::kX) ? attributeFloor(p.value(attr::kX)) : x(),
                           p.isSet(attr::kY) ? attributeFloor(p.value(attr::kY)) : y());
    }
    if (p.isSet(attr::kMouseEnabled)) {
        setMouseEnabled(p.value(attr::kMouseEnabled) != 0);
    }
    if (p.isSet(attr::kMouseTransparent)) {
        setMouseTransparent(p.value(attr::kMouseTransparent) != 0);
    }
    if (p.isSet(attr::kMouseTransparentSpecs)) {
        setMouseTransparentSpecs(attributeFloor(p.value(attr::kMouseTransparentSpecs)));
    }
    if (p.isSet(attr::kKeyEnabled)) {
        setKeyEnabled(p.value(attr::kKeyEnabled) != 0);
    }
    if (p.isSet(attr::kZ)) {
        const std::int32_t newZ = attributeFloor(p.value(attr::kZ));
        if (newZ != z()) {
            setZ(newZ);
        }
    }
}

// The mesh source is applied first so that bounds_ holds the new model's box before
// updateProjection runs at the end. Placement, auto-orient and camera changes set update, which
// recomputes the projection; paint-only changes set repaintWanted. The pending set is cleared
// last, so every value given since the previous call is applied exactly once.
void Mesh3DLayer::applyAttributes() {
    const MeshAttributeValues& p = pending_;
    bool update = false;
    bool repaintWanted = false;

    if (p.isSet(meshattr::kMeshSrc)) {
        const std::int32_t index = attributeFloor(p.value(meshattr::kMeshSrc));
        if (index != meshSource_) {
            // If the model cannot be loaded, meshSource_ stays as it was, but the projection is
            // still recomputed.
            setMeshSource(index);
            update = true;
        }
    }
    applyComponentAttributes();

    // The value argument is computed even for an unset id, but it is stored only when the id is
    // set and differs from the field.
    auto storeInt = [&](std::int32_t id, std::int32_t& field, std::int32_t value, bool& mark) {
        if (p.isSet(id) && value != field) {
            field = value;
            mark = true;
        }
    };
    storeInt(attr::kBlendMode, blendMode_, attributeFloor(p.value(attr::kBlendMode)),
             repaintWanted);
    // The 0 to 1 attribute becomes a byte here, which getAttribute divides by 255 again.
    storeInt(attr::kOpacity, opacity_, attributeToByte(p.value(attr::kOpacity)), repaintWanted);
    storeInt(meshattr::kInterpolation, interpolation_,
             attributeFloor(p.value(meshattr::kInterpolation)), repaintWanted);
    storeInt(meshattr::kDepthTestEnabled, depthTestEnabled_,
             attributeTrunc(p.value(meshattr::kDepthTestEnabled)), repaintWanted);

    // The values are compared with !(==) so that a NaN always counts as a change.
    for (std::int32_t id = meshattr::kX; id < meshattr::kAutoOrient; ++id) {
        if (!p.isSet(id)) {
            continue;
        }
        const float value = kelp::gl::saturatingFloat(p.value(id));
        float& field = place_[std::size_t(id - meshattr::kX)];
        if (!(value == field)) {
            field = value;
            update = true;
        }
    }
    // The pointer order must match ids 67 to 70: AUTO_ORIENT, AUTO_Z_ENABLED, AUTO_Z_MIN,
    // AUTO_Z_MAX.
    std::int32_t* integers[] = {&autoOrient_, &autoZEnabled_, &autoZMin_, &autoZMax_};
    for (std::int32_t id = meshattr::kAutoOrient; id <= meshattr::kAutoZMax; ++id) {
        storeInt(id, *integers[id - meshattr::kAutoOrient], attributeTrunc(p.value(id)), update);
    }
    // The camera is switched before updateProjection so that the new matrix uses the new camera.
    if (p.isSet(meshattr::kCameraId)) {
        const std::int32_t id = attributeFloor(p.value(meshattr::kCameraId));
        if (id != cameraId_) {
            setCameraId(id);
            update = true;
        }
    }
    if (update) {
        updateProjection();
    }
    // The bounds rectangle is repainted for paint-only changes only when commitPendingChanges
    // returns false.
    if (!commitPendingChanges() && repaintWanted) {
        repaintRect(bounds());
    }
    pending_.clear();
}

// Moves the listener from the old camera to the new one; with no manager, listening_ stays false
// and the destructor skips removal.
void Mesh3DLayer::setCameraId(std::int32_t id) {
    if (listening_ && cameras_ != nullptr) {
        cameras_->removeListener(cameraId_, this);
        listening_ = false;
    }
    cameraId_ = id;
    if (cameras_ != nullptr) {
        cameras_->addListener(id, this);
        listening_ = true;
    }
}

// The new model and render state replace the old ones only after loading succeeds, so a failed
// load keeps the previous mesh. Each texture name is loaded once, even when materials share it;
// missing textures are stored as null.
void Mesh3DLayer::setMeshSource(std::int32_t index) {
    if (index == meshSource_ || reader_ == nullptr) {
        return;
    }
    std::shared_ptr<kelp::gl::t3t::T3TModel> model = kelp::gl::t3t::loadMeshModel(index, *reader_);
    if (!model) {
        return;
    }
    // The initial matrix is overwritten by paintSelf before each draw.
    auto state = std::make_shared<kelp::gl::t3t::T3TRenderState>(Matrix4{});
    for (const auto& material : model->materials) {
        if (state->textures.count(material->textureName) == 0) {
            state->addTexture(material->textureName,
                              loadMaterialTexture(material->textureName, reader_));
        }
    }
    bounds_ = kelp::gl::t3t::computeModelBounds(*model);
    model_ = std::move(model);
    state_ = std::move(state);
    meshSource_ = index;
}

// Scale and the two rotations sit between the -SO and +SO translations, so they act about the SO
// point. The X and M translations move the result, and the camera view is combined in last into
// modelView_.
void Mesh3DLayer::updateProjection() {
    const auto& v = place_;
    Matrix4 m;
    translate(m, v[kPLX], v[kPLY], v[kPLZ]);
    translate(m, -v[kPSOX], -v[kPSOY], -v[kPSOZ]);
    if (!(v[kPSX] == 1 && v[kPSY] == 1 && v[kPSZ] == 1)) {
        Matrix4 s;
        kelp::gl::makeScaleMatrix(s, v[kPSX], v[kPSY], v[kPSZ], 1);
        multiplyRight(m, s);
    }
    rotate(m, v[kPRZ], v[kPRY], v[kPRX]);
    rotate(m, v[kPORZ], v[kPORY], v[kPORX]);
    std::shared_ptr<Camera3D> camera = cameras_ ? cameras_->findCamera(cameraId_) : nullptr;
    // Mode 2 turns the model toward the camera eye from its world point M+X+SO. Mode 1 copies the
    // transposed upper 3x3 of the camera's worldToCamera, which undoes the camera's rotation when
    // that block is a pure rotation.
    if (camera && autoOrient_ == 2) {
        const Camera3DPoint to{(v[kPMX] + v[kPX]) + v[kPSOX], (v[kPMY] + v[kPY]) + v[kPSOY],
                               (v[kPMZ] + v[kPZ]) + v[kPSOZ]};
        const Camera3DPoint from{camera->eyeX, camera->eyeY, camera->eyeZ};
        multiplyRight(m, matrix4::fromMatrix3(makeLookAtRotation(to, from)));
    } else if (camera && autoOrient_ == 1) {
        Matrix4 r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.at(i, j) = camera->worldToCamera.at(j, i);
            }
        }
        multiplyRight(m, r);
    }
    translate(m, v[kPX], v[kPY], v[kPZ]);
    translate(m, v[kPMX], v[kPMY], v[kPMZ]);
    translate(m, v[kPSOX], v[kPSOY], v[kPSOZ]);
    // Without a camera manager, the view is the default matrix.
    const Matrix4 view = cameras_ ? cameras_->getViewMatrix(cameraId_) : Matrix4{};
    kelp::gl::multiplyMatrix(modelView_, m, view);

    // The screen rectangle of the parts of the model box in front of the eye.
    Vec4 corners[8];
    // Bit 2 of k picks the x extreme, bit 1 the y extreme and bit 0 the z extreme; for example,
    // k=5 gives (max x, min y, max z).
    for (int k = 0; k < 8; ++k) {
        const Vec4 corner{(k & 4) ? bounds_.max[0] : bounds_.min[0],
                          (k & 2) ? bounds_.max[1] : bounds_.min[1],
                          (k & 1) ? bounds_.max[2] : bounds_.min[2], 1};
        kelp::gl::transformVector(corners[k], modelView_, corner);
    }
    int64_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    bool finite = true;
    // Each face is the four corners sharing the bit b set to side. For example, f=3 gives b=1 and
    // side 1, which is corners 2, 6, 3 and 7.
    for (int f = 0; f < 6; ++f) {
        const int b = f / 2;
        const int side = f % 2;
        const int b1 = (b + 1) % 3;
        const int b2 = (b + 2) % 3;
        const int base = side << b;
        const Vec4 face[4] = {corners[base], corners[base | (1 << b1)], corners[base | (1 << b2)],
                              corners[base | (1 << b1) | (1 << b2)]};
        Vec4 clipped[8];
        const Vec4* end = kelp::gl::clipPolygonByPlane(face, face + 4, clipped, clipped + 8);
        // Fewer than three vertices remain when the face lies wholly behind the clip plane, so it
        // adds nothing to the bounds.
        if (end - clipped < 3) {
            continue;
        }
        for (const Vec4* q = clipped; q != end; ++q) {
            // Perspective divide; a w of zero gives an infinite coordinate, which the finite check
            // then catches.
            const float r = 1.0f / q->w;
            const float px = q->x * r;
            const float py = q->y * r;
            if (!std::isfinite(px) || !std::isfinite(py)) {
                finite = false;
                continue;
            }
            // Rounded first, then clamped in integers: 1073741823 has no float of its own (it
            // rounds to 2^30), and a width of 2^31 would wrap.
            constexpr int64_t kLow = -1073741824;
            constexpr int64_t kHigh = 1073741823;
            // ceil(p - 0.5) rounds halves down: 2.5 gives 2, and 2.6 gives 3. The clamp keeps
            // kHigh - kLow = 2147483647, which still fits an int32 width.
            const int64_t ix =
                std::clamp<int64_t>(kelp::gl::saturatingCeil(px - 0.5f), kLow, kHigh);
            const int64_t iy =
                std::clamp<int64_t>(kelp::gl::saturatingCeil(py - 0.5f), kLow, kHigh);
            minX = std::min(minX, ix);
            minY = std::min(minY, iy);
            maxX = std::max(maxX, ix);
            maxY = std::max(maxY, iy);
        }
    }
    if (!finite || minX > maxX || minY > maxY) {
        // Nothing in front of the eye, or a projection that is not finite: no visible pixel.
        setBounds(Rect{0, 0, 0, 0});
        return;
    }
    // The rectangle is x, y, width, height; corner pixels from 10 to 20 give a width of 10.
    setBounds(Rect{int32_t(minX), int32_t(minY), int32_t(maxX - minX), int32_t(maxY - minY)});
}

// Drawing is skipped at zero opacity, with no model, or with no target.
void Mesh3DLayer::paintSelf(kelp::screen2d::Canvas& canvas) {
    if (opacity_ == 0 || !model_ || !state_ || !canvas.target) {
        return;
    }
    kelp::gl::t3t::T3TRenderState& state = *state_;
    // The model-view matrix ends in this layer's coordinates; the target's origin takes them
    // to target pixels.
    Matrix4 toTarget;
    kelp::gl::makeTranslationMatrix(toTarget, float(canvas.originX()), float(canvas.originY()), 0);
    kelp::gl::multiplyMatrix(state.matrix, modelView_, toTarget);
    state.target = canvas.target.get();
    // The clamp keeps opacity within the renderer's 0 to 255 range.
    state.opacity = std::clamp(opacity_, 0, 255);
    state.bilinear = interpolation_ == 1;
    std::shared_ptr<kelp::gl::DepthBuffer> depth;
    // If the depth buffer cannot be allocated, the model is drawn without depth testing instead of
    // failing the paint.
    try {
        depth = canvas.depthBuffer();
    } catch (const std::bad_alloc&) {
        depth.reset();
    }
    state.depthPixels = depth ? depth->pixels : nullptr;
    state.depthPitch = depth ? depth->pitch : 0;
    state.depthWidth = depth ? depth->width : 0;
    state.depthHeight = depth ? depth->height : 0;
    state.depthTest = depthTestEnabled_ != 0;
    if (state.depthTest && state.depthPixels != nullptr) {
        // The shared depth buffer is cleared only when something actually depth-tests into it.
        canvas.clearDepthOnce();
    }
    kelp::gl::t3t::drawT3TModel(state, *model_);
    // Clearing the target stops the stored render state from keeping a pointer to the canvas
    // surface after the draw.
    state.target = nullptr;
}

// The four tag bytes and a zero version make the header that load checks. Values come from
// getAttribute, so values still pending are saved as well.
void Mesh3DLayer::save(kelp::io::OutputStream& out) {
    uint8_t header[8] = {'M', '3', 'D', 'L', 0, 0, 0, 0};
    out.write(header, 8);
    for (std::int32_t id = 0; id < meshattr::kCount; ++id) {
        writeDouble(out, getAttribute(id));
    }
}

// All 73 values are read before any is set, so a short record throws before the layer changes.
// They are then replayed through setAttribute and applyAttributes, like an animation update.
bool Mesh3DLayer::load(kelp::io::InputStream& in) {
    const uint32_t tag = kelp::io::readU32(in);
    const uint32_t version = kelp::io::readU32(in);
    if (tag != kRecordTag || version != 0) {
        return false;
    }
    double values[meshattr::kCount];
    for (double& v : values) {
        v = readDouble(in);
    }
    for (std::int32_t id = 0; id < meshattr::kCount; ++id) {
        setAttribute(id, values[id]);
    }
    applyAttributes();
    return true;
}

// The layer's own table comes first, so id 29 gets INTERPOLATION; the other ids below 45 use the
// common descriptions.
const LayerAttributeInfo* Mesh3DLayer::getAttributeInfo(std::int32_t id) const {
    if (const LayerAttributeInfo* own = meshLayerAttributeInfo(id)) {
        return own;
    }
    if (id >= 0 && id < meshattr::kCameraId) {
        return commonAttributeInfo(id);
    }
    return nullptr;
}

std::shared_ptr<ManagedLayer> Mesh3DLayerType::createLayer() {
    return makeComponentLayer<Mesh3DLayer>(reader_, cameras_);
}

// A record with a foreign tag or version discards the new layer and returns null.
std::shared_ptr<ManagedLayer> Mesh3DLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    std::shared_ptr<Mesh3DLayer> layer = makeComponentLayer<Mesh3DLayer>(reader_, cameras_);
    if (!layer->load(in)) {
        return nullptr;
    }
    return layer;
}

// Given values win over the defaults because the defaults fill only unset ids; values is a copy,
// so the caller's set is unchanged. The layer is fully applied before it is added, and its
// component is attached only after it has been added.
std::shared_ptr<Mesh3DLayer> createMesh3DLayer(LayerManager& layers, std::int32_t layerId,
                                               std::int32_t parentLayerId,
                                               MeshAttributeValues values) {
    auto layer = std::dynamic_pointer_cast<Mesh3DLayer>(layers.createLayer(Mesh3DLayer::kTypeName));
    if (!layer) {
        return nullptr;
    }
    const std::pair<std::int32_t, double> initial[] = {
        {attr::kImage, -1},     {attr::kX, 0},
        {attr::kY, 0},          {attr::kZ, negatedLayerId(layerId)},
        {attr::kVisible, 1},    {attr::kBlendMode, 0},
        {attr::kOpacity, 1},    {attr::kSx, 1},
        {attr::kSy, 1},         {attr::kSox, 0},
        {attr::kSoy, 0},        {attr::kAngle, 0},
        {attr::kHitOpacity, 0}, {attr::kHitImage, -1},
    };
    for (const auto& [id, value] : initial) {
        if (!values.isSet(id)) {
            values.set(id, value);
        }
    }
    values.applyTo(*layer);
    layer->applyAttributes();
    // A protected layer is left in place, so addManagedLayer below gets an occupied id.
    auto it = layers.findLayerPosition(layerId);
    if (it != layers.layersEnd() && !it->second->isProtected) {
        layers.eraseLayerAt(it);
    }
    if (!addManagedLayer(layers, layer, layerId)) {
        return nullptr;
    }
    layers.attachComponentToLayer(layer.get(), parentLayerId);
    return layer;
}

} // namespace nov
