// Kept apart from the tests: the X11 headers define macros that clash with GoogleTest.

#include "x11closerequest.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace quaven::test {

// Xlib is the one SDL loaded; its functions are looked up at run time.
bool sendX11CloseRequest(SDL_Window* window) {
    if (window == nullptr) {
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // SDL_VERSION fills in the version that SDL_GetWindowWMInfo requires; any backend other than
    // X11 returns false here.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    // Opening a library that is already loaded returns that same library, so its functions work
    // with the Display that SDL opened.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    if (xlib == nullptr) {
        return false;
    }
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using SendEvent = Status (*)(Display*, ::Window, Bool, long, XEvent*);
    using Flush = int (*)(Display*);
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(xlib, "XInternAtom"));
    auto sendEvent = reinterpret_cast<SendEvent>(dlsym(xlib, "XSendEvent"));
    auto flush = reinterpret_cast<Flush>(dlsym(xlib, "XFlush"));
    if (internAtom == nullptr || sendEvent == nullptr || flush == nullptr) {
        // Each failure after dlopen closes the handle before returning false.
        dlclose(xlib);
        return false;
    }
    Display* display = info.info.x11.display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // A format-32 ClientMessage whose type is WM_PROTOCOLS and whose first long is
    // WM_DELETE_WINDOW is the window manager's close request.
    event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the window itself with an empty event mask; the flush pushes it to the server before
    // the library handle is dropped.
    const bool sent = sendEvent(display, info.info.x11.window, False, NoEventMask, &event) != 0;
    flush(display);
    dlclose(xlib);
    return sent;
}

} // namespace quaven::test
