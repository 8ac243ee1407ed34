// The configuration window in the running player, driven by real SDL input: its key opens it,
// a volume slider changed with the mouse is stored and applied again at the next start, a key
// binding added on the key page is used at once, and the tabs switch the pages.
#include "engine/startup/childrun.h"
#include "engine/startup/startupharness.h"
#include "enginecore/pausestate.h"
#include "fixtures/soundwriters.h"
#include "platform/text/codepage.h"
#include "product/audioconfigpanel.h"
#include "product/configwindow.h"
#include "services/autoclick.h"
#include "services/usersettingmanager.h"
#include "services/windows/keymapconfigpanel.h"
#include "services/windows/messagepreview.h"
#include "ui/componentfind.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/slider.h"

#include <fstream>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// A scenario that waits long enough for a test to end the player, with the three pages, two
// sound classes and "C" bound to the configuration window.
ScenarioSpec configScenario() {
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    auto tabEntry = [](const char* name, const char* type) {
        return OptionNode::map()
            .add("Name", OptionNode::string(name))
            .add("Type", OptionNode::string(type));
    };
    OptionNode general = tabEntry("General", "General");
    general.add("Items", OptionNode::tuple()
                             .add(OptionNode::string("UserMessageSpeed"))
                             .add(OptionNode::string("VisualEffect"))
                             .add(OptionNode::string("-"))
                             .add(OptionNode::string("@MessagePreview")));
    spec.options.emplace_back("ConfigWindow",
                              OptionNode::map().add("Tabs", OptionNode::tuple()
                                                                .add(general)
                                                                .add(tabEntry("Sound", "Audio"))
                                                                .add(tabEntry("Keys", "Key"))));
    auto cls = [](std::int32_t id, const char* name) {
        return OptionNode::map()
            .add("Id", OptionNode::integer(id))
            .add("Name", OptionNode::string(name));
    };
    spec.audioClasses = OptionNode::tuple().add(cls(0, "BGM")).add(cls(1, "Voice"));
    spec.initialKeyMap = OptionNode::tuple().add(OptionNode::string("C:Scenario.Config"));
    return spec;
}

quavensys::UserCmdConfigQuaven* configCommand(nov::AppBase& app) {
    return dynamic_cast<quavensys::UserCmdConfigQuaven*>(
        app.holder().userCommands->findCmd("Config").get());
}
quavensys::ConfigWindowQuaven* configWindow(nov::AppBase& app) {
    auto* command = configCommand(app);
    return command != nullptr ? command->window() : nullptr;
}
// A left click at the middle (or fx, fy) of a component of the player's screen.
void clickOn(nov::AppBase& app, const kelp::imagecompo::Component* c, double fx = 0.5,
             double fy = 0.5) {
    const kelp::imagecompo::Point p = uitest::screenPoint(c, fx, fy);
    SDL_WarpMouseInWindow(playerWindow(app), p.x, p.y);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(playerWindow(app));
    e.motion.x = p.x;
    e.motion.y = p.y;
    SDL_PushEvent(&e);
    pushClick(app, p.x, p.y);
}
std::vector<bool> visiblePages(quavensys::ConfigWindowQuaven* w) {
    std::vector<bool> v;
    for (const auto& page : w->tabBody()->children()) {
        v.push_back(page->isVisible());
    }
    return v;
}

// The key-command maps are the process's: a test that changes them starts and ends with none,
// so that the players of other tests make theirs from their own scenarios.
struct FreshKeyMaps {
    FreshKeyMaps() { kelp::rux::resetKeyCommandsForTesting(); }
    ~FreshKeyMaps() { kelp::rux::resetKeyCommandsForTesting(); }
};

constexpr const char* kRunVariable = "QUAVEN_TEST_CONFIG_RUN";
constexpr const char* kDirVariable = "QUAVEN_TEST_CONFIG_DIR";
constexpr std::int32_t kChangedVolume = 10000 - 3 * 400;

