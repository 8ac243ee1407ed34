/*
 * Stores rectangle-layer attributes as pending values, one double per id plus a 64-bit mask of the
 * ids that were set, until the derived layer applies them in one pass. applyCommon copies the
 * shared ids into component state and fields and reports in Marks what changed. finishApply then
 * recomputes bounds, commits, repaints if needed and clears the mask. getCommonAttribute answers
 * from a pending value first, so a value that was set but not yet applied reads back as set.
 * writeValues and readValues store every id as raw double bits after a tag and version, and
 * loading goes through the same pending path.
 */
#include "layers/rectlayerbase.h"

#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace nov {

namespace {

// Every product in scaledRect goes through here to become an int32 by attributeTrunc.
std::int32_t saturate(double value) {
    return attributeTrunc(value);
}

} // namespace

// A new rectangle layer starts ignoring the mouse and letting it through; each id has one pending
// slot, zero and unmarked.
RectLayerBase::RectLayerBase(std::int32_t attributeCount)
    : count_(attributeCount), pending_(static_cast<std::size_t>(attributeCount), 0.0) {
    setMouseEnabled(false);
    setMouseTransparent(true);
}

void RectLayerBase::setAttribute(std::int32_t id, double value) {
    // Out-of-range ids are dropped and leave the mask unchanged.
    if (id < 0 || id >= count_) {
        return;
    }
    pending_[static_cast<std::size_t>(id)] = value;
    // A second set of the same id before apply overwrites the value: the last one wins.
    mask_ |= std::uint64_t{1} << id;
}

bool RectLayerBase::isPending(std::int32_t id) const {
    return id >= 0 && id < count_ && (mask_ & (std::uint64_t{1} << id)) != 0;
}

// Lookup order: pending value, then the component's own attribute, then this class's fields; false
// leaves the id to the derived layer.
bool RectLayerBase::getCommonAttribute(std::int32_t id, double& value) const {
    if (isPending(id)) {
        value = pendingValue(id);
        return true;
    }
    if (auto fromComponent = getComponentAttribute(this, id)) {
        value = *fromComponent;
        return true;
    }
    switch (id) {
    // These layers draw no image, so both image ids read -1 unless one is pending.
    case attr::kImage:
    case attr::kHitImage:
        value = -1;
        return true;
    case attr::kBlendMode:
        value = blendMode_;
        return true;
    case attr::kOpacity:
        // Stored in 255ths: a stored 128 reads back as about 0.502.
        value = opacity_ / 255.0;
        return true;
    case attr::kSx:
        value = sx_;
        return true;
    case attr::kSy:
        value = sy_;
        return true;
    case attr::kSox:
        value = sox_;
        return true;
    case attr::kSoy:
        value = soy_;
        return true;
    case kWidth:
        value = width_;
        return true;
    case kHeight:
        value = height_;
        return true;
    default:
        return false;
    }
}

