/*
 * Implements SDL-backed windows and turns SDL events into window messages. WindowSdlRaw owns one
 * SDL window and registers it by SDL window id in a process-wide map. It passes each message to
 * its raw listeners in order until one reports it handled, falling back to default handling that
 * destroys the window on Close. dispatchSdlEvent is the entry point: it packs each SDL event into
 * one or more messages with wparam/lparam and sends them by window id, looking the window up again
 * for every send. WindowSdl keeps settings made before create() and applies them when creating the
 * raw window; full screen saves the windowed rectangle and style, which leaveFullscreen restores.
 */
#include "platform/window/windowsdl.h"

#include "platform/text/codepage.h"
#include "platform/window/displaymode.h"
#include "platform/resources/resource.h"
#include "platform/window/sdlkeymap.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <map>

namespace kelp::core {

namespace {

// Virtual key codes compared with the result of virtualKeyFromScancode in dispatchKeyEvent.
constexpr int kVkBack = 0x08;
constexpr int kVkMenu = 0x12;
constexpr int kVkF10 = 0x79;

// Live windows by SDL window id. Main thread only.
std::map<std::uint32_t, WindowSdlRaw*>& registry() {
    // Entries are added in WindowSdlRaw::create and erased in WindowSdlRaw::destroy.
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
    // The ids are copied first because a handler may destroy a window and erase it from the map,
    // which would invalidate an iterator; sendTo then skips any id already gone.
    std::vector<std::uint32_t> ids;
    for (const auto& entry : registry()) {
        ids.push_back(entry.first);
    }
    for (std::uint32_t id : ids) {
        sendTo(id, message);
    }
}

// Only Shift and Control become modifier bits; Alt has no bit here.
std::uint64_t modifierBits() {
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

// Maps SDL's button mask to the kMk button bits; only left, right and middle are mapped, so X1 and
// X2 are dropped.
std::uint64_t buttonBits(std::uint32_t sdlButtons) {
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
    // The raw window first takes its geometry from the event, so handlers of the messages below
    // already see the updated restored rectangle.
    if (WindowSdlRaw* window = WindowSdlRaw::fromWindowId(id)) {
        window->onWindowEvent(e);
    }
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        sendTo(id, makeMessage(WindowMessageId::Close));
        break;
    // Focus gain sends ActivateApp, Activate, then SetFocus; focus loss sends Activate,
    // ActivateApp, then KillFocus.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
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
        // data1 and data2 are the new width and height, packed by makeXyParam into lparam.
        sendTo(id, makeMessage(WindowMessageId::Size, 0, makeXyParam(e.data1, e.data2)));
        break;
    default:
        break;
    }
}

void dispatchKeyEvent(const SDL_KeyboardEvent& e) {
    const int vk = virtualKeyFromScancode(e.keysym.scancode);
    // Keys with no virtual key mapping are dropped entirely.
    if (vk == 0) {
        return;
    }
    const bool up = e.type == SDL_KEYUP;
    // The window system's own keys: Alt, keys pressed while Alt is held without Ctrl, F10.
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    // e.g. Alt+A without Ctrl is a system key, Ctrl+Alt+A is not, and F10 is a system key even
    // with Ctrl held.
    const bool system = vk == kVkF10 || ((alt || vk == kVkMenu) && !ctrl);
    // The low bits hold a repeat count of 1 and bits 16 and up the scancode's low byte; the
    // previous-state bit marks auto-repeats and releases, the transition bit only releases.
    std::int64_t lparam = 1 | (static_cast<std::int64_t>(e.keysym.scancode & 0xFF) << 16);
    if (up || e.repeat != 0) {
        lparam |= kKeyPreviousStateBit;
    }
    if (up) {
        lparam |= kKeyTransitionBit;
    }
    WindowMessageId id;
    if (system) {
        id = up ? WindowMessageId::SysKeyUp : WindowMessageId::SysKeyDown;
    } else {
        id = up ? WindowMessageId::KeyUp : WindowMessageId::KeyDown;
    }
    sendTo(e.windowID, makeMessage(id, static_cast<std::uint64_t>(vk), lparam));
    // Backspace types character 8 after its key down, repeats included, as the window system's
    // keyboard translation does; SDL gives no text for it. With Ctrl it types nothing.
    if (id == WindowMessageId::KeyDown && vk == kVkBack && !ctrl) {
        sendTo(e.windowID, makeMessage(WindowMessageId::Char, 8, lparam));
    }
}

// One Char message per character of the text, in the system code page: under code page 65001
// the tagged code point of a character beyond ASCII.
void dispatchTextEvent(const SDL_TextInputEvent& e) {
    // Under UTF-8 the text is widened to UTF-16 and surrogate pairs rejoined, e.g. D83D followed
    // by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a lone surrogate is skipped.
    if (kelp::getAcp() == kelp::kCodePageUtf8) {
        const std::string_view utf8(e.text);
        const std::u16string wide =
            kelp::toWide(utf8.data(), utf8.data() + utf8.size(), kelp::kCodePageUtf8);
        for (std::size_t i = 0; i < wide.size(); ++i) {
            std::uint32_t c = wide[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                wide[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00u);
            } else if (c >= 0xD800 && c < 0xE000) {
                continue;
            }
            // ASCII stays a byte, as the system code page's readers take it.
            const auto code = c < 0x80 ? c : static_cast<std::uint32_t>(kelp::unicodeCharCode(c));
            // Every Char message carries lparam 1.
            sendTo(e.windowID, makeMessage(WindowMessageId::Char, code, 1));
        }
        return;
    }
    // Other code pages convert the UTF-8 text to the system code page; a lead byte joins the
    // following byte into one code, e.g. 0x82 then 0xA0 gives 0x82A0, while a lead byte at the
    // very end is sent alone.
    const std::string text = kelp::utf8ToAcp(e.text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned code = static_cast<unsigned char>(text[i]);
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
    // Only left, right and middle buttons produce messages.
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
        return;
    }
    // SDL's current button state may not yet reflect this event, so the event's own button bit is
    // forced on for a press and off for a release.
    std::uint64_t bits = buttonBits(SDL_GetMouseState(nullptr, nullptr)) | modifierBits();
    bits = down ? (bits | bit) : (bits & ~bit);
    sendTo(e.windowID, makeMessage(id, bits, makeXyParam(e.x, e.y)));
}

void dispatchWheelEvent(const SDL_MouseWheelEvent& e) {
    int steps = e.y;
    // A flipped wheel reports y inverted; negating it keeps one sign for one physical direction.
    // An event with no vertical movement, such as a purely horizontal scroll, sends nothing.
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED) {
        steps = -steps;
    }
    if (steps == 0) {
        return;
    }
    int x = 0;
    int y = 0;
    // The position comes from SDL's current mouse state, and the held buttons come from the same
    // call.
    const std::uint32_t buttons = SDL_GetMouseState(&x, &y);
    // steps * kWheelDelta is truncated to signed 16 bits and its bit pattern stored in wparam bits
    // 16 to 31, above the button and modifier bits; WindowMouseSdl reads it back with
    // wheelDeltaFromParam.
    const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(steps * kWheelDelta));
    const std::uint64_t wparam =
        (static_cast<std::uint64_t>(delta) << 16) | buttonBits(buttons) | modifierBits();
    sendTo(e.windowID, makeMessage(WindowMessageId::MouseWheel, wparam, makeXyParam(x, y)));
}

