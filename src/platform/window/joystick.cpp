/*
 * Provides the pieces of joystick sampling: a fixed ring of timestamped states, dead-zone
 * thresholds derived from an axis range, key-repeat timing derived from two settings, and a
 * JoystickSource backed by SDL. The SDL source starts SDL's joystick subsystem on the first open
 * with a valid id, quits it in its destructor, and accepts only device ids 0 and 1.
 */
#include "platform/window/joystick.h"

#include <SDL.h>
#include <algorithm>

namespace kelp::core {

void JoySampleRing::push(std::uint64_t time, const JoyState& state) {
    // After a push write_ never equals read_, so once the ring is full the oldest sample gives
    // way.
    slots_[write_] = {time, state};
    write_ = (write_ + 1) % kSlots;
    if (write_ == read_) {
        read_ = (read_ + 1) % kSlots;
    }
}

void JoySampleRing::pop() {
    if (!empty()) {
        read_ = (read_ + 1) % kSlots;
    }
}

bool JoySampleRing::isDue(std::uint64_t now, std::uint64_t time) {
    // Subtracting in unsigned and then reading the result as signed survives counter wrap. A stamp
    // more than 60,000,000,000 units ahead is also due, so a bogus future stamp cannot hold up the
    // queue.
    const auto ahead = static_cast<std::int64_t>(now - time);
    return ahead >= 0 || ahead <= -60'000'000'000LL;
}

// Each threshold lies a quarter of the span in from its end: for -32768..32767 the span is 65535,
// 65535 >> 2 is 16383, giving Low -16385 and High 16384.
JoyCapturingDevice::JoyCapturingDevice(int id, const JoyAxisRange& range)
    : id(id), xLow(range.xMin + ((range.xMax - range.xMin) >> 2)),
      xHigh(range.xMax - ((range.xMax - range.xMin) >> 2)),
      yLow(range.yMin + ((range.yMax - range.yMin) >> 2)),
      yHigh(range.yMax - ((range.yMax - range.yMin) >> 2)) {}

JoyRepeatTiming joyRepeatTimingFor(int delaySetting, int speedSetting) {
    JoyRepeatTiming t;
    // The delay grows 250 ms per step and is clamped to 250..1000; setting 1 gives 500 ms.
    t.delayMs = static_cast<std::uint32_t>(std::clamp(250 * delaySetting + 250, 250, 1000));
    // Speed 31 gives 275 + 25 = 300, clamped to 200, so the interval is 10000 / 200 = 50 ms; speed
    // 0 gives 25 and 400 ms.
    const int rate = std::clamp(speedSetting * 275 / 31 + 25, 25, 200);
    t.intervalMs = static_cast<std::uint32_t>(10000 / rate);
    return t;
}

JoyRepeatTiming defaultJoyRepeatTiming() {
    return joyRepeatTimingFor(1, 31);
}

namespace {

class SdlJoystickSource : public JoystickSource {
public:
    ~SdlJoystickSource() override {
        for (SDL_Joystick*& j : joysticks_) {
            if (j != nullptr) {
                SDL_JoystickClose(j);
                j = nullptr;
            }
        }
        if (started_) {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }
    }

    bool open(int id, JoyAxisRange& range) override {
        if (id < 0 || id >= static_cast<int>(joysticks_.size())) {
            return false;
        }
        if (!started_) {
            if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
                return false;
            }
            started_ = true;
        }
        if (joysticks_[id] == nullptr) {
            // The id is not among the devices SDL currently sees.
            if (id >= SDL_NumJoysticks()) {
                return false;
            }
            joysticks_[id] = SDL_JoystickOpen(id);
            if (joysticks_[id] == nullptr) {
                return false;
            }
        }
        // SDL axes always span the full signed 16-bit range.
        range = {-32768, 32767, -32768, 32767};
        return true;
    }

    void close(int id) override {
        if (id >= 0 && id < static_cast<int>(joysticks_.size()) && joysticks_[id] != nullptr) {
            SDL_JoystickClose(joysticks_[id]);
            joysticks_[id] = nullptr;
        }
    }

    void update() override {
        if (started_) {
            SDL_JoystickUpdate();
        }
    }

    bool read(int id, JoyState& state) override {
        if (id < 0 || id >= static_cast<int>(joysticks_.size())) {
            return false;
        }
        SDL_Joystick* j = joysticks_[id];
        // A detached device reads as failure but stays open until close.
        if (j == nullptr || SDL_JoystickGetAttached(j) != SDL_TRUE) {
            return false;
        }
        state.x = SDL_JoystickNumAxes(j) > 0 ? SDL_JoystickGetAxis(j, 0) : 0;
        state.y = SDL_JoystickNumAxes(j) > 1 ? SDL_JoystickGetAxis(j, 1) : 0;
        state.buttons = 0;
        // Only the first 16 buttons fit in the bitmask.
        const int buttons = std::min(SDL_JoystickNumButtons(j), 16);
        for (int b = 0; b < buttons; ++b) {
            if (SDL_JoystickGetButton(j, b) != 0) {
                state.buttons |= 1u << b;
            }
        }
        return true;
    }

private:
    std::array<SDL_Joystick*, 2> joysticks_{};
    bool started_ = false;
};

} // namespace

std::unique_ptr<JoystickSource> makeSdlJoystickSource() {
    return std::make_unique<SdlJoystickSource>();
}

} // namespace kelp::core
