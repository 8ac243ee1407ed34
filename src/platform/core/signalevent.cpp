/*
 * Marks the event signalled, then wakes the main loop so it notices.
 */
#include "platform/core/signalevent.h"

#include "platform/core/mainloop.h"

namespace kelp::core {

void SignalEvent::signal() {
    signalled_.store(true);
    wakeMainLoop();
}

} // namespace kelp::core
