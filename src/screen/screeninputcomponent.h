#pragma once

#include "screen/screen2dinput.h"
#include "screen/screencomponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelp::imagecompo {

// The root of the component tree on screen, and the listener of the screen's input object. For
// every mouse event it chooses a target (the top of the mouse-capture stack, else a hit test),
// keeps track of the component under the pointer (enter and leave), and posts the event as
// queued messages: a direct MouseEvent to the target's mouse listeners, then one routed event
// that tunnels from the root down to the target through the preview lists and bubbles back up
// through the bubble lists. Clicks are direct events only, made when a button is released over
// the component its latest press went to. Key strokes go down the keyboard focus chain; window
// activation is announced along it.
class ScreenInputComponent : public ScreenComponent, public kelp::screen2d::Screen2DInputListener {
public:
    // Registers with the screen's input object when there is one.
    explicit ScreenInputComponent(std::shared_ptr<kelp::screen2d::Screen2D> screen);
    ~ScreenInputComponent() override;

    void descendantRemoved(Component* component) override;
    // Pushes an entry on the capture stack (a component may be on it more than once) and
    // refreshes the hover; false for null.
    bool captureMouse(InputableComponent* component, bool exclusive) override;
    // Removes the topmost entry of the component and refreshes the hover; nothing when absent.
    void releaseMouseCapture(InputableComponent* component) override;
    void setImePosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
    // Refreshes the hover first when there is something to paint: components may have moved
    // under a still pointer.
    void paintDirtyRects() override;

    void mouseMove(int32_t x, int32_t y, int32_t buttons) override;
    void leftButtonDown(int32_t x, int32_t y, int32_t buttons, bool doubleClick) override;
    void leftButtonUp(int32_t x, int32_t y, int32_t buttons) override;
    void rightButtonDown(int32_t x, int32_t y, int32_t buttons, bool doubleClick) override;
    void rightButtonUp(int32_t x, int32_t y, int32_t buttons) override;
    void middleButtonDown(int32_t x, int32_t y, int32_t buttons, bool doubleClick) override;
    void middleButtonUp(int32_t x, int32_t y, int32_t buttons) override;
    void mouseWheel(int32_t x, int32_t y, int32_t buttons, int32_t delta) override;
    void mouseLeave() override;
    void keyEvent(bool& handled, int32_t keyCode, bool isDown, bool isRepeat) override;
    void charEvent(bool& handled, int32_t charCode, bool isRepeat) override;
    void activated() override;
    void deactivated() override;

    // The component under the pointer, or null.
    InputableComponent* hovered() const;
    // Whether the pointer is inside the window, and its last position in root coordinates.
    bool pointerInside() const { return pointerInside_; }
    Point pointerPosition() const { return Point{lastX_, lastY_}; }
    // The active capture, or null (dead entries on top are not discarded here).
    InputableComponent* captured() const;
    size_t captureDepth() const { return captureStack_.size(); }
    // 4 Ctrl + 2 Alt + 1 Shift, as the input object reports the keys now.
    int32_t sampleModifiers() const;

private:
    struct Target {
        InputableComponent* component = nullptr;
        Point point;
    };
    struct CaptureEntry {
        ComponentHandle<InputableComponent> component;
        bool exclusive = false;
    };
    enum Button { kLeft = 0, kRight = 1, kMiddle = 2 };

    bool inTree(const Component* component) const;
    Target captureHitTest(int32_t x, int32_t y, int32_t kindBit);
    Target chooseTarget(int32_t x, int32_t y, int32_t kindBit);
    Target refreshHover();
    void setHovered(InputableComponent* next, int32_t buttons, Point point);
    void route(InputableComponent* target, const RoutedMouseEvent& event, RoutedList preview,
               RoutedList bubble);
    void buttonPressed(Button button, int32_t x, int32_t y, int32_t buttons, bool doubleClick);
    void buttonReleased(Button button, int32_t x, int32_t y, int32_t buttons);
    void key(bool& handled, int32_t kind, int32_t code, bool isRepeat);

    kelp::screen2d::Screen2DInput* input_ = nullptr;
    bool pointerInside_ = false;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    int32_t lastButtons_ = 0;
    ComponentHandle<InputableComponent> hovered_;
    std::array<ComponentHandle<InputableComponent>, 3> pressTargets_;
    std::vector<CaptureEntry> captureStack_;
};

} // namespace kelp::imagecompo
