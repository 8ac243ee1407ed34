// End to end: the player's questions and waits in its own in-game windows, driven by real SDL
// keys and clicks: "Exit" and "Restart" ask in a message box, "HideFrames" waits in the
// click-wait window, and "Rewind" steps back through the save points (with its report in a
// message box when there is nothing left).

#include "engine/startup/startupharness.h"
#include "layers/grapharea.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "services/framehider.h"
#include "services/playercmds.h"
#include "services/savedatacmds.h"
#include "services/usersettingmanager.h"
#include "services/windows/clickwaitwindow.h"
#include "services/windows/mainmenu.h"
#include "services/windows/messagebox.h"
#include "text/textarea/textarealayer.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/textlabel.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quaven::test::startup {
namespace {

// Numbered messages, each a short text and a click wait, then (when asked) a save point; the
// keys of the key map run user commands.
ScenarioSpec messages(const std::vector<std::int32_t>& ids, std::vector<std::string> keyMap,
                      bool savePoints = false) {
    Script script;
    for (std::int32_t id : ids) {
        script.command(57, {arg(0, num(id))}).text("m").command(96);
        if (savePoints) {
            script.command(71);
        }
    }
    ScenarioSpec spec;
    spec.code = script.end().build();
    spec.options.emplace_back("CPM_COUNT", OptionNode::integer(8));
    std::vector<OptionNode> entries;
    for (const std::string& entry : keyMap) {
        entries.push_back(OptionNode::string(entry));
    }
    spec.initialKeyMap = OptionNode::tuple(entries);
    return spec;
}

// A left click on the middle of a component, in window coordinates.
void clickOn(nov::AppBase& app, const kelp::imagecompo::Component* c) {
    int x = c->bounds().width / 2;
    int y = c->bounds().height / 2;
    for (; c->parent() != nullptr; c = c->parent()) {
        x += c->x();
        y += c->y();
    }
    pushClick(app, x, y);
}

// Waits in a player's hook for a message box to open and settle, then acts on it once.
struct BoxStep {
    int turnsOpen = 0;
    nov::MessageBoxRuxImpl* ready(nov::AppBase& app) {
        nov::MessageBoxRuxImpl* box = openBox(app);
        if (box == nullptr) {
            turnsOpen = 0;
            return nullptr;
        }
        return ++turnsOpen == 5 ? box : nullptr;
    }
};

// Esc runs "Exit": a No (a click on its button) leaves the player running at the same click
// wait with the pause count where it was; a Yes (Enter, the default button) ends the player.
TEST_F(StartupTest, ExitAsksAndEndsThePlayerOnlyOnYes) {
    kelp::rux::resetKeyCommandsForTesting();
    ClickWaits waits;
    BoxStep asked;
    int step = 0;
    int turns = 0;
    bool endedByTest = false;
    std::string question;
    std::int32_t pauseBefore = -1;
    std::int32_t pauseAfterNo = -1;
    bool stillWaitingAfterNo = false;
    EXPECT_TRUE(
        run({"-s", writeScenario(messages({0}, {"Esc:Scenario.Exit"}))}, [&](nov::AppBase& app) {
            if (++turns > 3000) {
                ADD_FAILURE() << "stuck at step " << step;
                endedByTest = true;
                return false;
            }
            const auto& holder = app.holder();
            switch (step) {
            case 0:
                if (waits.settled(app)) {
                    pauseBefore = holder.pauseState->count();
                    pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                    step = 1;
                }
                return true;
            case 1:
                if (nov::MessageBoxRuxImpl* box = asked.ready(app)) {
                    question = box->label()->text();
                    EXPECT_NE(box->yesButton(), nullptr);
                    if (box->noButton() == nullptr) {
                        ADD_FAILURE() << "no No button";
                        return false;
                    }
                    clickOn(app, box->noButton());
                    step = 2;
                }
                return true;
            case 2:
                if (openBox(app) != nullptr || holder.userCmds.exit->isRunning()) {
                    return true;
                }
                if (++asked.turnsOpen < 10) {
                    return true; // a few turns more: the player keeps running
                }
                pauseAfterNo = holder.pauseState->count();
                stillWaitingAfterNo = holder.text.clickCmdExecutor->state() == 1;
                pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                asked.turnsOpen = 0;
                step = 3;
                return true;
            case 3:
                if (asked.ready(app) != nullptr) {
                    pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                    step = 4;
                }
                return true;
            default:
                // Only the answer can end the run: the scenario waits for a click.
                return true;
            }
        }));
    EXPECT_EQ(step, 4);
    EXPECT_FALSE(endedByTest) << "Yes ended the player";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(question, kelp::MessageCatalog::translate("Do you really want to exit the program?"));
    EXPECT_EQ(pauseBefore, 0);
    EXPECT_EQ(pauseAfterNo, pauseBefore);
    EXPECT_TRUE(stillWaitingAfterNo) << "No left the game where it was";
    kelp::rux::resetKeyCommandsForTesting();
}

// Plays numbered messages with a save point after each (five kept for rewinding): at each
// click wait, once settled, it notes the message, the rewind history and the pause count, then
// `atWait` (given the wait's number) names the key to press, 0 for a click, or -1 to end; each
// message box that opens is noted and answered with the key `answer` gives for its number.
struct SavePointPlay {
    std::function<SDL_Keycode(int wait)> atWait;
    std::function<SDL_Keycode(int box)> answer;
    std::vector<std::int32_t> messageAtWait;
    std::vector<bool> historyAtWait;
    std::vector<std::int32_t> pauseAtWait;
    // Where the graph area, which holds the scenario's layers, stood at each wait.
    std::vector<Rect> graphAreaAtWait;
    std::vector<std::string> boxTexts;
    ClickWaits waits;
    BoxStep box;
    int turns = 0;

