#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

namespace kelp::core {

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The platform window behind the Window facade. Before create, the setters collect creation
// parameters; afterwards they change the live window. Operations on a window that does not
// exist (not created yet, or destroyed) do nothing and return neutral values.
class WindowPlatformImpl {
public:
    virtual ~WindowPlatformImpl() = default;

    // The title, UTF-8.
    virtual void setTitle(const std::string& title) = 0;
    // The size of the client area in pixels.
    virtual void setClientSize(int width, int height) = 0;
    // The current client size; (0, 0) without a window.
    virtual WindowSize getClientSize() const = 0;
    // Creates the window (hidden); false when it exists already or creation failed.
    virtual bool create() = 0;
    virtual void show() = 0;
    // Destroys the window: its raw listeners receive Destroy and then NcDestroy first.
    virtual void destroy() = 0;
    virtual bool hasFocus() const = 0;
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
    void setClientSize(int width, int height) { impl_->setClientSize(width, height); }
    WindowSize getClientSize() const { return impl_->getClientSize(); }
    bool create() { return impl_->create(); }
    void show() { impl_->show(); }
    void destroy() { impl_->destroy(); }
    bool hasFocus() const { return impl_->hasFocus(); }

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
