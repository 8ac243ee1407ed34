#pragma once

#include "media/dsound/wavereader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kelp::dsound {

// The mixer's output: 44100 Hz, signed 16-bit, stereo, interleaved.
inline constexpr std::uint32_t kOutputRate = 44100;
inline constexpr std::uint32_t kOutputChannels = 2;
// The most frames mixed in one pass; longer requests are mixed in passes of this size. A ring
// voice's write cursor stands this far (at the voice's rate) ahead of its play cursor.
inline constexpr std::size_t kMaxPullFrames = 1024;

// Frequencies in samples per second: a voice accepts kMinFrequency up to the highest sample rate
// of a sound file (kMaxSampleRate), so that every file plays at its own rate; a pitch change
// does not raise a voice above kMaxFrequency (or above the file's own rate when that is higher).
inline constexpr std::uint32_t kMinFrequency = 100;
inline constexpr std::uint32_t kMaxFrequency = 100000;

// Wakes a refill job: the mixer raises the notify bit when a ring voice's play cursor passes
// the end of a block, the job's owner raises the quit bit. Neither side ever blocks the mixer.
// Each raised notification counts in the mixer's pending count until the job has handled it,
// so that an offline render can wait for the refills it caused.
class WakeEvent {
public:
    static constexpr std::uint32_t kNotify = 1;
    static constexpr std::uint32_t kQuit = 2;

    explicit WakeEvent(std::atomic<int>* pending = nullptr) : pending_(pending) {}
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void notify();
    void quit();
    // Blocks until a bit is raised; takes the notify bit (the quit bit stays) and returns the
    // bits seen. A notification taken must be followed by handled().
    std::uint32_t wait();
    void handled();

private:
    std::atomic<std::uint32_t> bits_{0};
    std::atomic<int>* pending_;
};

class Mixer;

// One voice of the mixer: PCM data (8-bit unsigned or 16-bit signed, 1 or 2 channels) played
// at its own rate with a gain and a pan in hundredths of a decibel. A static voice holds the
// whole sound and plays it once or looping; a ring voice always loops over its data, which a
// refill job rewrites block by block behind the play cursor, and raises its wake event as the
// play cursor passes each block end. All controls take the mixer's lock briefly; none waits
// for anything else.
class Voice {
public:
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    const PcmFormat& format() const { return format_; }
    std::size_t size() const { return data_.size(); }
    // The sample memory. Static voices are written before they first play; ring voices only
    // outside the part between the play cursor and the write cursor.
    std::uint8_t* data() { return data_.data(); }

    void play(bool looping);
    void stop();
    bool isPlaying() const;
    // Moves the play cursor to the frame holding byte.
    void setCursor(std::size_t byte);
    // The play cursor (the byte being played) and the write cursor (the first byte the mixer
    // may still read ahead of it), both in bytes; played receives the bytes played since the
    // voice was made, every lap of a ring counted, so that its writer can tell how far the
    // mixer got even when that is more than the ring holds.
    void cursors(std::size_t* play, std::size_t* write, std::uint64_t* played = nullptr) const;

    // -10000 (silent) .. 0 (full); false and no change outside.
    bool setGainMb(std::int32_t mb);
    std::int32_t gainMb() const;
    // -10000 (left only) .. 10000 (right only); the opposite side is attenuated.
    bool setPanMb(std::int32_t mb);
    std::int32_t panMb() const;
    // kMinFrequency .. kMaxSampleRate samples per second; false and no change outside.
    bool setFrequency(std::uint32_t hz);
    std::uint32_t frequency() const;

    // Ring voices: raise event whenever the play cursor passes a multiple of blockBytes.
    void setBlockNotify(std::size_t blockBytes, WakeEvent* event);
    // Where the data written so far ends, as the played count (see cursors) that reaches it:
    // past it the voice plays silence while its cursor goes on, as a sound device does when it
    // runs out of data, until the end is moved on. Without an end (the default) a ring plays
    // round and round whatever it holds.
    void setDataEnd(std::uint64_t playedBytes);

    // Nanoseconds (steady clock) from the latest play to the first pass that mixed it; 0 until
    // then.
    std::uint64_t startLatencyNs() const { return startLatencyNs_.load(); }

private:
    friend class Mixer;

    Voice(std::shared_ptr<Mixer> mixer, const PcmFormat& format, std::size_t bytes, bool ring);
    void updateGains();
    void updateStep();
    // Adds frames of this voice into acc (interleaved stereo); called under the mixer's lock.
    void mixInto(std::int32_t* acc, std::size_t frames, std::uint64_t passNs);
    // How many of the next frames of output read only data before the data's end.
    std::size_t framesBeforeDataEnd(std::size_t frames) const;
    // Mixes frames of this voice's format (when not audible, only moves the position on).
    void mixRun(std::int32_t* acc, std::size_t frames, bool audible);
    template <int Bits, int Channels>
    void mixFrames(std::int32_t* acc, std::size_t frames, bool audible);

    std::shared_ptr<Mixer> mixer_;
    PcmFormat format_;
    std::vector<std::uint8_t> data_;
    std::uint64_t frames_ = 0;
    bool ring_ = false;
    bool playing_ = false;
    bool looping_ = false;
    // Play position in frames, 32.32 fixed point.
    std::uint64_t position_ = 0;
    // Whole frames the play position has passed since the voice was made (setCursor moves the
    // position without playing), and where the data ends in that count.
    std::uint64_t playedFrames_ = 0;
    std::uint64_t dataEndFrames_ = UINT64_MAX;
    std::uint64_t step_ = 0;
    std::int32_t gainMb_ = 0;
    std::int32_t panMb_ = 0;
    std::uint32_t frequency_ = 0;
    // Q16 gains of the left and right output.
    std::int32_t gainLeft_ = 65536;
    std::int32_t gainRight_ = 65536;
    std::size_t blockBytes_ = 0;
    WakeEvent* event_ = nullptr;
    std::uint64_t playRequestNs_ = 0;
    std::atomic<std::uint64_t> startLatencyNs_{0};
};

// Mixes its voices into 44100 Hz stereo 16-bit output. The sound device pulls from it on its
// own thread; without a device, a caller pulls frames itself (offline rendering).
class Mixer : public std::enable_shared_from_this<Mixer> {
public:
    static std::shared_ptr<Mixer> create();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A voice for bytes of PCM data of the format, filled with silence; null when the format
    // is not one the mixer plays (1 or 2 channels of 8 or 16 bits at a rate of 1..384000).
    std::shared_ptr<Voice> createVoice(const PcmFormat& format, std::size_t bytes, bool ring);

    // Mixes frames of output (interleaved stereo) from every playing voice.
    void render(std::int16_t* out, std::size_t frames);
    // The same for offline use: after each pass it waits until the refill jobs woken by that
    // pass are done, so that the output does not depend on thread timing.
    void renderSettled(std::int16_t* out, std::size_t frames);
    // Waits (at most timeoutMs) until no woken refill job is still working; false on time-out.
    bool waitForRefills(int timeoutMs = 5000);

    std::atomic<int>* pendingCounter() { return &pending_; }
    std::size_t voiceCount() const;

private:
    friend class Voice;
    Mixer() = default;
    void renderPass(std::int16_t* out, std::size_t frames);

    mutable std::mutex lock_;
    std::vector<Voice*> voices_;
    std::atomic<int> pending_{0};
};

// Silence of a sample format: 0x80 for 8-bit, 0 for 16-bit.
inline std::uint8_t silenceByte(const PcmFormat& format) {
    return format.bitsPerSample == 8 ? 0x80 : 0;
}

} // namespace kelp::dsound