    static ScenarioSpec scenario(const std::string& keyBinding) {
        ScenarioSpec spec = messages({0, 1, 2}, {keyBinding}, true);
        spec.options.emplace_back("UserCmdRewind",
                                  OptionNode::map().add("MaxCount", OptionNode::integer(5)));
        return spec;
    }
    bool turn(nov::AppBase& app) {
        if (++turns > 6000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        const auto& holder = app.holder();
        if (nov::MessageBoxRuxImpl* open = box.ready(app)) {
            boxTexts.push_back(open->label()->text());
            const SDL_Keycode key = answer(int(boxTexts.size()));
            pushKey(app, key, SDL_GetScancodeFromKey(key));
            waits.turnsInWait = 0; // the wait goes on: count it again once answered
            return true;
        }
        const bool asking = std::any_of(holder.userCommands->getCmds().begin(),
                                        holder.userCommands->getCmds().end(),
                                        [](const auto& command) { return command->isRunning(); });
        if (openBox(app) != nullptr || asking || !waits.settled(app)) {
            return true;
        }
        messageAtWait.push_back(holder.execSpeed->currentMessageId());
        historyAtWait.push_back(holder.save.manager->hasHistory());
        pauseAtWait.push_back(holder.pauseState->count());
        graphAreaAtWait.push_back(holder.effects.graphArea->bounds());
        const SDL_Keycode key = atWait(waits.count);
        if (key < 0) {
            return false;
        }
        if (key == 0) {
            pushClick(app, 320, 200);
        } else {
            pushKey(app, key, SDL_GetScancodeFromKey(key));
        }
        return true;
    }
};

// R runs "Restart": No (Escape) leaves the game at its message, Yes (Enter) returns it to its
// start, so that the first message is shown again and the rewind history is empty; the graph
// area, which holds the scenario's layers, covers the screen again as at the first start.
TEST_F(StartupTest, RestartAsksAndReturnsTheGameToItsStartOnYes) {
    kelp::rux::resetKeyCommandsForTesting();
    SavePointPlay play;
    play.answer = [](int box) { return box == 1 ? SDLK_ESCAPE : SDLK_RETURN; };
    play.atWait = [](int wait) -> SDL_Keycode {
        switch (wait) {
        case 2: // at message 1, asked twice
        case 3:
            return SDLK_r;
        case 4: // back at message 0
            return -1;
        default:
            return 0;
        }
    };
    EXPECT_TRUE(run({"-s", writeScenario(SavePointPlay::scenario("R:Scenario.Restart"))},
                    [&](nov::AppBase& app) { return play.turn(app); }));
    const std::string question =
        kelp::MessageCatalog::translate("Do you really want to restart the program?");
    EXPECT_EQ(play.boxTexts, (std::vector<std::string>{question, question}));
    EXPECT_EQ(play.messageAtWait, (std::vector<std::int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(play.historyAtWait, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(play.pauseAtWait, (std::vector<std::int32_t>{0, 0, 0, 0}));
    ASSERT_EQ(play.graphAreaAtWait.size(), 4u);
    EXPECT_EQ(play.graphAreaAtWait.front(), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(play.graphAreaAtWait.back(), play.graphAreaAtWait.front());
    kelp::rux::resetKeyCommandsForTesting();
}

// BackSpace runs "Rewind": at message 2 (save points passed after messages 0 and 1) it returns
// the game to the save point before the latest, so message 1 is shown again; once more gives
// message 0; then the history is empty and a message box says so until Enter closes it.
TEST_F(StartupTest, RewindStepsBackToThePreviousSavePoint) {
    kelp::rux::resetKeyCommandsForTesting();
    SavePointPlay play;
    play.answer = [](int) { return SDLK_RETURN; };
    play.atWait = [](int wait) -> SDL_Keycode {
        switch (wait) {
        case 3: // message 2
        case 4: // message 1 again
        case 5: // message 0 again: nothing before it
            return SDLK_BACKSPACE;
        case 6: // the report answered, still at message 0
            return -1;
        default:
            return 0;
        }
    };
    EXPECT_TRUE(run({"-s", writeScenario(SavePointPlay::scenario("BackSpace:Scenario.Rewind"))},
                    [&](nov::AppBase& app) { return play.turn(app); }));
    EXPECT_EQ(play.messageAtWait, (std::vector<std::int32_t>{0, 1, 2, 1, 0, 0}));
    EXPECT_EQ(play.historyAtWait, (std::vector<bool>{false, true, true, true, false, false}));
    EXPECT_EQ(play.pauseAtWait, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(play.boxTexts, std::vector<std::string>{kelp::MessageCatalog::translate(
                                 "Cannot rewind the game. No previous data.")});
    kelp::rux::resetKeyCommandsForTesting();
}

// Delete runs "HideFrames" over the message window (the scenario's frame): the window goes and
// the scenario pauses behind the invisible click-wait window; a click brings it all back the
// first time, Enter the second. Neither reaches the message's click wait.
TEST_F(StartupTest, HideFramesHidesTheMessageWindowUntilAClickOrAKey) {
    kelp::rux::resetKeyCommandsForTesting();
    ScenarioSpec spec = messages({0}, {"Delete:Scenario.HideFrames"});
    spec.code = Script().command(80, {arg(2, num(-2))}).text("m").command(96).end().build();
    ClickWaits waits;
    int turns = 0;
    int rounds = 0;
    int hiddenTurns = 0;
    std::vector<std::string> seen;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 6000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        const auto& holder = app.holder();
        auto* window = holder.text.defaultTextArea->getComponent();
        const auto& hide = holder.userCmds.hideFrames;
        if (hide->isRunning()) {
            if (++hiddenTurns != 10) {
                return true;
            }
            // The frontmost click-wait window (only the notification window, with its z of
            // -1000, stands in front of every other window).
            nov::ClickWaitWindow* catcher = nullptr;
            for (const auto& child : holder.inputRoot->children()) {
                if (auto* c = dynamic_cast<nov::ClickWaitWindow*>(child.get())) {
                    catcher = c;
                }
            }
            seen.push_back(
                std::string(window->isVisible() ? "visible" : "hidden") +
                (holder.pauseState->isPaused() ? ", paused" : ", running") +
                (catcher != nullptr && catcher->isShown() ? ", catcher in front" : ", no catcher"));
            if (rounds == 1) {
                pushClick(app, 320, 200);
            } else {
                pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            }
            return true;
        }
        hiddenTurns = 0;
        if (!waits.settled(app)) {
            return true;
        }
        seen.push_back(std::string(window->isVisible() ? "visible" : "hidden") +
                       (holder.pauseState->isPaused() ? ", paused" : ", running") + " at wait " +
                       std::to_string(waits.count));
        if (rounds++ < 2) {
            pushKey(app, SDLK_DELETE, SDL_SCANCODE_DELETE);
            waits.turnsInWait = 0; // the same wait, counted again
            --waits.count;
            return true;
        }
        return false;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "visible, running at wait 1", "hidden, paused, catcher in front",
                        "visible, running at wait 1", "hidden, paused, catcher in front",
                        "visible, running at wait 1"}));
    kelp::rux::resetKeyCommandsForTesting();
}

// "DefaultSave" and "DefaultLoad" belong to the scenario's save and load switches.
TEST_F(StartupTest, TheDefaultSaveAndLoadCommandsFollowTheScenariosSwitches) {
    bool followed = false;
    EXPECT_TRUE(run({"-s", writeScenario(messages({0}, {}))}, [&](nov::AppBase& app) {
        auto& holder = app.holder();
        auto& proxy = *holder.save.proxy;
        const auto& save = holder.userCmds.defaultSave;
        const auto& load = holder.userCmds.defaultLoad;
        proxy.saveGroup().setEnabled(false);
        proxy.loadGroup().setEnabled(true);
        followed = !save->isEnabled() && load->isEnabled();
        proxy.saveGroup().setEnabled(true);
        proxy.loadGroup().setEnabled(false);
        followed = followed && save->isEnabled() && !load->isEnabled();
        return false;
    }));
    EXPECT_TRUE(followed);
}

// The demo binds the right button to its main menu: a right click at the first message opens
// it over the paused game with an entry for each of its items whose command exists, and
// Escape closes it and lets the game go on.
TEST_F(StartupTest, TheDemosRightClickOpensItsMainMenu) {
    kelp::rux::resetKeyCommandsForTesting();
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    ClickWaits waits;
    int turns = 0;
    int step = 0;
    int menuTurns = 0;
    std::int32_t rightClickSetting = -1;
    std::int32_t pauseWhileOpen = -1;
    std::int32_t pauseAfter = -1;
    std::vector<std::string> entries;
    std::vector<std::string> expected;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns > 3000) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        auto& holder = app.holder();
        const auto& menu = holder.windows.mainMenu;
        switch (step) {
        case 0:
            if (!waits.settled(app, 20)) {
                return true;
            }
            rightClickSetting = holder.userSettings->findItem("RightClickCommand")->getValue();
            for (const char* name :
                 {"Save", "Load", "QuickSave", "QuickLoad", "Config", "MessageHistory",
                  "AutoClickOn", "FastForwardOn", "HideFrames", "Restart", "Exit"}) {
                if (holder.userCommands->findCmd(name)) {
                    expected.push_back(name);
                }
            }
            pushClick(app, 320, 200, SDL_BUTTON_RIGHT);
            step = 1;
            return true;
        case 1:
            if (menu->window() == nullptr || ++menuTurns != 5) {
                return true;
            }
            for (const auto& item : menu->window()->items()) {
                entries.push_back(item.first->getName());
            }
            pauseWhileOpen = holder.pauseState->count();
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            step = 2;
            return true;
        default:
            if (menu->window() != nullptr || menu->isRunning()) {
                return true;
            }
            pauseAfter = holder.pauseState->count();
            return false;
        }
    }));
    EXPECT_EQ(rightClickSetting, 0) << "the right button names the main menu";
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(pauseWhileOpen, 1);
    EXPECT_EQ(pauseAfter, 0);
    kelp::rux::resetKeyCommandsForTesting();
}

