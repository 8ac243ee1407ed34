/*
 * Drives the joystick-to-key converter through fake joysticks and a fake clock. Each tick advances
 * time 8 ms and runs the global timer tasks, where the converter reads the open joysticks and
 * posts key down and key up messages that the fixture's tail records. The tests pin the key codes
 * for directions and buttons, the axis thresholds and the repeat countdown. They also pin when
 * enabling, focus and device changes schedule or stop the conversion task, then check the sample
 * ring and the repeat timing table.
 */
#include "platform/window/joystick.h"
#include "platform/window/keynames.h"
#include "platform/frame/timertask.h"
#include "platform/window/windowjoytokey.h"
#include "platform/window/windowkeyboard.h"
#include "support/fakeclock.h"
#include "windowfixture.h"

#include <array>
#include <gmock/gmock.h>
#include <map>

namespace {

using kelp::core::JoyAxisRange;
using kelp::core::JoySampleRing;
using kelp::core::JoyState;
using kelp::core::WindowJoyToKeySdl;
using kelp::core::WindowMessageId;

constexpr std::int32_t kLeft = -32768;
constexpr std::int32_t kRight = 32767;

// Joysticks whose presence and state the test sets.
class FakeJoysticks : public kelp::core::JoystickSource {
public:
    // State the test writes and the fake reads; it lives in the fixture, so it outlives the fake
    // that the converter owns.
    struct Shared {
        std::array<bool, 2> present{};
        std::array<JoyState, 2> state{};
        std::array<bool, 2> open{};
        int opens = 0;
    };
    explicit FakeJoysticks(Shared& shared) : s_(shared) {}

    bool open(int id, JoyAxisRange& range) override {
        if (!s_.present[id]) {
            return false;
        }
        s_.open[id] = true;
        ++s_.opens;
        // Every opened joystick reports the full signed 16-bit range on both axes, which fixes the
        // thresholds the tests expect.
        range = {-32768, 32767, -32768, 32767};
        return true;
    }
    void close(int id) override { s_.open[id] = false; }
    bool read(int id, JoyState& state) override {
        if (!s_.present[id]) {
            return false;
        }
        state = s_.state[id];
        return true;
    }

private:
    Shared& s_;
};

struct Sent {
    WindowMessageId id;
    int code;
    std::int64_t lparam;
    friend bool operator==(const Sent&, const Sent&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Sent& s) {
        return os << (s.id == WindowMessageId::KeyDown ? "down " : "up ") << s.code << " 0x"
                  << std::hex << s.lparam << std::dec;
    }
};

class JoyToKeyTest : public quaven::test::SdlWindowTest {
protected:
    void SetUp() override {
        SdlWindowTest::SetUp();
        createWindow();
        recordTail();
    }
    void TearDown() override {
        // The converter refers to the window, so it goes before the base fixture tears the window
        // down.
        part.reset();
        SdlWindowTest::TearDown();
    }

    void makePart(kelp::core::JoyRepeatTiming timing = {500, 88}) {
        part = std::make_unique<WindowJoyToKeySdl>(
            *window, std::make_unique<FakeJoysticks>(joysticks), timing);
    }
    // One conversion run, 8 ms after the previous one.
    void tick() {
        clock.advanceMs(8);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
    }
    // Keeps only key down and key up messages and clears the recorded tail, so each call returns
    // what arrived since the previous one.
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        for (const auto& m : tail.messages) {
            if (m.id == WindowMessageId::KeyDown || m.id == WindowMessageId::KeyUp) {
                out.push_back({m.id, static_cast<int>(m.wparam), m.lparam});
            }
        }
        tail.messages.clear();
        return out;
    }

    // A first press carries lparam 1, a repeat sets bit 30 as well, and a release sets bits 30 and
    // 31.
    static Sent down(int code) { return {WindowMessageId::KeyDown, code, 1}; }
    static Sent repeat(int code) { return {WindowMessageId::KeyDown, code, 0x40000001}; }
    static Sent up(int code) { return {WindowMessageId::KeyUp, code, 0xC0000001}; }

    quaven::test::FakeClock clock;
    FakeJoysticks::Shared joysticks;
    std::unique_ptr<WindowJoyToKeySdl> part;
};

TEST_F(JoyToKeyTest, StickFromFarLeftToFarRightReleasesLeftThenPressesRight) {
    joysticks.present[0] = true;
    joysticks.state[0].x = kLeft;
    makePart();
    part->setEnabled(true);
    tick();
    // Joystick 1 sends 272 for left, 274 for right, 273 for up and 275 for down. A move across the
    // centre releases the old direction before pressing the new one.
    EXPECT_THAT(sent(), ::testing::ElementsAre(down(272)));
    joysticks.state[0].x = kRight;
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(up(272), down(274)));
    joysticks.state[0] = {0, kLeft, 0}; // centre, then up
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(up(274), down(273)));
    joysticks.state[0].y = kRight;
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(up(273), down(275)));
}

