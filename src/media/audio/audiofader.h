#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace nov {

// What the fader drives: linear volumes of channels (player handles).
class AudioFaderTarget {
public:
    virtual ~AudioFaderTarget() = default;
    virtual void setVolume(std::int32_t channel, std::int32_t volume) = 0;
    virtual std::int32_t getVolume(std::int32_t channel) = 0;
};

// Volume fades of player channels, advanced every 10 ms on the fader's own timer thread while
// at least one fade runs. The fader keeps its own clock, which moves on by 10 ms per tick and
// stands still while no fade runs, so fades are measured in ticks. The fader lock is taken
// before the player's lock, never after it.
class AudioFader {
public:
    static constexpr std::int32_t kTickMs = 10;

    // Without a timer thread the ticks are driven by the caller (tick()).
    explicit AudioFader(bool timerThread = true);
    virtual ~AudioFader();
    AudioFader(const AudioFader&) = delete;
    AudioFader& operator=(const AudioFader&) = delete;

    void setTarget(AudioFaderTarget* target);

    // A fade of the channel from its current volume to volume over duration ms, replacing any
    // fade of the channel; -1 without a target or for channel -1.
    std::int32_t addFade(std::int32_t channel, std::int32_t volume, std::int32_t duration);
    void startFade(std::int32_t index);
    void stopFade(std::int32_t index);
    // Sets the fade's target volume at once and stops it.
    void finishFade(std::int32_t index);
    void removeFade(std::int32_t index);

    // One timer tick.
    void tick();
    // Whether the timer runs (at least one fade is running).
    bool isTimerRunning() const;
    std::int32_t clock() const;

private:
    struct SoundFade {
        bool used = false;
        bool running = false;
        std::int32_t channel = -1;
        std::int32_t from = 0;
        std::int32_t to = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };

    bool valid(std::int32_t index) const;
    void timerLoop();

    mutable std::recursive_mutex lock_;
    std::vector<SoundFade> fades_;
    AudioFaderTarget* target_ = nullptr;
    std::int64_t clock_ = 0;
    std::int32_t running_ = 0;
    bool timerRunning_ = false;

    // The timer thread: created on the first start, parked while no fade runs.
    const bool timerThread_;
    std::mutex timerLock_;
    std::condition_variable timerWake_;
    bool timerActive_ = false;
    bool timerQuit_ = false;
    std::thread thread_;
};

} // namespace nov
