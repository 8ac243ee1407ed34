#pragma once

// The in-process start-up harness: runs the player on fixture scenarios with a hook after every
// turn of its main loop, reads its back buffer and window, and sends it SDL input as the window
// system would queue it.

#include "engine/appbase.h"
#include "engine/appsettingsbase.h"
#include "engine/componentholder.h"
#include "engine/keycmdwiring.h"
#include "engine/runtimefilecheck.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/usercmd.h"
#include "fixtures/demoscenario.h"
#include "fixtures/iarwriter.h"
#include "fixtures/stylesheetfixtures.h"
#include "layers/camera3d.h"
#include "layers/layermanager.h"
#include "layers/screenarea.h"
#include "media/audio/audiomanager.h"
#include "media/audio/audioplayersdl.h"
#include "platform/frame/appsdl.h"
#include "platform/frame/messagepump.h"
#include "platform/text/messagecatalog.h"
#include "platform/util/appsettings.h"
#include "platform/util/registrykey.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/object.h"
#include "scenario/vm/type.h"
#include "screen/canvas.h"
#include "screen/inputablecomponent.h"
#include "screen/screen2dbywindow.h"
#include "screen/screen2dbywindowsdl.h"
#include "screen/screencomponentfliper.h"
#include "screen/screeninputcomponent.h"
#include "screen/screensettings.h"
#include "services/windows/messagebox.h"
#include "support/realx11.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/selectcmdexecutor.h"
#include "ui/dialogs/modaldialog.h"
#include "ui/dialogs/runtimefilecheckerwindow.h"
#include "ui/stylesheet/uistylesheetloader.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/uicomponent.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quaven::test::startup {

using namespace quaven::fixtures;
using namespace quaven::test;

struct ScenarioSpec {
    std::string systemName = "nov5";
    std::int32_t compatibleVersion = 34;
    std::int32_t extensionVersion = 2;
    std::optional<std::int32_t> codePage;
    std::vector<std::string> runtimeFiles;
    std::string code = Script().text("hello").end().build();
    std::optional<OptionNode> audioClasses;
    std::optional<ResourceTableBuilder> resources;
    std::optional<OptionNode> initialKeyMap;
    // More options of the root, by name.
    std::vector<std::pair<std::string, OptionNode>> options;
    // A second game variable, "s" (member 1): a string object reference.
    bool stringVariable = false;
    // The scenario's types in place of I8, I32, Game and Sys above, with the indexes of the
    // game and system roots among them.
    std::optional<std::vector<std::pair<std::string, TypeDesc>>> types;
    std::uint32_t gameType = 2;
    std::uint32_t systemType = 3;
};

// Pixels in B, G, R order, rows without padding.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
    const std::uint8_t* at(int x, int y) const {
        return &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
    }
    // How many pixels differ from (b, g, r).
    int countNot(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
        int n = 0;
        for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
            n += bgr[i] != b || bgr[i + 1] != g || bgr[i + 2] != r;
        }
        return n;
    }
};

// The player with a hook after every turn of its main loop: the hook runs after the turn's frame
// was painted and presented; false from it ends the loop. With a wait of 0 the loop never sleeps
// (for tests that move a fake clock on in the hook).
class ProbedApp : public nov::AppBase {
public:
    using Hook = std::function<bool(nov::AppBase&)>;
    ProbedApp(std::string name, Hook hook, std::uint32_t wait = kelp::core::kInfinite)
        : AppBase(std::move(name)), probe_(*this, std::move(hook), wait) {}
    ~ProbedApp() override { getMainLoop().removeTimeWaitObject(&probe_); }
    bool init() override {
        if (!AppBase::init()) {
            return false;
        }
        getMainLoop().addTimeWaitObject(&probe_);
        return true;
    }

private:
    struct Probe : kelp::core::MainLoopTimeWaitObject {
        Probe(nov::AppBase& app, Hook hook, std::uint32_t wait)
            : app(app), hook(std::move(hook)), wait(wait) {}
        std::uint32_t getWaitTime(std::uint64_t) override { return wait; }
        bool run() override { return !hook || hook(app); }
        nov::AppBase& app;
        Hook hook;
        std::uint32_t wait;
    };
    Probe probe_;
};

