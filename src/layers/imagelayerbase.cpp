/*
 * Holds what every image layer shares: a source image run through a filter sequence, drawing and
 * hit-test settings, and three transforms (affine, free and 3D). One of the transforms is current
 * and builds the layer matrix. Attributes below kImageLayerEnd are collected as pending by
 * setAttribute and take effect only in applyAttributes. That method applies them in a fixed order,
 * prepares the filtered image when needed, and rebuilds the matrix only when something the current
 * transform uses has changed. Attributes from kImageLayerEnd upward belong to the filter sequence
 * and reach it at once through filterhooks. The record helpers write and read the attribute values
 * and the sequence in one fixed order.
 */
#include "layers/imagelayerbase.h"

#include "layers/filterhooks.h"
#include "layers/imageresource.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "raster/rastermath.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace nov {

using kelp::gl::Matrix4;

namespace {

// Cofactor expansion along the first row, computed in double; the result is only tested against
// zero.
double determinant4(const Matrix4& a) {
    const float* m = a.m;
    double inv0 = double(m[5]) * m[10] * m[15] - double(m[5]) * m[11] * m[14] -
                  double(m[9]) * m[6] * m[15] + double(m[9]) * m[7] * m[14] +
                  double(m[13]) * m[6] * m[11] - double(m[13]) * m[7] * m[10];
    double inv4 = -double(m[4]) * m[10] * m[15] + double(m[4]) * m[11] * m[14] +
                  double(m[8]) * m[6] * m[15] - double(m[8]) * m[7] * m[14] -
                  double(m[12]) * m[6] * m[11] + double(m[12]) * m[7] * m[10];
    double inv8 = double(m[4]) * m[9] * m[15] - double(m[4]) * m[11] * m[13] -
                  double(m[8]) * m[5] * m[15] + double(m[8]) * m[7] * m[13] +
                  double(m[12]) * m[5] * m[11] - double(m[12]) * m[7] * m[9];
    double inv12 = -double(m[4]) * m[9] * m[14] + double(m[4]) * m[10] * m[13] +
                   double(m[8]) * m[5] * m[14] - double(m[8]) * m[6] * m[13] -
                   double(m[12]) * m[5] * m[10] + double(m[12]) * m[6] * m[9];
    return m[0] * inv0 + m[1] * inv4 + m[2] * inv8 + m[3] * inv12;
}

// Multiplies before dividing, in 64 bits, and truncates toward zero: 10 at 3/2 gives 15, and -3 at
// 1/2 gives -1. A zero denominator leaves the value unchanged.
std::int64_t scaleByRatio(std::int64_t value, std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) {
        return value;
    }
    return value * numerator / denominator;
}

std::int32_t clampToInt32(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Doubles travel as their raw 64-bit pattern, so every value, NaN included, reads back bit for
// bit.
double readDouble(kelp::io::InputStream& in) {
    return std::bit_cast<double>(kelp::io::readU64(in));
}

void writeDouble(kelp::io::OutputStream& out, double value) {
    kelp::io::writeU64(out, std::bit_cast<std::uint64_t>(value));
}

} // namespace

ImageLayerBase::ImageLayerBase(const QelReader* reader, Camera3DManager* cameras)
    : reader_(reader), transform3D_(cameras), filters_(filterhooks::makeSequence()) {
    // A new layer starts ignoring the mouse and letting it through, with the affine transform
    // active and its matrix committed.
    setMouseEnabled(false);
    setMouseTransparent(true);
    transformMode_ = kTransformAffine;
    current_ = &affine_;
    current_->activate(*this);
    refreshMatrix();
}

ImageLayerBase::~ImageLayerBase() {
    // Only the current transform was activated, so only it is deactivated.
    if (current_ != nullptr) {
        current_->deactivate();
    }
    current_ = nullptr;
    transformMode_ = kTransformNone;
    filters_.reset();
    source_.reset();
}

void ImageLayerBase::prepareSourceRegion(const Rect& region) {
    filterhooks::update(filters_.get(), region);
}

