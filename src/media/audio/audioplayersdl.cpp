/*
 * Plays scenario audio through the mixer of an SDL sound device. openAudioReader turns an audio
 * resource into a wave reader. open wraps that reader in a static or streamed sound buffer and
 * files it under an integer handle, reusing free slots of the handle table. Each later call looks
 * the handle up again. Volumes go in as linear 0..10000 and reach the buffer as hundredths of a
 * decibel. Timed volume changes go to the AudioFader, whose target calls back into applyVolume and
 * getVolume. setVolume, stop and close detach a handle's fade first, so the fader stops driving
 * it.
 */
#include "media/audio/audioplayersdl.h"

#include "media/dsound/acmwavfilereader.h"
#include "media/dsound/oggfilereader.h"
#include "media/dsound/soundbuffer.h"
#include "media/dsound/sounddevice.h"
#include "media/dsound/warfilereader.h"
#include "media/dsound/wavfile.h"
#include "scenario/qelreader.h"

#include <algorithm>
#include <cmath>

namespace nov {

using kelp::dsound::SoundBuffer;
using kelp::dsound::WaveReader;

// Zero has its own case because log10(0) is minus infinity; the quietest non-zero value, 1, gives
// log10(0.0001) x 2000 = -8000.
std::int32_t linearToMillibel(std::int32_t volume) {
    volume = std::clamp(volume, 0, 10000);
    if (volume == 0) {
        return -10000;
    }
    return static_cast<std::int32_t>(std::log10(volume / 10000.0) * 2000.0);
}

// Clamping to -10000..0 keeps the result in 0..10000; -10000 gives 10^-5 x 10000 = 0.1, truncated
// to 0, so silence maps back to 0.
std::int32_t millibelToLinear(std::int32_t mb) {
    mb = std::clamp(mb, -10000, 0);
    return static_cast<std::int32_t>(std::pow(10.0, mb / 2000.0) * 10000.0);
}

// Returns null for a null entry or an entry whose type is not "audio", before any file is touched.
std::shared_ptr<WaveReader> openAudioReader(const QelReader& reader, const ResourceEntry* entry,
                                            const std::string& basePath) {
    if (entry == nullptr || !equalsLengthPrefixed(entry->typeKey, "audio")) {
        return nullptr;
    }
    // A resource without a path gives an empty name, which each storage branch below rejects.
    std::string name = reader.getResourcePath(*entry).value_or(std::string());
    std::string path = name;
    // The base path is joined with "/" only when both parts are non-empty; an empty base path
    // leaves the name unchanged.
    if (!name.empty() && !basePath.empty()) {
        path = basePath + "/" + name;
    }
    if (equalsLengthPrefixed(entry->storageKey, "file-wav")) {
        if (path.empty()) {
            return nullptr;
        }
        // The same file is tried as plain PCM first, then with the compressed-wave reader; null
        // only if both fail.
        auto plain = std::make_shared<kelp::dsound::PlainWavFileReader>();
        if (plain->open(path)) {
            return plain;
        }
        auto compressed = std::make_shared<kelp::dsound::AcmWavFileReader>();
        if (compressed->open(path)) {
            return compressed;
        }
        return nullptr;
    }
    if (equalsLengthPrefixed(entry->storageKey, "file-ogg")) {
        if (path.empty()) {
            return nullptr;
        }
        auto ogg = std::make_shared<kelp::dsound::OggFileReader>();
        return ogg->open(path) ? ogg : nullptr;
    }
    if (equalsLengthPrefixed(entry->storageKey, "file-war")) {
        // An archive member needs a non-negative index as well as a path.
        const std::int32_t index = getArcIndex(*entry);
        if (path.empty() || index < 0) {
            return nullptr;
        }
        auto war = std::make_shared<kelp::dsound::WarFileReader>();
        return war->open(path, index) ? war : nullptr;
    }
    // Any other storage key cannot be opened.
    return nullptr;
}

AudioPlayerSdl::AudioPlayerSdl(std::string basePath,
                               std::shared_ptr<kelp::dsound::SoundDeviceSdl> device,
                               bool faderThread)
    : basePath_(std::move(basePath)), device_(std::move(device)),
      fader_(std::make_unique<AudioFader>(faderThread)) {
    // Without an initialised device the fader gets no target, so its fades reach no buffer.
    if (device_ && device_->isInitialised()) {
        fader_->setTarget(&faderTarget_);
    }
}

AudioPlayerSdl::~AudioPlayerSdl() {
    // The fader's timer ends before the handles go.
    fader_.reset();
    std::lock_guard<std::mutex> guard(lock_);
    sounds_.clear();
}

// Takes no lock and only checks bounds. A closed slot still returns its record, with used false
// and no buffer, so most calls on a stale handle do nothing.
AudioPlayerSdl::Sound* AudioPlayerSdl::find(std::int32_t handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= sounds_.size()) {
        return nullptr;
    }
    return sounds_[static_cast<std::size_t>(handle)].get();
}

