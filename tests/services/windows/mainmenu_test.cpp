// The main menu: its entries from the scenario's list, running them with the mouse (real SDL
// input on the player's screen), closing, toggles, disabled entries, placement, and the pause
// held while it is open.
#include "enginecore/pausestate.h"
#include "fixtures/qel5writer.h"
#include "scenario/qeloption.h"
#include "services/windows/mainmenu.h"
#include "ui/builtinsheet.h"
#include "ui/sdlscreen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"

#include <SDL.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

using nov::MainMenuWindowRux;
using nov::UserCmd;
using nov::UserCmdMainMenuRux;

// A command that records its runs and finishes at once, or waits for the test to finish it.
struct Probe : UserCmd {
    // A waiting probe stays running until the test calls finish itself.
    Probe(std::string name, bool waits = false) : UserCmd(std::move(name)), waits(waits) {}
    // The hook runs before any finish, so it sees the menu and pause state as they are during the
    // run.
    void run() override {
        ++runs;
        if (atRun) {
            atRun();
        }
        if (!waits) {
            finish(true);
        }
    }
    bool waits;
    int runs = 0;
    std::function<void()> atRun;
};

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sheet.loaded);
        ASSERT_TRUE(sdl.ok);
        // The probes are members of the fixture. The no-op deleter lets the manager share them
        // without ever deleting them.
        for (auto* p : {&save, &load, &on, &off}) {
            commands.addCmd(std::shared_ptr<UserCmd>(p, [](UserCmd*) {}));
        }
    }
    // The menu goes first and the screen is pumped, so its queued work runs before the style rules
    // and key commands are cleared.
    void TearDown() override {
        menu.reset();
        sdl.pump();
        kelp::rux::StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
    }
    // Opens the menu with the pointer at (x, y).
    MainMenuWindowRux* open(std::vector<std::pair<std::string, std::string>> items, int x = 50,
                            int y = 40) {
        menu = std::make_unique<UserCmdMainMenuRux>(sdl.root.get(), pause, commands);
        for (auto& [a, b] : items) {
            menu->addItem(a, b);
        }
        sdl.move(x, y);
        EXPECT_TRUE(menu->start());
        sdl.pump();
        return menu->window();
    }
    // Indexes the window's entries, not the list given to open(). An unknown command has no entry,
    // so later indexes shift down.
    kelp::rux::AbstractButton* entry(int i) {
        return menu->window()->items()[size_t(i)].button.get();
    }
    // Maps the widget's centre up through every parent to screen coordinates, then clicks and
    // pumps.
    void clickOn(kelp::imagecompo::Component* c) {
        kelp::imagecompo::Point p{c->bounds().width / 2, c->bounds().height / 2};
        for (auto* at = c; at->parent() != nullptr; at = at->parent()) {
            p = at->localToParent(p);
        }
        sdl.click(p.x, p.y);
        sdl.pump();
    }
    bool closed() { return menu->window() == nullptr; }

    uitest::SdlScreen sdl;
    uitest::BuiltInSheet sheet;
    nov::PauseState pause;
    nov::UserCmdManager commands;
    Probe save{"Save"}, load{"Load", true}, on{"SkipOn"}, off{"SkipOff"};
    std::unique_ptr<UserCmdMainMenuRux> menu;
};