const LayerAttributeInfo* ImageLayerBase::getAttributeInfo(std::int32_t id) const {
    // The image layer's own table comes first; filter attributes are looked up only from
    // kImageLayerEnd upward, and any other id falls to the common table.
    if (const LayerAttributeInfo* info = imageLayerAttributeInfo(id)) {
        return info;
    }
    if (id >= attr::kImageLayerEnd) {
        return filterhooks::getAttributeInfo(filters_.get(), id);
    }
    return commonAttributeInfo(id);
}

double ImageLayerBase::getAttribute(std::int32_t id) {
    // Taken as unsigned, a negative id also exceeds kImageLayerEnd, so negative ids go to the
    // filter sequence as well.
    if (std::uint32_t(id) >= std::uint32_t(attr::kImageLayerEnd)) {
        return filterhooks::getAttribute(filters_.get(), id);
    }
    // A value that is set but not yet applied shadows the current state until applyAttributes
    // runs.
    if (pending_.isSet(id)) {
        return pending_.value(id);
    }
    if (id >= attr::kX && id <= attr::kKeyEnabled) {
        if (std::optional<double> v = getComponentAttribute(this, id)) {
            return *v;
        }
    }
    switch (id) {
    case attr::kImage:
        // The base has no image of its own; ImageLayer answers this id itself.
        return -1.0;
    case attr::kBlendMode:
        return blendMode();
    case attr::kOpacity:
        // Opacity is kept as 0..255 and reported as a fraction: 255 gives 1.0, and 51 gives 0.2.
        return opacity() / 255.0;
    case attr::kSx:
        return affine_.scaleX;
    case attr::kSy:
        return affine_.scaleY;
    case attr::kSox:
        return affine_.centreX;
    case attr::kSoy:
        return affine_.centreY;
    case attr::kAngle:
        return affine_.angle;
    case attr::kHitOpacity:
        return hitOpacity() / 255.0;
    case attr::kHitImage:
        return hitImageIndex_;
    case attr::kSrcClipEnabled:
        return sourceClipEnabled() ? 1.0 : 0.0;
    case attr::kSrcClipX:
    case attr::kSrcClipY:
    case attr::kSrcClipW:
    case attr::kSrcClipH: {
        // Relies on the X, Y, W and H ids being consecutive.
        return sourceClip_[size_t(id - attr::kSrcClipX)];
    }
    case attr::kInterpolationMode:
        return interpolationMode();
    case attr::kMoveX:
        return affine_.moveX;
    case attr::kMoveY:
        return affine_.moveY;
    case attr::kLocalX:
        return affine_.localX;
    case attr::kLocalY:
        return affine_.localY;
    case attr::kTform:
        return transformMode_;
    case attr::kSkx:
        return affine_.skewX;
    case attr::kSky:
        return affine_.skewY;
    case attr::kCamera3D:
        return transform3D_.cameraId();
    case attr::kAutoOrient3D:
        return transform3D_.autoOrient;
    case attr::kAutoZEnabled3D:
        return transform3D_.autoZEnabled != 0 ? 1.0 : 0.0;
    case attr::kAutoZMin3D:
        return transform3D_.autoZMin;
    case attr::kAutoZMax3D:
        return transform3D_.autoZMax;
    case attr::kDepthTestEnabled:
        return depthTestEnabled() ? 1.0 : 0.0;
    default:
        break;
    }
    if (id >= attr::kP0x && id <= attr::kP3y) {
        return free_.points[size_t(id - attr::kP0x)];
    }
    // Seven groups of three axes start at kX3D, in the order of the table below: kX3D + 7 is group
    // 2 (local), axis 1.
    if (id >= attr::kX3D && id < attr::kAutoOrient3D) {
        const std::int32_t group = (id - attr::kX3D) / 3;
        const std::size_t axis = std::size_t((id - attr::kX3D) % 3);
        const std::array<float, 3>* groups[7] = {&transform3D_.position,   &transform3D_.move,
                                                 &transform3D_.local,      &transform3D_.centre,
                                                 &transform3D_.scale,      &transform3D_.rotation,
                                                 &transform3D_.orientation};
        return (*groups[group])[axis];
    }
    return 0.0;
}

