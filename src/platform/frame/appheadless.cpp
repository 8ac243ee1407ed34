/*
 * A platform for tests that keeps posted window messages in a mutex-guarded deque. Posting appends
 * a message and wakes the main loop from any thread, and the nested Pump drains the deque on the
 * main loop. Each message other than Quit moves to pumped_, where tests can collect it. A Quit
 * stops the draining, records its exit code and ends the loop, and anything posted after it stays
 * queued for a later run such as finish.
 */
#include "platform/frame/appheadless.h"

#include "platform/window/window.h"

#include <utility>

namespace kelp::core {

AppHeadless& AppHeadless::instance() {
    static AppHeadless platform;
    return platform;
}

AppHeadless& initHeadlessApp(std::vector<std::string> arguments) {
    // Apps constructed after this call use the headless platform; any already built keep the
    // platform they captured.
    setCommandLineArguments(std::move(arguments));
    AppHeadless& platform = AppHeadless::instance();
    selectAppPlatform(platform);
    return platform;
}

bool AppHeadless::finish() {
    return pump_.run();
}

bool AppHeadless::attachWindow() {
    App* app = getAttachedApp();
    // Succeeds only when no app is attached or the app has no window.
    return app == nullptr || !app->getWindow();
}

void AppHeadless::postQuitMessage(int exitCode) {
    WindowMessage quit;
    quit.id = WindowMessageId::Quit;
    // The exit code travels as its 32-bit pattern, so -1 is stored as 0xFFFFFFFF and turns back
    // into -1 when the pump reads it.
    quit.wparam = static_cast<std::uint64_t>(static_cast<std::uint32_t>(exitCode));
    postWindowMessage(std::move(quit));
}

void AppHeadless::postWindowMessage(WindowMessage message) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(message));
    }
    // Waking happens after the lock is released, so the woken loop does not block on it.
    wakeMainLoop();
}

std::vector<WindowMessage> AppHeadless::takePumpedMessages() {
    std::lock_guard guard(lock_);
    return std::exchange(pumped_, {});
}

std::uint32_t AppHeadless::Pump::getWaitTime(std::uint64_t /*now*/) {
    std::lock_guard guard(owner_.lock_);
    return owner_.queue_.empty() ? kInfinite : 0;
}

bool AppHeadless::Pump::run() {
    for (;;) {
        WindowMessage message;
        {
            std::lock_guard guard(owner_.lock_);
            if (owner_.queue_.empty()) {
                return true;
            }
            message = std::move(owner_.queue_.front());
            owner_.queue_.pop_front();
            if (message.id != WindowMessageId::Quit) {
                // Messages ahead of a Quit are recorded and draining continues.
                owner_.pumped_.push_back(message);
                continue;
            }
        }
        // Returning false tells the main loop to stop; messages behind the Quit stay queued.
        setExitCode(static_cast<int>(static_cast<std::uint32_t>(message.wparam)));
        return false;
    }
}

} // namespace kelp::core
