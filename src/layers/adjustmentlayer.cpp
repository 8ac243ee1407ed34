/*
 * An adjustment layer that rewrites the pixels inside its bounds in place with the effect its mode
 * picks: mode 1 colorizes by HSL, 2 adjusts HSL, 3 fills noise, 4 colorizes with a flat colour,
 * and 0 does nothing. applyAttributes folds pending attribute values into params_ and flags a
 * repaint, and paintSelf reads them back through parameter(). The command executor reads
 * rect-layer arguments either to create a layer with mode and HSL zeroed or to hand new arguments
 * to an existing layer.
 */
#include "layers/adjustmentlayer.h"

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

// Saving and loading use the same tag, so a record written by save is accepted by load.
constexpr char kTag[] = "AdjL";

// getAttributeInfo indexes this table by id - kWidth, so the entry order must follow the attribute
// ids from kWidth to kAttributeCount.
const LayerAttributeInfo kOwnAttributes[] = {
    {"WIDTH", false, 0, 1},   {"HEIGHT", false, 0, 1},     {"MODE", true, 0, 1},
    {"HUE", false, 0, 1},     {"SATURATION", false, 0, 1}, {"LIGHTNESS", false, 0, 1},
    {"PHASE", false, 0, 1},   {"COLOR_B", false, 0, 1},    {"COLOR_G", false, 0, 1},
    {"COLOR_R", false, 0, 1}, {"COLOR_A", false, 0, 1},    {"NOISE_B", true, 0, 1},
    {"NOISE_G", true, 0, 1},  {"NOISE_R", true, 0, 1},     {"NOISE_A", true, 0, 1},
};

std::uint8_t toByte(std::int32_t value) {
    // The value is clamped before narrowing, so 300 gives 255 and -5 gives 0.
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// A noise source 1-7 takes a byte of the random value or of the colour; anything else the
// lowest random byte.
std::int32_t noiseCode(std::int32_t source) {
    // For example, source 2 gives 16, source 5 gives 40, and 0 or 9 give 0.
    return source >= 1 && source <= 7 ? 8 * source : 0;
}

} // namespace

AdjustmentLayer::AdjustmentLayer() : RectLayerBase(kAttributeCount) {
    // paintSelf rewrites pixels already in the target rather than covering them.
    setOpaque(false);
}

const LayerAttributeInfo* AdjustmentLayer::getAttributeInfo(std::int32_t id) const {
    if (id >= kWidth && id < kAttributeCount) {
        return &kOwnAttributes[id - kWidth];
    }
    return commonAttributeInfo(id);
}

double AdjustmentLayer::getAttribute(std::int32_t id) {
    double value = 0.0;
    // Common attributes are checked first. Ids covered by neither the common attributes nor
    // params_ read as 0.0.
    if (getCommonAttribute(id, value)) {
        return value;
    }
    if (id >= kMode && id < kAttributeCount) {
        return params_[id - kMode];
    }
    return 0.0;
}

void AdjustmentLayer::applyAttributes() {
    Marks marks = applyCommon();
    for (std::int32_t id = kMode; id < kAttributeCount; ++id) {
        if (!isPending(id)) {
            continue;
        }
        // Values are floored to integers and the mode is clamped, so a mode of 7.9 becomes 4. Only
        // a changed value flags a repaint.
        std::int32_t value = attributeFloor(pendingValue(id));
        if (id == kMode) {
            value = std::clamp(value, 0, 4);
        }
        if (value != params_[id - kMode]) {
            params_[id - kMode] = value;
            marks.repaint = true;
        }
    }
    finishApply(marks);
}

