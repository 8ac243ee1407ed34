/*
 * Turns the screen input object's callbacks into queued component events for this root's tree.
 * Each mouse callback stores what it needs and picks a target with chooseTarget: the capture stack
 * first, else a deep hit test for the event's kind bit. It then posts a direct MouseEvent and one
 * routed event through route. Hover is recomputed from the last pointer position after moves,
 * capture changes and before painting, and setHovered emits the leave and enter pair. Key strokes
 * go to the component that routeKeyStroke returns.
 */
#include "screen/screeninputcomponent.h"

#include <algorithm>

namespace kelp::imagecompo {

namespace {

constexpr int32_t kVirtualKeyShift = 16;
constexpr int32_t kVirtualKeyControl = 17;
constexpr int32_t kVirtualKeyAlt = 18;

// What each button's events are called.
struct ButtonKinds {
    int32_t hitBit;
    int32_t pressKind;
    int32_t releaseKind;
    int32_t clickKind;
    int32_t routedDown;
    int32_t routedUp;
    int32_t button;
    RoutedList previewDown;
    RoutedList bubbleDown;
    RoutedList previewUp;
    RoutedList bubbleUp;
};

// Indexed by the Button enum, so the rows must stay in the order left, right, middle; button is
// the 1-based number put in routed events.
constexpr ButtonKinds kButtons[3] = {
    {kHitLeftButton, kLeftButtonPressed, kLeftButtonReleased, kLeftButtonClicked, kRoutedLeftDown,
     kRoutedLeftUp, 1, RoutedList::PreviewLeftButtonDown, RoutedList::LeftButtonDown,
     RoutedList::PreviewLeftButtonUp, RoutedList::LeftButtonUp},
    {kHitRightButton, kRightButtonPressed, kRightButtonReleased, kRightButtonClicked,
     kRoutedRightDown, kRoutedRightUp, 2, RoutedList::PreviewRightButtonDown,
     RoutedList::RightButtonDown, RoutedList::PreviewRightButtonUp, RoutedList::RightButtonUp},
    {kHitMiddleButton, kMiddleButtonPressed, kMiddleButtonReleased, kMiddleButtonClicked,
     kRoutedMiddleDown, kRoutedMiddleUp, 3, RoutedList::PreviewMiddleButtonDown,
     RoutedList::MiddleButtonDown, RoutedList::PreviewMiddleButtonUp, RoutedList::MiddleButtonUp},
};

// Tunnel: the root's lists first, then each component down to (and including) component.
void tunnel(Component* component, RoutedList list, const Ref<RoutedMouseEventArgs>& args) {
    if (component == nullptr) {
        return;
    }
    // Recursing before posting makes the outermost ancestor post first, e.g. root, panel, button
    // for a button inside a panel.
    tunnel(component->parent(), list, args);
    if (auto* c = dynamic_cast<InputableComponent*>(component)) {
        c->postRoutedEvent(list, args);
    }
}

void bubble(Component* component, RoutedList list, const Ref<RoutedMouseEventArgs>& args) {
    // The reverse order of tunnel: the component first, then each ancestor up to the root,
    // skipping components that are not inputable.
    for (Component* c = component; c != nullptr; c = c->parent()) {
        if (auto* i = dynamic_cast<InputableComponent*>(c)) {
            i->postRoutedEvent(list, args);
        }
    }
}

} // namespace

ScreenInputComponent::ScreenInputComponent(std::shared_ptr<kelp::screen2d::Screen2D> screen)
    : ScreenComponent(screen) {
    // input_ stays null without a screen or an input object, and every use of it checks for null.
    if (this->screen()) {
        input_ = this->screen()->input();
    }
    if (input_ != nullptr) {
        input_->addListener(this);
    }
}

ScreenInputComponent::~ScreenInputComponent() {
    // Unregistering first means the input object no longer calls into this root once it is
    // destroyed.
    if (input_ != nullptr) {
        input_->removeListener(this);
    }
    captureStack_.clear();
}

bool ScreenInputComponent::inTree(const Component* component) const {
    return component != nullptr && isSelfOrDescendant(component);
}

InputableComponent* ScreenInputComponent::hovered() const {
    return hovered_.get();
}

InputableComponent* ScreenInputComponent::captured() const {
    return captureStack_.empty() ? nullptr : captureStack_.back().component.get();
}

int32_t ScreenInputComponent::sampleModifiers() const {
    if (input_ == nullptr) {
        return 0;
    }
    int32_t m = 0;
    // Each held key adds its own bit, so holding Ctrl and Shift gives kModifierCtrl |
    // kModifierShift.
    if (input_->isKeyDown(kVirtualKeyControl)) {
        m |= kModifierCtrl;
    }
    if (input_->isKeyDown(kVirtualKeyAlt)) {
        m |= kModifierAlt;
    }
    if (input_->isKeyDown(kVirtualKeyShift)) {
        m |= kModifierShift;
    }
    return m;
}

void ScreenInputComponent::descendantRemoved(Component* component) {
    // Forgets the hovered component when it leaves the tree, so no later leave event is sent to
    // it. The capture stack is not touched here; its dead entries are popped in captureHitTest.
    if (hovered_.refersTo(component)) {
        hovered_.reset();
    }
    ScreenComponent::descendantRemoved(component);
}

bool ScreenInputComponent::captureMouse(InputableComponent* component, bool exclusive) {
    if (component == nullptr) {
        return false;
    }
    // The newest capture goes on top and takes effect at once, since refreshHover re-targets
    // through chooseTarget.
    captureStack_.push_back({ComponentHandle<InputableComponent>(component), exclusive});
    refreshHover();
    return true;
}

void ScreenInputComponent::releaseMouseCapture(InputableComponent* component) {
    if (component == nullptr) {
        return;
    }
    for (auto it = captureStack_.rbegin(); it != captureStack_.rend(); ++it) {
        if (it->component.refersTo(component)) {
            // std::next(it).base() is the forward iterator to the same element, so only the
            // topmost matching entry is erased and earlier entries of the same component stay.
            captureStack_.erase(std::next(it).base());
            refreshHover();
            return;
        }
    }
}

void ScreenInputComponent::setImePosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (input_ != nullptr) {
        input_->setImePosition(x, y, width, height);
    }
}

