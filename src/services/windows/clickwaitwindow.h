#pragma once

#include "image/textrasterizer.h"
#include "platform/frame/timertask.h"
#include "screen/inputablecomponent.h"
#include "screen/inputevents.h"

#include <cstdint>
#include <memory>

namespace nov {

class ClickWaitWindow;

class ClickWaitWindowListener {
public:
    virtual ~ClickWaitWindowListener() = default;
    virtual void onClickWaitWindowClosed(ClickWaitWindow* window) = 0;
};

// The hint "Please click to return..." at the bottom-right corner of a click-wait window:
// fades in (alpha +7 every 10 ms up to 150), holds 1.5 s, fades out (-1 every 10 ms), then
// stays invisible until the window closes.
class ClickWaitMessage : public kelp::core::TimerTask {
public:
    static constexpr const char* kText = "Please click to return...";
    static constexpr kelp::image::Argb kColour = 0xCCFFFFFF;
    static constexpr int32_t kMaxAlpha = 150;
    static constexpr int32_t kMargin = 8;

    enum State : int32_t { kIdle = 0, kFadingIn = 1, kHolding = 2, kFinished = 3 };

    ClickWaitMessage();
    ~ClickWaitMessage() override;

    // Nothing unless idle and given an owner.
    void start(ClickWaitWindow* owner);
    // Back to idle (the task stops).
    void stop();
    void run() override;
    void paint(kelp::image::ImageBitmap& target);

    int32_t state() const { return state_; }
    int32_t alpha() const { return alpha_; }
    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    // The box that painting the text at (0, 0) touches.
    const Rect& textRect() const { return text_; }

private:
    int32_t state_ = kIdle;
    ClickWaitWindow* owner_ = nullptr;
    std::unique_ptr<kelp::image::TextRasterizer> rasterizer_;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t alpha_ = 0;
    Rect text_{};
    Rect last_{};
};

// An invisible input component over a whole area that waits for the one input bringing the
// hidden message frames back: a left or right click anywhere in it, or a key-down of Enter,
// Esc, Space or the first button of either joystick (fixed key codes, not key commands: other
// keys travel on). It then closes and tells its listener. Optionally it shows the fading hint.
class ClickWaitWindow : public kelp::imagecompo::InputableComponent,
                        public kelp::imagecompo::RoutedMouseEventListener,
                        public kelp::imagecompo::KeyListener {
public:
    // The key codes that close the window: Enter, Esc, Space, Joy1Trig1, Joy2Trig1.
    static constexpr int32_t kClosingKeys[] = {13, 27, 32, 288, 320};

    // listener (not owned) may be null.
    ClickWaitWindow(ClickWaitWindowListener* listener, bool showMessage);
    ~ClickWaitWindow() override;

    // Covers the parent's bounds, comes in front of its siblings and takes the focus.
    void show(kelp::imagecompo::InputableComponent* parent);
    // Only while shown: stops the hint, tells the listener, gives up the focus and leaves.
    void close();

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs&) override { close(); }
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs&) override { close(); }
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;

    static bool isClosingKey(int32_t code);
    ClickWaitMessage* message() const { return message_.get(); }
    bool isShown() const { return shown_; }

private:
    ClickWaitWindowListener* listener_;
    std::unique_ptr<ClickWaitMessage> message_;
    bool shown_ = false;
};

} // namespace nov
