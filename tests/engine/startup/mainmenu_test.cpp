// The main menu in the running player: with "RightClickCommand" naming the menu, a right click
// opens it at the pointer and a click on an entry runs that entry's user command.
#include "enginecore/pausestate.h"
#include "enginecore/settingitem.h"
#include "enginecore/usercmd.h"
#include "services/usersettingmanager.h"
#include "services/windows/mainmenu.h"
#include "startupharness.h"
#include "ui/widgets/buttons.h"

#include <gtest/gtest.h>

namespace quaven::test::startup {
namespace {

// A user command named "Probe" that counts its runs and finishes each one at once; the menu's
// first entry names it.
struct Probe : nov::UserCmd {
    Probe() : UserCmd("Probe") {}
    void run() override {
        ++runs;
        finish(true);
    }
    int runs = 0;
};

// The pointer is warped to the spot as well as reported by a pushed move, so both agree before the
// right-button click lands there.
void pushRightClick(nov::AppBase& app, int x, int y) {
    SDL_WarpMouseInWindow(playerWindow(app), x, y);
    pushMouseMove(app, x, y);
    pushClick(app, x, y, SDL_BUTTON_RIGHT);
}

TEST_F(StartupTest, ARightClickOpensTheMainMenuAndAnEntryRunsItsCommand) {
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    // Two entries: "Probe" is entry 0, the one clicked below, and "MainMenuCancel" follows it.
    spec.options.emplace_back(
        "MainMenu",
        OptionNode::map().add("Items", OptionNode::tuple({OptionNode::string("Probe"),
                                                          OptionNode::string("MainMenuCancel")})));
    auto probe = std::make_shared<Probe>();
    int step = 0;
    int turns = 0;
    int pausedWhileOpen = -1;
    int pausedAfter = -1;
    bool placedAtPointer = false;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 600) {
            return false;
        }
        auto& holder = app.holder();
        const auto& menu = holder.windows.mainMenu;
        switch (step) {
        case 0:
            if (!PlayerScreen::frameShown(app) || !menu) {
                return true;
            }
            // Probe is registered and "RightClickCommand" set to 0 only once a frame is shown and
            // the menu exists, so both are in force before the right click is pushed.
            holder.userCommands->addCmd(probe);
            holder.userSettings->findItem("RightClickCommand")->setValue(0);
            pushRightClick(app, 120, 90);
            step = 1;
            return true;
        case 1: {
            // Waits for the menu window, then acts only on every third turn.
            if (menu->window() == nullptr || turns % 3 != 0) {
                return true;
            }
            nov::MainMenuWindowRux* w = menu->window();
            placedAtPointer = w->x() == 120 && w->y() == 90;
            pausedWhileOpen = holder.pauseState->count();
            auto* entry = w->items().at(0).button.get();
            // The click goes to the entry's centre in window coordinates: half its size plus the
            // offsets of every ancestor below the root. An 80 x 20 entry at (10, 30) in a menu at
            // (120, 90) gives (170, 130).
            int x = entry->bounds().width / 2;
            int y = entry->bounds().height / 2;
            for (const kelp::imagecompo::Component* c = entry; c->parent() != nullptr;
                 c = c->parent()) {
                x += c->x();
                y += c->y();
            }
            pushClick(app, x, y);
            step = 2;
            return true;
        }
        default:
            // Once the window has closed, the pause count is read.
            if (menu->window() != nullptr) {
                return true;
            }
            pausedAfter = holder.pauseState->count();
            return false;
        }
    }));
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(placedAtPointer);
    // The open menu holds exactly one pause, which is released once it closes.
    EXPECT_EQ(pausedWhileOpen, 1);
    EXPECT_EQ(probe->runs, 1);
    EXPECT_EQ(pausedAfter, 0);
}

} // namespace
} // namespace quaven::test::startup
