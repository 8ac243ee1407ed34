#pragma once

#include "enginecore/settingitem.h"

#include <cstdint>

namespace nov {

class ExecSpeed;

// "FastForwardAlways": fast forward also over unread text (the execution speed's always flag).
class SettingItemFastForwardAlways : public SettingItemBool {
public:
    explicit SettingItemFastForwardAlways(ExecSpeed* speed);
    bool getBool() const override;
    void setBool(bool value) override;

private:
    ExecSpeed* speed_;
};

// "FastForwardAuto": fast forward starts by itself on read text (the auto flag).
class SettingItemFastForwardAuto : public SettingItemBool {
public:
    explicit SettingItemFastForwardAuto(ExecSpeed* speed);
    bool getBool() const override;
    void setBool(bool value) override;

private:
    ExecSpeed* speed_;
};

// "FastForwardSpeed": a slider from 0 (slow) to 10 (fast) over the wait of a click wait in
// fast forward, w = ((10 - a) / 10)^2 * 300 ms rounded: 0 -> 300 ms ... 10 -> 0 ms.
class SettingItemFastForwardSpeed : public SettingItemIntLinear {
public:
    explicit SettingItemFastForwardSpeed(ExecSpeed* speed);
    std::int32_t getValue() const override;
    void setValue(std::int32_t value) override;

private:
    ExecSpeed* speed_;
};

} // namespace nov
