/*
 * Message objects are allocated from SmallBlockPool, and a listener's destruction drops its queued
 * messages through MessagePump.
 */
#include "platform/frame/message.h"

#include "platform/frame/messagepump.h"
#include "platform/frame/smallblockpool.h"

namespace kelp::core {

void* Message::operator new(std::size_t size) {
    return SmallBlockPool::allocate(size);
}

void Message::operator delete(void* memory) {
    SmallBlockPool::free(memory);
}

void MessageListener::destroy() {
    MessagePump::dropMessagesFor(this);
}

} // namespace kelp::core
