#pragma once

#include <cstddef>

namespace kelp::core {

class MessageListener;

// A queued event addressed to one listener. Messages are posted to the MessagePump from any
// thread and delivered later on the main thread; their memory comes from the SmallBlockPool.
class Message {
public:
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message() = default;

    // Performs the event on the main thread.
    virtual void deliver() = 0;
    // The listener the message is addressed to; its destruction drops the message.
    virtual MessageListener* getListener() const = 0;

    static void* operator new(std::size_t size);
    static void operator delete(void* memory);
};

// The base of every listener whose events travel through the message queue. Destroying a
// listener drops, undelivered, every message still queued for it.
class MessageListener {
public:
    virtual ~MessageListener() { destroy(); }

protected:
    MessageListener() = default;
    MessageListener(const MessageListener&) = default;
    MessageListener& operator=(const MessageListener&) = default;

    // Drops the queued messages addressed to this listener.
    void destroy();
};

} // namespace kelp::core
