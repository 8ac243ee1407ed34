/*
 * Runs auto click. The click executor's hook calls start and stop a countdown whose length comes
 * from measuring the text areas. The timer's repeated run moves the countdown through the text,
 * voice and tail phases, and fire ends the click wait through the executor. Only the enabled flag
 * is broadcast, as posted change events that the switch user commands follow to make themselves
 * applicable or not. save and load keep the voice ids and mark parameters, which scenario commands
 * 104 to 106 also set. AutoClickProgress reads the manager's elapsed and total so the text-phase
 * marks can follow the countdown.
 */
#include "services/autoclick.h"

#include "enginecore/pausestate.h"
#include "layers/layermanager.h"
#include "media/audio/audiomanager.h"
#include "platform/frame/messagepump.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "text/layout/textlayout.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textwaitmark.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace nov {

namespace {

// The record's four-byte tag: save writes it first and load compares it before reading anything
// else.
constexpr char kTag[4] = {'A', 'C', 'M', 'C'};

} // namespace

std::int32_t AutoClickProgress::progress() const {
    // The zero total check also keeps the division below from dividing by zero. A detached
    // progress has a null manager and reports 0.
    if (manager_ == nullptr || manager_->state() != AutoClickManager::kTextPhase ||
        manager_->total() == 0) {
        return 0;
    }
    // Widened to 64 bits because elapsed x 10000 overflows 32 bits once elapsed passes about 429
    // seconds. Example: elapsed 330 of total 1000 gives 3300; once elapsed passes total the min
    // caps the result at 10000.
    const std::uint64_t value = std::uint64_t(manager_->elapsed()) * 10000 / manager_->total();
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, 10000));
}

AutoClickManager::AutoClickManager(const QelReader* resources)
    : resources_(resources), progress_(std::make_shared<AutoClickProgress>(this)) {}

AutoClickManager::~AutoClickManager() {
    // The progress is shared with the mark manager, so a copy held there may outlive this manager;
    // detaching makes it report 0 instead of reading a destroyed object.
    progress_->detach();
    if (click_ != nullptr) {
        click_->removeClickCmdHook(this);
    }
}

void AutoClickManager::setClickExecutor(ClickCmdExecutor* click) {
    // Unhooking from the old executor before hooking into the new one keeps the manager in at most
    // one executor; passing null only unhooks.
    if (click_ != nullptr) {
        click_->removeClickCmdHook(this);
    }
    click_ = click;
    if (click_ != nullptr) {
        click_->addClickCmdHook(this);
    }
}

void AutoClickManager::onClickWaitBegin() {
    startWait();
    // Recorded even while auto click is off, so setEnabled can start the countdown if auto click
    // is enabled later during the same wait.
    clickWaitActive_ = true;
}

void AutoClickManager::onClickWaitEnd() {
    stopWait();
    clickWaitActive_ = false;
}

void AutoClickManager::setEnabled(bool enabled) {
    // An unchanged value returns early and posts no change event.
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (clickWaitActive_) {
        if (enabled) {
            startWait();
        } else {
            stopWait();
            if (click_ != nullptr) {
                click_->showWaitMarksIfClickWaiting();
            }
        }
    }
    // Listeners hear of the change only after the countdown has been started or stopped.
    postChange();
}

void AutoClickManager::setVoices(std::vector<std::int32_t> ids) {
    if (ids.size() > kMaxVoices) {
        // Extra ids are dropped rather than rejected: only the first 100 are kept.
        ids.resize(kMaxVoices);
    }
    voices_ = std::move(ids);
}