void ScreenInputComponent::paintDirtyRects() {
    if (!dirtyRects().empty() || (screen() && screen()->needsFullRedraw())) {
        refreshHover();
    }
    ScreenComponent::paintDirtyRects();
}

ScreenInputComponent::Target ScreenInputComponent::captureHitTest(int32_t x, int32_t y,
                                                                  int32_t kindBit) {
    // Captures of components that died or left the tree end when they reach the top.
    while (!captureStack_.empty() && !inTree(captureStack_.back().component.get())) {
        captureStack_.pop_back();
    }
    if (captureStack_.empty()) {
        return {};
    }
    const CaptureEntry& top = captureStack_.back();
    InputableComponent* k = top.component.get();
    if (!top.exclusive) {
        // Proper descendants of the capturer still get the events over them.
        InputableComponent* h = hitTestDeep(x, y, nullptr, nullptr, kindBit);
        // An empty target makes chooseTarget repeat the hit test and deliver to that descendant; a
        // hit on the capturer itself or outside it keeps the capture.
        if (h != nullptr && h != k && k->isSelfOrDescendant(h)) {
            return {};
        }
    }
    // The point is converted from root coordinates into the capturer's; if that fails, the capture
    // is skipped for this event and the hit test decides.
    const MappedPoint m = mapFromAncestor(k, Point{x, y});
    if (!m.ok) {
        return {};
    }
    return {k, m.point};
}

ScreenInputComponent::Target ScreenInputComponent::chooseTarget(int32_t x, int32_t y,
                                                                int32_t kindBit) {
    Target t = captureHitTest(x, y, kindBit);
    if (t.component != nullptr) {
        return t;
    }
    // With no capture, the deep hit test for kindBit picks the target and writes its local point
    // into t.point.
    t.component = hitTestDeep(x, y, &t.point.x, &t.point.y, kindBit);
    return t;
}

ScreenInputComponent::Target ScreenInputComponent::refreshHover() {
    Target t;
    // Outside the window the target stays empty, so the hovered component gets a leave and nothing
    // new is entered.
    if (pointerInside_) {
        t = chooseTarget(lastX_, lastY_, kHitPosition);
    }
    setHovered(t.component, lastButtons_, t.point);
    return t;
}

