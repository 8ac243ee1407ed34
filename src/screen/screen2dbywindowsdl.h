#pragma once

#include "platform/window/windowsdl.h"
#include "screen/canvas.h"
#include "screen/screen2d.h"
#include "screen/screensettings.h"
#include "screen/texturepresentersdl.h"

#include <cstdint>
#include <functional>
#include <memory>

struct SDL_Renderer;

namespace kelp::screen2d {

// The screen of the main window on SDL: a 24-bit back buffer with its canvas, presented through
// a streaming texture of the window's renderer into the present rectangle the stretch settings
// give for the renderer's output size. It listens to the window's raw messages: Paint presents
// the whole back buffer again, Alt+Enter (not its auto-repeat) toggles full screen, Size
// repaints through the new rectangle, Destroy drops the renderer.
class Screen2DByWindowSdl : public Screen2D, public kelp::core::WindowSdlRawListener {
public:
    struct FullscreenHooks {
        std::function<bool()> isFullscreen; // the window is in full screen now
        std::function<void()> toggle;       // ask the window to change to the other mode
    };

    // Makes the back buffer and attaches to the window. start() makes the renderer.
    Screen2DByWindowSdl(kelp::core::WindowSdlRaw& window, int32_t width, int32_t height,
                        FullscreenHooks hooks);
    ~Screen2DByWindowSdl() override;

    // Creates the window's renderer (accelerated first, then software unless softwareOnly) and
    // the texture; false when neither can start.
    bool start(bool softwareOnly = false);

    Canvas* canvas() override { return canvas_.get(); }
    bool busy() override { return false; }
    bool needsFullRedraw() override {
        return presenter_ != nullptr && presenter_->needsFullRedraw();
    }
    void updateRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void updateAll() override;
    void endUpdate() override;
    void flip() override;
    bool supportsPartialUpdate() override { return true; }
    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    Screen2DInput* input() override { return nullptr; }

    void onDetach() override;
    int64_t onMessage(kelp::core::WindowSdlRaw& window, const kelp::core::WindowMessage& message,
                      bool& handled) override;

    // Where the back buffer goes in the renderer's output now.
    Rect presentRect() const;
    SDL_Renderer* renderer() const { return renderer_; }
    TexturePresenterSdl* presenter() const { return presenter_.get(); }

private:
    void repaint();
    void dropRenderer();

    kelp::core::WindowSdlRaw* window_;
    int32_t width_;
    int32_t height_;
    FullscreenHooks hooks_;
    std::shared_ptr<kelp::image::Image> backBuffer_;
    std::unique_ptr<Canvas> canvas_;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<TexturePresenterSdl> presenter_;
};

} // namespace kelp::screen2d
