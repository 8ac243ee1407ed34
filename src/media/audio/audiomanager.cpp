/*
 * Keeps the scenario's sounds by id and a fixed table of sound classes. Each Sound holds a handle
 * on the owner's AudioPlayer only while it is active, and the classes' parent chains scale volumes
 * and can disable whole groups. Class switches and per-sound switches go through
 * updateClassStates, which opens or closes handles and drops finished one-shot sounds. A stop with
 * a fade lowers the volume and leaves the real stop to tick, which reschedules itself for the
 * nearest deadline. save and load carry each sound's resource name, flags and levels.
 */
#include "media/audio/audiomanager.h"

#include "media/audio/audioplayer.h"
#include "platform/text/log.h"
#include "platform/frame/nanoclock.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace nov {

namespace {

bool isClassIndex(std::int32_t index) {
    return index >= 0 && index < AudioManager::kClassCount;
}

// Keeps chained products inside the int32 range before the next multiplication.
std::int64_t saturate32(std::int64_t v) {
    return std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX);
}

} // namespace

// ---- Sound

Sound::Sound(AudioManager* owner, std::int32_t id, std::int32_t classIndex,
             std::int32_t resourceIndex, std::int32_t volume, std::int32_t pan,
             std::int32_t frequency)
    : owner_(owner), id_(id), classIndex_(classIndex), resourceIndex_(resourceIndex),
      volume_(volume), pan_(pan), frequency_(frequency) {
    // A sound whose class or any ancestor is disabled starts inactive with no handle. The player
    // only probes the resource, so the looping flag is known before any later open.
    if (isClassIndex(classIndex_) && !owner_->isClassEnabled(classIndex_)) {
        active_ = false;
        if (auto p = player()) {
            const ResourceEntry* entry =
                owner_->reader_ ? owner_->reader_->getResource(resourceIndex_) : nullptr;
            bool loops = false;
            if (owner_->reader_ && p->probe(*owner_->reader_, entry, &loops)) {
                loopsForever_ = loops;
            }
        }
    } else {
        active_ = true;
        open();
    }
}

Sound::~Sound() {
    closeHandle();
}

std::shared_ptr<AudioPlayer> Sound::player() const {
    return owner_->player_;
}

void Sound::open() {
    auto p = player();
    // Does nothing when a handle is already open, so a repeated activation keeps a single handle.
    if (!p || handle_ != -1 || !owner_->reader_) {
        return;
    }
    const ResourceEntry* entry = owner_->reader_->getResource(resourceIndex_);
    // The player may report whether the resource loops; the flag is kept only once a handle has
    // opened.
    bool loops = loopsForever_;
    handle_ = p->open(*owner_->reader_, entry, &loops);
    if (handle_ == -1) {
        return;
    }
    loopsForever_ = loops;
    p->setVolume(handle_, effectiveVolume());
    p->setPan(handle_, pan_);
    p->setFrequency(handle_, frequency_);
    // A loop that was playing when the sound went inactive restarts from the start on reopen,
    // while a one-shot sound stays silent.
    if (loopPlaying_) {
        bool ignored = false;
        p->play(handle_, true, &ignored);
    }
}

void Sound::closeHandle() {
    if (handle_ == -1) {
        return;
    }
    if (auto p = player()) {
        p->close(handle_);
    }
    handle_ = -1;
}

void Sound::play(bool fromStart, bool releaseWhenStopped) {
    bool loops = loopsForever_;
    if (auto p = player(); p && handle_ != -1) {
        p->play(handle_, fromStart, &loops);
    }
    releaseWhenStopped_ = releaseWhenStopped;
    // loopPlaying_ is recorded even without a handle, so an inactive sound told to loop starts
    // playing once open() runs.
    loopPlaying_ = loops;
}

void Sound::stop() {
    if (auto p = player(); p && handle_ != -1) {
        p->stop(handle_);
    }
    loopPlaying_ = false;
    // Also cancels a fade-out stop that tick would otherwise perform.
    stopPending_ = false;
    stopTime_ = 0;
}

void Sound::setVolume(std::int32_t volume, std::int32_t fadeMs) {
    // The raw level is kept here, and the player gets it scaled through the class chain.
    volume_ = volume;
    if (auto p = player(); p && handle_ != -1) {
        if (fadeMs > 0) {
            p->fadeVolume(handle_, effectiveVolume(), fadeMs);
        } else {
            p->setVolume(handle_, effectiveVolume());
        }
    }
}

void Sound::setPan(std::int32_t pan) {
    pan_ = pan;
    if (auto p = player(); p && handle_ != -1) {
        p->setPan(handle_, pan);
    }
}

void Sound::setFrequency(std::int32_t frequency) {
    frequency_ = frequency;
    if (auto p = player(); p && handle_ != -1) {
        p->setFrequency(handle_, frequency);
    }
}

