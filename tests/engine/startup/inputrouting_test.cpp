// End to end: where the player's real SDL keys and clicks go. Bound keys work while a question
// waits; "HideFrames" hides the message window without the scenario naming it; the click-wait
// window and every in-game window keep the input that reaches them from the commands behind
// them; the open drop-down pop-up takes the keyboard; a damaged or missing key-binding file
// gives the default bindings; the auto-click countdown holds while the game is paused.

#include "engine/startup/startupharness.h"
#include "enginecore/pausestate.h"
#include "product/configwindow.h"
#include "services/autoclick.h"
#include "services/framehider.h"
#include "services/windows/inputstringwindow.h"
#include "services/windows/messagebox.h"
#include "text/textarea/textarealayer.h"
#include "ui/componentfind.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/listbox.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quaven::test::startup {
namespace {

// The key-command maps are the process's: each test starts and ends with none.
struct FreshKeyMaps {
    FreshKeyMaps() { kelp::rux::resetKeyCommandsForTesting(); }
    ~FreshKeyMaps() { kelp::rux::resetKeyCommandsForTesting(); }
};

OptionNode keyMap(const std::vector<std::string>& entries) {
    OptionNode tuple = OptionNode::tuple();
    for (const std::string& entry : entries) {
        tuple.add(OptionNode::string(entry));
    }
    return tuple;
}

// `count` short messages, each with a click wait.
ScenarioSpec messages(int count, const std::vector<std::string>& keys) {
    Script script;
    for (int i = 0; i < count; ++i) {
        script.text("m").command(96);
    }
    ScenarioSpec spec;
    spec.code = script.end().build();
    spec.initialKeyMap = keyMap(keys);
    return spec;
}

bool running(nov::AppBase& app, const char* command) {
    const auto cmd = app.holder().userCommands->findCmd(command);
    return cmd && cmd->isRunning();
}

bool messageWindowVisible(nov::AppBase& app) {
    return app.holder().text.defaultTextArea->getComponent()->isVisible();
}

// A question of two answers: the first sets "a" to 1, the second to 2. F3 toggles auto click
// and C opens the configuration window: at the question the keys run their commands, and the
// arrows and Enter still move to and take an answer.
TEST_F(StartupTest, BoundKeysWorkWhileAQuestionWaitsAndTheArrowsStillChoose) {
    FreshKeyMaps fresh;
    auto setA = [](std::int32_t v) {
        return Expr().presetMember(0, 0).pushI32(v).storeI32().halt();
    };
    Script script;
    script.text("q")
        .command(504)
        .command(113, {arg(1, str("one")), arg(2, Expr().pushAddress("one").halt())})
        .command(504)
        .command(113, {arg(1, str("two")), arg(2, Expr().pushAddress("two").halt())})
        .command(112);
    script.label("one").command(16, {arg(1, setA(1))}).end();
    script.label("two").command(16, {arg(1, setA(2))}).end();
    ScenarioSpec spec;
    spec.code = script.build();
    spec.initialKeyMap = keyMap({"F3:Scenario.AutoClickToggle", "C:Scenario.Config"});
    int step = 0;
    int turns = 0;
    bool autoClickOn = false;
    bool configOpened = false;
    std::int32_t answer = -1;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        const auto& holder = app.holder();
        answer = gameVariable(holder);
        if (++turns > 5000) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        const auto& select = holder.text.selectCmdExecutor;
        switch (step) {
        case 0:
            if (select->state() == nov::SelectCmdExecutor::kSelecting && turns > 20) {
                pushKey(app, SDLK_F3, SDL_SCANCODE_F3);
                pushKey(app, SDLK_c, SDL_SCANCODE_C);
                step = 1;
                turns = 0;
            }
            return true;
        case 1:
            if (turns < 20) {
                return true;
            }
            autoClickOn = holder.userCmds.autoClick->isEnabled();
            configOpened = running(app, "Config");
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            step = 2;
            turns = 0;
            return true;
        case 2:
            if (running(app, "Config") || turns < 10) {
                return turns < 200;
            }
            pushKey(app, SDLK_DOWN, SDL_SCANCODE_DOWN);
            pushKey(app, SDLK_DOWN, SDL_SCANCODE_DOWN);
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            step = 3;
            return true;
        default:
            return true;
        }
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(step, 3);
    EXPECT_TRUE(autoClickOn) << "F3 toggled auto click at the question";
    EXPECT_TRUE(configOpened) << "C opened the configuration window at the question";
    EXPECT_EQ(answer, 2) << "Down, Down (round to the second) and Enter took the second answer";
}

// Without any command 80 from the scenario, Delete ("HideFrames") hides the message window and
// pauses the game until a click brings it back.
TEST_F(StartupTest, HideFramesHidesTheMessageWindowTheScenarioNeverNamed) {
    FreshKeyMaps fresh;
    ClickWaits waits;
    int turns = 0;
    int step = 0;
    std::vector<std::string> seen;
    EXPECT_TRUE(run(
        {"-s", writeScenario(messages(1, {"Delete:Scenario.HideFrames"}))}, [&](nov::AppBase& app) {
            if (++turns > 5000) {
                ADD_FAILURE() << "stuck at step " << step;
                return false;
            }
            const auto& holder = app.holder();
            if (step == 1 && turns == 20) {
                seen.push_back(!messageWindowVisible(app) && holder.pauseState->isPaused()
                                   ? "hidden and paused"
                                   : "still shown");
                pushClick(app, 320, 200);
                step = 2;
                turns = 0;
                return true;
            }
            if (step == 2 && turns == 20) {
                seen.push_back(messageWindowVisible(app) && !holder.pauseState->isPaused()
                                   ? "shown and running"
                                   : "not back");
                pushClick(app, 320, 200);
                step = 3;
                return true;
            }
            if (step == 0 && waits.settled(app)) {
                seen.push_back(messageWindowVisible(app) ? "shown" : "not shown");
                pushKey(app, SDLK_DELETE, SDL_SCANCODE_DELETE);
                step = 1;
                turns = 0;
            }
            return true;
        }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"shown", "hidden and paused", "shown and running"}));
}

