// The program entry of the player.

#include "engine/appbase.h"
#include "platform/frame/appsdl.h"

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
