/*
 * Turns SDL events into window messages and delivers each one synchronously through a per-window
 * listener chain. WindowSdlRaw owns one SDL window and, while it exists, registers it by SDL
 * window id in a registry used only on the main thread. It passes each message to its raw
 * listeners in order and falls back to its own handling when none consumes it; that handling
 * destroys the window on Close. WindowSdl puts a raw window behind the WindowPlatformImpl
 * interface and keeps the title and size until create. dispatchSdlEvent finds the target by the
 * event's window id and looks it up again for every message, because a handler may destroy the
 * window part way through a sequence.
 */
#include "platform/core/windowsdl.h"

#include "platform/core/codepage.h"
#include "platform/core/sdlkeymap.h"

#include <SDL.h>
#include <algorithm>
#include <map>

namespace kelp::core {

namespace {

// Live windows by SDL window id. Main thread only.
std::map<std::uint32_t, WindowSdlRaw*>& registry() {
    // A function-local static, so the map exists before the first window registers, whatever the
    // order of static initialisation.
    static std::map<std::uint32_t, WindowSdlRaw*> windows;
    return windows;
}

WindowMessage makeMessage(WindowMessageId id, std::uint64_t wparam = 0, std::int64_t lparam = 0) {
    WindowMessage m;
    m.id = id;
    m.wparam = wparam;
    m.lparam = lparam;
    return m;
}

// Each send looks the window up again: a handler may have destroyed it.
void sendTo(std::uint32_t windowId, const WindowMessage& message) {
    if (WindowSdlRaw* window = WindowSdlRaw::fromWindowId(windowId)) {
        window->sendMessage(message);
    }
}

void sendToAll(const WindowMessage& message) {
    // The ids are copied first because a Close handler can destroy its window, and the erase from
    // the registry would invalidate an iterator held across the send.
    std::vector<std::uint32_t> ids;
    for (const auto& entry : registry()) {
        ids.push_back(entry.first);
    }
    for (std::uint32_t id : ids) {
        sendTo(id, message);
    }
}

std::uint64_t modifierBits() {
    // Reads SDL's modifier state at dispatch time rather than from the event; only Shift and Ctrl
    // map to bits, so Alt is never reported.
    const SDL_Keymod mod = SDL_GetModState();
    std::uint64_t bits = 0;
    if (mod & KMOD_SHIFT) {
        bits |= kMkShift;
    }
    if (mod & KMOD_CTRL) {
        bits |= kMkControl;
    }
    return bits;
}

std::uint64_t buttonBits(std::uint32_t sdlButtons) {
    // Only the left, right and middle masks map to bits; any other SDL button is dropped.
    std::uint64_t bits = 0;
    if (sdlButtons & SDL_BUTTON_LMASK) {
        bits |= kMkLButton;
    }
    if (sdlButtons & SDL_BUTTON_RMASK) {
        bits |= kMkRButton;
    }
    if (sdlButtons & SDL_BUTTON_MMASK) {
        bits |= kMkMButton;
    }
    return bits;
}

void dispatchWindowEvent(const SDL_WindowEvent& e) {
    const std::uint32_t id = e.windowID;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // An unconsumed Close reaches defaultHandling, which destroys the window.
        sendTo(id, makeMessage(WindowMessageId::Close));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // wparam 1 means active and 0 inactive; gaining focus sends ActivateApp, then Activate,
        // then SetFocus, while losing it sends Activate before ActivateApp and then KillFocus.
        sendTo(id, makeMessage(WindowMessageId::ActivateApp, 1));
        sendTo(id, makeMessage(WindowMessageId::Activate, 1));
        sendTo(id, makeMessage(WindowMessageId::SetFocus));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        sendTo(id, makeMessage(WindowMessageId::Activate, 0));
        sendTo(id, makeMessage(WindowMessageId::ActivateApp, 0));
        sendTo(id, makeMessage(WindowMessageId::KillFocus));
        break;
    case SDL_WINDOWEVENT_LEAVE:
        sendTo(id, makeMessage(WindowMessageId::MouseLeave));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        sendTo(id, makeMessage(WindowMessageId::Paint));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // data1 is the new client width and data2 the height, both packed into lparam.
        sendTo(id, makeMessage(WindowMessageId::Size, 0, makeXyParam(e.data1, e.data2)));
        break;
    default:
        break;
    }
}

void dispatchKeyEvent(const SDL_KeyboardEvent& e) {
    const int vk = virtualKeyFromScancode(e.keysym.scancode);
    // Keys without a virtual-key code send no message at all.
    if (vk == 0) {
        return;
    }
    const bool up = e.type == SDL_KEYUP;
    // Repeat count 1 in the low bits and the scancode's low byte in bits 16 to 23; for example,
    // scancode 4 gives 1 | 0x40000 = 0x40001.
    std::int64_t lparam = 1 | (static_cast<std::int64_t>(e.keysym.scancode & 0xFF) << 16);
    // The previous-state bit is set for every release and for auto-repeated presses, and the
    // transition bit only for releases.
    if (up || e.repeat != 0) {
        lparam |= kKeyPreviousStateBit;
    }
    if (up) {
        lparam |= kKeyTransitionBit;
    }
    sendTo(e.windowID, makeMessage(up ? WindowMessageId::KeyUp : WindowMessageId::KeyDown,
                                   static_cast<std::uint64_t>(vk), lparam));
}

// One Char message per character of the text, in the system code page.
void dispatchTextEvent(const SDL_TextInputEvent& e) {
    const std::string text = kelp::utf8ToAcp(e.text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned code = static_cast<unsigned char>(text[i]);
        // A lead byte joins the byte after it into one code, with the lead byte high, so 0x82
        // followed by 0xA0 gives 0x82A0; a lead byte at the very end of the text is sent alone.
        if (kelp::isDbcsLeadByte(static_cast<unsigned char>(code)) && i + 1 < text.size()) {
            code = (code << 8) | static_cast<unsigned char>(text[++i]);
        }
        sendTo(e.windowID, makeMessage(WindowMessageId::Char, code, 1));
    }
}

void dispatchButtonEvent(const SDL_MouseButtonEvent& e) {
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    WindowMessageId id;
    std::uint64_t bit;
    switch (e.button) {
    case SDL_BUTTON_LEFT:
        id = down ? WindowMessageId::LeftButtonDown : WindowMessageId::LeftButtonUp;
        bit = kMkLButton;
        break;
    case SDL_BUTTON_RIGHT:
        id = down ? WindowMessageId::RightButtonDown : WindowMessageId::RightButtonUp;
        bit = kMkRButton;
        break;
    case SDL_BUTTON_MIDDLE:
        id = down ? WindowMessageId::MiddleButtonDown : WindowMessageId::MiddleButtonUp;
        bit = kMkMButton;
        break;
    default:
        // Any other button, such as an extra side button, sends nothing.
        return;
    }
    std::uint64_t bits = buttonBits(SDL_GetMouseState(nullptr, nullptr)) | modifierBits();
    // The button's own bit is forced to match the event (set on press, cleared on release),
    // whatever the polled state says.
    bits = down ? (bits | bit) : (bits & ~bit);
    sendTo(e.windowID, makeMessage(id, bits, makeXyParam(e.x, e.y)));
}

void dispatchWheelEvent(const SDL_MouseWheelEvent& e) {
    int steps = e.y;
    // Negating flipped input makes such a device report the same sign as a normal one.
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED) {
        steps = -steps;
    }
    // An event with no vertical movement, such as a purely horizontal scroll, sends nothing.
    if (steps == 0) {
        return;
    }
    int x = 0;
    int y = 0;
    // The position and button state come from the current mouse state, not from the wheel event.
    const std::uint32_t buttons = SDL_GetMouseState(&x, &y);
    // The delta is steps times kWheelDelta, cut to a signed 16-bit value and shifted into bits 16
    // to 31; a negative delta keeps its two's-complement pattern there, while the button and
    // modifier bits fill the low word.
    const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(steps * kWheelDelta));
    const std::uint64_t wparam =
        (static_cast<std::uint64_t>(delta) << 16) | buttonBits(buttons) | modifierBits();
    sendTo(e.windowID, makeMessage(WindowMessageId::MouseWheel, wparam, makeXyParam(x, y)));
}

} // namespace

