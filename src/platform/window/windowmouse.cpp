/*
 * Connects an SDL window's raw message stream to mouse listeners. WindowMouseSdl registers as a
 * raw listener of the window's WindowSdlRaw and turns each mouse message into a WindowMouseEvent.
 * It hands that event to its receiver, the owning WindowMouse, which runs the listener operation
 * for the event's kind in priority order. WindowMouse makes itself the receiver on construction
 * and clears that link on destruction, before its impl_ detaches from the window.
 */
#include "platform/window/windowmouse.h"

#include "platform/window/window.h"

#include <SDL.h>

namespace kelp::core {

// Delegates to the implementation constructor; if the window has no SDL implementation, the SDL
// mouse stays unattached and never receives messages.
WindowMouse::WindowMouse(Window& window) : WindowMouse(std::make_unique<WindowMouseSdl>(window)) {}

WindowMouse::WindowMouse(std::unique_ptr<WindowMouseImpl> impl) : impl_(std::move(impl)) {
    impl_->setReceiver(this);
}

// The receiver is cleared before impl_ is destroyed, so a message arriving during teardown cannot
// reach this half-destroyed object; impl_ removes itself from the raw window afterwards, in its
// own destructor.
WindowMouse::~WindowMouse() {
    impl_->setReceiver(nullptr);
}

bool WindowMouse::dispatch(WindowMouseEvent& event) {
    // The result is the listener list's dispatch result, whether a listener consumed the event; a
    // kind outside the enum calls no listener operation.
    return listeners_.dispatch(event, [](WindowMouseListener& l, WindowMouseEvent& e) {
        switch (e.kind) {
        case WindowMouseEvent::kMove:
            l.onMouseMove(e);
            break;
        case WindowMouseEvent::kLeftDown:
            l.onLeftButtonDown(e);
            break;
        case WindowMouseEvent::kLeftUp:
            l.onLeftButtonUp(e);
            break;
        case WindowMouseEvent::kRightDown:
            l.onRightButtonDown(e);
            break;
        case WindowMouseEvent::kRightUp:
            l.onRightButtonUp(e);
            break;
        case WindowMouseEvent::kMiddleDown:
            l.onMiddleButtonDown(e);
            break;
        case WindowMouseEvent::kMiddleUp:
            l.onMiddleButtonUp(e);
            break;
        case WindowMouseEvent::kWheel:
            l.onMouseWheel(e);
            break;
        case WindowMouseEvent::kLeave:
            l.onMouseLeave(e);
            break;
        default:
            break;
        }
    });
}

WindowMouseSdl::WindowMouseSdl(Window& window) {
    // Only an SDL window has a raw message stream; for any other implementation raw_ stays null
    // and getCursorPosition returns (0, 0).
    if (auto* sdl = dynamic_cast<WindowSdl*>(window.getPlatformImpl())) {
        raw_ = &sdl->getRaw();
        raw_->addRawListener(this);
    }
}

WindowMouseSdl::~WindowMouseSdl() {
    // raw_ is null either because the window was not SDL or because onDetach already ran when the
    // raw window was destroyed first.
    if (raw_ != nullptr) {
        raw_->removeRawListener(this);
    }
}

WindowPoint WindowMouseSdl::getCursorPosition() const {
    // With mouse focus, SDL's window-relative position is used; otherwise the global position
    // minus the window position, e.g. global (500, 300) with the window at (400, 200) gives (100,
    // 100), negative when the cursor is left of or above the window.
    SDL_Window* window = raw_ != nullptr ? raw_->getHandle() : nullptr;
    if (window == nullptr) {
        return {};
    }
    WindowPoint p;
    if (SDL_GetMouseFocus() == window) {
        SDL_GetMouseState(&p.x, &p.y);
        return p;
    }
    int wx = 0;
    int wy = 0;
    SDL_GetGlobalMouseState(&p.x, &p.y);
    SDL_GetWindowPosition(window, &wx, &wy);
    return {p.x - wx, p.y - wy};
}

std::int64_t WindowMouseSdl::onMessage(WindowSdlRaw& /*window*/, const WindowMessage& message,
                                       bool& handled) {
    WindowMouseEvent event;
    switch (message.id) {
    case WindowMessageId::MouseMove:
        event.kind = WindowMouseEvent::kMove;
        break;
    case WindowMessageId::LeftButtonDown:
        event.kind = WindowMouseEvent::kLeftDown;
        break;
    case WindowMessageId::LeftButtonUp:
        event.kind = WindowMouseEvent::kLeftUp;
        break;
    case WindowMessageId::RightButtonDown:
        event.kind = WindowMouseEvent::kRightDown;
        break;
    case WindowMessageId::RightButtonUp:
        event.kind = WindowMouseEvent::kRightUp;
        break;
    case WindowMessageId::MiddleButtonDown:
        event.kind = WindowMouseEvent::kMiddleDown;
        break;
    case WindowMessageId::MiddleButtonUp:
        event.kind = WindowMouseEvent::kMiddleUp;
        break;
    case WindowMessageId::MouseWheel:
        event.kind = WindowMouseEvent::kWheel;
        break;
    case WindowMessageId::MouseLeave:
        event.kind = WindowMouseEvent::kLeave;
        break;
    default:
        // A non-mouse message is marked unhandled so the raw window offers it to the next listener
        // or its default handling.
        handled = false;
        return 0;
    }
    // Leave carries no position or flags, so those stay 0; for the wheel only the low 16 bits of
    // wparam are flags because the delta is packed above them.
    if (event.kind != WindowMouseEvent::kLeave) {
        event.x = xFromParam(message.lparam);
        event.y = yFromParam(message.lparam);
        if (event.kind == WindowMouseEvent::kWheel) {
            event.flags = static_cast<std::int32_t>(message.wparam & 0xFFFF);
            event.wheelDelta = wheelDeltaFromParam(message.wparam);
        } else {
            event.flags = static_cast<std::int32_t>(message.wparam);
        }
    }
    // Handled only when a receiver exists and a listener consumed the event; otherwise later raw
    // listeners still see the message.
    handled = receiver_ != nullptr && receiver_->dispatch(event);
    return 0;
}

} // namespace kelp::core
