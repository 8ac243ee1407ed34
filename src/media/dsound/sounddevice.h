#pragma once

#include "media/dsound/mixer.h"

#include <cstdint>
#include <memory>

namespace kelp::dsound {

// The one sound output of the player: an SDL audio device at 44100 Hz, signed 16-bit stereo,
// whose callback pulls the mixer. Without a device (initOffline) the mixer exists and the
// caller pulls its output itself.
class SoundDeviceSdl {
public:
    SoundDeviceSdl() = default;
    ~SoundDeviceSdl();
    SoundDeviceSdl(const SoundDeviceSdl&) = delete;
    SoundDeviceSdl& operator=(const SoundDeviceSdl&) = delete;

    // Opens the default output and starts it; false (and no mixer) when there is none.
    bool init();
    // A mixer without an output device.
    bool initOffline();
    bool isInitialised() const { return mixer_ != nullptr; }
    bool hasDevice() const { return device_ != 0; }
    const std::shared_ptr<Mixer>& mixer() const { return mixer_; }
    // Frames of the device's buffer (the output latency it adds); 0 without a device.
    std::uint32_t bufferFrames() const { return bufferFrames_; }

private:
    static void callback(void* user, std::uint8_t* stream, int bytes);

    std::shared_ptr<Mixer> mixer_;
    std::uint32_t device_ = 0;
    bool subsystemStarted_ = false;
    std::uint32_t bufferFrames_ = 0;
};

} // namespace kelp::dsound
