/*
 * Runs App subclasses on the headless and SDL platforms and checks how initialization, the main
 * loop and shutdown fit together. Each test builds a platform after resetting the process-wide
 * timer-task manager. It then constructs a TestApp whose init callback schedules FunctionTask
 * timers, creates a window, or fails. run calls init and turns the main loop only when init
 * succeeds, ending on a quit message. Quits come from a timer task, another thread, or the main
 * window's destruction, and tests read the resulting exit code from the platform.
 */
#include "platform/frame/app.h"
#include "platform/frame/appheadless.h"
#include "platform/frame/appsdl.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"
#include "platform/frame/timertask.h"
#include "platform/window/window.h"
#include "platform/window/windowsdl.h"
#include "support/logcapture.h"

#include <SDL.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using kelp::core::App;
using kelp::core::TimerTask;

// A timer task that runs a function.
class FunctionTask : public TimerTask {
public:
    explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
    void run() override { f_(); }

private:
    std::function<void()> f_;
};

// An application whose init runs a function; counts main-window destruction notices.
class TestApp : public App {
public:
    // The fixed name goes to App, and getName returns it.
    explicit TestApp(std::function<bool(TestApp&)> init)
        : App("Test App"), init_(std::move(init)) {}
    bool init() override { return init_(*this); }
    // Counts main-window destruction notices; the SDL tests expect exactly one per closed window.
    void onMainWindowDestroyed() override { ++windowDestroyedCalls; }
    int windowDestroyedCalls = 0;

private:
    std::function<bool(TestApp&)> init_;
};

// ---- headless platform ----

class HeadlessAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The timer-task manager is process-wide, so tasks left by an earlier test are cleared
        // first.
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
        // A three-argument command line that the construction test reads back.
        platform_ = &kelp::core::initHeadlessApp({"/opt/quaven/quaven", "-s", "game.qel5"});
        platform_->takePumpedMessages();
    }
    // The FunctionTasks are locals of each test, and the reset leaves none of them scheduled once
    // the test ends.
    void TearDown() override { kelp::core::GlobalTimerTaskManager::instance().resetForTesting(); }

    kelp::core::AppHeadless* platform_ = nullptr;
};

TEST_F(HeadlessAppTest, ConstructionRegistersPumpTimersAndQueueInThatOrder) {
    // No current app exists before a TestApp is built or after it is destroyed. Construction also
    // attaches the app to the platform.
    EXPECT_EQ(kelp::core::getCurrentApp(), nullptr);
    {
        TestApp app([](TestApp&) { return true; });
        EXPECT_EQ(kelp::core::getCurrentApp(), &app);
        EXPECT_EQ(&app.getPlatform(), platform_);
        EXPECT_EQ(platform_->getAttachedApp(), &app);
        EXPECT_EQ(app.getName(), "Test App");
        const auto& objects = app.getMainLoop().getTimeWaitObjects();
        // The main loop holds three wait objects; the test checks only the last two, the timer
        // manager and then the message pump.
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[1], &kelp::core::GlobalTimerTaskManager::instance());
        EXPECT_EQ(objects[2], &kelp::core::MessagePump::instance());

        EXPECT_EQ(app.getArgumentCount(), 3u);
        EXPECT_EQ(app.getArgument(0), "/opt/quaven/quaven");
        EXPECT_EQ(app.getArgument(2), "game.qel5");
        // Indexes past the end, up to the largest unsigned value ~0u, return an empty string.
        EXPECT_EQ(app.getArgument(3), "");
        EXPECT_EQ(app.getArgument(~0u), "");
    }
    EXPECT_EQ(kelp::core::getCurrentApp(), nullptr);
    EXPECT_EQ(platform_->getAttachedApp(), nullptr);
}

TEST_F(HeadlessAppTest, QuitMessageEndsTheLoopWithItsCode) {
    // Posts quit code 0 as soon as the loop runs due timers.
    FunctionTask quit([] { kelp::core::postQuitMessage(0); });
    int turns = 0;
    TestApp app([&](TestApp&) {
        TimerTask::scheduleOnce(&quit, 0);
        return true;
    });
    // A wait object that never asks to be woken, since it returns kInfinite, and counts each loop
    // turn in which it is run.
    struct TurnCounter : kelp::core::MainLoopTimeWaitObject {
        explicit TurnCounter(int& n) : n_(n) {}
        std::uint32_t getWaitTime(std::uint64_t) override { return kelp::core::kInfinite; }
        bool run() override {
            ++n_;
            return true;
        }
        int& n_;
    } counter(turns);
    app.getMainLoop().addTimeWaitObject(&counter);
    EXPECT_TRUE(app.run());
    EXPECT_EQ(platform_->exitCode(), 0);
    EXPECT_EQ(turns, 2) << "the quit posted in turn 1 is met by the pump in turn 2";
}

