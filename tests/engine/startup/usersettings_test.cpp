// User settings at start-up and shutdown: values kept across runs of the player through the
// settings files, and the font table that text areas and text layers follow.

#include "engine/startup/childrun.h"
#include "engine/startup/startupharness.h"
#include "enginecore/virtualfontnametable.h"
#include "services/usersettingmanager.h"
#include "text/textarea/textservices.h"


namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// A scenario with settings of every kind: its own ("SettingItemAny", one of them locked by
// "SettingItemForcedStatus", a remap view), a font mapping and two sound classes; it waits
// long enough for a test to end the player.
ScenarioSpec settingsScenario() {
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    auto any = [](const char* id, const char* type, std::int32_t initial, std::int32_t max) {
        return OptionNode::map()
            .add("Id", OptionNode::string(id))
            .add("Title", OptionNode::string(id))
            .add("Type", OptionNode::string(type))
            .add("Default", OptionNode::integer(initial))
            .add("Max", OptionNode::integer(max));
    };
    spec.options.emplace_back(
        "SettingItemAny", OptionNode::map().add("Items", OptionNode::tuple()
                                                             .add(any("Level", "IntLinear", 3, 10))
                                                             .add(any("Locked", "IntLinear", 3, 10))
                                                             .add(any("Flag", "IntBool", 0, 0))));
    spec.options.emplace_back(
        "SettingItemForcedStatus",
        OptionNode::map().add("Locked", OptionNode::map()
                                            .add("Changeable", OptionNode::integer(0))
                                            .add("DefaultValue", OptionNode::integer(8))));
    spec.options.emplace_back(
        "SettingItemRemap",
        OptionNode::map().add(
            "Items",
            OptionNode::tuple().add(
                OptionNode::map()
                    .add("Id", OptionNode::string("LevelBands"))
                    .add("Title", OptionNode::string("Bands"))
                    .add("Source", OptionNode::string("Level"))
                    .add("Type", OptionNode::string("IntChoice"))
                    .add("Choices", OptionNode::tuple()
                                        .add(OptionNode::map()
                                                 .add("Name", OptionNode::string("Low"))
                                                 .add("Value", OptionNode::integer(0))
                                                 .add("Upper", OptionNode::integer(5)))
                                        .add(OptionNode::map()
                                                 .add("Name", OptionNode::string("High"))
                                                 .add("Value", OptionNode::integer(9))
                                                 .add("Lower", OptionNode::integer(5))
                                                 .add("Upper", OptionNode::integer(11)))))));
    spec.options.emplace_back("VirtualFontMappings", OptionNode::tuple().add(OptionNode::string(
                                                         "msg:Message:VARIABLE:DejaVu Sans")));
    auto cls = [](std::int32_t id, const char* name) {
        return OptionNode::map()
            .add("Id", OptionNode::integer(id))
            .add("Name", OptionNode::string(name));
    };
    spec.audioClasses = OptionNode::tuple().add(cls(0, "BGM")).add(cls(1, "Voice"));
    return spec;
}

// The value each setting is given in the first run, and reads back in the second.
const std::vector<std::pair<std::string, std::int32_t>> kSettingValues = {
    {"Level", 7},
    {"Flag", 1},
    {"NoChangeDisplayMode", 0},
    {"FitScreenInFullscreenMode", 0},
    {"ScreenMode", 0},
    {"WindowResizable", 1},
    {"UseGameController", 1},
    {"HideMouseCursor", 0},
    {"AudioClass0Enabled", 0},
    {"AudioClass0Volume", 2500},
    {"AudioClass1Enabled", 1},
    {"AudioClass1Volume", 9000},
    {"UserMessageSpeed", 15},
    {"VisualEffect", 2},
    {"DefaultSaveLoadMethod", 0},
    {"RightClickCommand", 1},
};

constexpr const char* kSettingsRunVariable = "QUAVEN_TEST_SETTINGS_RUN";
constexpr const char* kSettingsDirVariable = "QUAVEN_TEST_SETTINGS_DIR";

