#pragma once

#include "media/audio/audiofader.h"
#include "media/audio/audioplayer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelp::dsound {
class SoundBuffer;
class SoundDeviceSdl;
class WaveReader;
} // namespace kelp::dsound

namespace nov {

// Opens the reader of an "audio" resource: storage "file-wav" (a PCM wave file, else a
// compressed one), "file-ogg" or "file-war" (the entry "arc-index" of a sound archive). The
// file is the entry's "path" under basePath. Null when the resource cannot be opened.
std::shared_ptr<kelp::dsound::WaveReader>
openAudioReader(const QelReader& reader, const ResourceEntry* entry, const std::string& basePath);

// The audio player on the mixer and the SDL sound device. Each open resource gets a handle
// record with its sound buffer: a static buffer for short sounds, a streamed one for long
// sounds and for sounds too large to hold whole. Volumes reach the buffers as hundredths of a
// decibel, clamped to 0..10000 linear first. A player whose device did not initialise opens
// nothing and never fades.
//
// Threads: the main thread calls every player operation; the fader's timer thread sets
// volumes through the fader target. Locks: fader lock, then player lock, then a stream
// buffer's lock.
class AudioPlayerSdl : public AudioPlayer {
public:
    AudioPlayerSdl(std::string basePath, std::shared_ptr<kelp::dsound::SoundDeviceSdl> device,
                   bool faderThread = true);
    ~AudioPlayerSdl() override;

    bool probe(const QelReader& reader, const ResourceEntry* entry, bool* loopsForever) override;
    std::int32_t open(const QelReader& reader, const ResourceEntry* entry,
                      bool* loopsForever) override;
    void close(std::int32_t handle) override;
    void play(std::int32_t handle, bool fromStart, bool* loopsForever) override;
    void stop(std::int32_t handle) override;
    // Detaches a running fade of the handle first.
    void setVolume(std::int32_t handle, std::int32_t volume) override;
    void setPan(std::int32_t handle, std::int32_t pan) override;
    void setFrequency(std::int32_t handle, std::int32_t pitch) override;
    bool isPlaying(std::int32_t handle) override;
    void setPosition(std::int32_t handle, std::int32_t frames) override;
    std::int32_t getPosition(std::int32_t handle) override;
    std::int32_t getLength(std::int32_t handle) override;
    std::int32_t getSampleRate(std::int32_t handle) override;
    void fadeVolume(std::int32_t handle, std::int32_t volume, std::int32_t ms) override;

    // The linear volume of the handle (10000 without a buffer, 0 for a bad handle).
    std::int32_t getVolume(std::int32_t handle);

    const std::string& basePath() const { return basePath_; }
    const std::shared_ptr<kelp::dsound::SoundDeviceSdl>& device() const { return device_; }
    AudioFader* fader() const { return fader_.get(); }
    // The handle's buffer (null for a bad handle or one without a buffer).
    std::shared_ptr<kelp::dsound::SoundBuffer> buffer(std::int32_t handle) const;

private:
    struct Sound {
        bool used = false;
        bool loopsForever = false;
        std::shared_ptr<kelp::dsound::SoundBuffer> buffer;
        std::int32_t length = 0;
        std::int32_t sampleRate = 0;
        std::int32_t fadeIndex = -1;
    };

    // What the fader drives: volumes set without touching the fade.
    class FaderTarget : public AudioFaderTarget {
    public:
        explicit FaderTarget(AudioPlayerSdl& player) : player_(player) {}
        void setVolume(std::int32_t channel, std::int32_t volume) override;
        std::int32_t getVolume(std::int32_t channel) override;

    private:
        AudioPlayerSdl& player_;
    };

    std::shared_ptr<kelp::dsound::SoundBuffer>
    createBuffer(const std::shared_ptr<kelp::dsound::WaveReader>& reader);
    // The record of a good handle, or null. Under the player lock, or on the main thread.
    Sound* find(std::int32_t handle) const;
    void detachFade(Sound& sound);
    void applyVolume(std::int32_t handle, std::int32_t volume);

    std::string basePath_;
    std::shared_ptr<kelp::dsound::SoundDeviceSdl> device_;
    std::vector<std::shared_ptr<Sound>> sounds_;
    mutable std::mutex lock_;
    FaderTarget faderTarget_{*this};
    std::unique_ptr<AudioFader> fader_;
};

} // namespace nov