TEST_F(HeadlessAppTest, QuitFromAnotherThreadWakesTheLoop) {
    TestApp app([](TestApp&) { return true; });
    // The worker posts after 30 ms, while the loop is normally waiting. run returning shows the
    // post woke it, and the exit code is the posted 7.
    std::thread worker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kelp::core::postQuitMessage(7);
    });
    EXPECT_TRUE(app.run());
    worker.join();
    EXPECT_EQ(platform_->exitCode(), 7);
}

TEST_F(HeadlessAppTest, FailedInitSkipsTheLoop) {
    bool loopRan = false;
    FunctionTask marker([&] { loopRan = true; });
    TestApp app([&](TestApp&) {
        TimerTask::scheduleOnce(&marker, 0);
        return false;
    });
    // init returns false, so run reports failure and the timer scheduled in init never fires.
    EXPECT_FALSE(app.run());
    EXPECT_FALSE(loopRan);
}

TEST_F(HeadlessAppTest, WindowsOfTheSdlPlatformAreRefused) {
    TestApp app([](TestApp& self) {
        self.setWindow(
            std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>()));
        return true;
    });
    // The headless platform refuses an SDL-backed window, which makes run fail.
    EXPECT_FALSE(app.run());
}

TEST_F(HeadlessAppTest, FirstWindowIsKept) {
    TestApp app([](TestApp&) { return true; });
    auto first = std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
    auto second = std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
    app.setWindow(first);
    app.setWindow(second);
    // A second setWindow does not replace the first.
    EXPECT_EQ(app.getWindow(), first);
}

TEST_F(HeadlessAppTest, WindowPartsAreFoundByNameAndType) {
    struct Mouse {
        int id = 1;
    };
    struct Keyboard {};
    kelp::core::Window window(std::make_unique<kelp::core::WindowSdl>());
    // Parts are stored under a name and found by that name or by their type. A missing type or
    // name gives null.
    EXPECT_EQ(window.findPart<Mouse>(), nullptr);
    auto mouse = std::make_shared<Mouse>();
    window.setPart("WindowMouse", mouse);
    window.setPart("WindowKeyboard", std::make_shared<Keyboard>());
    EXPECT_EQ(window.findPart<Mouse>(), mouse);
    ASSERT_NE(window.getPart("WindowKeyboard"), nullptr);
    EXPECT_EQ(window.getPart("WindowJoyToKey"), nullptr);
}

// ---- SDL platform with the dummy video driver ----

class SdlAppTest : public ::testing::Test {
protected:
    // The dummy video driver lets SDL start without a display. Passing 0 as the overwrite flag
    // keeps a driver already chosen in the environment.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
        // initSdlApp takes a C-style argv: a one-element array of mutable strings ending in
        // nullptr.
        char arg0[] = "quaven";
        char* argv[] = {arg0, nullptr};
        platform_ = &kelp::core::initSdlApp(1, argv);
    }
    void TearDown() override { kelp::core::GlobalTimerTaskManager::instance().resetForTesting(); }

    // Sets a title and a 320 by 240 client size but does not create the window; tests call create
    // inside init.
    static std::shared_ptr<kelp::core::Window> makeWindow() {
        auto window =
            std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
        window->setTitle("Quaven test");
        window->setClientSize(320, 240);
        return window;
    }

    kelp::core::AppSdl* platform_ = nullptr;
    // Captures log output; the tests check that no message box was logged.
    quaven::test::LogCapture log_;
};

// Text being composed is the input method's to show (the player draws committed text only); the
// hint is in place whenever the video system starts.
TEST_F(SdlAppTest, TheInputMethodShowsTheTextItComposes) {
    // The hint is cleared first, so the "1" read afterwards comes from platform init.
    SDL_ResetHint(SDL_HINT_IME_INTERNAL_EDITING);
    ASSERT_TRUE(platform_->init());
    const char* hint = SDL_GetHint(SDL_HINT_IME_INTERNAL_EDITING);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, "1");
}

