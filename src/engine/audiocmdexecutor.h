#pragma once

#include "enginecore/codecmdexecutor.h"
#include "platform/frame/timertask.h"

#include <cstdint>
#include <memory>

namespace nov {

class AudioManager;
class ExecSpeed;
class VariableManager;

// The scenario's sound commands on the audio manager:
//   272 create and play a sound, 273 stop (or remove) one, 274 create one without playing it,
//   275 remove sounds by ids and id ranges, 276 play a list of sounds, 277 stop a list,
//   278 wait until a sound stops, 279 set volume, pan, frequency or position,
//   280 fade the volume, 281 read a sound's state into variables.
// Arguments are tagged; tag 255 ends the list and unknown tags are evaluated and dropped.
// Only 278 stays in progress: it polls every 50 ms, ends on fast forward or skip when
// skippable, and is saved as u32 sound id and a skippable byte.
class AudioCmdExecutor : public CodeCmdExecutorImpl<AudioCmdExecutor>,
                         public kelp::core::TimerTask {
public:
    static const CodeCmdEntry<AudioCmdExecutor> kCommandTable[];
    // Lists of 276 and 277 hold at most this many ids.
    static constexpr std::size_t kMaxListIds = 512;
    static constexpr std::uint32_t kPollMs = 50;

    AudioCmdExecutor(std::shared_ptr<ExecSpeed> speed, std::shared_ptr<AudioManager> audio,
                     std::shared_ptr<VariableManager> variables);
    ~AudioCmdExecutor() override;

    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    // The poll of a running wait.
    void run() override { pollWait(); }

    bool isWaiting() const { return waiting_; }
    std::int32_t waitSoundId() const { return waitId_; }
    bool isWaitSkippable() const { return waitSkippable_; }

private:
    void onPlay();
    void onStop();
    void onLoad();
    void onRemove();
    void onPlayList();
    void onStopList();
    void onWait();
    void onSetProperties();
    void onFade();
    void onQuery();

    bool waitSound(std::int32_t id, bool skippable);
    void pollWait();
    void endWait();
    void createFromArguments(bool play);

    std::shared_ptr<AudioManager> audio_;
    std::shared_ptr<ExecSpeed> speed_;
    std::shared_ptr<VariableManager> variables_;
    bool waiting_ = false;
    std::int32_t waitId_ = 0;
    bool waitSkippable_ = false;
};

} // namespace nov
