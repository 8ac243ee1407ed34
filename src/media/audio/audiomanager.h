#pragma once

#include "platform/frame/timertask.h"
#include "scenario/contextholder.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace nov {

class AudioManager;
class AudioPlayer;
class QelReader;

// One scenario sound: its id, class, resource, its own volume, pan and frequency (pitch
// offset), and the player handle it has while it is active. Volumes are linear 0..10000.
class Sound {
public:
    Sound(AudioManager* owner, std::int32_t id, std::int32_t classIndex, std::int32_t resourceIndex,
          std::int32_t volume, std::int32_t pan, std::int32_t frequency);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void play(bool fromStart, bool releaseWhenStopped);
    void stop();
    // Stores the volume; with a handle, fades to it over fadeMs (or sets it at once).
    void setVolume(std::int32_t volume, std::int32_t fadeMs);
    void setPan(std::int32_t pan);
    void setFrequency(std::int32_t frequency);
    void setPosition(std::int32_t frames);
    // The player's answers; without a handle false, -1, -1 and -1.
    bool isPlaying() const;
    std::int32_t getPosition() const;
    std::int32_t getLength() const;
    std::int32_t getSampleRate() const;
    // The volume the player gets: the class chain's volume times the sound's, clamped to
    // 0..10000.
    std::int32_t effectiveVolume() const;
    void applyVolume();

    std::int32_t id() const { return id_; }
    std::int32_t classIndex() const { return classIndex_; }
    std::int32_t resourceIndex() const { return resourceIndex_; }
    std::int32_t volume() const { return volume_; }
    std::int32_t pan() const { return pan_; }
    std::int32_t frequency() const { return frequency_; }
    bool loopsForever() const { return loopsForever_; }
    bool releaseWhenStopped() const { return releaseWhenStopped_; }
    bool loopPlaying() const { return loopPlaying_; }
    bool enabled() const { return enabled_; }
    bool active() const { return active_; }
    std::int32_t handle() const { return handle_; }
    bool stopPending() const { return stopPending_; }
    std::uint32_t stopTime() const { return stopTime_; }

private:
    friend class AudioManager;

    // Opens the player handle of an active sound and applies its settings.
    void open();
    void closeHandle();
    std::shared_ptr<AudioPlayer> player() const;

    AudioManager* owner_;
    std::int32_t id_;
    std::int32_t classIndex_;
    std::int32_t resourceIndex_;
    bool loopsForever_ = false;
    std::int32_t volume_;
    std::int32_t pan_;
    std::int32_t frequency_;
    bool releaseWhenStopped_ = false;
    bool loopPlaying_ = false;
    bool enabled_ = true;
    bool active_ = true;
    std::int32_t handle_ = -1;
    bool stopPending_ = false;
    std::uint32_t stopTime_ = 0;
};

// The scenario's sounds by id, in 20 nested sound classes. A class can be switched off and
// turned down; the effect reaches the sounds of the class and of its descendant classes. The
// manager plays nothing itself: it drives the player through handles. It is a save-data holder
// (looping sounds that play when saved play again after a load) and a timer task that stops
// sounds whose fade-out has ended.
//
// Record (no tag): u32 count, then per sound in id order: i32 id, i32 class, u32 length and
// bytes of the resource name, u8 release when stopped, u8 loop playing, i32 volume, i32 pan,
// i32 frequency.
class AudioManager : public ContextHolder, public kelp::core::TimerTask {
public:
    static constexpr std::int32_t kClassCount = 20;

    struct SoundClass {
        bool enabled = true;
        std::int32_t volume = 10000;
        std::int32_t parent = -1;
    };

    explicit AudioManager(std::shared_ptr<QelReader> reader);
    ~AudioManager() override;

    void setPlayer(std::shared_ptr<AudioPlayer> player);
    const std::shared_ptr<AudioPlayer>& player() const { return player_; }
    const std::shared_ptr<QelReader>& reader() const { return reader_; }

    // ---- classes
    SoundClass* getSoundClass(std::int32_t index);
    // Makes parent the parent of class index; false (nothing changed) when either is outside
    // 0..19, they are equal, or the link would close a cycle of parents.
    bool setClassParent(std::int32_t index, std::int32_t parent);
    // The class and all its ancestors are enabled.
    bool isClassEnabled(std::int32_t index) const;
    // The class volume scaled by its ancestors' (10000 = full).
    std::int32_t effectiveClassVolume(std::int32_t index) const;
    void setClassVolume(std::int32_t index, std::int32_t volume);
    // Switches class index on or off and brings every sound's state up to date.
    void setClassEnabled(std::int32_t index, bool enabled);
    void setClassSoundsEnabled(std::int32_t classIndex, bool enabled);
    void updateClassStates();
    // Reads the scenario option "AudioClasses": each map with integer "Id" and "Parent" in
    // 0..19 (and different) sets the parent of class "Id"; a parent that would close a cycle
    // is refused and logged.
    void applyClassOptions();

    // ---- sounds
    void createSound(std::int32_t id, std::int32_t classIndex, std::int32_t resourceIndex,
                     std::int32_t volume, std::int32_t pan, std::int32_t frequency);
    std::shared_ptr<Sound> findSound(std::int32_t id) const;
    void removeSound(std::int32_t id);
    void stopSound(std::int32_t id, std::int32_t fadeMs);
    std::int32_t getSoundVolume(std::int32_t id) const;
    std::int32_t getSoundPan(std::int32_t id) const;
    std::int32_t getSoundFrequency(std::int32_t id) const;
    // Codes: 0 volume, 1 pan, 2 frequency, 3 has a handle, 4 playing, 5 position, 6 length,
    // 7 sample rate; 0 for other codes and unknown ids.
    std::int32_t querySound(std::int32_t id, std::int32_t code) const;
    std::size_t soundCount() const { return sounds_.size(); }
    // The ids of the sounds from first to last inclusive, ascending.
    std::vector<std::int32_t> soundIds(std::int32_t first, std::int32_t last) const;

    // ---- save data
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    // ---- timer task: stops the sounds whose fade-out ended.
    void run() override { tick(); }
    void tick();

    // Milliseconds of the stop times: the engine's monotonic clock.
    static std::uint32_t nowMs();

private:
    friend class Sound;

    // Effective volume of a sound volume in a class, in 64 bits.
    std::int64_t scaledVolume(std::int32_t classIndex, std::int64_t volume) const;

    std::shared_ptr<QelReader> reader_;
    std::shared_ptr<AudioPlayer> player_;
    std::map<std::int32_t, std::shared_ptr<Sound>> sounds_;
    std::array<SoundClass, kClassCount> classes_{};
};

} // namespace nov
