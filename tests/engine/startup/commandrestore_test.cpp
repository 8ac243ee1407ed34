// Game state taken or put back while a scenario command runs, end to end in the player: the
// snapshot of a page clear, the scenario's "Rewind", a load from the load window that fails, the
// load window of command 66 while loading is off, and the save files the scenario's options name.

#include "engine/savewiring.h"
#include "engine/startup/startupharness.h"
#include "engine/startup/variableexprs.h"
#include "enginecore/decoder.h"
#include "fixtures/demoscenario.h"
#include "platform/text/codepage.h"
#include "product/saveconfirmwindow.h"
#include "product/saveloadcmds.h"
#include "product/saveslotbutton.h"
#include "product/savewindow.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "services/coveredthumbnail.h"
#include "ui/widgets/textlabel.h"

#include <fstream>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

constexpr const char* kNotKept = "The game state could not be kept for saving.";

// The system variable "b" (member 0 of the system record).
std::int32_t systemVariable(const nov::ComponentHolder& holder) {
    drovm::Object* system = holder.variables->systemRoot();
    const auto& type = static_cast<const drovm::RecordType&>(*system->type());
    drovm::ElementRef ref;
    ref.reset(system, static_cast<std::int32_t>(type.memberOffset(0)), type.memberType(0).get());
    std::int32_t value = 0;
    std::memcpy(&value, ref.elementInt32(), sizeof value);
    return value;
}

Expr addToA(std::int32_t v) {
    return Expr()
        .presetMember(0, 0)
        .presetMember(0, 0)
        .loadI32()
        .pushI32(v)
        .addI32()
        .storeI32()
        .halt();
}

void pushMove(nov::AppBase& app, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(playerWindow(app));
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

kelp::imagecompo::Point centreOf(kelp::imagecompo::Component* c) {
    kelp::imagecompo::Point p{c->bounds().width / 2, c->bounds().height / 2};
    for (auto* at = c; at->parent() != nullptr; at = at->parent()) {
        p = at->localToParent(p);
    }
    return p;
}

void pushClickOn(nov::AppBase& app, kelp::imagecompo::Component* c) {
    const auto p = centreOf(c);
    pushMove(app, p.x, p.y);
    pushClick(app, p.x, p.y);
}

void pushQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

std::string boxText(nov::MessageBoxRuxImpl* box) {
    return box != nullptr ? box->label()->text() : std::string();
}

// A page clear with its snapshot keeps the game for saving, and that snapshot stands after the
// clear: the scenario saves it (command 64), and a fresh start with the file goes on with the
// code after the clear, once.
TEST_F(StartupTest, APageClearKeepsTheGameAfterItselfForSaving) {
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    ScenarioSpec spec;
    spec.code = Script()
                    .command(16, {arg(1, addToA(1))})
                    .text("page one")
                    .command(96)
                    .command(538)
                    .command(64, {arg(1, str("clear.sdt"))})
                    .command(16, {arg(1, addToA(10))})
                    .text("page two")
                    .command(96)
                    .end()
                    .build();
    const std::string scenario = writeScenario(spec);
    const std::string saved = dir.file("data/Quaven/Test/clear.sdt");
    std::vector<std::int32_t> firstRun, secondRun;
    {
        ClickWaits waits;
        int turns = 0;
        EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
            clock.advanceMs(2);
            if (++turns > 20000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            if (waits.settled(app)) {
                firstRun.push_back(gameVariable(app.holder()));
                pushClick(app, 320, 200);
            }
            return true;
        }));
    }
    EXPECT_EQ(firstRun, (std::vector<std::int32_t>{1, 11}));
    EXPECT_FALSE(log.debugContains(kNotKept));
    ASSERT_TRUE(std::filesystem::exists(saved));
    {
        ClickWaits waits;
        int turns = 0;
        EXPECT_TRUE(run({"-s", scenario, saved}, [&](nov::AppBase& app) {
            clock.advanceMs(2);
            if (++turns > 20000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            if (waits.settled(app)) {
                secondRun.push_back(gameVariable(app.holder()));
                pushClick(app, 320, 200);
            }
            return true;
        }));
    }
    // Loaded at the clear with "a" 1: the code after it adds 10, and page one is not shown again.
    EXPECT_EQ(secondRun, (std::vector<std::int32_t>{11}));
    EXPECT_FALSE(log.debugContains(kNotKept));
}