void AutoClickManager::addChangeListener(kelp::core::ChangeListener* listener) {
    // Null and duplicate listeners are ignored, so each listener gets one message per change.
    // Removal erases every occurrence and does nothing for an unknown listener.
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void AutoClickManager::removeChangeListener(kelp::core::ChangeListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void AutoClickManager::postChange() {
    kelp::core::ChangeEvent event;
    event.source = this;
    event.what = kChangeEnabled;
    event.value = enabled_ ? 1 : 0;
    for (kelp::core::ChangeListener* listener : listeners_) {
        // Posted through the message pump instead of being called directly, so each listener
        // receives its own copy of the event later.
        kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(listener, event);
    }
}

void AutoClickManager::measureShownText(std::uint32_t* characters, std::uint32_t* lines) {
    std::uint64_t total = 0;
    std::uint64_t extraLines = 0;
    std::uint64_t appended = 0;
    if (layers_ != nullptr) {
        std::vector<std::int32_t> ids =
            layers_->findLayerIdsByType(textarealayer::TextAreaLayer::kTypeName);
        // Sorting makes the layers be visited in id order, whatever order the layer manager
        // returns them in.
        std::sort(ids.begin(), ids.end());
        for (std::int32_t id : ids) {
            auto* area = dynamic_cast<textarealayer::TextAreaLayer*>(layers_->findLayer(id).get());
            if (area == nullptr) {
                continue;
            }
            // Negative counts count as zero, and layers that are not text areas are skipped.
            total += static_cast<std::uint32_t>(std::max(area->itemCount(), 0));
            const std::int32_t displayLines = kelp::textlayout::countDisplayLines(area->layouter());
            if (displayLines > 0) {
                // Each area adds its display lines minus one, so lines ends as 1 plus these
                // extras. Example: areas of 3 and 2 lines give 1 + 2 + 1 = 4.
                extraLines += static_cast<std::uint32_t>(displayLines - 1);
            }
            appended += static_cast<std::uint32_t>(std::max(area->appendedCount(), 0));
        }
    }
    const auto appended32 = static_cast<std::uint32_t>(appended);
    // When the appended count falls below the remembered one, fresh is 0 instead of wrapping
    // around, and the lower count becomes the new base. Example: remembered 120, now 150 gives 30;
    // now 40 gives 0 and remembers 40.
    const std::uint32_t fresh = appended32 >= appended_ ? appended32 - appended_ : 0;
    appended_ = appended32;
    if (characters != nullptr) {
        *characters = static_cast<std::uint32_t>(std::min<std::uint64_t>(fresh, total));
    }
    if (lines != nullptr) {
        *lines = static_cast<std::uint32_t>(std::min<std::uint64_t>(1 + extraLines, 0x7FFFFFFF));
    }
}

bool AutoClickManager::isVoicePlaying() const {
    // With voice waiting off, no audio manager, or an empty id list, this always reports false.
    if (!voiceWait_ || audio_ == nullptr) {
        return false;
    }
    for (std::int32_t id : voices_) {
        if (auto sound = audio_->findSound(id); sound && sound->isPlaying()) {
            return true;
        }
    }
    return false;
}

void AutoClickManager::startWait() {
    // The early return stops a repeated begin from restarting a countdown that already runs.
    if (!enabled_ || state_ != kIdle) {
        return;
    }
    std::uint32_t characters = 0;
    std::uint32_t lines = 0;
    measureShownText(&characters, &lines);
    const std::uint64_t perChar = static_cast<std::uint32_t>(std::max(waitPerChar_, 0));
    // Fewer than 4 characters count as 4, and a negative per-character wait counts as 0. Example:
    // 100 ms per character with 10 characters and 2 lines gives 1000 + 400 = 1400 ms; 0 characters
    // with 1 line gives 400 + 300 = 700 ms.
    const std::uint64_t wait =
        perChar * std::max<std::uint32_t>(characters, 4) + 100 * (std::uint64_t(lines) + 2);
    total_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(wait, 0xFFFFFFFFu));
    elapsed_ = 0;
    // If a voice already plays, the text time is skipped and the wait goes straight to the voice
    // phase.
    if (isVoicePlaying()) {
        enterVoicePhase();
    } else {
        enterTextPhase();
    }
}

void AutoClickManager::stopWait() {
    // The timer is cancelled only while a countdown runs; stopping while idle changes nothing.
    if (state_ != kIdle) {
        kelp::core::TimerTask::cancel(this);
        state_ = kIdle;
    }
}

void AutoClickManager::enterTextPhase() {
    state_ = kTextPhase;
    // The progress is passed with the marks so that they can follow the countdown. Marks appear
    // only when a mark manager exists and frames are set.
    if (marks_ != nullptr && !textMarks_.frames.empty()) {
        marks_->showMarks(textMarks_, progress_);
    }
    // Cancelling before scheduling leaves exactly one repeating tick, even when the phase is
    // entered again.
    kelp::core::TimerTask::cancel(this);
    kelp::core::TimerTask::scheduleRepeat(this, kTickMs, kTickMs);
}

void AutoClickManager::enterVoicePhase() {
    // Only idle or the text phase may enter this phase, so a repeated call during the voice phase
    // or the tail does nothing.
    if (state_ != kIdle && state_ != kTextPhase) {
        return;
    }
    if (marks_ != nullptr && !voiceMarks_.frames.empty()) {
        marks_->showMarks(voiceMarks_);
    }
    kelp::core::TimerTask::cancel(this);
    kelp::core::TimerTask::scheduleRepeat(this, kTickMs, kTickMs);
    state_ = kVoicePhase;
}

void AutoClickManager::enterTailPhase() {
    if (state_ != kVoicePhase) {
        return;
    }
    kelp::core::TimerTask::cancel(this);
    // Replaces the repeating tick with a single tick 200 ms later, and on that tick run fires.
    kelp::core::TimerTask::scheduleOnce(this, kTailMs);
    state_ = kTail;
}

void AutoClickManager::fire() {
    // Stopping first makes the countdown idle and its timer cancelled before the executor ends the
    // wait as a click.
    stopWait();
    if (click_ != nullptr) {
        click_->endClickWait(true);
    }
}

void AutoClickManager::run() {
    // While paused the tick returns before counting, so elapsed does not grow and the phase holds.
    if (pause_ != nullptr && pause_->isPaused()) {
        return;
    }
    elapsed_ += kTickMs;
    switch (state_) {
    case kTextPhase:
        // Checked on each tick. Example: with a total of 1400, tick 42 reaches 1386 and waits, and
        // tick 43 reaches 1419 and ends the text phase.
        if (elapsed_ < total_) {
            return;
        }
        if (isVoicePlaying()) {
            enterVoicePhase();
        } else {
            fire();
        }
        break;
    case kVoicePhase:
        // The voice phase polls on every tick until no listed voice plays.
        if (!isVoicePlaying()) {
            enterTailPhase();
        }
        break;
    case kTail:
        fire();
        break;
    default:
        break;
    }
}

bool AutoClickManager::reset() {
    stopWait();
    // The flag is cleared directly rather than through setEnabled, because stopWait has already
    // stopped the countdown. The per-character wait and the voice-wait flag are kept; reset always
    // returns true.
    if (enabled_) {
        enabled_ = false;
        if (clickWaitActive_ && click_ != nullptr) {
            click_->showWaitMarksIfClickWaiting();
        }
        postChange();
    }
    voices_.clear();
    textMarks_ = TextWaitMarkParams();
    voiceMarks_ = TextWaitMarkParams();
    return true;
}

void AutoClickManager::save(kelp::io::OutputStream& out) {
    out.write(kTag, 4);
    writeU32(out, static_cast<std::uint32_t>(voices_.size()));
    for (std::int32_t id : voices_) {
        writeI32(out, id);
    }
    // The mark records are written only when both the mark manager and the resources exist; the
    // flag byte tells load whether to expect them.
    const bool withMarks = marks_ != nullptr && resources_ != nullptr;
    writeU8(out, withMarks ? 1 : 0);
    if (withMarks) {
        textMarks_.save(out, *resources_);
        voiceMarks_.save(out, *resources_);
    }
}

bool AutoClickManager::load(kelp::io::InputStream& in) {
    // The list is cleared first, so a load that fails or stops partway leaves the list empty or
    // partial.
    voices_.clear();
    char tag[4];
    if (in.read(tag, 4) != 4) {
        throw kelp::io::IOFormatException();
    }
    if (std::memcmp(tag, kTag, 4) != 0) {
        return false;
    }
    const std::uint32_t count = kelp::io::readU32(in);
    // A count over 100 returns false without reading the ids.
    if (count > kMaxVoices) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        voices_.push_back(static_cast<std::int32_t>(kelp::io::readU32(in)));
    }
    const bool withMarks = kelp::io::readU8(in) != 0;
    if (withMarks) {
        // Saved marks that this manager cannot load make it return false, with the records left
        // unread.
        if (marks_ == nullptr || resources_ == nullptr) {
            return false;
        }
        // Both records are read into locals and assigned only after both loads return, so if the
        // second load throws, the current mark parameters stay unchanged.
        TextWaitMarkParams text = TextWaitMarkParams::load(in, *resources_);
        TextWaitMarkParams voice = TextWaitMarkParams::load(in, *resources_);
        textMarks_ = std::move(text);
        voiceMarks_ = std::move(voice);
    }
    return true;
}

