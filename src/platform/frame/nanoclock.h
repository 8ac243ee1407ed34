#pragma once

#include <cstdint>
#include <functional>

// The process-wide nanosecond clock that timer tasks and the main loop run on. Its value is a
// monotonic time in nanoseconds with an arbitrary origin; it never goes backwards.
namespace kelp::core {

// Raises the system timer resolution once per process. Linux timers are already fine-grained,
// so this only records that it was asked for.
void raiseTimerResolution();

// Starts the clock (calls raiseTimerResolution first). Reading the clock before this is allowed.
void startNanoClock();

// The current clock reading. Callable from any thread.
std::uint64_t getNanoTime();

// Replaces the clock's source with the given function (nanoseconds; it must never go backwards)
// and returns the previous replacement; an empty function restores the monotonic system clock.
// Lets tests run timers and the main loop against a clock they drive.
std::function<std::uint64_t()> setNanoClockSourceForTesting(std::function<std::uint64_t()> source);

} // namespace kelp::core
