#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/execspeed.h"
#include "platform/frame/timertask.h"
#include "scenario/contextholder.h"
#include "screen/inputevents.h"
#include "text/textarea/textwaitmarkparams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelp::imagecompo {
class InputableComponent;
}

namespace nov {

class KeyCommandMaps;
class QelReader;
class TextWaitMarkManager;

// Told when a click wait begins and ends (the auto-click service).
class ClickCmdHook {
public:
    virtual void onClickWaitBegin() = 0;
    virtual void onClickWaitEnd() = 0;

protected:
    ~ClickCmdHook() = default;
};

// The position arguments of a mark command, by tag: 0 the kind (0 at a fixed position, 1
// after the text; only these two apply the rest), 1 x, 2 y, 3 the line choice (0 to 4, else
// kept), 4 the place along the line (0 to 3, else kept), 5 the offset across the lines, 6 the
// offset along the line.
struct MarkPositionArgs {
    std::int32_t kind = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t line = 2;
    std::int32_t along = 0;
    std::int32_t lineOffset = 0;
    std::int32_t charOffset = 0;

    // Takes the argument of a position tag; false for any other tag (left unread).
    bool read(std::uint8_t tag, CodeReader& code);
    // Stores the position into params when the kind is 0 or 1.
    void apply(TextWaitMarkParams& params) const;
};

// Reads the mark frame, position and target commands shared by the click and select commands
// into a parameter record.
void readMarkFrames(CodeReader& code, TextWaitMarkParams& params);
void readMarkPosition(CodeReader& code, TextWaitMarkParams& params);
void readMarkTargets(CodeReader& code, TextWaitMarkParams& params);

// The click wait (96) and the click-wait mark settings (97 frames, 98 position, 99 target
// layers). The wait ends on a left click in the screen area, a key bound to "Basic.Enter",
// the auto-click service, a skip or an abort; under fast forward it is a short timed wait.
//
// Record: the mark parameters ("TWMS").
class ClickCmdExecutor : public CodeCmdExecutorImpl<ClickCmdExecutor>,
                         public kelp::imagecompo::RoutedMouseEventListener,
                         public kelp::imagecompo::KeyListener,
                         public ContextHolder,
                         public ExecSpeedListener,
                         public kelp::core::TimerTask {
public:
    static const CodeCmdEntry<ClickCmdExecutor> kCommandTable[];
    enum State : std::int32_t { kIdle = 0, kWaitingForClick = 1, kTimedWait = 2 };

    ClickCmdExecutor(kelp::imagecompo::InputableComponent* screenArea,
                     std::shared_ptr<ExecSpeed> execSpeed,
                     std::shared_ptr<TextWaitMarkManager> marks, const QelReader* resources,
                     KeyCommandMaps* keyMaps);
    ~ClickCmdExecutor() override;

    // CodeCmdExecutor
    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    // Input
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;

    // ExecSpeedListener
    void onExecSpeedModeChanged(const ExecSpeedEvent& event) override;
    void onFastForwardAvailabilityChanged(const ExecSpeedEvent& event) override;

    // TimerTask: the timed wait is over.
    void run() override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    // For the auto-click service.
    bool beginClickWait(bool paused);
    void endClickWait(bool resume);
    void showWaitMarksIfClickWaiting();
    void addClickCmdHook(ClickCmdHook* hook);
    void removeClickCmdHook(ClickCmdHook* hook);

    std::int32_t state() const { return state_; }
    bool isPaused() const { return paused_; }
    const TextWaitMarkParams& markParams() const { return params_; }

private:
    void cmdWaitClick();
    void cmdMarkFrames();
    void cmdMarkPosition();
    void cmdMarkTargets();
    void resumeAsClickWait();
    void addInputListeners();
    void removeInputListeners();

    kelp::imagecompo::InputableComponent* screenArea_;
    std::shared_ptr<ExecSpeed> execSpeed_;
    std::shared_ptr<TextWaitMarkManager> marks_;
    const QelReader* resources_;
    KeyCommandMaps* keyMaps_;
    std::int32_t state_ = kIdle;
    bool paused_ = false;
    std::vector<ClickCmdHook*> hooks_;
    TextWaitMarkParams params_;
};

// Whether a key event is bound to the key command in the current map.
bool keyEventMatchesCommand(KeyCommandMaps* maps, const kelp::imagecompo::KeyEvent& event,
                            const char* command);

} // namespace nov
