#include "platform/frame/appsdl.h"

#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/messagebox.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelp::core {

namespace {

// Without a display SDL falls back to a video driver that shows nothing ("offscreen", or
// "dummy"): a player started so would run unseen and never end. Those drivers serve only runs
// that ask for them by name (SDL_VIDEODRIVER). The name of such a fallback, or null.
const char* invisibleFallbackDriver() {
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (requested != nullptr && requested[0] != '\0') {
        return nullptr;
    }
    const char* chosen = SDL_GetCurrentVideoDriver();
    if (chosen == nullptr ||
        (std::strcmp(chosen, "offscreen") != 0 && std::strcmp(chosen, "dummy") != 0)) {
        return nullptr;
    }
    return chosen;
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// The display the environment names, as a user reads it: `the display ":0" that DISPLAY
// names`, and the same of WAYLAND_DISPLAY, joined by "or".
std::string namedDisplays() {
    std::string text;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!isSet(variable)) {
            continue;
        }
        if (!text.empty()) {
            text += " or ";
        }
        text += std::string("the display \"") + std::getenv(variable) + "\" that " + variable +
                " names";
    }
    return text;
}

} // namespace

AppSdl& AppSdl::instance() {
    static AppSdl platform;
    return platform;
}

AppSdl& initSdlApp(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    setCommandLineArgumentsFromSystem(arguments);
    AppSdl& platform = AppSdl::instance();
    selectAppPlatform(platform);
    return platform;
}

// SDL is shut down by shutdown, never from a static destructor: the X library ends the process
// with exit() when the display connection breaks, and SDL_Quit on a dead connection never returns.
AppSdl::~AppSdl() = default;

void AppSdl::shutdown() {
    if (started_.exchange(false) && SDL_WasInit(0) != 0) {
        SDL_Quit();
    }
}

bool AppSdl::sdlEventsReady() const {
    return started_.load() && eventType_.load() != 0;
}

bool AppSdl::init() {
    // The input method shows the text being composed itself, at the caret the edit boxes report:
    // the player draws only committed text. Read when the video system starts.
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        // An X display outside a Wayland session (DISPLAY set, WAYLAND_DISPLAY not) is opened by
        // SDL's X11 driver alone, unless a driver is asked for by name. Else, when it cannot be
        // opened, SDL tries its other drivers in turn (the Wayland client library then complains
        // of XDG_RUNTIME_DIR) and settles on one that shows nothing.
        const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        const bool x11Only = (requested == nullptr || requested[0] == '\0') && isSet("DISPLAY") &&
                             !isSet("WAYLAND_DISPLAY");
        if (x11Only) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        }
        const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        const std::string error = started ? std::string() : SDL_GetError();
        if (x11Only) {
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        }
        // SDL's word for an X11 driver that could not open its display.
        const bool notOpened = !started && x11Only && error == "x11 not available";
        const char* fallback = started ? invisibleFallbackDriver() : nullptr;
        noteDisplayUnreachable(notOpened || fallback != nullptr);
        if (notOpened) {
            log(2, "%s\nCould not open %s.",
                kelp::MessageCatalog::translate("The video system cannot be started."),
                namedDisplays().c_str());
            return false;
        }
        if (!started) {
            log(2, "%s\n%s", kelp::MessageCatalog::translate("The video system cannot be started."),
                error.c_str());
            return false;
        }
        if (fallback != nullptr) {
            const std::string named = namedDisplays();
            const std::string reason =
                named.empty() ? "No display was found (neither DISPLAY nor WAYLAND_DISPLAY is set)"
                              : "Could not open " + named;
            log(2, "%s\n%s: SDL chose its \"%s\" video driver, which shows nothing.",
                kelp::MessageCatalog::translate("The video system cannot be started."),
                reason.c_str(), fallback);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
    }
    if (eventType_.load() == 0) {
        const Uint32 type = SDL_RegisterEvents(1);
        if (type == static_cast<Uint32>(-1)) {
            log(2, "%s\n%s", kelp::MessageCatalog::translate("The video system cannot be started."),
                SDL_GetError());
            return false;
        }
        eventType_.store(type);
    }
    started_.store(true);
    return true;
}

