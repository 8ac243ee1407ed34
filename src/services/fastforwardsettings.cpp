/*
 * Binds three settings to the execution speed: two flags passed straight through, and a 0–10
 * slider mapped to a click wait in milliseconds by a square law. A null speed makes both flags
 * read false and the slider read 10, and turns every setter into a no-op.
 */
#include "services/fastforwardsettings.h"

#include "enginecore/execspeed.h"

#include <cmath>

namespace nov {

namespace {

constexpr double kSlowestWaitMs = 300.0;
constexpr std::int32_t kMaxWaitMs = 10000;

} // namespace

SettingItemFastForwardAlways::SettingItemFastForwardAlways(ExecSpeed* speed)
    : SettingItemBool("FastForwardAlways", ""), speed_(speed) {}

bool SettingItemFastForwardAlways::getBool() const {
    return speed_ != nullptr && speed_->isAlways();
}

void SettingItemFastForwardAlways::setBool(bool value) {
    if (speed_ != nullptr) {
        speed_->setAlways(value);
    }
}

SettingItemFastForwardAuto::SettingItemFastForwardAuto(ExecSpeed* speed)
    : SettingItemBool("FastForwardAuto", ""), speed_(speed) {}

bool SettingItemFastForwardAuto::getBool() const {
    return speed_ != nullptr && speed_->isAuto();
}

void SettingItemFastForwardAuto::setBool(bool value) {
    if (speed_ != nullptr) {
        speed_->setAuto(value);
    }
}

SettingItemFastForwardSpeed::SettingItemFastForwardSpeed(ExecSpeed* speed)
    : SettingItemIntLinear("FastForwardSpeed", "", 0, 10, "Slow", "Fast"), speed_(speed) {}

std::int32_t SettingItemFastForwardSpeed::getValue() const {
    const double wait = speed_ != nullptr ? speed_->userSpeed() : 0;
    // Inverse of setValue: 10 - round(sqrt(w / 300) * 10). For example, w = 75 gives sqrt(0.25) =
    // 0.5, which rounds to 5, so the slider reads 5. A wait above 300 reads below 0; 1200 gives
    // -10.
    return 10 - static_cast<std::int32_t>(std::pow(wait / kSlowestWaitMs, 0.5) * 10.0 + 0.5);
}

void SettingItemFastForwardSpeed::setValue(std::int32_t value) {
    if (speed_ == nullptr) {
        return;
    }
    // Value 7 gives step 0.3, and 0.09 * 300 = 27 ms. Values outside 0–10 grow the wait: -50 gives
    // step 6, and 36 * 300 = 10800, clamped to 10000.
    const double step = (10.0 - value) / 10.0;
    double wait = std::trunc(step * step * kSlowestWaitMs + 0.5);
    if (wait < 0) {
        wait = 0;
    } else if (wait > kMaxWaitMs) {
        wait = kMaxWaitMs;
    }
    speed_->setUserSpeed(static_cast<std::int32_t>(wait));
}

} // namespace nov
