/*
 * Implements the widget base and its background variant. The constructor joins the parent,
 * collects the matching style rules once, reads each geometry property with its fallback, turns
 * z-index into child order, and can install a tool tip at the tree's root. Sizing runs from
 * updateSize to computeSize, which uses fixed lengths or the preferred size of the widget and its
 * layout, then clamps. setSize then stores the reference size, sets the bounds, runs the layout
 * and calls sizeChanged. Background widgets take their insets, painting and hit test from a shape,
 * and content insets are those shape insets plus the paddings.
 */
#include "ui/widgets/uicomponent.h"

#include "image/draw.h"
#include "platform/text/codepage.h"
#include "screen/canvas.h"
#include "ui/stylesheet/layout.h"
#include "ui/stylesheet/shape.h"
#include "ui/widgets/tooltip.h"

#include <algorithm>

namespace kelp::rux {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::RoutedList;

namespace {

// Code page of the texts written in style sheets.
constexpr int kStyleSheetCodePage = 932;

// Reference lengths of the four edges: left and right against the width, top and bottom
// against the height.
int32_t edgeReference(int edge, Size reference) {
    // Edges are indexed left 0, top 1, right 2, bottom 3, the order of the margin, padding and
    // spring arrays, so even indexes measure against the width.
    return (edge % 2 == 0) ? reference.width : reference.height;
}

} // namespace

UIComponent::UIComponent(InputableComponent* parent, std::string id, std::string className,
                         std::string typeName)
    : id_(std::move(id)), className_(std::move(className)), typeName_(std::move(typeName)) {
    if (parent != nullptr) {
        parent->addChild(this);
    }
    // The rules are collected once here and reused by every property lookup below.
    const StyleRuleList rules = StyleRuleRegistry::instance().collectMatchingRules(this);
    setLayout(getStyleValue<std::shared_ptr<Layout>>(rules, "layout", nullptr));
    auto lp = [&rules](const char* name, LayoutProperty fallback) {
        return getStyleValue<LayoutProperty>(rules, name, fallback);
    };
    width_ = lp("width", LayoutProperty::automatic());
    minWidth_ = lp("min-width", LayoutProperty::none());
    maxWidth_ = lp("max-width", LayoutProperty::none());
    height_ = lp("height", LayoutProperty::automatic());
    minHeight_ = lp("min-height", LayoutProperty::none());
    maxHeight_ = lp("max-height", LayoutProperty::none());
    zIndex_ = lp("z-index", LayoutProperty::number(0));
    position_ = lp("position", LayoutProperty::position(LayoutProperty::kRelative));
    left_ = lp("left", LayoutProperty::pixels(0));
    top_ = lp("top", LayoutProperty::pixels(0));
    static const char* const kMargins[4] = {"margin-left", "margin-top", "margin-right",
                                            "margin-bottom"};
    static const char* const kPaddings[4] = {"padding-left", "padding-top", "padding-right",
                                             "padding-bottom"};
    static const char* const kSprings[4] = {"spring-left", "spring-top", "spring-right",
                                            "spring-bottom"};
    for (int i = 0; i < 4; ++i) {
        margins_[i] = lp(kMargins[i], LayoutProperty::pixels(0));
    }
    for (int i = 0; i < 4; ++i) {
        paddings_[i] = lp(kPaddings[i], LayoutProperty::automatic());
    }
    for (int i = 0; i < 4; ++i) {
        springs_[i] = lp(kSprings[i], LayoutProperty::number(0));
    }
    opacity_ = lp("opacity", LayoutProperty::number(255));

    // A greater z-index comes later in the parent's child order (children are kept by
    // descending z).
    const int64_t z = -int64_t(zIndex_.numberOr(0));
    // The z-index is negated in 64 bits so the smallest 32-bit value cannot overflow, then clamped
    // back. Example: z-index 5 gives z -5.
    const int32_t zValue = int32_t(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX));
    if (zValue != this->z()) {
        setZ(zValue);
    }

    // A tool tip has none of its own, whatever the rules say: a rule that gives every component
    // a tool tip would otherwise make tool tips without end.
    const std::string tip = getStyleValue<std::string>(rules, "tooltip-text", std::string());
    if (!tip.empty() && typeName_ != "ToolTip") {
        // Style sheet text is decoded from code page 932 into the system code page before it
        // becomes the tip's text.
        installToolTip(kelp::decodeStringToAcp(tip, kStyleSheetCodePage));
    }
}

