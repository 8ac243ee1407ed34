/*
 * Serves a nanosecond clock read from CLOCK_MONOTONIC, or from a test function when one is
 * installed. All clock state sits behind one mutex.
 */
#include "platform/frame/nanoclock.h"

#include <memory>
#include <mutex>
#include <time.h>
#include <utility>

namespace kelp::core {

namespace {

// Constant-initialised, so the lock exists before any static constructor reads the clock.
struct ClockState {
    std::mutex lock;
    bool started = false;
    bool resolutionRaised = false;
    std::unique_ptr<std::function<std::uint64_t()>> source; // test replacement
};

constinit ClockState g_clock;

std::uint64_t readMonotonic() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are scaled to nanoseconds and added: 2 s and 500 ns give 2000000500.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace

void raiseTimerResolution() {
    std::lock_guard guard(g_clock.lock);
    g_clock.resolutionRaised = true;
}

void startNanoClock() {
    raiseTimerResolution();
    std::lock_guard guard(g_clock.lock);
    g_clock.started = true;
}

std::uint64_t getNanoTime() {
    std::lock_guard guard(g_clock.lock);
    // The replacement is called with the lock held, so swapping it cannot race a read.
    if (g_clock.source != nullptr) {
        return (*g_clock.source)();
    }
    return readMonotonic();
}

std::function<std::uint64_t()> setNanoClockSourceForTesting(std::function<std::uint64_t()> source) {
    std::lock_guard guard(g_clock.lock);
    std::function<std::uint64_t()> previous;
    // The old replacement is moved out and the pointer cleared before the new one is installed.
    if (g_clock.source != nullptr) {
        previous = std::move(*g_clock.source);
        g_clock.source.reset();
    }
    // An empty function leaves the pointer null, which restores the monotonic clock.
    if (source) {
        g_clock.source = std::make_unique<std::function<std::uint64_t()>>(std::move(source));
    }
    return previous;
}

} // namespace kelp::core
