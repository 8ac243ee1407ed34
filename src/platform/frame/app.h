#pragma once

#include "platform/frame/mainloop.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp::core {

class App;
class Window;

// The platform side of the application: the window system's message pump, the exit code, the
// process arguments, the single-instance guard and the way the main loop sleeps. One object per
// process, chosen by the program entry (initSdlApp) or by tests (initHeadlessApp).
class AppPlatformImpl : public MainLoopWaiter {
public:
    // Keeps the application and registers the platform's message pump as its first time wait
    // object (unless already registered).
    virtual void attachApp(App& app) = 0;
    virtual void detachApp() = 0;
    virtual App* getAttachedApp() const = 0;
    // Prepares the window system; false when it cannot be used.
    virtual bool init() = 0;
    // Pumps what is left in the window system's queue, as one run of the message pump does.
    virtual bool finish() = 0;
    // Starts watching the application's main window; false only when that window is of another
    // platform; true also without a window.
    virtual bool attachWindow() = 0;
    // The code carried by the quit message that ended the loop (0 before).
    virtual int exitCode() const = 0;
    virtual unsigned argumentCount() const = 0;
    // A copy of the argument, or an empty string when the index is out of range.
    virtual std::string argument(unsigned index) const = 0;
    // Takes the single-instance guard for the name (the module path when null). False only when
    // another process holds it; every other failure lets the program run unguarded (true).
    virtual bool createInstanceMutex(const char* name) = 0;
    // Queues the quit message: the message pump ends the main loop with this exit code when it
    // meets it.
    virtual void postQuitMessage(int exitCode) = 0;
};

// The platform object chosen for this process (the SDL one unless another was chosen).
AppPlatformImpl& getAppPlatform();
// Chooses the platform object that applications constructed from now on use.
void selectAppPlatform(AppPlatformImpl& platform);
// Replaces the process's argument list (element 0 is the program path), in the system code page.
void setCommandLineArguments(std::vector<std::string> arguments);
// Replaces it with the operating system's arguments (UTF-8), each converted to the system code
// page. An argument that the code page cannot represent keeps its place in the shown form of
// utf8ToAcpShown, and the first such argument after the program path is remembered as refused.
void setCommandLineArgumentsFromSystem(const std::vector<std::string>& utf8Arguments);
// The first argument that could not be represented (as the operating system gave it, UTF-8), or
// nothing.
std::optional<std::string> refusedCommandLineArgument();
// Queues a quit message on the chosen platform.
void postQuitMessage(int exitCode);

// The application: its name, main loop and main window. A derived class builds everything in
// init; run shows the main window and runs the main loop until a wait object ends it.
class App {
public:
    explicit App(std::string name);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    virtual ~App();

    // Builds the application; false aborts run.
    virtual bool init() = 0;
    virtual void runMainLoop();
    // Called when the main window receives Destroy.
    virtual void onMainWindowDestroyed() {}

    // Platform init, init, window attachment, show and main loop; then destroys a window that is
    // left and lets the platform pump the rest. True when the main loop ran.
    bool run();

    std::string getArgument(unsigned index) const;
    unsigned getArgumentCount() const;
    // Keeps the window only when no window is set yet.
    void setWindow(std::shared_ptr<Window> window);
    const std::shared_ptr<Window>& getWindow() const { return window_; }
    MainLoop& getMainLoop() { return mainLoop_; }
    const std::string& getName() const { return name_; }
    AppPlatformImpl& getPlatform() const { return *platform_; }

private:
    std::string name_;
    MainLoop mainLoop_;
    std::shared_ptr<Window> window_;
    AppPlatformImpl* platform_;
};

// The application that is alive, or null.
App* getCurrentApp();

} // namespace kelp::core
