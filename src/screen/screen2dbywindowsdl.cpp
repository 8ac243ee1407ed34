/*
 * Gives the main SDL window a back buffer, a canvas, an input object and one back end that
 * presents the buffer. Each back end is built by trying candidates in order until one starts. When
 * the back end reports a wrong mode, it is dropped and rebuilt up to three times. The frame turns
 * drive that recovery through busy, needsFullRedraw and endUpdate, and after the last failure the
 * window is asked to change mode. Raw window messages trigger repaints, toggle the mode on
 * Alt+Enter, forward render resets and drop the back end on Destroy.
 */
#include "screen/screen2dbywindowsdl.h"

#include "platform/frame/nanoclock.h"
#include "platform/text/log.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <algorithm>

namespace kelp::screen2d {

namespace {
// Compared against the wparam of SysKeyDown; together with that system-key message it marks
// Alt+Enter.
constexpr uint64_t kVirtualKeyReturn = 0x0D;
}

Rect Screen2DInputByWindowSdl::presentRect() {
    return screen_.presentRect();
}

InputPoint Screen2DInputByWindowSdl::screenSize() {
    return {screen_.width(), screen_.height()};
}

Screen2DByWindowSdl::Screen2DByWindowSdl(std::shared_ptr<kelp::core::Window> window)
    : window_(std::move(window)) {
    platformWindow_ =
        window_ ? dynamic_cast<kelp::core::WindowSdl*>(window_->getPlatformImpl()) : nullptr;
    if (platformWindow_ == nullptr) {
        return; // an empty screen
    }
    raw_ = &platformWindow_->getRaw();
    const kelp::core::WindowSize size = window_->getRequestedClientSize();
    // A negative requested client size gives a 0 by 0 back buffer.
    width_ = std::max(size.width, 0);
    height_ = std::max(size.height, 0);
    kelp::core::Window* w = window_.get();
    // Both hooks capture the bare Window pointer, which stays valid because window_ keeps the
    // window alive for the life of this screen.
    hooks_.isFullscreen = [w] { return w->isFullscreen(); };
    hooks_.toggle = [w] { w->setFullscreen(!w->isFullscreen()); };
    // The back buffer must exist before buildImpl, which returns false without it; the input
    // object needs *this.
    makeBackBuffer();
    input_ = std::make_unique<Screen2DInputByWindowSdl>(*this);
    input_->attach(window_);
    platformWindow_->setFullscreenImpl(this);
    // When no back end starts in the window's current mode, the window is asked for the other
    // mode.
    if (!buildImpl(window_->isFullscreen())) {
        hooks_.toggle();
    }
    raw_->addRawListener(this);
}

// There is no platform window here, so isFullscreen and toggle come only from the caller's hooks.
Screen2DByWindowSdl::Screen2DByWindowSdl(kelp::core::WindowSdlRaw& window, int32_t width,
                                         int32_t height, FullscreenHooks hooks)
    : raw_(&window), width_(std::max(width, 0)), height_(std::max(height, 0)),
      hooks_(std::move(hooks)) {
    makeBackBuffer();
    input_ = std::make_unique<Screen2DInputByWindowSdl>(*this);
    window.addRawListener(this);
}

void Screen2DByWindowSdl::makeBackBuffer() {
    backBuffer_ = kelp::image::newImageBRGB(width_, height_, 4, false);
    // On failure the size becomes 0 and canvas_ stays null, so canvas() answers null and buildImpl
    // always fails.
    if (!backBuffer_) {
        width_ = 0;
        height_ = 0;
    } else {
        canvas_ = std::make_unique<Canvas>(backBuffer_, nullptr);
    }
}

Screen2DByWindowSdl::~Screen2DByWindowSdl() {
    if (raw_ != nullptr) {
        // Unhooked first, so no raw message reaches the object while its members are being
        // destroyed.
        raw_->removeRawListener(this);
    }
    // onDetach clears both pointers, so after a detach there is nothing left to unregister.
    if (platformWindow_ != nullptr && raw_ != nullptr) {
        platformWindow_->setFullscreenImpl(nullptr);
    }
    input_.reset();
    impl_.reset();
}

bool Screen2DByWindowSdl::start(bool softwareOnly) {
    // Stored before the build, because buildImpl passes it to every candidate's start.
    softwareOnly_ = softwareOnly;
    return buildImpl(isFullscreen());
}

std::unique_ptr<ScreenBackEndSdl> Screen2DByWindowSdl::createImplCandidate(int index,
                                                                           bool fullscreen) {
    // The index is shifted to skip the exclusive kind. With useDirectDraw: 0 Exclusive, 1 Desktop,
    // 2 null. Without it: 0 Desktop, 1 null, so only one candidate is tried.
    if (!screenSettings().useDirectDraw && index >= 0) {
        ++index;
    }
    switch (index) {
    case 0:
        return std::make_unique<ScreenBackEndSdl>(*raw_, backBuffer_,
                                                  ScreenBackEndSdl::Kind::Exclusive, fullscreen);
    case 1:
        return std::make_unique<ScreenBackEndSdl>(*raw_, backBuffer_,
                                                  ScreenBackEndSdl::Kind::Desktop, fullscreen);
    default:
        return nullptr;
    }
}

bool Screen2DByWindowSdl::buildImpl(bool fullscreen) {
    // The old back end is dropped before any candidate is tried, so a failure leaves impl_ null.
    impl_.reset();
    if (raw_ == nullptr || !backBuffer_) {
        return false;
    }
    const ScreenSettings& s = screenSettings();
    // Ends at the first candidate whose start succeeds, or when createImplCandidate runs out of
    // kinds.
    for (int index = 0;; ++index) {
        std::unique_ptr<ScreenBackEndSdl> candidate = createImplCandidate(index, fullscreen);
        if (!candidate) {
            kelp::core::log(
                3, "Not found suitable screen implementation.\nPlease check fullscreen settings.");
            return false;
        }
        candidate->configure(configureDisplayMode(!s.changeDisplayMode, width_, height_,
                                                  s.fullscreenWidth, s.fullscreenHeight,
                                                  s.fullscreenBits, s.fullscreenFreq));
        if (candidate->start(softwareOnly_)) {
            impl_ = std::move(candidate);
            return true;
        }
    }
}

bool Screen2DByWindowSdl::setFullscreen(bool fullscreen) {
    if (buildImpl(fullscreen)) {
        return true;
    }
    // When the window keeps its old mode, a back end is rebuilt for that mode so the screen still
    // shows something.
    if (!buildImpl(!fullscreen)) {
        kelp::core::log(3, "Failed to switch to fullscreen mode.");
    }
    return false;
}

bool Screen2DByWindowSdl::recoveryDue() const {
    // nextRecoveryAt_ of 0 makes the first attempt due at once.
    return recovering_ && kelp::core::getNanoTime() >= nextRecoveryAt_;
}

void Screen2DByWindowSdl::recoverWrongMode() {
    // impl_ is reset here, so this branch cannot fire again while attempts are pending.
    if (impl_ && impl_->wrongModeOccurred()) {
        // The presentation is gone: build it anew, a bounded number of times. The first attempt
        // is made at once, the others a short wait apart, so a passing loss (a mode change in
        // progress) can settle; the main loop keeps running in between.
        impl_.reset();
        recovering_ = true;
        recoveryAttemptsLeft_ = kRecoveryAttempts;
        nextRecoveryAt_ = 0;
    }
    if (!recoveryDue()) {
        return;
    }
    // Example: three failures at t, t+100 ms and t+200 ms bring the count to 0. Recovery then ends
    // with impl_ still null and a toggle.
    --recoveryAttemptsLeft_;
    if (buildImpl(isFullscreen())) {
        recovering_ = false;
        // The new back end has shown nothing yet, so the back buffer is presented in full.
        repaint();
        return;
    }
    // Milliseconds to nanoseconds: 100 becomes 100,000,000.
    nextRecoveryAt_ = kelp::core::getNanoTime() + kRecoveryWaitMs * 1'000'000;
    if (recoveryAttemptsLeft_ <= 0) {
        recovering_ = false;
        if (hooks_.toggle) {
            hooks_.toggle(); // perhaps the other mode can be shown
        }
    }
}

bool Screen2DByWindowSdl::busy() {
    // Polling busy is what advances recovery between frames.
    recoverWrongMode();
    // Waiting for the next attempt: polled like a busy screen rather than asking for frames.
    return recovering_ || (impl_ && impl_->busy());
}

bool Screen2DByWindowSdl::needsFullRedraw() {
    // Forces a full frame on the turn where the loss is detected or an attempt is due, so a
    // rebuilt back end gets a complete image.
    if (recoveryDue() || (impl_ && impl_->wrongModeOccurred())) {
        return true; // the turn that tries to recover
    }
    return impl_ && impl_->needsFullRedraw();
}

Rect Screen2DByWindowSdl::presentRect() const {
    // With no window handle the window size stays 0 by 0.
    int w = 0;
    int h = 0;
    if (raw_ != nullptr && raw_->getHandle() != nullptr) {
        SDL_GetWindowSize(raw_->getHandle(), &w, &h);
    }
    return kelp::screen2d::presentRect(effectiveStretchMethod(screenSettings(), isFullscreen()), w,
                                       h, width_, height_);
}

Rect Screen2DByWindowSdl::outputRect() const {
    const Rect r = presentRect();
    SDL_Renderer* renderer = this->renderer();
    if (renderer == nullptr || raw_ == nullptr || raw_->getHandle() == nullptr) {
        return r;
    }
    int cw = 0;
    int ch = 0;
    int ow = 0;
    int oh = 0;
    SDL_GetWindowSize(raw_->getHandle(), &cw, &ch);
    // The original rectangle is kept when the query fails, the window size is not positive (which
    // would divide by zero), or both sizes match.
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || cw <= 0 || ch <= 0 ||
        (ow == cw && oh == ch)) {
        return r;
    }
    // High-density displays: the renderer has more pixels than the window has coordinates.
    auto sx = [&](int64_t v) { return int32_t(v * ow / cw); };
    auto sy = [&](int64_t v) { return int32_t(v * oh / ch); };
    return {sx(r.x), sy(r.y), sx(r.width), sy(r.height)};
}