// One run of the player in a process of its own (started by AVolumeChangedWithTheMouse...):
// run 1 opens the window with its key, moves the BGM volume slider down three blocks with
// clicks on its track and closes the window; run 2 finds the volume applied to the sound class
// and shown by the slider when the window opens again.
TEST_F(StartupTest, ConfigRunOfItsOwn) {
    const char* runText = std::getenv(kRunVariable);
    const char* base = std::getenv(kDirVariable);
    if (runText == nullptr || base == nullptr) {
        GTEST_SKIP() << "runs only as a player process of another test";
    }
    const int runNumber = std::atoi(runText);
    ::setenv("XDG_CONFIG_HOME", (std::string(base) + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (std::string(base) + "/data").c_str(), 1);
    const std::string path = std::string(base) + "/config.qel5";
    int step = 0;
    int turns = 0;
    int clicks = 0;
    int pausedWhileOpen = -1;
    kelp::rux::Slider* slider = nullptr;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns > 900) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        const nov::ComponentHolder& holder = app.holder();
        switch (step) {
        case 0:
            if (!PlayerScreen::frameShown(app)) {
                return true;
            }
            if (runNumber == 2) {
                EXPECT_EQ(holder.audioManager->getSoundClass(0)->volume, kChangedVolume);
                EXPECT_EQ(holder.userSettings->findItem("AudioClass0Volume")->getValue(),
                          kChangedVolume);
                EXPECT_EQ(holder.audioManager->getSoundClass(1)->volume, 10000);
            }
            pushKey(app, SDLK_c, SDL_SCANCODE_C);
            step = 1;
            return true;
        case 1: {
            quavensys::ConfigWindowQuaven* w = configWindow(app);
            if (w == nullptr || turns % 3 != 0) {
                return true;
            }
            pausedWhileOpen = holder.pauseState->count();
            EXPECT_EQ(visiblePages(w), (std::vector<bool>{true, false, false}));
            clickOn(app, uitest::findById(w, "tab1"));
            step = 2;
            return true;
        }
        case 2: {
            quavensys::ConfigWindowQuaven* w = configWindow(app);
            if (turns % 3 != 0 || visiblePages(w) != std::vector<bool>{false, true, false}) {
                return true;
            }
            slider = uitest::findAs<kelp::rux::Slider>(w, "sound-class0-volume");
            if (slider == nullptr) {
                ADD_FAILURE() << "no volume slider";
                return false;
            }
            if (runNumber == 2) {
                EXPECT_EQ(slider->getValue(), kChangedVolume);
                pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                step = 4;
                return true;
            }
            step = 3;
            return true;
        }
        case 3:
            // Three clicks on the track left of the thumb, each a block down.
            if (turns % 4 != 0) {
                return true;
            }
            if (clicks < 3) {
                clickOn(app, slider, 0.1, 0.5);
                ++clicks;
                return true;
            }
            if (slider->getValue() != kChangedVolume ||
                holder.audioManager->getSoundClass(0)->volume != kChangedVolume) {
                return true;
            }
            clickOn(app, configWindow(app)->closeButton());
            step = 4;
            return true;
        default:
            if (configWindow(app) != nullptr) {
                return true;
            }
            EXPECT_EQ(holder.pauseState->count(), 0);
            EXPECT_FALSE(configCommand(app)->isRunning());
            return false;
        }
    }));
    EXPECT_EQ(step, 4);
    EXPECT_EQ(pausedWhileOpen, 1);
}

// The volume chosen in one run of the player is the volume of the next: each run is a process
// of its own that ends as the player ends, over the same settings store.
TEST_F(StartupTest, AVolumeChangedWithTheMouseIsStoredAndAppliedAtTheNextStart) {
    writeScenario(configScenario(), "config.qel5");
    for (int runNumber : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        runTestInChildProcess("StartupTest.ConfigRunOfItsOwn",
                              {std::string(kRunVariable) + "=" + std::to_string(runNumber),
                               std::string(kDirVariable) + "=" + dir.str()});
    }
    auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
    key->open("", kelp::util::RegistryRoot::CurrentUser);
    kelp::util::AppSettings values(std::move(key));
    EXPECT_EQ(values.readInt("AudioClass0Volume", -1), kChangedVolume);
}

