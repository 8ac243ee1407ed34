#include "media/dsound/sounddevice.h"

#include <SDL.h>
#include <cstring>

namespace kelp::dsound {

SoundDeviceSdl::~SoundDeviceSdl() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
    if (subsystemStarted_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SoundDeviceSdl::callback(void* user, std::uint8_t* stream, int bytes) {
    auto* mixer = static_cast<Mixer*>(user);
    mixer->render(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / 4);
}

bool SoundDeviceSdl::init() {
    if (mixer_) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    subsystemStarted_ = true;
    auto mixer = Mixer::create();
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(kOutputChannels);
    want.samples = 1024;
    want.callback = &SoundDeviceSdl::callback;
    want.userdata = mixer.get();
    SDL_AudioSpec have;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemStarted_ = false;
        return false;
    }
    bufferFrames_ = have.samples;
    mixer_ = std::move(mixer);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SoundDeviceSdl::initOffline() {
    if (!mixer_) {
        mixer_ = Mixer::create();
    }
    return true;
}

} // namespace kelp::dsound
