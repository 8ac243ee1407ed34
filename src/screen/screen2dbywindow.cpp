/*
 * Forwards every Screen2D operation to an SDL screen built for the window, but only when the
 * window's platform part is an SDL window. Without one, the queries answer null, false or 0, and
 * the update operations do nothing.
 */
#include "screen/screen2dbywindow.h"

#include "platform/window/window.h"
#include "platform/window/windowsdl.h"
#include "screen/screen2dbywindowsdl.h"

namespace kelp::screen2d {

Screen2DByWindow::Screen2DByWindow(std::shared_ptr<kelp::core::Window> window)
    : window_(std::move(window)) {
    // The check tolerates a null window. Any other platform part leaves impl_ null for the whole
    // life of this object.
    if (window_ && dynamic_cast<kelp::core::WindowSdl*>(window_->getPlatformImpl()) != nullptr) {
        impl_ = std::make_unique<Screen2DByWindowSdl>(window_);
    }
}

Screen2DByWindow::~Screen2DByWindow() {
    // The SDL screen is destroyed first, so its own teardown runs before this object drops its
    // reference to the window.
    impl_.reset();
    window_.reset();
}

Canvas* Screen2DByWindow::canvas() {
    return impl_ ? impl_->canvas() : nullptr;
}

bool Screen2DByWindow::busy() {
    return impl_ && impl_->busy();
}

bool Screen2DByWindow::needsFullRedraw() {
    return impl_ && impl_->needsFullRedraw();
}

void Screen2DByWindow::updateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (impl_) {
        impl_->updateRect(x, y, width, height);
    }
}

void Screen2DByWindow::updateAll() {
    if (impl_) {
        impl_->updateAll();
    }
}

void Screen2DByWindow::endUpdate() {
    if (impl_) {
        impl_->endUpdate();
    }
}

void Screen2DByWindow::flip() {
    if (impl_) {
        impl_->flip();
    }
}

bool Screen2DByWindow::supportsPartialUpdate() {
    return impl_ && impl_->supportsPartialUpdate();
}

int32_t Screen2DByWindow::width() {
    return impl_ ? impl_->width() : 0;
}

int32_t Screen2DByWindow::height() {
    return impl_ ? impl_->height() : 0;
}

Screen2DInput* Screen2DByWindow::input() {
    return impl_ ? impl_->input() : nullptr;
}

ScreenSettings Screen2DByWindow::currentSettings() const {
    // The record returned here is the global screenSettings(), not one held by impl_; impl_ only
    // decides whether it is copied or replaced by the defaults.
    return impl_ ? screenSettings() : ScreenSettings{};
}

} // namespace kelp::screen2d