bool AppSdl::finish() {
    return pump_.run();
}

bool AppSdl::attachWindow() {
    App* app = getAttachedApp();
    if (app == nullptr || !app->getWindow()) {
        return true;
    }
    auto* window = dynamic_cast<WindowSdl*>(app->getWindow()->getPlatformImpl());
    if (window == nullptr) {
        return false;
    }
    window->getRaw().addRawListener(this);
    return true;
}

std::int64_t AppSdl::onMessage(WindowSdlRaw& /*window*/, const WindowMessage& message,
                               bool& handled) {
    handled = false;
    App* app = getAttachedApp();
    if (app == nullptr) {
        return 0; // the application is going away: nothing left to end
    }
    if (message.id == WindowMessageId::Destroy) {
        app->onMainWindowDestroyed();
    } else if (message.id == WindowMessageId::NcDestroy) {
        postQuitMessage(0);
    }
    return 0;
}

void AppSdl::postQuitMessage(int exitCode) {
    if (sdlEventsReady() && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_Event event{};
        event.type = eventType_.load();
        event.user.code = kQuitCode;
        event.user.data1 = reinterpret_cast<void*>(static_cast<std::intptr_t>(exitCode));
        if (SDL_PushEvent(&event) == 1) {
            return;
        }
    }
    pendingExitCode_.store(exitCode);
    quitPending_.store(true);
    fallbackWaiter_.wake();
}

bool AppSdl::takePendingQuit(int& exitCode) {
    if (!quitPending_.exchange(false)) {
        return false;
    }
    exitCode = pendingExitCode_.load();
    return true;
}

void AppSdl::waitForEvents(std::uint32_t timeoutMs) {
    if (sdlEventsReady() && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        const int timeout = timeoutMs == kInfinite
                                ? -1
                                : static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
        SDL_WaitEventTimeout(nullptr, timeout);
        return;
    }
    fallbackWaiter_.waitForEvents(timeoutMs);
}

void AppSdl::wake() {
    if (sdlEventsReady()) {
        SDL_Event event{};
        event.type = eventType_.load();
        event.user.code = kWakeCode;
        SDL_PushEvent(&event);
    }
    fallbackWaiter_.wake();
}

std::uint32_t MainLoopMsgPumpSdl::getWaitTime(std::uint64_t /*now*/) {
    return owner_.quitPending_.load() ? 0 : kInfinite;
}

bool MainLoopMsgPumpSdl::run() {
    int code = 0;
    if (owner_.takePendingQuit(code)) {
        setExitCode(code);
        return false;
    }
    if (!owner_.sdlEventsReady() || SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        return true;
    }
    const std::uint32_t ownType = owner_.eventType_.load();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == ownType) {
            if (event.user.code == AppSdl::kQuitCode) {
                setExitCode(static_cast<int>(reinterpret_cast<std::intptr_t>(event.user.data1)));
                return false;
            }
            continue; // a wake-up: its work is done by the wait objects after the pump
        }
        if (event.type == SDL_QUIT) {
            if (!WindowSdlRaw::closeAll()) {
                owner_.postQuitMessage(0);
            }
            continue;
        }
        dispatchSdlEvent(event);
    }
    return true;
}

SDL_Window* getMainWindowHandle() {
    App* app = getAppPlatform().getAttachedApp();
    if (app == nullptr || !app->getWindow()) {
        return nullptr;
    }
    auto* window = dynamic_cast<WindowSdl*>(app->getWindow()->getPlatformImpl());
    return window != nullptr ? window->getRaw().getHandle() : nullptr;
}

} // namespace kelp::core
