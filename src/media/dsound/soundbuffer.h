#pragma once

#include "media/dsound/mixer.h"
#include "media/dsound/wavereader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kelp::dsound {

// The frequency a voice plays at for a pitch offset in 1/12000 octave: rate x 2^(pitch/12000),
// clamped to 100..100000 and truncated. A rate above 100000 is its own upper limit: such a
// file plays at its own rate and may be pitched down.
std::uint32_t frequencyForPitch(std::uint32_t samplesPerSec, std::int32_t pitch);

// A sound ready to play on the mixer. Volumes are attenuations in hundredths of a decibel
// (0 full, -10000 silent), pan -10000 (left) .. 10000 (right), frequency a pitch offset in
// 1/12000 octave. Positions are frames of the sound's data.
class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;

    // Starts, or resumes where it stopped.
    virtual bool play() = 0;
    virtual bool playFromStart() = 0;
    virtual bool stop() = 0;
    virtual bool isPlaying() = 0;
    virtual bool setPosition(std::int64_t frames) = 0;
    // -1 on failure.
    virtual std::int32_t getPosition() = 0;
    virtual bool setVolume(std::int32_t mb) = 0;
    virtual bool getVolume(std::int32_t* mb) = 0;
    virtual bool setPan(std::int32_t pan) = 0;
    virtual bool getPan(std::int32_t* pan) = 0;
    virtual bool setFrequency(std::int32_t pitch) = 0;
    virtual bool getFrequency(std::int32_t* pitch) = 0;
};

// A whole decoded sound in one voice. It repeats whole when the data loops forever and
// otherwise plays once; loop points and positive loop counts do not apply.
class StaticSoundBuffer : public SoundBuffer {
public:
    // The largest sound held whole (8 MiB of PCM); longer sounds are streamed.
    static constexpr std::uint64_t kMaxBytes = 8u << 20;

    // Reads the whole sound; bytes the reader does not deliver stay silent. False when the
    // format cannot be played, the sound is larger than kMaxBytes or the read fails.
    bool create(const std::shared_ptr<Mixer>& mixer, WaveReader& reader);

    bool play() override;
    bool playFromStart() override;
    bool stop() override;
    bool isPlaying() override;
    bool setPosition(std::int64_t frames) override;
    std::int32_t getPosition() override;
    bool setVolume(std::int32_t mb) override;
    bool getVolume(std::int32_t* mb) override;
    bool setPan(std::int32_t pan) override;
    bool getPan(std::int32_t* pan) override;
    bool setFrequency(std::int32_t pitch) override;
    bool getFrequency(std::int32_t* pitch) override;

    const std::shared_ptr<Voice>& voice() const { return voice_; }

private:
    std::shared_ptr<Voice> voice_;
    bool loops_ = false;
    std::uint32_t sampleRate_ = 44100;
    std::int32_t pitch_ = 0;
    std::uint32_t frameBytes_ = 1;
};

// A long sound played through a ring of eight blocks of 3/8 second each. A refill job on a
// pooled thread keeps the ring ahead of the play cursor, woken as the play cursor passes each
// block end; it honours the data's loop points and loop count and stops the sound when the
// data is exhausted. Every operation and every refill take the buffer's lock; the mixer never
// does, so decoding never holds up the output.
class StreamSoundBuffer : public SoundBuffer {
public:
    static constexpr std::uint32_t kBlocks = 8;

    StreamSoundBuffer() = default;
    ~StreamSoundBuffer() override;

    bool create(const std::shared_ptr<Mixer>& mixer, std::shared_ptr<WaveReader> reader);

    bool play() override;
    bool playFromStart() override;
    bool stop() override;
    bool isPlaying() override;
    bool setPosition(std::int64_t frames) override;
    std::int32_t getPosition() override;
    bool setVolume(std::int32_t mb) override;
    bool getVolume(std::int32_t* mb) override;
    bool setPan(std::int32_t pan) override;
    bool getPan(std::int32_t* pan) override;
    bool setFrequency(std::int32_t pitch) override;
    bool getFrequency(std::int32_t* pitch) override;

    std::uint64_t blockBytes() const { return blockBytes_; }
    std::uint64_t ringBytes() const { return ringBytes_; }
    const std::shared_ptr<Voice>& voice() const { return voice_; }
    // Refills that found the play cursor in a block that was not ready (the job fell behind).
    std::uint32_t underruns() const;

private:
    struct Block {
        std::int64_t position = -1;
        std::uint64_t loopStart = 0;
        std::uint64_t loopEnd = 0;
        std::int64_t loopsLeft = 0;
        std::uint64_t dataBytes = 0;
    };

    void reloadLoopInformation();
    std::uint64_t readData(std::uint8_t* destination, std::uint64_t n);
    Block fillBlock(std::uint32_t k);
    void retirePlayedBlocks(std::uint64_t playCursor);
    bool refill();
    void startPlayback();
    void refillJob();

    mutable std::mutex lock_;
    std::shared_ptr<WaveReader> reader_;
    PcmFormat format_;
    std::uint64_t frameBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::shared_ptr<Voice> voice_;
    std::uint64_t ringBytes_ = 0;
    std::uint64_t blockBytes_ = 0;
    std::unique_ptr<WakeEvent> event_;
    std::int32_t threadIndex_ = -1;
    std::int32_t pitch_ = 0;
    std::uint64_t dataPosition_ = 0;
    std::uint64_t loopStartBytes_ = 0;
    std::uint64_t loopEndBytes_ = 0;
    std::int64_t loopsLeft_ = 0;
    std::uint32_t head_ = 0;
    std::uint32_t queued_ = 0;
    std::uint32_t dataBlocks_ = 0;
    std::array<Block, kBlocks> blocks_{};
    std::uint32_t underruns_ = 0;
};

} // namespace kelp::dsound