void ScreenInputComponent::setHovered(InputableComponent* next, int32_t buttons, Point point) {
    InputableComponent* old = hovered_.get();
    // An unchanged hover posts nothing, so repeated moves over one component give a single enter.
    if (old != nullptr && old == next) {
        return;
    }
    if (old != nullptr && !inTree(old)) {
        old = nullptr; // gone: no leave event
    }
    if (old != nullptr && old->mouseEnabled()) {
        // The leave is posted only while the old component has mouse enabled; the hover moves on
        // either way.
        postMouseEvent(old->mouseListeners(), MouseEvent{old, kMouseExited, buttons, 0, 0, 0, 0});
        auto args = RoutedMouseEventArgs::create(RoutedMouseEvent{
            old, kRoutedLeave, 0, buttons, point.x, point.y, 0, 0, sampleModifiers()});
        old->postRoutedEvent(RoutedList::MouseLeave, args);
    }
    // A target outside the tree is stored as null rather than kept as hovered.
    hovered_ = ComponentHandle<InputableComponent>(inTree(next) ? next : nullptr);
    InputableComponent* now = hovered_.get();
    if (now == nullptr || !now->mouseEnabled()) {
        return;
    }
    postMouseEvent(now->mouseListeners(),
                   MouseEvent{now, kMouseEntered, buttons, point.x, point.y, 0, 0});
    auto args = RoutedMouseEventArgs::create(
        RoutedMouseEvent{now, kRoutedEnter, 0, buttons, point.x, point.y, 0, 0, sampleModifiers()});
    now->postRoutedEvent(RoutedList::MouseEnter, args);
}

void ScreenInputComponent::route(InputableComponent* target, const RoutedMouseEvent& event,
                                 RoutedList preview, RoutedList bubbleList) {
    auto args = RoutedMouseEventArgs::create(event);
    // One args object serves every post: the preview lists from the root down to the target, then
    // the bubble lists from the target up to the root. For root > panel > button, preview goes
    // root, panel, button and bubble goes button, panel, root.
    tunnel(target->parent(), preview, args);
    target->postRoutedEvent(preview, args);
    bubble(target, bubbleList, args);
}

void ScreenInputComponent::mouseMove(int32_t x, int32_t y, int32_t buttons) {
    // The position is stored before refreshHover, which reads lastX_ and lastY_, so the hover
    // target and the move target come from the same chooseTarget call.
    pointerInside_ = true;
    lastX_ = x;
    lastY_ = y;
    lastButtons_ = buttons;
    const Target t = refreshHover();
    InputableComponent* target = t.component;
    if (target == nullptr || !target->mouseEnabled()) {
        return;
    }
    Ref<Component> hold(target);
    postMouseEvent(target->mouseListeners(),
                   MouseEvent{target, kMouseMoved, buttons, t.point.x, t.point.y, 0, 0});
    route(target,
          RoutedMouseEvent{target, kRoutedMove, 0, buttons, t.point.x, t.point.y, 0, 0,
                           sampleModifiers()},
          RoutedList::PreviewMouseMove, RoutedList::MouseMove);
}

void ScreenInputComponent::buttonPressed(Button button, int32_t x, int32_t y, int32_t buttons,
                                         bool doubleClick) {
    // button comes only from the three wrappers below, so it is always a valid index into kButtons
    // and pressTargets_.
    const ButtonKinds& k = kButtons[button];
    lastButtons_ = buttons;
    const Target t = chooseTarget(x, y, k.hitBit);
    InputableComponent* target = t.component;
    if (target == nullptr) {
        return;
    }
    Ref<Component> hold(target);
    // A double-click callback is reported with click count 2, and any other press with 1.
    const int32_t clickCount = doubleClick ? 2 : 1;
    if (target->mouseEnabled()) {
        postMouseEvent(target->mouseListeners(), MouseEvent{target, k.pressKind, buttons, t.point.x,
                                                            t.point.y, clickCount, 0});
    }
    // Recorded even when the target has mouse disabled, so any press replaces this button's
    // earlier press target.
    pressTargets_[button] = ComponentHandle<InputableComponent>(target);
    if (target->mouseEnabled()) {
        route(target,
              RoutedMouseEvent{target, k.routedDown, k.button, buttons, t.point.x, t.point.y,
                               clickCount, 0, sampleModifiers()},
              k.previewDown, k.bubbleDown);
    }
}

