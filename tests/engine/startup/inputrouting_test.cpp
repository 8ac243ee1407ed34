// End to end: where the player's real SDL keys and clicks go. Bound keys work while a question
// waits; "HideFrames" hides the message window without the scenario naming it; the click-wait
// window and every in-game window keep the input that reaches them from the commands behind
// them; the open drop-down pop-up takes the keyboard; a damaged or missing key-binding file
// gives the default bindings; the auto-click countdown holds while the game is paused.

#include "engine/startup/startupharness.h"
#include "enginecore/pausestate.h"
#include "product/configwindow.h"
#include "product/saveloadcmds.h"
#include "product/saveslotbutton.h"
#include "product/savewindow.h"
#include "services/autoclick.h"
#include "services/framehider.h"
#include "services/windows/inputstringwindow.h"
#include "services/windows/messagebox.h"
#include "text/textarea/textarealayer.h"
#include "ui/componentfind.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/keybindingstore.h"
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
ScenarioSpec clickMsgs(int count, const std::vector<std::string>& keys) {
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
        {"-s", writeScenario(clickMsgs(1, {"Delete:Scenario.HideFrames"}))},
        [&](nov::AppBase& app) {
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
        clickMsgs(2, {"Delete:Scenario.HideFrames", "C:Scenario.Config",
                      "BackSpace:Scenario.Rewind", "MouseRButton:Scenario.MainMenu"});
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

// A left click on the middle of a component, the pointer moved there first.
void pointAndClick(nov::AppBase& app, const kelp::imagecompo::Component* c,
                   Uint8 button = SDL_BUTTON_LEFT, double fx = 0.5, double fy = 0.5) {
    const kelp::imagecompo::Point p = uitest::screenPoint(c, fx, fy);
    pushMouseMove(app, p.x, p.y);
    pushClick(app, p.x, p.y, button);
}

// Each kind of in-game window keeps the keys that reach it: while it is open, F3 (auto click)
// and H or C (the history, the configuration window) run nothing behind it; Escape (or Enter)
// closes it. The string input of command 336 comes first, then the windows that the keys, the
// right button and a click on a save slot open at a click wait.
TEST_F(StartupTest, EveryInGameWindowKeepsTheBoundKeysFromTheCommandsBehindIt) {
    FreshKeyMaps fresh;
    ScenarioSpec spec;
    spec.stringVariable = true;
    Script script;
    script.command(65, {arg(0, boolean(true))}).command(67, {arg(0, boolean(true))});
    script.command(336, {arg(0, str("Name?")), arg(1, Expr().presetMember(0, 1).halt())});
    script.text("m").command(71).command(96).text("m").command(96);
    spec.code = script.end().build();
    spec.initialKeyMap = keyMap({"F3:Scenario.AutoClickToggle", "H:Scenario.MessageHistory",
                                 "C:Scenario.Config", "S:Scenario.Save", "L:Scenario.Load",
                                 "Esc:Scenario.Exit", "MouseRButton:Scenario.MainMenu"});
    using Action = std::function<void(nov::AppBase&)>;
    using Test = std::function<bool(nov::AppBase&)>;
    struct Kind {
        std::string name;
        Action open;         // at a click wait; null: the scenario opens it
        Action whileOpening; // each turn until it is open
        Test isOpen;
        const char* probe;        // the second key pressed, with its command
        Test stillOpen = nullptr; // what the closing key closes, when not the window itself
    };
    auto key = [](SDL_Keycode k, SDL_Scancode c) {
        return [k, c](nov::AppBase& app) { pushKey(app, k, c); };
    };
    auto command = [](const char* name) {
        return [name](nov::AppBase& app) { return running(app, name); };
    };
    auto saveWindow = [](nov::AppBase& app) -> quavensys::SaveWindow* {
        const auto& save = app.holder().productSave.save;
        return save ? save->window() : nullptr;
    };
    bool slotClicked = false;
    const std::vector<Kind> kinds = {
        {"string input", nullptr, nullptr,
         [](nov::AppBase& app) {
             const auto& input = app.holder().windows.inputString;
             return input && input->inProgress();
         },
         "MessageHistory"},
        {"menu", [](nov::AppBase& app) { pushClick(app, 320, 200, SDL_BUTTON_RIGHT); }, nullptr,
         command("MainMenu"), "MessageHistory"},
        {"box", key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), nullptr,
         [](nov::AppBase& app) { return openBox(app) != nullptr; }, "MessageHistory"},
        {"save", key(SDLK_s, SDL_SCANCODE_S), nullptr, command("Save"), "MessageHistory"},
        {"load", key(SDLK_l, SDL_SCANCODE_L), nullptr, command("Load"), "MessageHistory"},
        {"confirmation", key(SDLK_s, SDL_SCANCODE_S),
         [&](nov::AppBase& app) {
             quavensys::SaveWindow* w = saveWindow(app);
             if (!slotClicked && w != nullptr && w->isVisible() && !w->normalButtons().empty()) {
                 pointAndClick(app, w->normalButtons()[0].get());
                 slotClicked = true;
             }
         },
         [&](nov::AppBase& app) {
             quavensys::SaveWindow* w = saveWindow(app);
             return w != nullptr && w->pendingConfirmation() != nullptr;
         },
         "MessageHistory", command("Save")},
        {"configuration", key(SDLK_c, SDL_SCANCODE_C), nullptr, command("Config"),
         "MessageHistory"},
        {"history", key(SDLK_h, SDL_SCANCODE_H), nullptr, command("MessageHistory"), "Config"},
    };
    std::size_t kind = 0;
    enum class Step { Open, Opened, Probed, Closing } step = Step::Open;
    int turns = 0;
    int allTurns = 0;
    std::vector<std::string> leaks;
    std::vector<std::string> opened;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++allTurns > 20000) {
            ADD_FAILURE() << "stuck at window " << kind;
            return false;
        }
        const auto& click = app.holder().text.clickCmdExecutor;
        ++turns;
        if (kind == kinds.size()) {
            if (click->state() == 1 && turns % 10 == 0) {
                pushClick(app, 320, 200);
            }
            return true;
        }
        const Kind& k = kinds[kind];
        switch (step) {
        case Step::Open:
            if (k.open) {
                if (click->state() != 1 || turns < 10) {
                    return true;
                }
                k.open(app);
            }
            step = Step::Opened;
            turns = 0;
            return true;
        case Step::Opened:
            if (!k.isOpen(app) || turns < 10) {
                if (k.whileOpening) {
                    k.whileOpening(app);
                }
                if (turns < 500) {
                    return true;
                }
                ADD_FAILURE() << k.name << " did not open";
                return false;
            }
            opened.push_back(k.name);
            pushKey(app, SDLK_F3, SDL_SCANCODE_F3);
            if (std::string(k.probe) == "Config") {
                pushKey(app, SDLK_c, SDL_SCANCODE_C);
            } else {
                pushKey(app, SDLK_h, SDL_SCANCODE_H);
            }
            step = Step::Probed;
            turns = 0;
            return true;
        case Step::Probed:
            if (turns < 20) {
                return true;
            }
            if (app.holder().userCmds.autoClick->isEnabled()) {
                leaks.push_back(k.name + ": F3");
                pushKey(app, SDLK_F3, SDL_SCANCODE_F3);
            }
            if (running(app, k.probe)) {
                leaks.push_back(k.name + ": " + k.probe);
            }
            step = Step::Closing;
            turns = 0;
            return true;
        case Step::Closing:
            if (k.name == "string input") {
                if (turns == 1) {
                    pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                }
            } else if (turns % 30 == 1) {
                pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            }
            if ((k.stillOpen ? k.stillOpen : k.isOpen)(app) || turns < 10) {
                if (turns < 500) {
                    return true;
                }
                ADD_FAILURE() << k.name << " did not close";
                return false;
            }
            ++kind;
            step = Step::Open;
            turns = 0;
            return true;
        }
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(opened.size(), kinds.size());
    EXPECT_EQ(leaks, std::vector<std::string>{});
}

