// What the wiring of a started player registers, against the player's tables: command ids, layer
// types, user settings and user commands, each in its order. (The save holder lists are checked
// in savedata_test.cpp, TheWiringRegistersEverySaveHolderInItsPlace.)

#include "engine/layerevents.h"
#include "engine/startup/startupharness.h"
#include "enginecore/eventmanager.h"
#include "enginecore/timerevents.h"
#include "enginecore/settingitem.h"
#include "services/usersettingmanager.h"
#include "text/textarea/textareacmdexecutor.h"

namespace quaven::test::startup {
namespace {

// A snapshot of the player's tables taken in one turn. Each list is in the order readRegistered
// probes or the table yields, and the test compares the lists as ordered.
struct Registered {
    std::vector<std::int32_t> commandIds;
    bool textIsDefault = false;
    std::vector<std::string> layerTypes;
    std::vector<std::string> settings;
    std::vector<std::string> commands;
    std::vector<std::int32_t> protectedLayers;
    // Names of the layer mouse, layer key and timer event types that the event manager knows.
    std::vector<std::string> eventTypes;
};

// Reads each table through the holder's members and leaves a list empty when its owner is missing,
// so a missing component shows up as a list mismatch rather than a crash.
Registered readRegistered(nov::AppBase& app) {
    nov::ComponentHolder& holder = app.holder();
    Registered r;
    // Probing ids upward keeps commandIds sorted, which the set differences in the test need. An
    // executor above 1023 would go unseen.
    for (std::int32_t id = 0; id < 1024; ++id) {
        if (holder.decoder->findExecutor(id) != nullptr) {
            r.commandIds.push_back(id);
        }
    }
    // The null check keeps a missing default executor from matching a missing text executor.
    r.textIsDefault = holder.decoder->defaultExecutor() != nullptr &&
                      holder.decoder->defaultExecutor() ==
                          static_cast<nov::CodeCmdExecutor*>(holder.text.textCmdExecutor.get());
    // Without a layer table, layer types and protected layers stay empty.
    if (holder.layerComponents.layers) {
        r.layerTypes = holder.layerComponents.layers->layerTypeNames();
    }
    // Ids are probed upward from -8 to 7, so protected layers come out ascending, as in {-3, -2,
    // -1}.
    for (std::int32_t id = -8; id < 8; ++id) {
        if (holder.layerComponents.layers && holder.layerComponents.layers->isProtectedLayer(id)) {
            r.protectedLayers.push_back(id);
        }
    }
    // Only these three event types are looked for, and they are listed in this order whatever
    // order they were registered in.
    for (const char* type : {nov::LayerMouseEventSource::kTypeName,
                             nov::LayerKeyEventSource::kTypeName, nov::TimerEventSource::kTypeName}) {
        if (holder.eventManager && holder.eventManager->findEventType(type) != nullptr) {
            r.eventTypes.push_back(type);
        }
    }
    // Settings and commands are kept in the order their tables hand them out, and the test holds
    // to that order.
    if (holder.userSettings) {
        for (const auto& item : holder.userSettings->items()) {
            r.settings.push_back(item->getName());
        }
    }
    if (holder.userCommands) {
        for (const auto& command : holder.userCommands->getCmds()) {
            r.commands.push_back(command->getName());
        }
    }
    return r;
}

// Expands inclusive pairs into ids: {1, 7} gives the seven ids 1 to 7, and {60, 60} gives just 60.
// Overlapping pairs would leave duplicates.
std::vector<std::int32_t> idsOf(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<std::int32_t> ids;
    for (auto [first, last] : ranges) {
        for (int id = first; id <= last; ++id) {
            ids.push_back(id);
        }
    }
    // Sorting makes the result independent of the order the pairs are written in, and
    // set_difference needs sorted input.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The names of the list without those of the second.
std::vector<std::string> without(std::vector<std::string> names,
                                 const std::set<std::string>& missing) {
    // erase_if keeps the remaining names in their order, so the ordered comparisons still hold.
    std::erase_if(names, [&](const std::string& n) { return missing.count(n) != 0; });
    return names;
}

// What this player does not wire yet (nothing now).
const std::vector<std::int32_t> notYetBuiltIds = {};
// These sets are empty, so without returns each full list unchanged.
const std::set<std::string> notYetBuiltSettings = {};
const std::set<std::string> notYetBuiltCommands = {};
// The layer types by name, ascending.
const std::vector<std::string> layerTypes = {
    "AdjustmentLayer", "AudioLayer", "Camera3DLayer", "ColorLayer",    "CompositeLayer", "ImageLayer",
    "Mesh3DLayer",     "MovieLayer", "TextAreaLayer", "TextLayer",     "UserCmdLayer"};

// A scenario with one setting of each kind that the scenario defines: its own, two sound
// classes, a font mapping and a remap view.
ScenarioSpec scenarioWithSettings() {
    // Each option yields expected settings: the SettingItemAny item gives "Level", the remap item
    // gives "LevelBands", the font mapping whose first field is msg gives "VirtualFontName_msg",
    // and the two sound classes give the AudioClass0 and AudioClass1 pairs.
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(60, {arg(0, num(600000))}).end().build();
    spec.options.emplace_back(
        "SettingItemAny",
        OptionNode::map().add("Items", OptionNode::tuple().add(
                                           OptionNode::map()
                                               .add("Id", OptionNode::string("Level"))
                                               .add("Title", OptionNode::string("Level"))
                                               .add("Type", OptionNode::string("IntLinear"))
                                               .add("Max", OptionNode::integer(10)))));
    // Its Source names the Id of the item above, so the remap view refers to a setting this
    // scenario itself defines.
    spec.options.emplace_back(
        "SettingItemRemap",
        OptionNode::map().add(
            "Items", OptionNode::tuple().add(
                         OptionNode::map()
                             .add("Id", OptionNode::string("LevelBands"))
                             .add("Title", OptionNode::string("Bands"))
                             .add("Source", OptionNode::string("Level"))
                             .add("Type", OptionNode::string("IntChoice"))
                             .add("Choices", OptionNode::tuple().add(OptionNode::map().add(
                                                 "Name", OptionNode::string("Low")))))));
    spec.options.emplace_back("VirtualFontMappings", OptionNode::tuple().add(OptionNode::string(
                                                         "msg:Message:VARIABLE:DejaVu Sans")));
    // Builds one sound class entry. The ids used, 0 and 1, are the numbers in the expected
    // AudioClass setting names.
    auto soundClass = [](std::int32_t id, const char* name) {
        return OptionNode::map()
            .add("Id", OptionNode::integer(id))
            .add("Name", OptionNode::string(name));
    };
    spec.audioClasses = OptionNode::tuple().add(soundClass(0, "BGM")).add(soundClass(1, "Voice"));
    return spec;
}

TEST_F(StartupTest, TheWiringRegistersEveryTableInOrder) {
    // Settings and commands depend on the scenario's options, so the run starts from
    // scenarioWithSettings.
    const ScenarioSpec spec = scenarioWithSettings();
    Registered r;
    // Reads the tables on the first turn and ends the run. ASSERT stops the test if run reports
    // failure, since every check below reads r.
    ASSERT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        r = readRegistered(app);
        return false;
    }));

