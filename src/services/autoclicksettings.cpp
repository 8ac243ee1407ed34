/*
 * Setting items for the auto-click manager's wait per character and its voice-wait flag. Without a
 * manager they read 0 or false and ignore writes.
 */
#include "services/autoclicksettings.h"

#include "services/autoclick.h"

#include <algorithm>

namespace nov {

// A negative limit becomes 0, which leaves the range 0 to 0.
SettingItemAutoClickWaitPerChar::SettingItemAutoClickWaitPerChar(AutoClickManager* manager,
                                                                 std::int32_t limit)
    : SettingItemIntLinear("AutoClickWait", "", 0, std::max(limit, 0), "Short", "Long"),
      manager_(manager) {}

std::int32_t SettingItemAutoClickWaitPerChar::getValue() const {
    // Clamping on read shows a wait that lies outside the range at the nearest end.
    return manager_ != nullptr ? std::clamp(manager_->waitPerChar(), getMin(), getMax()) : 0;
}

void SettingItemAutoClickWaitPerChar::setValue(std::int32_t value) {
    if (manager_ != nullptr) {
        manager_->setWaitPerChar(std::clamp(value, getMin(), getMax()));
    }
}

SettingItemAutoClickVoiceEnabled::SettingItemAutoClickVoiceEnabled(AutoClickManager* manager)
    : SettingItemBool("AutoClickVoiceEnabled", ""), manager_(manager) {}

bool SettingItemAutoClickVoiceEnabled::getBool() const {
    return manager_ != nullptr && manager_->voiceWait();
}

void SettingItemAutoClickVoiceEnabled::setBool(bool value) {
    if (manager_ != nullptr) {
        manager_->setVoiceWait(value);
    }
}

} // namespace nov
