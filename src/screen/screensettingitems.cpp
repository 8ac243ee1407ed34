/*
 * Implements the screen and window setting items. Each getter reads live state: the process-wide
 * settings record, the window screen's current settings or the window. Each setter writes that
 * state back. Changes to the window screen go through applyChange, which edits a copy, has the
 * screen apply it and then stores it process-wide.
 */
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
    // Starting from currentSettings keeps every other field as the screen has it, and the copy is
    // applied before it is stored, so the global record matches what the screen was given.
    ScreenSettings copy = screen->currentSettings();
    change(copy);
    screen->windowScreen()->applySettings(copy);
    kelp::screen2d::screenSettings() = copy;
}

} // namespace

bool SettingItemNoChangeDisplayMode::getBool() const {
    return !kelp::screen2d::screenSettings().changeDisplayMode;
}

void SettingItemNoChangeDisplayMode::setBool(bool value) {
    kelp::screen2d::screenSettings().changeDisplayMode = !value;
}

bool SettingItemFitScreenInFullscreenMode::getBool() const {
    return current(screen_).fitInFullscreen;
}

void SettingItemFitScreenInFullscreenMode::setBool(bool value) {
    applyChange(screen_, [&](ScreenSettings& s) { s.fitInFullscreen = value; });
}

void SettingItemWindowResizable::setBool(bool value) {
    // Without a window screen, neither the settings, nor the window, nor resizable_ change.
    if (!screen_ || screen_->windowScreen() == nullptr) {
        return;
    }
    applyChange(screen_, [&](ScreenSettings& s) { s.fitInWindow = value; });
    if (window_) {
        if (value) {
            // The frame changes, the visible area does not.
            const kelp::core::WindowSize size = window_->getClientSize();
            window_->setResizable(true);
            window_->setClientSize(size.width, size.height);
        } else {
            if (window_->isMaximized()) {
                window_->restore();
            }
            window_->setResizable(false);
            window_->applyRequestedClientSize();
        }
    }
    resizable_ = value;
}

SettingItemScreenMode::SettingItemScreenMode(std::shared_ptr<kelp::core::Window> window)
    : SettingItemChoice("ScreenMode", "",
                        translatedCaptions("ScreenMode", {"Window", "Fullscreen"})),
      window_(std::move(window)) {}

std::int32_t SettingItemScreenMode::getValue() const {
    return window_ && window_->isFullscreen() ? 1 : 0;
}

void SettingItemScreenMode::setValue(std::int32_t value) {
    // Values other than 0 and 1 are ignored, and 1 means full screen.
    if (window_ && (value == 0 || value == 1)) {
        window_->setFullscreen(value == 1);
    }
}

} // namespace nov