void Sound::setPosition(std::int32_t frames) {
    if (auto p = player(); p && handle_ != -1) {
        p->setPosition(handle_, frames);
    }
}

bool Sound::isPlaying() const {
    auto p = player();
    return p && handle_ != -1 && p->isPlaying(handle_);
}

std::int32_t Sound::getPosition() const {
    auto p = player();
    return p && handle_ != -1 ? p->getPosition(handle_) : -1;
}

std::int32_t Sound::getLength() const {
    auto p = player();
    return p && handle_ != -1 ? p->getLength(handle_) : -1;
}

std::int32_t Sound::getSampleRate() const {
    auto p = player();
    return p && handle_ != -1 ? p->getSampleRate(handle_) : -1;
}

std::int32_t Sound::effectiveVolume() const {
    // Clamped to 0..10000 after class scaling. Example: a root class at 5000, its child at 8000
    // and a sound at 10000 in the child give 5000*8000/10000 = 4000, then 4000*10000/10000 = 4000.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(owner_->scaledVolume(classIndex_, volume_), 0, 10000));
}

void Sound::applyVolume() {
    if (auto p = player(); p && handle_ != -1) {
        p->setVolume(handle_, effectiveVolume());
    }
}

// ---- AudioManager

AudioManager::AudioManager(std::shared_ptr<QelReader> reader) : reader_(std::move(reader)) {}

AudioManager::~AudioManager() {
    cancel(this);
    // Each sound closes its handle on the player while the player is still here.
    sounds_.clear();
    player_.reset();
}

std::uint32_t AudioManager::nowMs() {
    // The value wraps every 2^32 ms. tick compares times by their signed difference, so a deadline
    // just past the wrap still counts as ahead.
    return static_cast<std::uint32_t>(kelp::core::getNanoTime() / 1'000'000);
}

void AudioManager::setPlayer(std::shared_ptr<AudioPlayer> player) {
    player_ = std::move(player);
}

AudioManager::SoundClass* AudioManager::getSoundClass(std::int32_t index) {
    return isClassIndex(index) ? &classes_[static_cast<std::size_t>(index)] : nullptr;
}

bool AudioManager::setClassParent(std::int32_t index, std::int32_t parent) {
    if (!isClassIndex(index) || !isClassIndex(parent) || index == parent) {
        return false;
    }
    // Walking up from the new parent must not come back to the class.
    std::int32_t at = parent;
    // Example: with 2 under 1, making 1 a child of 2 walks 2 and then 1, finds the class and
    // refuses. The step bound also ends any walk through bad data.
    for (int steps = 0; isClassIndex(at) && steps <= kClassCount; ++steps) {
        if (at == index) {
            return false;
        }
        at = classes_[static_cast<std::size_t>(at)].parent;
    }
    classes_[static_cast<std::size_t>(index)].parent = parent;
    return true;
}

// Enabled only if every class on the chain up to the root is enabled; an index outside the table
// counts as enabled.
bool AudioManager::isClassEnabled(std::int32_t index) const {
    std::int32_t at = index;
    // Parents form a forest; the walk is bounded all the same.
    for (int steps = 0; steps < kClassCount && isClassIndex(at); ++steps) {
        const SoundClass& c = classes_[static_cast<std::size_t>(at)];
        if (!c.enabled) {
            return false;
        }
        at = c.parent;
    }
    return true;
}

std::int32_t AudioManager::effectiveClassVolume(std::int32_t index) const {
    if (!isClassIndex(index)) {
        return 10000;
    }
    return static_cast<std::int32_t>(scaledVolume(index, 10000));
}

std::int64_t AudioManager::scaledVolume(std::int32_t classIndex, std::int64_t volume) const {
    if (!isClassIndex(classIndex)) {
        return volume;
    }
    // The chain runs from the class up to its root and is at most kClassCount long. The class
    // itself is valid, so the chain is never empty.
    std::int32_t chain[kClassCount];
    int length = 0;
    for (std::int32_t at = classIndex; isClassIndex(at) && length < kClassCount;
         at = classes_[static_cast<std::size_t>(at)].parent) {
        chain[length++] = at;
    }
    // From the root down: each class scales what its parent gives.
    std::int64_t v = classes_[static_cast<std::size_t>(chain[length - 1])].volume;
    for (int i = length - 2; i >= 0; --i) {
        v = saturate32(v * classes_[static_cast<std::size_t>(chain[i])].volume / 10000);
    }
    return saturate32(v * volume / 10000);
}

