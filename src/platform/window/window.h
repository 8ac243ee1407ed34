#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

namespace kelp::core {

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

class Window;

// The platform window behind the Window facade. Before create, the setters collect creation
// parameters; afterwards they change the live window (the position, default-size, parent,
// background and icon setters are then ignored). Operations on a window that does not exist
// (not created yet, or destroyed) do nothing and return neutral values: zero sizes and
// positions, false.
//
// Positions are those of the client area's top-left corner in desktop coordinates: the window
// system places windows by their client area, and the size of the frame is not known before
// the window is on the screen.
class WindowPlatformImpl {
public:
    virtual ~WindowPlatformImpl() = default;

    // The title, in the system code page.
    virtual void setTitle(const std::string& title) = 0;
    // Frame styles. Overlapped: caption, sizing frame, minimise and maximise boxes. Fixed frame:
    // no sizing frame and no maximise box, with caption. Resizable: sizing frame and maximise
    // box together. Pop-up: no caption and no sizing frame (borderless). While the window is in
    // full screen these change the style that leaving full screen restores.
    virtual void setOverlappedStyle() = 0;
    virtual void setFixedFrameStyle() = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setPopupStyle() = 0;
    virtual void setMinimizeBox(bool enabled) = 0;
    virtual void setMaximizeBox(bool enabled) = 0;
    // Where a new window goes: the window system's choice, centred on the primary display, or
    // at a position.
    virtual void setDefaultPosition() = 0;
    virtual void setCenteredPosition() = 0;
    virtual void setPosition(int x, int y) = 0;
    virtual void setDefaultSize() = 0;
    // The size of the client area. On a maximised or minimised window it changes the size that
    // restoring gives; in full screen, the size that leaving full screen gives.
    virtual void setClientSize(int width, int height) = 0;
    // The outer size, frame included.
    virtual void setWindowSize(int width, int height) = 0;
    // The owner of a new window; the window system has no child windows, so this is only kept.
    virtual void setParent(const Window* parent) = 0;
    virtual void setWhiteBackground() = 0;
    // The icon: a built-in resource of type "ICON" (a BMP image) with this name.
    virtual void setIcon(const std::string& resourceName) = 0;
    // The client size the application asks for; there is no request while width times height
    // is not positive.
    virtual bool hasRequestedClientSize() const = 0;
    // Stores the request; before create it also becomes the creation size.
    virtual void setRequestedClientSize(int width, int height) = 0;
    // The request when there is one, else getClientSize.
    virtual WindowSize getRequestedClientSize() const = 0;
    // In full screen the windowed client size; minimised or maximised the restored one; else
    // the current one.
    virtual WindowSize getClientSize() const = 0;
    virtual WindowSize getCurrentClientSize() const = 0;
    virtual void applyRequestedClientSize() = 0;
    // In full screen the windowed position; minimised or maximised the restored one; else the
    // current one.
    virtual WindowPoint getPosition() const = 0;
    // The outer rectangle, frame included (as far as the window system reports the frame).
    virtual WindowRect getWindowRect() const = 0;
    virtual bool isResizable() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    // Asks the registered full-screen implementation to switch; see WindowSdl.
    virtual bool setFullscreen(bool fullscreen) = 0;
    virtual bool isFullscreen() const = 0;
    // The window's class name (the single-instance channel finds windows by it).
    virtual void setClassName(const std::string& name) = 0;
    // Creates the window (hidden); false when it exists already or creation failed.
    virtual bool create() = 0;
    // The first show maximises.
    virtual void setShowMaximized() = 0;
    virtual void show() = 0;
    virtual void showDefault() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    // Leaves full screen and destroys the window: its raw listeners receive Destroy and then
    // NcDestroy first.
    virtual void destroy() = 0;
    // Restores a minimised window and raises it.
    virtual void bringToFront() = 0;
    virtual bool hasFocus() const = 0;
    // Whether the window exists (created and not destroyed).
    virtual bool exists() const = 0;
};

// The main window as the engine sees it: every operation forwards to the platform window. The
// facade also keeps the window's parts (keyboard, mouse and the like) by name.
class Window {
public:
    explicit Window(std::unique_ptr<WindowPlatformImpl> impl) : impl_(std::move(impl)) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // Releases the parts first, then the platform window.
    ~Window() {
        parts_.clear();
        impl_.reset();
    }