UIComponent::~UIComponent() {
    if (toolTip_) {
        // The tip is detached first, so it no longer listens to this component while it is being
        // destroyed.
        toolTip_->setTarget(nullptr);
        // The tool tip lives in the root of the tree; it goes with its target.
        if (kelp::imagecompo::Component* p = toolTip_->parent()) {
            p->removeChild(toolTip_.get());
        }
        toolTip_.reset();
    }
    layout_.reset();
}

void UIComponent::installToolTip(const std::string& text) {
    kelp::imagecompo::Component* root = this;
    while (root->parent() != nullptr) {
        root = root->parent();
    }
    // A root that is not an InputableComponent gives a null parent, and ToolTip::run returns early
    // without a parent, so such a tip never shows.
    auto* rootInput = dynamic_cast<InputableComponent*>(root);
    auto tip = kelp::imagecompo::makeComponent<ToolTip>(rootInput, id_ + "_ToolTipText",
                                                        className_ + "_ToolTipText");
    tip->setText(text);
    tip->repaint();
    // Installing again replaces the previous tip. The old one is detached and removed only after
    // the new one is built.
    if (toolTip_) {
        toolTip_->setTarget(nullptr);
        if (kelp::imagecompo::Component* p = toolTip_->parent()) {
            p->removeChild(toolTip_.get());
        }
    }
    toolTip_ = tip;
    toolTip_->setTarget(this);
}

// --- Size ---

void UIComponent::updateSize() {
    Size reference{640, 480};
    if (parent() != nullptr) {
        reference = Size{parent()->bounds().width, parent()->bounds().height};
    }
    setSize(computeSize(reference), reference);
}

Size UIComponent::computeSize(Size reference) {
    // When both sides are fixed lengths, the preferred size is never queried.
    if (width_.isLength() && height_.isLength()) {
        const int32_t w = width_.toPixels(reference.width);
        const int32_t h = height_.toPixels(reference.height);
        return Size{clampWidth(w, reference), clampHeight(h, reference)};
    }
    // An automatic side offers the whole reference length as available space to the preferred-size
    // query.
    const Size available{width_.isLength() ? width_.toPixels(reference.width) : reference.width,
                         height_.isLength() ? height_.toPixels(reference.height)
                                            : reference.height};
    const Size preferred = preferredSizeFor(available);
    const int32_t w = width_.isLength() ? width_.toPixels(reference.width) : preferred.width;
    const int32_t h = height_.isLength() ? height_.toPixels(reference.height) : preferred.height;
    return Size{clampWidth(w, reference), clampHeight(h, reference)};
}

int32_t UIComponent::clampWidth(int32_t width, Size reference) const {
    if (minWidth_.isLength()) {
        // Min is applied before max, so max wins when they conflict. Example: width 100, min 300,
        // max 200 gives 300, then 200.
        width = std::max(width, minWidth_.toPixels(reference.width));
    }
    if (maxWidth_.isLength()) {
        width = std::min(width, maxWidth_.toPixels(reference.width));
    }
    return width;
}

int32_t UIComponent::clampHeight(int32_t height, Size reference) const {
    if (minHeight_.isLength()) {
        height = std::max(height, minHeight_.toPixels(reference.height));
    }
    if (maxHeight_.isLength()) {
        height = std::min(height, maxHeight_.toPixels(reference.height));
    }
    return height;
}

Size UIComponent::preferredSizeFor(Size available) {
    const Size own = getPreferredSize();
    // A childless widget uses its own preferred size; otherwise each axis takes the larger of its
    // own size and the layout's.
    if (children().empty()) {
        return own;
    }
    const Size laid = layoutPreferredSize(available);
    return Size{std::max(own.width, laid.width), std::max(own.height, laid.height)};
}

Size UIComponent::layoutPreferredSize(Size available) {
    if (!layout_) {
        // Without a layout, the current bounds' size stands in for the children's needs.
        return Size{bounds().width, bounds().height};
    }
    const Insets in = getContentInsets(available);
    // Insets are taken off before the layout is asked and added back after, with a floor of 0.
    // Example: width 100, insets 10 and 15 give inner 75; a layout wanting 60 gives 85.
    const Size inner{
        clampedSum(std::max<int64_t>(0, int64_t(available.width) - in.left - in.right)),
        clampedSum(std::max<int64_t>(0, int64_t(available.height) - in.top - in.bottom))};
    const Size l = layout_->getPreferredSize(*this, inner);
    return Size{clampedSum(int64_t(l.width) + in.left + in.right),
                clampedSum(int64_t(l.height) + in.top + in.bottom)};
}

