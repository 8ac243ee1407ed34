/*
 * Draws a text string using style settings read once, at construction: renderer, colour, alignment
 * and line spacing. The base class paints the background first. The preferred size is the measured
 * text plus the insets, and the label is transparent to the mouse.
 */
#include "ui/widgets/textlabel.h"

#include "screen/canvas.h"
#include "ui/stylesheet/textrenderer.h"

namespace kelp::rux {

TextLabel::TextLabel(kelp::imagecompo::InputableComponent* parent, std::string id,
                     std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "TextLabel") {
    renderer_ = getStyleTextRenderer(this, "text-renderer");
    const LayoutProperty colour =
        getLayoutPropertyValue(this, "text-color", LayoutProperty::none());
    // Any text-color that is not a number gives opaque black.
    textColor_ = colour.isNumber() ? kelp::image::Argb(colour.value) : 0xFF000000u;
    repaint();
    alignHorizontal_ =
        getLayoutPropertyValue(this, "text-align-hor", LayoutProperty::none()).numberOr(0);
    alignVertical_ =
        getLayoutPropertyValue(this, "text-align-ver", LayoutProperty::none()).numberOr(0);
    const LayoutProperty spacing =
        getLayoutPropertyValue(this, "text-line-space", LayoutProperty::none());
    // Only a pixel value is taken as the line spacing; any other kind falls back to 2.
    lineSpacing_ = spacing.kind == LayoutProperty::kPixels ? spacing.value : 2;
    setVisible(true);
    setMouseTransparent(true);
}

void TextLabel::setText(std::string text) {
    text_ = std::move(text);
    repaint();
}

void TextLabel::paintSelf(kelp::screen2d::Canvas& canvas) {
    UIComponentWithBG::paintSelf(canvas);
    // Any inset at or above kNoLimit, or a missing renderer, leaves only the background painted.
    if (getInsets().anyAtLeast(kNoLimit) || !renderer_) {
        return;
    }
    const Rect r = contentRect();
    // An empty content area after the insets draws no text.
    if (r.width < 1 || r.height < 1) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    renderer_->setColor(textColor_);
    drawTextAligned(r, *renderer_, *target, text_, lineSpacing_, alignHorizontal_, alignVertical_,
                    0, 0);
}

Size TextLabel::getPreferredSize() {
    if (!renderer_) {
        return sizeWithInsets(0, 0);
    }
    const TextExtent e = measureText(*renderer_, text_, lineSpacing_);
    return sizeWithInsets(e.width, e.height);
}

} // namespace kelp::rux