// In the demo, the menu's "HideFrames" entry hides the message window behind the click-wait
// window; the next click brings it back, closes the menu and resumes the game at the same
// click wait.
TEST_F(StartupTest, TheDemosMenuEntryHidesTheFramesUntilTheNextClick) {
    kelp::rux::resetKeyCommandsForTesting();
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    ClickWaits waits;
    int turns = 0;
    int step = 0;
    int stepTurns = 0;
    std::vector<std::string> seen;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns > 4000) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        auto& holder = app.holder();
        const auto& menu = holder.windows.mainMenu;
        const auto& hide = holder.userCmds.hideFrames;
        auto* window = holder.text.defaultTextArea->getComponent();
        auto state = [&] {
            return std::string(window->isVisible() ? "visible" : "hidden") + " pause " +
                   std::to_string(holder.pauseState->count()) +
                   (menu->window() != nullptr ? " menu" : "") +
                   (hide->isRunning() ? " hiding" : "");
        };
        switch (step) {
        case 0:
            if (waits.settled(app, 20)) {
                seen.push_back(state());
                pushClick(app, 320, 200, SDL_BUTTON_RIGHT);
                step = 1;
            }
            return true;
        case 1: {
            if (menu->window() == nullptr || ++stepTurns != 5) {
                return true;
            }
            for (const auto& item : menu->window()->items()) {
                if (item.first->getName() == "HideFrames") {
                    clickOn(app, item.button.get());
                    step = 2;
                    stepTurns = 0;
                    return true;
                }
            }
            ADD_FAILURE() << "no HideFrames entry";
            return false;
        }
        case 2:
            if (!hide->isRunning() || ++stepTurns != 10) {
                return true;
            }
            seen.push_back(state());
            pushClick(app, 100, 100);
            step = 3;
            stepTurns = 0;
            return true;
        default:
            if (hide->isRunning() || menu->window() != nullptr || ++stepTurns != 10) {
                return true;
            }
            seen.push_back(state() + (holder.text.clickCmdExecutor->state() == 1
                                          ? " at the same wait"
                                          : " the wait ended"));
            return false;
        }
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"visible pause 0", "hidden pause 2 menu hiding",
                                              "visible pause 0 at the same wait"}));
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
} // namespace quaven::test::startup
