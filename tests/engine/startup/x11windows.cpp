// Kept apart from the tests: the X11 headers define macros that clash with GoogleTest.

#include "x11windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <dlfcn.h>

namespace quaven::test {

// The Xlib functions used, looked up at run time in the Xlib that SDL loads.
struct X11Connection::Xlib {
    // Opened when the object is built. If the library cannot be loaded, the constructor leaves
    // every function null and usable() is false.
    void* library = dlopen("libX11.so.6", RTLD_NOW);
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Status (*queryTree)(Display*, ::Window, ::Window*, ::Window*, ::Window**,
                        unsigned int*) = nullptr;
    Status (*getWindowAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
    Status (*getWmName)(Display*, ::Window, XTextProperty*) = nullptr;
    int (*free)(void*) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;

    Xlib() {
        if (library == nullptr) {
            return;
        }
        look(openDisplay, "XOpenDisplay");
        look(closeDisplay, "XCloseDisplay");
        look(queryTree, "XQueryTree");
        look(getWindowAttributes, "XGetWindowAttributes");
        look(getWmName, "XGetWMName");
        look(free, "XFree");
        look(setErrorHandler, "XSetErrorHandler");
        look(sync, "XSync");
    }
    ~Xlib() {
        if (library != nullptr) {
            dlclose(library);
        }
    }
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;

    // All eight functions are needed; a library missing any one of them leaves the connection
    // closed.
    bool usable() const {
        return openDisplay != nullptr && closeDisplay != nullptr && queryTree != nullptr &&
               getWindowAttributes != nullptr && getWmName != nullptr && free != nullptr &&
               setErrorHandler != nullptr && sync != nullptr;
    }

    template <typename Function>
    void look(Function& function, const char* name) {
        // Stores dlsym's result, which is null when the name is absent.
        function = reinterpret_cast<Function>(dlsym(library, name));
    }

    // True only for an 8-bit title of exactly this length and these bytes. The text is freed only
    // once it was obtained.
    bool titled(Display* display, ::Window window, const std::string& title) {
        XTextProperty name{};
        if (getWmName(display, window, &name) == 0 || name.value == nullptr) {
            return false;
        }
        const bool same = name.format == 8 && name.nitems == title.size() &&
                          std::memcmp(name.value, title.data(), title.size()) == 0;
        free(name.value);
        return same;
    }

    // Searches the viewable children of parent, down to depth levels, and stops at the first
    // titled one. From the root with depth 2, it looks at top-level windows and their children,
    // where a window manager puts a client inside its frame. Windows that are not viewable are
    // neither matched nor entered.
    bool shownBelow(Display* display, ::Window parent, const std::string& title, int depth) {
        ::Window root = 0;
        ::Window above = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (queryTree(display, parent, &root, &above, &children, &count) == 0) {
            return false;
        }
        bool found = false;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (getWindowAttributes(display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            found = titled(display, children[i], title) ||
                    (depth > 1 && shownBelow(display, children[i], title, depth - 1));
        }
        if (children != nullptr) {
            // The child list came from XQueryTree and is freed with XFree.
            free(children);
        }
        return found;
    }
};

namespace {

// Windows of other clients go at any time: an error about one (BadWindow) only ends that look.
int ignoreXError(Display* /*display*/, XErrorEvent* /*event*/) {
    return 0;
}

} // namespace

// display_ stays null when Xlib is unusable or the display cannot be opened; isOpen and
// windowShown read that.
X11Connection::X11Connection() : xlib_(std::make_unique<Xlib>()) {
    if (xlib_->usable()) {
        display_ = xlib_->openDisplay(nullptr);
    }
}

// xlib_ outlives this body, since members are destroyed after it, so XCloseDisplay runs before the
// library is unloaded.
X11Connection::~X11Connection() {
    if (display_ != nullptr) {
        xlib_->closeDisplay(static_cast<Display*>(display_));
    }
}

bool X11Connection::isOpen() const {
    return display_ != nullptr;
}

bool X11Connection::windowShown(const std::string& title) const {
    if (display_ == nullptr) {
        return false;
    }
    auto* display = static_cast<Display*>(display_);
    // The quiet handler covers the whole walk. XSync before restoring the previous handler makes
    // the server report errors for the walk's requests while the quiet handler is still in place.
    const XErrorHandler previous = xlib_->setErrorHandler(ignoreXError);
    const bool shown = xlib_->shownBelow(display, DefaultRootWindow(display), title, 2);
    xlib_->sync(display, False);
    xlib_->setErrorHandler(previous);
    return shown;
}

} // namespace quaven::test