TEST_F(JoyToKeyTest, ThresholdsLieAQuarterOfTheRangeInFromEachEnd) {
    joysticks.present[0] = true;
    makePart();
    part->setEnabled(true);
    struct Case {
        std::int32_t x;
        std::vector<Sent> expected;
    };
    // The range -32768..32767 gives thresholds -16385 and 16384 (beyond them, not at them).
    const Case cases[] = {
        {-16385, {}}, {-16386, {down(272)}}, {0, {up(272)}}, {16384, {}}, {16385, {down(274)}}};
    // -16385 sits on the threshold and presses nothing, while -16386 lies beyond it. Back at 0 the
    // key is released, and on the right 16384 likewise needs one more step to 16385.
    for (const Case& c : cases) {
        joysticks.state[0].x = c.x;
        tick();
        EXPECT_EQ(sent(), c.expected) << c.x;
    }
}

TEST_F(JoyToKeyTest, HeldButtonRepeatsAfterTheDelayAndThenAtTheInterval) {
    joysticks.present[0] = true;
    makePart({500, 88});
    part->setEnabled(true);
    joysticks.state[0].buttons = 1u << 3; // button 4
    tick();
    // Buttons of joystick 1 start at 288, so bit 3 gives 291.
    EXPECT_THAT(sent(), ::testing::ElementsAre(down(291)));
    // The countdown of 500 ms was lowered by 8 in the run of the press already: the first repeat
    // comes with the 63rd lowering, that is 62 runs later.
    for (int run = 1; run < 62; ++run) {
        tick();
        ASSERT_TRUE(sent().empty()) << "run " << run;
    }
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(repeat(291)));
    // The 88 ms interval takes 11 runs of 8 ms, so 10 quiet runs come before the next repeat.
    for (int run = 1; run < 11; ++run) {
        tick();
        ASSERT_TRUE(sent().empty()) << "run " << run;
    }
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(repeat(291)));

    joysticks.state[0].buttons = 0;
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(up(291)));
    EXPECT_TRUE(part->getHeldKeys().empty());
}

TEST_F(JoyToKeyTest, DisablingForgetsHeldKeysWithoutKeyUps) {
    joysticks.present[0] = true;
    makePart();
    part->setEnabled(true);
    joysticks.state[0].buttons = 1;
    tick();
    EXPECT_THAT(sent(), ::testing::ElementsAre(down(288)));
    part->setEnabled(false);
    EXPECT_TRUE(part->getHeldKeys().empty());
    EXPECT_FALSE(part->isScheduled());
    EXPECT_FALSE(joysticks.open[0]);
    tick();
    EXPECT_TRUE(sent().empty());
}

