#pragma once

#include "enginecore/settingitem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nov {

class AudioManager;

// The two user settings of a sound class: whether it is on, and its volume. Each views the
// class record of the audio manager and keeps no copy. Names are "AudioClass" + id + "Enabled"
// or "Volume"; titles are built from the class name.

// "AudioClass<id>Enabled": 0 or 1, 1 at first start.
class SettingItemAudioEnabled : public SettingItemBool {
public:
    SettingItemAudioEnabled(std::shared_ptr<AudioManager> audio, std::string title,
                            std::int32_t classIndex);

    std::int32_t classIndex() const { return classIndex_; }
    // The class's enabled flag (true without a class record).
    bool getBool() const override;
    // Sets the flag and brings every sound into line with its class chain.
    void setBool(bool enabled) override;

private:
    std::shared_ptr<AudioManager> audio_;
    std::int32_t classIndex_;
};

// "AudioClass<id>Volume": 0..10000 with the captions "Small" and "Big", 10000 at first start.
class SettingItemAudioVolume : public SettingItemIntLinear {
public:
    static constexpr std::int32_t kMinimum = 0;
    static constexpr std::int32_t kMaximum = 10000;

    SettingItemAudioVolume(std::shared_ptr<AudioManager> audio, std::string title,
                           std::int32_t classIndex);

    std::int32_t classIndex() const { return classIndex_; }
    // The class volume clamped to 0..10000 (10000 without a class record).
    std::int32_t getValue() const override;
    // Clamps to 0..10000 and sets the class volume.
    void setValue(std::int32_t volume) override;

private:
    std::shared_ptr<AudioManager> audio_;
    std::int32_t classIndex_;
};

} // namespace nov
