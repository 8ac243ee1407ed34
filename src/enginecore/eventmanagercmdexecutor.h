#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>

namespace nov {

class EventManager;

// Commands of the event loop:
//   432  waits for events (blocks; its arguments are skipped unread);
//   433  tag 0 exit flag (true): ends the loop when the code next returns into 432;
//   434  tag 0 key: removes that handler; tag 1 true: removes every handler; tag 2 lower key,
//        then tag 3 upper key: removes the keys of that range (both inclusive);
//   435  tag 0, repeatable: the variables that receive the parameters of handled events.
// A waiting 432 is not skipped by fast forward, saves no state of its own and is rebuilt after
// a load from the manager's record.
class EventManagerCmdExecutor : public CodeCmdExecutorImpl<EventManagerCmdExecutor> {
public:
    static const CodeCmdEntry<EventManagerCmdExecutor> kCommandTable[];

    explicit EventManagerCmdExecutor(std::shared_ptr<EventManager> manager);

    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override {}
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

private:
    void cmdWait();
    void cmdExit();
    void cmdRemoveHandlers();
    void cmdSetResultVariables();

    std::shared_ptr<EventManager> manager_;
};

} // namespace nov