// "UserCmdRewind" MaxCount 2, four save points, then the scenario's 176 "Rewind" three times.
// After each save point the code goes to the rewinding part at once when a rewind brought it
// there (system variable "b", which loads do not touch, counts the rewinds); game variable "a"
// holds the number of the last save point passed.
ScenarioSpec rewindScenario() {
    Script script;
    script.command(16, {arg(1, setA(0))});
    for (std::int32_t k = 1; k <= 4; ++k) {
        script.command(71)
            .command(2, {arg(0, bAbove(0)), arg(1, address("rewinding"))})
            .command(16, {arg(1, setA(k))});
    }
    script.label("rewinding")
        .text("r")
        .command(96)
        .command(2, {arg(0, bAbove(2)), arg(1, address("done"))})
        .command(16, {arg(1, addOneToB())})
        .command(176, {arg(0, str("Rewind"))})
        .command(2, {arg(1, address("rewinding"))})
        .label("done")
        .text("done")
        .command(96)
        .end();
    ScenarioSpec spec;
    spec.code = script.build();
    spec.options.emplace_back("UserCmdRewind",
                              OptionNode::map().add("MaxCount", OptionNode::integer(2)));
    return spec;
}

TEST_F(StartupTest, TheScenariosRewindStepsBackOneSavePointAtATime) {
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(rewindScenario());
    struct Seen {
        std::int32_t a;
        std::int32_t b;
        std::size_t history;
    };
    std::vector<Seen> seen;
    std::string reported;
    ClickWaits waits;
    int turns = 0;
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        if (++turns > 40000) {
            ADD_FAILURE() << "stuck";
            return false;
        }
        if (!waits.settled(app)) {
            return true;
        }
        if (nov::MessageBoxRuxImpl* box = openBox(app)) {
            // The report of the empty history is answered first; the wait is counted after it.
            reported = boxText(box);
            pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            waits.turnsInWait = 0;
            --waits.count;
            return true;
        }
        const auto& h = app.holder();
        seen.push_back({gameVariable(h), systemVariable(h), h.save.manager->history().size()});
        pushClick(app, 320, 200);
        return true;
    }));
    // First arrival: "a" 4 with two snapshots kept. The first rewind comes back after the third
    // save point ("a" was 2 there), the second after the second; the third finds no history,
    // says so and changes nothing.
    const std::vector<Seen> expected{{4, 0, 2}, {2, 1, 1}, {1, 2, 0}, {1, 3, 0}, {1, 3, 0}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].a, expected[i].a);
        EXPECT_EQ(seen[i].b, expected[i].b);
        EXPECT_EQ(seen[i].history, expected[i].history);
    }
    EXPECT_EQ(reported,
              kelp::MessageCatalog::translate("Cannot rewind the game. No previous data."));
    EXPECT_FALSE(log.debugContains(kNotKept));
    EXPECT_EQ(exitCode, 0);
}

// Three scenes with a save point and a click wait each; "a" is the scene's number. F7 opens the
// load window.
ScenarioSpec threeScenes() {
    ScenarioSpec spec;
    Script script;
    script.command(65, {arg(0, boolean(true))}).command(67, {arg(0, boolean(true))});
    const char* const texts[] = {"first", "second", "third"};
    for (std::int32_t k = 1; k <= 3; ++k) {
        script.command(16, {arg(1, setA(k))}).text(texts[k - 1]).command(71).command(96);
    }
    spec.code = script.end().build();
    spec.initialKeyMap = OptionNode::tuple().add(OptionNode::string("F7:Scenario.Load"));
    return spec;
}

bool atWait(nov::AppBase& app, const char* message) {
    const auto& h = app.holder();
    return h.decoder->currentCommandId() == 96 &&
           historyBytes(app).rfind(message) != std::string::npos &&
           h.text.clickCmdExecutor->state() == 1;
}