// Each call yields a new name, since the counter only increases.
std::string makeClassName() {
    static int counter = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "kelptide WindowSdlRawCreateParam %d", counter++);
    return buffer;
}

// The frame around the client area as the window system reports it; 0 where it cannot.
struct Borders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

Borders bordersOf(SDL_Window* window) {
    // Returns all zeros when there is no window or SDL cannot report the border sizes.
    Borders b;
    if (window == nullptr ||
        SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) {
        return {};
    }
    return b;
}

constexpr Uint32 kNotNormalFlags =
    SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN;

// Sets the window's icon from a built-in BMP resource of type "ICON".
void applyIcon(SDL_Window* window, const std::string& name) {
    // A missing resource or a failed load leaves the window's icon unchanged; the 1 passed to
    // SDL_LoadBMP_RW makes it close rw itself.
    const auto bytes = findResource("ICON", name);
    if (bytes.empty()) {
        return;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (rw == nullptr) {
        return;
    }
    SDL_Surface* icon = SDL_LoadBMP_RW(rw, 1);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

// Builds the wanted mode for SDL_GetClosestDisplayMode; e.g. 16 bits gives RGB565, and an unlisted
// depth such as 8 leaves format 0.
SDL_DisplayMode sdlModeFor(int width, int height, int bits, int frequency) {
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    mode.refresh_rate = frequency;
    switch (bits) {
    case 15:
        mode.format = SDL_PIXELFORMAT_RGB555;
        break;
    case 16:
        mode.format = SDL_PIXELFORMAT_RGB565;
        break;
    case 24:
        mode.format = SDL_PIXELFORMAT_RGB24;
        break;
    case 32:
        mode.format = SDL_PIXELFORMAT_RGB888;
        break;
    default:
        mode.format = 0; // the display's own
        break;
    }
    return mode;
}

} // namespace

// ---- WindowSdlRaw ----

WindowSdlRaw::~WindowSdlRaw() {
    // The window is destroyed first so Destroy and NcDestroy still reach the listeners; the list
    // is then copied and cleared before onDetach, so each listener can drop its pointer and a
    // removeRawListener call from onDetach cannot disturb the loop.
    destroy();
    const auto listeners = listeners_;
    listeners_.clear();
    for (WindowSdlRawListener* listener : listeners) {
        listener->onDetach();
    }
}

bool WindowSdlRaw::create(const std::string& title, int clientWidth, int clientHeight) {
    return create(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth,
                  clientHeight, kStyleOverlappedWindow);
}

bool WindowSdlRaw::create(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                          std::uint32_t style) {
    // A second create on the same object fails without touching the existing window.
    if (window_ != nullptr) {
        return false;
    }
    // The window starts hidden; thick frame makes it resizable, and anything short of the full
    // caption bits makes it borderless. Sizes below 1 are raised to 1.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & kStyleThickFrame) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if ((style & kStyleCaption) != kStyleCaption) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, std::max(clientWidth, 1),
                                          std::max(clientHeight, 1), flags);
    if (window == nullptr) {
        return false;
    }
    window_ = window;
    windowId_ = SDL_GetWindowID(window);
    style_ = style;
    registry()[windowId_] = this;
    // A window lets the screen saver run; full screen holds it off.
    SDL_EnableScreenSaver();
    // restored_ and previousRestored_ both start as the initial rectangle, so the maximise check
    // has a valid earlier size.
    restored_ = getRestoredRect();
    previousRestored_ = restored_;
    return true;
}

