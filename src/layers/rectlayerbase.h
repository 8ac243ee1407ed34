#pragma once

#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"
#include "screen/inputablecomponent.h"

#include <cstdint>
#include <vector>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class LayerManager;

// The common part of the layers that draw a plain rectangle with no image (the colour and the
// adjustment layer): pending attribute values for ids 0 to count - 1, the component ids 1-8, the
// blend mode and opacity, and the rectangle sized by WIDTH and HEIGHT and scaled by SX and SY
// about the scale origin (SOX, SOY).
class RectLayerBase : public kelp::imagecompo::InputableComponent,
                      public kelp::animation::AnimationTargetElement,
                      public ManagedLayer {
public:
    static constexpr std::int32_t kWidth = 24;
    static constexpr std::int32_t kHeight = 25;

    kelp::imagecompo::Component* getComponent() override { return this; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }

    // Ids below the layer's count become pending; larger ones are ignored.
    void setAttribute(std::int32_t id, double value) override;

    std::int32_t blendMode() const { return blendMode_; }
    // In 255ths, as given; drawing limits it to 0..255.
    std::int32_t opacity() const { return opacity_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

protected:
    explicit RectLayerBase(std::int32_t attributeCount);

    struct Marks {
        bool opacity = false;
        bool repaint = false;
        bool geometry = false;
    };

    bool isPending(std::int32_t id) const;
    double pendingValue(std::int32_t id) const { return pending_[static_cast<std::size_t>(id)]; }
    // The value of a common id (0-17, WIDTH, HEIGHT) when one is pending or known here.
    bool getCommonAttribute(std::int32_t id, double& value) const;
    // Steps shared by every apply: the component ids, the blend mode and opacity, the scale and
    // size; marks what changed.
    Marks applyCommon();
    // Moves the bounds when the geometry changed, commits the component and repaints when asked;
    // clears the pending mask.
    void finishApply(const Marks& marks);

    // Writes the tag, version 0 and the values of every id; reads them back as pending values
    // and applies them (false for a foreign tag or version).
    void writeValues(kelp::io::OutputStream& out, const char* tag);
    bool readValues(kelp::io::InputStream& in, const char* tag);

    std::int32_t blendMode_ = 0;
    std::int32_t opacity_ = 255;
    double sx_ = 1.0;
    double sy_ = 1.0;
    std::int32_t sox_ = 0;
    std::int32_t soy_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;

private:
    std::int32_t count_;
    std::vector<double> pending_;
    std::uint64_t mask_ = 0;
};

// The component bounds of a rectangle of width x height scaled by (sx, sy) about (sox, soy),
// with every product saturated and negative sizes taken as empty.
Rect scaledRect(std::int32_t width, std::int32_t height, double sx, double sy, std::int32_t sox,
                std::int32_t soy);

// The creation steps of the rectangle layers' commands: the default size is the parent layer
// component's bounds, or 100 x 100 without one.
void defaultRectSize(const LayerManager& layers, std::int32_t parentId, std::int32_t& width,
                     std::int32_t& height);

} // namespace nov