    // Every command of the engine, in id order.
    const std::vector<std::int32_t> allIds = idsOf({
        {1, 7},     {16, 24},   {26, 29},   {48, 50},   {52, 53},   {56, 59},   {60, 60},
        {64, 71},   {80, 82},   {96, 99},   {104, 106}, {112, 115}, {128, 131}, {136, 137},
        {144, 145}, {160, 168}, {176, 177}, {184, 184}, {188, 189}, {192, 194}, {196, 197},
        {224, 231}, {240, 242}, {256, 257}, {272, 281}, {288, 292}, {304, 305}, {320, 321},
        {336, 336}, {368, 372}, {384, 385}, {387, 397}, {400, 401}, {404, 405}, {416, 417},
        {432, 435}, {448, 450}, {464, 468}, {480, 481}, {496, 497}, {499, 538},
    });
    // Two set differences split the mismatch into ids expected but not registered and ids
    // registered but not expected. Both ranges must be sorted, which idsOf and the upward probe
    // ensure.
    std::vector<std::int32_t> missingIds;
    std::set_difference(allIds.begin(), allIds.end(), r.commandIds.begin(), r.commandIds.end(),
                        std::back_inserter(missingIds));
    std::vector<std::int32_t> extraIds;
    std::set_difference(r.commandIds.begin(), r.commandIds.end(), allIds.begin(), allIds.end(),
                        std::back_inserter(extraIds));
    // Printing the ids names each unexpected command at once.
    EXPECT_TRUE(extraIds.empty()) << testing::PrintToString(extraIds);
    // Comparing with the empty list prints the missing ids whenever any are absent.
    EXPECT_EQ(missingIds, notYetBuiltIds) << testing::PrintToString(missingIds);
    EXPECT_TRUE(r.textIsDefault);

