#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Joysticks as the joystick-to-key part reads them: a source of joystick states, the ring of
// timestamped samples per device and the thresholds that turn stick positions into keys.
namespace kelp::core {

// One reading of a joystick: stick position and buttons (bit j = button j + 1).
struct JoyState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t buttons = 0;
    friend bool operator==(const JoyState&, const JoyState&) = default;
};

// The value range of the two stick axes.
struct JoyAxisRange {
    std::int32_t xMin = 0;
    std::int32_t xMax = 0;
    std::int32_t yMin = 0;
    std::int32_t yMax = 0;
};

struct JoySample {
    std::uint64_t time = 0; // nanoseconds of the nanosecond clock
    JoyState state;
};

// The samples of one device not yet turned into keys, oldest first: a ring of 1250 entries
// (10 s at 8 ms). Read and write indexes equal means empty; a sample written into a full ring
// pushes the oldest one out.
class JoySampleRing {
public:
    static constexpr std::size_t kSlots = 1250;

    bool empty() const { return read_ == write_; }
    std::size_t size() const { return (write_ + kSlots - read_) % kSlots; }
    void push(std::uint64_t time, const JoyState& state);
    // The oldest sample; only when not empty.
    const JoySample& front() const { return slots_[read_]; }
    void pop();

    // Whether a sample taken at time is due at now: when it is not in the future, and also when
    // it lies more than 60 s ahead (a clock that went wrong must not stall the ring).
    static bool isDue(std::uint64_t now, std::uint64_t time);

private:
    std::array<JoySample, kSlots> slots_{};
    std::size_t read_ = 0;
    std::size_t write_ = 0;
};

// A joystick being captured: its id (0 or 1), the thresholds a quarter of the range in from
// each end, its samples and the state of the sample taken last.
struct JoyCapturingDevice {
    JoyCapturingDevice(int id, const JoyAxisRange& range);

    int id;
    std::int32_t xLow;
    std::int32_t xHigh;
    std::int32_t yLow;
    std::int32_t yHigh;
    JoySampleRing ring;
    JoyState previous;

    // -1 below the low threshold, +1 above the high one, else 0.
    int classifyX(std::int32_t x) const { return x < xLow ? -1 : (x > xHigh ? 1 : 0); }
    int classifyY(std::int32_t y) const { return y < yLow ? -1 : (y > yHigh ? 1 : 0); }
};

// Where joystick states come from. Called on the main thread only.
class JoystickSource {
public:
    virtual ~JoystickSource() = default;
    // Opens joystick id (0 the first, 1 the second) when it is present and gives its axis range;
    // false when there is no such joystick.
    virtual bool open(int id, JoyAxisRange& range) = 0;
    virtual void close(int id) = 0;
    // Brings the states of the open joysticks up to date before a pass of reads.
    virtual void update() {}
    // The current state of an open joystick; false when it cannot be read.
    virtual bool read(int id, JoyState& state) = 0;
};

// The joysticks of SDL's joystick system (started on first use, stopped with the source): id n
// is the n-th joystick SDL lists when it is opened. Axes 0 and 1 are the stick, buttons 1 to 16
// SDL's buttons 0 to 15.
std::unique_ptr<JoystickSource> makeSdlJoystickSource();

// Key-repeat timing of held joystick keys.
struct JoyRepeatTiming {
    std::uint32_t delayMs = 500;
    std::uint32_t intervalMs = 100;
};

// The timing for a keyboard delay setting d (0 to 3) and speed setting s (0 to 31):
// delay 250 * d + 250 ms (250 to 1000), rate s * 275 / 31 + 25 per 10 s (25 to 200),
// interval 10000 / rate ms.
JoyRepeatTiming joyRepeatTimingFor(int delaySetting, int speedSetting);

// The timing of the usual keyboard settings (delay 1, speed 31: 500 ms and 50 ms); the system
// keeps no such settings for programs to read.
JoyRepeatTiming defaultJoyRepeatTiming();

} // namespace kelp::core
