// The program entry of the player.

#include "engine/windowplacement.h"
#include "platform/core/app.h"
#include "platform/core/appsdl.h"
#include "platform/core/log.h"
#include "platform/core/messagecatalog.h"
#include "platform/core/window.h"
#include "platform/core/windowkeyboard.h"
#include "platform/core/windowsdl.h"
#include "scenario/formattranslation.h"
#include "scenario/qelreader.h"

#include <memory>
#include <string>

namespace {

constexpr const char* kAppName = "Quaven ADV System";

// Until the screen presents the game, the window itself covers the display in full screen, at
// the display's own resolution.
class DesktopFullscreen : public kelp::core::WindowSdlFullscreenImpl {
public:
    explicit DesktopFullscreen(kelp::core::WindowSdl& window) : window_(window) {}
    bool setFullscreen(bool fullscreen) override {
        kelp::core::WindowSdlRaw& raw = window_.getRaw();
        if (fullscreen) {
            raw.fullscreenSettings().keepDesktopMode = true;
            return window_.enterFullscreen();
        }
        raw.setFullscreenWanted(false);
        raw.leaveFullscreen();
        return true;
    }

private:
    kelp::core::WindowSdl& window_;
};

// Until the user commands are bound to keys, F11 switches between window and full screen.
class FullscreenKey : public kelp::core::WindowKeyboardListener {
public:
    explicit FullscreenKey(kelp::core::Window& window) : window_(window) {}
    void onKey(kelp::core::WindowKeyEvent& event) override {
        if (event.code == 0x7A && event.pressed && !event.repeat) {
            window_.setFullscreen(!window_.isFullscreen());
            event.consumed = true;
        }
    }

private:
    kelp::core::Window& window_;
};

// The player application: the main window of the scenario given with "-s" (or as a bare
// ".qel5" file), or a plain window without one.
class QuavenApp : public kelp::core::App {
public:
    QuavenApp() : App(kAppName) {}

    ~QuavenApp() override {
        if (auto keyboard = keyboard_.lock()) {
            keyboard->removeListener(fullscreenKey_.get());
        }
        if (const auto& window = getWindow()) {
            if (auto* sdl = dynamic_cast<kelp::core::WindowSdl*>(window->getPlatformImpl())) {
                sdl->setFullscreenImpl(nullptr);
            }
        }
    }

    bool init() override {
        const std::string scenarioPath = findScenarioPath();
        if (scenarioPath.empty()) {
            return initPlainWindow();
        }
        scenario_ = std::make_unique<nov::QelReader>();
        if (!scenario_->read(scenarioPath)) {
            kelp::core::log(2, nov::translateFormat("Cannot open the scenario file.\n[%s]"),
                            scenarioPath.c_str());
            return false;
        }
        auto window = nov::createMainWindow(scenario_.get(), std::string());
        if (!window) {
            kelp::core::log(2, "%s",
                            kelp::MessageCatalog::translate("The main window cannot be created."));
            return false;
        }
        setWindow(window);
        attachFullscreenSwitch(*window);
        return true;
    }

    void onMainWindowDestroyed() override {
        nov::savePlacement(getWindow().get(), scenario_.get());
    }

private:
    std::string findScenarioPath() const {
        std::string path;
        const unsigned count = getArgumentCount();
        for (unsigned i = 1; i < count; ++i) {
            const std::string argument = getArgument(i);
            if (argument == "-s") {
                path = getArgument(++i);
            } else if (path.empty() && argument.size() > 5 &&
                       argument.compare(argument.size() - 5, 5, ".qel5") == 0 &&
                       argument[0] != '-') {
                path = argument;
            }
        }
        return path;
    }

    bool initPlainWindow() {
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

    void attachFullscreenSwitch(kelp::core::Window& window) {
        auto* sdl = dynamic_cast<kelp::core::WindowSdl*>(window.getPlatformImpl());
        auto keyboard = window.findPart<kelp::core::WindowKeyboard>();
        if (sdl == nullptr || !keyboard) {
            return;
        }
        fullscreen_ = std::make_unique<DesktopFullscreen>(*sdl);
        sdl->setFullscreenImpl(fullscreen_.get());
        fullscreenKey_ = std::make_unique<FullscreenKey>(window);
        keyboard->addListener(fullscreenKey_.get());
        keyboard_ = keyboard;
    }

    std::unique_ptr<nov::QelReader> scenario_;
    std::unique_ptr<DesktopFullscreen> fullscreen_;
    std::unique_ptr<FullscreenKey> fullscreenKey_;
    std::weak_ptr<kelp::core::WindowKeyboard> keyboard_;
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
