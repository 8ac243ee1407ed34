#pragma once

#include <cstdint>

namespace nov {

class QelReader;
class ResourceEntry;

// The handle-based sound back end under the audio manager: open a scenario resource, play,
// stop, set volume, pan and frequency, move the position, fade the volume. Volumes are linear
// 0..10000; pan -10000 (left) .. 10000 (right); frequency a pitch offset in 1/12000 octave;
// positions and lengths in frames.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Whether the resource can be opened; loopsForever tells whether its data loops for ever.
    virtual bool probe(const QelReader& reader, const ResourceEntry* entry, bool* loopsForever) = 0;
    // A handle, or -1.
    virtual std::int32_t open(const QelReader& reader, const ResourceEntry* entry,
                              bool* loopsForever) = 0;
    virtual void close(std::int32_t handle) = 0;
    virtual void play(std::int32_t handle, bool fromStart, bool* loopsForever) = 0;
    virtual void stop(std::int32_t handle) = 0;
    virtual void setVolume(std::int32_t handle, std::int32_t volume) = 0;
    virtual void setPan(std::int32_t handle, std::int32_t pan) = 0;
    virtual void setFrequency(std::int32_t handle, std::int32_t pitch) = 0;
    virtual bool isPlaying(std::int32_t handle) = 0;
    virtual void setPosition(std::int32_t handle, std::int32_t frames) = 0;
    virtual std::int32_t getPosition(std::int32_t handle) = 0;
    virtual std::int32_t getLength(std::int32_t handle) = 0;
    virtual std::int32_t getSampleRate(std::int32_t handle) = 0;
    virtual void fadeVolume(std::int32_t handle, std::int32_t volume, std::int32_t ms) = 0;
};

// Linear volume (0..10000, clamped) to hundredths of a decibel: 0 gives -10000, else
// log10(v / 10000) x 2000 truncated (5000 gives -602).
std::int32_t linearToMillibel(std::int32_t volume);
// Hundredths of a decibel back to linear: 10^(mB / 2000) x 10000 truncated (-602 gives 5000).
std::int32_t millibelToLinear(std::int32_t mb);

} // namespace nov
