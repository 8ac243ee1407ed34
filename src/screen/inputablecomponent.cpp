/*
 * Implements input handling for components. Hit testing walks the children from the last to the
 * first, mapping the point into each, and falls back to the component's own acceptsMouseAt. Focus
 * is a chain of focusedChild_ pointers from the root: a component has the focus only when every
 * ancestor's focusedChild_ leads down to it, and focus requests climb to the root through
 * requestFocusForChild. Focus and routed events are posted through the message pump, not called
 * directly. Key strokes are previewed top-down and handled bottom-up along the focus chain, while
 * capture and input method requests are forwarded up the inputable parents.
 */
#include "screen/inputablecomponent.h"

#include "platform/frame/messagepump.h"

#include <algorithm>

namespace kelp::imagecompo {

namespace {

// Linear search, so each add costs the list's length; this keeps every entry unique and non-null.
template <class L>
void addUnique(std::vector<L*>& list, L* listener) {
    if (listener != nullptr && std::find(list.begin(), list.end(), listener) == list.end()) {
        list.push_back(listener);
    }
}

// Because addUnique keeps entries unique, erasing the first match removes the listener entirely,
// and erase keeps the order of the rest.
template <class L>
void removeListener(std::vector<L*>& list, L* listener) {
    if (listener == nullptr) {
        return;
    }
    auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end()) {
        list.erase(it);
    }
}

// Asks the listeners in order until one answers true. The loop makes as many steps as the list
// had entries when it began and checks each index against the current length, so a listener may
// remove itself or others while it is asked.
bool askKeyListeners(const std::vector<KeyListener*>& list, const KeyEvent& event,
                     bool (KeyListener::*ask)(const KeyEvent&)) {
    const size_t steps = list.size();
    for (size_t i = 0; i < steps; ++i) {
        // Since steps is fixed at the start, listeners appended during the loop are not asked in
        // this pass, and indices beyond a shrunk list are skipped.
        if (i >= list.size()) {
            continue;
        }
        KeyListener* listener = list[i];
        if (listener != nullptr && (listener->*ask)(event)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The preview and bubble list of each event map to different listener members, so postRoutedEvent
// picks the member once per post.
RoutedMouseEventMessage::Operation routedOperation(RoutedList list) {
    using L = RoutedMouseEventListener;
    switch (list) {
    case RoutedList::MouseEnter:
        return &L::onMouseEnter;
    case RoutedList::MouseLeave:
        return &L::onMouseLeave;
    case RoutedList::PreviewLeftButtonDown:
        return &L::onPreviewMouseLeftButtonDown;
    case RoutedList::LeftButtonDown:
        return &L::onMouseLeftButtonDown;
    case RoutedList::PreviewLeftButtonUp:
        return &L::onPreviewMouseLeftButtonUp;
    case RoutedList::LeftButtonUp:
        return &L::onMouseLeftButtonUp;
    case RoutedList::PreviewRightButtonDown:
        return &L::onPreviewMouseRightButtonDown;
    case RoutedList::RightButtonDown:
        return &L::onMouseRightButtonDown;
    case RoutedList::PreviewRightButtonUp:
        return &L::onPreviewMouseRightButtonUp;
    case RoutedList::RightButtonUp:
        return &L::onMouseRightButtonUp;
    case RoutedList::PreviewMiddleButtonDown:
        return &L::onPreviewMouseMiddleButtonDown;
    case RoutedList::MiddleButtonDown:
        return &L::onMouseMiddleButtonDown;
    case RoutedList::PreviewMiddleButtonUp:
        return &L::onPreviewMouseMiddleButtonUp;
    case RoutedList::MiddleButtonUp:
        return &L::onMouseMiddleButtonUp;
    case RoutedList::PreviewMouseMove:
        return &L::onPreviewMouseMove;
    case RoutedList::MouseMove:
        return &L::onMouseMove;
    case RoutedList::PreviewMouseWheel:
        return &L::onPreviewMouseWheel;
    case RoutedList::MouseWheel:
        return &L::onMouseWheel;
    }
    return &L::onMouseMove; // not reached: every list is named above
}

InputableComponent::InputableComponent() = default;

InputableComponent::~InputableComponent() = default;

// Null both without a parent and when the parent is a plain Component, which ends every chain that
// is forwarded upwards.
InputableComponent* InputableComponent::inputableParent() const {
    return dynamic_cast<InputableComponent*>(parent());
}

// Drops focusedChild_ once it is no longer among the children, so later reads see either null or a
// current child.
void InputableComponent::validateFocusedChild() {
    if (focusedChild_ != nullptr && !isChild(focusedChild_)) {
        focusedChild_ = nullptr;
    }
}

InputableComponent* InputableComponent::focusedChild() {
    validateFocusedChild();
    return focusedChild_;
}

// Clears the pointer silently: no focus lost event is posted for the removed child.
void InputableComponent::childRemoved(Component* child) {
    if (child != nullptr && child == focusedChild_) {
        focusedChild_ = nullptr;
    }
}

// hitTestDeep calls this only for points inside the bounds.
bool InputableComponent::acceptsMouseAt(int32_t /*x*/, int32_t /*y*/) {
    return true;
}

// Each level passes the original component unchanged, so an override higher up decides; with no
// inputable parent the answer is false.
bool InputableComponent::captureMouse(InputableComponent* component, bool exclusive) {
    InputableComponent* p = inputableParent();
    return p != nullptr && p->captureMouse(component, exclusive);
}

void InputableComponent::releaseMouseCapture(InputableComponent* component) {
    if (InputableComponent* p = inputableParent()) {
        p->releaseMouseCapture(component);
    }
}

// --- Hit testing ---

InputableComponent* InputableComponent::hitTestDeep(int32_t x, int32_t y, int32_t* outX,
                                                    int32_t* outY, int32_t mask) {
    // A set bit shared by mouseTransparentSpecs_ and mask hides the whole subtree. For example,
    // specs kHitWheel with mask kHitWheel|kHitPosition returns null, while mask kHitPosition alone
    // does not.
    if (mouseTransparent_ || !isVisible() || (mouseTransparentSpecs_ & mask) != 0) {
        return nullptr;
    }
    const bool inside = bounds().containsPoint(x, y);
    // Outside its own bounds a component can still pass the point to children that reach beyond
    // it, but only when it does not clip them and has some.
    if (!inside && (clipChildren() || children().empty())) {
        return nullptr;
    }
    // mouseEnabled_ gates only the children; the component itself can still be hit further down.
    if ((childrenVisible() || childrenTakeInputWhenHidden()) && mouseEnabled_) {
        const auto& list = children();
        // The last child is tried first, so the frontmost one wins.
        for (size_t i = list.size(); i-- > 0;) {
            if (i >= list.size()) {
                continue;
            }
            auto* child = dynamic_cast<InputableComponent*>(list[i].get());
            if (child == nullptr) {
                continue; // plain components take no input
            }
            // Children whose mapping cannot place the point are skipped.
            const MappedPoint p = mapPointIntoChild(child, Point{x, y});
            if (!p.ok) {
                continue;
            }
            if (InputableComponent* r =
                    child->hitTestDeep(p.point.x, p.point.y, outX, outY, mask)) {
                return r;
            }
        }
    }
    // The component itself is hit only after every child has failed, with outX/outY set to its own
    // coordinates.
    if (inside && acceptsMouseAt(x, y)) {
        if (outX != nullptr) {
            *outX = x;
        }
        if (outY != nullptr) {
            *outY = y;
        }
        return this;
    }
    return nullptr;
}

// --- Focus ---

bool InputableComponent::hasFocus() {
    // Recurses up to the root, so the cost grows with depth; a parentless, visible, key-enabled
    // component always has the focus.
    if (!isVisible() || !keyEnabled_) {
        return false;
    }
    if (parent() == nullptr) {
        return true;
    }
    InputableComponent* p = inputableParent();
    return p != nullptr && p->focusedChild_ == this && p->hasFocus();
}

int32_t InputableComponent::requestFocus() {
    if (!isVisible() || !keyEnabled_ || parent() == nullptr) {
        // A parentless component ends the climb here. For example, a visible key-enabled root
        // returns kFocusAlreadyHeld, and a hidden one returns kFocusRefused.
        return hasFocus() ? kFocusAlreadyHeld : kFocusRefused;
    }
    InputableComponent* p = inputableParent();
    if (p == nullptr) {
        return kFocusRefused;
    }
    // Trace for root R, child A and grandchild B when R's focused child was C. B asks A, which
    // sets A's focused child to B and asks R. R sets A and reaches the root, which reports held.
    // C's chain hears of the loss and R returns gained now. A posts a gained event to itself and
    // returns gained now, and then B posts its own.
    const int32_t r = p->requestFocusForChild(this);
    if (r == kFocusGainedNow) {
        postFocusEvent(focusListeners_, FocusEvent{this, kFocusGained});
        return kFocusGainedNow;
    }
    // Any unexpected result collapses to refused.
    return r == kFocusAlreadyHeld ? kFocusAlreadyHeld : kFocusRefused;
}

int32_t InputableComponent::requestFocusForChild(InputableComponent* child) {
    validateFocusedChild();
    InputableComponent* old = focusedChild_;
    // The component remembers the child even when it cannot get the focus itself: the child
    // holds the focus as soon as this component gets it.
    focusedChild_ = child;
    const int32_t r = requestFocus();
    if (r == kFocusRefused) {
        return kFocusRefused;
    }
    // This component already had the focus, so only the switch between children needs events.
    if (r == kFocusAlreadyHeld) {
        if (old == child) {
            return kFocusAlreadyHeld;
        }
        if (old != nullptr) {
            notifyFocusChain(old, kFocusLost);
        }
        return kFocusGainedNow;
    }
    return kFocusGainedNow; // just gained: the old child had no focus and hears nothing
}

void InputableComponent::notifyFocusChain(InputableComponent* component, int32_t kind) {
    // Walks down through focusedChild(), validating each step, and posts to each component before
    // its descendants.
    for (InputableComponent* c = component; c != nullptr; c = c->focusedChild()) {
        postFocusEvent(c->focusListeners_, FocusEvent{c, kind});
    }
}

void InputableComponent::releaseFocus() {
    InputableComponent* p = inputableParent();
    if (p == nullptr) {
        return;
    }
    p->validateFocusedChild();
    // Does nothing when the parent's focus rests on another child.
    if (p->focusedChild_ != nullptr && p->focusedChild_ != this) {
        return;
    }
    InputableComponent* replacement = nullptr;
    const auto& siblings = p->children();
    // Reverse order picks the frontmost candidate; it is not checked for being able to take the
    // focus itself.
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
        auto* c = dynamic_cast<InputableComponent*>(it->get());
        if (c != nullptr && c != this && c->keyEnabled_ && c->isVisible()) {
            replacement = c;
            break;
        }
    }
    // Events are posted only while the parent holds the focus; otherwise the pointer is rewired
    // silently. With no previous focused child, only the replacement's chain hears anything.
    if (p->hasFocus()) {
        if (p->focusedChild_ != nullptr) {
            notifyFocusChain(p->focusedChild_, kFocusLost);
        }
        p->focusedChild_ = replacement;
        if (replacement != nullptr) {
            notifyFocusChain(replacement, kFocusGained);
        }
    } else {
        p->focusedChild_ = replacement;
    }
}

// --- Keys ---

InputableComponent* InputableComponent::routeKeyStroke(const KeyEvent& event) {
    if (!isVisible() || !keyEnabled_) {
        return nullptr;
    }
    // Previewing before the focused child and handling after it gives, for root R focused on A: R
    // preview, A preview, A handle, R handle.
    if (previewKeyStroke(event)) {
        return this;
    }
    validateFocusedChild();
    if (InputableComponent* child = focusedChild_) {
        Ref<Component> hold(child); // a listener may detach it meanwhile
        if (InputableComponent* r = child->routeKeyStroke(event)) {
            return r;
        }
    }
    return handleKeyStroke(event) ? this : nullptr;
}

bool InputableComponent::previewKeyStroke(const KeyEvent& event) {
    return askKeyListeners(keyListeners_, event, &KeyListener::previewKeyStroke);
}

bool InputableComponent::handleKeyStroke(const KeyEvent& event) {
    return askKeyListeners(keyListeners_, event, &KeyListener::handleKeyStroke);
}

void InputableComponent::setImePosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    InputableComponent* p = inputableParent();
    if (p == nullptr) {
        return;
    }
    // The top-left corner is mapped into the parent through localToParent and then the parent's
    // own mapping. Without an inputable parent this base version does nothing.
    const MappedPoint m = p->mapFromChildSpace(localToParent(Point{x, y}));
    if (!m.ok) {
        return;
    }
    // The far corner gives the size in the parent's space; where it cannot be mapped the size
    // stays as it is.
    auto add = [](int32_t a, int32_t b) {
        // Saturating addition, e.g. x = INT32_MAX - 5 with width 10 gives INT32_MAX, not a wrapped
        // negative.
        return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
    };
    const MappedPoint far =
        p->mapFromChildSpace(localToParent(Point{add(x, width), add(y, height)}));
    if (far.ok) {
        // The size becomes the difference of the mapped corners. If the parent doubled points, a
        // caret (10, 10, 5, 8) would become (20, 20, 10, 16).
        width = add(far.point.x, -m.point.x);
        height = add(far.point.y, -m.point.y);
    }
    p->setImePosition(m.point.x, m.point.y, width, height);
}

// --- Listener lists ---

void InputableComponent::addMouseListener(MouseListener* listener) {
    addUnique(mouseListeners_, listener);
}

void InputableComponent::removeMouseListener(MouseListener* listener) {
    removeListener(mouseListeners_, listener);
}

void InputableComponent::addKeyListener(KeyListener* listener) {
    addUnique(keyListeners_, listener);
}

void InputableComponent::removeKeyListener(KeyListener* listener) {
    removeListener(keyListeners_, listener);
}

void InputableComponent::addFocusListener(FocusListener* listener) {
    addUnique(focusListeners_, listener);
}

void InputableComponent::removeFocusListener(FocusListener* listener) {
    removeListener(focusListeners_, listener);
}

void InputableComponent::addRoutedListener(RoutedList list, RoutedMouseEventListener* listener) {
    // size_t(list) indexes the array directly, so list must be one of the kRoutedListCount
    // enumerators.
    addUnique(routedListeners_[size_t(list)], listener);
}

void InputableComponent::removeRoutedListener(RoutedList list, RoutedMouseEventListener* listener) {
    removeListener(routedListeners_[size_t(list)], listener);
}

void InputableComponent::postRoutedEvent(RoutedList list,
                                         const Ref<RoutedMouseEventArgs>& args) const {
    const RoutedMouseEventMessage::Operation operation = routedOperation(list);
    for (RoutedMouseEventListener* listener : routedListeners_[size_t(list)]) {
        if (listener != nullptr) {
            // const_cast is needed because the message takes a non-const sender, although this
            // method is const.
            kelp::core::MessagePump::post<RoutedMouseEventMessage>(
                listener, operation, args, const_cast<InputableComponent*>(this));
        }
    }
}

} // namespace kelp::imagecompo
