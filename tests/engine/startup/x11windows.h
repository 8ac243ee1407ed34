#pragma once

#include <memory>
#include <string>

namespace quaven::test {

// A connection to the X display that DISPLAY names, held while the object lives: it also keeps
// the X server from resetting between the players a test starts (a server resets when its last
// client goes, and refuses connections while it does).
class X11Connection {
public:
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool isOpen() const;
    // Whether a window with this title is shown (mapped and viewable) at the top level or one
    // level below it (a window manager's frame).
    bool windowShown(const std::string& title) const;

private:
    struct Xlib;
    std::unique_ptr<Xlib> xlib_;
    void* display_ = nullptr;
};

} // namespace quaven::test
