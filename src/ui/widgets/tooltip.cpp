/*
 * Shows a text box near the pointer after the pointer rests over a target component, and hides it
 * when the pointer leaves. The constructor reads the text renderer and colour from the style, then
 * leaves the box hidden, keyless and mouse-transparent. setTarget subscribes the box to the
 * target's mouse-move and mouse-leave lists. Each move schedules a one-shot timer; when it fires,
 * run() sizes the box against its parent, places it with placeAtPointer from pointerInParent, and
 * shows it. Leaving cancels the timer and hides the box. The destructor drops the target and the
 * timer, so neither still holds this object afterwards.
 */
#include "ui/widgets/tooltip.h"

#include "screen/canvas.h"
#include "screen/screeninputcomponent.h"
#include "ui/stylesheet/shape.h"
#include "ui/stylesheet/textrenderer.h"

namespace kelp::rux {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::Point;

ToolTip::ToolTip(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ToolTip") {
    renderer_ = getStyleTextRenderer(this, "text-renderer");
    const LayoutProperty colour =
        getLayoutPropertyValue(this, "text-color", LayoutProperty::none());
    // Any "text-color" that is not a plain number, including the none fallback, gives opaque
    // black.
    textColor_ = colour.isNumber() ? kelp::image::Argb(colour.value) : 0xFF000000u;
    setKeyEnabled(false);
    setMouseTransparent(true);
    repaint();
    setVisible(false);
}

ToolTip::~ToolTip() {
    // Passing null unsubscribes from the old target's lists and subscribes nowhere.
    setTarget(nullptr);
    kelp::core::TimerTask::cancel(this);
}

void ToolTip::setTarget(InputableComponent* target) {
    // Only a target the handle still yields is unsubscribed; a target that is already gone is
    // skipped.
    if (InputableComponent* old = target_.get()) {
        removeMouseMovedListener(old, this);
        removeMouseLeftListener(old, this);
    }
    target_ = kelp::imagecompo::ComponentHandle<InputableComponent>(target);
    if (target != nullptr) {
        addMouseMovedListener(target, this);
        addMouseLeftListener(target, this);
    }
}

Size ToolTip::getPreferredSize() {
    if (!renderer_) {
        return sizeWithInsets(0, 0);
    }
    const TextExtent e = measureText(*renderer_, text_, kLineSpacing);
    return sizeWithInsets(e.width, e.height);
}

void ToolTip::paintSelf(kelp::screen2d::Canvas& canvas) {
    UIComponentWithBG::paintSelf(canvas);
    // A shape inset of kNoLimit or more means there is no content area, so only the background is
    // drawn; the text also needs a renderer.
    if (getInsets().anyAtLeast(kNoLimit) || !renderer_) {
        return;
    }
    const Rect r = contentRect();
    // The content rect can be empty or negative when the insets are larger than the bounds.
    if (r.width < 1 || r.height < 1) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    renderer_->setColor(textColor_);
    drawText(*renderer_, *target, r.x, r.y, text_, kLineSpacing);
}

void ToolTip::onMouseMove(kelp::imagecompo::RoutedMouseEventArgs&) {
    // Showing happens only when this timer fires and calls run(), kShowDelayMs after a move.
    kelp::core::TimerTask::scheduleOnce(this, kShowDelayMs);
}

void ToolTip::onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs&) {
    kelp::core::TimerTask::cancel(this);
    if (isVisible()) {
        invalidate();
        setVisible(false);
    }
}

Point ToolTip::placeAtPointer(Point pointer, Size size, const Rect& b, const Rect& p) {
    const int64_t w = size.width;
    const int64_t h = size.height;
    // Example: pointer.x 100, width 60, b.x 0, parent x 0 and width 640. left = 100 - 30 = 70,
    // minimum = 0, maximum = 640 - 60 = 580, so x stays 70.
    const int64_t left = int64_t(pointer.x) - w / 2 - b.x;
    const int64_t minimum = int64_t(p.x) - b.x;
    const int64_t maximum = int64_t(p.x) + p.width - w - b.x;
    int64_t x = left;
    if (left < minimum) {
        x = minimum;
    } else if (left >= maximum) {
        x = maximum;
    }
    // Example: b.y 0, pointer.y 400, height 40, parent y 0 and height 480. belowTop = 424 and 424
    // + 40 <= 480, so y = 424. With pointer.y 450, 514 > 480 and y = 450 - 24 = 426.
    const int64_t belowTop = int64_t(b.y) + pointer.y + kPointerGap;
    const int64_t belowLeft = int64_t(b.x) + x;
    const bool fitsBelow = belowLeft >= p.x && belowTop >= p.y &&
                           belowLeft + w <= int64_t(p.x) + p.width &&
                           belowTop + h <= int64_t(p.y) + p.height;
    const int64_t y = fitsBelow ? int64_t(pointer.y) + kPointerGap
                                : int64_t(pointer.y) - kPointerGap;
    return Point{clampedSum(x), clampedSum(y)};
}

void ToolTip::run() {
    kelp::imagecompo::Component* p = parent();
    if (p == nullptr) {
        return;
    }
    const Size reference{p->bounds().width, p->bounds().height};
    setSize(computeSize(reference), reference);
    // Without a known pointer, the box keeps its old location and is still shown.
    if (const std::optional<Point> pointer = pointerInParent()) {
        const Point at = placeAtPointer(*pointer, Size{bounds().width, bounds().height},
                                        bounds(), p->bounds());
        setLocation(at.x, at.y);
    }
    if (!isVisible()) {
        setVisible(true);
        invalidate();
    }
}

std::optional<Point> ToolTip::pointerInParent() const {
    const kelp::imagecompo::Component* root = this;
    // Only the root, when it is the screen component, knows the pointer position.
    while (root->parent() != nullptr) {
        root = root->parent();
    }
    auto* screen = dynamic_cast<const kelp::imagecompo::ScreenInputComponent*>(root);
    if (screen == nullptr || !screen->pointerInside() || parent() == nullptr) {
        return std::nullopt;
    }
    // Root coordinates into the parent's: less the positions of the parent and of each ancestor
    // below the root.
    Point p = screen->pointerPosition();
    for (const kelp::imagecompo::Component* c = parent(); c != nullptr && c != root;
         c = c->parent()) {
        // Example: root pointer (300, 200) and parent at (50, 20) directly under the root gives
        // (250, 180). The loop stops at the root, so the root's own position is never subtracted.
        p.x = clampedSum(int64_t(p.x) - c->x());
        p.y = clampedSum(int64_t(p.y) - c->y());
    }
    return p;
}

} // namespace kelp::rux
