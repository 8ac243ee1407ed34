/*
 * Turns the tagged arguments of the timer commands into calls on the timer source and the event
 * manager. Each command reads tag and value pairs until the end-of-arguments mark and keeps the
 * last value seen for each known tag. After the loop it acts only when its required values are
 * present. The remove, start and stop commands share one argument walker and differ only in the
 * three actions they pass to it.
 */
#include "enginecore/timereventcmdexecutor.h"

#include "enginecore/eventmanager.h"
#include "enginecore/timerevents.h"

#include <optional>

namespace nov {

// Command codes paired with their member functions; the table is closed by an entry with code 0
// and no function.
const CodeCmdEntry<TimerEventCmdExecutor> TimerEventCmdExecutor::kCommandTable[] = {
    {464, false, &TimerEventCmdExecutor::cmdAddHandler},
    {465, false, &TimerEventCmdExecutor::cmdCreateTimer},
    {466, false, &TimerEventCmdExecutor::cmdRemoveTimers},
    {467, false, &TimerEventCmdExecutor::cmdStartTimers},
    {468, false, &TimerEventCmdExecutor::cmdStopTimers},
    {0, false, nullptr},
};

TimerEventCmdExecutor::TimerEventCmdExecutor(std::shared_ptr<EventManager> manager,
                                             std::shared_ptr<TimerEventSource> source)
    : manager_(std::move(manager)), source_(std::move(source)) {}

void TimerEventCmdExecutor::cmdAddHandler() {
    CodeReader& code = reader();
    // Optional so that a missing key can be told apart from key 0 and replaced by an allocated
    // one.
    std::optional<std::int32_t> key;
    std::optional<std::int32_t> codePosition;
    std::int32_t runCount = 0;
    std::optional<std::int32_t> timerId;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            key = code.evaluateInt();
            break;
        case 1:
            codePosition = code.evaluateInt();
            break;
        case 2:
            runCount = code.evaluateInt();
            break;
        case 3:
            timerId = code.evaluateInt();
            break;
        // An unknown tag still has its value evaluated, so the reader moves past it and the next
        // readTag lands on a tag.
        default:
            code.evaluateVoid();
            break;
        }
    }
    // The key is drawn before the required-argument check, so it is drawn even when the command
    // then returns without adding a handler.
    if (!key) {
        key = manager_->allocateHandlerKey();
    }
    if (!codePosition || !timerId) {
        return;
    }
    // The source returns null when no timer has that id, so such a command adds nothing under the
    // key.
    if (auto handler = source_->createTimerHandler(*codePosition, runCount, *timerId)) {
        manager_->addHandler(*key, std::move(handler));
    }
}

void TimerEventCmdExecutor::cmdCreateTimer() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::int32_t delay = 0;
    std::int32_t interval = 0;
    bool catchUp = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            delay = code.evaluateInt();
            break;
        case 2:
            interval = code.evaluateInt();
            break;
        case 3:
            catchUp = code.evaluateBool();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    // Without an id nothing is created; missing delay and interval stay 0, which gives an
    // immediate first firing and a one-shot timer.
    if (id) {
        source_->createTimer(*id, delay, interval, catchUp);
    }
}

// Each action runs as soon as its tag is read, in argument order, so one command can mix single
// ids, ranges and all. Tag 2 pairs with the latest tag 1 and leaves it set: tags 1=5, 2=8, 2=10
// act on 5..8 and then 5..10, and a tag 2 with no earlier tag 1 does nothing.
template <class One, class Range, class All>
void TimerEventCmdExecutor::forTimers(One one, Range range, All all) {
    CodeReader& code = reader();
    std::optional<std::int32_t> first;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            one(code.evaluateInt());
            break;
        case 1:
            first = code.evaluateInt();
            break;
        case 2: {
            std::int32_t last = code.evaluateInt();
            if (first) {
                range(*first, last);
            }
            break;
        }
        case 3:
            // A tag 3 whose value is false does nothing.
            if (code.evaluateBool()) {
                all();
            }
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
}

void TimerEventCmdExecutor::cmdRemoveTimers() {
    // The lambdas capture this reference and run only inside forTimers, while the source is still
    // held by source_.
    TimerEventSource& s = *source_;
    forTimers([&](std::int32_t id) { s.removeTimer(id); },
              [&](std::int32_t first, std::int32_t last) { s.removeTimerRange(first, last); },
              [&] { s.removeAllTimers(); });
}

void TimerEventCmdExecutor::cmdStartTimers() {
    TimerEventSource& s = *source_;
    forTimers([&](std::int32_t id) { s.startTimer(id); },
              [&](std::int32_t first, std::int32_t last) { s.startTimerRange(first, last); },
              [&] { s.startAllTimers(); });
}

void TimerEventCmdExecutor::cmdStopTimers() {
    TimerEventSource& s = *source_;
    forTimers([&](std::int32_t id) { s.stopTimer(id); },
              [&](std::int32_t first, std::int32_t last) { s.stopTimerRange(first, last); },
              [&] { s.stopAllTimers(); });
}

} // namespace nov
