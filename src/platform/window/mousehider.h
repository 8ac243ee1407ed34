#pragma once

#include "platform/frame/timertask.h"
#include "platform/window/windowsdl.h"

#include <cstdint>
#include <memory>

namespace kelp::core {

class Window;

class WindowMouseHiderImpl {
public:
    virtual ~WindowMouseHiderImpl() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

// The mouse hider of the main window: hides the cursor while the player has not moved the
// mouse for a while in full screen. The user setting "HideMouseCursor" switches it.
class WindowMouseHider {
public:
    // Creates the SDL implementation for the window.
    explicit WindowMouseHider(Window& window);
    explicit WindowMouseHider(std::shared_ptr<WindowMouseHiderImpl> impl)
        : impl_(std::move(impl)) {}

    void setEnabled(bool enabled) { impl_->setEnabled(enabled); }
    bool isEnabled() const { return impl_->isEnabled(); }
    const std::shared_ptr<WindowMouseHiderImpl>& getImpl() const { return impl_; }

private:
    std::shared_ptr<WindowMouseHiderImpl> impl_;
};

// The system cursor as the hider sees it.
class CursorControl {
public:
    virtual ~CursorControl() = default;
    // The cursor position in desktop coordinates; false when it cannot be read.
    virtual bool getScreenPosition(WindowPoint& position) = 0;
    virtual void showCursor(bool show) = 0;
};

// The hider on SDL: a timer task every 200 ms that counts how long the cursor has stood still,
// and a raw listener of the window for the loss of the focus. Hiding and showing always come in
// pairs.
class WindowMouseHiderSdl : public WindowMouseHiderImpl,
                            public TimerTask,
                            public WindowSdlRawListener {
public:
    static constexpr std::uint32_t kTickMs = 200;
    static constexpr std::uint32_t kHideAfterMs = 4000;

    // Schedules the tick and registers with the window when its platform window is an SDL
    // window. Without a cursor control it uses SDL's cursor.
    explicit WindowMouseHiderSdl(Window& window, std::unique_ptr<CursorControl> cursor = nullptr);
    ~WindowMouseHiderSdl() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_; }

    void run() override;

    void onDetach() override;
    std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                           bool& handled) override;

    bool isCursorHidden() const { return hidden_; }
    std::uint32_t getIdleMs() const { return idleMs_; }

private:
    void update();

    Window* window_ = nullptr;
    WindowSdlRaw* raw_ = nullptr;
    std::unique_ptr<CursorControl> cursor_;
    bool enabled_ = true;
    bool hidden_ = false;
    std::uint32_t idleMs_ = 0;
    WindowPoint last_;
};

} // namespace kelp::core
