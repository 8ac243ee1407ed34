/*
 * Implements a solid-colour rectangle layer whose three channels are attributes 26 to 28, beside
 * the shared rectangle attributes. applyAttributes moves pending channel values into red_, green_
 * and blue_ and recomputes whether the layer covers what lies beneath it. paintSelf fills the
 * layer bounds with the stored colour and opacity, clamped to bytes, using the layer's blend mode.
 * save and load pass the whole attribute set through a record tagged kTag. Commands 400 and 401
 * read their arguments through readColorArguments, which adds a packed-colour tag to the rectangle
 * arguments; they then create a layer with each channel set to 0 or hand the values to an existing
 * colour layer.
 */
#include "layers/colorlayer.h"

#include "image/draw.h"
#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "layers/layerattributes.h"
#include "layers/layermanager.h"
#include "layers/rectlayercommands.h"
#include "screen/canvas.h"

#include <algorithm>
#include <array>
#include <optional>

namespace nov {

namespace {

// Record tag handed to both writeValues and readValues, so a record is only read back by this
// layer type.
constexpr char kTag[] = "ClrL";

// Entries are in id order starting at kWidth, so getAttributeInfo indexes this table by id -
// kWidth; with WIDTH at 24, ids 24 to 28 map to entries 0 to 4.
const LayerAttributeInfo kOwnAttributes[] = {
    {"WIDTH", false, 0, 1}, {"HEIGHT", false, 0, 1}, {"RED", false, 0, 1},
    {"GREEN", false, 0, 1}, {"BLUE", false, 0, 1},
};

// Clamps before narrowing so out-of-range values saturate: 300 becomes 255 and -5 becomes 0,
// instead of wrapping to 44 and 251.
std::uint8_t toByte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

ColorLayer::ColorLayer() : RectLayerBase(kAttributeCount) {}

const LayerAttributeInfo* ColorLayer::getAttributeInfo(std::int32_t id) const {
    // Ids outside this layer's own range go to the common table; for example id 27 gives
    // kOwnAttributes[27 - 24], the GREEN entry.
    if (id >= kWidth && id < kAttributeCount) {
        return &kOwnAttributes[id - kWidth];
    }
    return commonAttributeInfo(id);
}

double ColorLayer::getAttribute(std::int32_t id) {
    double value = 0.0;
    // Common attributes are tried first; only ids the common lookup does not claim reach the
    // switch, where any id besides the three channels reads as 0.0.
    if (getCommonAttribute(id, value)) {
        return value;
    }
    switch (id) {
    case kRed:
        return red_;
    case kGreen:
        return green_;
    case kBlue:
        return blue_;
    default:
        return 0.0;
    }
}

void ColorLayer::applyAttributes() {
    Marks marks = applyCommon();
    // A channel counts as changed only when it is pending and its floored value differs from the
    // stored one; a change marks opacity as well as repaint because, under blend mode 20, whether
    // the layer is opaque depends on the colour.
    auto storeChannel = [&](std::int32_t id, std::int32_t& field) {
        if (!isPending(id)) {
            return;
        }
        const std::int32_t value = attributeFloor(pendingValue(id));
        if (value != field) {
            field = value;
            marks.repaint = marks.opacity = true;
        }
    };
    storeChannel(kRed, red_);
    storeChannel(kGreen, green_);
    storeChannel(kBlue, blue_);
    // Opaqueness is recomputed only when something marked it. Blend mode 0 needs opacity of at
    // least 255; blend mode 20 also needs every channel at 255 or more; any other mode makes the
    // layer non-opaque.
    if (marks.opacity) {
        const bool opaque =
            (blendMode_ == 0 && opacity_ >= 255) ||
            (blendMode_ == 20 && opacity_ >= 255 && red_ >= 255 && green_ >= 255 && blue_ >= 255);
        setOpaque(opaque);
    }
    finishApply(marks);
}

void ColorLayer::paintSelf(kelp::screen2d::Canvas& canvas) {
    // This runs before the early return, so an opaque layer calls resetDepthUnder even when
    // nothing is drawn afterwards.
    if (isOpaque()) {
        resetDepthUnder(canvas);
    }
    // Nothing is drawn at zero or negative opacity or when the canvas has no target bitmap.
    if (opacity_ <= 0 || !canvas.target) {
        return;
    }
    const Rect& b = bounds();
    // The stored channels and opacity are clamped only for drawing; the attribute values keep
    // whatever was given.
    const kelp::image::Argb colour =
        kelp::image::makeArgb(toByte(opacity_), toByte(red_), toByte(green_), toByte(blue_));
    kelp::image::fillRectBlend(static_cast<kelp::image::ImageBitmap*>(canvas.target.get()), b.x,
                               b.y, b.width, b.height, colour, blendMode_);
}

void ColorLayer::save(kelp::io::OutputStream& out) {
    writeValues(out, kTag);
}

bool ColorLayer::load(kelp::io::InputStream& in) {
    return readValues(in, kTag);
}

std::shared_ptr<ManagedLayer> ColorLayerType::createLayer() {
    return makeComponentLayer<ColorLayer>();
}

std::shared_ptr<ManagedLayer> ColorLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    auto layer = makeComponentLayer<ColorLayer>();
    // A record that load rejects yields nullptr rather than a layer with partly read values.
    if (!layer->load(in)) {
        return nullptr;
    }
    return layer;
}

// ---- commands

const CodeCmdEntry<ColorLayerCmdExecutor> ColorLayerCmdExecutor::kCommandTable[] = {
    {400, false, &ColorLayerCmdExecutor::cmdCreate},
    {401, false, &ColorLayerCmdExecutor::cmdModify},
    {0, false, nullptr},
};

namespace {

using ColorArguments = RectLayerArguments<ColorLayer::kAttributeCount>;

// Tag 2 gives the three channels at once as 0xRRGGBB.
ColorArguments readColorArguments(CodeReader& code) {
    return readRectLayerArguments<ColorLayer::kAttributeCount>(
        code, [](std::uint8_t tag, CodeReader& reader, ColorArguments& a) {
            // Returning false for other tags leaves them to the shared rectangle argument
            // handling.
            if (tag != 2) {
                return false;
            }
            // The packed value is split by shifts and masks: 0x336699 gives red 51, green 102 and
            // blue 153, and any bits above the low 24 are dropped.
            const auto colour = static_cast<std::uint32_t>(reader.evaluateInt());
            a.values[ColorLayer::kRed] = (colour >> 16) & 0xFF;
            a.values[ColorLayer::kGreen] = (colour >> 8) & 0xFF;
            a.values[ColorLayer::kBlue] = colour & 0xFF;
            return true;
        });
}

} // namespace

void ColorLayerCmdExecutor::cmdCreate() {
    ColorArguments a = readColorArguments(reader());
    // Without a layer id, or without a layer manager, nothing is created.
    if (a.layerId && layers_ != nullptr) {
        createRectLayer<ColorLayer>(
            *layers_, a, {{ColorLayer::kRed, 0}, {ColorLayer::kGreen, 0}, {ColorLayer::kBlue, 0}});
    }
}

void ColorLayerCmdExecutor::cmdModify() {
    ColorArguments a = readColorArguments(reader());
    if (!a.layerId || layers_ == nullptr) {
        return;
    }
    // dynamic_cast leaves out ids held by layers of other types, so modify acts only on colour
    // layers.
    auto* layer = dynamic_cast<ColorLayer*>(layers_->findLayer(*a.layerId).get());
    if (layer == nullptr) {
        return;
    }
    handOverRectLayerArguments(*layer, a);
    // The layer is reattached only when the command names a parent.
    if (a.parentId) {
        layers_->attachComponentToLayer(layer, *a.parentId);
    }
}

} // namespace nov
