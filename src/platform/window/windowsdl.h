#pragma once

#include "platform/window/window.h"
#include "platform/window/windowmessage.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;
struct SDL_WindowEvent;

namespace kelp::core {

class WindowSdlRaw;

// A hook into the raw messages of a window. The input parts, the application, the screen and
// the external command receiver attach to the main window this way.
class WindowSdlRawListener {
public:
    virtual ~WindowSdlRawListener() = default;
    // The window object is going away: forget it.
    virtual void onDetach() = 0;
    // handled is true on entry; a listener that does not consume the message sets it to false.
    // The first listener that leaves it true ends the dispatch with its result.
    virtual std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                                   bool& handled) = 0;
};

// Style bits of a window, as classic window styles have them.
inline constexpr std::uint32_t kStylePopup = 0x80000000u;
inline constexpr std::uint32_t kStyleCaption = 0x00C00000u;
inline constexpr std::uint32_t kStyleSysMenu = 0x00080000u;
inline constexpr std::uint32_t kStyleThickFrame = 0x00040000u;
inline constexpr std::uint32_t kStyleMinimizeBox = 0x00020000u;
inline constexpr std::uint32_t kStyleMaximizeBox = 0x00010000u;
inline constexpr std::uint32_t kStyleOverlappedWindow =
    kStyleCaption | kStyleSysMenu | kStyleThickFrame | kStyleMinimizeBox | kStyleMaximizeBox;

// What the screen asks for when it enters full screen.
struct FullscreenSettings {
    // Cover the display at its current resolution, without a mode change.
    bool keepDesktopMode = false;
    // Force this display-mode size; 0 takes the size of the best mode found for the picture.
    int width = 0;
    int height = 0;
    // Bits per pixel and refresh rate to ask for; 0 leaves them to the display.
    int bits = 0;
    int frequency = 0;
};

// The full-screen switch of the main window, implemented by the screen, which registers itself
// with WindowSdl::setFullscreenImpl.
class WindowSdlFullscreenImpl {
public:
    virtual ~WindowSdlFullscreenImpl() = default;
    // Switches the presentation; true on success.
    virtual bool setFullscreen(bool fullscreen) = 0;
};

// The SDL window itself: its raw listener chain, its style, the restored placement (the client
// rectangle of the window when it is neither maximised, minimised nor in full screen, tracked
// from the window events) and the full-screen state. Messages go to the listeners in order;
// when none consumes one, the window's own handling runs (Close destroys the window).
class WindowSdlRaw {
public:
    WindowSdlRaw() = default;
    WindowSdlRaw(const WindowSdlRaw&) = delete;
    WindowSdlRaw& operator=(const WindowSdlRaw&) = delete;
    // Destroys the window if it exists, then tells every listener onDetach.
    ~WindowSdlRaw();

    // Creates the hidden window with the title (UTF-8), the client rectangle (x and y may be
    // SDL_WINDOWPOS_UNDEFINED) and the style; false on failure or when the window exists
    // already.
    bool create(const std::string& title, int x, int y, int clientWidth, int clientHeight,
                std::uint32_t style);
    // Shorthand: an overlapped window where the window system puts it.
    bool create(const std::string& title, int clientWidth, int clientHeight);
    // Leaves full screen, sends Destroy, forgets the handle, sends NcDestroy, then destroys the
    // SDL window.
    void destroy();

    SDL_Window* getHandle() const { return window_; }
    std::uint32_t getWindowId() const { return windowId_; }

    // Appends unless present; removing takes out the first entry.
    void addRawListener(WindowSdlRawListener* listener);
    void removeRawListener(WindowSdlRawListener* listener);

    // Sends the message through the listener chain synchronously and returns its result.
    std::int64_t sendMessage(const WindowMessage& message);

    // The style of the window; in full screen the one that leaving full screen restores.
    std::uint32_t getStyle() const;
    void setStyle(std::uint32_t style);

    // The restored placement: client position and size; the current ones while the window is
    // neither maximised, minimised nor in full screen.
    WindowRect getRestoredRect() const;
    // Changes the restored size of a maximised or minimised window; it takes effect when the
    // window is restored.
    void setRestoredSize(int width, int height);
    // Takes the window's current geometry as its restored placement when it is neither
    // maximised, minimised nor in full screen.
    void updateRestoredPlacement();
    // Tracks the placement from one window event of this window.
    void onWindowEvent(const SDL_WindowEvent& event);

    // ---- full screen
    FullscreenSettings& fullscreenSettings() { return fullscreenSettings_; }
    const FullscreenSettings& fullscreenSettings() const { return fullscreenSettings_; }
    bool isFullscreenWanted() const { return fullscreenWanted_; }
    void setFullscreenWanted(bool wanted, int width = 0, int height = 0);
    bool isFullscreenActive() const { return fullscreenActive_; }
    bool isDisplayModeChanged() const { return displayModeChanged_; }
    // The windowed client rectangle saved when full screen was entered (changed by the size
    // operations while full screen lasts).
    WindowRect& savedRect() { return savedRect_; }
    const WindowRect& savedRect() const { return savedRect_; }
    // Size of the full-screen window and the display it covers.
    WindowSize getFullscreenSize() const { return fullscreenSize_; }
    int getFullscreenDisplay() const { return fullscreenDisplay_; }
    // Makes the window cover a display: at the display's own resolution with keep desktop
    // mode, else after switching the display to the mode that best fits width x height (when
    // the video driver cannot switch modes, at the display's resolution, the screen scaling
    // the picture). The screen saver is held off while full screen lasts. True on success and
    // when already in full screen.
    bool enterFullscreen(int width, int height);
    // Restores the windowed state: display mode, style, size and (when it is still on some
    // display) position. Nothing unless in full screen.
    void leaveFullscreen();

