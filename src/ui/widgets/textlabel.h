#pragma once

#include "imagemodel/pixeltypes.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <string>

namespace kelp::rux {

class TextRenderer;

// A piece of text ("text-renderer", "text-color", "text-align-hor", "text-align-ver",
// "text-line-space" in px) over the optional background shape. Takes no input: the pointer passes
// through it and it claims no keys.
class TextLabel : public UIComponentWithBG {
public:
    TextLabel(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    Size getPreferredSize() override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return false; }

    void setTextRenderer(std::shared_ptr<TextRenderer> renderer) {
        renderer_ = std::move(renderer);
    }
    const std::shared_ptr<TextRenderer>& textRenderer() const { return renderer_; }
    // Stores the text (system code page) and repaints; nothing is laid out again.
    void setText(std::string text);
    const std::string& text() const { return text_; }
    kelp::image::Argb textColor() const { return textColor_; }
    int32_t lineSpacing() const { return lineSpacing_; }

private:
    std::shared_ptr<TextRenderer> renderer_;
    kelp::image::Argb textColor_ = 0;
    std::string text_;
    int32_t alignHorizontal_ = 0;
    int32_t alignVertical_ = 0;
    int32_t lineSpacing_ = 0;
};

} // namespace kelp::rux
