// The program entry of the player.

#include "engine/appbase.h"
#include "pixelkernels/drawbackendinstall.h"
#include "platform/core/appsdl.h"

int main(int argc, char** argv) {
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(argc, argv);
    kelp::image::installDrawBackend();
    int exitCode = 0;
    {
        nov::AppBase app("Quaven ADV System");
        app.run();
        exitCode = platform.exitCode();
    }
    platform.shutdown();
    return exitCode;
}
