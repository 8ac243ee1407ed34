/*
 * Turns the image layer commands into calls on the layer manager and on image-based layers.
 * execute stores the command id before the table dispatches, so cmdTypedFilter can find its filter
 * kind in kTypedFilters. Each handler first reads every tagged argument up to the end marker,
 * evaluating and discarding unknown tags so the code stream stays in step. It then returns without
 * effect when the layer id is absent or the found layer has the wrong type. Handlers that change
 * attributes or filters end with applyAttributes, so all the staged changes are committed
 * together.
 */
#include "layers/imagelayercmdexecutor.h"

#include "layers/filterhooks.h"
#include "layers/imagelayer.h"
#include "layers/imagetransform.h"
#include "layers/layermanager.h"
#include "raster/rastermath.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace nov {

namespace {

// Parent used by cmdCreate when no tag 1 is given; cmdModify instead reattaches only when tag 1 is
// present.
constexpr std::int32_t kGraphAreaId = -3;
// Argument tags 16 to 87 map onto attribute ids 0 to 71 by subtracting 16; for example, tag 20
// sets attribute 4.
constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kLastAttributeTag = 87;

// The type tag and parameter count of the typed filter commands 391 to 397.
struct TypedFilter {
    std::int32_t command;
    const char* typeTag;
    // Bounds the parameter tags cmdTypedFilter accepts to 4 up to 4 + parameterCount - 1; the
    // largest count, 10, equals the size of that handler's params array.
    std::int32_t parameterCount;
};
// Each command appears once here, and cmdTypedFilter finds its entry by a linear scan on
// currentId_.
constexpr TypedFilter kTypedFilters[] = {
    {391, "IMAGE_BLEND_FILTER", 2},  {392, "HOR_WAVE_FILTER", 3},
    {393, "VER_WAVE_FILTER", 3},     {394, "BOX_BLUR_FILTER", 3},
    {395, "MASK_FILTER", 6},         {396, "COLOR_OVERLAY_FILTER", 4},
    {397, "NOISE_OVERLAY_FILTER", 10},
};

// The caller has already evaluated the value, so the code stream advances even when the entry is
// dropped past kMaxListEntries.
template <class T>
void pushCapped(std::vector<T>& list, T value) {
    if (list.size() < ImageLayerCmdExecutor::kMaxListEntries) {
        list.push_back(value);
    }
}

} // namespace

// Maps command ids to handlers and ends with a zero entry whose null handler marks the end; 391 to
// 397 share one handler and are told apart by currentId_.
const CodeCmdEntry<ImageLayerCmdExecutor> ImageLayerCmdExecutor::kCommandTable[] = {
    {384, false, &ImageLayerCmdExecutor::cmdCreate},
    {385, false, &ImageLayerCmdExecutor::cmdModify},
    {387, false, &ImageLayerCmdExecutor::cmdMapPoint},
    {388, false, &ImageLayerCmdExecutor::cmdAddFilter},
    {389, false, &ImageLayerCmdExecutor::cmdRemoveFilters},
    {390, false, &ImageLayerCmdExecutor::cmdSetFilterParams},
    {391, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {392, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {393, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {394, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {395, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {396, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {397, false, &ImageLayerCmdExecutor::cmdTypedFilter},
    {0, false, nullptr},
};

ImageLayerCmdExecutor::ImageLayerCmdExecutor(std::shared_ptr<LayerManager> layers)
    : layers_(std::move(layers)) {}

void ImageLayerCmdExecutor::execute(std::int32_t id, CodeReader& reader, Decoder& decoder) {
    // Stored before dispatch because the shared typed filter handler receives no id of its own.
    currentId_ = id;
    NoBlockCodeCmdExecutorImpl<ImageLayerCmdExecutor>::execute(id, reader, decoder);
}

void ImageLayerCmdExecutor::cmdCreate() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::int32_t parent = kGraphAreaId;
    LayerAttributeValues values;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            parent = code.evaluateInt();
        } else if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag) {
            values.set(tag - kFirstAttributeTag, code.evaluateReal());
        } else {
            code.evaluateVoid();
        }
    }
    // With no id nothing is created, although every argument has already been consumed.
    if (!id) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->createLayer(ImageLayer::kTypeName);
    auto* image = dynamic_cast<ImageLayer*>(layer.get());
    if (image == nullptr) {
        return;
    }
    // Initial values come from the depth that the id gives. The whole set is then applied and
    // committed before the layer joins the manager.
    values.setInitialValues(initialDepthOfLayerId(*id));
    values.applyTo(image);
    image->applyAttributes();
    // An existing unprotected layer at the same id is erased first; a protected one is left where
    // it is.
    auto it = layers_->findLayerPosition(*id);
    if (it != layers_->layersEnd() && !it->second->isProtected) {
        layers_->eraseLayerAt(it);
    }
    // The new component is attached to the parent only when the manager accepted the layer.
    if (addManagedLayer(*layers_, layer, *id)) {
        layers_->attachComponentToLayer(image, parent);
    }
}

void ImageLayerCmdExecutor::cmdModify() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> parent;
    LayerAttributeValues values;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            parent = code.evaluateInt();
        } else if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag) {
            values.set(tag - kFirstAttributeTag, code.evaluateReal());
        } else {
            code.evaluateVoid();
        }
    }
    if (!id) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    auto* image = dynamic_cast<ImageLayer*>(layer.get());
    if (image == nullptr) {
        return;
    }
    // Only the attributes whose tags appeared are staged, and applyAttributes commits them
    // together.
    values.applyTo(image);
    image->applyAttributes();
    // Without tag 1 the layer keeps its current parent.
    if (parent) {
        layers_->attachComponentToLayer(image, *parent);
    }
}

