#pragma once

#include "platform/frame/appplatformbase.h"
#include "platform/window/windowmessage.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kelp::core {

// A platform without any window system, for tests: the main loop sleeps on a condition
// variable, posted messages, signals and quit messages wake it, and windows are not supported
// (attachWindow accepts only the absence of one).
class AppHeadless : public AppPlatformBase {
public:
    static AppHeadless& instance();

    bool init() override { return true; }
    bool finish() override;
    bool attachWindow() override;
    void postQuitMessage(int exitCode) override;
    void waitForEvents(std::uint32_t timeoutMs) override { waiter_.waitForEvents(timeoutMs); }
    void wake() override { waiter_.wake(); }

    // Queues a window message for the message pump (any thread) and wakes the loop.
    void postWindowMessage(WindowMessage message);
    // The messages other than Quit that the pump has taken, oldest first.
    std::vector<WindowMessage> takePumpedMessages();

private:
    class Pump : public MainLoopMsgPump {
    public:
        explicit Pump(AppHeadless& owner) : owner_(owner) {}
        // 0 while messages wait (nothing else would wake the loop for them).
        std::uint32_t getWaitTime(std::uint64_t now) override;
        bool run() override;

    private:
        AppHeadless& owner_;
    };

    AppHeadless() : AppPlatformBase(pump_), pump_(*this) {}

    Pump pump_;
    ConditionWaiter waiter_;
    std::mutex lock_;
    std::deque<WindowMessage> queue_;
    std::vector<WindowMessage> pumped_;
};

// Makes the headless platform the process's platform, with these arguments.
AppHeadless& initHeadlessApp(std::vector<std::string> arguments = {});

} // namespace kelp::core
