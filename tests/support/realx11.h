#pragma once

#include <SDL.h>
#include <cstdlib>
#include <string>

namespace quaven::test {

// Sets an environment variable for the life of the object and puts back the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (hadOld_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// Whether an X server is there for tests of the real window (DISPLAY is set).
inline bool hasX11Display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

// Makes SDL start on its X11 video driver for the life of the object. SDL is stopped first,
// since another test of this process may have started it on another driver; the test stops
// it again when done, so that later tests start SDL on their own driver.
class ScopedX11VideoDriver {
public:
    ScopedX11VideoDriver() { SDL_Quit(); }

private:
    ScopedEnv driver_{"SDL_VIDEODRIVER", "x11"};
};

} // namespace quaven::test
