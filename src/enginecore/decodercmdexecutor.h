#pragma once

#include "enginecore/codecmdexecutor.h"

namespace nov {

// The commands that steer the decoder: 1 end, 2 jump, 3 call, 4 return, 5 push return
// positions, 6 drop a return position, 7 run mode. Code positions are absolute offsets into the
// scenario code. Every command ends at once.
class DecoderCmdExecutor : public NoBlockCodeCmdExecutorImpl<DecoderCmdExecutor> {
public:
    static const CodeCmdEntry<DecoderCmdExecutor> kCommandTable[];

private:
    void cmdEnd();
    void cmdJump();
    void cmdCall();
    void cmdReturn();
    void cmdPushReturnPositions();
    void cmdDropReturnPosition();
    void cmdRunMode();

    // Reads tag 0 (a condition, true when absent) and tag 1 (a target) until the list ends.
    void readBranch(bool& condition, bool& hasTarget, std::int32_t& target);
};

} // namespace nov