void ScreenInputComponent::buttonReleased(Button button, int32_t x, int32_t y, int32_t buttons) {
    const ButtonKinds& k = kButtons[button];
    lastButtons_ = buttons;
    // The release is hit-tested again, so it may land on a different component than the press,
    // e.g. after dragging off a button.
    const Target t = chooseTarget(x, y, k.hitBit);
    InputableComponent* target = t.component;
    if (target == nullptr || !target->mouseEnabled()) {
        return;
    }
    Ref<Component> hold(target);
    postMouseEvent(target->mouseListeners(),
                   MouseEvent{target, k.releaseKind, buttons, t.point.x, t.point.y, 0, 0});
    // A click needs the same component under press and release: pressing on A and releasing on B
    // gives B a release but no click.
    if (pressTargets_[button].refersTo(target)) {
        postMouseEvent(target->mouseListeners(),
                       MouseEvent{target, k.clickKind, buttons, t.point.x, t.point.y, 0, 0});
    }
    // The routed up event always carries click count 1.
    route(target,
          RoutedMouseEvent{target, k.routedUp, k.button, buttons, t.point.x, t.point.y, 1, 0,
                           sampleModifiers()},
          k.previewUp, k.bubbleUp);
}

void ScreenInputComponent::leftButtonDown(int32_t x, int32_t y, int32_t buttons, bool doubleClick) {
    buttonPressed(kLeft, x, y, buttons, doubleClick);
}

void ScreenInputComponent::leftButtonUp(int32_t x, int32_t y, int32_t buttons) {
    buttonReleased(kLeft, x, y, buttons);
}

void ScreenInputComponent::rightButtonDown(int32_t x, int32_t y, int32_t buttons,
                                           bool doubleClick) {
    buttonPressed(kRight, x, y, buttons, doubleClick);
}

void ScreenInputComponent::rightButtonUp(int32_t x, int32_t y, int32_t buttons) {
    buttonReleased(kRight, x, y, buttons);
}

void ScreenInputComponent::middleButtonDown(int32_t x, int32_t y, int32_t buttons,
                                            bool doubleClick) {
    buttonPressed(kMiddle, x, y, buttons, doubleClick);
}

void ScreenInputComponent::middleButtonUp(int32_t x, int32_t y, int32_t buttons) {
    buttonReleased(kMiddle, x, y, buttons);
}

void ScreenInputComponent::mouseWheel(int32_t x, int32_t y, int32_t buttons, int32_t delta) {
    lastButtons_ = buttons;
    // Wheel targets use the wheel hit bit, so they may differ from the hovered component.
    const Target t = chooseTarget(x, y, kHitWheel);
    InputableComponent* target = t.component;
    if (target == nullptr || !target->mouseEnabled()) {
        return;
    }
    Ref<Component> hold(target);
    postMouseEvent(target->mouseListeners(),
                   MouseEvent{target, kMouseWheelMoved, buttons, t.point.x, t.point.y, 0, delta});
    route(target,
          RoutedMouseEvent{target, kRoutedWheel, 0, buttons, t.point.x, t.point.y, 0, delta,
                           sampleModifiers()},
          RoutedList::PreviewMouseWheel, RoutedList::MouseWheel);
}

void ScreenInputComponent::mouseLeave() {
    pointerInside_ = false;
    refreshHover();
}

void ScreenInputComponent::key(bool& handled, int32_t kind, int32_t code, bool isRepeat) {
    KeyEvent event{nullptr, kind, code, isRepeat, sampleModifiers()};
    // routeKeyStroke picks the consumer; when there is none, handled is left as the caller set it.
    InputableComponent* consumer = routeKeyStroke(event);
    if (consumer == nullptr) {
        return;
    }
    event.component = consumer;
    if (consumer->keyEnabled()) {
        postKeyEvent(consumer->keyListeners(), event);
    }
    // handled is set once a consumer exists, even when its key listeners are disabled and nothing
    // is posted.
    handled = true;
}

void ScreenInputComponent::keyEvent(bool& handled, int32_t keyCode, bool isDown, bool isRepeat) {
    key(handled, isDown ? kKeyDown : kKeyUp, keyCode, isRepeat);
}

void ScreenInputComponent::charEvent(bool& handled, int32_t charCode, bool isRepeat) {
    key(handled, kKeyChar, charCode, isRepeat);
}

void ScreenInputComponent::activated() {
    // Focus gained or lost is announced only while this root is visible and accepts keys.
    if (isVisible() && keyEnabled()) {
        notifyFocusChain(this, kFocusGained);
    }
}

void ScreenInputComponent::deactivated() {
    if (isVisible() && keyEnabled()) {
        notifyFocusChain(this, kFocusLost);
    }
}

} // namespace kelp::imagecompo