void ImageLayerBase::setAttribute(std::int32_t id, double value) {
    if (std::uint32_t(id) >= std::uint32_t(attr::kImageLayerEnd)) {
        // Filter attributes skip the pending set and change the sequence at once; the sequence's
        // changed flag brings them into the next applyAttributes.
        filterhooks::setAttribute(filters_.get(), id, value);
        return;
    }
    pending_.set(id, value);
}

void ImageLayerBase::applyAttributes() {
    const LayerAttributeValues& p = pending_;
    auto given = [&](std::int32_t id) { return p.isSet(id); };
    auto value = [&](std::int32_t id) { return p.value(id); };
    auto floorOf = [&](std::int32_t id) { return attributeFloor(p.value(id)); };

    // 1. The component.
    if (given(attr::kVisible)) {
        setPendingVisible(value(attr::kVisible) != 0);
    }
    // Only the given axis changes; the other keeps the current position.
    if (given(attr::kX) || given(attr::kY)) {
        setPendingPosition(given(attr::kX) ? floorOf(attr::kX) : x(),
                           given(attr::kY) ? floorOf(attr::kY) : y());
    }
    if (given(attr::kMouseEnabled)) {
        setMouseEnabled(value(attr::kMouseEnabled) != 0);
    }
    if (given(attr::kMouseTransparent)) {
        setMouseTransparent(value(attr::kMouseTransparent) != 0);
    }
    if (given(attr::kMouseTransparentSpecs)) {
        setMouseTransparentSpecs(floorOf(attr::kMouseTransparentSpecs));
    }
    if (given(attr::kKeyEnabled)) {
        setKeyEnabled(value(attr::kKeyEnabled) != 0);
    }
    if (given(attr::kZ)) {
        // setZ is called only when z differs.
        const std::int32_t newZ = floorOf(attr::kZ);
        if (newZ != z()) {
            setZ(newZ);
        }
    }

    // 2. The drawing state.
    if (given(attr::kBlendMode)) {
        setBlendMode(floorOf(attr::kBlendMode));
    }
    if (given(attr::kOpacity)) {
        setOpacity(attributeToOpacity(value(attr::kOpacity)));
    }
    if (given(attr::kSrcClipEnabled)) {
        setSourceClipEnabled(value(attr::kSrcClipEnabled) != 0);
    }
    if (given(attr::kSrcClipX)) {
        sourceClip_[0] = floorOf(attr::kSrcClipX);
        setSourceClipX(sourceClip_[0]);
    }
    if (given(attr::kSrcClipY)) {
        sourceClip_[1] = floorOf(attr::kSrcClipY);
        setSourceClipY(sourceClip_[1]);
    }
    // A negative size draws nothing, like 0.
    if (given(attr::kSrcClipW)) {
        sourceClip_[2] = std::max(0, floorOf(attr::kSrcClipW));
        setSourceClipWidth(sourceClip_[2]);
    }
    if (given(attr::kSrcClipH)) {
        sourceClip_[3] = std::max(0, floorOf(attr::kSrcClipH));
        setSourceClipHeight(sourceClip_[3]);
    }
    if (given(attr::kInterpolationMode)) {
        setInterpolationMode(floorOf(attr::kInterpolationMode));
    }
    if (given(attr::kDepthTestEnabled)) {
        setDepthTestEnabled(value(attr::kDepthTestEnabled) != 0);
    }

    // 3, 4. Hit threshold and hit image, at once.
    if (given(attr::kHitOpacity)) {
        setHitOpacity(attributeToByte(value(attr::kHitOpacity)));
    }
    if (given(attr::kHitImage)) {
        // The index is kept for getAttribute whatever the lookup returns.
        hitImageIndex_ = floorOf(attr::kHitImage);
        setHitTestImage(getImageResource(reader_, hitImageIndex_));
    }

    // 5, 6. The drawn image.
    bool rebuildMatrix = false;
    // The filtered image is rebuilt when the source was replaced or the sequence reports a change
    // since the last apply; only a new source forces a matrix rebuild here.
    if (sourceChanged_ || filterhooks::isChanged(filters_.get())) {
        setImage(filterhooks::prepare(filters_.get(), source_));
    }
    if (sourceChanged_) {
        rebuildMatrix = true;
    }

    // 7. The transform mode.
    if (given(attr::kTform)) {
        const std::int32_t mode = floorOf(attr::kTform);
        // A change of mode deactivates the old transform before it activates the new one; the new
        // matrix is built in step 10.
        if (mode != transformMode_) {
            if (current_ != nullptr) {
                current_->deactivate();
            }
            transformMode_ = mode;
            // An unknown mode selects the affine transform, while transformMode_ keeps the number
            // as given.
            current_ = transformForMode(mode);
            if (current_ != nullptr) {
                current_->activate(*this);
            }
            rebuildMatrix = true;
        }
    }

    // 8. Transform parameters.
    auto store = [&](std::int32_t id, float& field, ImageTransformBase* owner) {
        if (!given(id)) {
            return;
        }
        // The value goes through saturatingFloat and is compared bit for bit, so +0 and -0 count
        // as different and a repeated NaN with the same bits does not. A parameter of a transform
        // that is not current is stored without a rebuild; it takes effect when that mode is
        // chosen, because a mode change rebuilds.
        const float v = kelp::gl::saturatingFloat(value(id));
        if (std::memcmp(&v, &field, sizeof v) != 0) {
            field = v;
            if (owner == current_) {
                rebuildMatrix = true;
            }
        }
    };
    // The integer 3D parameters are truncated and trigger a rebuild only while the 3D transform is
    // current.
    auto storeInt = [&](std::int32_t id, std::int32_t& field) {
        if (!given(id)) {
            return;
        }
        const std::int32_t v = attributeTrunc(value(id));
        if (v != field) {
            field = v;
            if (current_ == &transform3D_) {
                rebuildMatrix = true;
            }
        }
    };
    store(attr::kSx, affine_.scaleX, &affine_);
    store(attr::kSy, affine_.scaleY, &affine_);
    store(attr::kSox, affine_.centreX, &affine_);
    store(attr::kSoy, affine_.centreY, &affine_);
    store(attr::kAngle, affine_.angle, &affine_);
    store(attr::kMoveX, affine_.moveX, &affine_);
    store(attr::kMoveY, affine_.moveY, &affine_);
    store(attr::kLocalX, affine_.localX, &affine_);
    store(attr::kLocalY, affine_.localY, &affine_);
    store(attr::kSkx, affine_.skewX, &affine_);
    store(attr::kSky, affine_.skewY, &affine_);
    // Eight floats: the x and y of four points, starting at kP0x.
    for (std::int32_t i = 0; i < 8; ++i) {
        store(attr::kP0x + i, free_.points[size_t(i)], &free_);
    }
    // The group order must match the table in getAttribute, because both derive the ids from it.
    std::array<float, 3>* groups[7] = {&transform3D_.position,   &transform3D_.move,
                                       &transform3D_.local,      &transform3D_.centre,
                                       &transform3D_.scale,      &transform3D_.rotation,
                                       &transform3D_.orientation};
    for (std::int32_t g = 0; g < 7; ++g) {
        for (std::int32_t a = 0; a < 3; ++a) {
            store(attr::kX3D + 3 * g + a, (*groups[g])[size_t(a)], &transform3D_);
        }
    }
    storeInt(attr::kAutoOrient3D, transform3D_.autoOrient);
    storeInt(attr::kAutoZEnabled3D, transform3D_.autoZEnabled);
    storeInt(attr::kAutoZMin3D, transform3D_.autoZMin);
    storeInt(attr::kAutoZMax3D, transform3D_.autoZMax);

    // 9. The camera.
    if (given(attr::kCamera3D)) {
        const std::int32_t id = floorOf(attr::kCamera3D);
        if (id != transform3D_.cameraId()) {
            transform3D_.setCameraId(id);
            if (current_ == &transform3D_) {
                rebuildMatrix = true;
            }
        }
    }

    // 10, 11. Matrix and commit.
    if (rebuildMatrix) {
        // commitPendingChanges runs on every apply, also when no matrix changed, so that the
        // component and drawing settings above are published.
        setMatrix(currentMatrix());
    }
    commitPendingChanges();

    // 12.
    sourceChanged_ = false;
    pending_.clear();
    filterhooks::clearChanged(filters_.get());
}

