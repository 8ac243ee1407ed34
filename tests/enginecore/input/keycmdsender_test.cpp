/*
 * Checks how key strokes reach user commands through KeyCmdSender. A fake KeyCommandMaps stores
 * strokes under command names and says which names match a stroke. The sender acts only on names
 * with the "Scenario." prefix and runs the UserCmdManager command named by the rest, and counting
 * commands record each run. The tests cover parsing of initial binding strings, group and
 * exclusive rules, focus, key repeats, release strokes, and mouse buttons and the wheel, then
 * UserCmd's enable count, running state and listener calls.
 */
#include "enginecore/keycmdsender.h"
#include "enginecore/usercmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace {

using kelp::core::KeyStroke;
using nov::KeyCmdKeyEvent;
using nov::KeyCmdMouseEvent;
using nov::KeyCmdSender;
using nov::KeyCommandEvent;

// One map serves as both the default and the current map; a stroke matches an event with the
// same kind, key code and modifiers.
class FakeKeyMaps : public nov::KeyCommandMaps {
public:
    // Makes an entry with no strokes, so a command added this way still appears as a key of map,
    // which the registration test checks.
    void addCommand(const std::string& name) override { map[name]; }
    void addKeyStroke(const std::string& name, const KeyStroke& stroke) override {
        map[name].push_back(stroke);
    }
    void registerKeyCommand(const std::string& name, const std::string& description) override {
        registered[name] = description;
    }
    // Names come out in the std::map's sorted order, and the break lists a name once even when
    // several of its strokes match.
    std::vector<std::string> findCommandsForKeyEvent(const KeyCommandEvent& event) override {
        std::vector<std::string> out;
        for (const auto& [name, strokes] : map) {
            for (const KeyStroke& s : strokes) {
                // Only kind 0 (press) and kind 1 (release) can match, and a press stroke matches
                // only kind 0, so any other kind matches nothing.
                if (s.keyCode == event.keyCode && s.modifiers == event.modifiers &&
                    s.onPress == (event.kind == 0) && (event.kind == 0 || event.kind == 1)) {
                    out.push_back(name);
                    break;
                }
            }
        }
        return out;
    }

    std::map<std::string, std::vector<KeyStroke>> map;
    std::map<std::string, std::string> registered;
};

// A user command that counts its runs and, unless waits is set, finishes inside run, so it is no
// longer running when run returns.
class CountingCmd : public nov::UserCmd {
public:
    CountingCmd(std::string name, std::int32_t group = 0, bool exclusive = false)
        : UserCmd(std::move(name), group, exclusive) {}
    void run() override {
        ++runs;
        if (!waits) {
            finish(true);
        }
    }
    int runs = 0;
    bool waits = false; // stays running until finished from outside
};

// The component carried by every test event; clearing focused makes the sender ignore key events
// from it.
class Focus : public nov::KeyCmdComponent {
public:
    bool hasKeyboardFocus() const override { return focused; }
    bool focused = true;
};

// Each test gets a fresh manager, maps and sender, so bindings and run counts never carry over
// between tests.
class KeyCmdSenderTest : public ::testing::Test {
protected:
    std::shared_ptr<CountingCmd> add(std::string name, std::int32_t group = 0,
                                     bool exclusive = false) {
        auto c = std::make_shared<CountingCmd>(std::move(name), group, exclusive);
        commands.addCmd(c);
        return c;
    }
    void bind(const std::string& command, KeyStroke stroke) { maps.addKeyStroke(command, stroke); }
    // Builds a key event whose component is focus; kind 0 is a key-down and kind 1 a key-up, as
    // the bindings on onPress show.
    KeyCmdKeyEvent keyEvent(int kind, int code, bool repeat = false, std::uint32_t mods = 0) {
        return {&focus, kind, code, repeat, mods};
    }

    nov::UserCmdManager commands;
    FakeKeyMaps maps;
    // Declared after commands and maps, so both are built before the sender that is given them.
    KeyCmdSender sender{commands, maps};
    Focus focus;
};

