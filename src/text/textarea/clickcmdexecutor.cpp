/*
 * Runs the click-wait command (96) and keeps the wait-mark settings that commands 97 to 99 fill
 * from tagged arguments. A wait leaves idle in one of two ways. Normally it becomes a click wait:
 * it attaches mouse and key listeners, tells every registered hook and shows the marks. While the
 * execution speed fast-forwards with a positive wait time, it becomes a timed wait that a one-shot
 * timer ends. Input, the timer, skip and abort all go through endClickWait, which undoes that
 * setup and, when asked to resume, finishes the blocking command. A speed-mode change turns a
 * running timed wait into a click wait once fast forward stops.
 */
#include "text/textarea/clickcmdexecutor.h"

#include "enginecore/keycommandmaps.h"
#include "screen/inputablecomponent.h"
#include "text/textarea/textwaitmark.h"

#include <algorithm>

namespace nov {

using kelp::imagecompo::RoutedList;

bool keyEventMatchesCommand(KeyCommandMaps* maps, const kelp::imagecompo::KeyEvent& event,
                            const char* command) {
    if (maps == nullptr) {
        return false;
    }
    // The first field is 1 for a key-up and 0 for any other kind; the maps then list every command
    // bound to that event, and std::find compares each std::string with the C string by content.
    const KeyCommandEvent key{event.kind == kelp::imagecompo::kKeyUp ? 1 : 0, event.code,
                              static_cast<std::uint32_t>(event.modifiers)};
    const std::vector<std::string> names = maps->findCommandsForKeyEvent(key);
    return std::find(names.begin(), names.end(), command) != names.end();
}

// The frame list is cleared first, so each command replaces the frames rather than adding to them.
// Tag 0 sets the duration for every later tag-1 frame, so order matters: tags 1(a), 0(5), 1(b)
// give {a, default} and {b, 5}. Other tags are evaluated and discarded so the reader stays
// aligned.
void readMarkFrames(CodeReader& code, TextWaitMarkParams& params) {
    params.frames.clear();
    std::int32_t duration = TextWaitMarkParams::kDefaultFrameDuration;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            duration = code.evaluateInt();
        } else if (tag == 1) {
            params.frames.push_back({code.evaluateInt(), duration});
        } else {
            code.evaluateVoid();
        }
    }
}

// Returns true even when a range check drops the value, because the argument has been consumed.
// False means the argument is still unread, and the caller must skip it.
bool MarkPositionArgs::read(std::uint8_t tag, CodeReader& code) {
    switch (tag) {
    case 0:
        kind = code.evaluateInt();
        return true;
    case 1:
        x = code.evaluateInt();
        return true;
    case 2:
        y = code.evaluateInt();
        return true;
    case 3: {
        const std::int32_t v = code.evaluateInt();
        // Out-of-range values are read but ignored, leaving the default 2 (or the earlier value
        // from a repeated tag).
        if (v >= 0 && v <= TextWaitMarkParams::kMaxLineChoice) {
            line = v;
        }
        return true;
    }
    case 4: {
        const std::int32_t v = code.evaluateInt();
        if (v >= 0 && v <= TextWaitMarkParams::kMaxPlaceAlongLine) {
            along = v;
        }
        return true;
    }
    case 5:
        lineOffset = code.evaluateInt();
        return true;
    case 6:
        charOffset = code.evaluateInt();
        return true;
    default:
        return false;
    }
}

void MarkPositionArgs::apply(TextWaitMarkParams& params) const {
    // The kind stays -1 unless tag 0 gave 0 or 1, so a command without a valid kind leaves every
    // position field of params unchanged, even x and y that were read.
    if (kind != 0 && kind != 1) {
        return;
    }
    params.fixedPosition = kind == 0;
    params.positionX = x;
    params.positionY = y;
    params.lineChoice = line;
    params.placeAlongLine = along;
    params.lineOffset = lineOffset;
    params.charOffset = charOffset;
}

void readMarkPosition(CodeReader& code, TextWaitMarkParams& params) {
    // A fresh record means fields the command omits take the defaults, not the values params held
    // before.
    MarkPositionArgs position;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (!position.read(tag, code)) {
            code.evaluateVoid();
        }
    }
    position.apply(params);
}

// The defaults are all false, selected true and no ids, and each command overwrites all three
// target fields at once.
void readMarkTargets(CodeReader& code, TextWaitMarkParams& params) {
    bool all = false;
    bool selected = true;
    std::vector<std::int32_t> ids;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            all = code.evaluateBool();
        } else if (tag == 1) {
            selected = code.evaluateBool();
        } else if (tag == 2) {
            const std::int32_t id = code.evaluateInt();
            // Ids beyond kMaxLayerIds are still evaluated, so the reader advances, but they are
            // dropped.
            if (ids.size() < TextWaitMarkParams::kMaxLayerIds) {
                ids.push_back(id);
            }
        } else {
            code.evaluateVoid();
        }
    }
    params.allTextAreas = all;
    params.selectedTextArea = selected;
    params.layerIds = std::move(ids);
}

