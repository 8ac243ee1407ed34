#pragma once

#include "imagemodel/rect.h"
#include "platform/window/windowkeyboard.h"
#include "platform/window/windowmouse.h"
#include "screen/screen2dinput.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelp::core {
class Window;
}

namespace kelp::screen2d {

// The screen's input object on a window: it listens to the window's mouse and keyboard parts
// and calls its listeners with positions mapped from client coordinates to back-buffer pixels
// through the present rectangle. Button and wheel events outside the picture are clamped to its
// edge and framed by a move and a leave; focus changes are announced once per change. While
// the picture has no area (a minimised window), every point counts as outside: the pointer
// leaves once and button and wheel events are dropped.
class Screen2DInputByWindow : public Screen2DInput,
                              public kelp::core::WindowMouseListener,
                              public kelp::core::WindowKeyboardListener {
public:
    Screen2DInputByWindow() = default;
    ~Screen2DInputByWindow() override;
    Screen2DInputByWindow(const Screen2DInputByWindow&) = delete;
    Screen2DInputByWindow& operator=(const Screen2DInputByWindow&) = delete;

    // Leaves the parts of the previous window and listens to those of this one (found by
    // type); null leaves the object silent. The focus state is taken from the window.
    void attach(std::shared_ptr<kelp::core::Window> window);

    void addListener(Screen2DInputListener* listener) override;
    void removeListener(Screen2DInputListener* listener) override;
    void setImePosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
    InputPoint getMousePosition() override;
    bool isKeyDown(int32_t virtualKey) override;

    // Where the back buffer lies in the client area, and its size.
    virtual Rect presentRect() = 0;
    virtual InputPoint screenSize() = 0;

    // Client -> back buffer and back. A rectangle or back buffer without area maps every point
    // to (-1, -1) (outside).
    InputPoint clientToScreen(int32_t x, int32_t y);
    InputPoint screenToClient(int32_t x, int32_t y);
    bool isInsideScreen(InputPoint p);
    // clientToScreen clamped to the back buffer; outside tells whether it had to be.
    InputPoint clientToScreenClamped(int32_t x, int32_t y, bool& outside);

    bool mouseInside() const { return mouseInside_; }
    bool active() const { return active_; }
    const std::vector<Screen2DInputListener*>& listeners() const { return listeners_; }

    // Window mouse part.
    void onMouseMove(kelp::core::WindowMouseEvent& event) override;
    void onLeftButtonDown(kelp::core::WindowMouseEvent& event) override;
    void onLeftButtonUp(kelp::core::WindowMouseEvent& event) override;
    void onRightButtonDown(kelp::core::WindowMouseEvent& event) override;
    void onRightButtonUp(kelp::core::WindowMouseEvent& event) override;
    void onMiddleButtonDown(kelp::core::WindowMouseEvent& event) override;
    void onMiddleButtonUp(kelp::core::WindowMouseEvent& event) override;
    void onMouseWheel(kelp::core::WindowMouseEvent& event) override;
    void onMouseLeave(kelp::core::WindowMouseEvent& event) override;
    // Window keyboard part.
    void onKey(kelp::core::WindowKeyEvent& event) override;
    void onChar(kelp::core::WindowKeyEvent& event) override;
    void onFocusGained(kelp::core::WindowKeyEvent& event) override;
    void onFocusLost(kelp::core::WindowKeyEvent& event) override;

private:
    template <class Call>
    void each(Call call);
    void leave();
    template <class Call>
    void button(const kelp::core::WindowMouseEvent& event, Call call);

    std::shared_ptr<kelp::core::Window> window_;
    std::shared_ptr<kelp::core::WindowMouse> mousePart_;
    std::shared_ptr<kelp::core::WindowKeyboard> keyboardPart_;
    std::vector<Screen2DInputListener*> listeners_;
    bool active_ = false;
    bool mouseInside_ = false;
};

} // namespace kelp::screen2d
