#pragma once

#include "screen/screen2d.h"
#include "screen/screensettings.h"

#include <memory>

namespace kelp::core {
class Window;
}

namespace kelp::screen2d {

class Screen2DByWindowSdl;

// The screen the engine creates for its main window: every operation goes to the SDL screen of
// that window. A window of another platform gives an empty screen (no canvas, no input, size 0,
// every other operation harmless).
class Screen2DByWindow : public Screen2D {
public:
    explicit Screen2DByWindow(std::shared_ptr<kelp::core::Window> window);
    ~Screen2DByWindow() override;

    Canvas* canvas() override;
    bool busy() override;
    bool needsFullRedraw() override;
    void updateRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void updateAll() override;
    void endUpdate() override;
    void flip() override;
    bool supportsPartialUpdate() override;
    int32_t width() override;
    int32_t height() override;
    Screen2DInput* input() override;

    // A copy of the settings record when there is an SDL screen, else the defaults.
    ScreenSettings currentSettings() const;
    // The SDL screen, or null.
    Screen2DByWindowSdl* windowScreen() const { return impl_.get(); }
    const std::shared_ptr<kelp::core::Window>& window() const { return window_; }

private:
    std::shared_ptr<kelp::core::Window> window_;
    std::unique_ptr<Screen2DByWindowSdl> impl_;
};

} // namespace kelp::screen2d
