#include "platform/window/messagebox.h"

#include <SDL.h>
#include <atomic>
#include <cstring>

namespace kelp::core {

namespace {

std::atomic<bool> displayUnreachable{false};

} // namespace

void noteDisplayUnreachable(bool unreachable) {
    displayUnreachable.store(unreachable);
}

bool messageBoxesPossible() {
    if (displayUnreachable.load()) {
        return false;
    }
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((driver == nullptr || driver[0] == '\0') && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        driver = SDL_GetCurrentVideoDriver();
    }
    if (driver == nullptr) {
        return true;
    }
    return std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

} // namespace kelp::core