// ---- commands 104-106

const CodeCmdEntry<AutoClickCmdExecutor> AutoClickCmdExecutor::kCommandTable[] = {
    {104, false, &AutoClickCmdExecutor::setVoiceIds},
    {105, true, &AutoClickCmdExecutor::disableAutoClick},
    {106, false, &AutoClickCmdExecutor::setMarkParams},
    {0, false, nullptr},
};

// Tag 0 sets a single id at once and tag 1 with true empties the list. Tag 2 ids are collected (at
// most 100) and set after all arguments, so they override tags 0 and 1 in the same command.
// Example: tags 2, 2, 0 with 5, 6, 7 set {7}, then {5, 6}. Unknown arguments are evaluated and
// discarded so the reader stays in step.
void AutoClickCmdExecutor::setVoiceIds() {
    CodeReader& code = reader();
    std::vector<std::int32_t> collected;
    bool anyCollected = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            manager_->setVoices({code.evaluateInt()});
        } else if (tag == 1) {
            if (code.evaluateBool()) {
                manager_->setVoices({});
            }
        } else if (tag == 2) {
            const std::int32_t id = code.evaluateInt();
            anyCollected = true;
            if (collected.size() < AutoClickManager::kMaxVoices) {
                collected.push_back(id);
            }
        } else {
            code.evaluateVoid();
        }
    }
    if (anyCollected) {
        manager_->setVoices(std::move(collected));
    }
}

