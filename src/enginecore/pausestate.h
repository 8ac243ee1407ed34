#pragma once

#include "platform/frame/message.h"

#include <cstdint>
#include <vector>

namespace nov {

class PauseState;

// What a pause or resume notification carries.
struct PauseEvent {
    PauseState* source = nullptr;
    // 0 paused, 1 resumed.
    std::int32_t code = 0;
};

// Told of pauses and resumes through queued messages on the main thread, so a notification may
// arrive after the state it concerns has changed again.
class PauseListener : public kelp::core::MessageListener {
public:
    virtual void onPause(const PauseEvent& event) = 0;
    virtual void onResume(const PauseEvent& event) = 0;
};

// The pause counter of the scenario: modal windows and user commands raise it while they wait,
// and the decoder and the timers stand still meanwhile. Listeners hear only the edges: the
// step from 0 to 1 (paused) and from 1 to 0 (resumed).
class PauseState {
public:
    PauseState() = default;
    PauseState(const PauseState&) = delete;
    PauseState& operator=(const PauseState&) = delete;

    // Appends the listener unless it is present (or null).
    void addListener(PauseListener* listener);
    void removeListener(PauseListener* listener);
    const std::vector<PauseListener*>& listeners() const { return listeners_; }

    // Raises the counter; from 0 it posts onPause to every listener.
    void pause();
    // Lowers the counter (not below 0); reaching 0 posts onResume to every listener. Nothing
    // when the counter is 0 already.
    void resume();
    std::int32_t count() const { return count_; }
    bool isPaused() const { return count_ > 0; }

private:
    std::int32_t count_ = 0;
    std::vector<PauseListener*> listeners_;
};

} // namespace nov