// One run of the player in a process of its own (started by ValuesSurviveTwoRunsOfThePlayer):
// run 1 sets every setting as the configuration window would and binds a key; run 2 checks
// that each reads back, with the state it views, then takes the right button's binding away.
TEST_F(StartupTest, SettingsRunOfItsOwn) {
    const char* runText = std::getenv(kSettingsRunVariable);
    const char* base = std::getenv(kSettingsDirVariable);
    if (runText == nullptr || base == nullptr) {
        GTEST_SKIP() << "runs only as a player process of another test";
    }
    const int runNumber = std::atoi(runText);
    ::setenv("XDG_CONFIG_HOME", (std::string(base) + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (std::string(base) + "/data").c_str(), 1);
    const std::string path = std::string(base) + "/settings.qel5";
    bool checked = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (!PlayerScreen::frameShown(app)) {
            return true;
        }
        const nov::ComponentHolder& holder = app.holder();
        nov::UserSettingManager& settings = *holder.userSettings;
        EXPECT_TRUE(holder.userSettingsLoaded);
        EXPECT_EQ(settings.findItem("Locked"), nullptr) << "locked by the scenario";
        EXPECT_NE(settings.findItem("LevelBands"), nullptr);
        if (runNumber == 1) {
            for (const auto& [name, value] : kSettingValues) {
                auto item = settings.findItem(name);
                EXPECT_NE(item, nullptr) << name;
                if (item) {
                    item->setValue(value);
                }
            }
            settings.findItem("VirtualFontName_msg")->setString("DejaVu Serif");
            kelp::rux::currentKeyCommandMap().addKeyStroke("Scenario.Jump",
                                                           kelp::rux::parseKeyStroke("Ctrl+/F5"));
        } else {
            for (const auto& [name, value] : kSettingValues) {
                auto item = settings.findItem(name);
                EXPECT_TRUE(item && item->getValue() == value) << name;
            }
            EXPECT_EQ(settings.findItem("LevelBands")->getValue(), 1) << "Level 7 is High";
            EXPECT_EQ(settings.findItem("VirtualFontName_msg")->getString(), "DejaVu Serif");
            // The components hold what the settings read.
            EXPECT_EQ(holder.fonts->resolve("msg"), "DejaVu Serif");
            EXPECT_FALSE(holder.audioManager->isClassEnabled(0));
            EXPECT_EQ(holder.audioManager->getSoundClass(0)->volume, 2500);
            EXPECT_EQ(holder.text.messageSpeed->percentage, 50);
            EXPECT_EQ(holder.defaultSaveLoadMethod, 0);
            EXPECT_FALSE(kelp::screen2d::screenSettings().fitInFullscreen);
            EXPECT_TRUE(kelp::screen2d::screenSettings().changeDisplayMode);
            const auto* jump = kelp::rux::currentKeyCommandMap().getBindings("Scenario.Jump");
            EXPECT_TRUE(jump != nullptr && jump->size() == 1);
            settings.findItem("RightClickCommand")->setValue(3);
        }
        checked = true;
        return false;
    }));
    EXPECT_TRUE(checked);
}

// Settings and key bindings set in one run of the player are there in the next, through the
// real settings files: each run is a process of its own that ends as the player ends.
TEST_F(StartupTest, ValuesSurviveTwoRunsOfThePlayer) {
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    writeScenario(settingsScenario(), "settings.qel5");
    for (int runNumber : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        runTestInChildProcess("StartupTest.SettingsRunOfItsOwn",
                              {std::string(kSettingsRunVariable) + "=" + std::to_string(runNumber),
                               std::string(kSettingsDirVariable) + "=" + dir.str()});
    }
    // What the second run left: the settings under their names, the locked one nowhere, and
    // the bindings without the right button's, none left over from the first run.
    auto open = [](const char* category) {
        auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
        key->open(category, kelp::util::RegistryRoot::CurrentUser);
        return std::make_unique<kelp::util::AppSettings>(std::move(key));
    };
    auto values = open("");
    for (const auto& [name, value] : kSettingValues) {
        if (name != "RightClickCommand") {
            EXPECT_EQ(values->readInt(name, -1), value) << name;
        }
    }
    EXPECT_EQ(values->readString("VirtualFontName_msg", ""), "DejaVu Serif");
    for (const char* absent : {"Locked", "LevelBands", "RightClickCommand"}) {
        EXPECT_FALSE(values->hasValue(absent)) << absent;
    }
    auto bindings = open("keybindings");
    const std::vector<std::string> names = bindings->registryKey().valueNames();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = "bind" + std::to_string(i);
        ASSERT_TRUE(bindings->hasValue(name)) << name << " of " << names.size();
        texts.push_back(bindings->readString(name, ""));
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Scenario.Jump:Ctrl+/F5"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Basic.Enter:Enter"), texts.end());
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("MouseRButton"), std::string::npos) << text;
    }
}

