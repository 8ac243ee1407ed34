#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>

namespace nov {

class EventManager;
class TimerEventSource;

// Commands of the timer events; each ends at once, and ids of timers that do not exist change
// nothing.
//   464  adds a handler: tag 0 key (an automatic key when absent), tag 1 code position and tag
//        3 timer id (both required), tag 2 run count (0: no limit);
//   465  creates a timer: tag 0 id (required), tag 1 delay ms, tag 2 interval ms (0: one
//        shot), tag 3 catch up;
//   466  removes timers, 467 starts them, 468 stops them: tag 0 one id (repeatable), tag 1
//        first and then tag 2 last id of a range, tag 3 true: every timer.
class TimerEventCmdExecutor : public NoBlockCodeCmdExecutorImpl<TimerEventCmdExecutor> {
public:
    static const CodeCmdEntry<TimerEventCmdExecutor> kCommandTable[];

    TimerEventCmdExecutor(std::shared_ptr<EventManager> manager,
                          std::shared_ptr<TimerEventSource> source);

private:
    void cmdAddHandler();
    void cmdCreateTimer();
    void cmdRemoveTimers();
    void cmdStartTimers();
    void cmdStopTimers();

    template <class One, class Range, class All>
    void forTimers(One one, Range range, All all);

    std::shared_ptr<EventManager> manager_;
    std::shared_ptr<TimerEventSource> source_;
};

} // namespace nov