void WindowSdlRaw::destroy() {
    // destroying_ blocks re-entry, so a Destroy or NcDestroy handler that calls destroy() returns
    // at once.
    if (window_ == nullptr || destroying_) {
        return;
    }
    destroying_ = true;
    // Full screen is left first so the display and the saved windowed state are back before the
    // window goes.
    leaveFullscreen();
    sendMessage(makeMessage(WindowMessageId::Destroy));
    // window_ is cleared and the registry entry erased before NcDestroy, so by then fromWindowId
    // no longer finds this window and SDL_DestroyWindow is the last step.
    SDL_Window* window = window_;
    window_ = nullptr;
    registry().erase(windowId_);
    sendMessage(makeMessage(WindowMessageId::NcDestroy));
    SDL_DestroyWindow(window);
    windowId_ = 0;
    destroying_ = false;
}

void WindowSdlRaw::addRawListener(WindowSdlRawListener* listener) {
    // Null and duplicate listeners are ignored; new ones are appended and so run last.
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
    // The loop runs over a copy, so listeners may add or remove listeners during dispatch; an
    // added one waits for the next message.
    const auto listeners = listeners_;
    for (WindowSdlRawListener* listener : listeners) {
        // A listener removed by an earlier one during this dispatch is skipped.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
            continue;
        }
        // Each listener starts with handled true and clears it to pass the message on; the first
        // handled result is returned.
        bool handled = true;
        const std::int64_t result = listener->onMessage(*this, message, handled);
        if (handled) {
            return result;
        }
    }
    return defaultHandling(message);
}

std::int64_t WindowSdlRaw::defaultHandling(const WindowMessage& message) {
    // Close is the only message with default handling; everything else returns 0.
    if (message.id == WindowMessageId::Close) {
        destroy();
    }
    return 0;
}

