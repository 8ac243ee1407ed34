// The player's own settings: their conversions and the state they view.

#include "enginecore/virtualfontnametable.h"
#include "layers/graphcmdexecutor.h"
#include "platform/frame/messagepump.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/window/mousehider.h"
#include "platform/window/window.h"
#include "platform/window/windowjoytokey.h"
#include "services/builtinsettingitems.h"
#include "services/fontnamesettings.h"
#include "support/fakewindow.h"
#include "text/textarea/textservices.h"
#include "ui/widgets/keycommands.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using nov::SettingItemType;

// The item shows a 0..20 slider over a wait percentage. The expectations fit percentage = 200 - 10
// × position, clamped to 0..200. Reading back inverts this with halves rounded toward the fast
// end: 15 % gives 18.5, read as 19, and 95 % gives 10.5, read as 11.
TEST(BuiltInSettingsTest, UserMessageSpeedMapsTheSliderToTheWaitPercentage) {
    auto speed = std::make_shared<nov::UserMessageSpeed>();
    nov::SettingItemUserMessageSpeed item(speed);
    EXPECT_EQ(item.getName(), "UserMessageSpeed");
    EXPECT_EQ(item.getType(), SettingItemType::IntLinear);
    EXPECT_EQ(item.getMin(), 0);
    EXPECT_EQ(item.getMax(), 20);
    EXPECT_STREQ(item.getMinCaption(), "Slow");
    EXPECT_STREQ(item.getMaxCaption(), "Fast");
    EXPECT_EQ(item.getValue(), 10) << "100 % at start";
    struct Case {
        std::int32_t position;
        std::int32_t percentage;
        std::int32_t readBack;
    };
    // Positions outside 0..20 are clamped before they are stored: 25 writes 0 % and reads back 20,
    // and -3 writes 200 % and reads back 0.
    const Case writes[] = {{0, 200, 0}, {1, 190, 1}, {10, 100, 10}, {19, 10, 19},
                           {20, 0, 20}, {25, 0, 20}, {-3, 200, 0}};
    for (const Case& c : writes) {
        item.setValue(c.position);
        EXPECT_EQ(speed->percentage, c.percentage) << c.position;
        EXPECT_EQ(item.getValue(), c.readBack) << c.position;
    }
    // Percentages outside 0..200 clamp when read: 205 and 1000 read as 0, and -40 reads as 20.
    const Case reads[] = {{0, 205, 0}, {0, 1000, 0}, {0, 15, 19}, {0, -40, 20}, {0, 95, 11}};
    for (const Case& c : reads) {
        speed->percentage = c.percentage;
        EXPECT_EQ(item.getValue(), c.readBack) << c.percentage;
    }
}

TEST(BuiltInSettingsTest, VisualEffectSetsTheGraphCommandsTwoFlags) {
    // The executor gets null for every argument; the item only uses its visual-effect flags.
    nov::GraphCmdExecutor graph(nullptr, nullptr, nullptr, nullptr);
    nov::SettingItemVisualEffect item(&graph);
    EXPECT_EQ(item.getName(), "VisualEffect");
    EXPECT_EQ(item.getMax(), 2);
    // With no catalogue loaded, the caption is the lookup key itself.
    EXPECT_STREQ(item.getChoiceCaption(0), "VisualEffect:SkipAlways") << "no catalogue loaded";
    EXPECT_EQ(item.getValue(), 1) << "effects on and skippable at start";
    // Each of the three values round-trips through the executor's getVisualEffect.
    for (std::int32_t v : {0, 2, 1}) {
        item.setValue(v);
        EXPECT_EQ(graph.getVisualEffect(), v);
        EXPECT_EQ(item.getValue(), v);
    }
    // 3 is out of range, so the earlier value 1 is kept.
    item.setValue(3);
    EXPECT_EQ(item.getValue(), 1);
}