// Maps opcodes 96 to 99 to their handlers; the {0, false, nullptr} row ends the table.
const CodeCmdEntry<ClickCmdExecutor> ClickCmdExecutor::kCommandTable[] = {
    {96, true, &ClickCmdExecutor::cmdWaitClick},
    {97, false, &ClickCmdExecutor::cmdMarkFrames},
    {98, false, &ClickCmdExecutor::cmdMarkPosition},
    {99, false, &ClickCmdExecutor::cmdMarkTargets},
    {0, false, nullptr},
};

ClickCmdExecutor::ClickCmdExecutor(kelp::imagecompo::InputableComponent* screenArea,
                                   std::shared_ptr<ExecSpeed> execSpeed,
                                   std::shared_ptr<TextWaitMarkManager> marks,
                                   const QelReader* resources, KeyCommandMaps* keyMaps)
    : screenArea_(screenArea), execSpeed_(std::move(execSpeed)), marks_(std::move(marks)),
      resources_(resources), keyMaps_(keyMaps) {}

ClickCmdExecutor::~ClickCmdExecutor() {
    // Cancelling the timer and removing both listener kinds covers everything either wait state
    // can leave registered.
    kelp::core::TimerTask::cancel(this);
    removeInputListeners();
    if (execSpeed_) {
        execSpeed_->removeListener(this);
    }
}

void ClickCmdExecutor::addInputListeners() {
    if (screenArea_ != nullptr) {
        screenArea_->addRoutedListener(RoutedList::LeftButtonDown, this);
        screenArea_->addKeyListener(this);
    }
}

void ClickCmdExecutor::removeInputListeners() {
    if (screenArea_ != nullptr) {
        screenArea_->removeKeyListener(this);
        screenArea_->removeRoutedListener(RoutedList::LeftButtonDown, this);
    }
}

// Returns false when a wait is already running, or when fast forward gives a wait time of zero or
// less. The callers then finish the command themselves, so the scenario never stalls.
bool ClickCmdExecutor::beginClickWait(bool paused) {
    if (state_ != kIdle) {
        return false;
    }
    if (execSpeed_ && execSpeed_->isFastForwarding()) {
        const std::int32_t delay = execSpeed_->getWaitTime();
        if (delay <= 0) {
            return false;
        }
        state_ = kTimedWait;
        paused_ = paused;
        addInputListeners();
        execSpeed_->addListener(this);
        kelp::core::TimerTask::scheduleOnce(this, static_cast<std::uint32_t>(delay));
        return true;
    }
    state_ = kWaitingForClick;
    paused_ = paused;
    addInputListeners();
    // Iterates over a copy so a hook that adds or removes hooks during its callback cannot
    // invalidate the loop.
    for (ClickCmdHook* hook : std::vector<ClickCmdHook*>(hooks_)) {
        hook->onClickWaitBegin();
    }
    // A hook may already have ended the wait from onClickWaitBegin, for example through the public
    // endClickWait; the state check then keeps the marks hidden.
    if (marks_ && !marks_->isShown() && state_ == kWaitingForClick) {
        marks_->showMarks(params_);
    }
    return true;
}

void ClickCmdExecutor::endClickWait(bool resume) {
    // state_ is set to idle before anything else, so a nested endClickWait reached from
    // finishBlockingCommand or a hook does nothing.
    if (state_ == kWaitingForClick) {
        state_ = kIdle;
        if (resume) {
            finishBlockingCommand();
        }
        removeInputListeners();
        for (ClickCmdHook* hook : std::vector<ClickCmdHook*>(hooks_)) {
            hook->onClickWaitEnd();
        }
        if (marks_) {
            marks_->hideMarks();
        }
    } else if (state_ == kTimedWait) {
        state_ = kIdle;
        if (resume) {
            finishBlockingCommand();
        }
        kelp::core::TimerTask::cancel(this);
        if (execSpeed_) {
            execSpeed_->removeListener(this);
        }
        removeInputListeners();
    }
}

void ClickCmdExecutor::resumeAsClickWait() {
    // Only acts on a timed wait once fast forward is off. It tears that wait down without
    // resuming, then starts a click wait with the same paused flag; if that refuses, the command
    // is finished so the scenario continues.
    if (state_ != kTimedWait || (execSpeed_ && execSpeed_->isFastForwarding())) {
        return;
    }
    endClickWait(false);
    if (!beginClickWait(paused_)) {
        finishBlockingCommand();
    }
}

