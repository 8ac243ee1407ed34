#include "platform/frame/appsdl.h"

#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <algorithm>
#include <climits>
#include <cstring>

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
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            log(2, "%s\n%s", kelp::MessageCatalog::translate("The video system cannot be started."),
                SDL_GetError());
            return false;
        }
        if (const char* driver = invisibleFallbackDriver()) {
            log(2,
                "%s\nNo display was found: SDL chose its \"%s\" video driver, which shows nothing.",
                kelp::MessageCatalog::translate("The video system cannot be started."), driver);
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