TEST(BuiltInSettingsTest, DefaultSaveLoadMethodTakesOnlyItsTwoChoices) {
    std::int32_t method = 1;
    nov::SettingItemDefaultSaveLoadMethod item(&method);
    EXPECT_EQ(item.getValue(), 1);
    item.setValue(0);
    EXPECT_EQ(method, 0);
    // 2 is ignored, so method keeps 0. On reading, any stored value other than 1 reads as 0.
    item.setValue(2);
    EXPECT_EQ(method, 0);
    method = 7;
    EXPECT_EQ(item.getValue(), 0) << "anything but 1 reads as the list";
    EXPECT_STREQ(item.getChoiceCaption(1), "DefaultSaveLoadMethod:Quick");
}

// Window parts that answer what was last set.
struct FakeJoystick : kelp::core::WindowJoyToKeyImpl {
    // The fakes answer with whatever was last set. The hider starts enabled and the joystick does
    // not, so the items' first reads (1 and 0) show that they read from the parts.
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    bool enabled = false;
};
struct FakeHider : kelp::core::WindowMouseHiderImpl {
    void setEnabled(bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    bool enabled = true;
};

TEST(BuiltInSettingsTest, WindowPartSettingsSwitchTheirPart) {
    auto window =
        std::make_shared<kelp::core::Window>(std::make_unique<quaven::test::FakeWindow>());
    // These items are built before the window has the parts: they read 0 and their writes change
    // nothing.
    nov::SettingItemGameController bare(window);
    nov::SettingItemMouseHiding bareHider(window);
    bare.setValue(1);
    bareHider.setValue(1);
    EXPECT_EQ(bare.getValue(), 0) << "no part: reads false, writes nothing";
    EXPECT_EQ(bareHider.getValue(), 0);

    auto joystickImpl = std::make_unique<FakeJoystick>();
    // A raw pointer is kept before the unique_ptr is moved into the part, so the test can still
    // inspect the joystick.
    FakeJoystick* joystick = joystickImpl.get();
    auto hider = std::make_shared<FakeHider>();
    window->setPart("WindowJoyToKey",
                    std::make_shared<kelp::core::WindowJoyToKey>(std::move(joystickImpl)));
    window->setPart("WindowMouseHider", std::make_shared<kelp::core::WindowMouseHider>(hider));
    nov::SettingItemGameController controller(window);
    nov::SettingItemMouseHiding hiding(window);
    EXPECT_EQ(controller.getName(), "UseGameController");
    EXPECT_EQ(hiding.getName(), "HideMouseCursor");
    EXPECT_EQ(controller.getValue(), 0);
    EXPECT_EQ(hiding.getValue(), 1);
    controller.setValue(1);
    hiding.setValue(0);
    EXPECT_TRUE(joystick->enabled);
    EXPECT_FALSE(hider->enabled);
    // 2 leaves the joystick enabled.
    controller.setValue(2);
    EXPECT_TRUE(joystick->enabled) << "neither 0 nor 1";
    // Set behind the item's back; the item reads the new state, so it keeps no copy of the value.
    hider->enabled = true;
    EXPECT_EQ(hiding.getValue(), 1) << "no copy kept";
}

class RightClickTest : public ::testing::Test {
protected:
    // The key command map is reset before and after each test, so bindings never carry over
    // between tests.
    void SetUp() override { kelp::rux::resetKeyCommandsForTesting(); }
    void TearDown() override { kelp::rux::resetKeyCommandsForTesting(); }
    // Builds a right-click stroke that, by default, has no modifiers and fires on press.
    static kelp::rux::KeyStroke right(std::uint32_t modifiers = 0, bool onPress = true) {
        return {2, modifiers, onPress};
    }
};

TEST_F(RightClickTest, TheRightButtonsBindingsToTheThreeCommands) {
    kelp::rux::KeyCommandMap& map = kelp::rux::currentKeyCommandMap();
    nov::SettingItemRightClickCommand item;
    // Not persistent: the value comes from the live key map, not from a stored setting.
    EXPECT_FALSE(item.isPersistent());
    EXPECT_EQ(item.getValue(), 3) << "nothing bound";
    map.addKeyStroke("Other", right());
    // Bindings with modifiers, bindings on release and bindings to other commands do not change
    // the value.
    map.addKeyStroke("Scenario.MainMenu", right(4));
    map.addKeyStroke("Scenario.MessageHistory", right(0, false));
    EXPECT_EQ(item.getValue(), 3) << "other commands, modifiers and releases do not count";
    map.addKeyStroke("Scenario.HideFrames", right());
    EXPECT_EQ(item.getValue(), 1);

    // Choosing 2 removes the Scenario.HideFrames binding that produced 1.
    item.setValue(2);
    EXPECT_EQ(item.getValue(), 2);
    EXPECT_TRUE(map.getBindings("Scenario.HideFrames")->empty());
    // Choosing 3 leaves every binding it does not own untouched.
    item.setValue(3);
    EXPECT_EQ(item.getValue(), 3);
    EXPECT_EQ(*map.getBindings("Other"), std::vector<kelp::rux::KeyStroke>{right()});
    EXPECT_EQ(*map.getBindings("Scenario.MainMenu"), std::vector<kelp::rux::KeyStroke>{right(4)});
    EXPECT_EQ(*map.getBindings("Scenario.MessageHistory"),
              std::vector<kelp::rux::KeyStroke>{right(0, false)});
    item.setValue(0);
    EXPECT_EQ(item.getValue(), 0);
    item.setValue(4);
    EXPECT_EQ(item.getValue(), 0) << "out of range: ignored";
}

// ---- font names ----------------------------------------------------------------------------

TEST(VirtualFontNamesTest, ParsesMappingEntries) {
    using M = nov::VirtualFontMapping;
    struct Case {
        std::string entry;
        std::optional<M> expected;
    };
    const std::string sjisName = "\x83\x3A"; // a Shift_JIS character whose second byte is ':'
    const Case cases[] = {
        {"msg:Message font:FIXED:SomeFace", M{"msg", "Message font", 1, "SomeFace", ""}},
        {"msg::VARIABLE:Face A", M{"msg", "", 2, "Face A", ""}},
        {"a:b", M{"a", "b", 0, "", ""}},
        {"a", M{"a", "", 0, "", ""}},
        {"a:b::c:ignored", M{"a", "b", 0, "c", ""}},
        {"a:b:+FIXED:c", M{"a", "b", 1, "c", ""}},
        {"a:b:FIXED+VARIABLE:c", M{"a", "b", 3, "c", ""}},
        {"a:b:FIXED+FIXED:c", M{"a", "b", 1, "c", ""}},
        {"a:b:FIXED", M{"a", "b", 1, "", ""}},
        {"a:b:BOLD:c", std::nullopt},
        {"a:b:fixed:c", std::nullopt},
        {"a:b:FIXED+:c", std::nullopt},
        {"a:b:FIXED++VARIABLE:c", std::nullopt},
        {sjisName + ":t::f", M{sjisName, "t", 0, "f", ""}},
        {"x" + sjisName + "y:" + sjisName + ":FIXED:" + sjisName,
         M{"x" + sjisName + "y", sjisName, 1, sjisName, ""}},
        {"a\x83", M{"a\x83", "", 0, "", ""}}, // a lead byte at the end stays a byte
    };
    for (const Case& c : cases) {
        // Code page 932 is passed, so a double-byte character's second byte is not taken for the
        // ':' separator.
        EXPECT_EQ(nov::parseVirtualFontMapping(c.entry, 932), c.expected) << c.entry;
    }
    // In a single-byte code page the same bytes split at the ':'.
    const std::string split = sjisName + ":FIXED:Face";
    // In code page 1252 the second byte is a ':', so the name is one byte and FIXED is read as the
    // flags. In 932 the fields shift by one, leaving "Face" as the flag word, so the entry is
    // invalid.
    EXPECT_EQ(nov::parseVirtualFontMapping(split, 1252), (M{"\x83", "", 1, "Face", ""}));
    EXPECT_EQ(nov::parseVirtualFontMapping(split, 932), std::nullopt) << "flag word Face";
}

struct Listener : kelp::core::ChangeListener {
    void onChange(const kelp::core::ChangeEvent& event) override {
        sources.push_back(event.source);
    }
    std::vector<const void*> sources;
};

// Notices are queued and reach the listener only when deliverAll runs. The listener is added
// twice.
TEST(VirtualFontNamesTest, TheTableResolvesAndTellsItsListeners) {
    nov::VirtualFontNameTable table;
    Listener listener;
    table.addListener(&listener);
    table.addListener(&listener);
    table.setMapping("msg", "Message", 2, "Face A");
    // The second mapping for "msg" is ignored, as the title and flags read below show.
    table.setMapping("msg", "Other", 1, "Face C"); // the first mapping stays
    table.setUserFace("unknown", "Face Z");
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(listener.sources, (std::vector<const void*>{&table, &table}));

    EXPECT_EQ(table.resolve("msg"), "Face A");
    EXPECT_EQ(table.getTitle("msg"), "Message");
    EXPECT_EQ(table.findMapping("msg")->flags, 2);
    table.setUserFace("msg", "Face B");
    EXPECT_EQ(table.resolve("msg"), "Face B");
    // An empty user face clears the override, and resolve falls back to the mapping's face.
    table.setUserFace("msg", "");
    EXPECT_EQ(table.resolve("msg"), "Face A");
    // A name that is not a mapping resolves to itself, and getTitle returns it unchanged as well.
    EXPECT_EQ(table.resolve("Face A"), "Face A");
    EXPECT_EQ(table.getTitle("unknown"), "unknown");
    EXPECT_EQ(table.findMapping("unknown"), nullptr);
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(listener.sources.size(), 4u) << "every user face is told, even the same";
    table.removeListener(&listener);
    // After removeListener, further changes add no sources.
    table.setUserFace("msg", "Face B");
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(listener.sources.size(), 4u);
}

TEST(VirtualFontNamesTest, MappingsMakeOneSettingEach) {
    auto table = std::make_shared<nov::VirtualFontNameTable>();
    auto mappings = std::make_shared<nov::QelOptionTuple>();
    // The entry with the unknown flag word BOLD and the integer option make no item. The second
    // "msg" entry still makes an item, but the table keeps the first mapping's title.
    for (const char* entry :
         {"msg:Message font:VARIABLE:Face A", "a:b:BOLD:c", "name::FIXED:M", "msg:Again::Face Z"}) {
        mappings->append(std::make_shared<nov::QelOptionString>(entry));
    }
    mappings->append(std::make_shared<nov::QelOptionInteger>(3));
    const auto items = nov::makeVirtualFontNameItems(mappings, table, 932);
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(item->getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"VirtualFontName_msg", "VirtualFontName_name",
                                               "VirtualFontName_msg"}));
    EXPECT_EQ(table->findMapping("msg")->title, "Message font");
    EXPECT_EQ(table->findMapping("a"), nullptr);

    // Items are named VirtualFontName_ followed by the mapping's name, in the order the entries
    // were given.
    nov::SettingItemVirtualFontName& msg = *items[0];
    EXPECT_EQ(msg.getType(), SettingItemType::StringChoice);
    EXPECT_TRUE(msg.isPersistent());
    EXPECT_EQ(msg.getValue(), 0);
    // The choice is carried as a string, so the integer value and its maximum both stay 0.
    EXPECT_EQ(msg.getMax(), 0);
    EXPECT_EQ(msg.getTitle(), "Message font");
    EXPECT_EQ(items[1]->getTitle(), "VirtualFontName_name") << "no title: the catalogue's";
    EXPECT_EQ(msg.getString(), "Face A");
    msg.setString("Face B");
    EXPECT_EQ(table->resolve("msg"), "Face B");
    EXPECT_EQ(items[2]->getString(), "Face B") << "the second item views the same mapping";
    // Delivers the notices this test queued.
    kelp::core::MessagePump::instance().deliverAll();
}