// Strings become plain entries and maps become On/Off pairs, with Off empty when missing. The
// empty string, the empty map and the integer are dropped, and a null tree gives nothing.
TEST_F(MainMenuTest, TheItemsOptionGivesPlainAndToggleEntries) {
    using quaven::fixtures::OptionNode;
    // The option tree as the scenario reader builds it.
    auto tuple = std::make_shared<nov::QelOptionTuple>();
    tuple->append(std::make_shared<nov::QelOptionString>("Save"));
    auto toggle = std::make_shared<nov::QelOptionMap>();
    toggle->insert("On", std::make_shared<nov::QelOptionString>("SkipOn"));
    toggle->insert("Off", std::make_shared<nov::QelOptionString>("SkipOff"));
    tuple->append(toggle);
    auto onlyOn = std::make_shared<nov::QelOptionMap>();
    onlyOn->insert("On", std::make_shared<nov::QelOptionString>("Load"));
    tuple->append(onlyOn);
    tuple->append(std::make_shared<nov::QelOptionString>(""));
    tuple->append(std::make_shared<nov::QelOptionMap>());
    tuple->append(std::make_shared<nov::QelOptionInteger>(3));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Save", ""}, {"SkipOn", "SkipOff"}, {"Load", ""}};
    EXPECT_EQ(nov::readMainMenuItems(tuple), expected);
    EXPECT_TRUE(nov::readMainMenuItems(nullptr).empty());

    // "Nothing" is not a registered command, so its entry is dropped. "Load" with "Nothing" as its
    // Off still shows, as a plain push button.
    MainMenuWindowRux* w = open({{"Save", ""},
                                 {"Nothing", ""},
                                 {"SkipOn", "SkipOff"},
                                 {"Load", "Nothing"},
                                 {"MainMenuCancel", ""}});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->items().size(), 4u); // the unknown command shows no entry
    EXPECT_EQ(entry(0)->id(), "buttonSave");
    EXPECT_EQ(entry(1)->typeName(), "ToggleButton");
    EXPECT_EQ(entry(2)->typeName(), "PushButton");
    EXPECT_EQ(entry(3)->id(), "buttonMainMenuCancel");
    // An open menu holds exactly one pause.
    EXPECT_EQ(pause.count(), 1);
    EXPECT_TRUE(menu->isRunning());
}

