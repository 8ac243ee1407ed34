/*
 * Keeps the user's mapping from font names to faces and tells the registered listeners when it
 * changes.
 */
#include "text/textarea/textservices.h"

#include "platform/frame/messagepump.h"

#include <algorithm>

namespace nov {

std::string VirtualFontMap::resolveFontName(const std::string& name) const {
    auto it = faces_.find(name);
    // Unmapped names resolve to themselves.
    return it == faces_.end() ? name : it->second;
}

void VirtualFontMap::setMapping(const std::string& name, const std::string& face) {
    // An empty face removes the mapping instead of storing an empty one.
    if (face.empty()) {
        faces_.erase(name);
    } else {
        faces_[name] = face;
    }
    kelp::core::ChangeEvent event;
    event.source = this;
    // Each listener gets a posted change message, even when the mapping ends up the same as
    // before.
    for (kelp::core::ChangeListener* listener : listeners_) {
        kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(listener, event);
    }
}

void VirtualFontMap::addListener(kelp::core::ChangeListener* listener) {
    // Null and already registered listeners are ignored, so each listener hears of a change once.
    if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) ==
                                   listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void VirtualFontMap::removeListener(kelp::core::ChangeListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener),
                     listeners_.end());
}

} // namespace nov