// A slot whose file the load window lists but whose game cannot be loaded (its last bytes are
// gone): the player keeps the game in progress, is told, and plays on.
TEST_F(StartupTest, AFailedLoadFromTheLoadWindowKeepsTheGameInProgress) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string scenario = writeScenario(threeScenes());
    std::string reported;
    std::int32_t aAfterFailure = -1, aAtThird = -1;
    bool windowStayed = false, historyKept = false;
    Steps steps;
    auto& s = steps.steps;
    s.push_back([&](nov::AppBase& app) {
        if (!atWait(app, "first")) {
            return false;
        }
        pushClick(app, 320, 200);
        return true;
    });
    // At the second scene: slot 1 holds this game with its end cut off; F7.
    s.push_back([&](nov::AppBase& app) {
        if (!atWait(app, "second")) {
            return false;
        }
        nov::ContextManager& manager = *app.holder().save.manager;
        const std::string slot = manager.slotFileName(0);
        EXPECT_TRUE(manager.saveFile(slot));
        std::filesystem::resize_file(slot, std::filesystem::file_size(slot) - 3);
        pushKey(app, SDLK_F7, SDL_SCANCODE_F7);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        if (w == nullptr || !w->isVisible()) {
            return false;
        }
        EXPECT_TRUE(w->normalButtons()[0]->hasData());
        pushClickOn(app, w->normalButtons()[0].get());
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        if (w == nullptr || w->pendingConfirmation() == nullptr) {
            return false;
        }
        pushClickOn(app, w->pendingConfirmation()->okButton());
        return true;
    });
    // The report is up over the window; the game is the second scene still.
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        nov::MessageBoxRuxImpl* box = openBox(app);
        if (w == nullptr || box == nullptr) {
            return false;
        }
        reported = boxText(box);
        aAfterFailure = gameVariable(app.holder());
        historyKept = historyBytes(app).rfind("second") != std::string::npos;
        pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        if (openBox(app) != nullptr) {
            return false;
        }
        windowStayed = w != nullptr && w->isOpen();
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
    // Back in the game: a click goes on to the third scene.
    s.push_back([&](nov::AppBase& app) {
        if (app.holder().productSave.load->window() != nullptr || !atWait(app, "second")) {
            return false;
        }
        pushClick(app, 320, 200);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        if (!atWait(app, "third")) {
            return false;
        }
        aAtThird = gameVariable(app.holder());
        return true;
    });
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        return steps(app);
    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_EQ(reported,
              kelp::MessageCatalog::translate("Failed to load game.\nThe game goes on as it was."));
    EXPECT_EQ(aAfterFailure, 2);
    EXPECT_TRUE(historyKept);
    EXPECT_TRUE(windowStayed);
    EXPECT_EQ(aAtThird, 3);
    kelp::rux::resetKeyCommandsForTesting();
}

// Command 66 opens the load window while the scenario keeps loading off: every slot is greyed
// out, and a click on one asks nothing and loads nothing.
TEST_F(StartupTest, TheLoadWindowOfTheScenarioIsGreyedOutWhileLoadingIsOff) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    ScenarioSpec spec;
    spec.code = Script()
                    .command(65, {arg(0, boolean(true))})
                    .command(16, {arg(1, setA(1))})
                    .text("first")
                    .command(71)
                    .command(64, {arg(0, num(0))})
                    .command(96)
                    .command(16, {arg(1, setA(2))})
                    .command(66)
                    .text("second")
                    .command(96)
                    .end()
                    .build();
    const std::string scenario = writeScenario(spec);
    bool slotHasData = false, slotEnabled = true, asked = true;
    std::int32_t aAfterClick = -1;
    Steps steps;
    auto& s = steps.steps;
    s.push_back([&](nov::AppBase& app) {
        if (!atWait(app, "first")) {
            return false;
        }
        pushClick(app, 320, 200);
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        if (w == nullptr || !w->isVisible()) {
            return false;
        }
        slotHasData = w->normalButtons()[0]->hasData();
        slotEnabled = w->normalButtons()[0]->isEnabled();
        pushClickOn(app, w->normalButtons()[0].get());
        return true;
    });
    s.push_back([&](nov::AppBase& app) {
        quavensys::SaveWindow* w = app.holder().productSave.load->window();
        asked = w == nullptr || w->pendingConfirmation() != nullptr || openBox(app) != nullptr;
        aAfterClick = gameVariable(app.holder());
        pushKey(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return true;
    });
    s.push_back([&](nov::AppBase& app) { return atWait(app, "second"); });
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        return steps(app);
    }));
    EXPECT_EQ(steps.next, steps.steps.size());
    EXPECT_TRUE(slotHasData);
    EXPECT_FALSE(slotEnabled);
    EXPECT_FALSE(asked);
    EXPECT_EQ(aAfterClick, 2);
    kelp::rux::resetKeyCommandsForTesting();
}