std::shared_ptr<SoundBuffer> AudioPlayerSdl::buffer(std::int32_t handle) const {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    return sound != nullptr ? sound->buffer : nullptr;
}

std::shared_ptr<SoundBuffer>
AudioPlayerSdl::createBuffer(const std::shared_ptr<WaveReader>& reader) {
    // Null here still lets open hand out a handle; that handle's volume, pan, play and position
    // calls then do nothing.
    if (!device_ || !device_->isInitialised() || !reader) {
        return nullptr;
    }
    const auto& mixer = device_->mixer();
    const kelp::dsound::PcmFormat format = reader->format();
    // Compares length with kMaxBytes / blockAlign instead of multiplying length by blockAlign, so
    // the product cannot overflow. A negative length counts as 0, and a zero blockAlign never
    // counts as too large.
    const bool tooLarge = format.blockAlign != 0 &&
                          static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader->length())) >
                              kelp::dsound::StaticSoundBuffer::kMaxBytes / format.blockAlign;
    if (reader->wantsStream() || tooLarge) {
        auto buffer = std::make_shared<kelp::dsound::StreamSoundBuffer>();
        return buffer->create(mixer, reader) ? buffer : nullptr;
    }
    auto buffer = std::make_shared<kelp::dsound::StaticSoundBuffer>();
    return buffer->create(mixer, *reader) ? buffer : nullptr;
}

bool AudioPlayerSdl::probe(const QelReader& reader, const ResourceEntry* entry,
                           bool* loopsForever) {
    if (entry == nullptr) {
        return false;
    }
    auto wave = openAudioReader(reader, entry, basePath_);
    if (!wave) {
        return false;
    }
    // A loop count of -1 marks data that loops for ever; probe opens the reader only to learn this
    // and then drops it.
    if (loopsForever != nullptr) {
        *loopsForever = wave->loopCount() == -1;
    }
    return true;
}

std::int32_t AudioPlayerSdl::open(const QelReader& reader, const ResourceEntry* entry,
                                  bool* loopsForever) {
    if (entry == nullptr || !device_ || !device_->isInitialised()) {
        return -1;
    }
    auto wave = openAudioReader(reader, entry, basePath_);
    if (!wave) {
        return -1;
    }
    // The record is built outside the lock, and the buffer may be null. The length is clamped so a
    // huge or negative reader length still fits an int32.
    auto record = std::make_shared<Sound>();
    record->used = true;
    record->loopsForever = wave->loopCount() == -1;
    record->length =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(wave->length(), 0, INT32_MAX));
    record->sampleRate = static_cast<std::int32_t>(wave->format().samplesPerSec);
    record->buffer = createBuffer(wave);
    if (loopsForever != nullptr) {
        *loopsForever = record->loopsForever;
    }
    // The first null or unused slot is reused. For example, with handles 0, 1 and 2 open and 1
    // closed, the next open returns 1.
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        if (!sounds_[i] || !sounds_[i]->used) {
            sounds_[i] = std::move(record);
            return static_cast<std::int32_t>(i);
        }
    }
    sounds_.push_back(std::move(record));
    return static_cast<std::int32_t>(sounds_.size() - 1);
}

void AudioPlayerSdl::detachFade(Sound& sound) {
    if (fader_ && sound.fadeIndex != -1) {
        fader_->removeFade(sound.fadeIndex);
        sound.fadeIndex = -1;
    }
}

void AudioPlayerSdl::close(std::int32_t handle) {
    Sound* sound = find(handle);
    if (sound == nullptr) {
        return;
    }
    // The fade is removed before the player lock is taken, keeping the fader-then-player lock
    // order.
    detachFade(*sound);
    std::shared_ptr<SoundBuffer> released;
    {
        std::lock_guard<std::mutex> guard(lock_);
        sound->used = false;
        released = std::move(sound->buffer);
    }
    // A stream buffer ends its refill job as it goes; that needs no player lock.
    released.reset();
}