// On the key page the player binds F7 to auto click's toggle: after the window closes, F7
// turns auto click on.
TEST_F(StartupTest, AKeyBindingAddedOnTheKeyPageIsUsedAtOnce) {
    FreshKeyMaps fresh;
    const std::string path = writeScenario(configScenario());
    int step = 0;
    int turns = 0;
    nov::KeyMapConfigPanel* keys = nullptr;
    int32_t commandRow = -1;
    int32_t keyRow = -1;
    bool autoClickBefore = true;
    bool autoClickAfter = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (++turns > 900) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        const nov::ComponentHolder& holder = app.holder();
        if (turns % 3 != 0) {
            return true;
        }
        quavensys::ConfigWindowQuaven* w = configWindow(app);
        switch (step) {
        case 0:
            if (!PlayerScreen::frameShown(app)) {
                return true;
            }
            autoClickBefore = holder.userCmds.autoClick->isEnabled();
            pushKey(app, SDLK_c, SDL_SCANCODE_C);
            step = 1;
            return true;
        case 1:
            if (w == nullptr) {
                return true;
            }
            clickOn(app, uitest::findById(w, "tab2"));
            step = 2;
            return true;
        case 2: {
            if (visiblePages(w) != std::vector<bool>{false, false, true}) {
                return true;
            }
            keys = uitest::findAs<nov::KeyMapConfigPanel>(w, "tab2-panel");
            if (keys == nullptr) {
                ADD_FAILURE() << "no key page";
                return false;
            }
            auto names = kelp::rux::currentKeyCommandMap().getCommandNames();
            commandRow = int32_t(std::find(names.begin(), names.end(), "Scenario.AutoClickToggle") -
                                 names.begin());
            const auto& codes = keys->keyCodes();
            keyRow =
                int32_t(std::find(codes.begin(), codes.end(), kelp::core::keyCodeFromName("F7")) -
                        codes.begin());
            // The lists scroll the rows into view (the scroll bars tell them through the
            // message queue), then the player clicks them.
            keys->commandList()->scrollToItem(commandRow, true);
            keys->keyList()->scrollToItem(keyRow, true);
            step = 3;
            return true;
        }
        case 3:
            clickOn(app, keys->commandList()->row(commandRow));
            clickOn(app, keys->keyList()->row(keyRow));
            step = 4;
            return true;
        case 4:
            if (!keys->addButton()->modelEnabled()) {
                return true;
            }
            clickOn(app, keys->addButton());
            step = 5;
            return true;
        case 5: {
            const auto* strokes =
                kelp::rux::currentKeyCommandMap().getBindings("Scenario.AutoClickToggle");
            if (strokes == nullptr ||
                std::find(strokes->begin(), strokes->end(), kelp::rux::parseKeyStroke("F7")) ==
                    strokes->end()) {
                return true;
            }
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            step = 6;
            return true;
        }
        case 6:
            if (w != nullptr) {
                return true;
            }
            pushKey(app, SDLK_F7, SDL_SCANCODE_F7);
            step = 7;
            return true;
        default:
            if (!holder.userCmds.autoClick->isEnabled()) {
                return true;
            }
            autoClickAfter = true;
            return false;
        }
    }));
    EXPECT_EQ(step, 7);
    EXPECT_FALSE(autoClickBefore);
    EXPECT_TRUE(autoClickAfter);
}

} // namespace

namespace {

using namespace quaven::test::startup;

// In the demo, C opens the configuration window during the first click wait: its general
// page shows every setting the demo lists and the message preview, the other tabs the sound
// classes and the key bindings; Escape closes it and the demo goes on.
TEST_F(StartupTest, TheDemoOpensItsConfigurationWindowWithC) {
    FreshKeyMaps fresh;
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    int step = 0;
    int turns = 0;
    std::vector<std::string> tabs;
    std::vector<std::string> widgets;
    bool preview = false;
    int audioRows = 0;
    bool escapeOnlyClosed = false;
    bool rightClickOnlyClosed = false;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        const auto& holder = app.holder();
        if (++turns > 20000) {
            ADD_FAILURE() << "stuck at step " << step;
            return false;
        }
        quavensys::ConfigWindowQuaven* w = configWindow(app);
        switch (step) {
        case 0:
            if (holder.text.clickCmdExecutor && holder.text.clickCmdExecutor->state() == 1 &&
                turns > 20) {
                pushKey(app, SDLK_c, SDL_SCANCODE_C);
                step = 1;
                turns = 0;
            }
            return true;
        case 1: {
            if (w == nullptr || turns < 10) {
                return true;
            }
            for (const auto& b : w->tabHeader()->group().buttons()) {
                tabs.push_back(b->text());
            }
            std::vector<kelp::rux::UIComponent*> found;
            uitest::findByClass(w, "nov-config-setting-item-panel", found);
            for (auto* c : found) {
                widgets.push_back(c->id());
            }
            preview = nov::findMessagePreviewPanel(w) != nullptr;
            if (auto* audio = uitest::findAs<quavensys::AudioConfigPanel>(w, "tab1-panel")) {
                audioRows = int(audio->entries().size());
            }
            if (const char* dump = std::getenv("QUAVEN_TEST_DUMP_CONFIG")) {
                const Pixels back = PlayerScreen::backBuffer(app);
                std::ofstream out(dump, std::ios::binary);
                out << "P6\n" << back.width << " " << back.height << "\n255\n";
                for (std::size_t i = 0; i + 2 < back.bgr.size(); i += 3) {
                    out.put(char(back.bgr[i + 2]))
                        .put(char(back.bgr[i + 1]))
                        .put(char(back.bgr[i]));
                }
            }
            pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            step = 2;
            return true;
        }
        case 2:
            // Escape (bound to Exit in the demo) closes the window and nothing else.
            if (w != nullptr) {
                return true;
            }
            escapeOnlyClosed = !holder.pauseState->isPaused() &&
                               !holder.userCommands->findCmd("Exit")->isRunning();
            pushKey(app, SDLK_c, SDL_SCANCODE_C);
            step = 3;
            turns = 0;
            return true;
        case 3: {
            if (w == nullptr || turns < 10) {
                return true;
            }
            // A right click (bound to HideFrames in the demo) on the window closes it.
            const kelp::imagecompo::Point p = uitest::screenPoint(w, 0.5, 0.05);
            pushClick(app, p.x, p.y, SDL_BUTTON_RIGHT);
            step = 4;
            return true;
        }
        default:
            if (w != nullptr) {
                return true;
            }
            rightClickOnlyClosed = !holder.pauseState->isPaused() &&
                                   !holder.userCommands->findCmd("HideFrames")->isRunning();
            return false;
        }
    }));
    // The demo's captions, in the catalogue's Japanese.
    EXPECT_EQ(tabs, (std::vector<std::string>{kelp::utf8ToAcp("一般"), kelp::utf8ToAcp("サウンド"),
                                              kelp::utf8ToAcp("キー設定")}));
    EXPECT_EQ(widgets,
              (std::vector<std::string>{"panel_ScreenMode", "panel_HideMouseCursor",
                                        "panel_VisualEffect", "panel_DefaultSaveLoadMethod",
                                        "panel_UserMessageSpeed", "panel_AutoClickWait",
                                        "panel_FastForwardSpeed", "panel_VirtualFontName_msg"}));
    EXPECT_TRUE(preview);
    EXPECT_EQ(audioRows, 2);
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(escapeOnlyClosed);
    EXPECT_TRUE(rightClickOnlyClosed);
}