// In the demo's configuration window, the drop-down list of the message font: its open pop-up
// starts with the focus on the selected row, Down (or Up) and Enter choose the next row, Escape
// closes the pop-up and nothing behind it (Escape is bound to "Exit"), and a right press outside
// the pop-up closes it without running the right button's command.
TEST_F(StartupTest, TheOpenDropDownPopupTakesTheKeyboardAndItsPresses) {
    FreshKeyMaps fresh;
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    int step = 0;
    int turns = 0;
    int start = -1;
    int target = -1;
    std::vector<std::string> seen;
    auto configWindow = [](nov::AppBase& app) -> quavensys::ConfigWindowQuaven* {
        auto* command = dynamic_cast<quavensys::UserCmdConfigQuaven*>(
            app.holder().userCommands->findCmd("Config").get());
        return command != nullptr ? command->window() : nullptr;
    };
    auto behind = [](nov::AppBase& app) {
        std::string s;
        for (const char* name : {"Exit", "MainMenu", "HideFrames"}) {
            if (running(app, name)) {
                s += std::string(" ") + name;
            }
        }
        return s;
    };
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns > 3000) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        const auto& click = app.holder().text.clickCmdExecutor;
        quavensys::ConfigWindowQuaven* w = configWindow(app);
        auto* list =
            w != nullptr
                ? uitest::findAs<kelp::rux::DropDownList>(w, "dropdown_VirtualFontName_msg")
                : nullptr;
        auto next = [&] {
            ++step;
            turns = 0;
            return true;
        };
        switch (step) {
        case 0:
            if (click && click->state() == 1 && turns > 20) {
                pushKey(app, SDLK_c, SDL_SCANCODE_C);
                return next();
            }
            return true;
        case 1:
            if (list == nullptr || turns < 10) {
                return true;
            }
            if (list->getItemCount() < 2) {
                ADD_FAILURE() << "the font list has fewer than two fonts";
                return false;
            }
            start = list->getSelectedIndex();
            target = start + 1 < list->getItemCount() ? start + 1 : start - 1;
            pointAndClick(app, list->dropButton());
            return next();
        case 2:
            if (list->popup() == nullptr || turns < 5) {
                return turns < 200;
            }
            seen.push_back("focus on " + std::to_string(list->focusedRow()));
            if (target > start) {
                pushKey(app, SDLK_DOWN, SDL_SCANCODE_DOWN);
            } else {
                pushKey(app, SDLK_UP, SDL_SCANCODE_UP);
            }
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            return next();
        case 3:
            if (turns < 10) {
                return true;
            }
            seen.push_back(std::string(list->popup() != nullptr ? "open" : "closed") +
                           " selected " + std::to_string(list->getSelectedIndex()));
            pointAndClick(app, list->dropButton());
            return next();
        case 4:
            if (list->popup() == nullptr || turns < 5) {
                return turns < 200;
            }
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            return next();
        case 5:
            if (turns < 10) {
                return true;
            }
            seen.push_back(std::string(list->popup() != nullptr ? "open" : "closed") + behind(app) +
                           (openBox(app) != nullptr ? " box" : ""));
            pointAndClick(app, list->dropButton());
            return next();
        case 6:
            if (list->popup() == nullptr || turns < 5) {
                return turns < 200;
            }
            pointAndClick(app, w, SDL_BUTTON_RIGHT, 0.5, 0.05);
            return next();
        case 7:
            if (turns < 10) {
                return true;
            }
            seen.push_back(std::string(list->popup() != nullptr ? "open" : "closed") + behind(app));
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            return next();
        default:
            return w != nullptr && turns < 200;
        }
    }));
    EXPECT_EQ(step, 8);
    EXPECT_EQ(seen, (std::vector<std::string>{"focus on " + std::to_string(start),
                                              "closed selected " + std::to_string(target), "closed",
                                              "closed"}));
}

