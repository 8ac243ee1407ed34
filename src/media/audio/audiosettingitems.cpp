/*
 * Two settings that act on one sound class of an audio manager. Each get reads the manager's live
 * class record, and each set writes straight through the manager, so nothing is cached here. With
 * no manager or no class record, gets report enabled and full volume, and sets do nothing.
 */
#include "media/audio/audiosettingitems.h"

#include "media/audio/audiomanager.h"

#include <algorithm>

namespace nov {

SettingItemAudioEnabled::SettingItemAudioEnabled(std::shared_ptr<AudioManager> audio,
                                                 std::string title, std::int32_t classIndex)
    : SettingItemBool("AudioClass" + std::to_string(classIndex) + "Enabled", std::move(title)),
      audio_(std::move(audio)), classIndex_(classIndex) {}

bool SettingItemAudioEnabled::getBool() const {
    const AudioManager::SoundClass* c = audio_ ? audio_->getSoundClass(classIndex_) : nullptr;
    // A missing record reads as enabled, so a class that does not exist yet shows as on.
    return c == nullptr || c->enabled;
}

void SettingItemAudioEnabled::setBool(bool enabled) {
    if (audio_) {
        audio_->setClassEnabled(classIndex_, enabled);
    }
}

SettingItemAudioVolume::SettingItemAudioVolume(std::shared_ptr<AudioManager> audio,
                                               std::string title, std::int32_t classIndex)
    : SettingItemIntLinear("AudioClass" + std::to_string(classIndex) + "Volume", std::move(title),
                           kMinimum, kMaximum, "Small", "Big"),
      audio_(std::move(audio)), classIndex_(classIndex) {}

std::int32_t SettingItemAudioVolume::getValue() const {
    const AudioManager::SoundClass* c = audio_ ? audio_->getSoundClass(classIndex_) : nullptr;
    // A stored volume outside the range is shown clamped without changing the record, e.g. 12000
    // reads as 10000.
    return c == nullptr ? kMaximum : std::clamp(c->volume, kMinimum, kMaximum);
}

void SettingItemAudioVolume::setValue(std::int32_t volume) {
    if (audio_) {
        audio_->setClassVolume(classIndex_, std::clamp(volume, kMinimum, kMaximum));
    }
}

} // namespace nov
