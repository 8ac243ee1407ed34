#pragma once

#include "enginecore/usercmd.h"
#include "platform/frame/eventmessage.h"
#include "screen/ref.h"
#include "ui/widgets/frame.h"

#include <cstdint>
#include <memory>

namespace kelp::core {
class Clipboard;
}
namespace kelp::imagecompo {
class InputableComponent;
}

namespace nov {

class AudioManager;
class MessageHistoryBuffer;
class MessageHistoryWindowRux;
class PauseState;
class QelReader;

// The "MessageHistory" user command: opens the history window over the UI root and pauses the
// game until it closes. The command runs while its window is open.
class UserCmdMsgHistRux : public UserCmd, public kelp::core::MemFunEventListener {
public:
    // The scenario's "UserCmdMsgHist" options.
    struct Options {
        bool copyEnabled = false;      // "CopyEnabled"
        std::int32_t volume = 10000;   // "AudioVolume"
        std::int32_t firstSoundId = 1; // "AudioObjectId"
        std::int32_t audioClass = 0;   // "AudioClassId": for voices without a class
        static Options fromScenario(const QelReader* reader);
    };

    UserCmdMsgHistRux(std::shared_ptr<MessageHistoryBuffer> buffer,
                      kelp::imagecompo::InputableComponent* uiRoot,
                      std::shared_ptr<PauseState> pauseState, std::shared_ptr<AudioManager> audio,
                      std::shared_ptr<kelp::core::Clipboard> clipboard, const Options& options);
    ~UserCmdMsgHistRux() override;

    void run() override;
    void onWindowClosed(const kelp::rux::FrameEvent& event);

    MessageHistoryWindowRux* window() const { return window_.get(); }
    const Options& options() const { return options_; }

private:
    void destroyWindow();

    kelp::imagecompo::Ref<MessageHistoryWindowRux> window_;
    std::shared_ptr<MessageHistoryBuffer> buffer_;
    kelp::imagecompo::InputableComponent* uiRoot_;
    std::shared_ptr<PauseState> pauseState_;
    std::shared_ptr<AudioManager> audio_;
    std::shared_ptr<kelp::core::Clipboard> clipboard_;
    Options options_;
};

} // namespace nov
