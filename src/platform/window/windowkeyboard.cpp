/*
 * Carries the raw window's key, character and focus messages to keyboard listeners. The SDL part,
 * a raw listener of an SDL window, turns each such message into a WindowKeyEvent and hands it to
 * its receiver. The receiver is the owning WindowKeyboard, which dispatches the event through its
 * listener list by kind. Key-state queries read SDL's current modifier, mouse and keyboard state
 * rather than past messages.
 */
#include "platform/window/windowkeyboard.h"

#include "platform/window/sdlkeymap.h"
#include "platform/window/window.h"

#include <SDL.h>

namespace kelp::core {

WindowKeyboard::WindowKeyboard(Window& window)
    : WindowKeyboard(std::make_unique<WindowKeyboardSdl>(window)) {}

WindowKeyboard::WindowKeyboard(std::unique_ptr<WindowKeyboardImpl> impl) : impl_(std::move(impl)) {
    // The receiver is set here and cleared in the destructor, so a message arriving during
    // teardown finds no receiver instead of a destroyed one.
    impl_->setReceiver(this);
}

WindowKeyboard::~WindowKeyboard() {
    impl_->setReceiver(nullptr);
}

bool WindowKeyboard::dispatch(WindowKeyEvent& event) {
    // An event of an unknown kind reaches no listener, and dispatch then returns false.
    return listeners_.dispatch(event, [](WindowKeyboardListener& l, WindowKeyEvent& e) {
        switch (e.kind) {
        case WindowKeyEvent::kKey:
            l.onKey(e);
            break;
        case WindowKeyEvent::kChar:
            l.onChar(e);
            break;
        case WindowKeyEvent::kFocusGained:
            l.onFocusGained(e);
            break;
        case WindowKeyEvent::kFocusLost:
            l.onFocusLost(e);
            break;
        default:
            break;
        }
    });
}

WindowKeyboardSdl::WindowKeyboardSdl(Window& window) {
    if (auto* sdl = dynamic_cast<WindowSdl*>(window.getPlatformImpl())) {
        raw_ = &sdl->getRaw();
        raw_->addRawListener(this);
    }
}

WindowKeyboardSdl::~WindowKeyboardSdl() {
    if (raw_ != nullptr) {
        raw_->removeRawListener(this);
    }
}

bool WindowKeyboardSdl::isKeyDown(int virtualKey) const {
    switch (virtualKey) {
    // Modifier codes test SDL's modifier state, where either the left or the right key counts.
    case 0x10:
        return (SDL_GetModState() & KMOD_SHIFT) != 0;
    case 0x11:
        return (SDL_GetModState() & KMOD_CTRL) != 0;
    case 0x12:
        return (SDL_GetModState() & KMOD_ALT) != 0;
    // Codes 1, 2 and 4 test the current mouse button state.
    case 0x01:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    case 0x02:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    case 0x04:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    default:
        break;
    }
    // Any other code is down when any scancode mapped to it is down; scancodes beyond the array
    // SDL reports are skipped, and a null array means not down.
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) {
        return false;
    }
    for (int scancode : scancodesForVirtualKey(virtualKey)) {
        if (scancode < count && state[scancode] != 0) {
            return true;
        }
    }
    return false;
}

void WindowKeyboardSdl::setCompositionRect(const WindowRect& rect) {
    SDL_Rect r{rect.x, rect.y, rect.width, rect.height};
    SDL_SetTextInputRect(&r);
}

std::int64_t WindowKeyboardSdl::onMessage(WindowSdlRaw& /*window*/, const WindowMessage& message,
                                          bool& handled) {
    WindowKeyEvent event;
    bool alwaysConsumed = false;
    switch (message.id) {
    case WindowMessageId::KeyDown:
        event.kind = WindowKeyEvent::kKey;
        event.code = static_cast<std::int32_t>(message.wparam);
        event.pressed = true;
        // Joystick repeats and keyboard auto-repeats set the previous-state bit, which marks the
        // event as a repeat.
        event.repeat = (message.lparam & kKeyPreviousStateBit) != 0;
        break;
    case WindowMessageId::KeyUp:
        event.kind = WindowKeyEvent::kKey;
        // pressed stays false for a key up.
        event.code = static_cast<std::int32_t>(message.wparam);
        break;
    case WindowMessageId::Char:
        event.kind = WindowKeyEvent::kChar;
        event.code = static_cast<std::int32_t>(message.wparam);
        event.repeat = (message.lparam & kKeyPreviousStateBit) != 0;
        // Character messages count as handled even when no listener consumes them.
        alwaysConsumed = true;
        break;
    case WindowMessageId::SetFocus:
        event.kind = WindowKeyEvent::kFocusGained;
        break;
    case WindowMessageId::KillFocus:
        event.kind = WindowKeyEvent::kFocusLost;
        break;
    default:
        // Messages of other ids, system keys included, stay unhandled for the window.
        handled = false;
        return 0;
    }
    // Without a receiver, key and focus messages stay unhandled.
    const bool consumed = receiver_ != nullptr && receiver_->dispatch(event);
    handled = consumed || alwaysConsumed;
    return 0;
}

} // namespace kelp::core