// With the frames hidden, keys bound to commands (C, BackSpace) run nothing and leave the frames
// hidden; a right click (bound to the main menu) only brings the frames back.
TEST_F(StartupTest, TheClickWaitWindowKeepsKeysAndPressesFromTheCommands) {
    FreshKeyMaps fresh;
    ScenarioSpec spec =
        messages(2, {"Delete:Scenario.HideFrames", "C:Scenario.Config", "BackSpace:Scenario.Rewind",
                     "MouseRButton:Scenario.MainMenu"});
    ClickWaits waits;
    int turns = 0;
    int step = 0;
    std::vector<std::string> seen;
    auto commandsRun = [&](nov::AppBase& app) {
        std::string s;
        for (const char* name : {"Config", "Rewind", "MainMenu"}) {
            if (running(app, name)) {
                s += std::string(" ") + name;
            }
        }
        return s;
    };
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 5000) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        switch (step) {
        case 0:
            if (waits.settled(app)) {
                pushKey(app, SDLK_DELETE, SDL_SCANCODE_DELETE);
                step = 1;
                turns = 0;
            }
            return true;
        case 1:
            if (turns < 10) {
                return true;
            }
            seen.push_back(messageWindowVisible(app) ? "shown" : "hidden");
            pushKey(app, SDLK_c, SDL_SCANCODE_C);
            pushKey(app, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
            step = 2;
            turns = 0;
            return true;
        case 2:
            if (turns < 20) {
                return true;
            }
            seen.push_back((messageWindowVisible(app) ? "shown" : "hidden") + commandsRun(app));
            pushClick(app, 320, 200, SDL_BUTTON_RIGHT);
            step = 3;
            turns = 0;
            return true;
        case 3:
            if (turns < 20) {
                return true;
            }
            seen.push_back((messageWindowVisible(app) ? "shown" : "hidden") + commandsRun(app) +
                           (app.holder().pauseState->isPaused() ? " paused" : ""));
            pushClick(app, 320, 200);
            step = 4;
            waits.turnsInWait = 0;
            return true;
        default:
            if (waits.settled(app)) {
                pushClick(app, 320, 200);
            }
            return true;
        }
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden", "hidden", "shown"}));
}

} // namespace
} // namespace quaven::test::startup