void AdjustmentLayer::paintSelf(kelp::screen2d::Canvas& canvas) {
    // Nothing is painted at zero opacity or without a target.
    if (opacity_ <= 0 || !canvas.target) {
        return;
    }
    auto* image = static_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    const Rect& b = bounds();
    const kelp::image::Argb colour =
        kelp::image::makeArgb(toByte(parameter(kColorA)), toByte(parameter(kColorR)),
                              toByte(parameter(kColorG)), toByte(parameter(kColorB)));
    switch (parameter(kMode)) {
    case 1:
        // Each effect reads and writes the same image at the same place, so source and destination
        // are both image at b.x, b.y.
        kelp::image::drawImageColorizeHsl(image, image, b.x, b.y, b.x, b.y, b.width, b.height,
                                          parameter(kHue), parameter(kSaturation),
                                          parameter(kLightness));
        break;
    case 2:
        kelp::image::drawImageAdjustHsl(image, image, b.x, b.y, b.x, b.y, b.width, b.height,
                                        parameter(kHue), parameter(kSaturation),
                                        parameter(kLightness));
        break;
    case 3:
        kelp::image::fillNoise(image, b.x, b.y, b.width, b.height, colour,
                               noiseCode(parameter(kNoiseR)), noiseCode(parameter(kNoiseG)),
                               noiseCode(parameter(kNoiseB)), noiseCode(parameter(kNoiseA)),
                               static_cast<std::uint32_t>(parameter(kPhase)), blendMode_);
        break;
    case 4:
        kelp::image::drawImageColorize(image, image, b.x, b.y, b.x, b.y, b.width, b.height, colour);
        break;
    default:
        break;
    }
}

void AdjustmentLayer::save(kelp::io::OutputStream& out) {
    writeValues(out, kTag);
}

bool AdjustmentLayer::load(kelp::io::InputStream& in) {
    return readValues(in, kTag);
}

std::shared_ptr<ManagedLayer> AdjustmentLayerType::createLayer() {
    return makeComponentLayer<AdjustmentLayer>();
}

std::shared_ptr<ManagedLayer>
AdjustmentLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    auto layer = makeComponentLayer<AdjustmentLayer>();
    // A record that fails to load produces no layer.
    if (!layer->load(in)) {
        return nullptr;
    }
    return layer;
}

// ---- commands

const CodeCmdEntry<AdjustmentLayerCmdExecutor> AdjustmentLayerCmdExecutor::kCommandTable[] = {
    {480, false, &AdjustmentLayerCmdExecutor::cmdCreate},
    {481, false, &AdjustmentLayerCmdExecutor::cmdModify},
    {0, false, nullptr},
};

namespace {

using AdjustmentArguments = RectLayerArguments<AdjustmentLayer::kAttributeCount>;

AdjustmentArguments readAdjustmentArguments(CodeReader& code) {
    return readRectLayerArguments<AdjustmentLayer::kAttributeCount>(
        code, [](std::uint8_t, CodeReader&, AdjustmentArguments&) { return false; });
}

} // namespace

void AdjustmentLayerCmdExecutor::cmdCreate() {
    AdjustmentArguments a = readAdjustmentArguments(reader());
    if (a.layerId && layers_ != nullptr) {
        // A new layer starts at mode 0, which paints nothing, with hue, saturation and lightness
        // at 0.
        createRectLayer<AdjustmentLayer>(*layers_, a,
                                         {{AdjustmentLayer::kMode, 0},
                                          {AdjustmentLayer::kHue, 0},
                                          {AdjustmentLayer::kSaturation, 0},
                                          {AdjustmentLayer::kLightness, 0}});
    }
}

void AdjustmentLayerCmdExecutor::cmdModify() {
    AdjustmentArguments a = readAdjustmentArguments(reader());
    if (!a.layerId || layers_ == nullptr) {
        return;
    }
    // If the id names a layer of another type, the cast yields null and the command is ignored.
    auto* layer = dynamic_cast<AdjustmentLayer*>(layers_->findLayer(*a.layerId).get());
    if (layer == nullptr) {
        return;
    }
    handOverRectLayerArguments(*layer, a);
    layers_->attachComponentToLayer(layer, a.parentId.value_or(-3));
}

} // namespace nov
