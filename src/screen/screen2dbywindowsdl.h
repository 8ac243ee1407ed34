#pragma once

#include "platform/window/windowsdl.h"
#include "screen/canvas.h"
#include "screen/screen2d.h"
#include "screen/screen2dinputbywindow.h"
#include "screen/screenbackendsdl.h"
#include "screen/screensettings.h"

#include <cstdint>
#include <functional>
#include <memory>

struct SDL_Renderer;

namespace kelp::core {
class Window;
}

namespace kelp::screen2d {

class Screen2DByWindowSdl;

// The input object of the SDL screen: maps through the screen's present rectangle.
class Screen2DInputByWindowSdl : public Screen2DInputByWindow {
public:
    explicit Screen2DInputByWindowSdl(Screen2DByWindowSdl& screen) : screen_(screen) {}
    Rect presentRect() override;
    InputPoint screenSize() override;

private:
    Screen2DByWindowSdl& screen_;
};

// The screen of the main window on SDL: a 24-bit back buffer of the window's configured client
// size with its canvas and input object, and one back end that presents it (see
// ScreenBackEndSdl). The back end is chosen whenever the window changes between window and full
// screen: with useDirectDraw set the exclusive kind is tried first, then the desktop kind. The
// screen listens to the window's raw messages: Paint presents the whole back buffer again,
// Alt+Enter (not its auto-repeat) asks the window to change its mode, Size repaints through the
// new rectangle, RenderReset tells the back end its texture's contents are gone, Destroy drops
// the back end. It is also the window's full-screen switch.
class Screen2DByWindowSdl : public Screen2D,
                            public kelp::core::WindowSdlRawListener,
                            public kelp::core::WindowSdlFullscreenImpl {
public:
    // How many times a lost back end is built anew before the screen gives up and asks the
    // window for the other mode.
    static constexpr int kRecoveryAttempts = 3;
    // Milliseconds between two attempts.
    static constexpr uint64_t kRecoveryWaitMs = 100;

    struct FullscreenHooks {
        std::function<bool()> isFullscreen; // the window is in full screen now
        std::function<void()> toggle;       // ask the window to change to the other mode
    };

    // The screen of the main window: back buffer, input object attached to the window's parts,
    // the full-screen switch, and a back end for the window's current mode (when none can start,
    // the window is asked to change to the other mode). A window that is not an SDL window
    // gives an empty screen.
    explicit Screen2DByWindowSdl(std::shared_ptr<kelp::core::Window> window);
    // A screen on a bare window: back buffer and raw listener only; start() makes the back end.
    Screen2DByWindowSdl(kelp::core::WindowSdlRaw& window, int32_t width, int32_t height,
                        FullscreenHooks hooks);
    ~Screen2DByWindowSdl() override;

    // Builds the back end for the hooks' current mode; softwareOnly keeps to the software
    // renderer from now on.
    bool start(bool softwareOnly = false);

    Canvas* canvas() override { return canvas_.get(); }
    bool busy() override;
    bool needsFullRedraw() override;
    void updateRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void updateAll() override;
    void endUpdate() override;
    void flip() override;
    bool supportsPartialUpdate() override { return true; }
    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    Screen2DInput* input() override { return input_.get(); }

    // Builds the back end for the mode; when that fails, rebuilds one for the other mode (the one
    // the window is still in) and answers false.
    bool setFullscreen(bool fullscreen) override;

    void onDetach() override;
    int64_t onMessage(kelp::core::WindowSdlRaw& window, const kelp::core::WindowMessage& message,
                      bool& handled) override;

    // Repaints when the change of the fit flags concerns the mode the window is in. The caller
    // stores the record afterwards.
    void applySettings(const ScreenSettings& settings);
    // Where the back buffer goes in the client area (window coordinates), and the same in
    // renderer output pixels.
    Rect presentRect() const;
    Rect outputRect() const;

    ScreenBackEndSdl* backEnd() const { return impl_.get(); }
    SDL_Renderer* renderer() const { return impl_ ? impl_->renderer() : nullptr; }
    TexturePresenterSdl* presenter() const { return impl_ ? impl_->presenter() : nullptr; }
    Screen2DInputByWindow* inputObject() const { return input_.get(); }

private:
    void makeBackBuffer();
    bool buildImpl(bool fullscreen);
    std::unique_ptr<ScreenBackEndSdl> createImplCandidate(int index, bool fullscreen);
    void recoverWrongMode();
    bool recoveryDue() const;
    bool isFullscreen() const { return hooks_.isFullscreen && hooks_.isFullscreen(); }
    void repaint();

    std::shared_ptr<kelp::core::Window> window_;
    kelp::core::WindowSdl* platformWindow_ = nullptr;
    kelp::core::WindowSdlRaw* raw_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    FullscreenHooks hooks_;
    bool softwareOnly_ = false;
    std::shared_ptr<kelp::image::Image> backBuffer_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<ScreenBackEndSdl> impl_;
    std::unique_ptr<Screen2DInputByWindowSdl> input_;
    bool recovering_ = false;
    int recoveryAttemptsLeft_ = 0;
    uint64_t nextRecoveryAt_ = 0; // nanosecond clock
};

} // namespace kelp::screen2d