TEST(VirtualFontNamesTest, TheFaceListFollowsThePitchFlags) {
    // The first flag keeps only families marked true, the second only those marked false, and with
    // both set nothing passes. Repeated names, names starting with '@', and names the code page
    // cannot spell are dropped; the rest are given in code-page bytes.
    kelp::ScopedAcpForTesting acp{932};
    const std::vector<std::pair<std::string, bool>> families = {
        {"Mono", true},
        {"Serif", false},
        {"Mono", true},
        {"@Vertical", true},
        {"\xE6\x98\x8E", false},     // a name the code page spells
        {"\xF0\x9F\x98\x80", false}, // one it cannot
    };
    using E = nov::SettingItemVirtualFontName::FontEnumerator;
    EXPECT_EQ(E(false, false, 932, families).faces(),
              (std::vector<std::string>{"Mono", "Serif", "\x96\xBE"}));
    EXPECT_EQ(E(true, false, 932, families).faces(), (std::vector<std::string>{"Mono"}));
    EXPECT_EQ(E(false, true, 932, families).faces(),
              (std::vector<std::string>{"Serif", "\x96\xBE"}));
    EXPECT_TRUE(E(true, true, 932, families).faces().empty());
}

// Whether every font fontconfig has of a family is monospaced.
bool familyIsMonospaced(const std::string& familyUtf8) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_SPACING, static_cast<char*>(nullptr));
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    bool mono = set != nullptr && set->nfont > 0;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
        mono = mono && spacing >= FC_DUAL;
    }
    if (set != nullptr) {
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return mono;
}