void AudioManager::setClassVolume(std::int32_t index, std::int32_t volume) {
    if (!isClassIndex(index)) {
        return;
    }
    classes_[static_cast<std::size_t>(index)].volume = volume;
    // Every sound is refreshed because any of them may have this class as an ancestor; the change
    // takes effect without a fade.
    for (auto& [id, sound] : sounds_) {
        sound->applyVolume();
    }
}

void AudioManager::setClassEnabled(std::int32_t index, bool enabled) {
    if (!isClassIndex(index)) {
        return;
    }
    classes_[static_cast<std::size_t>(index)].enabled = enabled;
    updateClassStates();
}

// The per-sound switch is kept apart from the class switches, and updateClassStates lets a sound
// be active only when both allow it.
void AudioManager::setClassSoundsEnabled(std::int32_t classIndex, bool enabled) {
    for (auto& [id, sound] : sounds_) {
        if (sound->classIndex_ == classIndex) {
            sound->enabled_ = enabled;
        }
    }
    updateClassStates();
}

void AudioManager::updateClassStates() {
    for (auto it = sounds_.begin(); it != sounds_.end();) {
        auto next = std::next(it);
        Sound& sound = *it->second;
        // Sounds outside the class table depend only on their own switch.
        const bool active = sound.enabled_ &&
                            (!isClassIndex(sound.classIndex_) || isClassEnabled(sound.classIndex_));
        if (active != sound.active_) {
            sound.active_ = active;
            if (active) {
                sound.open();
            } else {
                sound.closeHandle();
            }
        }
        // An inactive one-shot sound that is to be released when stopped has no handle and no loop
        // to resume, so it is dropped. next was taken before the erase.
        if (!sound.active_ && sound.releaseWhenStopped_ && !sound.loopPlaying_) {
            sounds_.erase(it);
        }
        it = next;
    }
}

void AudioManager::applyClassOptions() {
    if (!reader_) {
        return;
    }
    QelOptionTuplePtr list = QelReader::getOptionTuple(reader_.get(), "AudioClasses");
    if (!list) {
        return;
    }
    // Entries are applied in list order, so a later entry that would close a cycle with earlier
    // ones is refused and logged. Malformed entries are skipped without a message.
    for (const QelOptionPtr& item : list->items()) {
        QelOptionMapPtr entry = asMap(item);
        if (!entry) {
            continue;
        }
        QelOptionIntegerPtr id = asInteger(QelOptionMap::find("Id", entry));
        QelOptionIntegerPtr parent = asInteger(QelOptionMap::find("Parent", entry));
        if (!id || !parent || !isClassIndex(id->value()) || !isClassIndex(parent->value()) ||
            id->value() == parent->value()) {
            continue;
        }
        if (!setClassParent(id->value(), parent->value())) {
            kelp::core::log(3, "AudioClasses: class %d cannot have class %d as its parent.",
                            static_cast<int>(id->value()), static_cast<int>(parent->value()));
        }
    }
}

void AudioManager::createSound(std::int32_t id, std::int32_t classIndex, std::int32_t resourceIndex,
                               std::int32_t volume, std::int32_t pan, std::int32_t frequency) {
    // The old sound stops before the new one opens.
    removeSound(id);
    sounds_[id] =
        std::make_shared<Sound>(this, id, classIndex, resourceIndex, volume, pan, frequency);
}

std::shared_ptr<Sound> AudioManager::findSound(std::int32_t id) const {
    auto it = sounds_.find(id);
    return it != sounds_.end() ? it->second : nullptr;
}

void AudioManager::removeSound(std::int32_t id) {
    auto it = sounds_.find(id);
    if (it == sounds_.end()) {
        return;
    }
    // The sound leaves the map before its handle closes. Any other holder keeps an object with no
    // handle.
    std::shared_ptr<Sound> sound = std::move(it->second);
    sounds_.erase(it);
    sound->closeHandle();
}

void AudioManager::stopSound(std::int32_t id, std::int32_t fadeMs) {
    auto sound = findSound(id);
    if (!sound) {
        return;
    }
    if (fadeMs <= 0) {
        sound->stop();
        if (sound->releaseWhenStopped_) {
            removeSound(id);
        }
        return;
    }
    // The fade also sets the stored volume to 0, so getSoundVolume reports 0 from here on.
    // Example: at 1000 ms a 500 ms fade sets the deadline to 1500. Clearing loopPlaying_ keeps a
    // class re-enable from restarting the sound.
    sound->setVolume(0, fadeMs);
    sound->stopPending_ = true;
    sound->stopTime_ = nowMs() + static_cast<std::uint32_t>(fadeMs);
    sound->loopPlaying_ = false;
    tick();
}

