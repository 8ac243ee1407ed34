#pragma once

#include "platform/frame/app.h"
#include "platform/frame/instancelock.h"

namespace kelp::core {

// The process's argument list as setCommandLineArguments left it.
unsigned commandLineArgumentCount();
std::string commandLineArgument(unsigned index);

// The platform's window-message pump as the first time wait object of the main loop: it never
// asks for a time-out (input wakes the loop by itself) and ends the loop at the quit message.
class MainLoopMsgPump : public MainLoopTimeWaitObject {
public:
    std::uint32_t getWaitTime(std::uint64_t /*now*/) override { return kInfinite; }
    int getExitCode() const { return exitCode_; }

protected:
    void setExitCode(int code) { exitCode_ = code; }

private:
    int exitCode_ = 0;
};

// What the platform objects share: the attached application, the exit code of their message
// pump, the process arguments and the single-instance guard.
class AppPlatformBase : public AppPlatformImpl {
public:
    void attachApp(App& app) override;
    void detachApp() override { app_ = nullptr; }
    App* getAttachedApp() const override { return app_; }
    int exitCode() const override { return pump_.getExitCode(); }
    unsigned argumentCount() const override;
    std::string argument(unsigned index) const override;
    bool createInstanceMutex(const char* name) override;

protected:
    explicit AppPlatformBase(MainLoopMsgPump& pump) : pump_(pump) {}

private:
    MainLoopMsgPump& pump_;
    App* app_ = nullptr;
    InstanceLock instanceLock_;
};

} // namespace kelp::core