void Screen2DByWindowSdl::updateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (impl_) {
        impl_->updateRect(x, y, width, height);
    }
}

void Screen2DByWindowSdl::updateAll() {
    if (impl_) {
        impl_->updateAll();
    }
}

void Screen2DByWindowSdl::endUpdate() {
    // Recovery runs before presenting, so a back end rebuilt on this turn presents the frame just
    // drawn.
    recoverWrongMode();
    if (impl_) {
        impl_->present(outputRect());
    }
}

void Screen2DByWindowSdl::flip() {
    if (impl_) {
        impl_->flip();
    }
    if (canvas_) {
        // Cleared on every flip, whether or not a back end exists.
        canvas_->depthCleared = false;
    }
}

void Screen2DByWindowSdl::repaint() {
    if (impl_) {
        impl_->paint(outputRect());
    }
}

void Screen2DByWindowSdl::applySettings(const ScreenSettings& next) {
    const ScreenSettings& cur = screenSettings();
    if (next.fitInFullscreen == cur.fitInFullscreen && next.fitInWindow == cur.fitInWindow) {
        return;
    }
    const bool fullscreen = isFullscreen();
    // Example: in window mode, changing only fitInFullscreen leaves matters false and does
    // nothing.
    const bool matters = fullscreen ? next.fitInFullscreen != cur.fitInFullscreen
                                    : next.fitInWindow != cur.fitInWindow;
    if (matters && impl_) {
        // Presented through the new rectangle once the caller has stored the record.
        impl_->presenter()->contentsLost();
    }
}

