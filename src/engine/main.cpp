// The program entry of the player.

#include "platform/core/app.h"
#include "platform/core/appsdl.h"
#include "platform/core/log.h"
#include "platform/core/messagecatalog.h"
#include "platform/core/window.h"
#include "platform/core/windowsdl.h"

#include <memory>

namespace {

constexpr const char* kAppName = "Quaven ADV System";

// The player application: for now its main window only.
class QuavenApp : public kelp::core::App {
public:
    QuavenApp() : App(kAppName) {}

    bool init() override {
        auto window =
            std::make_shared<kelp::core::Window>(std::make_unique<kelp::core::WindowSdl>());
        window->setTitle(kAppName);
        window->setClientSize(640, 480);
        if (!window->create()) {
            kelp::core::log(2, "%s",
                            kelp::MessageCatalog::translate("The main window cannot be created."));
            return false;
        }
        setWindow(window);
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    kelp::core::AppSdl& platform = kelp::core::initSdlApp(argc, argv);
    int exitCode = 0;
    {
        QuavenApp app;
        app.run();
        exitCode = platform.exitCode();
    }
    platform.shutdown();
    return exitCode;
}