// Saving enabled, one message, a save point, and a save in slot 0.
auto helloSavedInSlotZero() {
    return Script()
        .command(65, {arg(0, boolean(true))})
        .text("hello")
        .command(71)
        .command(64, {arg(0, num(0))})
        .end()
        .build();
}

// Save folder names from the scenario's options that lead out of the folder are refused for
// their defaults (each with a log line), and thumbnail sizes are kept to what the player reads.
TEST_F(StartupTest, SaveFilesThatTheOptionsNameStayInTheSaveFolder) {
    ScenarioSpec spec;
    spec.code = helloSavedInSlotZero();
    const std::vector<std::pair<const char*, const char*>> names{
        {"SystemContextFileName", "../system.cfg"}, {"SaveOnExitFileName", "../../exit.sdt"},
        {"ContextFileNamePrefixSlot", "../slot"},   {"ContextFileNamePrefixQuick", "sub/quick"},
        {"ContextFileDotExtension", "/.sdt"},
    };
    for (const auto& [option, name] : names) {
        spec.options.emplace_back(option, OptionNode::string(name));
    }
    spec.options.emplace_back("SaveOnExitEnabled", OptionNode::integer(1));
    spec.options.emplace_back("SaveThumbnailSizeX", OptionNode::integer(5000));
    spec.options.emplace_back("SaveThumbnailSizeY", OptionNode::integer(-4));
    std::int32_t width = -1, height = -1;
    std::string quickFile;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (const auto& thumbnail = app.holder().save.thumbnail) {
            width = thumbnail->width();
            height = thumbnail->height();
        }
        quickFile = app.holder().save.manager->quickFileName(0);
        return true;
    }));
    const std::string folder = dir.file("data/Quaven/Test/");
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(quickFile, folder + "quick0.sdt");
    // Everything was written, in the save folder, under the default names; the slot file reads.
    for (const char* name : {"persists.cfg", "onexit.sdt", "slot000.sdt"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::exists(folder + name));
    }
    std::vector<std::string> inData;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("data"))) {
        if (entry.is_regular_file()) {
            inData.push_back(entry.path().lexically_relative(dir.file("data")).string());
        }
    }
    std::sort(inData.begin(), inData.end());
    EXPECT_EQ(inData,
              (std::vector<std::string>{"Quaven/Test/onexit.sdt", "Quaven/Test/persists.cfg",
                                        "Quaven/Test/slot000.sdt", "Quaven/Test/user.log"}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("system.cfg")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("exit.sdt")));
    for (const auto& [option, name] : names) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(log.debugContains(std::string("The option ") + option));
    }
    EXPECT_TRUE(log.debugContains("The option SaveThumbnailSizeX (5000)"));
    EXPECT_TRUE(log.debugContains("The option SaveThumbnailSizeY (-4)"));
}