void AudioManager::tick() {
    const std::uint32_t now = nowMs();
    std::int32_t nearest = 0;
    for (auto it = sounds_.begin(); it != sounds_.end();) {
        auto next = std::next(it);
        // The copy keeps the sound alive across the erase until its handle closes.
        std::shared_ptr<Sound> sound = it->second;
        if (sound->stopPending_) {
            const auto d = static_cast<std::int32_t>(sound->stopTime_ - now);
            if (d <= 0) {
                // stop() clears the pending flag, so a sound that is kept is not visited again.
                sound->stop();
                if (sound->releaseWhenStopped_) {
                    sounds_.erase(it);
                    sound->closeHandle();
                }
            } else if (nearest <= 0 || d < nearest) {
                nearest = d;
            }
        }
        it = next;
    }
    if (nearest > 0) {
        // 20 ms are added so the deadline has passed when the callback runs.
        scheduleOnce(this, static_cast<std::uint32_t>(nearest) + 20);
    }
}

std::vector<std::int32_t> AudioManager::soundIds(std::int32_t first, std::int32_t last) const {
    std::vector<std::int32_t> ids;
    if (first > last) {
        return ids;
    }
    // The ordered map yields ids from first to last inclusive, in ascending order.
    for (auto it = sounds_.lower_bound(first); it != sounds_.end() && it->first <= last; ++it) {
        ids.push_back(it->first);
    }
    return ids;
}

std::int32_t AudioManager::getSoundVolume(std::int32_t id) const {
    auto sound = findSound(id);
    return sound ? sound->volume_ : 0;
}

std::int32_t AudioManager::getSoundPan(std::int32_t id) const {
    auto sound = findSound(id);
    return sound ? sound->pan_ : 0;
}

std::int32_t AudioManager::getSoundFrequency(std::int32_t id) const {
    auto sound = findSound(id);
    return sound ? sound->frequency_ : 0;
}

std::int32_t AudioManager::querySound(std::int32_t id, std::int32_t code) const {
    auto sound = findSound(id);
    if (!sound) {
        return 0;
    }
    // Codes 5 to 7 give -1 without a handle.
    switch (code) {
    case 0:
        return sound->volume_;
    case 1:
        return sound->pan_;
    case 2:
        return sound->frequency_;
    case 3:
        return sound->handle_ != -1 ? 1 : 0;
    case 4:
        return sound->isPlaying() ? 1 : 0;
    case 5:
        return sound->getPosition();
    case 6:
        return sound->getLength();
    case 7:
        return sound->getSampleRate();
    default:
        return 0;
    }
}

// Each sound goes through removeSound so that its handle closes.
bool AudioManager::reset() {
    while (!sounds_.empty()) {
        removeSound(sounds_.begin()->first);
    }
    return true;
}

void AudioManager::save(kelp::io::OutputStream& out) {
    // Each sound is written as id, class, resource name (empty without a reader), release and loop
    // flags, volume, pan and frequency. Play position and pending fades are not written, and a
    // sound that is fading out is saved with its loop flag cleared and volume 0.
    writeU32(out, static_cast<std::uint32_t>(sounds_.size()));
    for (const auto& [id, sound] : sounds_) {
        writeI32(out, id);
        writeI32(out, sound->classIndex_);
        writeSizedString(out,
                         reader_ ? reader_->getResourceName(sound->resourceIndex_) : std::string());
        writeU8(out, sound->releaseWhenStopped_ ? 1 : 0);
        writeU8(out, sound->loopPlaying_ ? 1 : 0);
        writeI32(out, sound->volume_);
        writeI32(out, sound->pan_);
        writeI32(out, sound->frequency_);
    }
}

bool AudioManager::load(kelp::io::InputStream& in) {
    // Sounds already present stay, and a loaded id replaces any sound with the same id.
    const std::uint32_t count = kelp::io::readU32(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto id = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto classIndex = static_cast<std::int32_t>(kelp::io::readU32(in));
        // The check comes after the id and class are read, so a missing reader fails on the first
        // record.
        if (!reader_) {
            throw kelp::io::IOFormatException();
        }
        const std::int32_t resource = reader_->readResourceRef(in);
        const bool release = kelp::io::readU8(in) != 0;
        const bool loopPlaying = kelp::io::readU8(in) != 0;
        const auto volume = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto pan = static_cast<std::int32_t>(kelp::io::readU32(in));
        const auto frequency = static_cast<std::int32_t>(kelp::io::readU32(in));
        // Records with resource -1 and one-shot sounds to be released when stopped are skipped.
        // Example: release 1 with loop 0 is skipped, release 0 with loop 0 is created silent, and
        // loop 1 is created and played from the start.
        if (resource != -1 && (!release || loopPlaying)) {
            createSound(id, classIndex, resource, volume, pan, frequency);
            if (loopPlaying) {
                if (auto sound = findSound(id)) {
                    sound->play(true, release);
                }
            }
        }
    }
    return true;
}

} // namespace nov
