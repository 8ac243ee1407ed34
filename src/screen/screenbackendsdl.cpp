/*
 * Sets up an SDL renderer with a texture presenter that shows the back-buffer image in the main
 * window, and forwards drawing calls to it. start checks the window and buffer, enters full screen
 * through the window when asked (choosing a display mode for the exclusive kind), then tries an
 * accelerated and then a software renderer until the presenter starts. The update, present, flip
 * and event calls do nothing until a start has succeeded. The destructor drops the renderer first
 * and then gives back any full screen this object entered.
 */
#include "screen/screenbackendsdl.h"

#include "platform/text/log.h"
#include "platform/window/windowsdl.h"

#include <SDL.h>

namespace kelp::screen2d {

// Keeps the first qualifying mode and replaces it only by a strictly smaller area, or by an equal
// area when the kept one has fewer than 24 bits; e.g. with a 640x480 minimum, 800x600x16 then
// 640x480x16 then 640x480x32 yields 640x480x32.
std::optional<kelp::core::DisplayMode>
findExclusiveDisplayMode(const std::vector<kelp::core::DisplayMode>& modes, uint32_t minWidth,
                         uint32_t minHeight) {
    std::optional<kelp::core::DisplayMode> best;
    for (const kelp::core::DisplayMode& m : modes) {
        if (m.width < minWidth || m.height < minHeight || m.bits < 16) {
            continue;
        }
        const uint64_t area = uint64_t(m.width) * m.height;
        if (!best) {
            best = m;
            continue;
        }
        const uint64_t bestArea = uint64_t(best->width) * best->height;
        if (area < bestArea || (area == bestArea && best->bits < 24)) {
            best = m;
        }
    }
    return best;
}

ScreenBackEndSdl::ScreenBackEndSdl(kelp::core::WindowSdlRaw& window,
                                   std::shared_ptr<kelp::image::Image> backBuffer, Kind kind,
                                   bool fullscreen)
    : window_(&window), backBuffer_(std::move(backBuffer)), kind_(kind), fullscreen_(fullscreen) {}

ScreenBackEndSdl::~ScreenBackEndSdl() {
    // A full screen is left only if this object entered it, and only after the renderer is gone.
    dropRenderer();
    if (enteredFullscreen_) {
        window_->setFullscreenWanted(false);
        window_->leaveFullscreen();
    }
}

void ScreenBackEndSdl::dropRenderer() {
    presenter_.reset();
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
}

bool ScreenBackEndSdl::enterFullscreen() {
    const int32_t w = backBuffer_->width;
    const int32_t h = backBuffer_->height;
    kelp::core::FullscreenSettings& settings = window_->fullscreenSettings();
    // The chosen mode fills only the fields the request left at zero; the frequency always comes
    // from the request.
    if (kind_ == Kind::Exclusive) {
        const int display = kelp::core::getWindowDisplay(window_->getHandle());
        const auto mode = findExclusiveDisplayMode(kelp::core::listDisplayModes(display),
                                                   uint32_t(w), uint32_t(h));
        if (!mode) {
            kelp::core::log(3, "Cannot find a suitable display mode for exclusive full screen.");
            return false;
        }
        settings.keepDesktopMode = false;
        settings.width = request_.modeWidth != 0 ? request_.modeWidth : int(mode->width);
        settings.height = request_.modeHeight != 0 ? request_.modeHeight : int(mode->height);
        settings.bits = request_.modeBits != 0 ? request_.modeBits : int(mode->bits);
        settings.frequency = request_.modeFreq;
    } else {
        // The desktop kind passes the request through as it is, zeros included.
        settings.keepDesktopMode = request_.keepDisplayMode;
        settings.width = request_.modeWidth;
        settings.height = request_.modeHeight;
        settings.bits = request_.modeBits;
        settings.frequency = request_.modeFreq;
    }
    if (window_->isFullscreenActive()) {
        // Left over from another presentation: start from the window.
        window_->leaveFullscreen();
    }
    if (!window_->enterFullscreen(w, h)) {
        return false;
    }
    enteredFullscreen_ = true;
    window_->setFullscreenWanted(true, w, h);
    // Exclusive presentation is refused when the window reports that the display mode did not
    // change.
    if (kind_ == Kind::Exclusive && !window_->isDisplayModeChanged()) {
        kelp::core::log(3, "Cannot change the display mode for exclusive full screen.");
        return false; // the destructor gives the window back
    }
    return true;
}

bool ScreenBackEndSdl::start(bool softwareOnly) {
    // Without a window handle or a buffer of positive size nothing can be presented.
    if (window_->getHandle() == nullptr || !backBuffer_ || backBuffer_->width <= 0 ||
        backBuffer_->height <= 0) {
        return false;
    }
    if (fullscreen_ && !enterFullscreen()) {
        return false;
    }
    // Accelerated comes before software; softwareOnly skips the first, and a windowed exclusive
    // back end skips the second, so with both set no renderer is tried at all.
    const uint32_t tries[] = {SDL_RENDERER_ACCELERATED, SDL_RENDERER_SOFTWARE};
    for (uint32_t flags : tries) {
        if ((softwareOnly && flags != SDL_RENDERER_SOFTWARE) ||
            (kind_ == Kind::Exclusive && !fullscreen_ && flags == SDL_RENDERER_SOFTWARE)) {
            continue;
        }
        renderer_ = SDL_CreateRenderer(window_->getHandle(), -1, flags);
        if (renderer_ == nullptr) {
            continue;
        }
        presenter_ = std::make_unique<TexturePresenterSdl>(renderer_, backBuffer_);
        // A presenter that fails to start takes its renderer with it, and the next renderer kind
        // is tried.
        if (presenter_->start()) {
            kelp::core::log(kind_ == Kind::Exclusive ? 3 : 4, "%s",
                            kind_ == Kind::Exclusive ? "Start exclusive SDL screen presentation."
                                                     : "Start SDL screen presentation.");
            return true;
        }
        dropRenderer();
    }
    return false;
}

bool ScreenBackEndSdl::wrongModeOccurred() const {
    // False before start and after a failed one, since there is no presenter then.
    return presenter_ != nullptr && presenter_->textureLost();
}

bool ScreenBackEndSdl::needsFullRedraw() const {
    return presenter_ != nullptr && presenter_->needsFullRedraw();
}

void ScreenBackEndSdl::updateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (presenter_) {
        presenter_->updateRect(x, y, width, height);
    }
}

void ScreenBackEndSdl::updateAll() {
    if (presenter_) {
        presenter_->updateAll();
    }
}

void ScreenBackEndSdl::present(const Rect& presentRect) {
    if (presenter_) {
        presenter_->present(presentRect);
    }
}

void ScreenBackEndSdl::flip() {
    if (presenter_) {
        presenter_->flip();
    }
}

void ScreenBackEndSdl::paint(const Rect& presentRect) {
    if (presenter_) {
        presenter_->updateAll();
        presenter_->present(presentRect);
        presenter_->flip();
    }
}

void ScreenBackEndSdl::handleRenderEvent(const SDL_Event& event) {
    if (presenter_) {
        presenter_->handleRenderEvent(event);
    }
}

} // namespace kelp::screen2d