std::uint32_t WindowSdlRaw::getStyle() const {
    // During full screen the live style is popup, so the windowed style saved on entry is reported
    // instead.
    return fullscreenActive_ ? savedStyle_ : style_;
}

void WindowSdlRaw::setStyle(std::uint32_t style) {
    if (fullscreenActive_) {
        // In full screen the new style goes to the saved style, which leaveFullscreen restores and
        // applies.
        savedStyle_ = style;
        return;
    }
    style_ = style;
    applyStyle();
}

void WindowSdlRaw::applyStyle() {
    if (window_ == nullptr || fullscreenActive_) {
        return;
    }
    // Only the thick-frame and caption bits reach SDL, as resizability and border; other bits are
    // only stored.
    SDL_SetWindowResizable(window_, (style_ & kStyleThickFrame) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowBordered(window_,
                          (style_ & kStyleCaption) == kStyleCaption ? SDL_TRUE : SDL_FALSE);
}

// Used while maximised or minimised; the next RESTORED event applies the size.
void WindowSdlRaw::setRestoredSize(int width, int height) {
    restored_.width = width;
    restored_.height = height;
    restoredSizePending_ = true;
}

bool WindowSdlRaw::isNormal() const {
    // Normal means the window exists and is neither in this object's full screen nor maximised,
    // minimised or full screen by SDL's flags.
    return window_ != nullptr && !fullscreenActive_ &&
           (SDL_GetWindowFlags(window_) & kNotNormalFlags) == 0;
}

WindowRect WindowSdlRaw::getRestoredRect() const {
    // Live geometry when normal; otherwise the last recorded restored rectangle.
    if (isNormal()) {
        WindowRect live;
        SDL_GetWindowPosition(window_, &live.x, &live.y);
        SDL_GetWindowSize(window_, &live.width, &live.height);
        return live;
    }
    return restored_;
}

void WindowSdlRaw::updateRestoredPlacement() {
    if (!isNormal()) {
        return;
    }
    const WindowRect live = getRestoredRect();
    // Keeps one earlier rectangle in previousRestored_, so the MAXIMIZED case can take back a size
    // recorded just before the state changed.
    if (live != restored_) {
        previousRestored_ = restored_;
        restored_ = live;
    }
}

void WindowSdlRaw::onWindowEvent(const SDL_WindowEvent& e) {
    if (window_ == nullptr) {
        return;
    }
    // Moves and resizes made through SDL itself come without events: every event of a normal
    // window takes its geometry.
    updateRestoredPlacement();
    switch (e.event) {
    case SDL_WINDOWEVENT_MAXIMIZED: {
        // The window system may report the new size before the new state: a restored size
        // equal to the maximised one came from that report and is taken back.
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        // e.g. restored 800x600, then the maximised size 1920x1080 arrives while the window still
        // counts as normal: restored_ becomes 1920x1080 and previousRestored_ 800x600, so this
        // branch takes 800x600 back.
        if (restored_.width == w && restored_.height == h && previousRestored_.width > 0 &&
            (previousRestored_.width != w || previousRestored_.height != h)) {
            restored_ = previousRestored_;
        }
        break;
    }
    case SDL_WINDOWEVENT_RESTORED:
        // The pending size is applied only once the window is really normal again; either way the
        // flag is cleared and restored_ keeps the size.
        if (restoredSizePending_) {
            restoredSizePending_ = false;
            if ((SDL_GetWindowFlags(window_) & kNotNormalFlags) == 0) {
                SDL_SetWindowSize(window_, restored_.width, restored_.height);
            }
        }
        break;
    default:
        break;
    }
}

void WindowSdlRaw::setFullscreenWanted(bool wanted, int width, int height) {
    fullscreenWanted_ = wanted;
    // Switching the wish off resets the wanted size to 0x0.
    wantedSize_ = wanted ? WindowSize{width, height} : WindowSize{};
}

bool WindowSdlRaw::enterFullscreen(int width, int height) {
    // Entering while already in full screen succeeds without changing anything.
    if (fullscreenActive_) {
        return true;
    }
    if (window_ == nullptr) {
        return false;
    }
    const FullscreenSettings& settings = fullscreenSettings_;

    // The windowed state that leaving full screen restores.
    updateRestoredPlacement();
    const WindowRect windowed = getRestoredRect();

    // With a single display, losing the focus minimises the full-screen window (and gives the
    // display its desktop mode back); with several, the window stays.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, getDisplayCount() <= 1 ? "1" : "0");

    int display = getWindowDisplay(window_);
    bool modeChanged = false;
    WindowSize size;
    // Unless the desktop mode is kept, a display mode is chosen for the requested size on the
    // window's display, falling back to display 0; negative sizes count as 0.
    if (!settings.keepDesktopMode) {
        const auto request = [&](int d) {
            return findBestDisplayMode(listDisplayModes(d), getDesktopDisplayMode(d),
                                       static_cast<std::uint32_t>(std::max(width, 0)),
                                       static_cast<std::uint32_t>(std::max(height, 0)));
        };
        std::optional<DisplayMode> best = request(display);
        if (!best && display != 0) {
            display = 0;
            best = request(display);
        }
        if (!best) {
            reportFullscreenError(window_, kNoSuitableDisplayModeText);
            return false;
        }
        // A nonzero width or height in the settings overrides the chosen mode's size; the depth
        // and frequency settings shape the wanted mode.
        const int w = settings.width != 0 ? settings.width : static_cast<int>(best->width);
        const int h = settings.height != 0 ? settings.height : static_cast<int>(best->height);
        SDL_DisplayMode want = sdlModeFor(w, h, settings.bits, settings.frequency);
        SDL_DisplayMode closest{};
        // The window is first centred on the target display so the mode change applies there.
        if (getWindowDisplay(window_) != display) {
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                  SDL_WINDOWPOS_CENTERED_DISPLAY(display));
        }
        SDL_ShowWindow(window_);
        // Drivers that cannot switch modes fail here; the window then covers the display at
        // its own resolution below.
        if (SDL_GetClosestDisplayMode(display, &want, &closest) != nullptr &&
            SDL_SetWindowDisplayMode(window_, &closest) == 0 &&
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0) {
            modeChanged = true;
            size = {closest.w, closest.h};
        }
    }
    // Fallback: borderless full screen at the desktop resolution, whose size is taken from the
    // display bounds.
    if (!modeChanged) {
        SDL_ShowWindow(window_);
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            // The window is hidden while the error is reported and shown again afterwards; entry
            // then fails with no state saved.
            SDL_HideWindow(window_);
            reportFullscreenError(nullptr, kDisplayChangeFailedText);
            SDL_ShowWindow(window_);
            return false;
        }
        const WindowRect bounds = getDisplayBounds(display);
        size = {bounds.width, bounds.height};
    }

    // State changes only after success: the windowed rectangle and style are saved, the live style
    // becomes popup, and the screen saver is held off.
    savedRect_ = windowed;
    savedStyle_ = style_;
    style_ = kStylePopup;
    fullscreenActive_ = true;
    displayModeChanged_ = modeChanged;
    fullscreenSize_ = size;
    fullscreenDisplay_ = display;
    SDL_DisableScreenSaver();
    return true;
}

