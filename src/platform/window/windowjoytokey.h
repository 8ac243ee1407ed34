#pragma once

#include "platform/window/joystick.h"
#include "platform/frame/timertask.h"
#include "platform/window/windowsdl.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelp::core {

class Window;

class WindowJoyToKeyImpl {
public:
    virtual ~WindowJoyToKeyImpl() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

// The joystick-to-key part of the main window: up to two joysticks act as extra keys (codes
// 272 to 335). Created disabled; the user setting "UseGameController" switches it.
class WindowJoyToKey {
public:
    // Creates the SDL implementation for the window.
    explicit WindowJoyToKey(Window& window);
    explicit WindowJoyToKey(std::unique_ptr<WindowJoyToKeyImpl> impl) : impl_(std::move(impl)) {}

    void setEnabled(bool enabled) { impl_->setEnabled(enabled); }
    bool isEnabled() const { return impl_->isEnabled(); }
    WindowJoyToKeyImpl& getImpl() const { return *impl_; }

private:
    std::unique_ptr<WindowJoyToKeyImpl> impl_;
};

// The part on SDL. While enabled and the window is active, a fixed-delay timer task every 8 ms
// samples each joystick into its ring and turns the due samples into KeyDown and KeyUp messages
// to the window, which its keyboard part treats like keyboard keys: a stick position beyond a
// quarter of the range from an end presses a direction key, a button its trigger key. Held keys
// repeat (KeyDown with the previous-state bit) after the repeat delay and then at the repeat
// interval. Stopping forgets the held keys without sending key-ups for them.
class WindowJoyToKeySdl : public WindowJoyToKeyImpl, public WindowSdlRawListener, public TimerTask {
public:
    static constexpr std::uint32_t kPeriodMs = 8;

    struct HeldKey {
        int code;
        std::int32_t countdownMs;
    };

    // Registers with the window when its platform window is an SDL window. Without a source it
    // reads SDL's joysticks.
    explicit WindowJoyToKeySdl(Window& window, std::unique_ptr<JoystickSource> source = nullptr,
                               JoyRepeatTiming timing = defaultJoyRepeatTiming());
    ~WindowJoyToKeySdl() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_; }

    void run() override;

    void onDetach() override;
    std::int64_t onMessage(WindowSdlRaw& window, const WindowMessage& message,
                           bool& handled) override;

    const std::vector<HeldKey>& getHeldKeys() const { return held_; }
    std::size_t getDeviceCount() const { return devices_.size(); }
    const JoyRepeatTiming& getRepeatTiming() const { return timing_; }

private:
    void start();
    void stop();
    void convert(JoyCapturingDevice& device, const JoyState& before, const JoyState& after);
    void press(int code);
    void release(int code);
    void send(WindowMessageId id, int code, std::int64_t lparam);

    WindowSdlRaw* raw_ = nullptr;
    std::unique_ptr<JoystickSource> source_;
    JoyRepeatTiming timing_;
    bool enabled_ = false;
    std::vector<std::unique_ptr<JoyCapturingDevice>> devices_;
    std::vector<HeldKey> held_;
};

} // namespace kelp::core
