#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "platform/window/displaymode.h"
#include "screen/screensettings.h"
#include "screen/texturepresentersdl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct SDL_Renderer;
union SDL_Event;

namespace kelp::core {
class WindowSdlRaw;
}

namespace kelp::screen2d {

// The smallest mode that holds a minWidth x minHeight picture, with at least 16 bits per pixel;
// among modes of equal area the first one of 24 bits or more, else the first listed.
std::optional<kelp::core::DisplayMode>
findExclusiveDisplayMode(const std::vector<kelp::core::DisplayMode>& modes, uint32_t minWidth,
                         uint32_t minHeight);

// One way of presenting the back buffer in the main window: a renderer of the window with the
// texture presenter. In full screen the window covers a display: the desktop kind through the
// window's own full screen (keeping the desktop mode unless the settings allow a change), the
// exclusive kind with a display mode of its own choice (it fails when the mode cannot be set).
// Windowed, the exclusive kind insists on an accelerated renderer, the desktop kind falls back
// to the software one.
class ScreenBackEndSdl {
public:
    enum class Kind { Exclusive, Desktop };

    ScreenBackEndSdl(kelp::core::WindowSdlRaw& window,
                     std::shared_ptr<kelp::image::Image> backBuffer, Kind kind, bool fullscreen);
    // Drops the renderer, then leaves the full screen it entered.
    ~ScreenBackEndSdl();
    ScreenBackEndSdl(const ScreenBackEndSdl&) = delete;
    ScreenBackEndSdl& operator=(const ScreenBackEndSdl&) = delete;

    void configure(const DisplayModeRequest& request) { request_ = request; }
    // Acquires what presenting needs; false (with the reason logged) when it cannot.
    bool start(bool softwareOnly = false);

    // The presenter lost its texture and could not make a new one: the back end must be built
    // anew.
    bool wrongModeOccurred() const;
    bool busy() const { return false; }
    bool needsFullRedraw() const;
    void updateRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void updateAll();
    // presentRect is in renderer output pixels.
    void present(const Rect& presentRect);
    void flip();
    // Presents the whole back buffer again and shows it.
    void paint(const Rect& presentRect);
    void handleRenderEvent(const SDL_Event& event);

    Kind kind() const { return kind_; }
    bool fullscreen() const { return fullscreen_; }
    SDL_Renderer* renderer() const { return renderer_; }
    TexturePresenterSdl* presenter() const { return presenter_.get(); }
    const DisplayModeRequest& request() const { return request_; }

private:
    bool enterFullscreen();
    void dropRenderer();

    kelp::core::WindowSdlRaw* window_;
    std::shared_ptr<kelp::image::Image> backBuffer_;
    Kind kind_;
    bool fullscreen_;
    bool enteredFullscreen_ = false;
    DisplayModeRequest request_;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<TexturePresenterSdl> presenter_;
};

} // namespace kelp::screen2d