Insets UIComponent::getContentInsets(Size reference) {
    const Insets s = getInsets();
    // An edge of kNoLimit or more counts as 0, so only the padding remains on that side.
    auto edge = [](int32_t v) { return v >= kNoLimit ? 0 : v; };
    return Insets{
        clampedSum(int64_t(edge(s.left)) + paddings_[0].toPixels(edgeReference(0, reference))),
        clampedSum(int64_t(edge(s.top)) + paddings_[1].toPixels(edgeReference(1, reference))),
        clampedSum(int64_t(edge(s.right)) + paddings_[2].toPixels(edgeReference(2, reference))),
        clampedSum(int64_t(edge(s.bottom)) +
                   paddings_[3].toPixels(edgeReference(3, reference)))};
}

void UIComponent::setSize(Size size, Size reference) {
    // Clamping here again keeps the min and max limits for callers that pass a raw size rather
    // than a computeSize result.
    const int32_t w = clampWidth(size.width, reference);
    const int32_t h = clampHeight(size.height, reference);
    // The reference size is stored before the layout runs and before sizeChanged, so contentRect
    // and sizeWithInsets called from them see the new reference.
    referenceSize_ = reference;
    setBounds(Rect{bounds().x, bounds().y, w, h});
    if (layout_) {
        // The layout may be replaced while it works; keep it alive.
        std::shared_ptr<Layout> layout = layout_;
        layout->layoutContainer(*this);
    }
    sizeChanged();
}

Rect UIComponent::computeBounds(Size reference) {
    const Size s = computeSize(reference);
    return Rect{left_.toPixels(reference.width), top_.toPixels(reference.height), s.width,
                s.height};
}

Insets UIComponent::getMargins(Size reference) const {
    // Absolutely positioned components have no margins.
    if (isAbsolute()) {
        return Insets{};
    }
    return Insets{margins_[0].toPixels(reference.width), margins_[1].toPixels(reference.height),
                  margins_[2].toPixels(reference.width), margins_[3].toPixels(reference.height)};
}

Insets UIComponent::getSprings() const {
    return Insets{springs_[0].numberOr(0), springs_[1].numberOr(0), springs_[2].numberOr(0),
                  springs_[3].numberOr(0)};
}

void UIComponent::setLocation(int32_t x, int32_t y) {
    kelp::imagecompo::Component* p = parent();
    if (p == nullptr) {
        return;
    }
    // With a "position" value, absolute ignores x and y and uses left and top alone, while
    // relative adds them. Example: left 10, top 5, relative, with (100, 50) gives (110, 55).
    if (position_.kind == LayoutProperty::kPosition) {
        const int32_t dx = left_.toPixels(p->bounds().width);
        const int32_t dy = top_.toPixels(p->bounds().height);
        if (position_.value == LayoutProperty::kAbsolute) {
            setPosition(dx, dy);
        } else {
            setPosition(clampedSum(int64_t(x) + dx), clampedSum(int64_t(y) + dy));
        }
        return;
    }
    setPosition(x, y);
}

void UIComponent::centerInParent() {
    kelp::imagecompo::Component* p = parent();
    if (p == nullptr) {
        return;
    }
    const Rect& pb = p->bounds();
    const Rect& b = bounds();
    // Example: parent (0, 0, 640, 480) and own (0, 0, 200, 100) give x = 320 - 100 = 220 and y =
    // 240 - 50 = 190.
    const int64_t x = int64_t(pb.x) + pb.width / 2 - b.x - b.width / 2;
    const int64_t y = int64_t(pb.y) + pb.height / 2 - b.y - b.height / 2;
    setLocation(clampedSum(x), clampedSum(y));
}

// --- With background ---

UIComponentWithBG::UIComponentWithBG(InputableComponent* parent, std::string id,
                                     std::string className, std::string typeName)
    : UIComponent(parent, std::move(id), std::move(className), std::move(typeName)) {
    backgroundShapeOpacity_ =
        getLayoutPropertyValue(this, "background-shape-opacity", LayoutProperty::number(255));
    setBackgroundShape(getStyleValue<std::shared_ptr<Shape>>(this, "background-shape", nullptr));
}

UIComponentWithBG::~UIComponentWithBG() {
    // Releasing here balances the acquire made when the shape was set.
    setBackgroundShape(nullptr);
}

