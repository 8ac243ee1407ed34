/*
 * Opens the message history as a user command. run pauses through the pause state when one is
 * given, replaces any earlier window with a new one wired to a voice player and the clipboard, and
 * shows it with focus. When that window reports its close, the pause is lifted, the command
 * finishes if still running, and the window is discarded. Options come from the scenario's
 * "UserCmdMsgHist" map.
 */
#include "services/history/usercmdmsghistrux.h"

#include "enginecore/pausestate.h"
#include "scenario/qelreader.h"
#include "services/history/messagehistorywindow.h"

namespace nov {

UserCmdMsgHistRux::Options UserCmdMsgHistRux::Options::fromScenario(const QelReader* reader) {
    Options o;
    QelOptionMapPtr map = QelReader::getOptionMap(reader, "UserCmdMsgHist");
    // Without the map every option keeps its default.
    if (!map) {
        return o;
    }
    // A key that is absent or not an integer gives the fallback; present values are narrowed to 32
    // bits.
    const auto read = [&](const char* key, std::int32_t fallback) {
        QelOptionIntegerPtr v = asInteger(QelOptionMap::find(key, map));
        return v ? std::int32_t(v->value()) : fallback;
    };
    o.copyEnabled = read("CopyEnabled", 0) != 0;
    o.volume = read("AudioVolume", o.volume);
    o.firstSoundId = read("AudioObjectId", o.firstSoundId);
    o.audioClass = read("AudioClassId", o.audioClass);
    return o;
}

UserCmdMsgHistRux::UserCmdMsgHistRux(std::shared_ptr<MessageHistoryBuffer> buffer,
                                     kelp::imagecompo::InputableComponent* uiRoot,
                                     std::shared_ptr<PauseState> pauseState,
                                     std::shared_ptr<AudioManager> audio,
                                     std::shared_ptr<kelp::core::Clipboard> clipboard,
                                     const Options& options)
    : UserCmd("MessageHistory"), buffer_(std::move(buffer)), uiRoot_(uiRoot),
      pauseState_(std::move(pauseState)), audio_(std::move(audio)),
      clipboard_(std::move(clipboard)), options_(options) {}

UserCmdMsgHistRux::~UserCmdMsgHistRux() {
    destroyWindow();
}

void UserCmdMsgHistRux::destroyWindow() {
    if (!window_) {
        return;
    }
    // window_ is emptied before the frame is discarded, so a close event reaching onWindowClosed
    // meanwhile stops at its first check.
    const kelp::imagecompo::Ref<MessageHistoryWindowRux> window = std::move(window_);
    kelp::rux::discardFrame(window.get());
}

void UserCmdMsgHistRux::run() {
    if (pauseState_) {
        pauseState_->pause();
    }
    // Only one window is kept; an earlier one is discarded before the new one is made.
    destroyWindow();
    window_ = kelp::imagecompo::makeComponent<MessageHistoryWindowRux>(uiRoot_, buffer_.get(),
                                                                       options_.copyEnabled);
    window_->setVoicePlayer(std::make_unique<MessageHistoryVoicePlayer>(
        audio_.get(), options_.audioClass, options_.firstSoundId, options_.volume));
    window_->box()->setClipboard(clipboard_.get());
    window_->addFrameListener(
        kelp::rux::FrameEventInvoker(this, &UserCmdMsgHistRux::onWindowClosed));
    window_->show(true);
}

void UserCmdMsgHistRux::onWindowClosed(const kelp::rux::FrameEvent& event) {
    // Close events from any frame but the current window are ignored.
    if (!window_ || event.frame != window_.get()) {
        return;
    }
    if (pauseState_) {
        pauseState_->resume();
    }
    if (isRunning()) {
        finish(true);
    }
    destroyWindow();
}

} // namespace nov
