// Kept apart from the tests: the X11 headers define macros that clash with GoogleTest.

#include "x11windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <dlfcn.h>

namespace quaven::test {

namespace {

// The Xlib functions used, looked up at run time in the Xlib that SDL loads.
struct Xlib {
    void* library = dlopen("libX11.so.6", RTLD_NOW);
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Status (*queryTree)(Display*, ::Window, ::Window*, ::Window*, ::Window**,
                        unsigned int*) = nullptr;
    Status (*getWindowAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
    Status (*getWmName)(Display*, ::Window, XTextProperty*) = nullptr;
    int (*free)(void*) = nullptr;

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
    }
    ~Xlib() {
        if (library != nullptr) {
            dlclose(library);
        }
    }
    Xlib(const Xlib&) = delete;
    Xlib& operator=(const Xlib&) = delete;

    bool usable() const {
        return openDisplay != nullptr && closeDisplay != nullptr && queryTree != nullptr &&
               getWindowAttributes != nullptr && getWmName != nullptr && free != nullptr;
    }

    template <typename Function>
    void look(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(library, name));
    }
};

bool titled(Xlib& x, Display* display, ::Window window, const std::string& title) {
    XTextProperty name{};
    if (x.getWmName(display, window, &name) == 0 || name.value == nullptr) {
        return false;
    }
    const bool same = name.format == 8 && name.nitems == title.size() &&
                      std::memcmp(name.value, title.data(), title.size()) == 0;
    x.free(name.value);
    return same;
}

bool shownBelow(Xlib& x, Display* display, ::Window parent, const std::string& title, int depth) {
    ::Window root = 0;
    ::Window above = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x.queryTree(display, parent, &root, &above, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (x.getWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        found = titled(x, display, children[i], title) ||
                (depth > 1 && shownBelow(x, display, children[i], title, depth - 1));
    }
    if (children != nullptr) {
        x.free(children);
    }
    return found;
}

} // namespace

bool x11WindowShown(const std::string& title) {
    Xlib x;
    if (!x.usable()) {
        return false;
    }
    Display* display = x.openDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const bool shown = shownBelow(x, display, DefaultRootWindow(display), title, 2);
    x.closeDisplay(display);
    return shown;
}

} // namespace quaven::test
