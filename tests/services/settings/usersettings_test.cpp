// The user setting manager with the scenario's own settings: loading and saving through the
// settings store, the forced status, the "SettingItemAny" and "SettingItemRemap" options.

#include "platform/util/appsettings.h"
#include "platform/util/registrykey.h"
#include "services/usersettingmanager.h"
#include "support/scratchdir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using nov::QelOptionMap;
using nov::QelOptionMapPtr;
using nov::QelOptionPtr;
using nov::SettingItemType;

// Option trees as the scenario file gives them.
QelOptionPtr integer(std::int32_t v) {
    // Wraps a number as an integer option node for the trees built below.
    return std::make_shared<nov::QelOptionInteger>(v);
}
QelOptionPtr text(std::string v) {
    // Wraps a text as a string option node.
    return std::make_shared<nov::QelOptionString>(std::move(v));
}
// Builds a map node by inserting each name/child pair in the given order.
QelOptionMapPtr map(std::vector<std::pair<std::string, QelOptionPtr>> children) {
    auto m = std::make_shared<QelOptionMap>();
    for (auto& [name, child] : children) {
        m->insert(name, child);
    }
    return m;
}
// Builds a tuple node holding the items in order, so positions in the test lists match the indices
// the items are read back at.
std::shared_ptr<nov::QelOptionTuple> tuple(std::vector<QelOptionPtr> items) {
    auto t = std::make_shared<nov::QelOptionTuple>();
    for (auto& item : items) {
        t->append(item);
    }
    return t;
}
// Builds the root shape both scenario factories read, e.g. {SettingItemAny: {Items:
// (entries...)}}: the option name maps to a map whose "Items" is the tuple.
QelOptionMapPtr rootWith(const std::string& option, std::vector<QelOptionPtr> items) {
    return map({{option, map({{"Items", tuple(std::move(items))}})}});
}

// Points the settings store at a scratch directory per test, and clears the commit hook afterwards
// so a hook made to fail in one test cannot fail saves in the next.
class SettingsStoreTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME decides where the store keeps its files; the failed-write test reads
    // config/quaven/Maker/Game/values below it.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1); }
    void TearDown() override { kelp::util::setSettingsCommitHookForTesting(nullptr); }

    // Builds a store over the "Maker"/"Game" key under the current user. For writing it creates
    // the key so it exists; for reading it only opens it, which finds no key until something has
    // been written.
    static std::unique_ptr<kelp::util::AppSettings> store(bool write) {
        auto key = std::make_unique<kelp::util::RegistryKey>("Maker", "Game");
        if (write) {
            key->create("", kelp::util::RegistryRoot::CurrentUser);
        } else {
            key->open("", kelp::util::RegistryRoot::CurrentUser);
        }
        return std::make_unique<kelp::util::AppSettings>(std::move(key));
    }

    quaven::test::ScratchDir dir;
};

// A setting over a value of the test, with a range and a persistence flag.
class IntItem : public nov::SettingItemIntLinear {
public:
    // An integer setting whose value lives in the item itself, with a range that loading respects
    // and a persistence flag.
    IntItem(std::string name, std::int32_t value, std::int32_t min = 0, std::int32_t max = 100,
            bool persistent = true)
        : SettingItemIntLinear(std::move(name), "", min, max, "", ""), value(value),
          persistent(persistent) {}
    bool isPersistent() const override { return persistent; }
    std::int32_t getValue() const override { return value; }
    void setValue(std::int32_t v) override {
        value = v;
        ++writes;
    }
    std::int32_t value;
    bool persistent;
    // Counts setValue calls, so a test can tell a value written back unchanged from one never
    // written at all.
    int writes = 0;
};

// A text setting that reports StringChoice, so the manager saves and loads it through getString
// and setString as a text value.
class TextItem : public nov::SettingItemString {
public:
    TextItem(std::string name, std::string value)
        : SettingItemString(std::move(name), ""), value(std::move(value)) {}
    SettingItemType getType() const override { return SettingItemType::StringChoice; }
    std::string getString() const override { return value; }
    void setString(const std::string& v) override { value = v; }
    std::string value;
};

// Lookup is by exact, case-sensitive name with no trimming. When two items share a name the first
// one added is returned, and the empty name finds nothing.
TEST(UserSettingManagerTest, FindsTheFirstItemOfTheExactName) {
    nov::UserSettingManager settings;
    auto first = std::make_shared<IntItem>("Speed", 1);
    settings.addItem(first);
    settings.addItem(std::make_shared<IntItem>("Speed", 2));
    EXPECT_EQ(settings.findItem("Speed"), first);
    EXPECT_EQ(settings.findItem("speed"), nullptr);
    EXPECT_EQ(settings.findItem("Speed "), nullptr);
    EXPECT_EQ(settings.findItem(""), nullptr);
}