void WindowSdlRaw::leaveFullscreen() {
    if (!fullscreenActive_) {
        return;
    }
    // The flags are cleared first because applyStyle does nothing during full screen.
    fullscreenActive_ = false;
    displayModeChanged_ = false;
    style_ = savedStyle_;
    if (window_ != nullptr) {
        SDL_SetWindowFullscreen(window_, 0);
        applyStyle();
        // The saved position is used only if rectIsOnSomeDisplay finds it on a current display;
        // the saved size is always put back.
        if (rectIsOnSomeDisplay(savedRect_, getAllDisplayBounds())) {
            SDL_SetWindowPosition(window_, savedRect_.x, savedRect_.y);
            restored_.x = savedRect_.x;
            restored_.y = savedRect_.y;
        }
        SDL_SetWindowSize(window_, savedRect_.width, savedRect_.height);
        restored_.width = savedRect_.width;
        restored_.height = savedRect_.height;
    }
    SDL_EnableScreenSaver();
}

WindowSdlRaw* WindowSdlRaw::fromWindowId(std::uint32_t windowId) {
    auto it = registry().find(windowId);
    return it == registry().end() ? nullptr : it->second;
}

bool WindowSdlRaw::closeAll() {
    // Returns false when no window exists; otherwise each window gets Close, and default handling
    // destroys each one whose listeners leave it unhandled.
    if (registry().empty()) {
        return false;
    }
    sendToAll(makeMessage(WindowMessageId::Close));
    return true;
}

