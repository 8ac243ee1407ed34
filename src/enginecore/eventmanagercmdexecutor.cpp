#include "enginecore/eventmanagercmdexecutor.h"

#include "enginecore/eventmanager.h"

#include <vector>

namespace nov {

const CodeCmdEntry<EventManagerCmdExecutor> EventManagerCmdExecutor::kCommandTable[] = {
    {432, true, &EventManagerCmdExecutor::cmdWait},
    {433, false, &EventManagerCmdExecutor::cmdExit},
    {434, false, &EventManagerCmdExecutor::cmdRemoveHandlers},
    {435, false, &EventManagerCmdExecutor::cmdSetResultVariables},
    {0, false, nullptr},
};

EventManagerCmdExecutor::EventManagerCmdExecutor(std::shared_ptr<EventManager> manager)
    : manager_(std::move(manager)) {}

void EventManagerCmdExecutor::cmdWait() {
    CodeReader& code = reader();
    Decoder& current = decoder();
    if (manager_->answersReader()) {
        current.noteReaderWait();
    }
    // The manager keeps the command in progress itself.
    forget();
    manager_->waitForEvents(code, current);
}

void EventManagerCmdExecutor::cmdExit() {
    CodeReader& code = reader();
    bool exit = true;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            exit = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    manager_->requestExit(exit);
    finishBlockingCommand();
}

void EventManagerCmdExecutor::cmdRemoveHandlers() {
    CodeReader& code = reader();
    bool hasLower = false;
    std::int32_t lower = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            manager_->removeHandler(code.evaluateInt());
        } else if (tag == 1) {
            if (code.evaluateBool()) {
                manager_->removeAllHandlers();
            }
        } else if (tag == 2) {
            lower = code.evaluateInt();
            hasLower = true;
        } else if (tag == 3) {
            std::int32_t upper = code.evaluateInt();
            if (hasLower) {
                manager_->removeHandlersInRange(lower, upper);
                hasLower = false;
            }
        } else {
            code.evaluateVoid();
        }
    }
    finishBlockingCommand();
}

void EventManagerCmdExecutor::cmdSetResultVariables() {
    CodeReader& code = reader();
    std::vector<drovm::ElementRef> references;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            drovm::ElementRef reference = code.readReference();
            // Only six are kept; the others are evaluated for their side effects.
            if (references.size() < EventManager::kResultCount) {
                references.push_back(reference);
            }
        } else {
            code.evaluateVoid();
        }
    }
    manager_->setResultVariables(references);
    finishBlockingCommand();
}

void EventManagerCmdExecutor::pauseCommand() {
    manager_->pauseWait();
}

void EventManagerCmdExecutor::resumeCommand() {
    manager_->resumeWait();
}

void EventManagerCmdExecutor::abortCommand() {
    manager_->abortWait();
    forget();
}

void EventManagerCmdExecutor::saveCommandState(kelp::io::OutputStream& /*out*/) {
    // A waiting 432 is rebuilt from the manager's own record.
}

void EventManagerCmdExecutor::restartCommand(kelp::io::InputStream& /*in*/, std::int32_t id,
                                             CodeReader& reader, Decoder& decoder, bool paused) {
    // Only 432 stays in progress; a wait the manager's record does not hold cannot be rebuilt,
    // and the decoder then goes on at the command, which starts a fresh wait.
    if (id != 432 || manager_->state() != EventManager::kWaiting) {
        throw kelp::io::IOException();
    }
    // A loop on the mouse or keys that a load or rewind brings back asks the reader as the
    // first one did (noted before the loop may see its first event).
    if (manager_->answersReader()) {
        decoder.noteReaderWait();
    }
    manager_->restartWait(reader, decoder, paused);
}

} // namespace nov