// Values written by one manager are what the next one reads: integers and texts, every value
// back where it was, items that are not persistent left alone.
TEST_F(SettingsStoreTest, ValuesSurviveSaveAndLoad) {
    // One manager saves three items through a created key; a second manager, whose items start
    // with other values, loads them back.
    auto speed = std::make_shared<IntItem>("Speed", 7);
    auto face = std::make_shared<TextItem>("Face", "Serif");
    auto transient = std::make_shared<IntItem>("Transient", 3, 0, 100, false);
    {
        nov::UserSettingManager settings;
        settings.addItem(speed);
        settings.addItem(face);
        settings.addItem(transient);
        EXPECT_TRUE(settings.saveSettings(*store(true)));
    }
    // Only persistent items are written, so the transient one leaves no value behind.
    EXPECT_FALSE(store(false)->hasValue("Transient"));
    EXPECT_EQ(store(false)->readInt("Speed", -1), 7);
    EXPECT_EQ(store(false)->readString("Face", ""), "Serif");

    auto speed2 = std::make_shared<IntItem>("Speed", 50);
    auto face2 = std::make_shared<TextItem>("Face", "Mono");
    auto transient2 = std::make_shared<IntItem>("Transient", 3, 0, 100, false);
    nov::UserSettingManager settings;
    settings.addItem(speed2);
    settings.addItem(face2);
    settings.addItem(transient2);
    // A null option root means no forced statuses, so every item stays in the manager.
    settings.loadSettings(*store(false), nullptr);
    EXPECT_EQ(speed2->value, 7);
    EXPECT_EQ(face2->value, "Serif");
    // A persistent item with nothing stored still gets its own value written back once. The
    // non-persistent item is never written at all.
    EXPECT_EQ(transient2->writes, 0);
    EXPECT_EQ(settings.items().size(), 3u);
}

