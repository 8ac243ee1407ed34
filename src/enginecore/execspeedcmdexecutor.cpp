/*
 * Carries the four execution-speed commands into ExecSpeed: each reads its tagged argument list to
 * the end, takes the tag-0 value, evaluates every other tag only for its side effects, and then
 * calls the state object or writes a boolean result.
 */
#include "enginecore/execspeedcmdexecutor.h"

#include "enginecore/execspeed.h"

#include <optional>

namespace nov {

// Each entry maps a command number to its handler; the entry with number 0 ends the table.
const CodeCmdEntry<ExecSpeedCmdExecutor> ExecSpeedCmdExecutor::kCommandTable[] = {
    {56, false, &ExecSpeedCmdExecutor::cmdAllowFastForward},
    {57, false, &ExecSpeedCmdExecutor::cmdSetCurrentMessage},
    {58, false, &ExecSpeedCmdExecutor::cmdQueryFastForward},
    {59, false, &ExecSpeedCmdExecutor::cmdQueryMessageRead},
    {0, false, nullptr},
};

ExecSpeedCmdExecutor::ExecSpeedCmdExecutor(std::shared_ptr<ExecSpeed> speed,
                                           std::shared_ptr<VariableManager> variables)
    : speed_(std::move(speed)), variables_(std::move(variables)) {}

void ExecSpeedCmdExecutor::cmdAllowFastForward() {
    CodeReader& code = reader();
    // Without a tag-0 argument the permission stays unchanged; a repeated tag 0 makes its last
    // value count.
    std::optional<bool> allowed;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            allowed = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    if (allowed) {
        speed_->setPermitted(*allowed);
    }
}

void ExecSpeedCmdExecutor::cmdSetCurrentMessage() {
    CodeReader& code = reader();
    // -1 also stands for a missing argument, so a command that announces -1 changes nothing.
    std::int32_t id = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (id != -1) {
        speed_->setCurrentMessageId(id);
    }
}

std::optional<drovm::ElementRef> ExecSpeedCmdExecutor::readTarget() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else {
            code.evaluateVoid();
        }
    }
    return target;
}

// A command without a tag-0 reference still reads all its arguments but stores nothing.
void ExecSpeedCmdExecutor::cmdQueryFastForward() {
    if (auto target = readTarget()) {
        target->setBool(speed_->isFastForwarding());
    }
}

// Reports the read bit of the message announced by command 57, and false while no message is
// current.
void ExecSpeedCmdExecutor::cmdQueryMessageRead() {
    if (auto target = readTarget()) {
        target->setBool(speed_->isCurrentMessageRead());
    }
}

} // namespace nov