void UIComponentWithBG::setBackgroundShape(std::shared_ptr<Shape> shape) {
    // The old shape is released before the new one is acquired. Setting the same shape again
    // releases it and then acquires it again.
    if (backgroundShape_) {
        backgroundShape_->release();
    }
    backgroundShape_ = std::move(shape);
    if (backgroundShape_) {
        backgroundShape_->acquire();
    }
}

int32_t UIComponentWithBG::effectiveBackgroundOpacity() const {
    const int64_t bg = backgroundShapeOpacity_.numberOr(255);
    const int64_t op = opacity().numberOr(255);
    // Example: 128 and 255 give 128; 128 and 128 give 16384 / 255 = 64.
    return clampedSum(bg * op / 255);
}

void UIComponentWithBG::paintSelf(kelp::screen2d::Canvas& canvas) {
    if (!backgroundShape_) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    backgroundShape_->paint(*target, bounds(), effectiveBackgroundOpacity());
}

bool UIComponentWithBG::acceptsMouseAt(int32_t x, int32_t y) {
    if (backgroundShape_) {
        // With a shape, only points the shape accepts count; without one, the whole bounds
        // rectangle counts.
        return backgroundShape_->hitTest(x, y, bounds());
    }
    return bounds().containsPoint(x, y);
}

Insets UIComponentWithBG::getInsets() {
    return backgroundShape_ ? backgroundShape_->getInsets() : Insets{};
}

Size UIComponentWithBG::sizeWithInsets(int32_t contentWidth, int32_t contentHeight) {
    const Insets s = getInsets();
    int32_t w = 0;
    int32_t h = 0;
    // When any shape inset is kNoLimit or more, the content adds nothing, and the size is the
    // shape's preferred size alone, or 0 without a shape.
    if (!s.anyAtLeast(kNoLimit)) {
        const Insets in = getContentInsets(referenceSize());
        w = clampedSum(int64_t(in.left) + contentWidth + in.right);
        h = clampedSum(int64_t(in.top) + contentHeight + in.bottom);
    }
    int32_t sw = 0;
    int32_t sh = 0;
    if (backgroundShape_) {
        sw = backgroundShape_->getPreferredWidth();
        sh = backgroundShape_->getPreferredHeight();
    }
    // Example: content insets 4 on each side around 50 x 10 content give 58 x 18; a shape
    // preferring 80 x 12 raises this to 80 x 18.
    return Size{std::max(sw, w), std::max(sh, h)};
}

Rect UIComponentWithBG::contentRect() {
    const Insets in = getContentInsets(referenceSize());
    const Rect& b = bounds();
    // Width or height can go negative when the insets exceed the bounds; callers such as
    // ToolTip::paintSelf check for this.
    return Rect{clampedSum(int64_t(b.x) + in.left), clampedSum(int64_t(b.y) + in.top),
                clampedSum(int64_t(b.width) - in.left - in.right),
                clampedSum(int64_t(b.height) - in.top - in.bottom)};
}

// --- Panel ---

Panel::Panel(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "Panel") {
    // Unlike the hidden base, a panel takes part in key handling and is visible from the start.
    setKeyEnabled(true);
    setVisible(true);
}

// --- Listener helpers ---

void addMouseEnteredListener(InputableComponent* component,
                             kelp::imagecompo::RoutedMouseEventListener* listener) {
    // A null component is ignored, in every helper below.
    if (component != nullptr) {
        component->addRoutedListener(RoutedList::MouseEnter, listener);
    }
}

void addMouseLeftListener(InputableComponent* component,
                          kelp::imagecompo::RoutedMouseEventListener* listener) {
    if (component != nullptr) {
        component->addRoutedListener(RoutedList::MouseLeave, listener);
    }
}

void addMouseMovedListener(InputableComponent* component,
                           kelp::imagecompo::RoutedMouseEventListener* listener) {
    if (component != nullptr) {
        component->addRoutedListener(RoutedList::MouseMove, listener);
    }
}

void removeMouseMovedListener(InputableComponent* component,
                              kelp::imagecompo::RoutedMouseEventListener* listener) {
    if (component != nullptr) {
        component->removeRoutedListener(RoutedList::MouseMove, listener);
    }
}

void removeMouseLeftListener(InputableComponent* component,
                             kelp::imagecompo::RoutedMouseEventListener* listener) {
    if (component != nullptr) {
        component->removeRoutedListener(RoutedList::MouseLeave, listener);
    }
}

} // namespace kelp::rux
