/*
 * Turns joystick input into key messages for the window. While enabled and the window is active, a
 * repeating timer task samples each opened joystick into its ring. Once a sample is due, it is
 * compared with the device's previous state, and KeyDown and KeyUp messages go to the raw SDL
 * window as if typed on a keyboard. Pressed keys wait in a held list whose countdowns the same
 * task lowers to send repeats. Activation and device-change messages restart the capture.
 */
#include "platform/window/windowjoytokey.h"

#include "platform/window/keynames.h"
#include "platform/window/window.h"

#include <algorithm>

namespace kelp::core {

namespace {

// The lparam values carry a repeat count of 1; a repeat adds the previous-state bit, and a release
// adds both that bit and the transition bit, as keyboard key messages do.
constexpr std::int64_t kPressParam = 1;
constexpr std::int64_t kRepeatParam = kKeyPreviousStateBit | 1;
constexpr std::int64_t kReleaseParam = kKeyTransitionBit | kKeyPreviousStateBit | 1;

} // namespace

WindowJoyToKey::WindowJoyToKey(Window& window)
    : impl_(std::make_unique<WindowJoyToKeySdl>(window)) {}

WindowJoyToKeySdl::WindowJoyToKeySdl(Window& window, std::unique_ptr<JoystickSource> source,
                                     JoyRepeatTiming timing)
    : source_(source ? std::move(source) : makeSdlJoystickSource()), timing_(timing) {
    // On any other window raw_ stays null, send drops every message and no Activate message
    // arrives, so capture starts only through setEnabled.
    if (auto* sdl = dynamic_cast<WindowSdl*>(window.getPlatformImpl())) {
        raw_ = &sdl->getRaw();
        raw_->addRawListener(this);
    }
}

WindowJoyToKeySdl::~WindowJoyToKeySdl() {
    if (raw_ != nullptr) {
        raw_->removeRawListener(this);
    }
    // Cancels the timer task so run is not called on a destroyed object, and closes the opened
    // devices.
    stop();
}

void WindowJoyToKeySdl::setEnabled(bool enabled) {
    // Repeating the current value does nothing, so it never reopens or closes devices.
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled) {
        start();
    } else {
        stop();
    }
}

void WindowJoyToKeySdl::start() {
    if (!enabled_) {
        return;
    }
    // Only ids 0 and 1 are tried. Ids already captured are skipped, so a second start does not
    // open a device twice; an id whose open fails stays out until the next start.
    for (int id = 0; id < 2; ++id) {
        const bool captured = std::any_of(devices_.begin(), devices_.end(),
                                          [&](const auto& d) { return d->id == id; });
        JoyAxisRange range;
        if (!captured && source_->open(id, range)) {
            devices_.push_back(std::make_unique<JoyCapturingDevice>(id, range));
        }
    }
    if (!devices_.empty()) {
        // The task runs only while at least one device is open, first after one period.
        TimerTask::scheduleRepeat(this, kPeriodMs, kPeriodMs);
    }
}

void WindowJoyToKeySdl::stop() {
    // Held keys are dropped without KeyUp messages.
    held_.clear();
    TimerTask::cancel(this);
    for (const auto& device : devices_) {
        source_->close(device->id);
    }
    devices_.clear();
}

void WindowJoyToKeySdl::run() {
    // One timestamp serves the sampling and the due checks of the whole run.
    const std::uint64_t now = getTimerTaskTime();

    // Sampling.
    source_->update();
    for (const auto& device : devices_) {
        JoyState state;
        if (source_->read(device->id, state)) {
            device->ring.push(now, state);
        }
    }

    // Conversion of the due samples, device by device.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        JoyCapturingDevice& device = *devices_[i];
        while (!device.ring.empty() && JoySampleRing::isDue(now, device.ring.front().time)) {
            const JoyState before = device.previous;
            const JoyState after = device.ring.front().state;
            // The sample becomes the previous state and leaves the ring before convert runs,
            // because a handler of its messages may stop and free this device.
            device.previous = after;
            device.ring.pop();
            convert(device, before, after);
            // stop empties devices_, so the index and pointer are checked before the device is
            // touched again; returning also skips this run's repeats.
            if (i >= devices_.size() || devices_[i].get() != &device) {
                return; // a message handler stopped the conversion
            }
        }
    }

    // Repeats of the held keys, those pressed in this run included.
    for (std::size_t i = 0; i < held_.size(); ++i) {
        HeldKey& key = held_[i];
        // Keys pressed in this run are counted down too: with a delay of 400 ms, press sets 400,
        // this run leaves 392, and the first repeat comes in the 50th run, 400 ms later.
        key.countdownMs -= static_cast<std::int32_t>(kPeriodMs);
        if (key.countdownMs <= 0) {
            key.countdownMs = static_cast<std::int32_t>(timing_.intervalMs);
            const int code = key.code;
            // The code is copied first and the loop rechecks the size, since a handler may clear
            // held_ through stop.
            send(WindowMessageId::KeyDown, code, kRepeatParam);
        }
    }
}

