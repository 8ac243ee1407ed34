#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kelp::imagecompo {
class Component;
}

namespace nov {

class ManagedLayer;

// Attribute ids shared by every layer kind (0 to 17) and those of the image layer base (24 to
// 71). Kinds derived from the image layer base number their own from 72; filter parameters
// start at a filter's attribute base, 100 unless the scenario gives another.
namespace attr {
inline constexpr std::int32_t kImage = 0;
inline constexpr std::int32_t kX = 1;
inline constexpr std::int32_t kY = 2;
inline constexpr std::int32_t kZ = 3;
inline constexpr std::int32_t kVisible = 4;
inline constexpr std::int32_t kMouseEnabled = 5;
inline constexpr std::int32_t kMouseTransparent = 6;
inline constexpr std::int32_t kMouseTransparentSpecs = 7;
inline constexpr std::int32_t kKeyEnabled = 8;
inline constexpr std::int32_t kBlendMode = 9;
inline constexpr std::int32_t kOpacity = 10;
inline constexpr std::int32_t kSx = 11;
inline constexpr std::int32_t kSy = 12;
inline constexpr std::int32_t kSox = 13;
inline constexpr std::int32_t kSoy = 14;
inline constexpr std::int32_t kAngle = 15;
inline constexpr std::int32_t kHitOpacity = 16;
inline constexpr std::int32_t kHitImage = 17;
inline constexpr std::int32_t kCommonEnd = 18;

inline constexpr std::int32_t kSrcClipEnabled = 24;
inline constexpr std::int32_t kSrcClipX = 25;
inline constexpr std::int32_t kSrcClipY = 26;
inline constexpr std::int32_t kSrcClipW = 27;
inline constexpr std::int32_t kSrcClipH = 28;
inline constexpr std::int32_t kInterpolationMode = 29;
inline constexpr std::int32_t kMoveX = 30;
inline constexpr std::int32_t kMoveY = 31;
inline constexpr std::int32_t kLocalX = 32;
inline constexpr std::int32_t kLocalY = 33;
inline constexpr std::int32_t kTform = 34;
inline constexpr std::int32_t kSkx = 35;
inline constexpr std::int32_t kSky = 36;
inline constexpr std::int32_t kP0x = 37; // to kP3y = 44: P0X, P0Y, P1X, P1Y, P2X, P2Y, P3X, P3Y
inline constexpr std::int32_t kP3y = 44;
inline constexpr std::int32_t kCamera3D = 45;
inline constexpr std::int32_t kX3D = 46; // X3D, Y3D, Z3D
inline constexpr std::int32_t kMx3D = 49; // MX3D, MY3D, MZ3D
inline constexpr std::int32_t kLx3D = 52; // LX3D, LY3D, LZ3D
inline constexpr std::int32_t kSox3D = 55; // SOX3D, SOY3D, SOZ3D
inline constexpr std::int32_t kSx3D = 58; // SX3D, SY3D, SZ3D
inline constexpr std::int32_t kRx3D = 61; // RX3D, RY3D, RZ3D
inline constexpr std::int32_t kOrx3D = 64; // ORX3D, ORY3D, ORZ3D
inline constexpr std::int32_t kAutoOrient3D = 67;
inline constexpr std::int32_t kAutoZEnabled3D = 68;
inline constexpr std::int32_t kAutoZMin3D = 69;
inline constexpr std::int32_t kAutoZMax3D = 70;
inline constexpr std::int32_t kDepthTestEnabled = 71;
inline constexpr std::int32_t kImageLayerEnd = 72;

inline constexpr std::int32_t kFilterAttributeBase = 100;
} // namespace attr

// What one attribute id of a layer kind is.
struct LayerAttributeInfo {
    // Upper-case name, such as "OPACITY".
    const char* name;
    // Takes whole values (flags, modes, resources, camera ids): animations step it.
    bool discrete;
    // 1 when the value is a scenario resource index (saved by resource name).
    std::int32_t resourceReference;
    // Units of the scenario's integer form per 1.0 of the real value.
    std::int32_t scale;
};

// The common table: ids 0 to 17; null for every other id.
const LayerAttributeInfo* commonAttributeInfo(std::int32_t id);
// The image layer base's own table: ids 24 to 71; null for every other id.
const LayerAttributeInfo* imageLayerAttributeInfo(std::int32_t id);

// Conversions of attribute values (reals that may be NaN, infinite or huge) to integers. Every
// layer converts through these: NaN gives 0 and values beyond the int32 range saturate.
std::int32_t attributeTrunc(double value);
std::int32_t attributeFloor(double value);
// value x 255 + 0.5 truncated (saturating): an opacity as the layer keeps it, so that it reads
// back as it was set; drawing limits it to 0..255.
std::int32_t attributeToOpacity(double value);
// The same limited to 0..255: the hit threshold.
std::int32_t attributeToByte(double value);

// The pending values that a command collects for ids 0 to 71.
// The depth a new layer starts at: minus its id, saturating for the one id that has no
// negation.
std::int32_t initialDepthOfLayerId(std::int32_t id);

class LayerAttributeValues {
public:
    static constexpr std::int32_t kCount = 72;

    // Stores value for id (ids outside 0..71 are ignored) and marks it given.
    void set(std::int32_t id, double value);
    bool isSet(std::int32_t id) const;
    void clear();
    bool empty() const { return given_[0] == 0 && given_[1] == 0; }

    // Fills IMAGE -1, X 0, Y 0, Z z, VISIBLE 1, BLEND_MODE 0, OPACITY 1, SX 1, SY 1, SOX 0, SOY 0,
    // ANGLE 0, HITOPACITY 0 and HITIMAGE -1 where no value is given yet.
    void setInitialValues(std::int32_t z);
    // setAttribute on the layer's animation target for every given id, ascending; nothing
    // without a layer or target. The caller applies.
    void applyTo(ManagedLayer* layer) const;
    double getOr(std::int32_t id, double defaultValue) const;
    std::int32_t getFloorOr(std::int32_t id, std::int32_t defaultValue) const;
    // The stored value regardless of the given bit (0 for ids out of range).
    double value(std::int32_t id) const;

private:
    std::array<double, kCount> values_{};
    std::array<std::uint64_t, 2> given_{};
};

// Ids 1 to 8 read from a component's committed state: x, y, z, visible, mouse enabled, mouse
// transparent, the transparent-event mask and the key-enabled flag (the last four only for
// input-taking components). None for other ids.
std::optional<double> getComponentAttribute(const kelp::imagecompo::Component* component,
                                            std::int32_t id);

} // namespace nov
