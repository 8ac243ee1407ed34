#pragma once

#include "platform/frame/signalevent.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kelp::core {

// Wait time meaning "nothing pending": wait without limit.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// An object the main loop polls every turn.
class MainLoopTimeWaitObject {
public:
    virtual ~MainLoopTimeWaitObject() = default;
    // Milliseconds until the object wants to run, given the turn's clock reading in nanoseconds;
    // 0 means now and kInfinite that nothing is pending.
    virtual std::uint32_t getWaitTime(std::uint64_t now) = 0;
    // Runs every turn, whether or not the object was due; false ends the loop after the turn.
    virtual bool run() = 0;
};

// An object that wants the main loop to wait on a signal event.
class MainLoopSignalWaitObject {
public:
    virtual ~MainLoopSignalWaitObject() = default;
    // True, with the handle set, when the loop should wait on that handle this turn.
    virtual bool getHandle(SignalHandle& handle) = 0;
    // Called on the main thread when the handle is signalled; false ends the loop.
    virtual bool onSignalled() = 0;
};

// How the main loop sleeps: the platform blocks until input arrives, wake is called or the
// time-out passes.
class MainLoopWaiter {
public:
    virtual ~MainLoopWaiter() = default;
    // Blocks for at most timeoutMs (kInfinite: without limit); returns early when woken.
    virtual void waitForEvents(std::uint32_t timeoutMs) = 0;
    // Ends a current or the next wait early. Any thread.
    virtual void wake() = 0;
};

// A waiter without any window system: sleeps on a condition variable.
class ConditionWaiter : public MainLoopWaiter {
public:
    void waitForEvents(std::uint32_t timeoutMs) override;
    void wake() override;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool woken_ = false;
};

// Wakes the running main loop, if any; posting a message and signalling an event call it.
// Any thread; wakes that arrive before the loop reads its wait objects again are merged.
void wakeMainLoop();

// The single scheduler of the main thread: each turn it reads the clock once, asks every time
// wait object for its wait time, sleeps for the smallest of them (any input, wake-up or
// signalled handle ends the sleep early), runs the signal wait objects whose handles are
// signalled and then runs every time wait object in registration order.
class MainLoop {
public:
    MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Adding appends unless present; removing keeps the order of the rest. The lists hold plain
    // pointers: remove an object before destroying it. Main thread only.
    void addTimeWaitObject(MainLoopTimeWaitObject* object);
    void removeTimeWaitObject(MainLoopTimeWaitObject* object);
    void addSignalWaitObject(MainLoopSignalWaitObject* object);
    void removeSignalWaitObject(MainLoopSignalWaitObject* object);
    const std::vector<MainLoopTimeWaitObject*>& getTimeWaitObjects() const { return timeObjects_; }
    const std::vector<MainLoopSignalWaitObject*>& getSignalWaitObjects() const {
        return signalObjects_;
    }

    // Runs turns until a wait object reports false.
    void run(MainLoopWaiter& waiter);

    // The wait time of the current or latest turn in milliseconds.
    std::uint32_t getTimeout() const { return timeout_; }

private:
    void collectWaitHandles();
    std::uint32_t computeTimeout(std::uint64_t now);
    bool anyHandleSignalled() const;
    void dispatchSignalled();
    void runTimeWaitObjects();

    std::vector<MainLoopSignalWaitObject*> signalObjects_;
    std::vector<MainLoopTimeWaitObject*> timeObjects_;
    std::vector<SignalHandle> handles_;                    // rebuilt every turn
    std::vector<MainLoopSignalWaitObject*> handleObjects_; // handle i belongs to object i
    std::uint32_t timeout_ = kInfinite;
    bool stop_ = false;
};

} // namespace kelp::core