// Auto click is switched on at a click wait and the configuration window is opened at once:
// six seconds in the window do not count, so the wait ends the whole countdown (700 ms) after
// the window is closed.
TEST_F(StartupTest, TheAutoClickCountdownHoldsWhileTheGameIsPaused) {
    FreshKeyMaps fresh;
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    ClickWaits waits;
    std::int64_t openedAt = -1;
    std::int64_t closedAt = -1;
    std::int64_t endedAt = -1;
    int turns = 0;
    EXPECT_TRUE(
        run({"-s", writeScenario(clickMsgs(1, {"F8:Scenario.AutoClickOn", "C:Scenario.Config"}))},
            [&](nov::AppBase& app) {
                clock.advanceMs(1);
                const auto now = std::int64_t(clock.now() / FakeClock::kMs);
                if (++turns > 40000) {
                    ADD_FAILURE() << "the scenario did not end";
                    return false;
                }
                const auto& click = app.holder().text.clickCmdExecutor;
                if (waits.settled(app)) {
                    pushKey(app, SDLK_F8, SDL_SCANCODE_F8);
                    pushKey(app, SDLK_c, SDL_SCANCODE_C);
                }
                if (openedAt < 0 && running(app, "Config")) {
                    openedAt = now;
                }
                if (openedAt >= 0 && closedAt < 0 && now - openedAt == 6000) {
                    pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                }
                if (openedAt >= 0 && closedAt < 0 && !running(app, "Config")) {
                    closedAt = now;
                }
                if (closedAt >= 0 && endedAt < 0 && click->state() == 0) {
                    endedAt = now;
                }
                return true;
            }));
    EXPECT_EQ(exitCode, 0);
    ASSERT_GE(openedAt, 0);
    ASSERT_GE(closedAt, 0);
    ASSERT_GE(endedAt, 0);
    EXPECT_GE(endedAt - closedAt, 600) << "the countdown went on while the window was open";
    EXPECT_LT(endedAt - closedAt, 800);
}