// The screen of a running player: its back buffer, what its window shows, whether the frame is
// on screen.
struct PlayerScreen {
    static kelp::screen2d::Screen2DByWindowSdl* of(nov::AppBase& app) {
        const auto& screen = app.holder().screen;
        return screen ? screen->windowScreen() : nullptr;
    }
    static Pixels backBuffer(nov::AppBase& app) {
        Pixels p;
        auto* screen = of(app);
        if (screen == nullptr || screen->canvas() == nullptr) {
            return p;
        }
        const kelp::image::Image& image = *screen->canvas()->target;
        p.width = image.width;
        p.height = image.height;
        p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
        for (int y = 0; y < p.height; ++y) {
            std::memcpy(&p.bgr[static_cast<std::size_t>(y) * p.width * 3], image.pixelAddress(0, y),
                        static_cast<std::size_t>(p.width) * 3);
        }
        return p;
    }
    // The renderer's output as last presented.
    static Pixels window(nov::AppBase& app) {
        Pixels p;
        auto* screen = of(app);
        SDL_Renderer* renderer = screen != nullptr ? screen->renderer() : nullptr;
        if (renderer == nullptr || SDL_GetRendererOutputSize(renderer, &p.width, &p.height) != 0) {
            return {};
        }
        p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_BGR24, p.bgr.data(),
                                 p.width * 3) != 0) {
            return {};
        }
        return p;
    }
    // Nothing dirty, no flip pending: what the back buffer holds is on screen.
    static bool frameShown(nov::AppBase& app) {
        const auto& holder = app.holder();
        return holder.framePresenter && holder.inputRoot &&
               holder.inputRoot->dirtyRects().empty() && !holder.framePresenter->flipPending() &&
               holder.framePresenter->getWaitTime(0) == kelp::core::kInfinite;
    }
    // What a hook sees after a turn: no frame on screen yet, or the shown back buffer in
    // `back` (Wrong, with a failure, when it is not the scenarios' 640x480).
    enum class Frame { NotYet, Shown, Wrong };
    static Frame shownFrame(nov::AppBase& app, Pixels& back) {
        if (!frameShown(app)) {
            return Frame::NotYet;
        }
        back = backBuffer(app);
        if (back.width != 640 || back.height != 480) {
            ADD_FAILURE() << "no 640x480 back buffer";
            return Frame::Wrong;
        }
        return Frame::Shown;
    }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", dir.file("sys").c_str(), 1);
        // Each test's players have their own single-instance locks and command sockets.
        std::filesystem::create_directories(dir.file("run"));
        ::chmod(dir.file("run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
        kelp::screen2d::screenSettings() = {};
        previousSheetBox_ = nov::setStyleSheetMessageBoxForTesting(
            [this](const std::string&, const std::string& text) { sheetBoxes.push_back(text); });
    }
    void TearDown() override {
        nov::setStyleSheetMessageBoxForTesting(std::move(previousSheetBox_));
        kelp::rux::StyleRuleRegistry::instance().clear();
        kelp::screen2d::screenSettings() = {};
        nov::setRuntimeFileCheckPromptForTesting(nullptr);
        kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
        kelp::MessageCatalog::resetForTesting();
    }

    std::string writeScenario(const ScenarioSpec& spec, const std::string& name = "game.qel5") {
        OptionNode options =
            OptionNode::map()
                .add("CODE_CMD_SYSTEM_NAME", OptionNode::string(spec.systemName))
                .add("CODE_CMD_COMPATIBLE_VER", OptionNode::integer(spec.compatibleVersion))
                .add("CODE_CMD_EXTENSION_VER", OptionNode::integer(spec.extensionVersion))
                .add("Title", OptionNode::string("Start-up test"))
                .add("Registry", OptionNode::map()
                                     .add("Manufacturer", OptionNode::string("Quaven"))
                                     .add("Application", OptionNode::string("Test")));
        if (spec.codePage) {
            options.add("CodePage", OptionNode::integer(*spec.codePage));
        }
        if (spec.audioClasses) {
            options.add("AudioClasses", *spec.audioClasses);
        }
        if (spec.initialKeyMap) {
            options.add("InitialKeyMap", *spec.initialKeyMap);
        }
        for (const auto& [name, node] : spec.options) {
            options.add(name, node);
        }
        auto p = [](std::uint8_t id) { return TypeDesc::primitive(id); };
        Qel5Writer writer;
        const std::vector<std::pair<std::string, TypeDesc>> types =
            spec.types
                ? *spec.types
                : std::vector<std::pair<std::string, TypeDesc>>{
                      {"I8", p(0)},
                      {"I32", p(2)},
                      {"Game", spec.stringVariable ? TypeDesc::record({{"a", p(2)}, {"s", p(6)}})
                                                   : TypeDesc::record({{"a", p(2)}})},
                      {"Sys", TypeDesc::record({{"b", p(2)}})}};
        writer.charChunk(932, 932, 932)
            .optn(options)
            .dtde(types)
            .vari(spec.gameType, spec.systemType)
            .code(spec.code);
        if (!spec.runtimeFiles.empty()) {
            writer.rtfc(spec.runtimeFiles);
        }
        // The scenario's own resources, then the images the built-in style sheet names.
        ResourceTableBuilder resources = spec.resources ? *spec.resources : ResourceTableBuilder();
        writer.res2(addBuiltInSheetImages(resources));
        return writer.ends().writeFile(dir.file(name));
    }

    // Runs the player with these arguments (the program path first); whether its main loop
    // ran. atTurn, when given, is called after every turn of the main loop (see ProbedApp).
    bool run(std::vector<std::string> arguments, ProbedApp::Hook atTurn = {}) {
        arguments.insert(arguments.begin(), "quaven");
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        kelp::core::AppSdl& platform =
            kelp::core::initSdlApp(static_cast<int>(arguments.size()), argv.data());
        bool ran = false;
        {
            ProbedApp app("Quaven ADV System", std::move(atTurn), probeWaitMs);
            ran = app.run();
            exitCode = platform.exitCode();
            scenarioPath = app.scenarioPath();
            otherArguments = app.otherArguments();
            styleSheetPath = app.styleSheetPath();
            reload = app.reloadRequested();
        }
        return ran;
    }

    std::string userLog() { return dir.read("data/Quaven/Test/user.log"); }

    ScratchDir dir;
    LogCapture log;
    kelp::ScopedAcpForTesting acp{932};
    int exitCode = -1;
    std::string scenarioPath;
    std::string styleSheetPath;
    std::vector<std::string> otherArguments;
    bool reload = false;
    // The probe's wait time (see ProbedApp).
    std::uint32_t probeWaitMs = kelp::core::kInfinite;
    std::vector<std::string> sheetBoxes;

private:
    nov::StyleSheetMessageBox previousSheetBox_;
};

