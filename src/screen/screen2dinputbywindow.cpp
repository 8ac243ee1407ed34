/*
 * Bridges a window's mouse and keyboard parts to the screen's input listeners, mapping client
 * coordinates to back-buffer pixels through presentRect and screenSize, which a subclass supplies.
 * attach registers this object with the parts of one window at a time. Mouse events reach every
 * listener through each, which walks a copy of the list and skips entries removed meanwhile. Key
 * and char events stop at the first listener that sets handled. mouseInside_ and active_ limit
 * leave and focus notices to one per change.
 */
#include "screen/screen2dinputbywindow.h"

#include "platform/window/window.h"

#include <algorithm>

namespace kelp::screen2d {

namespace {

// Multiplies before dividing in 64 bits so the ratio keeps its precision, truncates toward zero,
// then clamps into int32; e.g. v=300, num=640, den=1280 gives 150.
int32_t scale(int64_t v, int64_t num, int64_t den) {
    return static_cast<int32_t>(std::clamp<int64_t>(v * num / den, INT32_MIN, INT32_MAX));
}

} // namespace

Screen2DInputByWindow::~Screen2DInputByWindow() {
    // Attaching null unregisters this object from both parts of the current window before its
    // members are destroyed.
    attach(nullptr);
}

void Screen2DInputByWindow::attach(std::shared_ptr<kelp::core::Window> window) {
    // The previous window's parts are left first, so events from that window stop reaching this
    // object.
    if (mousePart_) {
        mousePart_->removeListener(this);
    }
    if (keyboardPart_) {
        keyboardPart_->removeListener(this);
    }
    mousePart_.reset();
    keyboardPart_.reset();
    window_ = std::move(window);
    if (!window_) {
        return;
    }
    mousePart_ = window_->findPart<kelp::core::WindowMouse>();
    if (mousePart_) {
        mousePart_->addListenerInFront(this, 0);
    }
    keyboardPart_ = window_->findPart<kelp::core::WindowKeyboard>();
    if (keyboardPart_) {
        keyboardPart_->addListenerInFront(this, 0);
    }
    // Focus is read from the window here, so the first onFocusGained or onFocusLost after
    // attaching notifies only on a real change.
    active_ = window_->hasFocus();
}

void Screen2DInputByWindow::addListener(Screen2DInputListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void Screen2DInputByWindow::removeListener(Screen2DInputListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) {
        listeners_.erase(it);
    }
}

void Screen2DInputByWindow::setImePosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Without a keyboard part or a live window there is nothing to place the composition in.
    if (!keyboardPart_ || !window_ || !window_->exists()) {
        return;
    }
    // Both corners as the window shows them; at least one pixel each way.
    const InputPoint p = screenToClient(x, y);
    // The far corner is summed in 64 bits and clamped so a caret near INT32_MAX cannot overflow;
    // negative sizes count as zero.
    const InputPoint q = screenToClient(
        int32_t(std::clamp<int64_t>(int64_t(x) + std::max(width, 0), INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(int64_t(y) + std::max(height, 0), INT32_MIN, INT32_MAX)));
    // Width and height are the mapped corner difference, raised to at least 1; e.g. a zero-width
    // caret maps both corners to the same x and still gets width 1.
    keyboardPart_->setCompositionRect(
        {p.x, p.y,
         std::max<int32_t>(1, int32_t(std::clamp<int64_t>(int64_t(q.x) - p.x, 0, INT32_MAX))),
         std::max<int32_t>(1, int32_t(std::clamp<int64_t>(int64_t(q.y) - p.y, 0, INT32_MAX)))});
}

InputPoint Screen2DInputByWindow::getMousePosition() {
    if (!mousePart_) {
        return {};
    }
    const kelp::core::WindowPoint p = mousePart_->getCursorPosition();
    return {p.x, p.y};
}

bool Screen2DInputByWindow::isKeyDown(int32_t virtualKey) {
    return keyboardPart_ && keyboardPart_->isKeyDown(virtualKey);
}

InputPoint Screen2DInputByWindow::clientToScreen(int32_t x, int32_t y) {
    // Subtracts the rectangle origin, then scales by buffer size over rectangle size; e.g.
    // r={80,0,1280,960} with a 640x480 buffer maps client (720, 100) to (320, 50).
    const Rect r = presentRect();
    const InputPoint size = screenSize();
    if (r.width <= 0 || r.height <= 0 || size.x <= 0 || size.y <= 0) {
        return {-1, -1};
    }
    return {scale(int64_t(x) - r.x, size.x, r.width), scale(int64_t(y) - r.y, size.y, r.height)};
}

InputPoint Screen2DInputByWindow::screenToClient(int32_t x, int32_t y) {
    const Rect r = presentRect();
    const InputPoint size = screenSize();
    if (size.x <= 0 || size.y <= 0) {
        return {r.x, r.y};
    }
    return {static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(x) * r.width / size.x + r.x, INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(y) * r.height / size.y + r.y, INT32_MIN, INT32_MAX))};
}

bool Screen2DInputByWindow::isInsideScreen(InputPoint p) {
    const InputPoint size = screenSize();
    return p.x >= 0 && p.x < size.x && p.y >= 0 && p.y < size.y;
}

InputPoint Screen2DInputByWindow::clientToScreenClamped(int32_t x, int32_t y, bool& outside) {
    // Each axis is pinned to [0, size-1] on its own; the (-1, -1) of a picture without area would
    // become (0, 0) with outside set, so button rules that case out first.
    InputPoint p = clientToScreen(x, y);
    const InputPoint size = screenSize();
    outside = false;
    if (p.x < 0) {
        p.x = 0;
        outside = true;
    } else if (p.x >= size.x) {
        p.x = size.x - 1;
        outside = true;
    }
    if (p.y < 0) {
        p.y = 0;
        outside = true;
    } else if (p.y >= size.y) {
        p.y = size.y - 1;
        outside = true;
    }
    return p;
}

