#pragma once

// What the create and modify commands of the plain-rectangle layers (colour, adjustment) share:
// reading their arguments, the defaults of a new layer and handing values to a layer.

#include "enginecore/codecmdexecutor.h"
#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "layers/managedlayer.h"
#include "layers/rectlayerbase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace nov {

template <std::size_t Count>
struct RectLayerArguments {
    std::optional<std::int32_t> layerId;
    std::optional<std::int32_t> parentId;
    std::array<std::optional<double>, Count> values;
};

// Reads tag 0 (layer id), tag 1 (parent id) and tags 16 + attribute id; any other tag goes to
// other(tag, code, arguments), which answers whether it read the tag's value.
template <std::size_t Count, class Other>
RectLayerArguments<Count> readRectLayerArguments(CodeReader& code, Other other) {
    RectLayerArguments<Count> a;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            a.layerId = code.evaluateInt();
        } else if (tag == 1) {
            a.parentId = code.evaluateInt();
        } else if (tag >= 16 && static_cast<std::size_t>(tag) < 16 + Count) {
            a.values[tag - 16] = code.evaluateReal();
        } else if (!other(tag, code, a)) {
            code.evaluateVoid();
        }
    }
    return a;
}

// The values a new layer takes where the command gives none: the common attributes of layer id,
// the size of its parent, then the layer's own.
template <std::size_t Count>
void fillNewRectLayerDefaults(RectLayerArguments<Count>& a, std::int32_t id, std::int32_t width,
                              std::int32_t height,
                              std::initializer_list<std::pair<std::int32_t, double>> own) {
    const std::pair<std::int32_t, double> common[] = {
        {attr::kImage, -1},
        {attr::kX, 0},
        {attr::kY, 0},
        {attr::kZ, -static_cast<double>(id)},
        {attr::kVisible, 1},
        {attr::kBlendMode, 0},
        {attr::kOpacity, 1},
        {attr::kSx, 1},
        {attr::kSy, 1},
        {attr::kSox, 0},
        {attr::kSoy, 0},
        {attr::kAngle, 0},
        {attr::kHitOpacity, 0},
        {attr::kHitImage, -1},
        {RectLayerBase::kWidth, width},
        {RectLayerBase::kHeight, height},
    };
    auto fill = [&a](std::int32_t attribute, double value) {
        auto& slot = a.values[static_cast<std::size_t>(attribute)];
        if (!slot) {
            slot = value;
        }
    };
    for (const auto& [attribute, value] : common) {
        fill(attribute, value);
    }
    for (const auto& [attribute, value] : own) {
        fill(attribute, value);
    }
}

// Sets every given value on the layer and commits them.
template <class Layer, std::size_t Count>
void handOverRectLayerArguments(Layer& layer, const RectLayerArguments<Count>& a) {
    for (std::size_t id = 0; id < Count; ++id) {
        if (a.values[id]) {
            layer.setAttribute(static_cast<std::int32_t>(id), *a.values[id]);
        }
    }
    layer.applyAttributes();
}

// Creates the layer that a create command with a layer id asks for: sized by its parent (the
// base layer unless the command names another), the values the command leaves out taken from
// the new-layer defaults and the layer's own, in place of an unprotected layer of that id and in
// front of its siblings.
template <class Layer, std::size_t Count>
void createRectLayer(LayerManager& layers, RectLayerArguments<Count>& a,
                     std::initializer_list<std::pair<std::int32_t, double>> own) {
    const std::int32_t id = *a.layerId;
    const std::int32_t parentId = a.parentId.value_or(-3);
    kelp::imagecompo::Component* parent = layers.getLayerComponent(parentId);
    std::int32_t width = 0;
    std::int32_t height = 0;
    defaultRectSize(layers, parentId, width, height);
    auto layer = makeComponentLayer<Layer>();
    fillNewRectLayerDefaults(a, id, width, height, own);
    handOverRectLayerArguments(*layer, a);
    layers.eraseLayer(id);
    if (addManagedLayer(layers, layer, id) && parent != nullptr) {
        parent->bringChildToFront(layer.get());
    }
}

} // namespace nov
