#pragma once

#include <algorithm>
#include <vector>

namespace kelp::core {

// The listeners of a window input part, in registration order. A dispatch works on a copy of
// the list and stops at the first listener that consumes the event; a listener removed during a
// dispatch is not called afterwards in that dispatch (nor in an outer one that is still going).
template <class Listener>
class WindowListenerList {
public:
    WindowListenerList() = default;
    WindowListenerList(const WindowListenerList&) = delete;
    WindowListenerList& operator=(const WindowListenerList&) = delete;

    // Adds the listener with a priority: after every listener of the same or a lower priority
    // (so equal priorities keep registration order). Null and present listeners are ignored.
    void add(Listener* listener, int priority = 0) {
        if (listener == nullptr || contains(listener)) {
            return;
        }
        std::size_t i = 0;
        while (i < priorities_.size() && priorities_[i] <= priority) {
            ++i;
        }
        insertAt(i, listener, priority);
    }

    // Adds the listener in front of every listener of the same or a higher priority. Null and
    // present listeners are ignored.
    void addInFront(Listener* listener, int priority = 0) {
        if (listener == nullptr || contains(listener)) {
            return;
        }
        std::size_t i = 0;
        while (i < priorities_.size() && priorities_[i] < priority) {
            ++i;
        }
        insertAt(i, listener, priority);
    }

    bool contains(Listener* listener) const {
        return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
    }
    // The listeners in dispatch order.
    const std::vector<Listener*>& listeners() const { return listeners_; }

    void remove(Listener* listener) {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        if (it != listeners_.end()) {
            priorities_.erase(priorities_.begin() + (it - listeners_.begin()));
            listeners_.erase(it);
        }
        for (std::vector<Listener*>* copy : dispatches_) {
            std::replace(copy->begin(), copy->end(), listener, static_cast<Listener*>(nullptr));
        }
    }

    bool empty() const { return listeners_.empty(); }

    // Calls call(listener, event) on each listener until event.consumed is set; returns it.
    template <class Event, class Call>
    bool dispatch(Event& event, Call call) {
        std::vector<Listener*> copy = listeners_;
        dispatches_.push_back(&copy);
        struct Unregister {
            std::vector<std::vector<Listener*>*>& dispatches;
            std::vector<Listener*>* copy;
            ~Unregister() {
                auto it = std::find(dispatches.begin(), dispatches.end(), copy);
                if (it != dispatches.end()) {
                    dispatches.erase(it);
                }
            }
        } unregister{dispatches_, &copy};
        for (std::size_t i = 0; i < copy.size() && !event.consumed; ++i) {
            if (copy[i] != nullptr) {
                call(*copy[i], event);
            }
        }
        return event.consumed;
    }

private:
    void insertAt(std::size_t i, Listener* listener, int priority) {
        listeners_.insert(listeners_.begin() + static_cast<std::ptrdiff_t>(i), listener);
        priorities_.insert(priorities_.begin() + static_cast<std::ptrdiff_t>(i), priority);
    }

    std::vector<Listener*> listeners_;
    std::vector<int> priorities_; // priorities_[i] belongs to listeners_[i]
    std::vector<std::vector<Listener*>*> dispatches_;
};

} // namespace kelp::core
