#pragma once

#include "enginecore/settingitem.h"

#include <cstdint>

namespace nov {

class AutoClickManager;

// "AutoClickWait": auto click's wait per character in ms, 0 to the scenario's limit (the
// integer "MaxWaitTimePerChar" of the option map "AutoClick", 400 when absent).
class SettingItemAutoClickWaitPerChar : public SettingItemIntLinear {
public:
    static constexpr std::int32_t kDefaultLimit = 400;
    SettingItemAutoClickWaitPerChar(AutoClickManager* manager, std::int32_t limit);
    // The manager's wait, clamped into the range.
    std::int32_t getValue() const override;
    // Stores the value clamped into the range.
    void setValue(std::int32_t value) override;

private:
    AutoClickManager* manager_;
};

// "AutoClickVoiceEnabled": whether auto click waits for the scenario's voices to end.
class SettingItemAutoClickVoiceEnabled : public SettingItemBool {
public:
    explicit SettingItemAutoClickVoiceEnabled(AutoClickManager* manager);
    bool getBool() const override;
    void setBool(bool value) override;

private:
    AutoClickManager* manager_;
};

} // namespace nov