// ---- WindowSdlRaw ----

WindowSdlRaw::~WindowSdlRaw() {
    // Destroying first lets the listeners still receive Destroy and NcDestroy; the list is then
    // cleared before onDetach, so a listener that calls removeRawListener from onDetach finds
    // nothing to remove.
    destroy();
    const auto listeners = listeners_;
    listeners_.clear();
    for (WindowSdlRawListener* listener : listeners) {
        listener->onDetach();
    }
}

bool WindowSdlRaw::create(const std::string& title, int clientWidth, int clientHeight) {
    // A second create on a live window fails rather than replacing the first window.
    if (window_ != nullptr) {
        return false;
    }
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         clientWidth, clientHeight, SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        return false;
    }
    window_ = window;
    windowId_ = SDL_GetWindowID(window);
    // From here on, dispatchSdlEvent can reach this object through fromWindowId.
    registry()[windowId_] = this;
    return true;
}

void WindowSdlRaw::destroy() {
    // destroying_ stops re-entry: a Destroy or NcDestroy handler that calls destroy again returns
    // at once.
    if (window_ == nullptr || destroying_) {
        return;
    }
    destroying_ = true;
    // Destroy goes out while the handle and the registry entry are still valid, so handlers can
    // still use the window.
    sendMessage(makeMessage(WindowMessageId::Destroy));
    SDL_Window* window = window_;
    // The handle is cleared and the registry entry removed before NcDestroy. During NcDestroy,
    // getHandle is therefore null and fromWindowId no longer finds this window, yet the SDL window
    // is still alive until after it.
    window_ = nullptr;
    registry().erase(windowId_);
    sendMessage(makeMessage(WindowMessageId::NcDestroy));
    SDL_DestroyWindow(window);
    windowId_ = 0;
    destroying_ = false;
}