// Tag 1 receives the matrix scale, tags 2 to 4 give the point x, y, z, tags 5 to 7 receive it
// mapped through the drawn matrix, and tags 8 to 10 receive it mapped through the transform matrix
// computed without the camera's view.
void ImageLayerCmdExecutor::cmdMapPoint() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<drovm::ElementRef> scaleResult;
    std::array<double, 3> point{};
    std::array<std::optional<drovm::ElementRef>, 3> drawn;
    std::array<std::optional<drovm::ElementRef>, 3> transformed;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            scaleResult.emplace(readReferenceArgument(code));
        } else if (tag >= 2 && tag <= 4) {
            point[tag - 2] = code.evaluateReal();
        } else if (tag >= 5 && tag <= 7) {
            drawn[tag - 5].emplace(readReferenceArgument(code));
        } else if (tag >= 8 && tag <= 10) {
            transformed[tag - 8].emplace(readReferenceArgument(code));
        } else {
            code.evaluateVoid();
        }
    }
    // A missing id or a layer that is not an image layer still fills every requested reference:
    // the scale becomes 1 and the coordinates 0.
    std::shared_ptr<ManagedLayer> layer = id ? layers_->findLayer(*id) : nullptr;
    auto* image = dynamic_cast<ImageLayer*>(layer.get());
    if (scaleResult) {
        scaleResult->setReal(image != nullptr ? image->matrixScaleAtCentre() : 1.0);
    }
    auto map = [&](std::array<std::optional<drovm::ElementRef>, 3>& results, bool drawnMatrix) {
        // The matrix is only fetched and applied when at least one of the three results is wanted.
        if (!results[0] && !results[1] && !results[2]) {
            return;
        }
        std::array<float, 3> out{};
        if (image != nullptr) {
            const kelp::gl::Matrix4 m =
                drawnMatrix ? image->matrix() : image->getTransformMatrix();
            // The double coordinates are narrowed with saturatingFloat before being transformed.
            out = transformPoint(m, kelp::gl::saturatingFloat(point[0]),
                                 kelp::gl::saturatingFloat(point[1]),
                                 kelp::gl::saturatingFloat(point[2]));
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (results[i]) {
                results[i]->setReal(out[i]);
            }
        }
    };
    // The drawn matrix is the committed one held by the drawing component; getTransformMatrix is
    // computed from the current mode at this call.
    map(drawn, true);
    map(transformed, false);
}