    const std::vector<std::string> allSettings = {"Level",
                                                  "NoChangeDisplayMode",
                                                  "FitScreenInFullscreenMode",
                                                  "ScreenMode",
                                                  "WindowResizable",
                                                  "UseGameController",
                                                  "HideMouseCursor",
                                                  "FastForwardAlways",
                                                  "FastForwardAuto",
                                                  "FastForwardSpeed",
                                                  "AudioClass0Enabled",
                                                  "AudioClass0Volume",
                                                  "AudioClass1Enabled",
                                                  "AudioClass1Volume",
                                                  "UserMessageSpeed",
                                                  "VirtualFontName_msg",
                                                  "VisualEffect",
                                                  "LayerCursorEnabled",
                                                  "AutoClickWait",
                                                  "AutoClickVoiceEnabled",
                                                  "DefaultSaveLoadMethod",
                                                  "RightClickCommand",
                                                  "LevelBands"};
    // Compared as ordered lists: the same settings in another order fail.
    EXPECT_EQ(r.settings, without(allSettings, notYetBuiltSettings));

    const std::vector<std::string> allCommands = {"FastForwardOn",
                                                  "FastForwardOnForced",
                                                  "FastForwardOnFastest",
                                                  "FastForwardOff",
                                                  "FastForwardOffExclusive",
                                                  "FastForwardToggle",
                                                  "HideFrames",
                                                  "AutoClickOn",
                                                  "AutoClickOff",
                                                  "AutoClickOffExclusive",
                                                  "AutoClickToggle",
                                                  "MainMenu",
                                                  "SkipCommand",
                                                  "SkipFeed",
                                                  "ToggleScreenMode",
                                                  "Exit",
                                                  "Restart",
                                                  "Rewind",
                                                  "Save",
                                                  "Load",
                                                  "QuickSave",
                                                  "QuickLoad",
                                                  "Config",
                                                  "MessageHistory",
                                                  "ReplayLastVoice",
                                                  "DefaultSave",
                                                  "DefaultLoad",
                                                  "ReloadQel"};
    const std::vector<std::string> expected = without(allCommands, notYetBuiltCommands);
    // Commands must match in order too.
    EXPECT_EQ(r.commands, expected);

    // The player must name its layer types in ascending order to match this list.
    EXPECT_EQ(r.layerTypes, layerTypes);
    // The engine's own layers: -1 and -3 of the screen tree, -2 the message window.
    EXPECT_EQ(r.protectedLayers, (std::vector<std::int32_t>{-3, -2, -1}));
    EXPECT_EQ(r.eventTypes, (std::vector<std::string>{"MOUSE_ON_LAYER_EVENT", "KEY_ON_LAYER_EVENT",
                                                      "TIMER_EVENT"}));
}

} // namespace
} // namespace quaven::test::startup