void AutoClickCmdExecutor::disableAutoClick() {
    manager_->setEnabled(false);
}

void AutoClickCmdExecutor::setMarkParams() {
    CodeReader& code = reader();
    TextWaitMarkParams params;
    MarkPositionArgs position;
    // Tag 16 sets the duration for the frames that follow it. Example: 17 a, 16 5, 17 b gives
    // frame a the default duration and frame b 5.
    std::int32_t duration = TextWaitMarkParams::kDefaultFrameDuration;
    std::int32_t which = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (position.read(tag, code)) {
            continue;
        }
        switch (tag) {
        case 16:
            duration = code.evaluateInt();
            break;
        case 17:
            params.frames.push_back({code.evaluateInt(), duration});
            break;
        case 32:
            params.allTextAreas = code.evaluateBool();
            break;
        case 33:
            params.selectedTextArea = code.evaluateBool();
            break;
        case 34: {
            const std::int32_t id = code.evaluateInt();
            // Layer ids beyond the limit are ignored without error.
            if (params.layerIds.size() < TextWaitMarkParams::kMaxLayerIds) {
                params.addTargetLayerId(id);
            }
            break;
        }
        case 48:
            which = code.evaluateInt();
            break;
        case 49:
            params.followProgress = code.evaluateBool();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    // The position is applied after all arguments, so its effect does not depend on argument
    // order.
    position.apply(params);
    if (which == 0) {
        manager_->textMarks() = std::move(params);
    } else if (which == 1) {
        manager_->voiceMarks() = std::move(params);
    }
}

// ---- user commands

UserCmdAutoClickSwitch::UserCmdAutoClickSwitch(std::string name,
                                               std::shared_ptr<AutoClickManager> manager, bool on,
                                               std::int32_t group, bool exclusive)
    : UserCmd(std::move(name), group, exclusive), manager_(std::move(manager)), on_(on) {
    // Registers, then takes its applicability from the current state; without a manager the
    // command keeps its default state.
    if (manager_) {
        manager_->addChangeListener(this);
        update(manager_->isEnabled());
    }
}

UserCmdAutoClickSwitch::~UserCmdAutoClickSwitch() {
    // Unregisters so the manager keeps no pointer to a destroyed command.
    if (manager_) {
        manager_->removeChangeListener(this);
    }
}

void UserCmdAutoClickSwitch::update(bool enabled) {
    // "On" makes sense while auto click is off, the off commands while it is on.
    disabler_.setEnabled(this, enabled != on_);
}

void UserCmdAutoClickSwitch::onChange(const kelp::core::ChangeEvent& event) {
    if (event.what == AutoClickManager::kChangeEnabled) {
        // Uses the value carried by the event rather than reading the manager again.
        update(event.value != 0);
    }
}

void UserCmdAutoClickSwitch::run() {
    if (manager_) {
        manager_->setEnabled(on_);
    }
    // The command finishes successfully even when there is no manager.
    finish(true);
}

void UserCmdAutoClickToggle::run() {
    if (manager_) {
        manager_->setEnabled(!manager_->isEnabled());
    }
    finish(true);
}

} // namespace nov