void Screen2DByWindowSdl::onDetach() {
    // After this, the destructor skips both unregistrations, and buildImpl fails until a new
    // window is given.
    impl_.reset();
    raw_ = nullptr;
    platformWindow_ = nullptr;
}

int64_t Screen2DByWindowSdl::onMessage(kelp::core::WindowSdlRaw& /*window*/,
                                       const kelp::core::WindowMessage& message, bool& handled) {
    using kelp::core::WindowMessageId;
    // Set up front, so the cases that return early (Paint and Alt+Enter) report the message as
    // consumed, while every break passes it on.
    handled = true;
    switch (message.id) {
    case WindowMessageId::Paint:
        // A lost presentation is recovered by the frame turns (which keep polling until it is
        // back); here only a working one is shown again.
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
    case WindowMessageId::RenderReset:
        if (impl_) {
            SDL_Event event{};
            // Translates the window's reset kind into the matching SDL event type for the back
            // end.
            event.type = message.wparam == kelp::core::kRenderDeviceReset
                             ? SDL_RENDER_DEVICE_RESET
                             : SDL_RENDER_TARGETS_RESET;
            impl_->handleRenderEvent(event);
        }
        break;
    case WindowMessageId::Destroy:
        // Only the back end is dropped; raw_ remains until onDetach.
        impl_.reset();
        break;
    default:
        break;
    }
    handled = false;
    return 0;
}

} // namespace kelp::screen2d