// The save file names that the scenario's options give: an empty prefix or extension is kept,
// an empty exit name means no save on exit, an empty system file name is the default; names
// with a separator, "." and "..", and absolute names are refused for the default, and so is an
// empty prefix that leaves the only quick file no name at all.
TEST_F(StartupTest, SaveFileNamesFollowTheScenarioOptions) {
    struct Names {
        std::string extension = ".sdt";
        std::string slot = "slot000.sdt";
        std::string quick = "quick0.sdt";
        std::string exit = "onexit.sdt";
        std::string system = "persists.cfg";
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> options;
        Names expected;
        std::int32_t saveOnExit = 1;
        std::optional<std::int32_t> quickFiles; // "ContextMaxRecentFilesQuick"
        bool emptyQuickNameRefused = false;
    };
    auto with = [](auto change) {
        Names n;
        change(n);
        return n;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, Names{}},
        {"empty extension", {{"ContextFileDotExtension", ""}}, with([](Names& n) {
             n.extension = "";
             n.slot = "slot000";
             n.quick = "quick0";
             n.exit = "onexit";
         })},
        {"own extension", {{"ContextFileDotExtension", ".dat"}}, with([](Names& n) {
             n.extension = ".dat";
             n.slot = "slot000.dat";
             n.quick = "quick0.dat";
             n.exit = "onexit.dat";
         })},
        {"empty prefixes",
         {{"ContextFileNamePrefixSlot", ""}, {"ContextFileNamePrefixQuick", ""}},
         with([](Names& n) {
             n.slot = "000.sdt";
             n.quick = "0.sdt";
         })},
        {"empty quick prefix and extension",
         {{"ContextFileNamePrefixQuick", ""}, {"ContextFileDotExtension", ""}},
         with([](Names& n) {
             n.extension = "";
             n.slot = "slot000";
             n.quick = "0";
             n.exit = "onexit";
         })},
        {"empty quick prefix and extension, one quick file",
         {{"ContextFileNamePrefixQuick", ""}, {"ContextFileDotExtension", ""}},
         with([](Names& n) {
             n.extension = "";
             n.slot = "slot000";
             n.quick = "quick";
             n.exit = "onexit";
         }),
         1, 1, true},
        {"empty quick prefix, one quick file",
         {{"ContextFileNamePrefixQuick", ""}},
         with([](Names& n) { n.quick = ".sdt"; }),
         1, 1},
        {"empty exit name", {{"SaveOnExitFileName", ""}}, with([](Names& n) { n.exit = ""; })},
        {"own exit name", {{"SaveOnExitFileName", "last.sav"}}, with([](Names& n) {
             n.exit = "last.sav";
         })},
        {"exit save off",
         {{"SaveOnExitFileName", "last.sav"}},
         with([](Names& n) { n.exit = ""; }),
         0},
        {"empty system name", {{"SystemContextFileName", ""}}, Names{}},
        {"own system name", {{"SystemContextFileName", "system.dat"}}, with([](Names& n) {
             n.system = "system.dat";
         })},
        {"refused names",
         {{"ContextFileDotExtension", "."},
          {"ContextFileNamePrefixSlot", ".."},
          {"ContextFileNamePrefixQuick", "a/b"},
          {"SaveOnExitFileName", "/tmp/exit.sdt"},
          {"SystemContextFileName", "a\\b"}},
         Names{}},
        {"refused drive names",
         {{"SaveOnExitFileName", "C:exit.sdt"}, {"ContextFileDotExtension", "..\\x"}},
         Names{}},
    };
    auto emptyQuickNameLines = [&] {
        const auto lines = log.debugLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("The option ContextFileNamePrefixQuick (\"\")") != std::string::npos;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioSpec spec;
        for (const auto& [option, text] : c.options) {
            spec.options.emplace_back(option, OptionNode::string(text));
        }
        spec.options.emplace_back("SaveOnExitEnabled", OptionNode::integer(c.saveOnExit));
        if (c.quickFiles) {
            spec.options.emplace_back("ContextMaxRecentFilesQuick",
                                      OptionNode::integer(*c.quickFiles));
        }
        const auto linesBefore = emptyQuickNameLines();
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(writeScenario(spec), "nov5", 34, 2));
        nov::setupContextManager(holder);
        const nov::ContextManager& manager = *holder.save.manager;
        EXPECT_EQ(holder.contextFileExtension(), c.expected.extension);
        EXPECT_EQ(manager.fileExtension(), c.expected.extension);
        EXPECT_EQ(manager.slotFileName(0), manager.makePath(c.expected.slot));
        EXPECT_EQ(manager.quickFileName(0), manager.makePath(c.expected.quick));
        EXPECT_EQ(nov::saveOnExitFileName(holder), c.expected.exit);
        EXPECT_EQ(nov::systemContextFileName(holder.reader.get()), c.expected.system);
        EXPECT_EQ(emptyQuickNameLines() - linesBefore, c.emptyQuickNameRefused ? 1 : 0);
    }
}