// The bytes of a running player's message history (the text it has shown, in its records).
inline std::string historyBytes(nov::AppBase& app) {
    const auto& history = app.holder().text.history;
    if (!history) {
        return {};
    }
    std::string bytes(history->capacity(), '\0');
    history->readBytesAt(0, history->capacity(), bytes.data());
    return bytes;
}

// The game variable "a" (member 0) of the fixture scenarios.
inline std::int32_t gameVariable(const nov::ComponentHolder& holder) {
    drovm::Object* game = holder.variables->gameRoot();
    const auto& type = static_cast<const drovm::RecordType&>(*game->type());
    drovm::ElementRef ref;
    ref.reset(game, static_cast<std::int32_t>(type.memberOffset(0)), type.memberType(0).get());
    std::int32_t value = 0;
    std::memcpy(&value, ref.elementInt32(), sizeof value);
    return value;
}

// The message box open on the player's screen, or null.
inline nov::MessageBoxRuxImpl* openBox(nov::AppBase& app) {
    const auto& root = app.holder().inputRoot;
    if (!root) {
        return nullptr;
    }
    for (const auto& child : root->children()) {
        auto* box = dynamic_cast<nov::MessageBoxRuxImpl*>(child.get());
        if (box != nullptr && box->isOpen()) {
            return box;
        }
    }
    return nullptr;
}

