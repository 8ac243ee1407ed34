#include "platform/frame/messagepump.h"

#include "platform/text/log.h"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>

namespace kelp::core {

namespace {

enum QueueState : int { kNotCreated, kAlive, kTakenDown };

// Outlives the queue object, so posts and listener destructions after the static destruction
// of the queue see that it is gone.
constinit std::atomic<int> g_queueState{kNotCreated};

struct MessageQueue {
    std::mutex lock;
    std::deque<std::unique_ptr<Message>> entries; // null entries are dropped messages

    MessageQueue() { g_queueState.store(kAlive); }
    ~MessageQueue() {
        // Remaining messages are destroyed undelivered, front to back.
        std::lock_guard guard(lock);
        g_queueState.store(kTakenDown);
        while (!entries.empty()) {
            entries.pop_front();
        }
    }
};

MessageQueue* queue() {
    if (g_queueState.load() == kTakenDown) {
        return nullptr;
    }
    static MessageQueue q;
    return &q;
}

} // namespace

MessagePump& MessagePump::instance() {
    queue();
    static MessagePump pump;
    return pump;
}

void MessagePump::postMessage(std::unique_ptr<Message> message) {
    if (!message) {
        return;
    }
    MessageQueue* q = queue();
    if (q == nullptr) {
        return; // taken down: the message is destroyed here
    }
    {
        std::lock_guard guard(q->lock);
        if (g_queueState.load() != kAlive) {
            return;
        }
        q->entries.push_back(std::move(message));
    }
    wakeMainLoop();
}

std::uint32_t MessagePump::getWaitTime(std::uint64_t /*now*/) {
    MessageQueue* q = queue();
    if (q == nullptr) {
        return kInfinite;
    }
    std::lock_guard guard(q->lock);
    return q->entries.empty() ? kInfinite : 0;
}

bool MessagePump::run() {
    deliverAll();
    return true;
}

void MessagePump::deliverAll() {
    MessageQueue* q = queue();
    if (q == nullptr) {
        return;
    }
    for (;;) {
        std::unique_ptr<Message> message;
        {
            std::lock_guard guard(q->lock);
            if (q->entries.empty()) {
                return;
            }
            message = std::move(q->entries.front());
            q->entries.pop_front();
        }
        if (!message) {
            continue; // dropped
        }
        // A failing handler must not take the main loop down with it.
        try {
            message->deliver();
        } catch (const std::exception& e) {
            log(3, "An event handler failed: %s", e.what());
        } catch (...) {
            log(3, "An event handler failed with an unknown exception.");
        }
    }
}

std::size_t MessagePump::queuedEntryCount() {
    MessageQueue* q = queue();
    if (q == nullptr) {
        return 0;
    }
    std::lock_guard guard(q->lock);
    return q->entries.size();
}

void MessagePump::dropMessagesFor(const MessageListener* listener) {
    if (g_queueState.load() != kAlive) {
        return;
    }
    MessageQueue* q = queue();
    if (q == nullptr) {
        return;
    }
    std::lock_guard guard(q->lock);
    for (auto& entry : q->entries) {
        if (entry && entry->getListener() == listener) {
            entry.reset();
        }
    }
}

} // namespace kelp::core
