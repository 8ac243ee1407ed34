/*
 * Stands in for a platform window by keeping all of its state in public fields that the overrides
 * read and write, so a test can preset what the code under test reads and check afterwards what it
 * changed. The style calls map onto the resizable flag: overlapped turns it on, fixed frame and
 * popup turn it off. Position and client size also record whether they were set. A requested
 * client size with a positive area takes precedence over the current one until
 * applyRequestedClientSize copies it across. create succeeds once until destroy, and exists
 * reports that flag.
 */
#pragma once

#include "platform/window/window.h"

#include <string>

namespace quaven::test {

// A platform window whose state is plain fields: tests set what the code under test reads and
// check what it changed.
class FakeWindow : public kelp::core::WindowPlatformImpl {
public:
    using WindowSize = kelp::core::WindowSize;
    using WindowPoint = kelp::core::WindowPoint;
    using WindowRect = kelp::core::WindowRect;

    void setTitle(const std::string& t) override { title = t; }
    void setOverlappedStyle() override { resizable = true; }
    void setFixedFrameStyle() override { resizable = false; }
    void setResizable(bool r) override { resizable = r; }
    void setPopupStyle() override { resizable = false; }
    void setMinimizeBox(bool) override {}
    void setMaximizeBox(bool) override {}
    // The default and centred positions clear positionSet but keep the last position value, so
    // only the flag tells a test that no explicit position is in force.
    void setDefaultPosition() override { positionSet = false; }
    void setCenteredPosition() override { positionSet = false; }
    // Only this call sets positionSet, so a test can tell an explicit placement from the default
    // or centred ones.
    void setPosition(int x, int y) override {
        position = {x, y};
        positionSet = true;
    }
    void setDefaultSize() override {}
    void setClientSize(int w, int h) override {
        clientSize = {w, h};
        clientSizeSet = true;
    }
    // Writes the same field as setClientSize but leaves clientSizeSet alone, which lets a test
    // tell the two calls apart.
    void setWindowSize(int w, int h) override { clientSize = {w, h}; }
    void setParent(const kelp::core::Window*) override {}
    void setWhiteBackground() override {}
    void setIcon(const std::string& name) override { icon = name; }
    // The area is computed in long long so large sizes cannot overflow int; it is positive only
    // when both sides are nonzero and of the same sign, so the default 0 × 0 or 0 × 480 counts as
    // no request.
    bool hasRequestedClientSize() const override {
        return static_cast<long long>(requested.width) * requested.height > 0;
    }
    void setRequestedClientSize(int w, int h) override { requested = {w, h}; }
    // Falls back to the current client size when nothing has been requested, so
    // applyRequestedClientSize then leaves the size as it is.
    WindowSize getRequestedClientSize() const override {
        return hasRequestedClientSize() ? requested : clientSize;
    }
    WindowSize getClientSize() const override { return clientSize; }
    WindowSize getCurrentClientSize() const override { return clientSize; }
    void applyRequestedClientSize() override { clientSize = getRequestedClientSize(); }
    WindowPoint getPosition() const override { return position; }
    // The rectangle is the position plus the client size, with no frame added, so a test can
    // predict it from the two fields alone.
    WindowRect getWindowRect() const override {
        return {position.x, position.y, clientSize.width, clientSize.height};
    }
    bool isResizable() const override { return resizable; }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return minimized; }
    bool setFullscreen(bool f) override {
        fullscreen = f;
        return true;
    }
    bool isFullscreen() const override { return fullscreen; }
    void setClassName(const std::string& n) override { className = n; }
    // A second create without a destroy in between fails, so a test can catch code that creates
    // the window twice.
    bool create() override {
        if (created) {
            return false;
        }
        created = true;
        return true;
    }
    void setShowMaximized() override { showMaximized = true; }
    void show() override {}
    void showDefault() override {}
    void maximize() override { maximized = true; }
    // Nothing in this class sets minimized except a test; restore clears it together with
    // maximized.
    void restore() override { maximized = minimized = false; }
    void destroy() override { created = false; }
    // Counts the calls so a test can check how often the window was raised.
    void bringToFront() override { ++broughtToFront; }
    bool hasFocus() const override { return focus; }
    bool exists() const override { return created; }

    std::string title;
    std::string icon;
    std::string className;
    WindowPoint position;
    bool positionSet = false;
    // Until a size call changes it, getClientSize, getCurrentClientSize and getWindowRect report
    // 640 × 480.
    WindowSize clientSize{640, 480};
    bool clientSizeSet = false;
    WindowSize requested;
    bool resizable = true;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool showMaximized = false;
    bool created = false;
    bool focus = false;
    int broughtToFront = 0;
};

} // namespace quaven::test