void WindowSdlRaw::addRawListener(WindowSdlRawListener* listener) {
    // Null pointers and duplicates are ignored, so each listener appears at most once.
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void WindowSdlRaw::removeRawListener(WindowSdlRawListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) {
        listeners_.erase(it);
    }
}

std::int64_t WindowSdlRaw::sendMessage(const WindowMessage& message) {
    // Iterating over a copy lets listeners add or remove listeners during dispatch; a listener
    // added during dispatch does not see the current message.
    const auto listeners = listeners_;
    for (WindowSdlRawListener* listener : listeners) {
        // A listener removed by an earlier one during this dispatch is skipped.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
            continue;
        }
        // handled starts true for each listener, so a listener must clear it explicitly to pass
        // the message on.
        bool handled = true;
        const std::int64_t result = listener->onMessage(*this, message, handled);
        if (handled) {
            return result;
        }
    }
    // Reached only when every listener cleared handled, or when there are no listeners.
    return defaultHandling(message);
}

std::int64_t WindowSdlRaw::defaultHandling(const WindowMessage& message) {
    // The result is 0 for every message, including Close.
    if (message.id == WindowMessageId::Close) {
        destroy();
    }
    return 0;
}

WindowSdlRaw* WindowSdlRaw::fromWindowId(std::uint32_t windowId) {
    auto it = registry().find(windowId);
    return it == registry().end() ? nullptr : it->second;
}

bool WindowSdlRaw::closeAll() {
    if (registry().empty()) {
        return false;
    }
    // Returns true even when listeners consume Close and every window stays open.
    sendToAll(makeMessage(WindowMessageId::Close));
    return true;
}

// ---- WindowSdl ----

void WindowSdl::setTitle(const std::string& title) {
    // The stored title is what create uses; a live window is renamed as well.
    title_ = title;
    if (raw_.getHandle() != nullptr) {
        SDL_SetWindowTitle(raw_.getHandle(), title.c_str());
    }
}

void WindowSdl::setClientSize(int width, int height) {
    // Before create the size is only stored. Afterwards it changes the live window, and nothing
    // happens once the window is destroyed, because created_ stays true.
    if (!created_) {
        clientWidth_ = width;
        clientHeight_ = height;
        return;
    }
    if (raw_.getHandle() != nullptr) {
        SDL_SetWindowSize(raw_.getHandle(), width, height);
    }
}

WindowSize WindowSdl::getClientSize() const {
    WindowSize size;
    if (raw_.getHandle() != nullptr) {
        // Without a handle the result stays (0, 0).
        SDL_GetWindowSize(raw_.getHandle(), &size.width, &size.height);
    }
    return size;
}

bool WindowSdl::create() {
    // created_ is set only after the raw window exists, so a failed create can be retried; after a
    // successful one, create keeps returning false even once the window is destroyed.
    if (created_) {
        return false;
    }
    if (!raw_.create(title_, clientWidth_, clientHeight_)) {
        return false;
    }
    created_ = true;
    return true;
}

void WindowSdl::show() {
    if (raw_.getHandle() != nullptr) {
        SDL_ShowWindow(raw_.getHandle());
    }
}

void WindowSdl::destroy() {
    raw_.destroy();
}

bool WindowSdl::hasFocus() const {
    // Focus means SDL's input-focus flag; no window means no focus.
    return raw_.getHandle() != nullptr &&
           (SDL_GetWindowFlags(raw_.getHandle()) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// ---- events ----

void dispatchSdlEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        dispatchWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        dispatchKeyEvent(event.key);
        break;
    case SDL_TEXTINPUT:
        dispatchTextEvent(event.text);
        break;
    case SDL_MOUSEMOTION:
        sendTo(event.motion.windowID, makeMessage(WindowMessageId::MouseMove,
                                                  buttonBits(event.motion.state) | modifierBits(),
                                                  makeXyParam(event.motion.x, event.motion.y)));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        dispatchButtonEvent(event.button);
        break;
    case SDL_MOUSEWHEEL:
        dispatchWheelEvent(event.wheel);
        break;
    case SDL_DISPLAYEVENT: {
        SDL_DisplayMode mode{};
        // If the desktop mode of display 0 cannot be read, DisplayChange still goes to every
        // window, with 32 bits per pixel and a size parameter of 0.
        std::uint64_t bits = 32;
        std::int64_t size = 0;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            bits = SDL_BITSPERPIXEL(mode.format);
            size = makeXyParam(mode.w, mode.h);
        }
        sendToAll(makeMessage(WindowMessageId::DisplayChange, bits, size));
        break;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        // Both an added and a removed joystick become the same DeviceChange message, sent to every
        // window.
        sendToAll(makeMessage(WindowMessageId::DeviceChange, kDbtDevNodesChanged));
        break;
    default:
        break;
    }
}

} // namespace kelp::core
