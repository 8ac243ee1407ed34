#pragma once

#include "platform/frame/nanoclock.h"
#include "platform/frame/timertask.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace quaven::test {

// Replaces the process-wide nanosecond clock by one the test drives, and resets the timer-task
// manager to it, while it lives. Reads are thread-safe.
class FakeClock {
public:
    static constexpr std::uint64_t kMs = 1'000'000;

    // What a reading of the clock does: leave it where it is, or move it on by one nanosecond
    // first (so that work scheduled "at once" during a pass of the timer tasks runs in the next
    // pass, as with the real clock).
    enum class Reads { Hold, Tick };

    explicit FakeClock(std::uint64_t start = 1'000'000 * kMs, Reads reads = Reads::Hold)
        : now_(start) {
        if (reads == Reads::Tick) {
            previous_ = kelp::core::setNanoClockSourceForTesting([this] { return now_ += 1; });
        } else {
            previous_ = kelp::core::setNanoClockSourceForTesting([this] { return now_.load(); });
        }
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
    }
    ~FakeClock() {
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
        kelp::core::setNanoClockSourceForTesting(std::move(previous_));
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    std::uint64_t now() const { return now_.load(); }
    void set(std::uint64_t ns) { now_.store(ns); }
    void advanceNs(std::uint64_t ns) { now_.fetch_add(ns); }
    void advanceMs(std::uint64_t ms) { now_.fetch_add(ms * kMs); }

private:
    std::atomic<std::uint64_t> now_;
    std::function<std::uint64_t()> previous_;
};

} // namespace quaven::test