void WindowJoyToKeySdl::convert(JoyCapturingDevice& device, const JoyState& before,
                                const JoyState& after) {
    // Everything is read from the device before the first message: a handler may stop the
    // conversion and release the device.
    const int base = kKeyJoystickBase + kKeyJoystickStride * device.id;
    const int x0 = device.classifyX(before.x);
    const int x1 = device.classifyX(after.x);
    const int y0 = device.classifyY(before.y);
    const int y1 = device.classifyY(after.y);
    // A move from one side to the other releases the old code before pressing the new one: X class
    // -1 to 1 sends KeyUp base + 0, then KeyDown base + 2.
    const auto axis = [&](int oldClass, int newClass, int lowCode, int highCode) {
        if (oldClass == newClass) {
            return;
        }
        if (oldClass != 0) {
            release(oldClass < 0 ? lowCode : highCode);
        }
        if (newClass != 0) {
            press(newClass < 0 ? lowCode : highCode);
        }
    };
    axis(x0, x1, base + 0, base + 2);
    axis(y0, y1, base + 1, base + 3);
    // Only the low 16 button bits become keys.
    for (int j = 0; j < 16; ++j) {
        const bool was = ((before.buttons >> j) & 1u) != 0;
        const bool is = ((after.buttons >> j) & 1u) != 0;
        if (!was && is) {
            press(base + 16 + j);
        } else if (was && !is) {
            release(base + 16 + j);
        }
    }
}

void WindowJoyToKeySdl::press(int code) {
    send(WindowMessageId::KeyDown, code, kPressParam);
    auto it =
        std::find_if(held_.begin(), held_.end(), [&](const HeldKey& k) { return k.code == code; });
    // A key pressed again while held restarts its repeat delay instead of being listed twice.
    if (it != held_.end()) {
        it->countdownMs = static_cast<std::int32_t>(timing_.delayMs);
    } else {
        held_.push_back({code, static_cast<std::int32_t>(timing_.delayMs)});
    }
}

void WindowJoyToKeySdl::release(int code) {
    // KeyUp is sent even for a key no longer listed, such as one forgotten by stop.
    send(WindowMessageId::KeyUp, code, kReleaseParam);
    auto it =
        std::find_if(held_.begin(), held_.end(), [&](const HeldKey& k) { return k.code == code; });
    if (it != held_.end()) {
        held_.erase(it);
    }
}

void WindowJoyToKeySdl::send(WindowMessageId id, int code, std::int64_t lparam) {
    // Messages are dropped while there is no raw window or its handle is gone.
    if (raw_ == nullptr || raw_->getHandle() == nullptr) {
        return;
    }
    WindowMessage message;
    message.id = id;
    message.wparam = static_cast<std::uint64_t>(code);
    message.lparam = lparam;
    raw_->sendMessage(message);
}

void WindowJoyToKeySdl::onDetach() {
    raw_ = nullptr;
}

std::int64_t WindowJoyToKeySdl::onMessage(WindowSdlRaw& /*window*/, const WindowMessage& message,
                                          bool& handled) {
    // Never marks the message handled, so other raw listeners still see it.
    handled = false;
    if (message.id == WindowMessageId::Activate) {
        if (message.wparam != 0) {
            start();
        } else {
            stop();
        }
    } else if (message.id == WindowMessageId::DeviceChange &&
               message.wparam == kDbtDevNodesChanged) {
        // Input devices came or went: close everything and reopen ids 0 and 1.
        stop();
        start();
    }
    return 0;
}

} // namespace kelp::core
