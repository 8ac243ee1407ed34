#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "ui/widgets/layoutproperty.h"

#include <cstdint>

namespace kelp::rux {

// A drawable, hit-testable background shared by the widgets that name it. Widgets acquire it
// when they start holding it and release it when they let go (image shapes load their images
// on the first acquire and drop them on the last release). Rectangles are in the target's
// drawing coordinates. Sizes of kNoLimit or more mean no limit.
class Shape {
public:
    virtual ~Shape() = default;
    virtual void acquire() {}
    virtual void release() {}
    virtual void paint(kelp::image::ImageBitmap& target, const Rect& rect, int32_t opacity) = 0;
    virtual bool hitTest(int32_t x, int32_t y, const Rect& rect) = 0;
    virtual int32_t getPreferredWidth() = 0;
    virtual int32_t getPreferredHeight() = 0;
    virtual int32_t getMaximumWidth() = 0;
    virtual int32_t getMaximumHeight() = 0;
    virtual Insets getInsets() = 0;
};

// The size with each of the insets added that is below kNoLimit (saturating).
inline Size addLimitedInsets(Size size, const Insets& in) {
    auto add = [](int64_t base, int32_t a, int32_t b) {
        return clampedSum(base + (a < kNoLimit ? a : 0) + (b < kNoLimit ? b : 0));
    };
    return Size{add(size.width, in.left, in.right), add(size.height, in.top, in.bottom)};
}

} // namespace kelp::rux