RectLayerBase::Marks RectLayerBase::applyCommon() {
    Marks marks;
    auto floorOf = [&](std::int32_t id) { return attributeFloor(pendingValue(id)); };
    if (isPending(attr::kVisible)) {
        setPendingVisible(pendingValue(attr::kVisible) != 0);
    }
    // If only X is pending, Y keeps the current y(), and both go in one setPendingPosition call.
    if (isPending(attr::kX) || isPending(attr::kY)) {
        setPendingPosition(isPending(attr::kX) ? floorOf(attr::kX) : x(),
                           isPending(attr::kY) ? floorOf(attr::kY) : y());
    }
    if (isPending(attr::kMouseEnabled)) {
        setMouseEnabled(pendingValue(attr::kMouseEnabled) != 0);
    }
    if (isPending(attr::kMouseTransparent)) {
        setMouseTransparent(pendingValue(attr::kMouseTransparent) != 0);
    }
    if (isPending(attr::kMouseTransparentSpecs)) {
        setMouseTransparentSpecs(floorOf(attr::kMouseTransparentSpecs));
    }
    if (isPending(attr::kKeyEnabled)) {
        setKeyEnabled(pendingValue(attr::kKeyEnabled) != 0);
    }
    if (isPending(attr::kZ)) {
        const std::int32_t newZ = floorOf(attr::kZ);
        // setZ is called only when the floored value differs from the current Z.
        if (newZ != z()) {
            setZ(newZ);
        }
    }
    if (isPending(attr::kBlendMode)) {
        blendMode_ = floorOf(attr::kBlendMode);
        marks.opacity = marks.repaint = true;
    }
    if (isPending(attr::kOpacity)) {
        // Kept as given (in 255ths); drawing limits it to 0..255.
        opacity_ = attributeFloor(pendingValue(attr::kOpacity) * 255.0 + 0.5);
        marks.opacity = marks.repaint = true;
    }
    // Geometry is marked only when a value really changes, so sending the same scale again leaves
    // the bounds alone.
    auto storeReal = [&](std::int32_t id, double& field) {
        if (isPending(id) && pendingValue(id) != field) {
            field = pendingValue(id);
            marks.geometry = true;
        }
    };
    auto storeInt = [&](std::int32_t id, std::int32_t& field, bool nonNegative) {
        if (!isPending(id)) {
            return;
        }
        std::int32_t value = floorOf(id);
        if (nonNegative) {
            // Width and height below zero become 0, for example -10 becomes 0; the scale origins
            // may stay negative.
            value = std::max(value, 0);
        }
        if (value != field) {
            field = value;
            marks.geometry = true;
        }
    };
    storeReal(attr::kSx, sx_);
    storeReal(attr::kSy, sy_);
    storeInt(attr::kSox, sox_, false);
    storeInt(attr::kSoy, soy_, false);
    storeInt(kWidth, width_, true);
    storeInt(kHeight, height_, true);
    return marks;
}

void RectLayerBase::finishApply(const Marks& marks) {
    if (marks.geometry) {
        // Bounds are recomputed only when scale, origin or size changed.
        setPendingBounds(scaledRect(width_, height_, sx_, sy_, sox_, soy_));
    }
    const bool repainted = commitPendingChanges();
    // A blend mode or opacity change repaints even when committing the component caused no
    // repaint.
    if (!repainted && marks.repaint) {
        repaint();
    }
    // Cleared last, so after apply getAttribute no longer reports these values as pending.
    mask_ = 0;
}

void RectLayerBase::writeValues(kelp::io::OutputStream& out, const char* tag) {
    out.write(tag, 4);
    writeI32(out, 0);
    // Values come from getAttribute, so pending values are saved as they would read; each double
    // is written as its 64-bit pattern and comes back bit for bit.
    for (std::int32_t id = 0; id < count_; ++id) {
        kelp::io::writeU64(out, std::bit_cast<std::uint64_t>(getAttribute(id)));
    }
}

bool RectLayerBase::readValues(kelp::io::InputStream& in, const char* tag) {
    const std::string read = kelp::io::readFixedString(in, 4);
    const auto version = static_cast<std::int32_t>(kelp::io::readU32(in));
    // Tag and version are both read before the check, so a mismatch has still consumed their eight
    // bytes.
    if (std::memcmp(read.data(), tag, 4) != 0 || version != 0) {
        return false;
    }
    for (std::int32_t id = 0; id < count_; ++id) {
        setAttribute(id, std::bit_cast<double>(kelp::io::readU64(in)));
    }
    applyAttributes();
    return true;
}

Rect scaledRect(std::int32_t width, std::int32_t height, double sx, double sy, std::int32_t sox,
                std::int32_t soy) {
    Rect r;
    // Example: width 100, sx 0.5, sox 20: x = 20 - trunc(10) = 10 and width = 50, so the rectangle
    // shrinks toward its scale origin.
    r.x = saturate(static_cast<double>(sox) - std::trunc(sox * sx));
    r.y = saturate(static_cast<double>(soy) - std::trunc(soy * sy));
    // A negative scale would give a negative size, which becomes 0.
    r.width = std::max(saturate(sx * std::max(width, 0)), 0);
    r.height = std::max(saturate(sy * std::max(height, 0)), 0);
    return r;
}

void defaultRectSize(const LayerManager& layers, std::int32_t parentId, std::int32_t& width,
                     std::int32_t& height) {
    if (const kelp::imagecompo::Component* parent = layers.getLayerComponent(parentId)) {
        width = parent->bounds().width;
        height = parent->bounds().height;
    } else {
        width = 100;
        height = 100;
    }
}

} // namespace nov
