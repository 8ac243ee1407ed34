/*
 * A layer area that can be the target of a shared ImageEffector. While it is the target, it draws
 * the effector's overlay, and freezeBlack can make it hold a captured black image. Attribute
 * writes go into a pending array marked by a bit mask until applyAttributes commits them. reset
 * and load first finish any running effect and detach. Its save record is a four-character tag, x,
 * y, width, height and a frozen flag.
 */
#include "layers/grapharea.h"

#include "image/draw.h"
#include "layers/imageeffector.h"
#include "layers/imageresource.h"
#include "layers/layerattributes.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "screen/canvas.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nov {

namespace {

// This tag starts every saved record, and load compares against it.
constexpr char kTag[4] = {'G', 'r', 'p', 'h'};

} // namespace

GraphArea::GraphArea(const QelReader* reader, std::shared_ptr<ImageEffector> effector)
    : reader_(reader), effector_(std::move(effector)) {}

GraphArea::~GraphArea() {
    // The area detaches only while it is still the effector's target, so another area's effect is
    // left alone.
    if (isTarget()) {
        effector_->detachTarget();
    }
}

bool GraphArea::isTarget() const {
    return effector_ != nullptr && effector_->getTarget() == this;
}

void GraphArea::paintSelf(kelp::screen2d::Canvas& canvas) {
    resetDepthUnder(canvas);
    if (isTarget()) {
        // The overlay is drawn only while this area is the effector's target, after
        // resetDepthUnder.
        effector_->drawOverlay(dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get()));
    }
}

void GraphArea::detachFromEffector() {
    if (isTarget()) {
        effector_->detachTarget();
    }
}

void GraphArea::setRuleImage(int32_t resourceIndex, int32_t softness) {
    // A resource index of -1 means no rule image. A missing resource also leaves the current rule
    // unchanged.
    if (!isTarget() || resourceIndex == -1) {
        return;
    }
    std::shared_ptr<kelp::image::Image> image = getImageResource(reader_, resourceIndex);
    if (image) {
        effector_->setRuleImage(std::move(image), softness);
    }
}

bool GraphArea::isEffectRunning() const {
    return isTarget() && effector_->getState() != ImageEffector::kIdle;
}

void GraphArea::freezeBlack() {
    // Does nothing without an effector, when the area is already the target, or when setTarget
    // refuses. Otherwise it captures black as the old image, resets the work image and suspends
    // the target.
    if (effector_ == nullptr || isTarget() || !effector_->setTarget(this)) {
        return;
    }
    effector_->captureBlackOld();
    effector_->resetWorkImage();
    effector_->suspendTarget();
}

bool GraphArea::isFrozen() const {
    // This is the state freezeBlack leaves: old image captured, no new image, and the effector
    // idle.
    return isTarget() && effector_->isOldCaptured() && !effector_->isNewCaptured() &&
           effector_->getState() == ImageEffector::kIdle;
}

void GraphArea::setStartBounds(int32_t width, int32_t height, int32_t x, int32_t y) {
    // Negative sizes become 0. The start bounds are kept so that reset can restore them.
    startWidth_ = std::max(width, 0);
    startHeight_ = std::max(height, 0);
    startX_ = x;
    startY_ = y;
    setSizeAndPosition(startWidth_, startHeight_, startX_, startY_);
}

bool GraphArea::reset() {
    if (isTarget()) {
        effector_->finish();
    }
    detachFromEffector();
    // As a new game starts: a restart shows the scenario's layers as the first start did.
    setSizeAndPosition(startWidth_, startHeight_, startX_, startY_);
    pendingMask_ = 0;
    return true;
}

void GraphArea::saveRecord(kelp::io::OutputStream& out) {
    out.write(kTag, 4);
    writeI32(out, x());
    writeI32(out, y());
    writeI32(out, bounds().width);
    writeI32(out, bounds().height);
    writeU8(out, isFrozen() ? 1 : 0);
}

bool GraphArea::load(kelp::io::InputStream& in) {
    if (isTarget()) {
        effector_->finish();
    }
    detachFromEffector();
    char tag[4];
    // A short read of the tag throws. A complete but different tag returns false without reading
    // more.
    if (in.read(tag, 4) != 4) {
        throw kelp::io::IOFormatException();
    }
    if (std::memcmp(tag, kTag, 4) != 0) {
        return false;
    }
    const int32_t x = int32_t(kelp::io::readU32(in));
    const int32_t y = int32_t(kelp::io::readU32(in));
    const int32_t w = int32_t(kelp::io::readU32(in));
    const int32_t h = int32_t(kelp::io::readU32(in));
    const uint8_t frozen = kelp::io::readU8(in);
    // Width and height are clamped to at least 0. The frozen flag freezes again only after the
    // geometry is set.
    setSizeAndPosition(std::max(w, 0), std::max(h, 0), x, y);
    if (frozen != 0) {
        freezeBlack();
    }
    return true;
}

double GraphArea::getAttribute(int32_t id) {
    if (id < 0 || id >= kAttributeCount) {
        return 0;
    }
    // A pending value wins over the component value, so a read after setAttribute returns the new
    // value before applyAttributes runs.
    if ((pendingMask_ & (1u << id)) != 0) {
        return pending_[size_t(id)];
    }
    if (std::optional<double> v = getComponentAttribute(this, id)) {
        return *v;
    }
    // Without a value, image ids read as -1, opacity and scales as 1, and everything else as 0.
    switch (id) {
    case attr::kImage:
    case attr::kHitImage:
        return -1;
    case attr::kOpacity:
    case attr::kSx:
    case attr::kSy:
        return 1;
    default:
        return 0;
    }
}

void GraphArea::setAttribute(int32_t id, double value) {
    if (id < 0 || id >= kAttributeCount) {
        return;
    }
    pending_[size_t(id)] = value;
    pendingMask_ |= 1u << id;
}

void GraphArea::applyAttributes() {
    const bool hasX = (pendingMask_ & (1u << attr::kX)) != 0;
    const bool hasY = (pendingMask_ & (1u << attr::kY)) != 0;
    // X and Y are set together. A coordinate without a pending value keeps its current one.
    if (hasX || hasY) {
        setPendingPosition(hasX ? attributeFloor(pending_[attr::kX]) : x(),
                           hasY ? attributeFloor(pending_[attr::kY]) : y());
    }
    commitPendingChanges();
    // The mask is cleared after commitPendingChanges, so stale pending values are not read back.
    pendingMask_ = 0;
}

} // namespace nov