// A message text area and a text layer both name the virtual face "msg": both draw with the
// face its mapping names, both redraw when the user picks another face, and both come back to
// the same pixels when the choice is taken back.
TEST_F(StartupTest, TextAreasAndTextLayersFollowTheFontTable) {
    constexpr int kAreaX = 40, kAreaY = 300, kAreaW = 560, kAreaH = 140;
    constexpr int kLayerW = 300, kLayerH = 60;
    ScenarioSpec spec;
    spec.options.emplace_back("VirtualFontMappings", OptionNode::tuple().add(OptionNode::string(
                                                         "msg:Message:VARIABLE:DejaVu Serif")));
    spec.code = Script()
                    .command(497, {arg(0, num(-2)), arg(2, num(kAreaX)), arg(3, num(kAreaY)),
                                   arg(4, num(kAreaW)), arg(5, num(kAreaH))})
                    .command(512, {arg(1, str("msg")), arg(4, num(32)), arg(5, num(0xFFFFFF))})
                    .text("MWiMWi")
                    .command(288, {arg(0, num(41)), arg(2, str("MWiMWi")), arg(3, num(kLayerW)),
                                   arg(4, num(kLayerH))})
                    .command(291, {arg(0, num(41)), arg(2, num(32)), arg(3, str("msg")),
                                   arg(12, num(0xFFFFFF))})
                    .command(60, {arg(0, num(600000))})
                    .end()
                    .build();
    const std::string path = writeScenario(spec);
    probeWaitMs = 0;

    // The two regions of a back buffer, and how many of their pixels are lit.
    struct Regions {
        std::vector<std::uint8_t> area, layer;
        int areaInk = 0, layerInk = 0;
        bool operator==(const Regions& o) const { return area == o.area && layer == o.layer; }
    };
    auto regions = [&](const Pixels& back) {
        Regions r;
        auto copy = [&](int x0, int y0, int w, int h, std::vector<std::uint8_t>& out, int& ink) {
            for (int y = y0; y < y0 + h; ++y) {
                for (int x = x0; x < x0 + w; ++x) {
                    const std::uint8_t* p = back.at(x, y);
                    out.insert(out.end(), p, p + 3);
                    ink += (p[0] | p[1] | p[2]) != 0;
                }
            }
        };
        copy(kAreaX, kAreaY, kAreaW, kAreaH, r.area, r.areaInk);
        copy(0, 0, kLayerW, kLayerH, r.layer, r.layerInk);
        return r;
    };
    std::vector<Regions> settled; // serif, monospace, serif again
    Regions last;
    int sameFrames = 0;
    int turns = 0;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns > 200000) {
            ADD_FAILURE() << "the faces did not settle";
            return false;
        }
        Pixels back;
        if (auto f = PlayerScreen::shownFrame(app, back); f != PlayerScreen::Frame::Shown) {
            return f == PlayerScreen::Frame::NotYet;
        }
        const Regions now = regions(back);
        sameFrames = now == last ? sameFrames + 1 : 0;
        last = now;
        const bool changed =
            settled.empty() ? now.areaInk > 0 && now.layerInk > 0
                            : now.area != settled.back().area && now.layer != settled.back().layer;
        if (!changed || sameFrames < 3) {
            return true;
        }
        settled.push_back(now);
        nov::VirtualFontNameTable& fonts = *app.holder().fonts;
        if (settled.size() == 1) {
            fonts.setUserFace("msg", "DejaVu Sans Mono");
        } else if (settled.size() == 2) {
            fonts.setUserFace("msg", "");
        }
        return settled.size() < 3;
    }));
    ASSERT_EQ(settled.size(), 3u);
    EXPECT_TRUE(settled[2] == settled[0]) << "the mapped face again";
    // Both draw the same text in the same face and size: lines of one width, another width
    // with the other face.
    auto inkWidth = [](const std::vector<std::uint8_t>& region, int width) {
        int right = -1;
        for (std::size_t i = 0; i < region.size(); i += 3) {
            if ((region[i] | region[i + 1] | region[i + 2]) != 0) {
                right = std::max(right, static_cast<int>((i / 3) % width));
            }
        }
        return right;
    };
    for (const Regions& r : settled) {
        EXPECT_EQ(inkWidth(r.area, kAreaW), inkWidth(r.layer, kLayerW));
    }
    EXPECT_NE(inkWidth(settled[1].area, kAreaW), inkWidth(settled[0].area, kAreaW));
}

// Settings are written at shutdown only when they were read at start-up; a write that fails
// is told to the user, for the settings and for the key bindings alike.
TEST_F(StartupTest, SettingsAreWrittenOnlyWhenReadAndFailuresAreTold) {
    kelp::rux::resetKeyCommandsForTesting(); // the default bindings are written, so the write runs
    const std::string path = writeScenario(settingsScenario());
    const std::string values = dir.file("config/quaven/Quaven/Test/values");
    {
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(path, "nov5", 34, 2));
    }
    EXPECT_FALSE(std::filesystem::exists(values)) << "never read, never written";

    {
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(path, "nov5", 34, 2));
        ASSERT_TRUE(holder.wireComponents());
        EXPECT_TRUE(holder.userSettingsLoaded);
        kelp::util::setSettingsCommitHookForTesting([] { return false; });
    }
    kelp::util::setSettingsCommitHookForTesting(nullptr);
    EXPECT_FALSE(std::filesystem::exists(values));
    EXPECT_EQ(log.boxes(), (std::vector<std::string>{"Failed to save the user settings.",
                                                     "Failed to save the key bindings."}));

    {
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(path, "nov5", 34, 2));
        ASSERT_TRUE(holder.wireComponents());
    }
    EXPECT_TRUE(std::filesystem::exists(values));
    // The failed write left the key-binding folder without its file: the third start tells that
    // the default bindings apply, and writes them.
    ASSERT_EQ(log.boxes().size(), 3u);
    EXPECT_EQ(log.boxes()[2].rfind("The key bindings in ", 0), 0u) << log.boxes()[2];
    EXPECT_TRUE(std::filesystem::exists(dir.file("config/quaven/Quaven/Test/keybindings/values")));
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
