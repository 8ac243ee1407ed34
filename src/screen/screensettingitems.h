#pragma once

#include "enginecore/settingitem.h"

#include <cstdint>
#include <memory>

namespace kelp::core {
class Window;
}
namespace kelp::screen2d {
class Screen2DByWindow;
}

namespace nov {

// The user settings of the screen and the main window. Each views the state it names and
// keeps no copy (except WindowResizable, which keeps the last value written).

// "NoChangeDisplayMode": the negation of the process-wide changeDisplayMode; stored only, it
// takes effect with the next switch to full screen.
class SettingItemNoChangeDisplayMode : public SettingItemBool {
public:
    SettingItemNoChangeDisplayMode() : SettingItemBool("NoChangeDisplayMode", "") {}
    bool getBool() const override;
    void setBool(bool value) override;
};

// "FitScreenInFullscreenMode": the window screen's fitInFullscreen, applied to the picture at
// once and stored process-wide. Without a window screen it reads the default (true) and writing
// does nothing.
class SettingItemFitScreenInFullscreenMode : public SettingItemBool {
public:
    explicit SettingItemFitScreenInFullscreenMode(
        std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen)
        : SettingItemBool("FitScreenInFullscreenMode", ""), screen_(std::move(screen)) {}
    bool getBool() const override;
    void setBool(bool value) override;

private:
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen_;
};

// "ScreenMode": "ScreenMode:Window" 0 or "ScreenMode:Fullscreen" 1, the main window's mode;
// writing switches it, other values are ignored.
class SettingItemScreenMode : public SettingItemChoice {
public:
    explicit SettingItemScreenMode(std::shared_ptr<kelp::core::Window> window);
    std::int32_t getValue() const override;
    void setValue(std::int32_t value) override;

private:
    std::shared_ptr<kelp::core::Window> window_;
};

// "WindowResizable": false until written. Writing stores the screen's fitInWindow (applied at
// once and process-wide) and makes the window resizable keeping its client size, or fixed
// (restored first when maximised) at its configured client size. Without a window screen
// writing does nothing.
class SettingItemWindowResizable : public SettingItemBool {
public:
    SettingItemWindowResizable(std::shared_ptr<kelp::core::Window> window,
                               std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen)
        : SettingItemBool("WindowResizable", ""), window_(std::move(window)),
          screen_(std::move(screen)) {}
    bool getBool() const override { return resizable_; }
    void setBool(bool value) override;

private:
    std::shared_ptr<kelp::core::Window> window_;
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen_;
    bool resizable_ = false;
};

} // namespace nov