// Any mode other than none, free and 3D selects the affine transform.
ImageTransformBase* ImageLayerBase::transformForMode(std::int32_t mode) {
    switch (mode) {
    case kTransformNone:
        return nullptr;
    case kTransformFree:
        return &free_;
    case kTransform3D:
        return &transform3D_;
    default:
        return &affine_;
    }
}

Matrix4 ImageLayerBase::currentMatrix() {
    Matrix4 m;
    // With no current transform, the result is a default-constructed Matrix4.
    if (current_ != nullptr) {
        current_->getMatrix(m, *this);
    }
    return m;
}

void ImageLayerBase::refreshMatrix() {
    setMatrix(currentMatrix());
    commitPendingChanges();
}

// Rebuilds the image and the matrix whatever the flags say and returns what commitPendingChanges
// reports; pending attributes and the sequence's changed flag are left as they are.
bool ImageLayerBase::refreshImageAndMatrix() {
    setImage(filterhooks::prepare(filters_.get(), source_));
    setMatrix(currentMatrix());
    const bool result = commitPendingChanges();
    sourceChanged_ = false;
    return result;
}

Rect ImageLayerBase::imageBounds() const {
    if (!source_) {
        return Rect{};
    }
    // The bounds in layer coordinates start at minus the origin and are widened to 64 bits before
    // scaling.
    std::int64_t bx = -std::int64_t(source_->originX);
    std::int64_t by = -std::int64_t(source_->originY);
    std::int64_t bw = source_->width;
    std::int64_t bh = source_->height;
    // An extra record scales x by words 4/5 and y by words 6/7: originX 10 and width 100 at 1/2
    // give x -5 and width 50.
    if (const kelp::image::ImageExtraRecord* extra = source_->extraRecord()) {
        bx = scaleByRatio(bx, extra->words[4], extra->words[5]);
        bw = scaleByRatio(bw, extra->words[4], extra->words[5]);
        by = scaleByRatio(by, extra->words[6], extra->words[7]);
        bh = scaleByRatio(bh, extra->words[6], extra->words[7]);
    }
    // Negative sizes become 0, and every value is clamped into 32 bits.
    return Rect{clampToInt32(bx), clampToInt32(by), clampToInt32(std::max<std::int64_t>(bw, 0)),
                clampToInt32(std::max<std::int64_t>(bh, 0))};
}