TEST_F(SdlAppTest, DestroyingTheMainWindowEndsTheRunWithExitCodeZero) {
    {
        // A quit with another code first, so that the code read below is the window's.
        FunctionTask quit([] { kelp::core::postQuitMessage(5); });
        TestApp earlier([&](TestApp&) {
            TimerTask::scheduleOnce(&quit, 0);
            return true;
        });
        EXPECT_TRUE(earlier.run());
        ASSERT_EQ(platform_->exitCode(), 5);
    }
    // Set inside the run, to show the window handle existed while the loop was turning.
    SDL_Window* handleDuringRun = nullptr;
    std::shared_ptr<kelp::core::Window> window;
    FunctionTask closer([&] {
        handleDuringRun = kelp::core::getMainWindowHandle();
        // Destroying the main window is what ends this run, since no quit is posted.
        window->destroy();
    });
    TestApp app([&](TestApp& self) {
        window = makeWindow();
        if (!window->create()) {
            return false;
        }
        self.setWindow(window);
        TimerTask::scheduleOnce(&closer, 0);
        return true;
    });
    EXPECT_TRUE(app.run());
    EXPECT_EQ(platform_->exitCode(), 0);
    EXPECT_EQ(app.windowDestroyedCalls, 1);
    ASSERT_NE(handleDuringRun, nullptr);
    EXPECT_EQ(kelp::core::getMainWindowHandle(), nullptr) << "the window is gone";
    // No message box was logged during the run.
    EXPECT_TRUE(log_.boxes().empty());
}

TEST_F(SdlAppTest, CloseRequestDestroysTheWindowAndEndsTheRun) {
    FunctionTask closeRequest([&] {
        SDL_Window* handle = kelp::core::getMainWindowHandle();
        // An ASSERT inside the lambda returns only from the lambda, skipping the push.
        ASSERT_NE(handle, nullptr);
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        // A window close event addressed by the window's SDL id. The app then destroys the window,
        // and the run ends with code 0.
        event.window.windowID = SDL_GetWindowID(handle);
        SDL_PushEvent(&event);
    });
    TestApp app([&](TestApp& self) {
        auto window = makeWindow();
        if (!window->create()) {
            return false;
        }
        self.setWindow(window);
        TimerTask::scheduleOnce(&closeRequest, 10);
        return true;
    });
    EXPECT_TRUE(app.run());
    EXPECT_EQ(platform_->exitCode(), 0);
    EXPECT_EQ(app.windowDestroyedCalls, 1);
}

TEST_F(SdlAppTest, FailedInitDestroysTheWindowWithoutRunningTheLoop) {
    bool loopRan = false;
    FunctionTask marker([&] { loopRan = true; });
    std::shared_ptr<kelp::core::Window> window;
    TestApp app([&](TestApp& self) {
        window = makeWindow();
        // The create result is not checked, because init fails regardless.
        window->create();
        self.setWindow(window);
        TimerTask::scheduleOnce(&marker, 0);
        return false;
    });
    EXPECT_FALSE(app.run());
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(window->getClientSize().width, 0) << "the window was destroyed";
    EXPECT_EQ(platform_->exitCode(), 0);

    // Nothing left behind ends a following run early.
    int turns = 0;
    // Reschedules itself each turn and posts quit on its third run. Reaching 3 shows the failed
    // run left nothing behind to end this run sooner.
    FunctionTask second([&] {
        if (++turns == 3) {
            kelp::core::postQuitMessage(0);
        } else {
            TimerTask::scheduleOnce(&second, 0);
        }
    });
    TestApp next([&](TestApp&) {
        TimerTask::scheduleOnce(&second, 0);
        return true;
    });
    EXPECT_TRUE(next.run());
    EXPECT_EQ(turns, 3);
}

// Records when the change event arrives and ends the loop from inside that delivery.
class StopOnChange : public kelp::core::ChangeListener {
public:
    void onChange(const kelp::core::ChangeEvent&) override {
        deliveredAt = std::chrono::steady_clock::now();
        kelp::core::postQuitMessage(0);
    }
    std::chrono::steady_clock::time_point deliveredAt;
};

TEST_F(SdlAppTest, PostFromAWorkerWakesTheSdlLoop) {
    StopOnChange listener;
    TestApp app([](TestApp&) { return true; });
    // finished tells the worker that run has returned; quitByWorker records whether the fallback
    // quit was needed.
    std::atomic<bool> finished{false};
    std::atomic<bool> quitByWorker{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Posted from a thread other than the one running the loop, so the loop has to wake to
        // deliver it.
        kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(&listener,
                                                                      kelp::core::ChangeEvent{});
        // If the post failed to wake the loop, end it after two minutes so the test fails
        // instead of hanging.
        for (int i = 0; i < 12000 && !finished; ++i) {
            // 12000 sleeps of 10 ms make the two-minute limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!finished) {
            quitByWorker = true;
            kelp::core::postQuitMessage(0);
        }
    });
    EXPECT_TRUE(app.run());
    // Set after run returns, so the worker's wait ends and it skips the fallback quit.
    finished = true;
    worker.join();
    // A default time point would mean onChange never ran.
    ASSERT_NE(listener.deliveredAt, std::chrono::steady_clock::time_point{});
    // A loop that was not woken would sleep until the worker's quit.
    EXPECT_FALSE(quitByWorker) << "the post did not wake the loop";
}

} // namespace
