/*
 * Implements the commands that steer the decoder: end, conditional jump and call to an absolute
 * code position, return through the call stack, pushing and dropping return positions, and setting
 * run mode. Each reads its tagged arguments up to the end-of-arguments tag. Unknown tags are
 * evaluated only to move past them.
 */
#include "enginecore/decodercmdexecutor.h"

namespace nov {

const CodeCmdEntry<DecoderCmdExecutor> DecoderCmdExecutor::kCommandTable[] = {
    {1, true, &DecoderCmdExecutor::cmdEnd},
    {2, false, &DecoderCmdExecutor::cmdJump},
    {3, false, &DecoderCmdExecutor::cmdCall},
    {4, false, &DecoderCmdExecutor::cmdReturn},
    {5, false, &DecoderCmdExecutor::cmdPushReturnPositions},
    {6, true, &DecoderCmdExecutor::cmdDropReturnPosition},
    {7, false, &DecoderCmdExecutor::cmdRunMode},
    {0, false, nullptr},
};

void DecoderCmdExecutor::readBranch(bool& condition, bool& hasTarget, std::int32_t& target) {
    CodeReader& code = reader();
    // A branch is taken when no condition is given, but only with a target, so a jump without tag
    // 1 moves nowhere.
    condition = true;
    hasTarget = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            condition = code.evaluateBool();
        } else if (tag == 1) {
            target = code.evaluateInt();
            hasTarget = true;
        } else {
            // Unknown tags are still evaluated so the reader moves past their values.
            code.evaluateVoid();
        }
    }
}

void DecoderCmdExecutor::cmdEnd() {
    // The decoder stays ended: ending the command afterwards leaves the state alone.
    decoder().endScenario(1);
}

void DecoderCmdExecutor::cmdJump() {
    bool condition;
    bool hasTarget;
    std::int32_t target = 0;
    readBranch(condition, hasTarget, target);
    if (condition && hasTarget) {
        reader().setPosition(target);
    }
}

void DecoderCmdExecutor::cmdCall() {
    bool condition;
    bool hasTarget;
    std::int32_t target = 0;
    readBranch(condition, hasTarget, target);
    if (condition && hasTarget) {
        // The position after the arguments is pushed, so a return resumes just after the call.
        reader().pushReturnPosition(reader().position());
        reader().setPosition(target);
    }
}

void DecoderCmdExecutor::cmdReturn() {
    CodeReader& code = reader();
    bool condition = true;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            condition = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    if (!condition) {
        return;
    }
    std::vector<std::int32_t>& stack = code.callStack();
    if (!stack.empty()) {
        code.setPosition(stack.back());
        stack.pop_back();
        return;
    }
    // Returning from the outermost level ends the scenario.
    endHeldCommand(false);
}

void DecoderCmdExecutor::cmdPushReturnPositions() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            // Each tag 0 value is pushed in turn, so the last one given is returned to first.
            code.pushReturnPosition(code.evaluateInt());
        } else {
            code.evaluateVoid();
        }
    }
}

void DecoderCmdExecutor::cmdDropReturnPosition() {
    std::vector<std::int32_t>& stack = reader().callStack();
    // Dropping from an empty stack does nothing.
    if (!stack.empty()) {
        stack.pop_back();
    }
}

void DecoderCmdExecutor::cmdRunMode() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            // Keep running takes effect at the run loop's next check; the budget is clamped by
            // setRunBudget.
            decoder().setKeepRunning(code.evaluateBool());
        } else if (tag == 1) {
            decoder().setRunBudget(code.evaluateInt());
        } else {
            code.evaluateVoid();
        }
    }
}

} // namespace nov