Matrix4 ImageLayerBase::getTransformMatrix() {
    switch (transformMode_) {
    case kTransformAffine:
        return affine_.matrix();
    case kTransformFree: {
        Matrix4 m;
        // The free transform writes its matrix into m, and m is returned.
        return free_.getMatrix(m, *this);
    }
    case kTransform3D:
        return transform3D_.modelMatrix();
    default:
        return Matrix4();
    }
}

double ImageLayerBase::matrixScaleAtCentre() const {
    const Matrix4& m = matrix();
    // A singular matrix reports a scale of 1.
    if (determinant4(m) == 0.0) {
        return 1.0;
    }
    const Rect b = imageBounds();
    float cx = 0, cy = 0;
    // The centre of the image bounds, or 0,0 when they are empty.
    if (b.width > 0 && b.height > 0) {
        cx = float(std::int64_t(b.x) + b.width / 2);
        cy = float(std::int64_t(b.y) + b.height / 2);
    }
    // Maps the centre and the points one unit right and one unit down, then returns the longer of
    // the two mapped steps: a scale of 3 in x and 1 in y gives 3.
    const auto c = transformPoint(m, cx, cy, 0);
    const auto px = transformPoint(m, cx + 1, cy, 0);
    const auto py = transformPoint(m, cx, cy + 1, 0);
    auto dist2 = [&](const std::array<float, 3>& q) {
        const double dx = double(q[0]) - c[0], dy = double(q[1]) - c[1], dz = double(q[2]) - c[2];
        return dx * dx + dy * dy + dz * dz;
    };
    return std::sqrt(std::max(dist2(px), dist2(py)));
}

