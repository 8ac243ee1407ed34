/*
 * Tests the key-stroke text form, command maps and their matching against key events, the command
 * registry, and the saving and loading of bindings through application settings. A stroke holds a
 * key code, modifier bits and whether it fires on press; the text form writes modifiers as Shift+,
 * Ctrl+ and Alt+ and marks a release stroke with a slash before the key name. The map tests use
 * the global default and current maps, which UiTest resets around each test, while the store tests
 * point XDG_CONFIG_HOME at a scratch folder so each save and load works on files there.
 */
#include "platform/util/appsettings.h"
#include "platform/util/registrykey.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"
#include "ui/uitest.h"
#include "ui/widgets/keybindingstore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using namespace uitest;
using kelp::imagecompo::KeyEvent;
using kelp::rux::KeyCommandMap;
using kelp::rux::KeyStroke;

class KeyCommandsTest : public UiTest {};

TEST(KeyStrokeTest, ParsesTheTextForm) {
    struct Case {
        const char* text;
        KeyStroke expected;
    };
    // Modifier bits follow from the cases: Shift 1, Alt 2, Ctrl 4, so Ctrl+Shift+Alt gives 7. A
    // failed parse gives code -1 but keeps modifiers already read, as Ctrl+Nothing shows; key
    // names are case-sensitive, a doubled or leading plus is skipped, and Shift alone is a key
    // with no modifier bit.
    const Case cases[] = {
        {"Shift+Tab", {9, 1, true}},     {"Ctrl+/A", {65, 4, false}},
        {"/A", {65, 0, false}},          {"Ctrl++A", {65, 4, true}},
        {"Ctrl+A", {65, 4, true}},       {"Ctrl+Shift+Alt+F11", {122, 7, true}},
        {"/Ctrl+Enter", {13, 4, true}}, // a "/" before a modifier is ignored
        {"Shift", {16, 0, true}},        {"A+B", {-1, 0, true}},
        {"Ctrl+", {-1, 0, true}},        {"", {-1, 0, true}},
        {"ctrl+a", {-1, 0, true}},       {"Nothing", {-1, 0, true}},
        {"Ctrl+Nothing", {-1, 4, true}}, {"+Space", {32, 0, true}},
        {"Joy2Trig16", {335, 0, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelp::rux::parseKeyStroke(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(KeyStrokeTest, FormatsTheTextForm) {
    struct Case {
        KeyStroke stroke;
        const char* text;
    };
    // Codes without a name, -1 included, format as (unknown keycode), still after the modifiers
    // and the release slash.
    const Case cases[] = {
        {{9, 1, true}, "Shift+Tab"},         {{46, 6, false}, "Ctrl+Alt+/Delete"},
        {{65, 7, true}, "Ctrl+Shift+Alt+A"}, {{340, 4, true}, "Ctrl+(unknown keycode)"},
        {{3, 0, true}, "(unknown keycode)"}, {{-1, 0, false}, "/(unknown keycode)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelp::rux::formatKeyStroke(c.stroke), c.text);
    }
}

TEST(KeyStrokeTest, EveryNamedKeySurvivesFormatAndParse) {
    int named = 0;
    // Each named code is tried with no modifier, each single one and all three, on press and on
    // release; formatting then parsing must give back the same stroke.
    for (int code = 0; code < kelp::core::kKeyCodeCount; ++code) {
        if (kelp::core::keyName(code).empty()) {
            continue;
        }
        ++named;
        for (uint32_t modifiers : {0u, 1u, 2u, 4u, 7u}) {
            for (bool onPress : {true, false}) {
                const KeyStroke s{code, modifiers, onPress};
                EXPECT_EQ(kelp::rux::parseKeyStroke(kelp::rux::formatKeyStroke(s)), s)
                    << kelp::rux::formatKeyStroke(s);
            }
        }
    }
    // Pins how many codes have a name, so a change to the name table must update this count.
    EXPECT_EQ(named, 159);
}

// Kind 0 is a key-down, 1 a key-up and 2 a character event, as the case names in
// DefaultBindingsMatchKeyEvents show.
KeyEvent key(int32_t kind, int32_t code, int32_t modifiers = 0) {
    KeyEvent e;
    e.kind = kind;
    e.code = code;
    e.modifiers = modifiers;
    return e;
}

TEST_F(KeyCommandsTest, DefaultBindingsMatchKeyEvents) {
    // Added before the first call to currentKeyCommandMap, which copies the default map at first
    // use (see CurrentMapIsACopyMadeAtFirstUse), so the current map holds these bindings.
    kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        KeyEvent event;
        V commands;
    };
    // Modifiers must match, so Ctrl+Tab finds nothing; Enter is bound on press only, so its key-up
    // and its character event find nothing either.
    const Case cases[] = {
        {"Shift+Tab down", key(0, 9, 1), V{"Basic.FocusPrev"}},
        {"Tab down", key(0, 9), V{"Basic.FocusNext"}},
        {"Ctrl+Tab down", key(0, 9, 4), V{}},
        {"Enter up", key(1, 13), V{}},
        {"Enter down", key(0, 13), V{"Basic.Enter"}},
        {"Enter as a character", key(2, 13), V{}},
        {"joystick 2 button 2", key(0, 321), V{"Basic.Escape"}},
        {"joystick 1 down", key(0, 275), V{"Basic.DirDown"}},
        {"Home", key(0, 36), V{"Basic.Home"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelp::rux::findCommandsForKeyEvent(kelp::rux::currentKeyCommandMap(), c.event),
                  c.commands)
            << c.what;
        for (const auto& name : c.commands) {
            EXPECT_TRUE(kelp::rux::isKeyCommand(name, c.event)) << c.what;
        }
    }
    // Three strokes for Basic.Enter and ten commands in all after addDefaultKeyBindings; changing
    // the defaults changes these counts.
    EXPECT_EQ(kelp::rux::defaultKeyCommandMap().getBindings("Basic.Enter")->size(), 3u);
    EXPECT_EQ(kelp::rux::defaultKeyCommandMap().commandCount(), 10u);
    EXPECT_NE(kelp::rux::KeyCommandRegistry::instance().find("Basic.FocusPrev"), nullptr);
}

TEST_F(KeyCommandsTest, ModifierKeysMatchWhateverTheirOwnBitSays) {
    KeyCommandMap map;
    // Shift's stroke has modifiers 0 while a Shift press may carry Shift's own bit 1; matching
    // ignores the key's own bit but no other, so Ctrl (4) breaks the match.
    map.addKeyStroke("Shift", KeyStroke{16, 0, true});
    map.addKeyStroke("CtrlA", KeyStroke{65, 4, true});
    map.addKeyStroke("ShiftUpWithCtrl", KeyStroke{16, 4, false});
    EXPECT_TRUE(kelp::rux::keyEventMatchesCommand(key(0, 16, 1), map, "Shift"));
    EXPECT_TRUE(kelp::rux::keyEventMatchesCommand(key(0, 16, 0), map, "Shift"));
    EXPECT_FALSE(kelp::rux::keyEventMatchesCommand(key(0, 16, 4), map, "Shift"));
    EXPECT_TRUE(kelp::rux::keyEventMatchesCommand(key(0, 65, 4), map, "CtrlA"));
    // Modifiers 5 are Ctrl plus Shift: an extra bit on a non-modifier key fails the match.
    EXPECT_FALSE(kelp::rux::keyEventMatchesCommand(key(0, 65, 5), map, "CtrlA"));
    // On the Shift key Shift's bit is ignored, so a release (kind 1) with 5 matches the
    // Ctrl-on-release stroke, while a press does not.
    EXPECT_TRUE(kelp::rux::keyEventMatchesCommand(key(1, 16, 5), map, "ShiftUpWithCtrl"));
    EXPECT_FALSE(kelp::rux::keyEventMatchesCommand(key(0, 16, 5), map, "ShiftUpWithCtrl"));
    EXPECT_FALSE(kelp::rux::keyEventMatchesCommand(key(0, 65, 4), map, "Absent"));
}

TEST_F(KeyCommandsTest, MapsKeepOrderAndRefuseDuplicates) {
    KeyCommandMap map;
    // Two strokes of one command are kept in the order added; the same stroke again is refused
    // with false.
    EXPECT_TRUE(map.addKeyStroke("b", KeyStroke{66, 0, true}));
    EXPECT_TRUE(map.addKeyStroke("b", KeyStroke{65, 0, true}));
    EXPECT_FALSE(map.addKeyStroke("b", KeyStroke{66, 0, true}));
    map.addCommand("a");
    // The names come back as a, b although b came first, so name order is not the order of
    // addition.
    map.addCommand("b"); // keeps its strokes
    EXPECT_EQ(map.getCommandNames(), (std::vector<std::string>{"a", "b"}));
    ASSERT_NE(map.getBindings("a"), nullptr);
    EXPECT_TRUE(map.getBindings("a")->empty());
    EXPECT_EQ(map.getBindings("zzz"), nullptr);
    // One entry per stroke, so the stroke-less a adds none; b's strokes keep the order they were
    // added in.
    const auto list = map.listBindings();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].second.keyCode, 66);
    EXPECT_EQ(list[1].second.keyCode, 65);
    // Removal returns true only when the stroke was there: a second removal and an unknown command
    // both give false.
    EXPECT_TRUE(map.removeKeyStroke("b", KeyStroke{66, 0, true}));
    EXPECT_FALSE(map.removeKeyStroke("b", KeyStroke{66, 0, true}));
    EXPECT_FALSE(map.removeKeyStroke("zzz", KeyStroke{66, 0, true}));
}

TEST_F(KeyCommandsTest, CurrentMapIsACopyMadeAtFirstUse) {
    // Added before the current map is first used, so its copy includes x.
    kelp::rux::defaultKeyCommandMap().addKeyStroke("x", KeyStroke{88, 0, true});
    KeyCommandMap& current = kelp::rux::currentKeyCommandMap();
    EXPECT_NE(current.getBindings("x"), nullptr);
    // Added after the copy, so current lacks y until the default map is set as current again
    // below.
    kelp::rux::defaultKeyCommandMap().addKeyStroke("y", KeyStroke{89, 0, true});
    EXPECT_EQ(current.getBindings("y"), nullptr);
    kelp::rux::setCurrentKeyCommandMap(current); // itself: nothing happens
    EXPECT_NE(current.getBindings("x"), nullptr);
    kelp::rux::setCurrentKeyCommandMap(kelp::rux::defaultKeyCommandMap());
    EXPECT_NE(kelp::rux::currentKeyCommandMap().getBindings("y"), nullptr);
}

TEST_F(KeyCommandsTest, RegistryKeepsTheLatestDescription) {
    auto& registry = kelp::rux::KeyCommandRegistry::instance();
    // An empty name is not registered; a repeated name replaces the description; getOrCreate makes
    // an entry with an empty description when none exists.
    kelp::rux::registerKeyCommand("", "nothing");
    EXPECT_EQ(registry.find(""), nullptr);
    kelp::rux::registerKeyCommand("Cmd", "one");
    kelp::rux::registerKeyCommand("Cmd", "two");
    EXPECT_EQ(registry.find("Cmd")->description, "two");
    EXPECT_EQ(registry.find("Other"), nullptr);
    EXPECT_EQ(registry.getOrCreate("Other")->description, "");
    EXPECT_NE(registry.find("Other"), nullptr);
}

class KeyBindingStoreTest : public UiTest {
protected:
    // Points the settings folder at the scratch directory, so the values files these tests write
    // and read all lie under dir.
    void SetUp() override {
        UiTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    quaven::test::ScratchDir dir;
};

// A write store creates the keybindings key and a read store only opens it; each call builds a
// fresh settings object on its own key.
std::unique_ptr<kelp::util::AppSettings> store(bool write) {
    auto key = std::make_unique<kelp::util::RegistryKey>("Maker", "Game");
    if (write) {
        key->create("keybindings", kelp::util::RegistryRoot::CurrentUser);
    } else {
        key->open("keybindings", kelp::util::RegistryRoot::CurrentUser);
    }
    return std::make_unique<kelp::util::AppSettings>(std::move(key));
}

TEST_F(KeyBindingStoreTest, BindingsSurviveSaveAndLoad) {
    KeyCommandMap defaults;
    kelp::rux::addDefaultKeyBindings(defaults);
    defaults.addCommand("Scenario.Save");

    // Nothing stored yet: the key does not exist and the map is empty.
    EXPECT_TRUE(kelp::rux::loadKeyBindings(*store(false), defaults).empty());

    // Starts from the defaults, drops one default stroke, and adds a release stroke and a command
    // the defaults lack; the load must bring back all three changes.
    KeyCommandMap map = defaults;
    map.removeKeyStroke("Basic.Enter", KeyStroke{288, 0, true});
    map.addKeyStroke("Scenario.Save", KeyStroke{83, 4, false});
    map.addKeyStroke("Scenario.Unknown", KeyStroke{257, 0, true});
    kelp::rux::saveKeyBindings(*store(true), map);

    auto reader = store(false);
    // Values are named bind0, bind1 and so on, each holding Command:Stroke text.
    EXPECT_EQ(reader->readString("bind0", ""), "Basic.DirDown:ArrowDown");
    const KeyCommandMap loaded = kelp::rux::loadKeyBindings(*reader, defaults);
    EXPECT_EQ(loaded, map);
}

TEST_F(KeyBindingStoreTest, ReadingStopsAtTheFirstBadEntry) {
    {
        // B's key name cannot be parsed, so reading stops at bind1 and C in bind2 is never read; D
        // from the defaults is still in the result.
        auto w = store(true);
        w->writeString("bind0", "A:Enter");
        w->writeString("bind1", "B:NoSuchKey");
        w->writeString("bind2", "C:Esc");
    }
    KeyCommandMap defaults;
    defaults.addCommand("D");
    const KeyCommandMap loaded = kelp::rux::loadKeyBindings(*store(false), defaults);
    EXPECT_EQ(loaded.getCommandNames(), (std::vector<std::string>{"A", "D"}));
    {
        // A value without a colon stops the reading at the same place.
        auto w = store(true);
        w->writeString("bind1", "no colon");
    }
    EXPECT_EQ(kelp::rux::loadKeyBindings(*store(false), defaults).getCommandNames(),
              (std::vector<std::string>{"A", "D"}));
}

// Reading stops at the first missing index: a value after the gap is not read.
TEST_F(KeyBindingStoreTest, ReadingStopsAtTheFirstMissingIndex) {
    {
        // bind3 is left out, so bind4 lies beyond the gap and B is never read.
        auto w = store(true);
        for (const char* name : {"bind0", "bind1", "bind2", "bind4"}) {
            w->writeString(name,
                           std::string(name == std::string("bind4") ? "B" : "A") + ":/Ctrl+Enter");
        }
        // bind0 and bind2 both parse to the press stroke {13, 4, true}, since a slash before a
        // modifier is ignored, and A keeps it once; the slash before Enter in bind1 makes a
        // release stroke, giving A the two strokes below.
        w->writeString("bind1", "A:Ctrl+/Enter");
    }
    const KeyCommandMap loaded = kelp::rux::loadKeyBindings(*store(false), KeyCommandMap{});
    EXPECT_EQ(loaded.getCommandNames(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(*loaded.getBindings("A"), (std::vector<KeyStroke>{{13, 4, true}, {13, 4, false}}))
        << "Ctrl on release";
}

// A save after a binding was removed leaves no value of the longer map behind, so the removed
// binding does not come back at the next load; values of other names stay.
TEST_F(KeyBindingStoreTest, ARemovedBindingDoesNotComeBack) {
    // Three strokes save as bind0 to bind2; the extra values written next check which names a
    // later save clears.
    KeyCommandMap map;
    map.addKeyStroke("A", KeyStroke{13, 0, true});
    map.addKeyStroke("A", KeyStroke{13, 4, false});
    map.addKeyStroke("B", KeyStroke{27, 0, true});
    ASSERT_TRUE(kelp::rux::saveKeyBindings(*store(true), map));
    {
        auto w = store(true);
        w->writeString("bind12", "C:Esc"); // beyond a gap: never read, removed all the same
        // binder and bind1x are not bind followed by digits alone, so the save below leaves them.
        w->writeString("binder", "kept");
        w->writeString("bind1x", "kept");
    }
    map.removeKeyStroke("A", KeyStroke{13, 4, false});
    // With two strokes left the save writes bind0 and bind1 and clears every other bind-numbered
    // value, bind2 and bind12 included.
    ASSERT_TRUE(kelp::rux::saveKeyBindings(*store(true), map));

    auto reader = store(false);
    EXPECT_EQ(reader->readString("bind0", ""), "A:Enter");
    EXPECT_EQ(reader->readString("bind1", ""), "B:Esc");
    for (const char* gone : {"bind2", "bind12"}) {
        EXPECT_FALSE(reader->hasValue(gone)) << gone;
    }
    EXPECT_TRUE(reader->hasValue("binder"));
    EXPECT_TRUE(reader->hasValue("bind1x"));
    EXPECT_EQ(kelp::rux::loadKeyBindings(*reader, KeyCommandMap{}), map);
}

// A save that cannot replace the values file reports it and leaves the stored bindings as
// they were.
TEST_F(KeyBindingStoreTest, AFailedSaveKeepsTheOldBindings) {
    KeyCommandMap map;
    map.addKeyStroke("A", KeyStroke{13, 0, true});
    ASSERT_TRUE(kelp::rux::saveKeyBindings(*store(true), map));
    KeyCommandMap other;
    other.addKeyStroke("B", KeyStroke{27, 0, true});
    other.addKeyStroke("C", KeyStroke{32, 0, true});
    // The hook is consulted when the values file is replaced; returning false makes that step fail
    // and saveKeyBindings return false. It is reset to nullptr before the load so later saves run
    // normally.
    kelp::util::setSettingsCommitHookForTesting([] { return false; });
    EXPECT_FALSE(kelp::rux::saveKeyBindings(*store(true), other));
    kelp::util::setSettingsCommitHookForTesting(nullptr);
    // The load still gives the first map, so the failed save changed nothing stored.
    EXPECT_EQ(kelp::rux::loadKeyBindings(*store(false), KeyCommandMap{}), map);
}

// A key the player saved with no binding keeps none at the next load. Any other key from which
// no binding can be read gives the empty map, so that the caller applies the defaults, and says
// so: a folder without its values file, a file that is no values file, and a values file that
// was emptied or holds no readable binding (an earlier player wrote back such a file as it found
// it, with the header line alone).
TEST_F(KeyBindingStoreTest, OnlyAFileThePlayerWroteCanHoldNoBindings) {
    KeyCommandMap defaults;
    defaults.addKeyStroke("A", KeyStroke{13, 0, true});
    const std::string values = dir.file("config") + "/quaven/Maker/Game/keybindings/values";
    // Defaults: no binding read, an empty map and one message. None: the player's own empty save,
    // the defaults' commands with no strokes and no message. Bound: the stored binding beside the
    // defaults' commands.
    enum class Outcome { Defaults, None, Bound };
    struct Case {
        const char* name;
        // The values file; null for the player's own save of a map without bindings.
        std::optional<std::string> contents;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"no values file", std::nullopt, Outcome::Defaults},
        {"saved by the player with no binding", std::nullopt, Outcome::None},
        {"0 bytes", "", Outcome::Defaults},
        {"blank lines", "\n\n\r\n", Outcome::Defaults},
        {"white space only", " \t \n  ", Outcome::Defaults},
        {"garbage", std::string("\x01\xfe not values\0\n", 15), Outcome::Defaults},
        {"header line only", "quaven-settings 1\n", Outcome::Defaults},
        {"header and blank lines", "quaven-settings 1\n\n   \n", Outcome::Defaults},
        {"another value only", "quaven-settings 1\nsz note kept\n", Outcome::Defaults},
        {"a damaged first entry", "quaven-settings 1\nsz bind0 A-Enter\nsz bind1 A:Esc\n",
         Outcome::Defaults},
        {"a binding", "quaven-settings 1\nsz bind0 B:Esc\n", Outcome::Bound},
        {"a binding of a file saved with none before",
         "quaven-settings 1\nsz bind0 B:Esc\ndword nobindings 1\n", Outcome::Bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty config folder so that no file of an earlier case is read.
        std::filesystem::remove_all(dir.file("config"));
        // The None case writes through saveKeyBindings, the only way here to get a file saved with
        // no bindings.
        if (c.outcome == Outcome::None) {
            ASSERT_TRUE(kelp::rux::saveKeyBindings(*store(true), KeyCommandMap{}));
        } else {
            std::filesystem::create_directories(std::filesystem::path(values).parent_path());
            // Without contents the folder exists but holds no values file.
            if (c.contents) {
                std::ofstream(values, std::ios::binary) << *c.contents;
            }
        }
        quaven::test::LogCapture log;
        const KeyCommandMap loaded = kelp::rux::loadKeyBindings(*store(false), defaults);
        int told = 0;
        for (const std::string& box : log.boxes()) {
            // Counts the message boxes whose text starts with the prefix; rfind at position 0 is a
            // prefix test.
            told += box.rfind("The key bindings in ", 0) == 0;
        }
        switch (c.outcome) {
        case Outcome::Defaults:
            // An empty map tells the caller to apply the defaults; exactly one message says so.
            EXPECT_TRUE(loaded.empty());
            EXPECT_EQ(told, 1);
            break;
        case Outcome::None:
            // The defaults' command A is kept but bound to nothing, as the player saved it.
            EXPECT_EQ(loaded.getCommandNames(), std::vector<std::string>{"A"});
            ASSERT_NE(loaded.getBindings("A"), nullptr);
            EXPECT_TRUE(loaded.getBindings("A")->empty());
            EXPECT_EQ(told, 0);
            break;
        case Outcome::Bound:
            EXPECT_EQ(loaded.getCommandNames(), (std::vector<std::string>{"A", "B"}));
            ASSERT_NE(loaded.getBindings("B"), nullptr);
            EXPECT_EQ(*loaded.getBindings("B"), (std::vector<KeyStroke>{{27, 0, true}}));
            EXPECT_EQ(told, 0);
            break;
        }
    }

    // A save with bindings after one without takes the mark of "none" away again.
    KeyCommandMap bound;
    bound.addKeyStroke("B", KeyStroke{27, 0, true});
    // The empty save marks the file as holding no bindings; the save with a binding after it must
    // drop that mark, leaving bind0 as the only value.
    ASSERT_TRUE(kelp::rux::saveKeyBindings(*store(true), KeyCommandMap{}));
    ASSERT_TRUE(kelp::rux::saveKeyBindings(*store(true), bound));
    EXPECT_EQ(store(false)->registryKey().valueNames(), std::vector<std::string>{"bind0"});
}

TEST_F(KeyCommandsTest, EngineViewAddsToDefaultsAndMatchesTheCurrentMap) {
    // The engine view writes its commands and strokes into the default map, as the next check
    // shows; the key-down event of kind 0 finds the command, while the kind 1 release finds
    // nothing because the stroke fires on press.
    kelp::rux::RuxKeyCommandMaps maps;
    maps.addCommand("Scenario.X");
    maps.addKeyStroke("Scenario.X", KeyStroke{116, 0, true});
    maps.registerKeyCommand("Scenario.X", "x");
    EXPECT_NE(kelp::rux::defaultKeyCommandMap().getBindings("Scenario.X"), nullptr);
    EXPECT_EQ(maps.findCommandsForKeyEvent(nov::KeyCommandEvent{0, 116, 0}),
              (std::vector<std::string>{"Scenario.X"}));
    EXPECT_TRUE(maps.findCommandsForKeyEvent(nov::KeyCommandEvent{1, 116, 0}).empty());
}

} // namespace
