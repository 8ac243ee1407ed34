/*
 * Implements a group layer whose children are rendered off-screen into one image by compositor_,
 * and that image is shown through the image-layer machinery. While the children are hidden, each
 * child invalidation only records a dirty rectangle and schedules task_ once with delay 0.
 * recompose cancels any pending run, composes, and installs the result as the source image before
 * reapplying attributes. save and load handle a ComL record head at version 0 followed by the
 * attributes and filters. Commands 304 and 305 parse a layer id, a parent id and attribute values,
 * then create or update a composite layer.
 */
#include "layers/compositelayer.h"

#include "layers/layermanager.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <optional>

namespace nov {

namespace {
constexpr char kRecordTag[4] = {'C', 'o', 'm', 'L'};
constexpr std::uint32_t kRecordVersion = 0;
} // namespace

CompositeLayer::CompositeLayer(const QelReader* reader, Camera3DManager* cameras)
    : ImageLayerBase(reader, cameras) {
    // The layer takes no mouse input and lets it pass through, while its children keep taking
    // input even though they are hidden.
    setMouseEnabled(false);
    setMouseTransparent(true);
    setChildrenTakeInputWhenHidden(true);
    // Hidden children are what make childInvalidated feed the compositor instead of the normal
    // repaint path.
    setChildrenVisible(false);
    // The compositor takes its children from this layer.
    compositor_.setSource(this);
    compositor_.setExactSize(true);
}

CompositeLayer::~CompositeLayer() {
    // Cancels any pending recompose, because the task holds a reference back to this object.
    kelp::core::TimerTask::cancel(&task_);
}

void CompositeLayer::childInvalidated(const Rect& rect, Component* child) {
    // With children visible, invalidations go the usual way. Otherwise dirty areas accumulate, and
    // a single zero-delay task recomposes them however many children report before it runs.
    if (childrenVisible()) {
        ImageLayerBase::childInvalidated(rect, child);
        return;
    }
    compositor_.addDirtyRect(rect);
    if (!task_.isScheduled()) {
        kelp::core::TimerTask::scheduleOnce(&task_, 0);
    }
}

void CompositeLayer::paintSelf(kelp::screen2d::Canvas& canvas) {
    // When the children are visible they paint themselves, so the composed image is not drawn.
    if (childrenVisible()) {
        return;
    }
    ImageLayerBase::paintSelf(canvas);
}

kelp::imagecompo::MappedPoint CompositeLayer::mapToChildSpace(kelp::imagecompo::Point point) const {
    // Child space is the space of the composed image, so points pass through the layer's image
    // mapping.
    return componentToImagePoint(point.x, point.y);
}

kelp::imagecompo::MappedPoint
CompositeLayer::mapFromChildSpace(kelp::imagecompo::Point point) const {
    return imageToComponentPoint(point.x, point.y);
}

void CompositeLayer::recompose() {
    // Cancelling first means a direct call also absorbs an already scheduled run, so the children
    // are not composed twice.
    kelp::core::TimerTask::cancel(&task_);
    ++recomposeCount_;
    compositor_.compose();
    setComposedImage(compositor_.image());
}

void CompositeLayer::setComposedImage(std::shared_ptr<kelp::image::Image> image) {
    setSourceImage(std::move(image));
    // applyAttributes follows so the new source image takes effect at once.
    applyAttributes();
}

void CompositeLayer::save(kelp::io::OutputStream& out) {
    writeRecordHead(out, kRecordTag, kRecordVersion);
    writeAttributesAndFilters(out);
}

void CompositeLayer::load(kelp::io::InputStream& in) {
    readRecordHead(in, kRecordTag, kRecordVersion);
    readAttributesAndFilters(in);
    // Attribute values read from the record take effect only after this apply.
    applyAttributes();
}

std::shared_ptr<ManagedLayer> CompositeLayerType::createLayer() {
    return makeComponentLayer<CompositeLayer>(reader_, cameras_);
}

std::shared_ptr<ManagedLayer> CompositeLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    std::shared_ptr<CompositeLayer> layer = makeComponentLayer<CompositeLayer>(reader_, cameras_);
    // An exception from load leaves this function, so the new layer is dropped rather than
    // returned.
    layer->load(in);
    return layer;
}

// ---- commands

const CodeCmdEntry<CompositeLayerCmdExecutor> CompositeLayerCmdExecutor::kCommandTable[] = {
    {304, false, &CompositeLayerCmdExecutor::cmdCreate},
    {305, false, &CompositeLayerCmdExecutor::cmdModify},
    {0, false, nullptr},
};

namespace {

struct CompositeArguments {
    std::optional<std::int32_t> layerId;
    std::optional<std::int32_t> parentId;
    LayerAttributeValues values;
};

CompositeArguments readCompositeArguments(CodeReader& code) {
    CompositeArguments a;
    // Tags are read until the end marker: 0 is the layer id, 1 the parent id, and 16 onward set
    // attribute tag - 16 (tag 18 sets attribute 2). Any other tag is still evaluated and
    // discarded, so reading stays aligned with the arguments.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            a.layerId = code.evaluateInt();
        } else if (tag == 1) {
            a.parentId = code.evaluateInt();
        } else if (tag >= 16 && tag < 16 + LayerAttributeValues::kCount) {
            a.values.set(tag - 16, code.evaluateReal());
        } else {
            code.evaluateVoid();
        }
    }
    return a;
}

} // namespace

void CompositeLayerCmdExecutor::cmdCreate() {
    CompositeArguments a = readCompositeArguments(reader());
    if (!a.layerId || layers_ == nullptr) {
        return;
    }
    const std::int32_t id = *a.layerId;
    std::shared_ptr<ManagedLayer> layer = layers_->createLayer("CompositeLayer");
    // A layer without an animation target cannot take attribute values, so creation stops there.
    if (!layer || layer->getAnimationTarget() == nullptr) {
        return;
    }
    // Values the command did not give start from what setInitialValues derives from the id.
    a.values.setInitialValues(initialDepthOfLayerId(id));
    a.values.applyTo(layer.get());
    layer->getAnimationTarget()->applyAttributes();
    // Any layer already under the id is erased before the new one is added.
    layers_->eraseLayer(id);
    if (addManagedLayer(*layers_, layer, id)) {
        // Without a parent in the command, -3 is used as the parent id.
        layers_->attachComponentToLayer(layer->getComponent(), a.parentId.value_or(-3));
    }
}

void CompositeLayerCmdExecutor::cmdModify() {
    CompositeArguments a = readCompositeArguments(reader());
    if (!a.layerId || layers_ == nullptr) {
        return;
    }
    const std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*a.layerId);
    // Ids that belong to layers of other types are ignored.
    auto* composite = dynamic_cast<CompositeLayer*>(layer.get());
    if (composite == nullptr) {
        return;
    }
    a.values.applyTo(composite);
    composite->applyAttributes();
    if (a.parentId) {
        layers_->attachComponentToLayer(composite, *a.parentId);
    }
}

} // namespace nov
