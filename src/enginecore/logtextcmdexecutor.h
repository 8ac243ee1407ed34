#pragma once

#include "enginecore/codecmdexecutor.h"

namespace nov {

// The default executor while the player has no text area: it reads the message text, writes
// it to the log at level 4 and lets the scenario go on at once.
class LogTextCmdExecutor : public CodeCmdExecutor {
public:
    std::int32_t commandId(std::int32_t index) override { return index == 0 ? -1 : 0; }
    void execute(std::int32_t id, CodeReader& reader, Decoder& decoder) override;
    void pauseCommand() override {}
    void resumeCommand() override {}
    void skipCommand() override {}
    void abortCommand() override {}
    // Its text never stays in progress, so there is nothing to save or restart.
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;
};

} // namespace nov
