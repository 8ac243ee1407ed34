#pragma once

#include "enginecore/codecmdexecutor.h"

#include <memory>
#include <optional>

namespace nov {

class ExecSpeed;
class VariableManager;

// The execution-speed commands: 56 allows or forbids fast forward, 57 announces the current
// message, 58 asks whether fast forward is on, 59 whether the current message was read before.
class ExecSpeedCmdExecutor : public NoBlockCodeCmdExecutorImpl<ExecSpeedCmdExecutor> {
public:
    static const CodeCmdEntry<ExecSpeedCmdExecutor> kCommandTable[];

    ExecSpeedCmdExecutor(std::shared_ptr<ExecSpeed> speed,
                         std::shared_ptr<VariableManager> variables);

private:
    void cmdAllowFastForward();
    void cmdSetCurrentMessage();
    void cmdQueryFastForward();
    void cmdQueryMessageRead();
    // Reads the list; the last tag-0 reference, if any.
    std::optional<drovm::ElementRef> readTarget();

    std::shared_ptr<ExecSpeed> speed_;
    std::shared_ptr<VariableManager> variables_;
};

} // namespace nov
