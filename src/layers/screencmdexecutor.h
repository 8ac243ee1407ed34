#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>

namespace nov {

class ExecSpeed;
class ScreenArea;

// Commands 144 (fade the screen in from black or white) and 145 (fade it out to the colour).
// A fade blocks the decoder until it ends; under fast forward it happens at once.
//   tag 0: duration in ms (default 1000)
//   tag 1: colour selector: 144 gives black for 0 or more and white below 0, 145 the reverse;
//          without it the colour is black
class ScreenCmdExecutor : public CodeCmdExecutorImpl<ScreenCmdExecutor> {
public:
    static const CodeCmdEntry<ScreenCmdExecutor> kCommandTable[];
    static constexpr int32_t kFadeIn = 144;
    static constexpr int32_t kFadeOut = 145;
    static constexpr int32_t kDefaultDuration = 1000;

    ScreenCmdExecutor(ScreenArea* screenArea, std::shared_ptr<ExecSpeed> speed);
    ~ScreenCmdExecutor() override;

    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override;
    void abortCommand() override;
    // Writes nothing while a fade is awaited; kelp::io::IOException otherwise.
    void saveCommandState(kelp::io::OutputStream& out) override;
    // A fade that ran when the game was saved is not run again: the command ends at once.
    void restartCommand(kelp::io::InputStream& in, int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    bool isWaiting() const { return waiting_; }

private:
    void fadeIn();
    void fadeOut();
    void runFade(bool in);
    void endOfFade();
    bool screenIsTarget() const;

    ScreenArea* screenArea_;
    std::shared_ptr<ExecSpeed> speed_;
    bool waiting_ = false;
    // Cleared on destruction so that a completion callback left with the effector does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nov
