// The program entry of the player. The exit status is 0 after a normal end, 1 when start-up
// fails (a scenario that cannot be opened or run, a window that cannot be made) and 3 when the
// game already runs for this user and this start handed its request to the running player.

#include "engine/appbase.h"
#include "lsansuppressions.h"
#include "platform/frame/appsdl.h"

#include <cstdlib>

// In a sanitizer build the leak checker is told about the third-party libraries that keep
// allocations until the process ends (D-Bus, fontconfig, the GL driver): a leak of the
// player's own is then the only thing it reports. Plain builds never call this.
extern "C" const char* __lsan_default_suppressions() {
    return QUAVEN_LSAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
#if defined(QUAVEN_LEAK_CHECKED)
    // The GL driver that presents the window surface by default is not instrumented and keeps
    // no frame pointers: the leak checker can neither trace nor suppress what it leaves. The
    // sanitizer build presents through SDL's software path and renderer instead (the same
    // pixels), unless the environment says otherwise.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
#endif
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(argc, argv);
    int exitCode = 0;
    {
        nov::AppBase app("Quaven ADV System");
        // A start-up that failed ends with a non-zero status, and so does a second instance
        // that handed its request on (a status of its own): shells, launchers and ./build.sh
        // tell either from a player that ran.
        exitCode = app.run() ? platform.exitCode() : app.failedStartExitCode();
    }
    platform.shutdown();
    return exitCode;
}
