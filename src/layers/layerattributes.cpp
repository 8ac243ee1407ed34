/*
 * Describes every layer attribute id through two tables, converts attribute reals to integers with
 * saturation, and keeps the values a command gathers. LayerAttributeValues holds 72 doubles with a
 * two-word mask of which were given. set marks a value, setInitialValues fills defaults only where
 * nothing is marked, and applyTo sends the marked values to the layer's animation target.
 * getComponentAttribute reads ids 1 to 8 back from a component instead.
 */
#include "layers/layerattributes.h"

#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"
#include "raster/rastermath.h"
#include "screen/component.h"
#include "screen/inputablecomponent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nov {

namespace {

// Indexed by id directly, so the rows must follow the attr constants. kOpacity 10 is the eleventh
// row, "OPACITY", whose scale 255 means the integer 255 stands for 1.0.
constexpr LayerAttributeInfo kCommon[attr::kCommonEnd] = {
    {"IMAGE", true, 1, 1},
    {"X", false, 0, 1},
    {"Y", false, 0, 1},
    {"Z", false, 0, 1},
    {"VISIBLE", true, 0, 1},
    {"MOUSE_ENABLED", true, 0, 1},
    {"MOUSE_TRANSPARENT", true, 0, 1},
    {"MOUSE_TRANSPARENT_SPECS", true, 0, 1},
    {"KEY_ENABLED", true, 0, 1},
    {"BLEND_MODE", true, 0, 1},
    {"OPACITY", false, 0, 255},
    {"SX", false, 0, 2048},
    {"SY", false, 0, 2048},
    {"SOX", false, 0, 1},
    {"SOY", false, 0, 1},
    {"ANGLE", false, 0, 10},
    {"HITOPACITY", false, 0, 255},
    {"HITIMAGE", true, 1, 1},
};

// Indexed by id minus 24, so kSkx 35 is row 11. Ids 18 to 23 belong to neither table.
constexpr LayerAttributeInfo kImageLayer[attr::kImageLayerEnd - attr::kSrcClipEnabled] = {
    {"SRC_CLIP_ENABLED", true, 0, 1},
    {"SRC_CLIP_X", false, 0, 1},
    {"SRC_CLIP_Y", false, 0, 1},
    {"SRC_CLIP_W", false, 0, 1},
    {"SRC_CLIP_H", false, 0, 1},
    {"INTERPOLATION_MODE", true, 0, 1},
    {"MOVE_X", false, 0, 2048},
    {"MOVE_Y", false, 0, 2048},
    {"LOCAL_X", false, 0, 2048},
    {"LOCAL_Y", false, 0, 2048},
    {"TFORM", true, 0, 1},
    {"SKX", false, 0, 10},
    {"SKY", false, 0, 10},
    {"P0X", false, 0, 2048},
    {"P0Y", false, 0, 2048},
    {"P1X", false, 0, 2048},
    {"P1Y", false, 0, 2048},
    {"P2X", false, 0, 2048},
    {"P2Y", false, 0, 2048},
    {"P3X", false, 0, 2048},
    {"P3Y", false, 0, 2048},
    {"3D_CAMERA_ID", true, 0, 1},
    {"X3D", false, 0, 2048},
    {"Y3D", false, 0, 2048},
    {"Z3D", false, 0, 2048},
    {"MX3D", false, 0, 2048},
    {"MY3D", false, 0, 2048},
    {"MZ3D", false, 0, 2048},
    {"LX3D", false, 0, 2048},
    {"LY3D", false, 0, 2048},
    {"LZ3D", false, 0, 2048},
    {"SOX3D", false, 0, 2048},
    {"SOY3D", false, 0, 2048},
    {"SOZ3D", false, 0, 2048},
    {"SX3D", false, 0, 2048},
    {"SY3D", false, 0, 2048},
    {"SZ3D", false, 0, 2048},
    {"RX3D", false, 0, 10},
    {"RY3D", false, 0, 10},
    {"RZ3D", false, 0, 10},
    {"ORX3D", false, 0, 10},
    {"ORY3D", false, 0, 10},
    {"ORZ3D", false, 0, 10},
    {"3D_AUTO_ORIENT", true, 0, 1},
    {"3D_AUTO_Z_ENABLED", true, 0, 1},
    {"3D_AUTO_Z_MIN", false, 0, 1},
    {"3D_AUTO_Z_MAX", false, 0, 1},
    {"DEPTH_TEST_ENABLED", true, 0, 1},
};

} // namespace

const LayerAttributeInfo* commonAttributeInfo(std::int32_t id) {
    if (id < 0 || id >= attr::kCommonEnd) {
        return nullptr;
    }
    return &kCommon[id];
}

const LayerAttributeInfo* imageLayerAttributeInfo(std::int32_t id) {
    if (id < attr::kSrcClipEnabled || id >= attr::kImageLayerEnd) {
        return nullptr;
    }
    return &kImageLayer[id - attr::kSrcClipEnabled];
}