    // The live window with this SDL window id, or null.
    static WindowSdlRaw* fromWindowId(std::uint32_t windowId);
    // Sends Close to every live window; false when there is none.
    static bool closeAll();

private:
    std::int64_t defaultHandling(const WindowMessage& message);
    void applyStyle();
    bool isNormal() const;

    SDL_Window* window_ = nullptr;
    std::uint32_t windowId_ = 0;
    std::vector<WindowSdlRawListener*> listeners_;
    bool destroying_ = false;

    std::uint32_t style_ = kStyleOverlappedWindow;
    WindowRect restored_;
    WindowRect previousRestored_;
    bool restoredSizePending_ = false;

    FullscreenSettings fullscreenSettings_;
    bool fullscreenWanted_ = false;
    WindowSize wantedSize_;
    bool fullscreenActive_ = false;
    bool displayModeChanged_ = false;
    WindowRect savedRect_;
    std::uint32_t savedStyle_ = 0;
    WindowSize fullscreenSize_;
    int fullscreenDisplay_ = 0;
};

// The SDL implementation of the main window. It keeps the creation parameters until the window
// exists and applies later changes to the live window.
class WindowSdl : public WindowPlatformImpl {
public:
    WindowSdl() = default;
    ~WindowSdl() override = default;

    void setTitle(const std::string& title) override;
    void setOverlappedStyle() override;
    void setFixedFrameStyle() override;
    void setResizable(bool resizable) override;
    void setPopupStyle() override;
    void setMinimizeBox(bool enabled) override;
    void setMaximizeBox(bool enabled) override;
    void setDefaultPosition() override;
    void setCenteredPosition() override;
    void setPosition(int x, int y) override;
    void setDefaultSize() override;
    void setClientSize(int width, int height) override;
    void setWindowSize(int width, int height) override;
    void setParent(const Window* parent) override;
    void setWhiteBackground() override;
    void setIcon(const std::string& resourceName) override;
    bool hasRequestedClientSize() const override;
    void setRequestedClientSize(int width, int height) override;
    WindowSize getRequestedClientSize() const override;
    WindowSize getClientSize() const override;
    WindowSize getCurrentClientSize() const override;
    void applyRequestedClientSize() override;
    WindowPoint getPosition() const override;
    WindowRect getWindowRect() const override;
    bool isResizable() const override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    // Same value as before: true at once. With a full-screen implementation registered, asks it
    // and keeps the new value only when it succeeds; without one, keeps the value.
    bool setFullscreen(bool fullscreen) override;
    bool isFullscreen() const override { return fullscreen_; }
    void setClassName(const std::string& name) override;
    bool create() override;
    void setShowMaximized() override { showMaximized_ = true; }
    // Whether the next show maximises.
    bool isShowMaximized() const { return showMaximized_; }
    void show() override;
    void showDefault() override;
    void maximize() override;
    void restore() override;
    void destroy() override;
    void bringToFront() override;
    bool hasFocus() const override;
    bool exists() const override { return raw_.getHandle() != nullptr; }

    void setFullscreenImpl(WindowSdlFullscreenImpl* impl) { fullscreenImpl_ = impl; }
    // Enters full screen (WindowSdlRaw::enterFullscreen) with the requested client size and, on
    // success, remembers that full screen is wanted at that size.
    bool enterFullscreen();

    bool isCreated() const { return created_; }
    // The class name given, or the one made at creation when none was given.
    const std::string& getClassName() const { return className_; }
    WindowSdlRaw& getRaw() { return raw_; }
    const WindowSdlRaw& getRaw() const { return raw_; }

private:
    // Sets and clears style bits, on the live window or on the style it will be created with.
    void changeStyle(std::uint32_t set, std::uint32_t clear);

    bool created_ = false;
    WindowSdlRaw raw_;
    std::string className_;
    std::string title_;
    std::string iconName_;
    const Window* parent_ = nullptr;
    bool whiteBackground_ = false;
    std::uint32_t style_ = kStyleOverlappedWindow;
    bool centered_ = false;
    bool defaultPosition_ = true;
    int x_ = 0;
    int y_ = 0;
    bool sizeIsClientSize_ = false;
    bool defaultSize_ = true;
    int width_ = 0;
    int height_ = 0;
    bool showMaximized_ = false;
    WindowSize requested_;
    WindowSdlFullscreenImpl* fullscreenImpl_ = nullptr;
    bool fullscreen_ = false;
};

// The client size that a window of the default size gets.
inline constexpr int kDefaultClientWidth = 640;
inline constexpr int kDefaultClientHeight = 480;

// Turns one SDL event into window messages and sends them to the window they concern (or to
// every window for display and device changes). SDL_QUIT and the application's own events are
// the message pump's business and are ignored here. Key events become SysKeyDown and SysKeyUp
// for the Alt key, for keys pressed while Alt is held without Ctrl, and for F10.
void dispatchSdlEvent(const SDL_Event& event);

} // namespace kelp::core