// ---- WindowSdl ----

void WindowSdl::setTitle(const std::string& title) {
    // The title is stored for create() and converted from the system code page to UTF-8 for SDL.
    title_ = title;
    if (raw_.getHandle() != nullptr) {
        SDL_SetWindowTitle(raw_.getHandle(), kelp::acpToUtf8(title).c_str());
    }
}

namespace {

std::uint32_t changeBits(std::uint32_t style, std::uint32_t set, std::uint32_t clear) {
    // Clears first, then sets, so a bit named in both ends up set.
    return (style & ~clear) | set;
}

} // namespace

void WindowSdl::setOverlappedStyle() {
    // Before create only the pending style changes; afterwards the raw window's style, which in
    // full screen is the saved one.
    if (!created_) {
        style_ = kStyleOverlappedWindow;
        return;
    }
    raw_.setStyle(kStyleOverlappedWindow);
}

void WindowSdl::changeStyle(std::uint32_t set, std::uint32_t clear) {
    if (!created_) {
        style_ = changeBits(style_, set, clear);
        return;
    }
    raw_.setStyle(changeBits(raw_.getStyle(), set, clear));
}

void WindowSdl::setFixedFrameStyle() {
    // Keeps a caption but removes resizing and the maximize box.
    changeStyle(kStyleCaption, kStyleThickFrame | kStyleMaximizeBox);
}

void WindowSdl::setResizable(bool resizable) {
    const std::uint32_t bits = kStyleThickFrame | kStyleMaximizeBox;
    changeStyle(resizable ? bits : 0, resizable ? 0 : bits);
}

void WindowSdl::setPopupStyle() {
    // Removing caption and thick frame makes the window borderless and fixed in size.
    changeStyle(kStylePopup, kStyleCaption | kStyleThickFrame);
}

void WindowSdl::setMinimizeBox(bool enabled) {
    changeStyle(enabled ? kStyleMinimizeBox : 0, enabled ? 0 : kStyleMinimizeBox);
}

void WindowSdl::setMaximizeBox(bool enabled) {
    changeStyle(enabled ? kStyleMaximizeBox : 0, enabled ? 0 : kStyleMaximizeBox);
}

void WindowSdl::setDefaultPosition() {
    // The position setters work only before create; afterwards they are ignored.
    if (!created_) {
        centered_ = false;
        defaultPosition_ = true;
    }
}

void WindowSdl::setCenteredPosition() {
    if (!created_) {
        centered_ = true;
        defaultPosition_ = false;
        x_ = 0;
        y_ = 0;
    }
}

void WindowSdl::setPosition(int x, int y) {
    if (!created_) {
        centered_ = false;
        defaultPosition_ = false;
        x_ = x;
        y_ = y;
    }
}

void WindowSdl::setDefaultSize() {
    if (!created_) {
        // A default size uses the requested client size if there is one, otherwise
        // kDefaultClientWidth by kDefaultClientHeight.
        sizeIsClientSize_ = false;
        defaultSize_ = true;
    }
}

void WindowSdl::setClientSize(int width, int height) {
    if (!created_) {
        sizeIsClientSize_ = true;
        defaultSize_ = false;
        width_ = width;
        height_ = height;
        return;
    }
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return;
    }
    // In full screen the saved rectangle takes the size for leaveFullscreen; when maximised or
    // minimised it becomes the pending restored size; otherwise the window is resized at once.
    if (raw_.isFullscreenActive()) {
        raw_.savedRect().width = width;
        raw_.savedRect().height = height;
        return;
    }
    if (isMaximized() || isMinimized()) {
        raw_.setRestoredSize(width, height);
        return;
    }
    SDL_SetWindowSize(window, width, height);
}

void WindowSdl::setWindowSize(int width, int height) {
    if (!created_) {
        sizeIsClientSize_ = false;
        defaultSize_ = false;
        width_ = width;
        height_ = height;
        return;
    }
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return;
    }
    const Borders b = bordersOf(window);
    // Outer size minus borders, at least 1; e.g. 820x640 with borders top 30 and left, right and
    // bottom 10 gives 800x600.
    setClientSize(std::max(width - b.left - b.right, 1), std::max(height - b.top - b.bottom, 1));
}

