#pragma once

#include "platform/frame/appplatformbase.h"
#include "platform/window/windowsdl.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace kelp::core {

class AppSdl;

// The SDL event pump as the main loop's first time wait object: each run takes every queued SDL
// event and turns it into window messages; the quit message ends the loop with its exit code.
// SDL_QUIT (the session or a signal asks the program to end) closes every window, or quits at
// once when there is none.
class MainLoopMsgPumpSdl : public MainLoopMsgPump {
public:
    explicit MainLoopMsgPumpSdl(AppSdl& owner) : owner_(owner) {}
    std::uint32_t getWaitTime(std::uint64_t now) override;
    bool run() override;

private:
    AppSdl& owner_;
};

// The SDL platform: SDL's video and event system, the SDL event pump and the main window's
// destruction hooks (Destroy calls the application's onMainWindowDestroyed, NcDestroy posts
// the quit message with code 0). The main loop sleeps in SDL_WaitEventTimeout; wake-ups and the
// quit message are SDL user events.
class AppSdl : public AppPlatformBase, public WindowSdlRawListener {
public:
    static AppSdl& instance();
    ~AppSdl() override;

    bool init() override;
    bool finish() override;
    bool attachWindow() override;
    void postQuitMessage(int exitCode) override;
    // Shuts SDL down; the program entry calls it after the application object is gone.
    void shutdown();
    void waitForEvents(std::uint32_t timeoutMs) override;
    void wake() override;

    void onDetach() override {}
    std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                           bool& handled) override;

private:
    friend class MainLoopMsgPumpSdl;
    enum UserCode : std::int32_t { kWakeCode = 1, kQuitCode = 2 };

    AppSdl() : AppPlatformBase(pump_), pump_(*this) {}
    bool sdlEventsReady() const;
    bool takePendingQuit(int& exitCode);

    MainLoopMsgPumpSdl pump_;
    ConditionWaiter fallbackWaiter_; // while SDL's event system is not running
    std::atomic<std::uint32_t> eventType_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> quitPending_{false};
    std::atomic<int> pendingExitCode_{0};
};

// Makes the SDL platform the process's platform with the program's arguments.
AppSdl& initSdlApp(int argc, char** argv);

// The SDL window of the current application's main window, or null when there is none (or it
// is not an SDL window). For owner windows of system dialogs.
SDL_Window* getMainWindowHandle();

} // namespace kelp::core
