#pragma once

#include "platform/window/windowlistenerlist.h"
#include "platform/window/windowsdl.h"

#include <cstdint>
#include <memory>

namespace kelp::core {

class Window;

// One mouse event, passed by reference to the listeners.
struct WindowMouseEvent {
    enum Kind : std::int32_t {
        kMove = 0,
        kLeftDown = 1,
        kLeftUp = 2,
        kRightDown = 3,
        kRightUp = 4,
        kMiddleDown = 5,
        kMiddleUp = 6,
        kWheel = 7,
        kLeave = 8,
    };

    bool consumed = false;
    std::int32_t kind = kMove;
    // Client coordinates.
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Button and modifier bits (kMk...); 0 for leave.
    std::int32_t flags = 0;
    // Signed wheel delta (multiples of kWheelDelta, positive away from the user); 0 except for
    // the wheel.
    std::int32_t wheelDelta = 0;
};

class WindowMouseListener {
public:
    virtual ~WindowMouseListener() = default;
    virtual void onMouseMove(WindowMouseEvent& /*event*/) {}
    virtual void onLeftButtonDown(WindowMouseEvent& /*event*/) {}
    virtual void onLeftButtonUp(WindowMouseEvent& /*event*/) {}
    virtual void onRightButtonDown(WindowMouseEvent& /*event*/) {}
    virtual void onRightButtonUp(WindowMouseEvent& /*event*/) {}
    virtual void onMiddleButtonDown(WindowMouseEvent& /*event*/) {}
    virtual void onMiddleButtonUp(WindowMouseEvent& /*event*/) {}
    virtual void onMouseWheel(WindowMouseEvent& /*event*/) {}
    virtual void onMouseLeave(WindowMouseEvent& /*event*/) {}
};

class WindowMouse;

class WindowMouseImpl {
public:
    virtual ~WindowMouseImpl() = default;
    virtual void setReceiver(WindowMouse* receiver) = 0;
    // The cursor position in client coordinates; (0, 0) without a window.
    virtual WindowPoint getCursorPosition() const = 0;
};

// The mouse part of the main window: button, move, wheel and leave events for its listeners.
// Double clicks arrive as ordinary button-down events.
class WindowMouse {
public:
    // Creates the SDL implementation for the window.
    explicit WindowMouse(Window& window);
    explicit WindowMouse(std::unique_ptr<WindowMouseImpl> impl);
    ~WindowMouse();
    WindowMouse(const WindowMouse&) = delete;
    WindowMouse& operator=(const WindowMouse&) = delete;

    // Listeners run by priority, lower first; addListener puts a listener after those of its
    // priority, addListenerInFront before them.
    void addListener(WindowMouseListener* listener, int priority = 0) {
        listeners_.add(listener, priority);
    }
    void addListenerInFront(WindowMouseListener* listener, int priority = 0) {
        listeners_.addInFront(listener, priority);
    }
    const std::vector<WindowMouseListener*>& listeners() const { return listeners_.listeners(); }
    void removeListener(WindowMouseListener* listener) { listeners_.remove(listener); }
    WindowPoint getCursorPosition() const { return impl_->getCursorPosition(); }

    // Hands the event to the listener operation of its kind until one consumes it; returns
    // whether one did.
    bool dispatch(WindowMouseEvent& event);

private:
    WindowListenerList<WindowMouseListener> listeners_;
    std::unique_ptr<WindowMouseImpl> impl_;
};

// The mouse part on an SDL window: a raw listener of the window. A mouse message is consumed
// exactly when a listener consumes its event.
class WindowMouseSdl : public WindowMouseImpl, public WindowSdlRawListener {
public:
    explicit WindowMouseSdl(Window& window);
    ~WindowMouseSdl() override;

    void setReceiver(WindowMouse* receiver) override { receiver_ = receiver; }
    WindowPoint getCursorPosition() const override;

    void onDetach() override { raw_ = nullptr; }
    std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                           bool& handled) override;

private:
    WindowSdlRaw* raw_ = nullptr;
    WindowMouse* receiver_ = nullptr;
};

} // namespace kelp::core
