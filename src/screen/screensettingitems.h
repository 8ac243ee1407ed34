#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::core {
class Window;
}
namespace kelp::screen2d {
class Screen2DByWindow;
}

namespace nov {

// A user setting backed by the screen's settings or the main window's mode. Until the user
// setting manager holds them, these stand alone: a name, and reading and writing the value
// (0 or 1 for the switches; 0 window, 1 full screen for the screen mode).
class ScreenSettingItem {
public:
    virtual ~ScreenSettingItem() = default;
    virtual const char* name() const = 0;
    virtual int32_t getValue() const = 0;
    virtual void setValue(int32_t value) = 0;
};

// "NoChangeDisplayMode": the negation of changeDisplayMode; stored only, it takes effect with
// the next switch of the presentation.
class SettingItemNoChangeDisplayMode : public ScreenSettingItem {
public:
    explicit SettingItemNoChangeDisplayMode(
        std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen)
        : screen_(std::move(screen)) {}
    const char* name() const override { return "NoChangeDisplayMode"; }
    int32_t getValue() const override;
    void setValue(int32_t value) override;

private:
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen_;
};

// "FitScreenInFullscreenMode": fitInFullscreen, applied to the picture at once.
class SettingItemFitScreenInFullscreenMode : public ScreenSettingItem {
public:
    explicit SettingItemFitScreenInFullscreenMode(
        std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen)
        : screen_(std::move(screen)) {}
    const char* name() const override { return "FitScreenInFullscreenMode"; }
    int32_t getValue() const override;
    void setValue(int32_t value) override;

private:
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen_;
};

// "WindowResizable": fitInWindow, applied at once; the window becomes resizable (keeping its
// size) or not (restored first when maximised, back at its configured client size).
class SettingItemWindowResizable : public ScreenSettingItem {
public:
    SettingItemWindowResizable(std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen,
                               std::shared_ptr<kelp::core::Window> window)
        : screen_(std::move(screen)), window_(std::move(window)) {}
    const char* name() const override { return "WindowResizable"; }
    int32_t getValue() const override;
    void setValue(int32_t value) override;

private:
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen_;
    std::shared_ptr<kelp::core::Window> window_;
};

// "ScreenMode": "ScreenMode:Window" 0 or "ScreenMode:Fullscreen" 1; writing asks the main
// window to change its mode.
class SettingItemScreenMode : public ScreenSettingItem {
public:
    explicit SettingItemScreenMode(std::shared_ptr<kelp::core::Window> window)
        : window_(std::move(window)) {}
    const char* name() const override { return "ScreenMode"; }
    int32_t getValue() const override;
    void setValue(int32_t value) override;

private:
    std::shared_ptr<kelp::core::Window> window_;
};

} // namespace nov