    void setTitle(const std::string& title) { impl_->setTitle(title); }
    void setOverlappedStyle() { impl_->setOverlappedStyle(); }
    void setFixedFrameStyle() { impl_->setFixedFrameStyle(); }
    void setResizable(bool resizable) { impl_->setResizable(resizable); }
    void setPopupStyle() { impl_->setPopupStyle(); }
    void setMinimizeBox(bool enabled) { impl_->setMinimizeBox(enabled); }
    void setMaximizeBox(bool enabled) { impl_->setMaximizeBox(enabled); }
    void setDefaultPosition() { impl_->setDefaultPosition(); }
    void setCenteredPosition() { impl_->setCenteredPosition(); }
    void setPosition(int x, int y) { impl_->setPosition(x, y); }
    void setDefaultSize() { impl_->setDefaultSize(); }
    void setClientSize(int width, int height) { impl_->setClientSize(width, height); }
    void setWindowSize(int width, int height) { impl_->setWindowSize(width, height); }
    void setParent(const Window* parent) { impl_->setParent(parent); }
    void setWhiteBackground() { impl_->setWhiteBackground(); }
    void setIcon(const std::string& resourceName) { impl_->setIcon(resourceName); }
    bool hasRequestedClientSize() const { return impl_->hasRequestedClientSize(); }
    void setRequestedClientSize(int width, int height) {
        impl_->setRequestedClientSize(width, height);
    }
    WindowSize getRequestedClientSize() const { return impl_->getRequestedClientSize(); }
    WindowSize getClientSize() const { return impl_->getClientSize(); }
    WindowSize getCurrentClientSize() const { return impl_->getCurrentClientSize(); }
    void applyRequestedClientSize() { impl_->applyRequestedClientSize(); }
    WindowPoint getPosition() const { return impl_->getPosition(); }
    WindowRect getWindowRect() const { return impl_->getWindowRect(); }
    bool isResizable() const { return impl_->isResizable(); }
    bool isMaximized() const { return impl_->isMaximized(); }
    bool isMinimized() const { return impl_->isMinimized(); }
    bool setFullscreen(bool fullscreen) { return impl_->setFullscreen(fullscreen); }
    bool isFullscreen() const { return impl_->isFullscreen(); }
    void setClassName(const std::string& name) { impl_->setClassName(name); }
    bool create() { return impl_->create(); }
    void setShowMaximized() { impl_->setShowMaximized(); }
    void show() { impl_->show(); }
    void showDefault() { impl_->showDefault(); }
    void maximize() { impl_->maximize(); }
    void restore() { impl_->restore(); }
    void destroy() { impl_->destroy(); }
    void bringToFront() { impl_->bringToFront(); }
    bool hasFocus() const { return impl_->hasFocus(); }
    bool exists() const { return impl_->exists(); }

    WindowPlatformImpl* getPlatformImpl() const { return impl_.get(); }

    // Stores a part under its name, replacing an earlier one of that name.
    void setPart(const std::string& name, std::any part) { parts_[name] = std::move(part); }
    const std::any* getPart(const std::string& name) const {
        auto it = parts_.find(name);
        return it == parts_.end() ? nullptr : &it->second;
    }
    // The first part held as a std::shared_ptr<T>, or null.
    template <class T>
    std::shared_ptr<T> findPart() const {
        for (const auto& [name, part] : parts_) {
            if (const auto* p = std::any_cast<std::shared_ptr<T>>(&part)) {
                return *p;
            }
        }
        return nullptr;
    }

private:
    std::unique_ptr<WindowPlatformImpl> impl_;
    std::map<std::string, std::any> parts_;
};

} // namespace kelp::core
