// The program entry of the player.

#include "engine/appbase.h"
#include "lsansuppressions.h"
#include "platform/frame/appsdl.h"

// In a sanitizer build the leak checker is told about the third-party libraries that keep
// allocations until the process ends (D-Bus, fontconfig, the GL driver): a leak of the
// player's own is then the only thing it reports. Plain builds never call this.
extern "C" const char* __lsan_default_suppressions() {
    return QUAVEN_LSAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(argc, argv);
    int exitCode = 0;
    {
        nov::AppBase app("Quaven ADV System");
        app.run();
        exitCode = platform.exitCode();
    }
    platform.shutdown();
    return exitCode;
}