std::int32_t ImageLayerBase::nextFilterId() const {
    return filterhooks::nextFilterId(filters_.get());
}

bool ImageLayerBase::addFilterByName(const std::string& typeTag, std::int32_t filterId,
                                     std::int32_t priority, std::int32_t attributeBase) {
    return filterhooks::addFilterByName(filters_.get(), typeTag, filterId, priority, attributeBase,
                                        reader_);
}

void ImageLayerBase::clearFilters() {
    filterhooks::clear(filters_.get());
}

void ImageLayerBase::setFilterSequence(std::shared_ptr<imagefilter::FilterSequence> sequence) {
    // The new sequence is not prepared here; the next applyAttributes does that.
    filters_ = std::move(sequence);
    sourceChanged_ = true; // the drawn image is rebuilt through the new sequence
}

void ImageLayerBase::setSourceImage(std::shared_ptr<kelp::image::Image> image) {
    source_ = std::move(image);
    sourceChanged_ = true;
}

void ImageLayerBase::writeAttributeValues(kelp::io::OutputStream& out, std::int32_t count) {
    // Ids 0 .. count - 1 are written in order, each read through getAttribute so that pending
    // values are written. Resource attributes go as the resource's name, empty without a reader,
    // and the rest as raw doubles. readAttributeValues must read the same order.
    for (std::int32_t id = 0; id < count; ++id) {
        const LayerAttributeInfo* info = getAttributeInfo(id);
        if (info != nullptr && info->resourceReference != 0) {
            const std::int32_t index = attributeTrunc(getAttribute(id));
            std::string name = reader_ != nullptr ? reader_->getResourceName(index) : std::string();
            writeSizedString(out, name);
        } else {
            writeDouble(out, getAttribute(id));
        }
    }
}

void ImageLayerBase::writeRecordHead(kelp::io::OutputStream& out, const char (&tag)[4],
                                     std::uint32_t version) {
    // Four tag bytes followed by a 32-bit version.
    out.write(tag, 4);
    writeU32(out, version);
}

void ImageLayerBase::readRecordHead(kelp::io::InputStream& in, const char (&tag)[4],
                                    std::uint32_t version) {
    char seen[4];
    // A short tag, a different tag or any other version is a format error.
    if (in.read(seen, 4) != 4) {
        throw kelp::io::IOFormatException();
    }
    const std::uint32_t seenVersion = kelp::io::readU32(in);
    if (std::memcmp(seen, tag, 4) != 0 || seenVersion != version) {
        throw kelp::io::IOFormatException();
    }
}

void ImageLayerBase::writeAttributesAndFilters(kelp::io::OutputStream& out) {
    writeAttributeValues(out, attr::kImageLayerEnd);
    filterhooks::write(filterSequence(), out, scenario());
}

void ImageLayerBase::readAttributesAndFilters(kelp::io::InputStream& in) {
    readAttributeValues(in, attr::kImageLayerEnd);
    std::shared_ptr<imagefilter::FilterSequence> filters = filterhooks::read(in, scenario());
    // A null sequence means the record named an unknown filter type.
    if (!filters) {
        throw kelp::io::IOFormatException();
    }
    setFilterSequence(std::move(filters));
}

void ImageLayerBase::readAttributeValues(kelp::io::InputStream& in, std::int32_t count) {
    // Values pass through the virtual setAttribute, so a subclass's own ids, such as the image,
    // are pended by its override; nothing takes effect until applyAttributes.
    for (std::int32_t id = 0; id < count; ++id) {
        const LayerAttributeInfo* info = getAttributeInfo(id);
        if (info != nullptr && info->resourceReference != 0) {
            std::int32_t index = -1;
            if (reader_ != nullptr) {
                index = reader_->readResourceRef(in);
            } else if (!kelp::io::readSizedString(in, 1048576).empty()) {
                throw kelp::io::IOFormatException();
            }
            setAttribute(id, double(index));
        } else {
            setAttribute(id, readDouble(in));
        }
    }
}

} // namespace nov
