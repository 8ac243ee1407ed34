#pragma once

#include "ui/widgets/layoutproperty.h"

#include <cstdint>

namespace kelp::rux {

class UIComponent;

// The placement of a container's children. Layouts keep no state between calls; one layout
// may serve many containers.
class Layout {
public:
    virtual ~Layout() = default;
    // The size the children need when the container's content area is available.
    virtual Size getPreferredSize(UIComponent& container, Size available) = 0;
    // Sizes and places the container's children.
    virtual void layoutContainer(UIComponent& container) = 0;
    // The direction in which the children follow each other; either pointer may be null.
    virtual void getFlowDirection(int32_t* dx, int32_t* dy) = 0;
};

} // namespace kelp::rux
