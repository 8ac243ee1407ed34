/*
 * Implements Clipboard over SDL's clipboard calls and refuses both operations while SDL's video
 * subsystem is not initialised.
 */
#include "platform/window/clipboardsdl.h"

#include <SDL.h>
#include <memory>

namespace kelp::core {

bool ClipboardSdl::setText(const std::string& utf8) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return false;
    }
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

std::optional<std::string> ClipboardSdl::text() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_HasClipboardText() != SDL_TRUE) {
        return std::nullopt;
    }
    // SDL allocates the string, and the unique_ptr frees it with SDL_free on every path after the
    // copy.
    std::unique_ptr<char, decltype(&SDL_free)> text(SDL_GetClipboardText(), &SDL_free);
    if (!text) {
        return std::nullopt;
    }
    return std::string(text.get());
}

} // namespace kelp::core
