// The fast-forward and auto-click settings: their conversions and the state they view.

#include "enginecore/bitset.h"
#include "enginecore/execspeed.h"
#include "platform/frame/messagepump.h"
#include "services/autoclick.h"
#include "services/autoclicksettings.h"
#include "services/fastforwardsettings.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The expected waits follow 3 × (10 − position)², so position 0 is 300 ms, 7 is 3 × 9 = 27 ms and
// 10 is 0 ms; reading back gives the same position for each of 0 to 10.
TEST(SpeedSettingsTest, FastForwardSpeedMapsTheSliderToTheWait) {
    nov::ExecSpeed speed(std::make_shared<nov::BitSet>(16));
    nov::SettingItemFastForwardSpeed item(&speed);
    EXPECT_EQ(item.getValue(), 10) << "the user speed starts at 0 ms, the fastest";
    const std::int32_t waits[11] = {300, 243, 192, 147, 108, 75, 48, 27, 12, 3, 0};
    for (std::int32_t a = 0; a <= 10; ++a) {
        SCOPED_TRACE(a);
        item.setValue(a);
        EXPECT_EQ(speed.userSpeed(), waits[a]);
        EXPECT_EQ(item.getValue(), a);
    }
    // A wait the slider cannot give reads as a position outside its range.
    speed.setUserSpeed(10000);
    // 10000 ms lies past the slowest end, so the read is 10 − √(10000 / 3), about −47.7, which
    // comes back as −48.
    EXPECT_EQ(item.getValue(), -48);
    // Positions beyond the range store clamped waits.
    item.setValue(-1000);
    // Position −1000 would square to a wait far above 10000 ms, which is where the stored wait
    // stops.
    EXPECT_EQ(speed.userSpeed(), 10000);
    item.setValue(11);
    // Position 11 is as far from 10 as 9 is, 3 × (−1)² = 3 ms, not the 0 of position 10.
    EXPECT_EQ(speed.userSpeed(), 3);
}

// The two fast-forward flags read and write ExecSpeed's always and auto states as 0 or 1. The
// auto-click items do the same for the manager's per-character wait, bounded by the limit given to
// the item, and for its voice wait.
TEST(SpeedSettingsTest, FastForwardFlagsAndAutoClickItemsViewTheirState) {
    nov::ExecSpeed speed(std::make_shared<nov::BitSet>(16));
    nov::SettingItemFastForwardAlways always(&speed);
    nov::SettingItemFastForwardAuto automatic(&speed);
    EXPECT_EQ(always.getValue(), 0);
    EXPECT_EQ(automatic.getValue(), 0);
    always.setValue(1);
    automatic.setValue(1);
    EXPECT_TRUE(speed.isAlways());
    EXPECT_TRUE(speed.isAuto());
    EXPECT_EQ(always.getValue(), 1);
    always.setValue(0);
    EXPECT_FALSE(speed.isAlways());
    // Delivers whatever the pump has queued before the auto-click part begins.
    kelp::core::MessagePump::instance().deliverAll();

    nov::AutoClickManager manager(nullptr);
    nov::SettingItemAutoClickWaitPerChar perChar(&manager, 250);
    nov::SettingItemAutoClickVoiceEnabled voiceWait(&manager);
    EXPECT_EQ(perChar.getValue(), 100) << "the wait starts at 100 ms";
    EXPECT_EQ(voiceWait.getValue(), 1);
    // 400 is above the item's limit of 250, so 250 is stored; −3 is below 0, so 0 is stored.
    perChar.setValue(400);
    EXPECT_EQ(manager.waitPerChar(), 250) << "stored clamped to the scenario's limit";
    perChar.setValue(-3);
    EXPECT_EQ(manager.waitPerChar(), 0);
    // Setting the manager directly skips the item's clamp, so the clamp shows on the read side
    // instead.
    manager.setWaitPerChar(1000);
    EXPECT_EQ(perChar.getValue(), 250) << "read clamped into the range";
    voiceWait.setValue(0);
    EXPECT_FALSE(manager.voiceWait());

    // Without a manager the items read their lowest value and store nothing.
    nov::SettingItemAutoClickWaitPerChar wait(nullptr, 250);
    EXPECT_EQ(wait.getMin(), 0);
    EXPECT_EQ(wait.getMax(), 250);
    EXPECT_EQ(wait.getValue(), 0);
    // A negative limit gives a range of 0 to 0.
    nov::SettingItemAutoClickWaitPerChar negative(nullptr, -5);
    EXPECT_EQ(negative.getMax(), 0);
    nov::SettingItemAutoClickVoiceEnabled voice(nullptr);
    EXPECT_EQ(voice.getValue(), 0);
}

} // namespace