TEST_F(JoyToKeyTest, OnlySecondJoystickPresentGivesItsOwnCodes) {
    joysticks.present[1] = true;
    makePart();
    part->setEnabled(true);
    EXPECT_TRUE(part->isScheduled());
    // Only present joysticks count: opening the first fails, so one device is used, yet it keeps
    // the second joystick's codes.
    EXPECT_EQ(part->getDeviceCount(), 1u);
    joysticks.state[1] = {kLeft, kLeft, 0xFFFF};
    tick();
    std::vector<int> codes;
    for (const Sent& s : sent()) {
        codes.push_back(s.code);
    }
    // Joystick 2 uses 304 for left and 305 for up. 0xFFFF presses its 16 buttons, sent in order as
    // 320 to 335 after the directions.
    std::vector<int> expected = {304, 305};
    for (int c = 320; c <= 335; ++c) {
        expected.push_back(c);
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(kelp::core::keyName(codes.back()), "Joy2Trig16");
    joysticks.state[1] = {kRight, kRight, 0};
    tick();
    codes.clear();
    for (const Sent& s : sent()) {
        codes.push_back(s.code);
    }
    EXPECT_THAT(codes, ::testing::IsSupersetOf({306, 307}));
}

TEST_F(JoyToKeyTest, NoJoystickMeansNoConversionTask) {
    makePart();
    part->setEnabled(true);
    EXPECT_TRUE(part->isEnabled());
    EXPECT_FALSE(part->isScheduled());
}

TEST_F(JoyToKeyTest, ActivationAndDeviceChangesStartAndStopTheConversion) {
    makePart();
    part->setEnabled(true);
    EXPECT_FALSE(part->isScheduled());

    // A joystick is plugged in: the device change finds it.
    joysticks.present[0] = true;
    SDL_Event added{};
    added.type = SDL_JOYDEVICEADDED;
    // A device-added event makes the converter look for joysticks again; it opens the new one and
    // schedules the task.
    dispatch(added);
    EXPECT_TRUE(part->isScheduled());
    EXPECT_TRUE(joysticks.open[0]);

    // Losing focus stops the task and closes the joystick; gaining it opens the joystick again and
    // reschedules.
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(part->isScheduled());
    EXPECT_FALSE(joysticks.open[0]);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(part->isScheduled());

    // Activation while disabled starts nothing.
    part->setEnabled(false);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(part->isScheduled());
    EXPECT_FALSE(joysticks.open[0]);
}

TEST_F(JoyToKeyTest, JoystickKeysReachTheKeyboardListeners) {
    class Listener : public kelp::core::WindowKeyboardListener {
    public:
        void onKey(kelp::core::WindowKeyEvent& e) override {
            codes.push_back(e.code);
            repeats.push_back(e.repeat);
        }
        std::vector<int> codes;
        std::vector<bool> repeats;
    } listener;
    auto keyboard = std::make_shared<kelp::core::WindowKeyboard>(*window);
    keyboard->addListener(&listener);
    joysticks.present[0] = true;
    makePart({250, 50});
    part->setEnabled(true);
    joysticks.state[0].buttons = 1u << 15;
    // With a 250 ms delay, 250 / 8 = 31.25 needs 32 lowerings, so the 32nd tick brings the one
    // repeat; bit 15 is button 16, code 303.
    for (int i = 0; i < 32; ++i) {
        tick();
    }
    EXPECT_THAT(listener.codes, ::testing::ElementsAre(303, 303));
    EXPECT_THAT(listener.repeats, ::testing::ElementsAre(false, true));
    keyboard->removeListener(&listener);
}

TEST_F(JoyToKeyTest, DestroyedWindowGetsNoMessagesButKeysAreStillCounted) {
    joysticks.present[0] = true;
    makePart();
    part->setEnabled(true);
    window->destroy();
    joysticks.state[0].buttons = 1;
    tick();
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(part->getHeldKeys().size(), 1u);
    EXPECT_EQ(part->getHeldKeys()[0].code, 288);
}

TEST(JoySampleRing, FullRingDropsTheOldestSample) {
    JoySampleRing ring;
    EXPECT_TRUE(ring.empty());
    // Pushes 1255 samples into the ring. Since kSlots - 1 = 1249 are kept, samples 0 to 5 are
    // dropped and 6 is the oldest.
    for (std::uint64_t i = 0; i < JoySampleRing::kSlots + 5; ++i) {
        ring.push(i, JoyState{static_cast<std::int32_t>(i), 0, 0});
    }
    // One slot always stays free: 1249 samples, the newest ones.
    EXPECT_EQ(ring.size(), JoySampleRing::kSlots - 1);
    EXPECT_EQ(ring.front().time, 6u);
    ring.pop();
    EXPECT_EQ(ring.front().time, 7u);
}

TEST(JoySampleRing, SamplesAreDueWhenPastOrImplausiblyFarAhead) {
    const std::uint64_t now = 100'000'000'000ULL;
    // A sample is due at or before now. One ahead is not, unless it lies at least 60,000,000,000
    // units ahead, where it is treated as due.
    EXPECT_TRUE(JoySampleRing::isDue(now, now));
    EXPECT_TRUE(JoySampleRing::isDue(now, now - 1));
    EXPECT_FALSE(JoySampleRing::isDue(now, now + 1));
    EXPECT_FALSE(JoySampleRing::isDue(now, now + 59'999'999'999ULL));
    EXPECT_TRUE(JoySampleRing::isDue(now, now + 60'000'000'000ULL));
}

TEST(JoyRepeatTiming, SystemSettingsGiveDelayAndInterval) {
    struct Case {
        int d, s;
        std::uint32_t delay, interval;
    };
    // The cases show clamping: -1/-5 gives the same as 0/0, and 9/99 the same as 3/31. The delay
    // steps by 250 per level from 250 to 1000, and the interval falls from 400 toward 50, with 25
    // already at 50.
    const Case cases[] = {{0, 0, 250, 400}, {1, 10, 500, 88},   {3, 31, 1000, 50},
                          {1, 25, 500, 50}, {-1, -5, 250, 400}, {9, 99, 1000, 50},
                          {2, 1, 750, 303}};
    for (const Case& c : cases) {
        const auto t = kelp::core::joyRepeatTimingFor(c.d, c.s);
        EXPECT_EQ(t.delayMs, c.delay) << c.d << "/" << c.s;
        EXPECT_EQ(t.intervalMs, c.interval) << c.d << "/" << c.s;
    }
    // The default, 500 and 50, differs from the 500 and 88 that makePart uses when given no
    // timing.
    EXPECT_EQ(kelp::core::defaultJoyRepeatTiming().delayMs, 500u);
    EXPECT_EQ(kelp::core::defaultJoyRepeatTiming().intervalMs, 50u);
}

} // namespace