template <class Call>
void Screen2DInputByWindow::each(Call call) {
    // A copy: a listener may go away while the others are called.
    const std::vector<Screen2DInputListener*> listeners = listeners_;
    for (Screen2DInputListener* l : listeners) {
        // Skips a listener removed by an earlier callback in this round; listeners added during
        // the round first hear the next event.
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) {
            call(*l);
        }
    }
}

void Screen2DInputByWindow::leave() {
    // Only the step from inside to outside sends mouseLeave, so repeated outside moves notify
    // once.
    if (mouseInside_) {
        mouseInside_ = false;
        each([](Screen2DInputListener& l) { l.mouseLeave(); });
    }
}

void Screen2DInputByWindow::onMouseMove(kelp::core::WindowMouseEvent& event) {
    const InputPoint p = clientToScreen(event.x, event.y);
    if (isInsideScreen(p)) {
        mouseInside_ = true;
        each([&](Screen2DInputListener& l) { l.mouseMove(p.x, p.y, event.flags); });
    } else {
        leave();
    }
}

template <class Call>
void Screen2DInputByWindow::button(const kelp::core::WindowMouseEvent& event, Call call) {
    const Rect r = presentRect();
    const InputPoint size = screenSize();
    if (r.width <= 0 || r.height <= 0 || size.x <= 0 || size.y <= 0) {
        // No picture to point at (a minimised window): nothing can be hit.
        leave();
        return;
    }
    bool outside = false;
    const InputPoint p = clientToScreenClamped(event.x, event.y, outside);
    // An event outside the picture is preceded by a move to the clamped edge point and followed by
    // a leave; e.g. a click left of a 640x480 picture at buffer height 240 arrives as (0, 240).
    if (outside) {
        mouseInside_ = true;
        each([&](Screen2DInputListener& l) { l.mouseMove(p.x, p.y, event.flags); });
    }
    each([&](Screen2DInputListener& l) { call(l, p); });
    if (outside) {
        leave();
    }
}

void Screen2DInputByWindow::onLeftButtonDown(kelp::core::WindowMouseEvent& event) {
    button(event, [&](Screen2DInputListener& l, InputPoint p) {
        // Every down handler here passes doubleClick as false.
        l.leftButtonDown(p.x, p.y, event.flags, false);
    });
}

void Screen2DInputByWindow::onLeftButtonUp(kelp::core::WindowMouseEvent& event) {
    button(event,
           [&](Screen2DInputListener& l, InputPoint p) { l.leftButtonUp(p.x, p.y, event.flags); });
}

void Screen2DInputByWindow::onRightButtonDown(kelp::core::WindowMouseEvent& event) {
    button(event, [&](Screen2DInputListener& l, InputPoint p) {
        l.rightButtonDown(p.x, p.y, event.flags, false);
    });
}

void Screen2DInputByWindow::onRightButtonUp(kelp::core::WindowMouseEvent& event) {
    button(event,
           [&](Screen2DInputListener& l, InputPoint p) { l.rightButtonUp(p.x, p.y, event.flags); });
}

void Screen2DInputByWindow::onMiddleButtonDown(kelp::core::WindowMouseEvent& event) {
    button(event, [&](Screen2DInputListener& l, InputPoint p) {
        l.middleButtonDown(p.x, p.y, event.flags, false);
    });
}

void Screen2DInputByWindow::onMiddleButtonUp(kelp::core::WindowMouseEvent& event) {
    button(event, [&](Screen2DInputListener& l, InputPoint p) {
        l.middleButtonUp(p.x, p.y, event.flags);
    });
}

void Screen2DInputByWindow::onMouseWheel(kelp::core::WindowMouseEvent& event) {
    button(event, [&](Screen2DInputListener& l, InputPoint p) {
        // Wheel events share the button path, clamping and move/leave framing included.
        l.mouseWheel(p.x, p.y, event.flags, event.wheelDelta);
    });
}

void Screen2DInputByWindow::onMouseLeave(kelp::core::WindowMouseEvent& /*event*/) {
    leave();
}

void Screen2DInputByWindow::onKey(kelp::core::WindowKeyEvent& event) {
    // Walks a copy of the list in order; the first listener that sets handled ends the round and
    // marks the window event consumed.
    const std::vector<Screen2DInputListener*> listeners = listeners_;
    for (Screen2DInputListener* l : listeners) {
        bool handled = false;
        l->keyEvent(handled, event.code, event.pressed, event.repeat);
        if (handled) {
            event.consumed = true;
            return;
        }
    }
}

void Screen2DInputByWindow::onChar(kelp::core::WindowKeyEvent& event) {
    const std::vector<Screen2DInputListener*> listeners = listeners_;
    for (Screen2DInputListener* l : listeners) {
        bool handled = false;
        l->charEvent(handled, event.code, event.repeat);
        if (handled) {
            event.consumed = true;
            return;
        }
    }
}

void Screen2DInputByWindow::onFocusGained(kelp::core::WindowKeyEvent& /*event*/) {
    // The active_ guard turns repeated focus notices into one activated call.
    if (!active_) {
        active_ = true;
        each([](Screen2DInputListener& l) { l.activated(); });
    }
}

void Screen2DInputByWindow::onFocusLost(kelp::core::WindowKeyEvent& /*event*/) {
    if (active_) {
        active_ = false;
        each([](Screen2DInputListener& l) { l.deactivated(); });
    }
}

} // namespace kelp::screen2d