// The stored key bindings as the player finds them at start: a values file that is garbage, a
// "keybindings" folder without one (the user removed the file, as the log suggests), an emptied
// values file, a readable file without any binding, or a file the player saved with no binding.
// At the click wait C should open the configuration window, Escape close it and Enter end the
// wait; only the file the player saved with no binding takes them all away. The player writes
// the file it owns at exit.
TEST_F(StartupTest, ADamagedOrMissingKeyBindingFileGivesTheDefaultBindings) {
    const std::string path = writeScenario(clickMsgs(1, {"C:Scenario.Config"}));
    const std::filesystem::path folder =
        std::filesystem::path(dir.file("config")) / "quaven" / "Quaven" / "Test" / "keybindings";
    const std::filesystem::path values = folder / "values";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool bindings;
        // Whether the file holds bind0 after the run.
        bool storedAfter;
    };
    const std::vector<Case> cases = {
        {"garbage values file",
         [&] {
             std::filesystem::create_directories(folder);
             std::ofstream(values, std::ios::binary) << std::string("\x01\x7f\xfe garbage\0\n", 12);
         },
         true, false},
        {"folder without a values file",
         [&] {
             std::filesystem::remove(values);
             std::filesystem::create_directories(folder);
         },
         true, true},
        {"values file of 0 bytes",
         [&] {
             std::filesystem::create_directories(folder);
             std::ofstream(values, std::ios::binary | std::ios::trunc);
         },
         true, true},
        {"readable file without bind0",
         [&] {
             std::filesystem::remove(values);
             kelp::util::RegistryKey key("Quaven", "Test");
             ASSERT_TRUE(key.create("keybindings", kelp::util::RegistryRoot::CurrentUser));
             key.writeString("note", "no bindings");
             ASSERT_TRUE(key.commitChanges());
         },
         true, true},
        {"file the player saved with no binding",
         [&] {
             std::filesystem::remove(values);
             kelp::util::AppSettings store(
                 std::make_unique<kelp::util::RegistryKey>("Quaven", "Test"));
             ASSERT_TRUE(
                 store.registryKey().create("keybindings", kelp::util::RegistryRoot::CurrentUser));
             ASSERT_TRUE(kelp::rux::saveKeyBindings(store, kelp::rux::KeyCommandMap{}));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshKeyMaps fresh;
        c.prepare();
        const std::size_t boxesBefore = log.boxes().size();
        ClickWaits waits;
        int step = 0;
        int turns = 0;
        bool configOpened = false;
        bool configClosed = false;
        bool waitEnded = false;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            if (++turns > 3000) {
                return false; // the keys did nothing
            }
            const auto& click = app.holder().text.clickCmdExecutor;
            switch (step) {
            case 0:
                if (waits.settled(app)) {
                    pushKey(app, SDLK_c, SDL_SCANCODE_C);
                    step = 1;
                    turns = 0;
                }
                return true;
            case 1:
                if (turns < 20) {
                    return true;
                }
                configOpened = running(app, "Config");
                pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                step = 2;
                turns = 0;
                return true;
            case 2:
                if (turns < 20) {
                    return true;
                }
                configClosed = configOpened && !running(app, "Config");
                pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                step = 3;
                turns = 0;
                return true;
            default:
                if (click->state() == 0) {
                    waitEnded = true;
                }
                return !(waitEnded || turns > 100);
            }
        }));
        EXPECT_EQ(configOpened, c.bindings);
        EXPECT_EQ(configClosed, c.bindings);
        EXPECT_EQ(waitEnded, c.bindings);
        // The player tells when the stored bindings could not be read.
        int told = 0;
        for (std::size_t i = boxesBefore; i < log.boxes().size(); ++i) {
            told += log.boxes()[i].rfind("The key bindings in ", 0) == 0;
        }
        EXPECT_EQ(told, c.bindings ? 1 : 0);
        kelp::util::RegistryKey key("Quaven", "Test");
        ASSERT_TRUE(key.open("keybindings", kelp::util::RegistryRoot::CurrentUser));
        EXPECT_EQ(key.hasValue("bind0"), c.storedAfter);
    }
}

} // namespace
} // namespace quaven::test::startup