std::int32_t attributeTrunc(double value) {
    return kelp::gl::saturatingTrunc(value);
}

std::int32_t attributeFloor(double value) {
    return kelp::gl::saturatingFloor(value);
}

std::int32_t attributeToOpacity(double value) {
    // 0.5 gives 127.5 + 0.5 = 128, 1.0 gives 255, and -1.0 gives -254, since truncation goes
    // toward zero.
    return attributeTrunc(value * 255.0 + 0.5);
}

std::int32_t attributeToByte(double value) {
    // 2.0 gives 510 here and is limited to 255.
    return std::clamp(attributeToOpacity(value), 0, 255);
}

void LayerAttributeValues::set(std::int32_t id, double value) {
    if (id < 0 || id >= kCount) {
        return;
    }
    values_[size_t(id)] = value;
    // The mark is bit id % 64 of word id / 64, so id 70 sets bit 6 of the second word.
    given_[size_t(id) / 64] |= std::uint64_t(1) << (id % 64);
}

bool LayerAttributeValues::isSet(std::int32_t id) const {
    if (id < 0 || id >= kCount) {
        return false;
    }
    return (given_[size_t(id) / 64] >> (id % 64) & 1) != 0;
}

void LayerAttributeValues::clear() {
    // Only the given marks are reset; stored values stay, and value() still returns them.
    given_ = {};
}

double LayerAttributeValues::value(std::int32_t id) const {
    return id >= 0 && id < kCount ? values_[size_t(id)] : 0.0;
}

std::int32_t initialDepthOfLayerId(std::int32_t id) {
    // Id 5 starts at depth -5. The lowest int32 has no negation and gives the highest.
    return id == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                          : -id;
}

void LayerAttributeValues::setInitialValues(std::int32_t z) {
    const std::pair<std::int32_t, double> defaults[] = {
        {attr::kImage, -1.0},     {attr::kX, 0.0},         {attr::kY, 0.0},
        {attr::kZ, double(z)},    {attr::kVisible, 1.0},   {attr::kBlendMode, 0.0},
        {attr::kOpacity, 1.0},    {attr::kSx, 1.0},        {attr::kSy, 1.0},
        {attr::kSox, 0.0},        {attr::kSoy, 0.0},       {attr::kAngle, 0.0},
        {attr::kHitOpacity, 0.0}, {attr::kHitImage, -1.0},
    };
    for (const auto& [id, value] : defaults) {
        // Values already given win over these defaults. Ids without an entry here, such as the
        // mouse and key flags, stay unset.
        if (!isSet(id)) {
            set(id, value);
        }
    }
}

void LayerAttributeValues::applyTo(ManagedLayer* layer) const {
    if (layer == nullptr) {
        return;
    }
    kelp::animation::AnimationTargetElement* target = layer->getAnimationTarget();
    if (target == nullptr) {
        return;
    }
    // Only marked ids are sent, in ascending order.
    for (std::int32_t id = 0; id < kCount; ++id) {
        if (isSet(id)) {
            target->setAttribute(id, values_[size_t(id)]);
        }
    }
}

double LayerAttributeValues::getOr(std::int32_t id, double defaultValue) const {
    return isSet(id) ? values_[size_t(id)] : defaultValue;
}

std::int32_t LayerAttributeValues::getFloorOr(std::int32_t id, std::int32_t defaultValue) const {
    // The floor saturates: 2.7 gives 2 and -2.5 gives -3.
    return isSet(id) ? attributeFloor(values_[size_t(id)]) : defaultValue;
}

std::optional<double> getComponentAttribute(const kelp::imagecompo::Component* component,
                                            std::int32_t id) {
    if (component == nullptr) {
        return std::nullopt;
    }
    switch (id) {
    case attr::kX:
        return double(component->x());
    case attr::kY:
        return double(component->y());
    case attr::kZ:
        return double(component->z());
    case attr::kVisible:
        return component->isVisible() ? 1.0 : 0.0;
    default:
        break;
    }
    // Ids 1 to 4 are answered for any component. Ids 5 to 8 need an InputableComponent, and every
    // other id, IMAGE among them, gives none.
    const auto* input = dynamic_cast<const kelp::imagecompo::InputableComponent*>(component);
    if (input == nullptr) {
        return std::nullopt;
    }
    switch (id) {
    case attr::kMouseEnabled:
        return input->mouseEnabled() ? 1.0 : 0.0;
    case attr::kMouseTransparent:
        return input->mouseTransparent() ? 1.0 : 0.0;
    case attr::kMouseTransparentSpecs:
        // The mask goes through uint32, so a set high bit reads as a large positive number and the
        // result is never negative.
        return double(std::uint32_t(input->mouseTransparentSpecs()));
    case attr::kKeyEnabled:
        return input->keyEnabled() ? 1.0 : 0.0;
    default:
        return std::nullopt;
    }
}

} // namespace nov
