#include "screen/screen2dbywindowsdl.h"

#include "platform/text/log.h"

#include <SDL.h>

namespace kelp::screen2d {

namespace {
constexpr uint64_t kVirtualKeyReturn = 0x0D;
}

Screen2DByWindowSdl::Screen2DByWindowSdl(kelp::core::WindowSdlRaw& window, int32_t width,
                                         int32_t height, FullscreenHooks hooks)
    : window_(&window), width_(std::max(width, 0)), height_(std::max(height, 0)),
      hooks_(std::move(hooks)) {
    backBuffer_ = kelp::image::newImageBRGB(width_, height_, 4, false);
    if (!backBuffer_) {
        width_ = 0;
        height_ = 0;
    } else {
        canvas_ = std::make_unique<Canvas>(backBuffer_, nullptr);
    }
    window.addRawListener(this);
}

Screen2DByWindowSdl::~Screen2DByWindowSdl() {
    dropRenderer();
    if (window_ != nullptr) {
        window_->removeRawListener(this);
    }
}

bool Screen2DByWindowSdl::start(bool softwareOnly) {
    dropRenderer();
    if (window_ == nullptr || window_->getHandle() == nullptr || !backBuffer_) {
        return false;
    }
    const uint32_t tries[] = {SDL_RENDERER_ACCELERATED, SDL_RENDERER_SOFTWARE};
    for (uint32_t flags : tries) {
        if (softwareOnly && flags != SDL_RENDERER_SOFTWARE) {
            continue;
        }
        renderer_ = SDL_CreateRenderer(window_->getHandle(), -1, flags);
        if (renderer_ == nullptr) {
            continue;
        }
        presenter_ = std::make_unique<TexturePresenterSdl>(renderer_, backBuffer_);
        if (presenter_->start()) {
            return true;
        }
        dropRenderer();
    }
    kelp::core::log(3,
                    "Not found suitable screen implementation.\nPlease check fullscreen settings.");
    return false;
}

void Screen2DByWindowSdl::dropRenderer() {
    presenter_.reset();
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
}

Rect Screen2DByWindowSdl::presentRect() const {
    int w = 0;
    int h = 0;
    if (renderer_ != nullptr && SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
        w = h = 0;
    }
    const bool fullscreen = hooks_.isFullscreen && hooks_.isFullscreen();
    return kelp::screen2d::presentRect(effectiveStretchMethod(screenSettings(), fullscreen), w, h,
                                       width_, height_);
}

void Screen2DByWindowSdl::updateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (presenter_) {
        presenter_->updateRect(x, y, width, height);
    }
}

void Screen2DByWindowSdl::updateAll() {
    if (presenter_) {
        presenter_->updateAll();
    }
}

void Screen2DByWindowSdl::endUpdate() {
    if (presenter_) {
        presenter_->present(presentRect());
    }
}

void Screen2DByWindowSdl::flip() {
    if (presenter_) {
        presenter_->flip();
    }
    if (canvas_) {
        canvas_->depthCleared = false;
    }
}

void Screen2DByWindowSdl::repaint() {
    if (presenter_) {
        presenter_->updateAll();
        presenter_->present(presentRect());
        presenter_->flip();
    }
}

void Screen2DByWindowSdl::onDetach() {
    dropRenderer();
    window_ = nullptr;
}

int64_t Screen2DByWindowSdl::onMessage(kelp::core::WindowSdlRaw& /*window*/,
                                       const kelp::core::WindowMessage& message, bool& handled) {
    using kelp::core::WindowMessageId;
    handled = true;
    switch (message.id) {
    case WindowMessageId::Paint:
        repaint();
        return 0;
    case WindowMessageId::SysKeyDown:
        if (message.wparam == kVirtualKeyReturn) {
            // Holding the keys must not toggle over and over.
            if ((message.lparam & kelp::core::kKeyPreviousStateBit) == 0 && hooks_.toggle) {
                hooks_.toggle();
            }
            return 0;
        }
        break;
    case WindowMessageId::Size:
        repaint();
        break;
    case WindowMessageId::Destroy:
        dropRenderer();
        break;
    default:
        break;
    }
    handled = false;
    return 0;
}

} // namespace kelp::screen2d