void ClickCmdExecutor::showWaitMarksIfClickWaiting() {
    if (state_ == kWaitingForClick && marks_) {
        marks_->showMarks(params_);
    }
}

void ClickCmdExecutor::addClickCmdHook(ClickCmdHook* hook) {
    // Null and duplicate hooks are ignored, so each hook is told once per wait.
    if (hook != nullptr && std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) {
        hooks_.push_back(hook);
    }
}

void ClickCmdExecutor::removeClickCmdHook(ClickCmdHook* hook) {
    hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
}

void ClickCmdExecutor::cmdWaitClick() {
    // Reported before the wait begins, even when beginClickWait refuses and the command finishes
    // at once.
    decoder().noteReaderWait();
    if (!beginClickWait(false)) {
        finishBlockingCommand();
    }
}

void ClickCmdExecutor::cmdMarkFrames() {
    readMarkFrames(reader(), params_);
    finishBlockingCommand();
}

void ClickCmdExecutor::cmdMarkPosition() {
    readMarkPosition(reader(), params_);
    finishBlockingCommand();
}

void ClickCmdExecutor::cmdMarkTargets() {
    readMarkTargets(reader(), params_);
    finishBlockingCommand();
}

void ClickCmdExecutor::pauseCommand() {
    // paused_ only stops input from ending the wait. run() does not check it, so a timed wait
    // still ends when its timer fires.
    if (state_ != kIdle) {
        paused_ = true;
    }
}

void ClickCmdExecutor::resumeCommand() {
    if (state_ != kIdle) {
        paused_ = false;
    }
}

void ClickCmdExecutor::skipCommand() {
    // Skip and abort both end any wait and let the scenario continue.
    endClickWait(true);
}

void ClickCmdExecutor::abortCommand() {
    endClickWait(true);
}

// No per-command state is written; restartCommand reads nothing from the stream and always begins
// a new wait.
void ClickCmdExecutor::saveCommandState(kelp::io::OutputStream& /*out*/) {}

void ClickCmdExecutor::restartCommand(kelp::io::InputStream& /*in*/, std::int32_t /*id*/,
                                      CodeReader& reader, Decoder& decoder, bool paused) {
    hold(&reader, &decoder);
    // A wait that a load or rewind brings back asks the reader as much as one the code reached.
    decoder.noteReaderWait();
    if (!beginClickWait(paused)) {
        finishBlockingCommand();
    }
}

void ClickCmdExecutor::onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    // Clicks while paused or idle stay unhandled and pass on to other listeners.
    if (!paused_ && state_ != kIdle) {
        endClickWait(true);
        args.handled = true;
    }
}

void ClickCmdExecutor::keyDown(const kelp::imagecompo::KeyEvent& event) {
    // The same test as handleKeyStroke, so the stroke that is claimed is exactly the one that ends
    // the wait.
    if (!paused_ && state_ != kIdle && keyEventMatchesCommand(keyMaps_, event, "Basic.Enter")) {
        endClickWait(true);
    }
}

bool ClickCmdExecutor::handleKeyStroke(const kelp::imagecompo::KeyEvent& event) {
    // Only the wait's own key: every other stroke goes on to the key commands (fast forward,
    // auto click...) that must work while the scenario waits for a click.
    return state_ != kIdle && !paused_ && keyEventMatchesCommand(keyMaps_, event, "Basic.Enter");
}

void ClickCmdExecutor::onExecSpeedModeChanged(const ExecSpeedEvent& /*event*/) {
    // Turning fast forward off during a timed wait switches to a click wait. Turning it on during
    // a click wait changes nothing until the next wait.
    if (state_ == kTimedWait && !(execSpeed_ && execSpeed_->isFastForwarding())) {
        resumeAsClickWait();
    }
}

void ClickCmdExecutor::onFastForwardAvailabilityChanged(const ExecSpeedEvent& /*event*/) {}

void ClickCmdExecutor::run() {
    // The timer fired, so the timed wait ends and the scenario resumes.
    if (state_ == kTimedWait) {
        endClickWait(true);
    }
}

bool ClickCmdExecutor::reset() {
    // Clears only the mark settings; a running wait keeps its state.
    params_ = TextWaitMarkParams();
    return true;
}

void ClickCmdExecutor::save(kelp::io::OutputStream& out) {
    // Only the mark settings are recorded, and they need the reader. Without it, save throws
    // IOException and load throws IOFormatException.
    if (resources_ == nullptr) {
        throw kelp::io::IOException();
    }
    params_.save(out, *resources_);
}

bool ClickCmdExecutor::load(kelp::io::InputStream& in) {
    if (resources_ == nullptr) {
        throw kelp::io::IOFormatException();
    }
    params_ = TextWaitMarkParams::load(in, *resources_);
    return true;
}

} // namespace nov
