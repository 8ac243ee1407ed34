#pragma once

#include "imagemodel/pixeltypes.h"
#include "platform/frame/timertask.h"
#include "screen/component.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <optional>
#include <string>

namespace kelp::rux {

class TextRenderer;

// A small text box shown near the pointer once it has rested over the target component for a
// moment, and hidden when the pointer leaves the target. It never catches the pointer itself.
class ToolTip : public UIComponentWithBG,
                public kelp::imagecompo::RoutedMouseEventListener,
                public kelp::core::TimerTask {
public:
    static constexpr uint32_t kShowDelayMs = 100;
    static constexpr int32_t kPointerGap = 24;
    static constexpr int32_t kLineSpacing = 2;

    ToolTip(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    ~ToolTip() override;

    // The creator repaints afterwards.
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }
    // Stops listening to the old target's pointer and starts listening to the new one's.
    void setTarget(kelp::imagecompo::InputableComponent* target);
    kelp::imagecompo::InputableComponent* target() const { return target_.get(); }
    kelp::image::Argb textColor() const { return textColor_; }
    const std::shared_ptr<TextRenderer>& textRenderer() const { return renderer_; }

    Size getPreferredSize() override;
    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return false; }

    void onMouseMove(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    // Sizes, places and shows the tool tip.
    void run() override;

    // Where the tool tip goes for a pointer in its parent's coordinates: centred under the
    // pointer and kept inside the parent's width; below the pointer when it fits in the parent,
    // else above it.
    static kelp::imagecompo::Point placeAtPointer(kelp::imagecompo::Point pointer, Size size,
                                                  const Rect& bounds, const Rect& parentBounds);

private:
    // The pointer in the parent's coordinates, when the root of the tree knows it.
    std::optional<kelp::imagecompo::Point> pointerInParent() const;

    std::shared_ptr<TextRenderer> renderer_;
    kelp::image::Argb textColor_ = 0xFF000000u;
    std::string text_;
    kelp::imagecompo::ComponentHandle<kelp::imagecompo::InputableComponent> target_;
};

} // namespace kelp::rux
