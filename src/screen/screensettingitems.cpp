#include "screen/screensettingitems.h"

#include "platform/window/window.h"
#include "screen/screen2dbywindow.h"
#include "screen/screen2dbywindowsdl.h"

namespace nov {

namespace {

using kelp::screen2d::ScreenSettings;

ScreenSettings current(const std::shared_ptr<kelp::screen2d::Screen2DByWindow>& screen) {
    return screen ? screen->currentSettings() : ScreenSettings{};
}

// Copies the record, changes it, lets the screen apply it and stores it.
template <class Change>
void applyChange(const std::shared_ptr<kelp::screen2d::Screen2DByWindow>& screen, Change change) {
    if (!screen || screen->windowScreen() == nullptr) {
        return;
    }
    ScreenSettings copy = screen->currentSettings();
    change(copy);
    screen->windowScreen()->applySettings(copy);
    kelp::screen2d::screenSettings() = copy;
}

} // namespace

int32_t SettingItemNoChangeDisplayMode::getValue() const {
    return current(screen_).changeDisplayMode ? 0 : 1;
}

void SettingItemNoChangeDisplayMode::setValue(int32_t value) {
    kelp::screen2d::screenSettings().changeDisplayMode = value == 0;
}

int32_t SettingItemFitScreenInFullscreenMode::getValue() const {
    return current(screen_).fitInFullscreen ? 1 : 0;
}

void SettingItemFitScreenInFullscreenMode::setValue(int32_t value) {
    applyChange(screen_, [&](ScreenSettings& s) { s.fitInFullscreen = value != 0; });
}

int32_t SettingItemWindowResizable::getValue() const {
    return current(screen_).fitInWindow ? 1 : 0;
}

void SettingItemWindowResizable::setValue(int32_t value) {
    if (!screen_) {
        return;
    }
    applyChange(screen_, [&](ScreenSettings& s) { s.fitInWindow = value != 0; });
    if (!window_) {
        return;
    }
    if (value != 0) {
        window_->setResizable(true);
        return;
    }
    if (window_->isMaximized()) {
        window_->restore();
    }
    window_->setResizable(false);
    window_->applyRequestedClientSize();
}

int32_t SettingItemScreenMode::getValue() const {
    return window_ && window_->isFullscreen() ? 1 : 0;
}

void SettingItemScreenMode::setValue(int32_t value) {
    if (window_) {
        window_->setFullscreen(value == 1);
    }
}

} // namespace nov
