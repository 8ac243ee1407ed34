#pragma once

#include <atomic>
#include <memory>

namespace kelp::core {

// A waitable flag that another thread sets to get work done on the main thread. A signal wait
// object of the main loop hands out a shared pointer to one; signalling it from any thread
// wakes the loop, which then runs that object's onSignalled. A manual-reset event stays
// signalled until reset (its owner resets it when it has drained its work); an automatic-reset
// event is reset when the loop picks the signal up.
class SignalEvent {
public:
    enum class ResetMode { Manual, Automatic };

    explicit SignalEvent(ResetMode mode = ResetMode::Manual) : mode_(mode) {}
    SignalEvent(const SignalEvent&) = delete;
    SignalEvent& operator=(const SignalEvent&) = delete;

    // Any thread.
    void signal();
    void reset() { signalled_.store(false); }
    bool isSignalled() const { return signalled_.load(); }

    // The main loop's test: true when signalled; an automatic-reset event becomes unsignalled.
    bool consumeSignal() {
        if (mode_ == ResetMode::Automatic) {
            return signalled_.exchange(false);
        }
        return signalled_.load();
    }

private:
    const ResetMode mode_;
    std::atomic<bool> signalled_{false};
};

using SignalHandle = std::shared_ptr<SignalEvent>;

} // namespace kelp::core
