/*
 * Hides the cursor once it has stood still for kHideAfterMs in a focused full-screen window, and
 * shows it again as soon as that stops holding. A repeating timer tick samples the cursor position
 * and grows or resets the idle count. update compares the wanted state with hidden_, so the cursor
 * is switched only on a change. The raw listener shows the cursor at once on focus loss, and
 * onDetach clears the window pointers so later ticks stop counting and never hide.
 */
#include "platform/window/mousehider.h"

#include "platform/window/window.h"

#include <SDL.h>

namespace kelp::core {

namespace {

class SdlCursorControl : public CursorControl {
public:
    bool getScreenPosition(WindowPoint& position) override {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            return false;
        }
        SDL_GetGlobalMouseState(&position.x, &position.y);
        return true;
    }
    void showCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
};

} // namespace

WindowMouseHider::WindowMouseHider(Window& window)
    : impl_(std::make_shared<WindowMouseHiderSdl>(window)) {}

WindowMouseHiderSdl::WindowMouseHiderSdl(Window& window, std::unique_ptr<CursorControl> cursor)
    : window_(&window), cursor_(cursor ? std::move(cursor) : std::make_unique<SdlCursorControl>()) {
    // First tick after kTickMs, then one every kTickMs.
    TimerTask::scheduleRepeat(this, kTickMs, kTickMs);
    if (auto* sdl = dynamic_cast<WindowSdl*>(window.getPlatformImpl())) {
        raw_ = &sdl->getRaw();
        raw_->addRawListener(this);
    }
}

WindowMouseHiderSdl::~WindowMouseHiderSdl() {
    if (raw_ != nullptr) {
        raw_->removeRawListener(this);
    }
    TimerTask::cancel(this);
}

void WindowMouseHiderSdl::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void WindowMouseHiderSdl::run() {
    WindowPoint position;
    if (window_ != nullptr && cursor_->getScreenPosition(position)) {
        if (position == last_) {
            // At 200 ms per tick, 20 ticks with an unchanged position reach the 4000 ms threshold.
            idleMs_ += kTickMs;
        } else {
            last_ = position;
            idleMs_ = 0;
        }
    }
    update();
}

void WindowMouseHiderSdl::update() {
    // A null window_ after onDetach makes this false, so a hidden cursor is shown again.
    const bool mustHide = enabled_ && window_ != nullptr && window_->isFullscreen() &&
                          window_->hasFocus() && idleMs_ >= kHideAfterMs;
    if (mustHide && !hidden_) {
        cursor_->showCursor(false);
        hidden_ = true;
    } else if (!mustHide && hidden_) {
        cursor_->showCursor(true);
        hidden_ = false;
    }
}

void WindowMouseHiderSdl::onDetach() {
    raw_ = nullptr;
    window_ = nullptr;
}

std::int64_t WindowMouseHiderSdl::onMessage(WindowSdlRaw& /*window*/, const WindowMessage& message,
                                            bool& handled) {
    // Left false so that other raw listeners still see the message.
    handled = false;
    if (message.id == WindowMessageId::KillFocus && hidden_) {
        cursor_->showCursor(true);
        hidden_ = false;
    }
    return 0;
}

} // namespace kelp::core