// A quick file never takes the name of another save file: a prefix that gives the only quick
// file no name, or that makes one file of the rotation a slot's file, the system file or the
// save on exit, is refused for the default with a log line; names next to those are kept.
TEST_F(StartupTest, QuickFileNamesNeverTakeAnotherSaveFilesName) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> options;
        std::int32_t quickFiles; // "ContextMaxRecentFilesQuick"
        const char* firstQuickFile;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a plain name", {{"ContextFileNamePrefixQuick", "save"}}, 3, "save0.sdt", false},
        {"no name at all",
         {{"ContextFileNamePrefixQuick", ""}, {"ContextFileDotExtension", ""}},
         1,
         "quick",
         true},
        {"a slot's name", {{"ContextFileNamePrefixQuick", "slot001"}}, 1, "quick.sdt", true},
        {"slot names late in the rotation",
         {{"ContextFileNamePrefixQuick", "slot"}},
         101,
         "quick0.sdt",
         true},
        {"two digits are no slot's name",
         {{"ContextFileNamePrefixQuick", "slot"}},
         100,
         "slot0.sdt",
         false},
        {"a zero after the slot prefix",
         {{"ContextFileNamePrefixQuick", "slot0"}},
         11,
         "quick0.sdt",
         true},
        {"a zero after the slot prefix, ten files",
         {{"ContextFileNamePrefixQuick", "slot0"}},
         10,
         "slot00.sdt",
         false},
        {"a slot prefix that goes on in digits",
         {{"ContextFileNamePrefixSlot", "save12"}, {"ContextFileNamePrefixQuick", "save"}},
         12001,
         "quick0.sdt",
         true},
        {"the system file's name",
         {{"ContextFileNamePrefixQuick", "persists"}, {"ContextFileDotExtension", ".cfg"}},
         1,
         "quick.cfg",
         true},
        {"the scenario's own system file in the rotation",
         {{"ContextFileNamePrefixQuick", "sys"}, {"SystemContextFileName", "sys3.sdt"}},
         4,
         "quick0.sdt",
         true},
        {"past the end of the rotation",
         {{"ContextFileNamePrefixQuick", "sys"}, {"SystemContextFileName", "sys3.sdt"}},
         3,
         "sys0.sdt",
         false},
        {"the save on exit's name",
         {{"ContextFileNamePrefixQuick", "last"}, {"SaveOnExitFileName", "last.sdt"}},
         1,
         "quick.sdt",
         true},
    };
    auto refusals = [&] {
        const auto lines = log.debugLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("The option ContextFileNamePrefixQuick (") != std::string::npos;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioSpec spec;
        for (const auto& [option, text] : c.options) {
            spec.options.emplace_back(option, OptionNode::string(text));
        }
        spec.options.emplace_back("SaveOnExitEnabled", OptionNode::integer(1));
        spec.options.emplace_back("ContextMaxRecentFilesQuick", OptionNode::integer(c.quickFiles));
        const auto before = refusals();
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(writeScenario(spec), "nov5", 34, 2));
        nov::setupContextManager(holder);
        const nov::ContextManager& manager = *holder.save.manager;
        EXPECT_EQ(manager.quickFileName(0), manager.makePath(c.firstQuickFile));
        EXPECT_EQ(refusals() - before, c.refused ? 1 : 0);
        const std::string system =
            manager.makePath(nov::systemContextFileName(holder.reader.get()));
        const std::string exit = manager.makePath(nov::saveOnExitFileName(holder));
        for (std::int32_t n = 0; n < manager.quickFileCount(); ++n) {
            const std::string quick = manager.quickFileName(n);
            ASSERT_NE(quick, system) << n;
            ASSERT_NE(quick, exit) << n;
        }
    }
}

// A scenario that names its save files with no prefix and no extension and asks for no save on
// exit: the slot file has the bare number for its name and the next start finds it, the system
// context keeps its default name, and nothing is saved at exit.
TEST_F(StartupTest, EmptyOptionNamesKeepTheirMeaningInThePlayer) {
    ScenarioSpec spec;
    spec.code = helloSavedInSlotZero();
    for (const char* option :
         {"ContextFileNamePrefixSlot", "ContextFileNamePrefixQuick", "ContextFileDotExtension",
          "SaveOnExitFileName", "SystemContextFileName"}) {
        spec.options.emplace_back(option, OptionNode::string(""));
    }
    spec.options.emplace_back("SaveOnExitEnabled", OptionNode::integer(1));
    const std::string scenario = writeScenario(spec);
    EXPECT_TRUE(run({"-s", scenario}));
    std::vector<std::string> inData;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("data"))) {
        if (entry.is_regular_file()) {
            inData.push_back(entry.path().lexically_relative(dir.file("data")).string());
        }
    }
    std::sort(inData.begin(), inData.end());
    EXPECT_EQ(inData, (std::vector<std::string>{"Quaven/Test/000", "Quaven/Test/persists.cfg",
                                                "Quaven/Test/user.log"}));
    EXPECT_FALSE(log.debugContains("The option ")) << "no name is refused";

    // The next start finds the slot file under the same name and reads it.
    bool found = false;
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        nov::ContextManager& manager = *app.holder().save.manager;
        found = manager.slotFileName(0) == dir.file("data/Quaven/Test/000") &&
                manager.readFileSummaries(manager.slotFileName(0), nullptr) != nullptr;
        return false;
    }));
    EXPECT_TRUE(found);
}

