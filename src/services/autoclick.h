#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/usercmd.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/timertask.h"
#include "scenario/contextholder.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/textservices.h"
#include "text/textarea/textwaitmarkparams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nov {

class AudioManager;
class AutoClickManager;
class LayerManager;
class PauseState;
class QelReader;
class TextWaitMarkManager;

// The countdown of the text phase as a wait-mark progress: elapsed x 10000 / total while the
// text time runs, else 0.
class AutoClickProgress : public TextWaitMarkProgress {
public:
    explicit AutoClickProgress(const AutoClickManager* manager) : manager_(manager) {}
    std::int32_t progress() const override;
    void detach() { manager_ = nullptr; }

private:
    const AutoClickManager* manager_;
};

// Auto click: ends click waits by itself. When a click wait begins with auto click on, it
// measures the text given since the last measurement and waits per-character wait x
// max(characters, 4) + 100 x (lines + 2) ms on a 33 ms tick (the text phase); then, while one of
// the scenario's voice sounds plays, until it ends (the voice phase) and 200 ms more (the
// tail); then it ends the wait as a click would.
//
// Changes of the enabled flag post a ChangeEvent {this, what 1, value 1 or 0} to the change
// listeners.
//
// Record "ACMC" (little-endian): tag, u32 n (at most 100) voice sound ids as i32, a byte 1 when
// there is a wait-mark manager, then the text-phase and voice-phase mark records ("TWMS").
class AutoClickManager : public ClickCmdHook, public kelp::core::TimerTask, public ContextHolder {
public:
    enum State : std::int32_t { kIdle = 0, kTextPhase = 1, kVoicePhase = 2, kTail = 3 };
    static constexpr std::uint32_t kTickMs = 33;
    static constexpr std::uint32_t kTailMs = 200;
    static constexpr std::size_t kMaxVoices = 100;
    static constexpr std::int32_t kChangeEnabled = 1;

    explicit AutoClickManager(const QelReader* resources);
    ~AutoClickManager();
    AutoClickManager(const AutoClickManager&) = delete;
    AutoClickManager& operator=(const AutoClickManager&) = delete;

    // ---- collaborators (any may be absent)
    void setAudioManager(AudioManager* audio) { audio_ = audio; }
    void setLayerManager(LayerManager* layers) { layers_ = layers; }
    void setWaitMarkManager(TextWaitMarkManager* marks) { marks_ = marks; }
    // While the game is paused (a window over it), the countdown holds.
    void setPauseState(const PauseState* pause) { pause_ = pause; }
    // Becomes a hook of the executor (leaving a previous one first).
    void setClickExecutor(ClickCmdExecutor* click);

    // ClickCmdHook
    void onClickWaitBegin() override;
    void onClickWaitEnd() override;

    bool isEnabled() const { return enabled_; }
    // Switches auto click; during a click wait it starts or stops waiting (the click executor
    // shows its own marks again when stopped), then tells the change listeners.
    void setEnabled(bool enabled);
    std::int32_t waitPerChar() const { return waitPerChar_; }
    void setWaitPerChar(std::int32_t ms) { waitPerChar_ = ms; }
    bool voiceWait() const { return voiceWait_; }
    void setVoiceWait(bool wait) { voiceWait_ = wait; }
    const std::vector<std::int32_t>& voices() const { return voices_; }
    void setVoices(std::vector<std::int32_t> ids);
    TextWaitMarkParams& textMarks() { return textMarks_; }
    TextWaitMarkParams& voiceMarks() { return voiceMarks_; }

    void addChangeListener(kelp::core::ChangeListener* listener);
    void removeChangeListener(kelp::core::ChangeListener* listener);

    // The characters given since the previous measurement (bounded by the characters shown)
    // and the display lines of every text area layer; remembers the appended count.
    void measureShownText(std::uint32_t* characters = nullptr, std::uint32_t* lines = nullptr);
    // Whether a listed voice sound plays (and voices are waited for).
    bool isVoicePlaying() const;

    std::int32_t state() const { return state_; }
    bool isClickWaitActive() const { return clickWaitActive_; }
    std::uint32_t elapsed() const { return elapsed_; }
    std::uint32_t total() const { return total_; }

    // TimerTask: one 33 ms step.
    void run() override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    void startWait();
    void stopWait();
    void enterTextPhase();
    void enterVoicePhase();
    void enterTailPhase();
    void fire();
    void postChange();

    const QelReader* resources_;
    ClickCmdExecutor* click_ = nullptr;
    AudioManager* audio_ = nullptr;
    LayerManager* layers_ = nullptr;
    TextWaitMarkManager* marks_ = nullptr;
    const PauseState* pause_ = nullptr;
    std::shared_ptr<AutoClickProgress> progress_;
    bool enabled_ = false;
    std::int32_t waitPerChar_ = 100;
    bool voiceWait_ = true;
    std::vector<std::int32_t> voices_;
    TextWaitMarkParams textMarks_;
    TextWaitMarkParams voiceMarks_;
    std::vector<kelp::core::ChangeListener*> listeners_;
    std::int32_t state_ = kIdle;
    bool clickWaitActive_ = false;
    std::uint32_t elapsed_ = 0;
    std::uint32_t total_ = 0;
    std::uint32_t appended_ = 0;
};

// Commands 104 (the voice sounds), 105 (auto click off) and 106 (the look of the marks).
class AutoClickCmdExecutor : public NoBlockCodeCmdExecutorImpl<AutoClickCmdExecutor> {
public:
    static const CodeCmdEntry<AutoClickCmdExecutor> kCommandTable[];
    explicit AutoClickCmdExecutor(std::shared_ptr<AutoClickManager> manager)
        : manager_(std::move(manager)) {}

private:
    void setVoiceIds();
    void disableAutoClick();
    void setMarkParams();

    std::shared_ptr<AutoClickManager> manager_;
};

// "AutoClickOn" (applicable while off), "AutoClickOff" and "AutoClickOffExclusive" (while
// on): they follow the manager's change events.
class UserCmdAutoClickSwitch : public UserCmd, public kelp::core::ChangeListener {
public:
    UserCmdAutoClickSwitch(std::string name, std::shared_ptr<AutoClickManager> manager, bool on,
                           std::int32_t group, bool exclusive);
    ~UserCmdAutoClickSwitch() override;
    void run() override;
    void onChange(const kelp::core::ChangeEvent& event) override;

private:
    void update(bool enabled);

    std::shared_ptr<AutoClickManager> manager_;
    bool on_;
    UserCmdDisabler disabler_;
};

class UserCmdAutoClickOn : public UserCmdAutoClickSwitch {
public:
    explicit UserCmdAutoClickOn(std::shared_ptr<AutoClickManager> manager)
        : UserCmdAutoClickSwitch("AutoClickOn", std::move(manager), true, 0, false) {}
};

class UserCmdAutoClickOff : public UserCmdAutoClickSwitch {
public:
    UserCmdAutoClickOff(std::string name, std::shared_ptr<AutoClickManager> manager,
                        std::int32_t group, bool exclusive)
        : UserCmdAutoClickSwitch(std::move(name), std::move(manager), false, group, exclusive) {}
};

// "AutoClickToggle": always applicable.
class UserCmdAutoClickToggle : public UserCmd {
public:
    explicit UserCmdAutoClickToggle(std::shared_ptr<AutoClickManager> manager)
        : UserCmd("AutoClickToggle"), manager_(std::move(manager)) {}
    void run() override;

private:
    std::shared_ptr<AutoClickManager> manager_;
};

} // namespace nov
