#pragma once

#include "platform/frame/mainloop.h"
#include "platform/frame/message.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kelp::core {

// The process-wide cross-thread message queue, seen by the main loop as a time wait object.
// Any thread posts; the main loop delivers every queued message on the main thread, in posting
// order, once per turn.
class MessagePump : public MainLoopTimeWaitObject {
public:
    // The object the application registers with its main loop.
    static MessagePump& instance();

    // Queues the message (the queue owns it from now on) and wakes the main loop. After the
    // queue has been taken down at process exit the message is destroyed instead. Any thread.
    static void postMessage(std::unique_ptr<Message> message);

    // Allocates a message of type M from the pool and posts it.
    template <class M, class... Args>
    static void post(Args&&... args) {
        postMessage(std::unique_ptr<Message>(new M(std::forward<Args>(args)...)));
    }

    // 0 while anything is queued, kInfinite when the queue is empty.
    std::uint32_t getWaitTime(std::uint64_t now) override;
    // Delivers until the queue is empty; always true.
    bool run() override;
    // Delivers until the queue is empty, including messages posted meanwhile. A handler that
    // throws is logged (level 3) and delivery goes on with the next message.
    void deliverAll();

    // Number of queue entries, dropped ones included.
    static std::size_t queuedEntryCount();

    // Drops the messages queued for the listener (the listener base calls it).
    static void dropMessagesFor(const MessageListener* listener);

private:
    MessagePump() = default;
};

} // namespace kelp::core