// What a save killed between its write and its rename left in the save folder goes at the
// next start; files of other names stay.
TEST_F(StartupTest, LeftoversOfAKilledSaveGoAtTheNextStart) {
    const std::string folder = dir.file("data/Quaven/Test/");
    std::filesystem::create_directories(folder);
    const std::vector<std::pair<std::string, bool>> files{
        {"slot003.sdt.tmp.Ab12Cd", true},  {"quick4.sdt.tmp.zzzzzz", true},
        {"persists.cfg.tmp.000000", true}, {"onexit.sdt.tmp.q1w2e3", true},
        {"notes.txt.tmp.abcdef", false},   {"slot003.sdt", false},
    };
    for (const auto& [name, removed] : files) {
        std::ofstream(folder + name) << "partial";
    }
    ScenarioSpec spec;
    std::vector<bool> existAtStart;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase&) {
        if (existAtStart.empty()) {
            for (const auto& [name, removed] : files) {
                existAtStart.push_back(std::filesystem::exists(folder + name));
            }
        }
        return true;
    }));
    ASSERT_EQ(existAtStart.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        EXPECT_EQ(existAtStart[i], !files[i].second);
    }
}

// The demo saves on exit: a reader who quits mid-scene finds the place in the load window's
// exit slot and comes back to it. No page clear of the demo fails to keep the game.
TEST_F(StartupTest, TheDemoSavesOnExitAndItsLoadWindowOffersThePlace) {
    kelp::rux::resetKeyCommandsForTesting();
    const std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    const std::string hillAcp = kelp::utf8ToAcp("丘の上から町が見えました。");
    std::string exitFile;
    {
        int turns = 0;
        bool quitting = false;
        DemoPlayer player;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            if (++turns > 40000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            exitFile = app.holder().save.manager->makePath("onexit.sdt");
            if (quitting) {
                return true;
            }
            if (historyBytes(app).find(hillAcp) != std::string::npos &&
                app.holder().text.clickCmdExecutor->state() == 1) {
                pushQuit();
                quitting = true;
                return true;
            }
            return player.turn(app);
        }));
        EXPECT_GT(player.clicks, 0);
    }
    EXPECT_FALSE(log.debugContains(kNotKept));
    ASSERT_TRUE(std::filesystem::exists(exitFile)) << exitFile;

    bool exitSlotFilled = false, loaded = false;
    {
        enum class Step { Greeting, Opened, Special, Confirm, Loaded } step = Step::Greeting;
        int turns = 0;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            if (++turns > 40000) {
                ADD_FAILURE() << "stuck";
                return false;
            }
            auto& load = app.holder().productSave.load;
            const auto& click = app.holder().text.clickCmdExecutor;
            quavensys::SaveWindow* w = load->window();
            switch (step) {
            case Step::Greeting:
                if (click && click->state() == 1 && turns % 20 == 0) {
                    pushKey(app, SDLK_l, SDL_SCANCODE_L);
                    step = Step::Opened;
                }
                return true;
            case Step::Opened:
                if (w == nullptr || turns % 20 != 0) {
                    return true;
                }
                pushClickOn(app, w->pageGroup()->buttons()[0].get()); // the special page
                step = Step::Special;
                return true;
            case Step::Special:
                if (w == nullptr || w->currentPage() != quavensys::SaveWindow::kSpecialPage ||
                    turns % 20 != 0) {
                    return true;
                }
                exitSlotFilled =
                    w->specialButtons()[1]->hasData() && w->specialButtons()[1]->isEnabled();
                if (!exitSlotFilled) {
                    return false;
                }
                pushClickOn(app, w->specialButtons()[1].get());
                step = Step::Confirm;
                return true;
            case Step::Confirm:
                if (w == nullptr || w->pendingConfirmation() == nullptr || turns % 20 != 0) {
                    return true;
                }
                pushKey(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                step = Step::Loaded;
                return true;
            case Step::Loaded:
                if (w != nullptr || !click || click->state() != 1 || turns % 20 != 0) {
                    return true;
                }
                loaded = historyBytes(app).find(hillAcp) != std::string::npos;
                return false;
            }
            return false;
        }));
    }
    EXPECT_TRUE(exitSlotFilled);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(log.debugContains(kNotKept));
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
