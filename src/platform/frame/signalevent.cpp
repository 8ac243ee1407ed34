/*
 * Sets the flag before waking the main loop, so the woken loop sees it.
 */
#include "platform/frame/signalevent.h"

#include "platform/frame/mainloop.h"

namespace kelp::core {

void SignalEvent::signal() {
    signalled_.store(true);
    wakeMainLoop();
}

} // namespace kelp::core