void WindowSdl::setParent(const Window* parent) {
    if (!created_) {
        parent_ = parent;
    }
}

void WindowSdl::setWhiteBackground() {
    if (!created_) {
        whiteBackground_ = true;
    }
}

void WindowSdl::setIcon(const std::string& resourceName) {
    if (!created_) {
        iconName_ = resourceName;
    }
}

bool WindowSdl::hasRequestedClientSize() const {
    // Multiplied in 64 bits so large sizes cannot overflow int; a zero dimension means no request.
    return static_cast<std::int64_t>(requested_.width) * requested_.height > 0;
}

void WindowSdl::setRequestedClientSize(int width, int height) {
    // The request is kept even after create, where it serves getRequestedClientSize and
    // enterFullscreen.
    requested_ = {width, height};
    if (!created_) {
        sizeIsClientSize_ = true;
        defaultSize_ = false;
        width_ = width;
        height_ = height;
    }
}

WindowSize WindowSdl::getRequestedClientSize() const {
    return hasRequestedClientSize() ? requested_ : getClientSize();
}

WindowSize WindowSdl::getClientSize() const {
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return {};
    }
    // Reports the windowed size even while full screen, maximised or minimised, since that is the
    // size restored later.
    if (raw_.isFullscreenActive()) {
        return {raw_.savedRect().width, raw_.savedRect().height};
    }
    if (isMaximized() || isMinimized()) {
        const WindowRect r = raw_.getRestoredRect();
        return {std::max(r.width, 0), std::max(r.height, 0)};
    }
    return getCurrentClientSize();
}

WindowSize WindowSdl::getCurrentClientSize() const {
    WindowSize size;
    if (raw_.getHandle() != nullptr) {
        SDL_GetWindowSize(raw_.getHandle(), &size.width, &size.height);
    }
    return size;
}

void WindowSdl::applyRequestedClientSize() {
    const WindowSize size = getRequestedClientSize();
    setClientSize(size.width, size.height);
}

WindowPoint WindowSdl::getPosition() const {
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return {};
    }
    if (raw_.isFullscreenActive()) {
        return {raw_.savedRect().x, raw_.savedRect().y};
    }
    if (isMaximized() || isMinimized()) {
        const WindowRect r = raw_.getRestoredRect();
        return {r.x, r.y};
    }
    WindowPoint p;
    SDL_GetWindowPosition(window, &p.x, &p.y);
    return p;
}

WindowRect WindowSdl::getWindowRect() const {
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return {};
    }
    WindowRect r;
    SDL_GetWindowPosition(window, &r.x, &r.y);
    SDL_GetWindowSize(window, &r.width, &r.height);
    const Borders b = bordersOf(window);
    // Grows the client rectangle by the borders, e.g. client (100, 100) 800x600 with top 30 and
    // other borders 10 gives (90, 70) 820x640.
    return {r.x - b.left, r.y - b.top, r.width + b.left + b.right, r.height + b.top + b.bottom};
}

bool WindowSdl::isResizable() const {
    // Uses getStyle, so in full screen the saved windowed style decides.
    return raw_.getHandle() != nullptr && (raw_.getStyle() & kStyleThickFrame) != 0;
}

