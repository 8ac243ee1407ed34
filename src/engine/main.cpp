// The program entry of the player. The exit status is 0 after a normal end and 1 when start-up
// fails (a scenario that cannot be opened or run, a window that cannot be made).

#include "engine/appbase.h"
#include "platform/frame/appsdl.h"

int main(int argc, char** argv) {
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(argc, argv);
    int exitCode = 0;
    {
        nov::AppBase app("Quaven ADV System");
        // A start-up that failed ends with a non-zero status (unless it was a second instance
        // that handed its request on), so that shells and launchers see it.
        exitCode = app.run() ? platform.exitCode() : app.failedStartExitCode();
    }
    platform.shutdown();
    return exitCode;
}
