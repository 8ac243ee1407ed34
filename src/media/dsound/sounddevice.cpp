#include "media/dsound/sounddevice.h"

#include "platform/text/log.h"

#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace kelp::dsound {

namespace {

// alsa-lib's handler of its own error messages (alsa/error.h).
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);

extern "C" void logAlsaError(const char* file, int line, const char* function, int error,
                             const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kelp::core::log(4, "ALSA: %s (%s:%d, %s, error %d)", text, file != nullptr ? file : "?", line,
                    function != nullptr ? function : "?", error);
}

struct LibraryCloser {
    void operator()(void* library) const { ::dlclose(library); }
};

// alsa-lib writes its errors to standard error unless given a handler: on a machine without a
// sound card, eight lines about its configuration before SDL gives up on the device. SDL loads
// the library when it tries its ALSA driver; loaded here first, the same library takes a
// handler that sends them to the log's details instead.
void quietAlsaErrors() {
    static std::unique_ptr<void, LibraryCloser> library;
    if (library) {
        return;
    }
    const char* driver = SDL_getenv("SDL_AUDIODRIVER");
    if (driver != nullptr && *driver != '\0' && std::strstr(driver, "alsa") == nullptr) {
        return;
    }
    library.reset(::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        return;
    }
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set =
            reinterpret_cast<SetHandler>(::dlsym(library.get(), "snd_lib_error_set_handler"))) {
        set(&logAlsaError);
    }
}

} // namespace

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
    quietAlsaErrors();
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