// What loading does with the stored value, the item's range and the forced status.
TEST_F(SettingsStoreTest, LoadingAppliesStoredValuesRangesAndTheForcedStatus) {
    {
        // Values put in the store before loading, one per case that needs a stored value;
        // WrongType gets text where the item expects an integer.
        auto w = store(true);
        w->writeInt("Stored", 40);
        w->writeInt("TooBig", 500);
        w->writeString("WrongType", "12");
        w->writeInt("Forced", 60);
        w->writeInt("ForcedOutside", 60);
        w->writeInt("Unlocked", 30);
    }
    struct Case {
        const char* name;
        std::optional<QelOptionMapPtr> status; // inside "SettingItemForcedStatus"
        std::int32_t expected;
        bool kept; // still in the manager afterwards
    };
    // Traced with items starting at 5 in 0 to 100. Forced is locked (Changeable 0) and takes its
    // DefaultValue 1. ForcedOutside's 900 is out of range, so 5 stays. ForcedCurrent has no
    // default and keeps 5. All three leave the manager. Unlocked keeps its stored 30 over the
    // default 9. DefaultOnly has nothing stored and takes 9. DefaultOutside's −4 is refused, so 5
    // stays.
    const Case cases[] = {
        {"Stored", std::nullopt, 40, true},
        {"Missing", std::nullopt, 5, true},
        {"TooBig", std::nullopt, 5, true},    // out of range: the item keeps its value
        {"WrongType", std::nullopt, 5, true}, // a text for an integer item: the default
        {"Forced", map({{"Changeable", integer(0)}, {"DefaultValue", integer(1)}}), 1, false},
        {"ForcedOutside", map({{"Changeable", integer(0)}, {"DefaultValue", integer(900)}}), 5,
         false},
        {"ForcedCurrent", map({{"Changeable", integer(0)}}), 5, false},
        {"Unlocked", map({{"Changeable", integer(1)}, {"DefaultValue", integer(9)}}), 30, true},
        {"DefaultOnly", map({{"DefaultValue", integer(9)}}), 9, true},
        {"DefaultOutside", map({{"DefaultValue", integer(-4)}}), 5, true},
    };
    // The forced-status map; its first entry names an item but holds an integer instead of a
    // status map.
    auto forced = std::make_shared<QelOptionMap>();
    forced->insert("NotAMap", integer(0));
    nov::UserSettingManager settings;
    std::vector<std::shared_ptr<IntItem>> items;
    // Items and statuses are built in table order, so items[i] pairs with cases[i] in the checks
    // below.
    for (const Case& c : cases) {
        items.push_back(std::make_shared<IntItem>(c.name, 5));
        settings.addItem(items.back());
        if (c.status) {
            forced->insert(c.name, *c.status);
        }
    }
    // The item behind the integer entry is not treated as forced and stays registered.
    auto notAMap = std::make_shared<IntItem>("NotAMap", 5);
    settings.addItem(notAMap);
    // The root holds the forced statuses under "SettingItemForcedStatus".
    settings.loadSettings(*store(false), map({{"SettingItemForcedStatus", forced}}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(items[i]->value, cases[i].expected);
        EXPECT_EQ(settings.findItem(cases[i].name) != nullptr, cases[i].kept);
    }
    EXPECT_NE(settings.findItem("NotAMap"), nullptr) << "a forced status that is no map";

    // Forced items are not saved.
    ::setenv("XDG_CONFIG_HOME", dir.file("other").c_str(), 1);
    EXPECT_TRUE(settings.saveSettings(*store(true)));
    // Forced and ForcedCurrent left the manager during loading, and neither value appears in the
    // new store.
    EXPECT_FALSE(store(false)->hasValue("Forced"));
    EXPECT_FALSE(store(false)->hasValue("ForcedCurrent"));
    EXPECT_EQ(store(false)->readInt("Stored", -1), 40);
}

// The forced status works the same way for text. A locked item takes its text default over the
// stored text and leaves the manager. A DefaultValue without Changeable loses to the stored text.
TEST_F(SettingsStoreTest, AForcedTextTakesItsDefaultValue) {
    {
        auto w = store(true);
        w->writeString("Face", "Stored");
        w->writeString("Free", "StoredFree");
    }
    auto face = std::make_shared<TextItem>("Face", "Initial");
    auto free = std::make_shared<TextItem>("Free", "Initial");
    nov::UserSettingManager settings;
    settings.addItem(face);
    settings.addItem(free);
    settings.loadSettings(
        *store(false),
        map({{"SettingItemForcedStatus",
              map({{"Face", map({{"Changeable", integer(0)}, {"DefaultValue", text("Forced")}})},
                   {"Free", map({{"DefaultValue", text("Default")}})}})}}));
    EXPECT_EQ(face->value, "Forced");
    EXPECT_EQ(free->value, "StoredFree");
    EXPECT_EQ(settings.findItem("Face"), nullptr);
}

// Two items of one name read the same value; the later one's value is what is stored.
TEST_F(SettingsStoreTest, TwoItemsOfOneNameShareTheirValue) {
    // One stored value under a name that two items share.
    store(true)->writeInt("Twin", 20);
    auto first = std::make_shared<IntItem>("Twin", 1);
    auto second = std::make_shared<IntItem>("Twin", 2);
    nov::UserSettingManager settings;
    settings.addItem(first);
    settings.addItem(second);
    settings.loadSettings(*store(false), nullptr);
    // Loading gives both items the stored 20. On saving, both write the same name, and the second
    // item's 33 is what remains stored.
    EXPECT_EQ(first->value, 20);
    EXPECT_EQ(second->value, 20);
    second->value = 33;
    ASSERT_TRUE(settings.saveSettings(*store(true)));
    EXPECT_EQ(store(false)->readInt("Twin", -1), 33);
}

// Without a settings key every item keeps its value; a save that cannot replace the values
// file says so and leaves the file as it was.
TEST_F(SettingsStoreTest, MissingKeysAndFailedWrites) {
    auto item = std::make_shared<IntItem>("Speed", 8);
    nov::UserSettingManager settings;
    settings.addItem(item);
    // No key has been created yet in this fresh directory, so there is nothing to load.
    settings.loadSettings(*store(false), nullptr);
    EXPECT_EQ(item->value, 8);
    EXPECT_EQ(item->writes, 1) << "the value is applied again";
    EXPECT_FALSE(settings.saveSettings(*store(false))) << "no key yet";

    // The first save through a created key writes the values file, whose bytes are kept for
    // comparison.
    ASSERT_TRUE(settings.saveSettings(*store(true)));
    const std::string before = dir.read("config/quaven/Maker/Game/values");
    item->value = 9;
    // A commit hook returning false makes the store's final commit fail. The save must then return
    // false, and the earlier file content must remain as it was.
    kelp::util::setSettingsCommitHookForTesting([] { return false; });
    EXPECT_FALSE(settings.saveSettings(*store(true)));
    // Cleared before the read-back; TearDown would clear it as well.
    kelp::util::setSettingsCommitHookForTesting(nullptr);
    EXPECT_EQ(dir.read("config/quaven/Maker/Game/values"), before);
}

// An observer of a scenario setting.
struct Observer : nov::SettingItemObserver {
    void onSettingItemChanged(nov::SettingItemObservable& item) override {
        // The dynamic_cast to a reference throws std::bad_cast if the notifying object is no
        // SettingItem.
        seen.push_back(dynamic_cast<nov::SettingItem&>(item).getValue());
    }
    std::vector<std::int32_t> seen;
};

// Of the nine entries only Linear, Switch and Choice become items. Dropped are: a choice with no
// Choices, a choice whose first caption is a number, an entry without Title, one without Id, an
// unknown Type and an entry that is no map.
TEST(ScenarioSettingsTest, SettingItemAnyEntries) {
    auto entry = [](std::vector<std::pair<std::string, QelOptionPtr>> fields) {
        return map(std::move(fields));
    };
    const QelOptionMapPtr root = rootWith(
        "SettingItemAny",
        {entry({{"Id", text("Linear")},
                {"Title", text("A slider")},
                {"Type", text("IntLinear")},
                {"Default", integer(50)},
                {"Min", integer(-5)},
                {"Max", integer(10)},
                {"CaptionMin", text("Low")},
                {"CaptionMax", text("High")}}),
         entry({{"Id", text("Switch")}, {"Title", text("A switch")}, {"Type", text("IntBool")}}),
         entry({{"Id", text("Choice")},
                {"Title", text("A choice")},
                {"Type", text("IntChoice")},
                {"Default", integer(1)},
                {"Choices", tuple({text("a"), text("b"), integer(3), text("d")})}}),
         entry({{"Id", text("NoChoices")}, {"Title", text("t")}, {"Type", text("IntChoice")}}),
         entry({{"Id", text("IntFirst")},
                {"Title", text("t")},
                {"Type", text("IntChoice")},
                {"Choices", tuple({integer(1), text("a")})}}),
         entry({{"Id", text("NoTitle")}, {"Type", text("IntBool")}}),
         entry({{"Title", text("No id")}, {"Type", text("IntBool")}}),
         entry({{"Id", text("BadType")}, {"Title", text("t")}, {"Type", text("Bool")}}),
         text("not a map")});
    const auto items = nov::makeScenarioSettingItems(root);
    std::vector<std::string> names;
    for (const auto& item : items) {
        names.push_back(item->getName());
    }
    ASSERT_EQ(names, (std::vector<std::string>{"Linear", "Switch", "Choice"}));

    const auto& linear = *items[0];
    EXPECT_EQ(linear.getType(), SettingItemType::IntLinear);
    EXPECT_EQ(linear.getTitle(), "A slider");
    EXPECT_EQ(linear.getValue(), 50) << "the default is not checked against the range";
    EXPECT_EQ(linear.getMin(), -5);
    EXPECT_EQ(linear.getMax(), 10);
    EXPECT_STREQ(linear.getMinCaption(), "Low");
    EXPECT_STREQ(linear.getMaxCaption(), "High");

    const auto& toggle = *items[1];
    EXPECT_EQ(toggle.getType(), SettingItemType::IntBool);
    EXPECT_EQ(toggle.getMin(), 0);
    EXPECT_EQ(toggle.getMax(), 1);

    const auto& choice = *items[2];
    EXPECT_EQ(choice.getType(), SettingItemType::IntChoice);
    // The choices are a, b, 3, d; the integer ends the captions, leaving indices 0 and 1, so the
    // maximum is 1.
    EXPECT_EQ(choice.getMax(), 1) << "captions stop at the first that is no text";
    EXPECT_STREQ(choice.getChoiceCaption(1), "b");
    // An index past the captions, a negative index and an item that is no choice all give an empty
    // caption.
    EXPECT_STREQ(choice.getChoiceCaption(2), "");
    EXPECT_STREQ(choice.getChoiceCaption(-1), "");
    EXPECT_STREQ(linear.getChoiceCaption(0), "");
}

// An observer added twice is told once per write, and a write of the current value is still told.
// Writes outside 0 to 10 are refused without notice, even 50, the value the item was built with.
TEST(ScenarioSettingsTest, WritesWithinTheRangeAreToldEveryTime) {
    nov::SettingItemAnyInt item("Linear", SettingItemType::IntLinear, 50, "t", 0, 10, "", "");
    Observer observer;
    item.addObserver(&observer);
    item.addObserver(&observer);
    item.setValue(50);
    EXPECT_EQ(item.getValue(), 50) << "outside the range: refused";
    item.setValue(4);
    item.setValue(4);
    item.setValue(11);
    item.setValue(-1);
    EXPECT_EQ(observer.seen, (std::vector<std::int32_t>{4, 4}));
    // After removal no further write is reported.
    item.removeObserver(&observer);
    item.setValue(5);
    EXPECT_EQ(observer.seen.size(), 2u);
}

// Remap items are choices laid over an integer source: each row maps a band of source values to
// one choice index and gives the value written back when that choice is picked.
TEST(ScenarioSettingsTest, RemapEntriesViewTheirSource) {
    nov::UserSettingManager settings;
    auto source = std::make_shared<nov::SettingItemAnyInt>("Level", SettingItemType::IntLinear, 0,
                                                           "t", 0, 100, "", "");
    settings.addItem(source);
    auto row = [](std::vector<std::pair<std::string, QelOptionPtr>> fields) {
        return map(std::move(fields));
    };
    auto remap = [&](const char* id, const char* sourceName, const char* type,
                     std::vector<QelOptionPtr> rows) {
        return map({{"Id", text(id)},
                    {"Title", text("t")},
                    {"Source", text(sourceName)},
                    {"Type", text(type)},
                    {"Choices", tuple(std::move(rows))}});
    };
    // Five remap entries over "Level"; only Bands and Short become items. Empty has no named row,
    // Linear is not IntChoice, and Unknown names a source the manager lacks.
    const QelOptionMapPtr root = rootWith(
        "SettingItemRemap",
        {remap("Bands", "Level", "IntChoice",
               {row({{"Name", text("Low")}, {"Value", integer(10)}, {"Upper", integer(50)}}),
                row({{"Name", text("High")},
                     {"Value", integer(80)},
                     {"Lower", integer(50)},
                     {"Upper", integer(101)}}),
                text("skipped"), row({{"Name", text("Over")}, {"Value", integer(500)}})}),
         remap("Short", "Level", "IntChoice",
               {row({{"Name", text("Only")}}), row({{"Value", integer(3)}}),
                row({{"Name", text("After the end")}})}),
         remap("Empty", "Level", "IntChoice", {row({{"Value", integer(3)}})}),
         remap("Linear", "Level", "IntLinear", {row({{"Name", text("a")}})}),
         remap("Unknown", "Nothing", "IntChoice", {row({{"Name", text("a")}})})});
    auto items = nov::makeRemapSettingItems(root, settings);
    ASSERT_EQ(items.size(), 2u);
    // Bands keeps three rows, Low, High and Over: the text row is skipped without ending the list.
    // In Short, the row without a Name ends the list after Only.
    nov::SettingItemRemapIntChoice& bands = *items[0];
    nov::SettingItemRemapIntChoice& only = *items[1];
    EXPECT_EQ(bands.getName(), "Bands");
    // Remap items are not persistent, so saving leaves their state to the source item they view.
    EXPECT_FALSE(bands.isPersistent());
    EXPECT_EQ(bands.getMax(), 2);
    EXPECT_STREQ(bands.getChoiceCaption(2), "Over");
    EXPECT_STREQ(bands.getChoiceCaption(3), "");
    EXPECT_EQ(only.getMax(), 0) << "the list ends at the first row without a name";

    struct Case {
        std::int32_t sourceValue;
        std::int32_t index; // 0 also when no row holds the value (below 10)
    };
    // A row covers Lower inclusive to Upper exclusive: Low, with no Lower, takes 0 to 49; High
    // takes 50 to 100 and beyond, up to 101.
    for (const Case c : {Case{0, 0}, Case{49, 0}, Case{50, 1}, Case{100, 1}, Case{5, 0}}) {
        source->setValue(c.sourceValue);
        EXPECT_EQ(bands.getValue(), c.index) << c.sourceValue;
    }
    // Choosing a row writes that row's Value into the source: row 1 writes 80.
    bands.setValue(1);
    EXPECT_EQ(source->getValue(), 80);
    bands.setValue(2); // 500 is outside the source's range
    EXPECT_EQ(source->getValue(), 80);
    // Index 3 is past the last row, so the source keeps 80.
    bands.setValue(3);
    EXPECT_EQ(source->getValue(), 80);
    only.setValue(0); // value 0, lower 0, upper 1
    EXPECT_EQ(source->getValue(), 0);
    EXPECT_EQ(only.getValue(), 0);

    // A source that is gone answers 0 and takes nothing.
    settings = nov::UserSettingManager();
    source.reset();
    EXPECT_EQ(bands.getValue(), 0);
    // The write has no source to reach and must pass without effect.
    bands.setValue(1);
}

} // namespace