TEST_F(MainMenuTest, ChoosingAnEntryRunsItClosesTheMenuAndResumes) {
    struct Case {
        const char* what;
        int entry;
        int saveRuns;
    };
    // The cancel entry runs nothing, yet closes the menu like any other entry.
    const Case cases[] = {{"a plain entry", 0, 1}, {"the cancel entry", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save.runs = 0;
        open({{"Save", ""}, {"MainMenuCancel", ""}});
        clickOn(entry(c.entry));
        EXPECT_EQ(save.runs, c.saveRuns);
        EXPECT_TRUE(closed());
        EXPECT_FALSE(menu->isRunning());
        EXPECT_EQ(pause.count(), 0);
        // Closing removes the window from the root.
        EXPECT_TRUE(sdl.root->children().empty());
    }
}

TEST_F(MainMenuTest, AWaitingCommandKeepsTheMenuHiddenAndTheScenarioPausedUntilItFinishes) {
    MainMenuWindowRux* w = open({{"Load", ""}, {"Save", ""}});
    clickOn(entry(0));
    EXPECT_EQ(load.runs, 1);
    // While Load has not finished, the menu is hidden but not closed, and the pause stays held.
    EXPECT_FALSE(closed());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(pause.count(), 1);
    // Another entry cannot run meanwhile.
    w->onAction(kelp::core::ActionEvent{static_cast<void*>(entry(1)), 0, 1, 0, 0});
    EXPECT_EQ(save.runs, 0);
    // Finishing the command closes the menu and drops the pause on the next pump.
    load.finish(true);
    sdl.pump();
    EXPECT_TRUE(closed());
    EXPECT_EQ(pause.count(), 0);
}

TEST_F(MainMenuTest, EscapeAndClicksBesideTheEntriesCloseWithoutRunning) {
    enum Input { kEscape, kLeftOutside, kRightOutside, kRightOnEntry };
    for (Input input : {kEscape, kLeftOutside, kRightOutside, kRightOnEntry}) {
        SCOPED_TRACE(input);
        save.runs = 0;
        open({{"Save", ""}});
        switch (input) {
        case kEscape:
            sdl.tap(SDLK_ESCAPE);
            break;
        case kLeftOutside:
            sdl.click(600, 450);
            break;
        case kRightOutside:
        // A right click on an entry also closes the menu without running it.
        case kRightOnEntry: {
            kelp::imagecompo::Point p{600, 450};
            if (input == kRightOnEntry) {
                p = {entry(0)->bounds().width / 2, entry(0)->bounds().height / 2};
                for (kelp::imagecompo::Component* at = entry(0); at->parent() != nullptr;
                     at = at->parent()) {
                    p = at->localToParent(p);
                }
            }
            sdl.move(p.x, p.y);
            sdl.button(p.x, p.y, true, SDL_BUTTON_RIGHT);
            sdl.button(p.x, p.y, false, SDL_BUTTON_RIGHT);
            break;
        }
        }
        sdl.pump();
        EXPECT_TRUE(closed());
        EXPECT_EQ(save.runs, 0);
        EXPECT_EQ(pause.count(), 0);
    }
}

TEST_F(MainMenuTest, AToggleRunsTheCommandOfItsNewStateThenCloses) {
    struct Case {
        bool onUsable;
        const char* ran;
    };
    const Case cases[] = {{true, "SkipOn"}, {false, "SkipOff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ran);
        on.runs = off.runs = 0;
        // With SkipOn disabled, only SkipOff can run.
        if (!c.onUsable) {
            on.disable();
        }
        open({{"SkipOn", "SkipOff"}});
        // The change runs while the menu is still open and the scenario still paused; the menu
        // closes afterwards.
        std::vector<std::string> atRun;
        for (Probe* p : {&on, &off}) {
            // Each hook records the command's name, whether the menu was already closed, and the
            // pause count at the moment it runs.
            p->atRun = [&, p] {
                atRun.push_back(p->getName() + (closed() ? " closed" : " open") + " pause " +
                                std::to_string(pause.count()));
            };
        }
        // Only "Off" can run: the toggle shows its "On" state.
        EXPECT_EQ(entry(0)->isSelected(), !c.onUsable);
        clickOn(entry(0));
        EXPECT_EQ(on.runs, c.onUsable ? 1 : 0);
        EXPECT_EQ(off.runs, c.onUsable ? 0 : 1);
        EXPECT_EQ(atRun, std::vector<std::string>{std::string(c.ran) + " open pause 1"});
        EXPECT_TRUE(closed());
        EXPECT_EQ(pause.count(), 0);
        // The hooks capture the local atRun vector, so they are cleared before it goes out of
        // scope. SkipOn is enabled again for the next case.
        on.atRun = off.atRun = nullptr;
        if (!c.onUsable) {
            on.enable();
        }
    }
}

TEST_F(MainMenuTest, AnEntryWhoseCommandsCannotRunIsDisabled) {
    save.disable();
    open({{"Save", ""}, {"MainMenuCancel", ""}});
    EXPECT_FALSE(entry(0)->isEnabled());
    EXPECT_TRUE(entry(1)->isEnabled());
    clickOn(entry(0));
    EXPECT_EQ(save.runs, 0);
    save.enable();
}

// The screen size is taken from the checks: 640 by 480.
TEST_F(MainMenuTest, TheMenuStaysInsideTheScreen) {
    struct Case {
        int x, y;
    };
    for (const Case& c : {Case{10, 20}, Case{630, 470}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        MainMenuWindowRux* w = open({{"Save", ""}, {"MainMenuCancel", ""}}, c.x, c.y);
        const Rect b = w->bounds();
        EXPECT_GE(w->x(), 0);
        EXPECT_GE(w->y(), 0);
        EXPECT_LE(w->x() + b.width, 640);
        EXPECT_LE(w->y() + b.height, 480);
        // When the menu fits at the pointer, it sits exactly there; otherwise it is moved inside
        // the screen.
        if (c.x + b.width <= 640 && c.y + b.height <= 480) {
            EXPECT_EQ(w->x(), c.x);
            EXPECT_EQ(w->y(), c.y);
        }
        w->close();
        sdl.pump();
    }
}

// With no entries, any click closes the menu and drops the pause.
TEST_F(MainMenuTest, AnEmptyMenuClosesAtAnyClick) {
    MainMenuWindowRux* w = open({{"Nothing", ""}});
    EXPECT_TRUE(w->items().empty());
    sdl.click(300, 300);
    EXPECT_TRUE(closed());
    EXPECT_EQ(pause.count(), 0);
}

} // namespace
