#pragma once

#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"

#include <algorithm>
#include <vector>

namespace kelp::rux {

// Queues one message per listener of the list (null entries skipped, list order), each with its
// own copy of the event; the listeners hear of it later, from the main loop.
inline void postChangeEvent(const std::vector<kelp::core::ChangeListener*>& listeners,
                            const kelp::core::ChangeEvent& event) {
    for (kelp::core::ChangeListener* l : listeners) {
        if (l != nullptr) {
            kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(l, event);
        }
    }
}

inline void postActionEvent(const std::vector<kelp::core::ActionListener*>& listeners,
                            const kelp::core::ActionEvent& event) {
    for (kelp::core::ActionListener* l : listeners) {
        if (l != nullptr) {
            kelp::core::MessagePump::post<kelp::core::ActionEventMessage>(l, event);
        }
    }
}

// Appends unless null or already present.
template <class T>
void addListenerOnce(std::vector<T*>& list, T* listener) {
    if (listener != nullptr && std::find(list.begin(), list.end(), listener) == list.end()) {
        list.push_back(listener);
    }
}

template <class T>
void removeListener(std::vector<T*>& list, T* listener) {
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

} // namespace kelp::rux