TEST_F(KeyCmdSenderTest, InitialBindingsParseStrokeAndCommand) {
    struct Case {
        const char* entry;
        std::optional<std::pair<std::string, KeyStroke>> bound;
    };
    using P = std::pair<std::string, KeyStroke>;
    // Shift, Alt and Ctrl add 1, 2 and 4 to modifiers (Ctrl+Shift gives 5, Shift Alt gives 3).
    // Words split on '+', a space or a tab, and the last word is the key, so Alt+Alt is the Alt
    // key with the Alt modifier. A '/' on the key makes the stroke fire on release. Only the first
    // ':' ends the stroke, so "Menu:Sub" is the whole command name.
    const Case cases[] = {
        {"Ctrl+Shift+S:Scenario.X", P{"Scenario.X", {83, 5, true}}},
        {"/Enter:Scenario.X", P{"Scenario.X", {13, 0, false}}},
        {"Ctrl+/Enter:Scenario.X", P{"Scenario.X", {13, 4, false}}},
        {"Shift Alt\tF1:Scenario.Y", P{"Scenario.Y", {112, 3, true}}},
        {"/Ctrl+Enter:Scenario.X", P{"Scenario.X", {13, 0, true}}}, // a marked modifier is skipped
        {"Alt+Alt:Scenario.X", P{"Scenario.X", {18, 2, true}}},
        {"Joy1Trig3:Menu:Sub", P{"Menu:Sub", {290, 0, true}}},
        {"MouseWheelNegative:Basic.Down", P{"Basic.Down", {257, 0, true}}},
        {"Ctrl+A+B:Scenario.X", std::nullopt},  // A is not a modifier
        {"Ctrl+Foo:Scenario.X", std::nullopt},  // unknown name
        {"Ctrl+/Foo:Scenario.X", std::nullopt}, // unknown after the mark
        {"enter:Scenario.X", std::nullopt},     // names are case-sensitive
        {"Ctrl+A :Scenario.X", std::nullopt},   // the last word does not end the stroke
        {"Enter:", std::nullopt},
        {"Enter", std::nullopt},
        {":Scenario.X", std::nullopt},
        {"/:Scenario.X", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared before each entry, so a rejected entry must leave the map empty and an accepted
        // one must add exactly one name with one stroke.
        maps.map.clear();
        sender.addInitialKeyBinding(c.entry);
        if (!c.bound) {
            EXPECT_TRUE(maps.map.empty()) << '"' << c.entry << '"';
            continue;
        }
        ASSERT_EQ(maps.map.size(), 1u) << c.entry;
        EXPECT_EQ(maps.map.begin()->first, c.bound->first) << c.entry;
        ASSERT_EQ(maps.map.begin()->second.size(), 1u) << c.entry;
        const KeyStroke& s = maps.map.begin()->second[0];
        EXPECT_EQ(s, c.bound->second)
            << c.entry << ": " << s.keyCode << "/" << s.modifiers << "/" << s.onPress;
    }
}

// registerScenarioKeyCommands adds "Scenario." plus the name for each user command, with that same
// text as its description, and keeps strokes already bound to it.
TEST_F(KeyCmdSenderTest, EveryUserCommandBecomesAScenarioKeyCommand) {
    add("QuickSave");
    add("Exit");
    sender.addInitialKeyBinding("F5:Scenario.QuickSave");
    sender.registerScenarioKeyCommands();
    // The map's keys are sorted, so Exit comes before QuickSave whatever the order in which the
    // commands were added.
    EXPECT_THAT(maps.map, ::testing::ElementsAre(::testing::Key("Scenario.Exit"),
                                                 ::testing::Key("Scenario.QuickSave")));
    EXPECT_EQ(maps.map["Scenario.QuickSave"].size(), 1u) << "the binding is kept";
    EXPECT_EQ(maps.registered["Scenario.Exit"], "Scenario.Exit");
    EXPECT_EQ(maps.registered["Scenario.QuickSave"], "Scenario.QuickSave");
}

// All five names share one stroke. The exclusive command of group 1 runs and keeps the group 0
// commands from running. The unknown scenario name and the "Basic." name run nothing.
TEST_F(KeyCmdSenderTest, ExclusiveCommandRunningShutsOutLowerGroups) {
    auto high = add("FastForwardOffExclusive", 1, true);
    auto low = add("AutoClickOn", 0, false);
    auto lowToo = add("HideFrames", 0, false);
    for (const char* name : {"Scenario.AutoClickOn", "Scenario.FastForwardOffExclusive",
                             "Scenario.HideFrames", "Scenario.NoSuchCommand", "Basic.Enter"}) {
        bind(name, {13, 0, true});
    }

    EXPECT_TRUE(sender.sendKeyCommands(13, true, &focus, 0));
    EXPECT_EQ(high->runs, 1);
    EXPECT_EQ(low->runs + lowToo->runs, 0);

    // A disabled exclusive command does not raise the threshold.
    high->disable();
    EXPECT_TRUE(sender.sendKeyCommands(13, true, &focus, 0));
    EXPECT_EQ(high->runs, 1);
    EXPECT_EQ(low->runs, 1);
    EXPECT_EQ(lowToo->runs, 1);
    high->enable();

    // Nor does one that is still running from before.
    high->waits = true;
    // high now stays running after this send. On the next send it is skipped, and the lower groups
    // run as though it were absent.
    EXPECT_TRUE(sender.sendKeyCommands(13, true, &focus, 0));
    EXPECT_EQ(high->runs, 2);
    EXPECT_TRUE(high->isRunning());
    EXPECT_TRUE(sender.sendKeyCommands(13, true, &focus, 0));
    EXPECT_EQ(high->runs, 2);
    EXPECT_EQ(low->runs, 2);
    high->finish(true);

    // Nothing can run: the stroke is not taken, but it is still the sender's.
    high->disable();
    low->disable();
    lowToo->disable();
    // Every bound command is disabled, so the send reports false even though hasScenarioCommand
    // still claims the stroke.
    EXPECT_FALSE(sender.sendKeyCommands(13, true, &focus, 0));
    EXPECT_TRUE(sender.hasScenarioCommand(13, true, &focus, 0));
}

// A and B share group 2 and both are exclusive. Both run, and only C in the lower group 1 is shut
// out.
TEST_F(KeyCmdSenderTest, ExclusiveCommandsOfOneGroupAllRun) {
    auto a = add("A", 2, true);
    auto b = add("B", 2, true);
    auto c = add("C", 1, false);
    for (const char* name : {"Scenario.A", "Scenario.B", "Scenario.C"}) {
        bind(name, {65, 4, true});
    }
    EXPECT_TRUE(sender.sendKeyCommands(65, true, &focus, 4));
    EXPECT_EQ(a->runs, 1);
    EXPECT_EQ(b->runs, 1);
    EXPECT_EQ(c->runs, 0);
    // The binding carries modifier 4 (Ctrl in the parse table) and fires on press, so a stroke
    // without it, or a release, matches no name.
    EXPECT_FALSE(sender.sendKeyCommands(65, true, &focus, 0)) << "modifiers must match";
    EXPECT_FALSE(sender.sendKeyCommands(65, false, &focus, 4)) << "bound on press only";
}

// A stroke counts as the sender's only when it is bound to a "Scenario." name. Running anything
// also needs a user command of that name.
TEST_F(KeyCmdSenderTest, StrokeWithoutScenarioCommandIsNotTheSenders) {
    add("X");
    bind("Basic.Enter", {13, 0, true});
    bind("Scenario.Unknown", {27, 0, true});
    EXPECT_FALSE(sender.hasScenarioCommand(13, true, &focus, 0));
    EXPECT_FALSE(sender.sendKeyCommands(13, true, &focus, 0));
    EXPECT_TRUE(sender.hasScenarioCommand(27, true, &focus, 0))
        << "bound to a scenario name, even one without a command";
    EXPECT_FALSE(sender.sendKeyCommands(27, true, &focus, 0));
}

TEST_F(KeyCmdSenderTest, KeyEventsNeedTheFocusAndARepeatedCtrlDoesNothing) {
    auto ctrl = add("CtrlCmd");
    auto enter = add("EnterCmd");
    auto release = add("ReleaseCmd");
    bind("Scenario.CtrlCmd", {17, 4, true});
    bind("Scenario.EnterCmd", {13, 0, true});
    bind("Scenario.ReleaseCmd", {13, 0, false});

    sender.onKeyDown(keyEvent(0, 17, false, 4));
    // The same Ctrl key-down with repeat set is dropped. The Enter repeat below runs its command a
    // second time.
    sender.onKeyDown(keyEvent(0, 17, true, 4));
    EXPECT_EQ(ctrl->runs, 1) << "a repeated Ctrl key-down is ignored";

    sender.onKeyDown(keyEvent(0, 13));
    sender.onKeyDown(keyEvent(0, 13, true));
    EXPECT_EQ(enter->runs, 2) << "other keys run again on repeats";
    sender.onKeyUp(keyEvent(1, 13));
    EXPECT_EQ(release->runs, 1);

    // Without focus, and with no component at all, key-downs and key-ups run nothing, so the run
    // counts stay at 2 and 1.
    focus.focused = false;
    sender.onKeyDown(keyEvent(0, 13));
    sender.onKeyUp(keyEvent(1, 13));
    KeyCmdKeyEvent noComponent = keyEvent(0, 13);
    noComponent.component = nullptr;
    sender.onKeyDown(noComponent);
    EXPECT_EQ(enter->runs, 2);
    EXPECT_EQ(release->runs, 1);

    // The synchronous question ignores the focus and runs nothing.
    EXPECT_TRUE(sender.handleKeyStroke(keyEvent(0, 13)));
    EXPECT_TRUE(sender.handleKeyStroke(keyEvent(1, 13)));
    // Kind 2 matches no binding and code 14 has none, so both answer false. The kinds 0 and 1
    // above answer true from the press and release bindings.
    EXPECT_FALSE(sender.handleKeyStroke(keyEvent(2, 13)));
    EXPECT_FALSE(sender.handleKeyStroke(keyEvent(0, 14)));
    EXPECT_EQ(enter->runs, 2);
}

// Each mouse handler turns its event into a key stroke with no modifiers and runs the bound
// command once.
TEST_F(KeyCmdSenderTest, MouseButtonsAndTheWheelAreKeys) {
    struct Case {
        void (KeyCmdSender::*handler)(KeyCmdMouseEvent&);
        std::int32_t wheelDelta;
        KeyStroke stroke;
    };
    // Left, right and middle buttons use key codes 1, 2 and 4, with down on press and up on
    // release. A positive wheel delta gives 256, while a negative or zero delta gives 257.
    const Case cases[] = {
        {&KeyCmdSender::onLeftButtonDown, 0, {1, 0, true}},
        {&KeyCmdSender::onLeftButtonUp, 0, {1, 0, false}},
        {&KeyCmdSender::onRightButtonDown, 0, {2, 0, true}},
        {&KeyCmdSender::onRightButtonUp, 0, {2, 0, false}},
        {&KeyCmdSender::onMiddleButtonDown, 0, {4, 0, true}},
        {&KeyCmdSender::onMiddleButtonUp, 0, {4, 0, false}},
        {&KeyCmdSender::onMouseWheel, 120, {256, 0, true}},
        {&KeyCmdSender::onMouseWheel, -120, {257, 0, true}},
        {&KeyCmdSender::onMouseWheel, 0, {257, 0, true}},
    };
    auto cmd = add("M");
    for (const Case& c : cases) {
        maps.map.clear();
        bind("Scenario.M", c.stroke);
        // cmd persists across cases, so each case checks one more run than the count taken before
        // it.
        const int before = cmd->runs;
        KeyCmdMouseEvent e{&focus, 0, c.wheelDelta, false};
        (sender.*c.handler)(e);
        EXPECT_EQ(cmd->runs, before + 1) << c.stroke.keyCode << " " << c.wheelDelta;
        EXPECT_TRUE(e.handled);
    }
    maps.map.clear();
    KeyCmdMouseEvent unbound{&focus, 0, 0, false};
    sender.onLeftButtonDown(unbound);
    // With nothing bound, the event is left unhandled.
    EXPECT_FALSE(unbound.handled);
}

// ---- the user commands themselves

class Observer : public nov::UserCmdStateObserver {
public:
    // Counts every state change the command reports, which lets the test check when notifications
    // happen and when they are held back.
    void onUserCmdStateChanged(nov::UserCmd&) override { ++calls; }
    int calls = 0;
};

TEST(UserCmd, DisableCountAndRunsByName) {
    nov::UserCmdManager manager;
    auto cmd = std::make_shared<CountingCmd>("Exit");
    manager.addCmd(cmd);
    // A second add of the same command and an add of nullptr leave the manager holding one
    // command.
    manager.addCmd(cmd);
    manager.addCmd(nullptr);
    EXPECT_EQ(manager.getCmds().size(), 1u);
    Observer observer;
    cmd->addListener(&observer);

    cmd->disable();
    cmd->disable();
    EXPECT_EQ(observer.calls, 1) << "only the step from 0 to 1 is told";
    EXPECT_FALSE(manager.runCmd("Exit"));
    cmd->enable();
    // One enable after two disables leaves the count at 1, so the command stays disabled and no
    // change is reported.
    EXPECT_FALSE(manager.runCmd("Exit"));
    cmd->enable();
    EXPECT_EQ(observer.calls, 2);
    EXPECT_TRUE(manager.runCmd("Exit"));
    EXPECT_EQ(observer.calls, 3) << "a command that finishes at once is told once";
    // Lookup by name is case-sensitive, and an unknown name runs nothing.
    EXPECT_FALSE(manager.runCmd("exit"));
    EXPECT_FALSE(manager.runCmd("NoSuch"));

    cmd->waits = true;
    EXPECT_TRUE(manager.runCmd("Exit"));
    EXPECT_EQ(observer.calls, 4) << "still running when run returns";
    EXPECT_FALSE(manager.runCmd("Exit")) << "running";
    cmd->finish(true);
    EXPECT_EQ(observer.calls, 5);
    cmd->finish(true);
    EXPECT_EQ(observer.calls, 5) << "finishing an idle command tells nobody";
    // Detaches observer, which is destroyed before cmd and manager at the end of the test.
    cmd->removeListener(&observer);
}

} // namespace
