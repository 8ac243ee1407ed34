#include "platform/frame/mainloop.h"

#include "platform/frame/nanoclock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kelp::core {

namespace {

// The waiter of the running main loop, for wake-ups from other threads.
constinit std::mutex g_wakeLock;
constinit MainLoopWaiter* g_waiter = nullptr;
// Set by the first wake-up after the loop last read its wait objects; merges the rest.
constinit std::atomic<bool> g_wakePending{false};

// Registers the waiter for the duration of a run.
class WakeRegistration {
public:
    explicit WakeRegistration(MainLoopWaiter& waiter) {
        std::lock_guard guard(g_wakeLock);
        previous_ = g_waiter;
        g_waiter = &waiter;
    }
    ~WakeRegistration() {
        std::lock_guard guard(g_wakeLock);
        g_waiter = previous_;
    }
    WakeRegistration(const WakeRegistration&) = delete;
    WakeRegistration& operator=(const WakeRegistration&) = delete;

private:
    MainLoopWaiter* previous_ = nullptr;
};

template <class T>
bool contains(const std::vector<T*>& list, const T* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

template <class T>
void addUnlessPresent(std::vector<T*>& list, T* object) {
    if (object != nullptr && !contains(list, object)) {
        list.push_back(object);
    }
}

template <class T>
void removeIfPresent(std::vector<T*>& list, T* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) {
        list.erase(it);
    }
}

} // namespace

void wakeMainLoop() {
    if (g_wakePending.exchange(true)) {
        return; // the loop has not looked since the last wake-up
    }
    std::lock_guard guard(g_wakeLock);
    if (g_waiter != nullptr) {
        g_waiter->wake();
    }
}

// ---- ConditionWaiter ----

void ConditionWaiter::waitForEvents(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    if (timeoutMs == kInfinite) {
        changed_.wait(guard, [this] { return woken_; });
    } else {
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
    }
    woken_ = false;
}

void ConditionWaiter::wake() {
    {
        std::lock_guard guard(lock_);
        woken_ = true;
    }
    changed_.notify_one();
}

// ---- MainLoop ----

void MainLoop::addTimeWaitObject(MainLoopTimeWaitObject* object) {
    addUnlessPresent(timeObjects_, object);
}

void MainLoop::removeTimeWaitObject(MainLoopTimeWaitObject* object) {
    removeIfPresent(timeObjects_, object);
}

void MainLoop::addSignalWaitObject(MainLoopSignalWaitObject* object) {
    addUnlessPresent(signalObjects_, object);
}

void MainLoop::removeSignalWaitObject(MainLoopSignalWaitObject* object) {
    removeIfPresent(signalObjects_, object);
}

void MainLoop::collectWaitHandles() {
    handles_.clear();
    handleObjects_.clear();
    const auto objects = signalObjects_;
    for (MainLoopSignalWaitObject* object : objects) {
        SignalHandle handle;
        if (object->getHandle(handle) && handle) {
            handles_.push_back(std::move(handle));
            handleObjects_.push_back(object);
        }
    }
}

std::uint32_t MainLoop::computeTimeout(std::uint64_t now) {
    std::uint32_t timeout = kInfinite;
    const auto objects = timeObjects_;
    for (MainLoopTimeWaitObject* object : objects) {
        if (contains(timeObjects_, object)) {
            timeout = std::min(timeout, object->getWaitTime(now));
        }
    }
    return timeout;
}

bool MainLoop::anyHandleSignalled() const {
    return std::any_of(handles_.begin(), handles_.end(),
                       [](const SignalHandle& h) { return h->isSignalled(); });
}

void MainLoop::dispatchSignalled() {
    // Serve the lowest signalled handle, then poll all of them again, until none is signalled.
    for (;;) {
        std::size_t r = 0;
        while (r < handles_.size() && !handles_[r]->consumeSignal()) {
            ++r;
        }
        if (r == handles_.size()) {
            return;
        }
        MainLoopSignalWaitObject* object = handleObjects_[r];
        if (!contains(signalObjects_, object)) {
            // Removed during this turn: its handle is no longer waited on.
            handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(r));
            handleObjects_.erase(handleObjects_.begin() + static_cast<std::ptrdiff_t>(r));
            continue;
        }
        if (!object->onSignalled()) {
            stop_ = true;
        }
    }
}

void MainLoop::runTimeWaitObjects() {
    const auto objects = timeObjects_;
    for (MainLoopTimeWaitObject* object : objects) {
        // An object removed by an earlier one in this turn is not run any more.
        if (contains(timeObjects_, object) && !object->run()) {
            stop_ = true;
        }
    }
}

void MainLoop::run(MainLoopWaiter& waiter) {
    WakeRegistration registration(waiter);
    stop_ = false;
    while (!stop_) {
        // Wake-ups from now on must end the wait below; earlier ones are seen by the wait times.
        g_wakePending.store(false);
        collectWaitHandles();
        const std::uint64_t now = getNanoTime();
        timeout_ = computeTimeout(now);
        if (timeout_ != 0 && !anyHandleSignalled()) {
            waiter.waitForEvents(timeout_);
        }
        dispatchSignalled();
        runTimeWaitObjects();
    }
}

} // namespace kelp::core
