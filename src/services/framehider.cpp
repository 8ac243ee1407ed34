/*
 * Hides and shows a set of frame components as nested pairs. The hider counts hides and acts only
 * on the first hide and the matching final show, reporting completion to the caller's notify
 * object. The scenario drives it through an executor for commands 80–82. The executor records
 * frame layers by id, holds the decoder's blocking command until the hider reports, and saves and
 * restores visibility, user-command enablement and those ids. The "HideFrames" user command hides
 * the frames, shows a click catcher and pauses, then shows the frames and resumes once the catcher
 * closes. NovFrameHider changes visibility and notifies before hide or show returns, so callbacks
 * arrive inside those calls.
 */
#include "services/framehider.h"

#include "enginecore/execspeed.h"
#include "enginecore/pausestate.h"
#include "layers/layermanager.h"
#include "platform/io/streamreaders.h"
#include "platform/text/log.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <optional>

namespace nov {

using kelp::imagecompo::Component;
using kelp::imagecompo::ComponentHandle;

// Only a hide from count 0 acts. For hide, hide, show, show, the first hide and the last show act,
// and the middle two only adjust the count and return false.
bool FrameHider::hide(FrameHiderNotify* notify, bool immediate) {
    if (count_ != 0) {
        ++count_;
        return false;
    }
    count_ = 1;
    doHide(notify, immediate);
    return true;
}

bool FrameHider::show(FrameHiderNotify* notify, bool immediate) {
    // A show with no outstanding hide is logged and ignored, so the count never goes below 0.
    if (count_ <= 0) {
        kelp::core::log(3, "%s", "Frames shown without a hide to undo; ignored.");
        return false;
    }
    if (count_ != 1) {
        --count_;
        return false;
    }
    count_ = 0;
    doShow(notify, immediate);
    return true;
}

void NovFrameHider::dropDead() {
    // Drops handles whose component is gone, so duplicate checks and lookups see live frames only.
    frames_.erase(
        std::remove_if(frames_.begin(), frames_.end(), [](const auto& handle) { return !handle; }),
        frames_.end());
}

bool NovFrameHider::addFrame(Component* component) {
    dropDead();
    // Null and already-held components are refused with false.
    if (component == nullptr ||
        std::any_of(frames_.begin(), frames_.end(),
                    [component](const auto& h) { return h.refersTo(component); })) {
        return false;
    }
    frames_.emplace_back(component);
    return true;
}

bool NovFrameHider::removeFrame(Component* component) {
    dropDead();
    auto it = std::find_if(frames_.begin(), frames_.end(),
                           [component](const auto& h) { return h.refersTo(component); });
    // A null component or one not held returns false; dead handles were already dropped above.
    if (component == nullptr || it == frames_.end()) {
        return false;
    }
    frames_.erase(it);
    return true;
}

// Returns a copy of the live pointers, which doHide and doShow iterate instead of frames_ itself.
std::vector<Component*> NovFrameHider::frames() const {
    std::vector<Component*> live;
    for (const auto& handle : frames_) {
        if (Component* c = handle.get()) {
            live.push_back(c);
        }
    }
    return live;
}

void NovFrameHider::doHide(FrameHiderNotify* notify, bool /*immediate*/) {
    // Only frames whose visibility differs are changed; immediate is ignored, and the notify fires
    // before doHide returns.
    for (Component* frame : frames()) {
        if (frame->isVisible()) {
            // Reports the frame's area to its parent as it goes.
            frame->setVisible(false);
        }
    }
    if (notify != nullptr) {
        notify->onFramesHidden(*this);
    }
}

void NovFrameHider::doShow(FrameHiderNotify* notify, bool /*immediate*/) {
    for (Component* frame : frames()) {
        if (!frame->isVisible()) {
            frame->setVisible(true);
        }
    }
    if (notify != nullptr) {
        notify->onFramesShown(*this);
    }
}

// ---- commands 80-82

const CodeCmdEntry<FrameHiderCmdExecutor> FrameHiderCmdExecutor::kCommandTable[] = {
    {80, false, &FrameHiderCmdExecutor::configure},
    {81, true, &FrameHiderCmdExecutor::showFrames},
    {82, true, &FrameHiderCmdExecutor::hideFrames},
    {0, false, nullptr},
};

FrameHiderCmdExecutor::FrameHiderCmdExecutor(FrameHider& hider,
                                             std::shared_ptr<UserCmd> hideFramesCommand,
                                             ExecSpeed* speed, LayerManager* layers)
    : hider_(hider), hideFrames_(std::move(hideFramesCommand)), speed_(speed), layers_(layers) {
    // Listening for layer deletion lets recorded frames leave the hider when their layer is
    // deleted; the destructor unregisters.
    if (layers_ != nullptr) {
        layers_->addDeleteListener(this);
    }
}

FrameHiderCmdExecutor::~FrameHiderCmdExecutor() {
    if (layers_ != nullptr) {
        layers_->removeDeleteListener(this);
    }
}

bool FrameHiderCmdExecutor::fastForwarding() const {
    return speed_ != nullptr && speed_->isFastForwarding();
}

void FrameHiderCmdExecutor::endIfHeld() {
    // Without a current decoder there is no held command to end, so this does nothing.
    if (currentDecoder() != nullptr) {
        finishBlockingCommand();
    }
}

void FrameHiderCmdExecutor::addFrameLayer(std::int32_t id) {
    if (layers_ == nullptr) {
        return;
    }
    std::shared_ptr<ManagedLayer> layer = layers_->findLayer(id);
    Component* component = layer ? layer->getComponent() : nullptr;
    // The id is recorded only if the hider accepted the component and the id is new, so a
    // component already held as a frame adds no id.
    if (component != nullptr && hider_.addFrame(component) &&
        std::find(frameLayerIds_.begin(), frameLayerIds_.end(), id) == frameLayerIds_.end()) {
        frameLayerIds_.push_back(id);
    }
}

void FrameHiderCmdExecutor::removeFrameLayer(std::int32_t id, ManagedLayer* layer) {
    std::shared_ptr<ManagedLayer> found;
    // Script calls pass only an id, so the layer is looked up here; deletion callbacks supply the
    // layer directly.
    if (layer == nullptr && layers_ != nullptr) {
        found = layers_->findLayer(id);
        layer = found.get();
    }
    Component* component = layer != nullptr ? layer->getComponent() : nullptr;
    auto it = std::find(frameLayerIds_.begin(), frameLayerIds_.end(), id);
    // An unrecorded id changes nothing; a null component makes removeFrame return false
    // harmlessly.
    if (it != frameLayerIds_.end()) {
        frameLayerIds_.erase(it);
        hider_.removeFrame(component);
    }
}

void FrameHiderCmdExecutor::onLayerDeleted(std::int32_t id, ManagedLayer* layer) {
    removeFrameLayer(id, layer);
    // A component that outlived its recorded id (kept over a reset) leaves the frames too.
    if (layer != nullptr) {
        hider_.removeFrame(layer->getComponent());
    }
}

bool FrameHiderCmdExecutor::request(bool visible, bool immediate) {
    // framesVisible_ records the target state at once. waiting_ is raised before the call so a
    // notification made inside hide or show clears it. The result is true only while the change is
    // still pending; it is false when the call merely adjusted the nesting count.
    framesVisible_ = visible;
    waiting_ = true;
    const bool started = visible ? hider_.show(this, immediate) : hider_.hide(this, immediate);
    if (!started) {
        waiting_ = false;
    }
    return waiting_;
}

void FrameHiderCmdExecutor::applyUserCmdEnabled(bool enabled) {
    // Enablement applies to the "HideFrames" user command through this executor's disabler.
    userCmdEnabled_ = enabled;
    if (hideFrames_) {
        disabler_.setEnabled(hideFrames_.get(), enabled);
    }
}

void FrameHiderCmdExecutor::configure() {
    CodeReader& code = reader();
    std::optional<bool> visible;
    std::optional<bool> enabled;
    // Argument tags: 0 is visibility, 1 is user-command enablement, 2 adds a frame layer by id,
    // and 3 removes one. Any other tag is evaluated and discarded so the reader stays in step.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            visible = code.evaluateBool();
            break;
        case 1:
            enabled = code.evaluateBool();
            break;
        case 2:
            addFrameLayer(code.evaluateInt());
            break;
        case 3:
            removeFrameLayer(code.evaluateInt());
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    // Enablement is applied before visibility, and visibility is requested only when it differs
    // from the recorded state.
    if (enabled) {
        applyUserCmdEnabled(*enabled);
    }
    // Changes are immediate while fast forwarding.
    if (visible && *visible != framesVisible_ && request(*visible, fastForwarding())) {
        return; // ends when the hider is done
    }
    endIfHeld();
}

void FrameHiderCmdExecutor::showFrames() {
    if (!framesVisible_ && request(true, fastForwarding())) {
        return;
    }
    endIfHeld();
}

void FrameHiderCmdExecutor::hideFrames() {
    if (framesVisible_ && request(false, fastForwarding())) {
        return;
    }
    endIfHeld();
}

void FrameHiderCmdExecutor::onFramesHidden(FrameHider& /*hider*/) {
    // Serves both directions. Only a request still pending ends the held command.
    if (waiting_) {
        waiting_ = false;
        endIfHeld();
    }
}

void FrameHiderCmdExecutor::onFramesShown(FrameHider& hider) {
    onFramesHidden(hider);
}

void FrameHiderCmdExecutor::skipCommand() {
    // Skip and abort both ask the hider to finish its transition at once, and only while a request
    // is pending.
    if (waiting_) {
        hider_.finishNow();
    }
}

void FrameHiderCmdExecutor::abortCommand() {
    if (waiting_) {
        hider_.finishNow();
    }
}

void FrameHiderCmdExecutor::saveCommandState(kelp::io::OutputStream& /*out*/) {}

void FrameHiderCmdExecutor::restartCommand(kelp::io::InputStream& /*in*/, std::int32_t /*id*/,
                                           CodeReader& /*reader*/, Decoder& decoder,
                                           bool /*paused*/) {
    // A game saved while the frames were changing goes on after the command.
    decoder.endCommand(true);
}

// The frames become visible immediately, the user command is re-enabled, and the recorded ids are
// forgotten, though their components stay registered in the hider.
bool FrameHiderCmdExecutor::reset() {
    if (!framesVisible_) {
        request(true, true);
    }
    userCmdEnabled_ = true;
    disabler_.release();
    frameLayerIds_.clear();
    return true;
}

void FrameHiderCmdExecutor::save(kelp::io::OutputStream& out) {
    // Layout: u8 visible, u8 enabled, u32 count, then count i32 ids; load reads them in the same
    // order.
    writeU8(out, framesVisible_ ? 1 : 0);
    writeU8(out, userCmdEnabled_ ? 1 : 0);
    writeU32(out, static_cast<std::uint32_t>(frameLayerIds_.size()));
    for (std::int32_t id : frameLayerIds_) {
        writeI32(out, id);
    }
}

bool FrameHiderCmdExecutor::load(kelp::io::InputStream& in) {
    const bool visible = kelp::io::readU8(in) != 0;
    const bool enabled = kelp::io::readU8(in) != 0;
    // Restores visibility immediately, then enablement, then re-adds ids through layer lookup,
    // dropping ids whose layer no longer resolves.
    if (visible != framesVisible_) {
        request(visible, true);
    }
    applyUserCmdEnabled(enabled);
    const std::uint32_t count = kelp::io::readU32(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        addFrameLayer(static_cast<std::int32_t>(kelp::io::readU32(in)));
    }
    return true;
}

// ---- "HideFrames"

UserCmdHideFrames::UserCmdHideFrames(FrameHider& hider, PauseState& pause, bool messageVisible)
    : UserCmd("HideFrames"), hider_(hider), pause_(pause), messageVisible_(messageVisible) {}

void UserCmdHideFrames::run() {
    // With neither a catcher nor a factory, nothing can wait for the click, so the command fails.
    if (!catcher_ && !factory_) {
        finish(false);
        return;
    }
    messageStarted_ = false;
    // hidePending_ is set before hide so a notification made inside the call starts the message.
    hidePending_ = true;
    // False means the hide was nested under an earlier one; the count still grew, so the later
    // show only decrements it.
    if (!hider_.hide(this, false)) {
        hidePending_ = false; // the scenario hides them already
    }
    if (!catcher_) {
        catcher_ = factory_->create(*this, messageVisible_);
    }
    if (!catcher_) {
        // Nothing can wait for the click: the frames come back at once.
        if (!hider_.show(nullptr, false) && hidePending_) {
            hidePending_ = false;
        }
        finish(false);
        return;
    }
    catcher_->show();
    // When hiding has already finished or was nested, the message starts now; otherwise
    // onFramesHidden starts it.
    if (!hidePending_) {
        startMessage();
    }
    pause_.pause();
}

void UserCmdHideFrames::startMessage() {
    // Starts the message at most once per run, and only when the catcher has one.
    if (!messageStarted_ && catcher_ && catcher_->hasMessage()) {
        messageStarted_ = true;
        catcher_->startMessage();
    }
}

void UserCmdHideFrames::onFramesHidden(FrameHider& /*hider*/) {
    if (!hidePending_) {
        return;
    }
    hidePending_ = false;
    startMessage();
}

void UserCmdHideFrames::onClickCatcherClosed(ClickCatcher& catcher) {
    // Ignores closes from any other catcher and closes after the command has stopped running.
    if (&catcher != catcher_.get() || !isRunning()) {
        return;
    }
    // False means the scenario still holds a hide, so the command resumes and finishes here;
    // otherwise onFramesShown does both.
    if (!hider_.show(this, false)) {
        pause_.resume();
        finish(true);
    }
}

void UserCmdHideFrames::onFramesShown(FrameHider& /*hider*/) {
    pause_.resume();
    finish(true);
}

} // namespace nov
