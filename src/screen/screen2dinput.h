#pragma once

#include <cstdint>

namespace kelp::screen2d {

// Receives the window's input with every position already in back-buffer (screen) pixels.
// buttons is the button and key-state word of the window message (1 left, 2 right, 4 Shift,
// 8 Control, 0x10 middle); delta is the signed wheel delta (120 per notch); key codes are
// virtual-key codes. Every operation does nothing unless overridden.
class Screen2DInputListener {
public:
    virtual ~Screen2DInputListener() = default;

    // The pointer moved inside the picture (also sent before a button event outside it).
    virtual void mouseMove(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/) {}
    virtual void leftButtonDown(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/,
                                bool /*doubleClick*/) {}
    virtual void leftButtonUp(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/) {}
    virtual void rightButtonDown(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/,
                                 bool /*doubleClick*/) {}
    virtual void rightButtonUp(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/) {}
    virtual void middleButtonDown(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/,
                                  bool /*doubleClick*/) {}
    virtual void middleButtonUp(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/) {}
    virtual void mouseWheel(int32_t /*x*/, int32_t /*y*/, int32_t /*buttons*/, int32_t /*delta*/) {}
    // The pointer left the picture or the window.
    virtual void mouseLeave() {}
    // A listener that consumes the stroke sets handled; later listeners do not see it.
    virtual void keyEvent(bool& /*handled*/, int32_t /*keyCode*/, bool /*isDown*/,
                          bool /*isRepeat*/) {}
    virtual void charEvent(bool& /*handled*/, int32_t /*charCode*/, bool /*isRepeat*/) {}
    // The window got or lost the keyboard focus.
    virtual void activated() {}
    virtual void deactivated() {}
};

struct InputPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend constexpr bool operator==(const InputPoint&, const InputPoint&) = default;
};

// The screen's input object as its listeners see it.
class Screen2DInput {
public:
    virtual ~Screen2DInput() = default;
    // Appends unless null or present.
    virtual void addListener(Screen2DInputListener* listener) = 0;
    // Removes the first entry equal to listener; nothing when absent.
    virtual void removeListener(Screen2DInputListener* listener) = 0;
    // Places the input method's composition at this back-buffer rectangle (the caret), so that
    // its candidate list opens beside it.
    virtual void setImePosition(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The cursor in the window's client coordinates (not mapped); (0, 0) when unknown.
    virtual InputPoint getMousePosition() = 0;
    // Whether the key with this virtual-key code is held now.
    virtual bool isKeyDown(int32_t virtualKey) = 0;
};

} // namespace kelp::screen2d
