/*
 * Keeps a nesting counter of pauses plus a list of distinct listeners. Only the moves between 0
 * and 1 are announced, as messages posted through the message pump. Listeners therefore hear of an
 * edge later on the main thread, not inside pause or resume.
 */
#include "enginecore/pausestate.h"

#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"

#include <algorithm>

namespace nov {

namespace {

using PauseMessage = kelp::core::TemplateEventMessage<PauseListener, PauseEvent>;

// One message is posted per listener. The list is read at call time, so a listener added
// afterwards is not told of this edge.
void postToAll(const std::vector<PauseListener*>& listeners, PauseMessage::Handler handler,
               const PauseEvent& event) {
    for (PauseListener* listener : listeners) {
        kelp::core::MessagePump::post<PauseMessage>(listener, handler, event);
    }
}

} // namespace

void PauseState::addListener(PauseListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void PauseState::removeListener(PauseListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) {
        listeners_.erase(it);
    }
}

void PauseState::pause() {
    // Post-increment means only the call that found 0 notifies; pause, pause leaves count 2 and
    // posts one onPause.
    if (count_++ != 0) {
        return;
    }
    postToAll(listeners_, &PauseListener::onPause, PauseEvent{this, 0});
}

void PauseState::resume() {
    // An unmatched resume leaves the counter at 0 instead of making it negative.
    if (count_ == 0) {
        return;
    }
    if (--count_ != 0) {
        return;
    }
    postToAll(listeners_, &PauseListener::onResume, PauseEvent{this, 1});
}

} // namespace nov
