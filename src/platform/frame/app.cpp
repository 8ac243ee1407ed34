/*
 * Keeps the process-wide application state: the chosen platform object, the current App, and the
 * command-line argument list, guarded by a mutex so any thread may read it. App's constructor
 * makes itself current, starts the nano clock and attaches to the platform, which adds the
 * platform's pump to the main loop. It then adds the global timer manager and MessagePump as
 * further time wait objects. run goes through platform init, App::init, window attachment, show
 * and the main loop, then destroys any window that is left and lets the platform finish.
 */
#include "platform/frame/app.h"

#include "platform/frame/appplatformbase.h"
#include "platform/frame/appsdl.h"
#include "platform/frame/messagepump.h"
#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"
#include "platform/text/codepage.h"
#include "platform/window/window.h"

#include <mutex>

namespace kelp::core {

namespace {

App* g_currentApp = nullptr;
AppPlatformImpl* g_platform = nullptr;

std::mutex& argumentLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& argumentList() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::optional<std::string>& refusedArgument() {
    static std::optional<std::string> refused;
    return refused;
}

} // namespace

AppPlatformImpl& getAppPlatform() {
    // A platform selected earlier is kept; otherwise the SDL one is chosen and stays chosen.
    if (g_platform == nullptr) {
        g_platform = &AppSdl::instance();
    }
    return *g_platform;
}

void selectAppPlatform(AppPlatformImpl& platform) {
    g_platform = &platform;
}

void setCommandLineArguments(std::vector<std::string> arguments) {
    std::lock_guard guard(argumentLock());
    argumentList() = std::move(arguments);
    // A plain replacement also clears any refused argument left by an earlier system list.
    refusedArgument().reset();
}

void setCommandLineArgumentsFromSystem(const std::vector<std::string>& utf8Arguments) {
    std::vector<std::string> converted;
    std::optional<std::string> refused;
    for (std::size_t i = 0; i < utf8Arguments.size(); ++i) {
        std::optional<std::string> acp = kelp::utf8ToAcpExact(utf8Arguments[i]);
        if (acp) {
            converted.push_back(std::move(*acp));
            continue;
        }
        // An argument that cannot be represented exactly still takes its slot, in shown form, so
        // the indexes keep matching the operating system's list.
        converted.push_back(kelp::utf8ToAcpShown(utf8Arguments[i]));
        // Index 0, the program path, is never recorded as refused, and only the first failing
        // argument after it is kept, in UTF-8.
        if (i > 0 && !refused) {
            refused = utf8Arguments[i];
        }
    }
    // Conversion happens outside the lock; the list and the refused argument are replaced together
    // under it, so readers always see a matching pair.
    std::lock_guard guard(argumentLock());
    argumentList() = std::move(converted);
    refusedArgument() = std::move(refused);
}

std::optional<std::string> refusedCommandLineArgument() {
    std::lock_guard guard(argumentLock());
    return refusedArgument();
}

unsigned commandLineArgumentCount() {
    std::lock_guard guard(argumentLock());
    return static_cast<unsigned>(argumentList().size());
}

std::string commandLineArgument(unsigned index) {
    std::lock_guard guard(argumentLock());
    const auto& list = argumentList();
    // An index out of range gives an empty string.
    return index < list.size() ? list[index] : std::string();
}

void postQuitMessage(int exitCode) {
    getAppPlatform().postQuitMessage(exitCode);
}

App* getCurrentApp() {
    return g_currentApp;
}

// The platform is captured at construction, so a later selectAppPlatform does not affect this app.
App::App(std::string name) : name_(std::move(name)), platform_(&getAppPlatform()) {
    g_currentApp = this;
    startNanoClock();
    // The platform attaches first, so its pump is registered before the timer manager and
    // MessagePump.
    platform_->attachApp(*this);
    mainLoop_.addTimeWaitObject(&GlobalTimerTaskManager::instance());
    mainLoop_.addTimeWaitObject(&MessagePump::instance());
}

App::~App() {
    // Detaching first stops the platform from reaching this app. The current-app pointer is
    // cleared only if it still points here, since a newer App may have replaced it.
    platform_->detachApp();
    if (g_currentApp == this) {
        g_currentApp = nullptr;
    }
    window_.reset();
}

void App::runMainLoop() {
    mainLoop_.run(*platform_);
}

bool App::run() {
    // When platform init fails, run returns false at once, without calling init or finish.
    if (!platform_->init()) {
        return false;
    }
    bool result = false;
    // attachWindow runs only after init succeeds, and the window is shown only after both.
    if (init() && platform_->attachWindow()) {
        if (window_) {
            window_->show();
        }
        runMainLoop();
        result = true;
    }
    // A window that is still there (init failed, or the loop was ended by another wait object)
    // is destroyed now; its quit message is read by finish.
    if (window_) {
        window_->destroy();
    }
    platform_->finish();
    return result;
}

std::string App::getArgument(unsigned index) const {
    return platform_->argument(index);
}

unsigned App::getArgumentCount() const {
    return platform_->argumentCount();
}

void App::setWindow(std::shared_ptr<Window> window) {
    // Only the first window is kept; any later one is dropped.
    if (!window_) {
        window_ = std::move(window);
    }
}

} // namespace kelp::core