// Closing the window leaves alone a scenario sound whose id is a sound class's test sound id
// while the class's test button was never pressed; a test sound that the window played stops
// with it.
TEST_F(StartupTest, ClosingTheWindowStopsOnlyTheTestSoundItPlayed) {
    FreshKeyMaps fresh;
    WarArchiveSpec war;
    WarEntrySpec looped = WarEntrySpec::pcm(toneSamples(11025, 1, 11025, 440.0), 1, 11025);
    looped.loopCount = -1;
    war.entries.push_back(looped);
    dir.write("sounds.war", war.build());
    ScenarioSpec spec = configScenario();
    spec.resources = ResourceTableBuilder().entry(
        "loop", "audio", "file-war",
        {{"path", ResourceTableBuilder::Value::of(std::string("sounds.war"))},
         {"arc-index", ResourceTableBuilder::Value::of(0)}});
    // The scenario's music is sound 7 of class 0, the id class 0 also tests with.
    spec.code = Script()
                    .command(272, {arg(0, num(7)), arg(1, num(0)), arg(2, num(0))})
                    .command(60, {arg(0, num(600000))})
                    .end()
                    .build();
    auto cls = [](std::int32_t id, const char* name) {
        return OptionNode::map()
            .add("Id", OptionNode::integer(id))
            .add("Name", OptionNode::string(name))
            .add("TestResource", OptionNode::resource(0))
            .add("TestAudioId", OptionNode::integer(7));
    };
    spec.audioClasses = OptionNode::tuple().add(cls(0, "BGM"));
    const std::string path = writeScenario(spec);
    struct Run {
        bool pressTest;
        bool playingAfter;
    };
    for (const Run& r : {Run{false, true}, Run{true, false}}) {
        SCOPED_TRACE(r.pressTest ? "test pressed" : "test not pressed");
        int step = 0;
        int turns = 0;
        bool playingBefore = false;
        bool playingAfter = !r.playingAfter;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            if (++turns > 3000) {
                ADD_FAILURE() << "stuck at step " << step;
                return false;
            }
            const auto& audio = app.holder().audioManager;
            auto playing = [&] {
                auto sound = audio->findSound(7);
                return sound != nullptr && sound->isPlaying();
            };
            quavensys::ConfigWindowQuaven* w = configWindow(app);
            if (turns % 5 != 0) {
                return true;
            }
            switch (step) {
            case 0:
                if (!PlayerScreen::frameShown(app) || !playing()) {
                    return true;
                }
                playingBefore = true;
                pushKey(app, SDLK_c, SDL_SCANCODE_C);
                step = 1;
                return true;
            case 1:
                if (w == nullptr) {
                    return true;
                }
                clickOn(app, uitest::findById(w, "tab1"));
                step = 2;
                return true;
            case 2:
                if (!w->tabBody()->children()[1]->isVisible()) {
                    return true;
                }
                if (r.pressTest) {
                    clickOn(app, uitest::findById(w, "sound-class0-test"));
                }
                step = 3;
                return true;
            case 3:
                clickOn(app, w->closeButton());
                step = 4;
                return true;
            default:
                if (w != nullptr) {
                    return true;
                }
                playingAfter = playing();
                return false;
            }
        }));
        EXPECT_EQ(step, 4);
        EXPECT_TRUE(playingBefore);
        EXPECT_EQ(playingAfter, r.playingAfter);
    }
}

} // namespace