// SDL input for the player's main window, as the window system would queue it.
inline SDL_Window* playerWindow(nov::AppBase& app) {
    return PlayerScreen::of(app) != nullptr ? SDL_RenderGetWindow(PlayerScreen::of(app)->renderer())
                                            : nullptr;
}
// The pointer moving to x, y with the buttons of `state` (SDL_BUTTON_LMASK...) held.
inline void pushMouseMove(nov::AppBase& app, int x, int y, Uint32 state = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(playerWindow(app));
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}
// One press or release of the button at x, y.
inline void pushButton(nov::AppBase& app, Uint32 type, int x, int y,
                       Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(playerWindow(app));
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}
// A press and release of the button (SDL_BUTTON_LEFT by default) at x, y.
inline void pushClick(nov::AppBase& app, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    pushButton(app, SDL_MOUSEBUTTONDOWN, x, y, button);
    pushButton(app, SDL_MOUSEBUTTONUP, x, y, button);
}
// Text typed, as SDL reports it.
inline void pushText(nov::AppBase& app, const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(playerWindow(app));
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}
inline void pushKey(nov::AppBase& app, SDL_Keycode sym, SDL_Scancode scancode) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(playerWindow(app));
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        SDL_PushEvent(&e);
    }
}

// Plays the demo scenario through as a player would: a click once the text of a click wait has
// been shown for a few turns, and the second answer (two presses of Down, then Enter) when the
// question is asked. `atClickWait` sees the player just before each click.
struct DemoPlayer {
    std::function<void(nov::AppBase&, int wait)> atClickWait;
    int clicks = 0;
    bool answered = false;
    int waitingTurns = 0;

    // The hook's answer: false ends the run when a wait is not ended by its input.
    bool turn(nov::AppBase& app) {
        const auto& text = app.holder().text;
        if (text.clickCmdExecutor && text.clickCmdExecutor->state() == 1) {
            if (++waitingTurns == 10) {
                if (atClickWait) {
                    atClickWait(app, clicks);
                }
                pushClick(app, 320, 200);
                ++clicks;
            }
        } else if (text.selectCmdExecutor && text.selectCmdExecutor->state() == 1) {
            if (++waitingTurns == 10) {
                pushKey(app, SDLK_DOWN, SDL_SCANCODE_DOWN);
                pushKey(app, SDLK_DOWN, SDL_SCANCODE_DOWN);
                pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                answered = true;
            }
        } else {
            waitingTurns = 0;
        }
        if (waitingTurns > 2000) {
            ADD_FAILURE() << "the demo did not go on after its input";
            return false;
        }
        return true;
    }
};

// A player driven step by step: each step acts once the previous one has settled for a few
// turns (no pending frame), and the run ends after the last.
struct Steps {
    std::vector<std::function<bool(nov::AppBase&)>> steps; // false: not ready, try again
    std::size_t next = 0;
    int quiet = 0;
    int turns = 0;
    bool operator()(nov::AppBase& app) {
        if (++turns > 40000) {
            ADD_FAILURE() << "stuck before step " << next;
            return false;
        }
        if (next >= steps.size()) {
            return false;
        }
        if (++quiet < 12) {
            return true;
        }
        if (steps[next](app)) {
            ++next;
            quiet = 0;
        }
        return true;
    }
};

// Follows the click waits of a running player: a wait counts once it has lasted `settle`
// turns (so that queued notifications have arrived).
struct ClickWaits {
    int count = 0;
    int turnsInWait = 0;
    // Whether this turn is the one where the current wait has settled.
    bool settled(nov::AppBase& app, int settle = 10) {
        const auto& click = app.holder().text.clickCmdExecutor;
        if (!click || click->state() != 1) {
            turnsInWait = 0;
            return false;
        }
        if (++turnsInWait != settle) {
            return false;
        }
        ++count;
        return true;
    }
};

} // namespace quaven::test::startup
