/*
 * Runs the scenario's sound commands. kCommandTable maps each command code to a handler, and each
 * handler reads tagged arguments from the code reader, acts on the shared AudioManager and calls
 * finishBlockingCommand. A handler evaluates every tag it does not use, so the reader moves past
 * each argument. Only the wait command can stay open. waitSound records the sound in waiting_,
 * waitId_ and waitSkippable_ and schedules this object as a repeating timer task. pollWait,
 * skipCommand and abortCommand all end the wait through endWait, and saveCommandState and
 * restartCommand carry the wait state in the same byte order.
 */
#include "engine/audiocmdexecutor.h"

#include "enginecore/execspeed.h"
#include "enginecore/idflagarguments.h"
#include "media/audio/audiomanager.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <optional>
#include <utility>
#include <vector>

namespace nov {

// The table ends with the entry of code 0 and a null handler.
const CodeCmdEntry<AudioCmdExecutor> AudioCmdExecutor::kCommandTable[] = {
    {272, false, &AudioCmdExecutor::onPlay},
    {273, false, &AudioCmdExecutor::onStop},
    {274, false, &AudioCmdExecutor::onLoad},
    {275, false, &AudioCmdExecutor::onRemove},
    {276, false, &AudioCmdExecutor::onPlayList},
    {277, false, &AudioCmdExecutor::onStopList},
    {278, false, &AudioCmdExecutor::onWait},
    {279, false, &AudioCmdExecutor::onSetProperties},
    {280, false, &AudioCmdExecutor::onFade},
    {281, false, &AudioCmdExecutor::onQuery},
    {0, false, nullptr},
};

namespace {

// Appends ids to a list of at most AudioCmdExecutor::kMaxListIds.
void appendId(std::vector<std::int32_t>& list, std::int32_t id) {
    // Ids beyond the cap are dropped without any report.
    if (list.size() < AudioCmdExecutor::kMaxListIds) {
        list.push_back(id);
    }
}

// Adds first..last inclusive and stops at the cap. The counter is 64-bit, so a range that ends at
// the largest int32 stops instead of wrapping. Example: 5 and 8 add 5, 6, 7, 8; 8 and 5 add
// nothing.
void appendRange(std::vector<std::int32_t>& list, std::int32_t first, std::int32_t last) {
    for (std::int64_t id = first; id <= last && list.size() < AudioCmdExecutor::kMaxListIds; ++id) {
        list.push_back(static_cast<std::int32_t>(id));
    }
}

// The ids of a list command: tag 0 adds one id, tag 2 opens a range that tag 3 closes (a close
// without an open range is read and ignored).
class IdListArguments {
public:
    // Reads the argument when its tag is one of the list's; false for any other tag.
    bool read(CodeReader& code, std::uint8_t tag) {
        switch (tag) {
        case 0:
            appendId(ids_, code.evaluateInt());
            return true;
        case 2:
            // A second opening tag before a close replaces the start.
            rangeStart_ = code.evaluateInt();
            rangeOpen_ = true;
            return true;
        case 3: {
            // The end is evaluated even without an open range, so the argument is still consumed.
            const std::int32_t end = code.evaluateInt();
            if (rangeOpen_) {
                appendRange(ids_, rangeStart_, end);
                rangeOpen_ = false;
            }
            return true;
        }
        default:
            return false;
        }
    }
    const std::vector<std::int32_t>& ids() const { return ids_; }

private:
    std::vector<std::int32_t> ids_;
    // An open id range: its start (GCC cannot follow an optional through the loop).
    bool rangeOpen_ = false;
    std::int32_t rangeStart_ = 0;
};

} // namespace

AudioCmdExecutor::AudioCmdExecutor(std::shared_ptr<ExecSpeed> speed,
                                   std::shared_ptr<AudioManager> audio,
                                   std::shared_ptr<VariableManager> variables)
    : audio_(std::move(audio)), speed_(std::move(speed)), variables_(std::move(variables)) {}

// Cancels the repeating poll so the timer no longer runs this object once it is destroyed.
AudioCmdExecutor::~AudioCmdExecutor() {
    cancel(this);
}

void AudioCmdExecutor::createFromArguments(bool play) {
    CodeReader& code = reader();
    std::int32_t id = 0;
    std::int32_t classIndex = 0;
    // -1 means no resource argument. Without tag 2 no sound is created, but the command still
    // finishes.
    std::int32_t resource = -1;
    bool release = true;
    std::int32_t volume = 10000;
    std::int32_t pan = 0;
    std::int32_t frequency = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            id = code.evaluateInt();
            break;
        case 1:
            classIndex = code.evaluateInt();
            break;
        case 2:
            resource = code.evaluateInt();
            break;
        case 3:
            // Only playing uses the release flag; loading evaluates and discards it so the reader
            // moves past it.
            if (play) {
                release = code.evaluateBool();
            } else {
                code.evaluateVoid();
            }
            break;
        case 4:
            volume = code.evaluateInt();
            break;
        case 5:
            pan = code.evaluateInt();
            break;
        case 6:
            frequency = code.evaluateInt();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    if (resource != -1) {
        audio_->createSound(id, classIndex, resource, volume, pan, frequency);
        if (play) {
            // The sound just created is looked up by its id and played from its start.
            if (auto sound = audio_->findSound(id)) {
                sound->play(true, release);
            }
        }
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onPlay() {
    createFromArguments(true);
}

void AudioCmdExecutor::onLoad() {
    createFromArguments(false);
}

void AudioCmdExecutor::onStop() {
    CodeReader& code = reader();
    std::int32_t id = 0;
    std::int32_t fade = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            fade = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // A fade of 0 removes the sound at once; any other value stops it with that fade. Without tag
    // 0 the id is 0.
    if (fade != 0) {
        audio_->stopSound(id, fade);
    } else {
        audio_->removeSound(id);
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onRemove() {
    CodeReader& code = reader();
    // An open id range: its start (GCC cannot follow an optional through the loop).
    bool rangeOpen = false;
    std::int32_t rangeStart = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        // The tags differ from those of the list commands: 0 removes one id, 1 opens a range and 2
        // closes it.
        if (tag == 0) {
            audio_->removeSound(code.evaluateInt());
        } else if (tag == 1) {
            rangeStart = code.evaluateInt();
            rangeOpen = true;
        } else if (tag == 2) {
            const std::int32_t end = code.evaluateInt();
            if (rangeOpen) {
                // Only ids that have a sound can be removed: the walk is over those.
                for (std::int32_t id : audio_->soundIds(rangeStart, end)) {
                    audio_->removeSound(id);
                }
                rangeOpen = false;
            }
        } else {
            code.evaluateVoid();
        }
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onPlayList() {
    CodeReader& code = reader();
    IdListArguments list;
    // Unlike the create-and-play command, the release flag defaults to false here; fromStart (tag
    // 4) defaults to true.
    bool release = false;
    bool fromStart = true;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (list.read(code, tag)) {
            continue;
        }
        if (tag == 1) {
            release = code.evaluateBool();
        } else if (tag == 4) {
            fromStart = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    for (std::int32_t id : list.ids()) {
        if (auto sound = audio_->findSound(id)) {
            sound->play(fromStart, release);
        }
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onStopList() {
    CodeReader& code = reader();
    IdListArguments list;
    std::int32_t fade = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (list.read(code, tag)) {
            continue;
        }
        if (tag == 1) {
            fade = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // Every listed id goes to stopSound, even with a fade of 0, whereas the single stop removes
    // the sound on 0.
    for (std::int32_t id : list.ids()) {
        audio_->stopSound(id, fade);
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onWait() {
    const IdFlagArguments a = readIdFlagArguments(reader(), true); // flag: the wait may be skipped
    // Without an id the command finishes at once and no wait starts.
    if (!a.id) {
        finishBlockingCommand();
        return;
    }
    waitSound(*a.id, a.flag);
}

// Returns true only when the wait stays open; in every other case the command is already finished.
// A skippable wait ends at once while the speed mode is not 0, and no wait starts for a missing or
// silent sound.
bool AudioCmdExecutor::waitSound(std::int32_t id, bool skippable) {
    if (speed_ && speed_->mode() != 0 && skippable) {
        finishBlockingCommand();
        return false;
    }
    auto sound = audio_->findSound(id);
    if (!sound || !sound->isPlaying()) {
        finishBlockingCommand();
        return false;
    }
    waiting_ = true;
    waitId_ = id;
    waitSkippable_ = skippable;
    // The first poll runs kPollMs from now, and then every kPollMs.
    scheduleRepeat(this, kPollMs, kPollMs);
    return true;
}

void AudioCmdExecutor::pollWait() {
    // A poll that finds no open wait cancels its own timer.
    if (!waiting_) {
        cancel(this);
        return;
    }
    auto sound = audio_->findSound(waitId_);
    if (!sound || !sound->isPlaying()) {
        endWait();
    }
}

void AudioCmdExecutor::endWait() {
    if (!waiting_) {
        return;
    }
    // waiting_ is cleared first, so a later call from a poll, skip or abort returns early and the
    // command is finished only once.
    waiting_ = false;
    cancel(this);
    finishBlockingCommand();
}

void AudioCmdExecutor::skipCommand() {
    // Only a skippable wait yields to a skip; abort ends any wait.
    if (waiting_ && waitSkippable_) {
        endWait();
    }
}

void AudioCmdExecutor::abortCommand() {
    if (waiting_) {
        endWait();
    }
}

void AudioCmdExecutor::saveCommandState(kelp::io::OutputStream& out) {
    // Written whether or not a wait is open; restartCommand reads the id and then the flag back in
    // this order.
    writeU32(out, static_cast<std::uint32_t>(waitId_));
    writeU8(out, waitSkippable_ ? 1 : 0);
}

void AudioCmdExecutor::restartCommand(kelp::io::InputStream& in, std::int32_t /*id*/,
                                      CodeReader& reader, Decoder& decoder, bool paused) {
    const auto id = static_cast<std::int32_t>(kelp::io::readU32(in));
    const bool skippable = kelp::io::readU8(in) != 0;
    // The reader and decoder are held before waitSound, which can finish the command at once when
    // the sound no longer plays.
    hold(&reader, &decoder);
    // Pausing applies only when the wait is really open again.
    if (waitSound(id, skippable) && paused) {
        pauseCommand();
    }
}

void AudioCmdExecutor::onSetProperties() {
    CodeReader& code = reader();
    std::int32_t id = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> properties;
    std::vector<bool> conditions;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag >= 1 && tag <= 3) {
            properties.emplace_back(tag - 1, code.evaluateInt());
        } else if (tag >= 16 && tag <= 23) {
            properties.emplace_back(tag - 16, code.evaluateInt());
        } else if (tag == 4) {
            // Conditions pair with properties by position: the i-th tag 4 gates the i-th property,
            // and a property without its own condition is applied.
            conditions.push_back(code.evaluateBool());
        } else {
            code.evaluateVoid();
        }
    }
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (i < conditions.size() && !conditions[i]) {
            continue;
        }
        auto sound = audio_->findSound(id);
        if (!sound) {
            continue;
        }
        const auto [property, value] = properties[i];
        // Volume is set with a fade of 0. Properties 3, 4, 6 and 7 are read but change nothing.
        switch (property) {
        case 0:
            sound->setVolume(value, 0);
            break;
        case 1:
            sound->setPan(value);
            break;
        case 2:
            sound->setFrequency(value);
            break;
        case 5:
            sound->setPosition(value);
            break;
        default:
            break;
        }
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onFade() {
    CodeReader& code = reader();
    std::int32_t id = 0;
    // Without tag 1 the target volume is 10000.
    std::int32_t volume = 10000;
    std::int32_t fade = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            volume = code.evaluateInt();
        } else if (tag == 2) {
            fade = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    if (auto sound = audio_->findSound(id)) {
        sound->setVolume(volume, fade);
    }
    finishBlockingCommand();
}

void AudioCmdExecutor::onQuery() {
    CodeReader& code = reader();
    std::optional<std::int32_t> id;
    std::optional<drovm::ElementRef> exists;
    std::vector<std::pair<std::int32_t, drovm::ElementRef>> queries;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            id = code.evaluateInt();
        } else if (tag == 1) {
            // Tags 1 and 16..23 name variables to write into, so they are read as references
            // rather than evaluated.
            exists.emplace(code.readReference());
        } else if (tag >= 16 && tag <= 23) {
            queries.emplace_back(tag - 16, code.readReference());
        } else {
            code.evaluateVoid();
        }
    }
    // Without an id no variable is written, even when references were given.
    if (id) {
        if (exists) {
            exists->setBool(audio_->findSound(*id) != nullptr);
        }
        for (auto& [query, target] : queries) {
            // Tag 16 + n asks querySound for query n; for example, tag 18 is query 2.
            target.setInt(audio_->querySound(*id, query));
        }
    }
    finishBlockingCommand();
}

} // namespace nov
