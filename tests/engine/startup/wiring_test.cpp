// What the wiring of a started player registers, against the player's tables: command ids, layer
// types, user settings and user commands, each in its order.

#include "engine/startup/startupharness.h"
#include "enginecore/settingitem.h"
#include "services/usersettingmanager.h"
#include "text/textarea/textareacmdexecutor.h"

namespace quaven::test::startup {
namespace {

struct Registered {
    std::vector<std::int32_t> commandIds;
    bool textIsDefault = false;
    std::vector<std::string> layerTypes;
    std::vector<std::string> settings;
    std::vector<std::string> commands;
};

Registered readRegistered(nov::AppBase& app) {
    nov::ComponentHolder& holder = app.holder();
    Registered r;
    for (std::int32_t id = 0; id < 1024; ++id) {
        if (holder.decoder->findExecutor(id) != nullptr) {
            r.commandIds.push_back(id);
        }
    }
    r.textIsDefault = holder.decoder->defaultExecutor() != nullptr &&
                      holder.decoder->defaultExecutor() ==
                          static_cast<nov::CodeCmdExecutor*>(holder.text.textCmdExecutor.get());
    if (holder.layerComponents.layers) {
        r.layerTypes = holder.layerComponents.layers->layerTypeNames();
    }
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

std::vector<std::int32_t> idsOf(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<std::int32_t> ids;
    for (auto [first, last] : ranges) {
        for (int id = first; id <= last; ++id) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The names of the list without those of the second.
std::vector<std::string> without(std::vector<std::string> names,
                                 const std::set<std::string>& missing) {
    std::erase_if(names, [&](const std::string& n) { return missing.count(n) != 0; });
    return names;
}

// What this player does not wire yet (nothing now).
const std::vector<std::int32_t> notYetBuiltIds = {};
const std::set<std::string> notYetBuiltSettings = {};
const std::set<std::string> notYetBuiltCommands = {};
// The layer types by name, ascending.
const std::vector<std::string> layerTypes = {
    "AdjustmentLayer", "AudioLayer", "Camera3DLayer", "ColorLayer",    "CompositeLayer", "ImageLayer",
    "Mesh3DLayer",     "MovieLayer", "TextAreaLayer", "TextLayer",     "UserCmdLayer"};

TEST_F(StartupTest, TheWiringRegistersEveryTableInOrder) {
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(60, {arg(0, num(60000))}).end().build();
    Registered r;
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
    std::vector<std::int32_t> missingIds;
    std::set_difference(allIds.begin(), allIds.end(), r.commandIds.begin(), r.commandIds.end(),
                        std::back_inserter(missingIds));
    std::vector<std::int32_t> extraIds;
    std::set_difference(r.commandIds.begin(), r.commandIds.end(), allIds.begin(), allIds.end(),
                        std::back_inserter(extraIds));
    EXPECT_TRUE(extraIds.empty()) << testing::PrintToString(extraIds);
    EXPECT_EQ(missingIds, notYetBuiltIds) << testing::PrintToString(missingIds);
    EXPECT_TRUE(r.textIsDefault);

    const std::vector<std::string> allSettings = {"NoChangeDisplayMode",
                                                  "FitScreenInFullscreenMode",
                                                  "ScreenMode",
                                                  "WindowResizable",
                                                  "UseGameController",
                                                  "HideMouseCursor",
                                                  "FastForwardAlways",
                                                  "FastForwardAuto",
                                                  "FastForwardSpeed",
                                                  "UserMessageSpeed",
                                                  "VisualEffect",
                                                  "LayerCursorEnabled",
                                                  "AutoClickWait",
                                                  "AutoClickVoiceEnabled",
                                                  "DefaultSaveLoadMethod",
                                                  "RightClickCommand"};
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
    // The history and main-menu commands are still registered by their windows' wiring, after
    // the player's commands, instead of at their places in the table.
    std::vector<std::string> expected = without(allCommands, notYetBuiltCommands);
    std::erase_if(expected,
                  [](const std::string& n) { return n == "MessageHistory" || n == "MainMenu"; });
    expected.push_back("MessageHistory");
    expected.push_back("MainMenu");
    EXPECT_EQ(r.commands, expected);

    EXPECT_EQ(r.layerTypes, layerTypes);
}

} // namespace
} // namespace quaven::test::startup