// The installed faces as the drop-down offers them: fixed-pitch mappings only monospaced
// families, no name twice, no vertical-writing names.
TEST(VirtualFontNamesTest, TheInstalledFacesComeFromFontconfig) {
    kelp::ScopedAcpForTesting acp{932};
    auto table = std::make_shared<nov::VirtualFontNameTable>();
    // "both" sets both pitch flags, so no installed face can qualify and its list is empty.
    table->setMapping("fixed", "", nov::VirtualFontMapping::kFixed, "");
    table->setMapping("any", "", 0, "");
    table->setMapping("both", "", 3, "");
    nov::SettingItemVirtualFontName fixed("fixed", table);
    nov::SettingItemVirtualFontName any("any", table);
    nov::SettingItemVirtualFontName both("both", table);
    const std::int32_t anyCount = any.getStringChoiceCount();
    const std::int32_t fixedCount = fixed.getStringChoiceCount();
    EXPECT_EQ(both.getStringChoiceCount(), 0);
    EXPECT_STREQ(both.getChoiceCaption(0), "");
    EXPECT_LE(fixedCount, anyCount);
    std::set<std::string> seen;
    // Each face appears once and none starts with '@'. Every fixed-pitch choice must be among
    // these faces and must be monospaced according to fontconfig.
    for (std::int32_t i = 0; i < anyCount; ++i) {
        const std::string face = any.getChoiceCaption(i);
        EXPECT_TRUE(seen.insert(face).second) << face << " twice";
        EXPECT_NE(face[0], '@');
    }
    for (std::int32_t i = 0; i < fixedCount; ++i) {
        const std::string face = fixed.getChoiceCaption(i);
        EXPECT_TRUE(seen.count(face)) << face;
        EXPECT_TRUE(familyIsMonospaced(kelp::acpToUtf8(face))) << face;
    }
    // Indexes outside the list, past the end or negative, give an empty caption.
    EXPECT_STREQ(any.getChoiceCaption(anyCount), "");
    EXPECT_STREQ(any.getChoiceCaption(-1), "");
    kelp::core::MessagePump::instance().deliverAll();
}

} // namespace
