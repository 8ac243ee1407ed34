#pragma once

#include <cstdint>

namespace kelp::animation {

// Everything that can be animated or changed by attribute: a value per attribute id, changes
// that stay pending until applyAttributes makes them take effect together.
class AnimationTargetElement {
public:
    virtual ~AnimationTargetElement() = default;

    virtual double getAttribute(std::int32_t id) = 0;
    // Records a pending value.
    virtual void setAttribute(std::int32_t id, double value) = 0;
    // Makes the pending values take effect together.
    virtual void applyAttributes() = 0;
};

} // namespace kelp::animation