bool WindowSdl::isMaximized() const {
    return raw_.getHandle() != nullptr &&
           (SDL_GetWindowFlags(raw_.getHandle()) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool WindowSdl::isMinimized() const {
    return raw_.getHandle() != nullptr &&
           (SDL_GetWindowFlags(raw_.getHandle()) & SDL_WINDOW_MINIMIZED) != 0;
}

bool WindowSdl::setFullscreen(bool fullscreen) {
    if (fullscreen == fullscreen_) {
        return true;
    }
    // With fullscreenImpl_ the flag follows only a successful switch; without one only the flag
    // changes.
    if (fullscreenImpl_ != nullptr) {
        const bool ok = fullscreenImpl_->setFullscreen(fullscreen);
        if (ok) {
            fullscreen_ = fullscreen;
        }
        return ok;
    }
    fullscreen_ = fullscreen;
    return true;
}

bool WindowSdl::enterFullscreen() {
    const WindowSize size = getRequestedClientSize();
    if (!raw_.enterFullscreen(size.width, size.height)) {
        return false;
    }
    // The wanted size is recorded only after full screen was actually entered.
    raw_.setFullscreenWanted(true, size.width, size.height);
    return true;
}

void WindowSdl::setClassName(const std::string& name) {
    if (!created_) {
        className_ = name;
    }
}

bool WindowSdl::create() {
    if (created_) {
        return false;
    }
    // A generated name is used when none was set.
    if (className_.empty()) {
        className_ = makeClassName();
    }
    int width = width_;
    int height = height_;
    if (defaultSize_) {
        width = hasRequestedClientSize() ? requested_.width : kDefaultClientWidth;
        height = hasRequestedClientSize() ? requested_.height : kDefaultClientHeight;
    }
    // A nonpositive width or height from any source falls back to the default size.
    if (width <= 0 || height <= 0) {
        width = kDefaultClientWidth;
        height = kDefaultClientHeight;
    }
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    // e.g. a 1920x1080 display at (0, 0) and an 800x600 window give (560, 240) plus the x_/y_
    // offsets; a 1200-high window would give y = -60, raised to 0.
    if (centered_) {
        // Centred on the primary display, but never with the top above it.
        const WindowRect screen = getDisplayBounds(0);
        x = screen.x + (screen.width - width) / 2 + x_;
        y = std::max(screen.y + (screen.height - height) / 2 + y_, screen.y);
    } else if (!defaultPosition_) {
        x = x_;
        y = y_;
    }
    if (!raw_.create(kelp::acpToUtf8(title_), x, y, width, height, style_)) {
        return false;
    }
    if (!iconName_.empty()) {
        applyIcon(raw_.getHandle(), iconName_);
    }
    // created_ is set only on success, so a failed create can be retried.
    created_ = true;
    return true;
}

void WindowSdl::show() {
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return;
    }
    SDL_ShowWindow(window);
    // The maximise request is consumed by the first show.
    if (showMaximized_) {
        showMaximized_ = false;
        SDL_MaximizeWindow(window);
    }
}

void WindowSdl::showDefault() {
    if (raw_.getHandle() != nullptr) {
        SDL_ShowWindow(raw_.getHandle());
    }
}

void WindowSdl::maximize() {
    if (raw_.getHandle() != nullptr) {
        SDL_ShowWindow(raw_.getHandle());
        SDL_MaximizeWindow(raw_.getHandle());
    }
}

void WindowSdl::restore() {
    if (raw_.getHandle() != nullptr) {
        SDL_ShowWindow(raw_.getHandle());
        SDL_RestoreWindow(raw_.getHandle());
    }
}

void WindowSdl::destroy() {
    raw_.destroy();
}

void WindowSdl::bringToFront() {
    SDL_Window* window = raw_.getHandle();
    if (window == nullptr) {
        return;
    }
    // A minimised window is restored first so raising it brings it into view.
    if (isMinimized()) {
        SDL_RestoreWindow(window);
    }
    SDL_RaiseWindow(window);
}

bool WindowSdl::hasFocus() const {
    SDL_Window* window = raw_.getHandle();
    // Either SDL's keyboard focus or the window's input-focus flag counts as focus.
    return window != nullptr && (SDL_GetKeyboardFocus() == window ||
                                 (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0);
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
        // Motion passes SDL's button state from the event itself, plus the current modifiers.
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
        // Reports the primary display's desktop depth and size, or 32 bits and size 0 when the
        // query fails.
        std::uint64_t bits = 32;
        std::int64_t size = 0;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            bits = SDL_BITSPERPIXEL(mode.format);
            size = makeXyParam(mode.w, mode.h);
        }
        sendToAll(makeMessage(WindowMessageId::DisplayChange, bits, size));
        break;
    }
    case SDL_RENDER_TARGETS_RESET:
        // Render resets and joystick changes go to every window, not just one.
        sendToAll(makeMessage(WindowMessageId::RenderReset, kRenderTargetsReset));
        break;
    case SDL_RENDER_DEVICE_RESET:
        sendToAll(makeMessage(WindowMessageId::RenderReset, kRenderDeviceReset));
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        sendToAll(makeMessage(WindowMessageId::DeviceChange, kDbtDevNodesChanged));
        break;
    default:
        break;
    }
}

} // namespace kelp::core
