#pragma once

#include "enginecore/codecmdexecutor.h"
#include "platform/frame/timertask.h"

#include <cstdint>
#include <memory>

namespace nov {

class ExecSpeed;

// Command 60 holds the scenario for a number of milliseconds: the command stays in progress
// while a one-shot timer runs down. It pauses with the decoder, can be skipped when the
// scenario allows it, and is carried through save and load by the decoder.
//
// Arguments: tag 0 milliseconds (0), tag 1 wait even during fast forward (false), tag 2
// skippable (true). Saved command state: skippable byte, u64 nanoseconds left.
class WaitCmdExecutor : public CodeCmdExecutor, public kelp::core::TimerTask {
public:
    enum State : std::int32_t { kIdle = 0, kWaiting = 1, kPausedWait = 2 };
    static constexpr std::int32_t kCommandId = 60;

    explicit WaitCmdExecutor(std::shared_ptr<ExecSpeed> speed);

    std::int32_t commandId(std::int32_t index) override;
    void execute(std::int32_t id, CodeReader& reader, Decoder& decoder) override;
    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    // The timer ran down.
    void run() override;

    std::int32_t state() const { return state_; }
    bool isSkippable() const { return skippable_; }
    // Nanoseconds left: the stored value while paused, else the time until the timer is due.
    std::uint64_t remainingNs() const;

private:
    void finish();

    std::shared_ptr<ExecSpeed> speed_;
    std::int32_t state_ = kIdle;
    Decoder* decoder_ = nullptr;
    bool skippable_ = false;
    std::uint64_t remaining_ = 0;
};

} // namespace nov