void AudioPlayerSdl::play(std::int32_t handle, bool fromStart, bool* loopsForever) {
    Sound* sound = find(handle);
    if (sound == nullptr) {
        return;
    }
    if (loopsForever != nullptr) {
        *loopsForever = sound->loopsForever;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (sound->buffer) {
        // fromStart picks playFromStart; otherwise play continues from the buffer's current
        // position.
        fromStart ? sound->buffer->playFromStart() : sound->buffer->play();
    }
}

void AudioPlayerSdl::stop(std::int32_t handle) {
    Sound* sound = find(handle);
    if (sound == nullptr) {
        return;
    }
    // Unlike detachFade, stop calls finishFade on the fader before removing the fade.
    if (fader_ && sound->fadeIndex != -1) {
        fader_->finishFade(sound->fadeIndex);
        fader_->removeFade(sound->fadeIndex);
        sound->fadeIndex = -1;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (sound->buffer) {
        sound->buffer->stop();
    }
}

// Sets the buffer volume without touching any fade; the fader target uses this while a fade runs.
void AudioPlayerSdl::applyVolume(std::int32_t handle, std::int32_t volume) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    if (sound != nullptr && sound->buffer) {
        sound->buffer->setVolume(linearToMillibel(volume));
    }
}

void AudioPlayerSdl::setVolume(std::int32_t handle, std::int32_t volume) {
    Sound* sound = find(handle);
    if (sound == nullptr) {
        return;
    }
    // Detaching first stops a running fade from overwriting the volume set here.
    detachFade(*sound);
    applyVolume(handle, volume);
}

void AudioPlayerSdl::setPan(std::int32_t handle, std::int32_t pan) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    if (sound != nullptr && sound->buffer) {
        sound->buffer->setPan(pan);
    }
}

void AudioPlayerSdl::setFrequency(std::int32_t handle, std::int32_t pitch) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    if (sound != nullptr && sound->buffer) {
        sound->buffer->setFrequency(pitch);
    }
}

bool AudioPlayerSdl::isPlaying(std::int32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    return sound != nullptr && sound->buffer && sound->buffer->isPlaying();
}

void AudioPlayerSdl::setPosition(std::int32_t handle, std::int32_t frames) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    if (sound != nullptr && sound->buffer) {
        sound->buffer->setPosition(frames);
    }
}

std::int32_t AudioPlayerSdl::getPosition(std::int32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    if (sound == nullptr || !sound->buffer) {
        return -1;
    }
    return sound->buffer->getPosition();
}

// Length and sample rate come from the record filled at open and are read without the lock; a
// closed handle still reports them.
std::int32_t AudioPlayerSdl::getLength(std::int32_t handle) {
    Sound* sound = find(handle);
    return sound != nullptr ? sound->length : -1;
}

std::int32_t AudioPlayerSdl::getSampleRate(std::int32_t handle) {
    Sound* sound = find(handle);
    return sound != nullptr ? sound->sampleRate : -1;
}

void AudioPlayerSdl::fadeVolume(std::int32_t handle, std::int32_t volume, std::int32_t ms) {
    // A zero or negative duration becomes an immediate setVolume, which also detaches any running
    // fade.
    if (ms <= 0) {
        setVolume(handle, volume);
        return;
    }
    Sound* sound = find(handle);
    if (sound == nullptr || !fader_) {
        return;
    }
    detachFade(*sound);
    // A closed handle gets no new fade, but its old fade is still detached above.
    if (sound->used) {
        sound->fadeIndex = fader_->addFade(handle, volume, ms);
        fader_->startFade(sound->fadeIndex);
    }
}

// A bad handle reads as 0. A handle without a buffer, or whose buffer cannot report its volume,
// reads as full 10000.
std::int32_t AudioPlayerSdl::getVolume(std::int32_t handle) {
    std::lock_guard<std::mutex> guard(lock_);
    Sound* sound = find(handle);
    if (sound == nullptr) {
        return 0;
    }
    if (!sound->buffer) {
        return 10000;
    }
    std::int32_t mb = 0;
    if (!sound->buffer->getVolume(&mb)) {
        return 10000;
    }
    return millibelToLinear(mb);
}

// The channel is the handle that fadeVolume passed to addFade.
void AudioPlayerSdl::FaderTarget::setVolume(std::int32_t channel, std::int32_t volume) {
    player_.applyVolume(channel, volume);
}

std::int32_t AudioPlayerSdl::FaderTarget::getVolume(std::int32_t channel) {
    return player_.getVolume(channel);
}

} // namespace nov
