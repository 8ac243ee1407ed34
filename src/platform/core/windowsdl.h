#pragma once

#include "platform/core/window.h"
#include "platform/core/windowmessage.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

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

// The SDL window itself and its raw listener chain. Messages go to the listeners in order;
// when none consumes one, the window's own handling runs (Close destroys the window).
class WindowSdlRaw {
public:
    WindowSdlRaw() = default;
    WindowSdlRaw(const WindowSdlRaw&) = delete;
    WindowSdlRaw& operator=(const WindowSdlRaw&) = delete;
    // Destroys the window if it exists, then tells every listener onDetach.
    ~WindowSdlRaw();

    // Creates the hidden window with the title (UTF-8) and client size; false on failure or
    // when the window exists already.
    bool create(const std::string& title, int clientWidth, int clientHeight);
    // Sends Destroy, forgets the handle, sends NcDestroy, then destroys the SDL window.
    void destroy();

    SDL_Window* getHandle() const { return window_; }
    std::uint32_t getWindowId() const { return windowId_; }

    // Appends unless present; removing takes out the first entry.
    void addRawListener(WindowSdlRawListener* listener);
    void removeRawListener(WindowSdlRawListener* listener);

    // Sends the message through the listener chain synchronously and returns its result.
    std::int64_t sendMessage(const WindowMessage& message);

    // The live window with this SDL window id, or null.
    static WindowSdlRaw* fromWindowId(std::uint32_t windowId);
    // Sends Close to every live window; false when there is none.
    static bool closeAll();

private:
    std::int64_t defaultHandling(const WindowMessage& message);

    SDL_Window* window_ = nullptr;
    std::uint32_t windowId_ = 0;
    std::vector<WindowSdlRawListener*> listeners_;
    bool destroying_ = false;
};

// The SDL implementation of the main window.
class WindowSdl : public WindowPlatformImpl {
public:
    WindowSdl() = default;
    ~WindowSdl() override = default;

    void setTitle(const std::string& title) override;
    void setClientSize(int width, int height) override;
    WindowSize getClientSize() const override;
    bool create() override;
    void show() override;
    void destroy() override;
    bool hasFocus() const override;

    bool isCreated() const { return created_; }
    WindowSdlRaw& getRaw() { return raw_; }

private:
    bool created_ = false;
    WindowSdlRaw raw_;
    std::string title_;
    int clientWidth_ = 640;
    int clientHeight_ = 480;
};

// Turns one SDL event into window messages and sends them to the window they concern (or to
// every window for display and device changes). SDL_QUIT and the application's own events are
// the message pump's business and are ignored here.
void dispatchSdlEvent(const SDL_Event& event);

} // namespace kelp::core