void ImageLayerCmdExecutor::cmdAddFilter() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> filterId;
    std::optional<std::int32_t> priority;
    std::optional<std::int32_t> base;
    std::string typeTag;
    std::vector<std::int32_t> indexes;
    std::vector<std::int32_t> values;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            filterId = code.evaluateInt();
            break;
        case 2:
            priority = code.evaluateInt();
            break;
        case 3:
            typeTag = code.readString();
            break;
        case 4:
            base = code.evaluateInt();
            break;
        case 5:
            // Tags 5 and 6 build parallel lists of parameter indexes and values that are paired by
            // position.
            pushCapped(indexes, code.evaluateInt());
            break;
        case 6:
            pushCapped(values, code.evaluateInt());
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    // An empty type tag names no filter kind, so nothing is added.
    if (!id || typeTag.empty()) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    auto* target = dynamic_cast<ImageLayerBase*>(layer.get());
    if (target == nullptr) {
        return;
    }
    // Defaults: filter id from nextFilterId, priority equal to the filter id, and attribute base
    // at the sequence's attribute end. With no tags 1, 2 or 4 and nextFilterId 3, the filter gets
    // id 3 and priority 3.
    const std::int32_t fid = filterId.value_or(target->nextFilterId());
    target->addFilterByName(typeTag, fid, priority.value_or(fid),
                            base.value_or(filterhooks::attributeEnd(target->filterSequence())));
    // Only as many pairs as the shorter list holds are set; 3 indexes with 2 values set two
    // parameters.
    for (std::size_t i = 0; i < std::min(indexes.size(), values.size()); ++i) {
        filterhooks::setFilterParam(target->filterSequence(), fid, indexes[i], values[i]);
    }
    target->applyAttributes();
}

void ImageLayerCmdExecutor::cmdRemoveFilters() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::vector<std::int32_t> filterIds;
    bool all = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            pushCapped(filterIds, code.evaluateInt());
        } else if (tag == 2) {
            // Tag 2 selects clearing every filter.
            all = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    if (!id) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    auto* target = dynamic_cast<ImageLayerBase*>(layer.get());
    if (target == nullptr) {
        return;
    }
    // When clearing all, any listed filter ids are ignored.
    if (all) {
        target->clearFilters();
    } else {
        for (std::int32_t filterId : filterIds) {
            filterhooks::removeFilter(target->filterSequence(), filterId);
        }
    }
    target->applyAttributes();
}

void ImageLayerCmdExecutor::cmdSetFilterParams() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> filterId;
    std::vector<std::int32_t> indexes;
    std::vector<std::int32_t> values;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            filterId = code.evaluateInt();
        } else if (tag == 3) {
            pushCapped(indexes, code.evaluateInt());
        } else if (tag == 4) {
            pushCapped(values, code.evaluateInt());
        } else {
            code.evaluateVoid();
        }
    }
    // Both the layer id and the filter id are required, since no default filter is chosen here.
    if (!id || !filterId) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    auto* target = dynamic_cast<ImageLayerBase*>(layer.get());
    if (target == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < std::min(indexes.size(), values.size()); ++i) {
        filterhooks::setFilterParam(target->filterSequence(), *filterId, indexes[i], values[i]);
    }
    target->applyAttributes();
}

void ImageLayerCmdExecutor::cmdTypedFilter() {
    // The kind stays null only for an id outside 391 to 397; the arguments are still consumed and
    // the command then does nothing.
    const TypedFilter* kind = nullptr;
    for (const TypedFilter& f : kTypedFilters) {
        if (f.command == currentId_) {
            kind = &f;
        }
    }
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> filterId;
    std::optional<std::int32_t> priority;
    std::optional<std::int32_t> base;
    std::array<std::optional<std::int32_t>, 10> params;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            filterId = code.evaluateInt();
        } else if (tag == 2) {
            priority = code.evaluateInt();
        } else if (tag == 3) {
            base = code.evaluateInt();
        } else if (kind != nullptr && tag >= 4 && tag < 4 + kind->parameterCount) {
            params[tag - 4] = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (kind == nullptr || !id) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(*id);
    auto* target = dynamic_cast<ImageLayerBase*>(layer.get());
    if (target == nullptr) {
        return;
    }
    imagefilter::FilterSequence* sequence = target->filterSequence();
    const std::int32_t fid = filterId.value_or(target->nextFilterId());
    // A filter is added only when none has this id, so repeating the command with the same filter
    // id just updates that filter's parameters.
    if (!filterhooks::hasFilter(sequence, fid)) {
        target->addFilterByName(kind->typeTag, fid, priority.value_or(fid),
                                base.value_or(filterhooks::attributeEnd(sequence)));
    }
    // Parameter index k comes from tag 4 + k, and only the parameters that were given are set.
    for (std::int32_t k = 0; k < kind->parameterCount; ++k) {
        if (params[size_t(k)]) {
            filterhooks::setFilterParam(target->filterSequence(), fid, k, *params[size_t(k)]);
        }
    }
    target->applyAttributes();
}

} // namespace nov
