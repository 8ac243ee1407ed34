// The main window on a real X server: the window manager's close request ends the run.

#include "platform/frame/app.h"
#include "platform/frame/appsdl.h"
#include "platform/frame/timertask.h"
#include "platform/window/window.h"
#include "platform/window/windowsdl.h"
#include "support/logcapture.h"
#include "support/realx11.h"
#include "x11closerequest.h"

#include <SDL.h>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

namespace {

// Adapts a callable to a timer task, so the test app can schedule lambdas that capture it.
class FunctionTask : public kelp::core::TimerTask {
public:
    explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
    void run() override { f_(); }

private:
    std::function<void()> f_;
};

class CloseTestApp : public kelp::core::App {
public:
    CloseTestApp() : App("Quaven ADV System") {}
    bool init() override {
        auto window =
            std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
        window->setTitle("Quaven ADV System");
        window->setClientSize(640, 480);
        if (!window->create()) {
            return false;
        }
        setWindow(window);
        // Scheduled at 50, 300 and 10000 ms. Idle CPU is measured over the 250 ms between the
        // first two tasks, the close request goes out at 300 ms, and the watchdog ends the run if
        // the close request does not.
        kelp::core::TimerTask::scheduleOnce(&idleStart_, 50);
        kelp::core::TimerTask::scheduleOnce(&close_, 300);
        kelp::core::TimerTask::scheduleOnce(&watchdog_, 10000);
        return true;
    }
    // Counted so the test can require exactly one destruction notification.
    void onMainWindowDestroyed() override { ++destroyedCalls; }

    double idleCpuSeconds = -1; // CPU time of the main thread between the two tasks
    bool closeSent = false;
    bool watchdogFired = false;
    int destroyedCalls = 0;

private:
    // Sums user and system time of the calling thread only, through the Linux-specific
    // RUSAGE_THREAD.
    static double threadCpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    double cpuAtIdleStart_ = 0;
    FunctionTask idleStart_{[this] { cpuAtIdleStart_ = threadCpuSeconds(); }};
    FunctionTask close_{[this] {
        idleCpuSeconds = threadCpuSeconds() - cpuAtIdleStart_;
        closeSent = quaven::test::sendX11CloseRequest(kelp::core::getMainWindowHandle());
        // If the request could not be sent, the window is destroyed directly, so the run still
        // ends well before the watchdog; closeSent then makes the test fail.
        if (!closeSent) {
            getWindow()->destroy();
        }
    }};
    FunctionTask watchdog_{[this] {
        watchdogFired = true;
        getWindow()->destroy();
    }};
};

TEST(WindowX11, CloseRequestEndsTheRunWithExitCodeZero) {
    if (!quaven::test::hasX11Display()) {
        GTEST_SKIP() << "no X display";
    }
    quaven::test::ScopedX11VideoDriver x11;
    quaven::test::LogCapture log;
    // The timer manager is global. Clearing it before and after the run keeps other tests' tasks
    // out of this run and this run's tasks out of theirs.
    kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(0, nullptr);
    {
        CloseTestApp app;
        // run returns once the window is gone. The close request at 300 ms should end it long
        // before the 10-second watchdog.
        EXPECT_TRUE(app.run());
        EXPECT_TRUE(app.closeSent) << "no X11 window to send the request to";
        EXPECT_FALSE(app.watchdogFired) << "the close request did not end the run";
        EXPECT_EQ(app.destroyedCalls, 1);
        EXPECT_GE(app.idleCpuSeconds, 0.0);
        EXPECT_LT(app.idleCpuSeconds, 0.05) << "an idle window must not keep the loop busy";
        EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    }
    // The exit code is read after the app has been destroyed. The log capture must also have
    // recorded no message boxes.
    EXPECT_EQ(platform.exitCode(), 0);
    EXPECT_TRUE(log.boxes().empty());
    kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
    platform.shutdown(); // later tests start SDL again on their own driver
}

} // namespace
