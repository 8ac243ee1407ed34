// Start-up of the player: the command line, the scenario checks and their messages, the user
// log, the wiring, the first run of the code and the end of the program when the code ends.

#include "engine/startup/playerprocess.h"
#include "engine/startup/startupharness.h"
#include "layers/imagefilter.h"
#include "layers/imagelayerbase.h"
#include "layers/movielayer.h"
#include "lsansuppressions.h"
#include "services/usersettingmanager.h"
#include "support/decodedframes.h"

#if defined(QUAVEN_LEAK_CHECKED)
#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

TEST_F(StartupTest, AScenarioRunsToItsEndAndTheProgramExitsZero) {
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(60, {arg(0, num(1000))}).end().build();
    std::string path = writeScenario(spec);
    auto start = std::chrono::steady_clock::now();
    std::string history;
    EXPECT_TRUE(run({"--log-level", "UserLog:4", "-s", path}, [&](nov::AppBase& app) {
        history = historyBytes(app);
        return true;
    }));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    // (Only a guard against a wait that never ends: a busy machine may be slow.)
    EXPECT_LT(elapsed, std::chrono::seconds(120));
    EXPECT_TRUE(log.boxes().empty());
    // The text went to the text area, which keeps it in the history.
    EXPECT_NE(history.find("hello"), std::string::npos);
}

TEST_F(StartupTest, EveryEndOfTheCodeEndsTheProgram) {
    for (const std::string& code :
         {Script().command(1).text("never").build(), Script().text("off the end").build(),
          Script().command(4).build()}) {
        ScenarioSpec spec;
        spec.code = code;
        EXPECT_TRUE(run({"-s", writeScenario(spec)}));
        EXPECT_EQ(exitCode, 0);
    }
    EXPECT_TRUE(log.boxes().empty());
}

TEST_F(StartupTest, ScenariosThatCannotRunAreReported) {
    struct Case {
        const char* name;
        ScenarioSpec spec;
        std::string message;
    };
    auto with = [](auto change) {
        ScenarioSpec spec;
        change(spec);
        return spec;
    };
    std::vector<Case> cases = {
        {"system name", with([](ScenarioSpec& s) { s.systemName = "nov4"; }),
         "Unsupported scenario file."},
        {"compatible version", with([](ScenarioSpec& s) { s.compatibleVersion = 33; }),
         "Unsupported scenario file."},
        {"extension version", with([](ScenarioSpec& s) { s.extensionVersion = 3; }),
         "Unsupported scenario file."},
        {"code page", with([](ScenarioSpec& s) { s.codePage = 950; }),
         "Scenario file requires Code Page 950.\nThe current Code Page(ACP) in this computer "
         "is 932."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_FALSE(run({"-s", writeScenario(c.spec)}));
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(capture.boxes(), std::vector<std::string>{c.message});
    }
    // The code page of the machine, or none, is accepted.
    for (std::int32_t codePage : {0, 932}) {
        ScenarioSpec spec;
        spec.codePage = codePage;
        EXPECT_TRUE(run({"-s", writeScenario(spec)}));
    }
}

TEST_F(StartupTest, AMissingScenarioIsNamedInTheMessage) {
    std::string missing = dir.file("none.qel5");
    EXPECT_FALSE(run({"-s", missing}));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(log.boxes(),
              std::vector<std::string>{"Cannot open the scenario file.\n[" + missing + "]"});

    // "-s" as the last argument leaves an empty path.
    LogCapture capture;
    EXPECT_FALSE(run({"-s"}));
    EXPECT_EQ(scenarioPath, "");
    EXPECT_EQ(capture.boxes(), std::vector<std::string>{"Cannot open the scenario file.\n[]"});
}

TEST_F(StartupTest, AScenarioThatIsNoRegularFileFailsAtOnce) {
    const std::string fifo = dir.file("pipe.qel5");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.qel5");
    std::filesystem::create_directory(folder);
    for (const std::string& path : {fifo, folder}) {
        LogCapture capture;
        // A start that waits on the FIFO ends the test program here.
        ::alarm(10);
        EXPECT_FALSE(run({"-s", path}));
        ::alarm(0);
        EXPECT_EQ(capture.boxes(),
                  std::vector<std::string>{"Cannot open the scenario file.\n[" + path + "]"});
    }
}

TEST_F(StartupTest, ABareScenarioArgumentDoesNotReplaceTheDefault) {
    std::string path = writeScenario(ScenarioSpec{});
    std::string defaultPath = nov::AppBase::getDefaultScenarioPath();
    ASSERT_NE(defaultPath, "");
    EXPECT_EQ(defaultPath.substr(defaultPath.size() - 13), "quaven01.chs5");

    // The test program's directory has no default scenario: the start fails on it.
    EXPECT_FALSE(run({path, "other.QEL5", "style.rssl", "-r", "--directdraw", "-zz", ""}));
    EXPECT_EQ(scenarioPath, defaultPath);
    EXPECT_EQ(styleSheetPath, "style.rssl");
    EXPECT_TRUE(reload);
    EXPECT_EQ(otherArguments, (std::vector<std::string>{"quaven", "other.QEL5"}));

    EXPECT_TRUE(run({"-s", path, "-k", "given.rssl"}));
    EXPECT_EQ(scenarioPath, path);
    EXPECT_EQ(styleSheetPath, "given.rssl");
}

TEST_F(StartupTest, LogLevelsFromTheCommandLine) {
    std::vector<nov::AppBase::PendingLogLevel> pending;
    for (const char* ignored : {"UserLog:0", "UserLog:7", "UserLog", "UserLog:x"}) {
        nov::AppBase::parseLogLevelOption(ignored, pending);
    }
    EXPECT_TRUE(pending.empty());
    nov::AppBase::parseLogLevelOption("Nowhere:3", pending);
    nov::AppBase::parseLogLevelOption("UserLog:5", pending);
    nov::AppBase::parseLogLevelOption("DebugString:4", pending); // exists: set at once
    EXPECT_EQ(pending,
              (std::vector<nov::AppBase::PendingLogLevel>{{"Nowhere", 3}, {"UserLog", 5}}));
    kelp::openUserLog(dir.file("user.log"));
    nov::AppBase::applyPendingLogLevels(pending);
    EXPECT_EQ(pending, (std::vector<nov::AppBase::PendingLogLevel>{{"Nowhere", 3}}));
}

TEST_F(StartupTest, MissingRuntimeFilesAskWhetherToGoOn) {
    dir.write("data/present.dat", "x");
    ScenarioSpec spec;
    spec.runtimeFiles = {"data/present.dat", "data/absent.dat", "data"};
    std::string path = writeScenario(spec);
    std::vector<std::string> asked;
    nov::setRuntimeFileCheckPromptForTesting([&](const std::vector<std::string>& missing) {
        asked = missing;
        return false;
    });
    EXPECT_FALSE(run({"-s", path}));
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(asked.size(), 2u) << "a directory counts as missing";
    EXPECT_EQ(asked[0], "data/absent.dat (" + dir.file("data/absent.dat") + ")");
    EXPECT_EQ(asked[1].substr(0, 6), "data (");

    nov::setRuntimeFileCheckPromptForTesting([](const std::vector<std::string>&) { return true; });
    EXPECT_TRUE(run({"-s", path}));
}

TEST_F(StartupTest, TheCheckerWindowListsMissingFilesSortedAndAbortStops) {
    ScenarioSpec spec;
    spec.runtimeFiles = {"zeta.dat", "alpha.dat"};
    std::string path = writeScenario(spec);
    // The dialog's default button ("Abort", what Enter chooses) and its cancel id (Escape, the
    // close box) stop the start-up; "Continue" goes on.
    for (const int pressed : {nov::kDialogIdCancel, nov::kDialogIdOk}) {
        std::vector<std::string> listed;
        std::string defaultButton;
        auto previous = nov::setModalDialogRunnerForTesting(
            [&](const nov::DialogTemplate& dialog, const nov::DialogProcedure& procedure,
                std::intptr_t creationValue) {
                for (const nov::DialogControl& c : dialog.controls) {
                    if ((c.style & nov::kStyleButtonTypeMask) == nov::kStyleDefaultPushButton) {
                        defaultButton = c.text;
                    }
                }
                nov::MemoryDialogWindow window(dialog);
                window.send(procedure, nov::kDialogInitMessage, 0, creationValue);
                listed = window.findListBox(nov::RuntimeFileCheckerWindow::kListId)->items();
                window.send(procedure, nov::kDialogCommandMessage,
                            static_cast<std::uintptr_t>(pressed), 0);
                return window.result();
            });
        EXPECT_EQ(run({"-s", path}), pressed == nov::kDialogIdOk) << pressed;
        nov::setModalDialogRunnerForTesting(std::move(previous));
        EXPECT_EQ(defaultButton, "Abort");
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].substr(0, 10), "alpha.dat ");
        EXPECT_EQ(listed[1].substr(0, 9), "zeta.dat ");
    }
}

TEST_F(StartupTest, TheStyleSheetComesFromTheCommandLineElseTheBuiltInSheet) {
    const std::string scenario = writeScenario(ScenarioSpec());
    auto width = [](const char* type, const char* className) {
        kelp::rux::UIComponentWithBG component(nullptr, "", className, type);
        return kelp::rux::getLayoutPropertyValue(&component, "width",
                                                 kelp::rux::LayoutProperty::none());
    };
    // The built-in sheet when none is named; the default key bindings in every case.
    EXPECT_TRUE(run({"-s", scenario}));
    EXPECT_TRUE(sheetBoxes.empty());
    EXPECT_EQ(width("Frame", "nov-msghist"), kelp::rux::LayoutProperty::pixels(800));
    EXPECT_TRUE(kelp::rux::defaultKeyCommandMap().getBindings("Basic.Escape"));

    const std::string sample = dir.write("sample.rssl", sampleStyleSheet());
    EXPECT_TRUE(run({"-s", scenario, "-k", sample}));
    EXPECT_TRUE(sheetBoxes.empty());
    EXPECT_EQ(width("Panel", ""), kelp::rux::LayoutProperty::pixels(120));
    EXPECT_EQ(width("Frame", "nov-msghist"), kelp::rux::LayoutProperty::none());

    // A broken sheet named as a bare argument, and a missing one: a box, then the built-in
    // sheet; the start-up goes on.
    const std::string broken = dir.write("broken.rssl", brokenStyleSheet());
    EXPECT_TRUE(run({"-s", scenario, broken}));
    ASSERT_EQ(sheetBoxes.size(), 1u);
    EXPECT_EQ(sheetBoxes[0], "Rssl parse error.\nsyntax error.\nline   : 3\ncolumn : 22\n");
    EXPECT_EQ(width("Panel", ""), kelp::rux::LayoutProperty::none());
    EXPECT_EQ(width("Frame", "nov-msghist"), kelp::rux::LayoutProperty::pixels(800));

    sheetBoxes.clear();
    EXPECT_TRUE(run({"-s", scenario, "-k", dir.file("missing.rssl")}));
    EXPECT_EQ(sheetBoxes, std::vector<std::string>{"Cannot open the rssl file. '" +
                                                   dir.file("missing.rssl") + "'"});
    EXPECT_EQ(width("Frame", "nov-msghist"), kelp::rux::LayoutProperty::pixels(800));
}

// Under SDL's dummy video driver a style sheet's error shows no box, with a display set or not
// (SDL's X11 box, which a set DISPLAY selects, crashed there without SDL's X11 driver): its text
// goes to the log. SDL shows that box from a process it forks, so a run that forks nothing has
// shown none. (Without a session bus, D-Bus would fork to start one for the display when SDL
// starts: the run gets an address where no bus answers.)
TEST_F(StartupTest, UnderTheDummyDriverAStyleSheetErrorGoesToTheLogNotToABox) {
    static std::atomic<int> forks{0};
    static std::once_flag counting;
    std::call_once(counting, [] { ::pthread_atfork([] { ++forks; }, nullptr, nullptr); });
    nov::setStyleSheetMessageBoxForTesting(nullptr); // the player's own box (TearDown restores)
    const char* display = std::getenv("DISPLAY");
    const std::string ownDisplay = display != nullptr ? display : "";
    if (ownDisplay.empty()) {
        ::setenv("DISPLAY", ":99", 1); // any name: SDL's box would try it
    }
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> ownBus =
        bus != nullptr ? std::optional<std::string>(bus) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str(), 1);
    ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    const std::string scenario = writeScenario(ScenarioSpec());
    const std::string broken = dir.write("broken.rssl", brokenStyleSheet());
    const int forksBefore = forks.load();
    EXPECT_TRUE(run({"-s", scenario, broken}));
    EXPECT_EQ(forks.load(), forksBefore) << "a box was shown";
    EXPECT_TRUE(log.debugContains("Rssl parse error.\nsyntax error.\nline   : 3\ncolumn : 22"));
    EXPECT_TRUE(sheetBoxes.empty());
    if (ownDisplay.empty()) {
        ::unsetenv("DISPLAY");
    }
    if (ownBus) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ownBus->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST_F(StartupTest, TheWiringRegistersTheCoreCommands) {
    nov::ComponentHolder holder;
    ASSERT_TRUE(holder.openScenario(writeScenario(ScenarioSpec{}), "nov5", 34, 2));
    EXPECT_EQ(holder.contextFileExtension(), ".sdt");
    EXPECT_EQ(holder.contextDirectory(), dir.file("data/Quaven/Test/"));
    ASSERT_TRUE(holder.wireComponents());
    std::set<std::int32_t> ids;
    for (std::int32_t id = 0; id < 1024; ++id) {
        if (holder.decoder->findExecutor(id) != nullptr) {
            ids.insert(id);
        }
    }
    std::set<std::int32_t> expected;
    for (auto [first, last] :
         {std::pair{1, 7}, {16, 24},   {26, 29},   {48, 50},   {52, 53},   {56, 60},   {64, 71},
          {136, 137},      {160, 168}, {192, 194}, {196, 197}, {224, 231}, {240, 242}, {272, 281},
          {288, 292},      {304, 305}, {368, 372}, {384, 385}, {387, 397}, {400, 401}, {404, 405},
          {432, 435},      {448, 450}, {464, 468}, {480, 481}}) {
        for (std::int32_t id = first; id <= last; ++id) {
            expected.insert(id);
        }
    }
    expected.insert(184); // a user setting into variables
    // Frame hiding, auto click and the user commands; user layer attributes, audio layers,
    // user-command buttons, layer cursors.
    for (std::int32_t id :
         {80, 81, 82, 104, 105, 106, 176, 177, 188, 189, 256, 257, 320, 321, 416, 417}) {
        expected.insert(id);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(holder.decoder->defaultExecutor(), holder.textCmdExecutor.get());
    EXPECT_TRUE(holder.wiringComplete);
    EXPECT_EQ(holder.decoder->state(), nov::Decoder::kEnded);
    // Camera 0 shows the plane z = 0 of the screen at one pixel per unit.
    ASSERT_TRUE(holder.cameras);
    auto camera = holder.cameras->findCamera(0);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->viewWidth, 640);
    EXPECT_EQ(camera->viewHeight, 480);
}

// A repeating 10 ms timer drives the event loop: its handler counts in a variable and ends the
// loop at five; the code after the loop checks the count, and the program ends normally.
TEST_F(StartupTest, ARepeatingTimerDrivesTheEventLoopToItsEnd) {
    auto counter = [] { return Expr().presetMember(0, 0); };
    Expr countToFive = counter()
                           .presetMember(0, 0)
                           .loadI32()
                           .pushI32(1)
                           .addI32()
                           .storeI32()
                           .presetMember(0, 0)
                           .loadI32()
                           .pushI32(5)
                           .geI32()
                           .halt();
    Expr notFive = counter().loadI32().pushI32(5).neI32().halt();
    ScenarioSpec spec;
    spec.code = Script()
                    .command(465, {arg(0, num(1)), arg(1, num(10)), arg(2, num(10))})
                    .command(464, {arg(1, address("handler")), arg(3, num(1))})
                    .command(467, {arg(0, num(1))})
                    .command(432)
                    .command(2, {arg(0, notFive), arg(1, address("wrong"))})
                    .text("the timer was handled five times")
                    .command(1)
                    .label("wrong")
                    .text("wrong count")
                    .command(1)
                    .label("handler")
                    .command(433, {arg(0, countToFive)})
                    .command(4)
                    .build();
    std::string path = writeScenario(spec);
    auto start = std::chrono::steady_clock::now();
    std::string text;
    EXPECT_TRUE(run({"--log-level", "UserLog:4", "-s", path}, [&](nov::AppBase& app) {
        text = historyBytes(app);
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(log.boxes().empty());
    EXPECT_NE(text.find("the timer was handled five times"), std::string::npos);
    EXPECT_EQ(text.find("wrong count"), std::string::npos);
}

TEST_F(StartupTest, TheAudioWiringReadsTheSoundClasses) {
    auto cls = [](std::int32_t id, std::optional<std::int32_t> parent, const char* name) {
        OptionNode node = OptionNode::map().add("Id", OptionNode::integer(id));
        if (parent) {
            node.add("Parent", OptionNode::integer(*parent));
        }
        if (name != nullptr) {
            node.add("Name", OptionNode::string(name));
        }
        return node;
    };
    ScenarioSpec spec;
    spec.audioClasses = OptionNode::tuple()
                            .add(cls(3, 0, "BGM"))
                            .add(cls(2, 5, nullptr))
                            .add(cls(25, std::nullopt, "Nothing"))
                            .add(cls(1, 3, "Voice"))
                            .add(cls(0, 1, "Cycle"));
    nov::ComponentHolder holder;
    ASSERT_TRUE(holder.openScenario(writeScenario(spec), "nov5", 34, 2));
    ASSERT_TRUE(holder.wireComponents());
    ASSERT_TRUE(holder.audioManager);
    EXPECT_EQ(holder.audioManager->player(), holder.audioPlayer);
    EXPECT_EQ(holder.audioPlayer->basePath(), dir.str() + "/");
    EXPECT_EQ(holder.audioManager->getSoundClass(3)->parent, 0);
    EXPECT_EQ(holder.audioManager->getSoundClass(2)->parent, 5) << "no name, still a parent";
    EXPECT_EQ(holder.audioManager->getSoundClass(1)->parent, 3);
    EXPECT_EQ(holder.audioManager->getSoundClass(0)->parent, -1) << "a cycle is refused";
    // The settings of the named classes are in the user settings, in list order.
    std::vector<std::string> names;
    for (const auto& item : holder.userSettings->items()) {
        if (item->getName().rfind("AudioClass", 0) == 0) {
            names.push_back(item->getName());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"AudioClass3Enabled", "AudioClass3Volume",
                                               "AudioClass1Enabled", "AudioClass1Volume",
                                               "AudioClass0Enabled", "AudioClass0Volume"}));
    const auto enabled3 = holder.userSettings->findItem("AudioClass3Enabled");
    const auto volume3 = holder.userSettings->findItem("AudioClass3Volume");
    const auto enabled1 = holder.userSettings->findItem("AudioClass1Enabled");
    EXPECT_EQ(enabled3->getTitle().substr(0, 3), "BGM");

    // The settings view the classes.
    volume3->setValue(12000);
    EXPECT_EQ(holder.audioManager->getSoundClass(3)->volume, 10000);
    volume3->setValue(4000);
    EXPECT_EQ(volume3->getValue(), 4000);
    enabled1->setValue(0);
    EXPECT_FALSE(holder.audioManager->isClassEnabled(1));
    EXPECT_EQ(enabled1->getValue(), 0);
}

// The stripes of the demo's ground left of the message window: horizontal neighbours whose
// green differs by 8 or more (two stripe edges a row when the ground is sharp).
int groundStripeEdges(const Pixels& back) {
    int edges = 0;
    for (int y = 400; y < 470; ++y) {
        for (int x = 0; x + 1 < 40; ++x) {
            edges += std::abs(int(back.at(x + 1, y)[1]) - int(back.at(x, y)[1])) >= 8 ? 1 : 0;
        }
    }
    return edges;
}

// The reach of box blur filter 1 on layer 10 (0 when the layer has none).
int backgroundBlurReach(nov::AppBase& app) {
    auto* layer = dynamic_cast<nov::ImageLayerBase*>(
        app.holder().layerComponents.layers->findLayer(10).get());
    if (layer == nullptr || layer->filterSequence() == nullptr) {
        return 0;
    }
    for (const auto& entry : layer->filterSequence()->entries()) {
        if (auto* blur = dynamic_cast<nov::imagefilter::BoxBlurFilter*>(entry.filter.get());
            blur != nullptr && entry.filterId == 1) {
            return blur->radiusX();
        }
    }
    return 0;
}

// The demo scenario plays to its end with a player's input: the background comes into focus
// from a box blur, its message window shows the greeting in the frame with a click-wait mark
// after it, the second answer to its question takes the second branch, and the history keeps
// what was shown.
TEST_F(StartupTest, TheDemoScenarioSpeaksBranchesAndEnds) {
    std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    const Script cp932(932);
    struct Seen {
        int framePixels = -1; // the frame's pale border at the window's left edge
        int textInk = -1;     // white glyph pixels in the text rectangle
        int markPixels = -1;  // the click-wait mark's pale yellow
        int groundEdges = -1; // stripe edges of the ground
        int blurReach = -1;   // of the background's blur filter
    };
    std::vector<Seen> seen;
    DemoPlayer player;
    player.atClickWait = [&](nov::AppBase& app, int) {
        const Pixels back = PlayerScreen::backBuffer(app);
        if (back.width != 640 || back.height != 480) {
            ADD_FAILURE() << "no 640x480 back buffer";
            return;
        }
        auto count = [&](int x0, int y0, int x1, int y1, auto&& match) {
            int n = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const std::uint8_t* p = back.at(x, y);
                    n += match(p[2], p[1], p[0]) ? 1 : 0;
                }
            }
            return n;
        };
        Seen s;
        // (composited through the layer's image, the colour may be one step darker)
        s.framePixels = count(41, 360, 42, 430, [](int r, int g, int b) {
            return std::abs(r - 220) <= 2 && std::abs(g - 230) <= 2 && std::abs(b - 250) <= 2;
        });
        s.textInk = count(56, 340, 584, 452,
                          [](int r, int g, int b) { return r >= 250 && g >= 250 && b >= 250; });
        s.markPixels = count(40, 324, 600, 468,
                             [](int r, int g, int b) { return r == 255 && g == 240 && b == 128; });
        s.groundEdges = groundStripeEdges(back);
        s.blurReach = backgroundBlurReach(app);
        seen.push_back(s);
    };
    int blurredFrames = 0; // frames with the ground's stripes smoothed away under a wide blur
    std::string history;
    // The pictures the clip of movie layer 60 stores, from the first turn the layer is there.
    DecodedFrames movieFrames;
    bool watchingMovie = false;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        history = historyBytes(app);
        if (backgroundBlurReach(app) >= 10) {
            const Pixels back = PlayerScreen::backBuffer(app);
            if (back.width == 640 && back.height == 480 && groundStripeEdges(back) == 0) {
                ++blurredFrames;
            }
        }
        const auto& layers = *app.holder().layerComponents.layers;
        if (auto* movie = dynamic_cast<nov::MovieLayer*>(layers.findLayer(60).get());
            movie != nullptr && !watchingMovie && movie->graph()->isOpened()) {
            watchingMovie = movieFrames.watch(*movie->graph());
        }
        return player.turn(app);
    }));
    EXPECT_GT(movieFrames.size(), 20u) << "the demo's clip plays in movie layer 60";
    EXPECT_GT(blurredFrames, 0) << "the background starts blurred";
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(log.boxes().empty());
    EXPECT_TRUE(sheetBoxes.empty()) << "the built-in style sheet loads for the demo";

    EXPECT_EQ(player.clicks, 2);
    EXPECT_TRUE(player.answered);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.framePixels, 70) << "the frame's border runs down the window's left edge";
        EXPECT_GT(s.textInk, 300) << "the text is shown inside the frame";
        EXPECT_GT(s.markPixels, 20) << "the click-wait mark follows the text";
        EXPECT_EQ(s.blurReach, 0) << "the blur is taken away once the background is in focus";
        EXPECT_GE(s.groundEdges, 100) << "the ground's stripes are sharp again";
    }
    EXPECT_NE(history.find(cp932.encodeText("クエイヴン デモへようこそ。")), std::string::npos);
    EXPECT_NE(history.find(cp932.encodeText("どちらの道を行きますか？")), std::string::npos);
    EXPECT_NE(history.find(cp932.encodeText("丘の上から町が見えました。")), std::string::npos);
    EXPECT_EQ(history.find(cp932.encodeText("森の小道を歩きました。")), std::string::npos)
        << "the first answer's branch is not taken";
    EXPECT_NE(history.find(cp932.encodeText("おわり")), std::string::npos);
}

// The demo played to its end as a user plays it, on the display's own video driver (the X
// server when there is one, as under xvfb-run) with the clicks and keys as SDL events. In a
// sanitizer build the leak checker then looks at the whole process: the third-party libraries
// that SDL and the GL driver load keep allocations (tools/lsan.supp), and nothing of the
// player's may be left.
TEST_F(StartupTest, TheDemoPlaysToItsEndOnTheDisplayAndLeavesNothing) {
    std::optional<ScopedX11VideoDriver> x11;
    if (hasX11Display()) {
        x11.emplace();
    }
#if defined(QUAVEN_LEAK_CHECKED)
    // As the player of a sanitizer build does (main.cpp): the window surface is presented by
    // SDL's software path and renderer, not through the GL driver, whose allocations cannot be
    // traced.
    ScopedEnv software("SDL_FRAMEBUFFER_ACCELERATION", "0");
    ScopedEnv renderer("SDL_RENDER_DRIVER", "software");
#endif
    std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    DemoPlayer player;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) { return player.turn(app); }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.clicks, 2);
    EXPECT_TRUE(player.answered);
    EXPECT_TRUE(log.boxes().empty());
    if (x11) {
        SDL_Quit(); // later tests start SDL on their own driver
    }
#if defined(QUAVEN_LEAK_CHECKED)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak checker reported leaks";
#endif
}

// The main window shows the screen's back buffer: black while nothing is drawn, and whatever
// the back buffer holds once the component tree has it presented again.
TEST_F(StartupTest, TheWindowShowsTheBackBuffer) {
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    int checkpoints = 0;
    auto pattern = [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y)};
    };
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (!PlayerScreen::frameShown(app)) {
            return true;
        }
        const Pixels back = PlayerScreen::backBuffer(app);
        const Pixels shown = PlayerScreen::window(app);
        EXPECT_EQ(back.width, 640);
        EXPECT_EQ(back.height, 480);
        EXPECT_EQ(shown.width, 640);
        EXPECT_EQ(shown.height, 480);
        if (back.width != 640 || shown.width != 640) {
            return false;
        }
        if (++checkpoints == 1) {
            EXPECT_EQ(back.countNot(0, 0, 0), 0);
            EXPECT_EQ(shown.countNot(0, 0, 0), 0);
            kelp::image::Image& image = *PlayerScreen::of(app)->canvas()->target;
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x) {
                    std::memcpy(image.pixelAddress(x, y), pattern(x, y).data(), 3);
                }
            }
            // The screen area would paint the background over the pattern.
            if (app.holder().effects.screenArea) {
                app.holder().effects.screenArea->setVisible(false);
            }
            app.holder().inputRoot->invalidateRect({0, 0, 640, 480});
            return true;
        }
        EXPECT_EQ(shown.bgr, back.bgr);
        EXPECT_EQ(std::memcmp(shown.at(17, 401), pattern(17, 401).data(), 3), 0);
        return false;
    }));
    EXPECT_EQ(checkpoints, 2);
    EXPECT_TRUE(log.boxes().empty());
}

// The full-screen values of the scenario's settings store reach the screen settings before the
// screen exists: a width without a height is not taken, a stretch method of 0 or more is.
TEST_F(StartupTest, TheFullscreenValuesComeFromTheSettingsStore) {
    const std::string path = writeScenario(ScenarioSpec{});
    {
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(path, "nov5", 34, 2));
        nov::AppSettingsWriter store(holder.reader.get());
        store.writeInt("FullscreenWidth", 1024);
        store.writeInt("FullscreenBits", 32);
        store.writeInt("FullscreenFreq", 75);
        store.writeInt("FullscreenStretchMethod", 3);
    }
    kelp::screen2d::ScreenSettings seen;
    EXPECT_TRUE(run({"-s", path, "--directdraw"}, [&](nov::AppBase&) {
        seen = kelp::screen2d::screenSettings();
        return false;
    }));
    EXPECT_EQ(seen.fullscreenWidth, 0);
    EXPECT_EQ(seen.fullscreenHeight, 0);
    EXPECT_EQ(seen.fullscreenBits, 32);
    EXPECT_EQ(seen.fullscreenFreq, 75);
    EXPECT_EQ(seen.fullscreenStretchMethod, 3);
    EXPECT_TRUE(seen.useDirectDraw);
}

// The player's own start-up on a scenario that shows an image layer and fades the screen out and
// in again, stepped by a fake clock two milliseconds per turn of the main loop: the back buffer
// holds the picture once its layer appears, a darkened picture in the middle of the fade-out,
// black after it, and the picture again after the fade-in.
TEST_F(StartupTest, ImageLayersAndScreenFadesReachTheBackBuffer) {
    std::string red;
    for (int i = 0; i < 32 * 32; ++i) {
        red += std::string("\x00\x00\xff\xff", 4);
    }
    IarWriter iar;
    iar.add(iarBitmap(iar::kArgb, 32, 32, red));
    const std::string pictures = iar.build();
    FILE* f = std::fopen(dir.file("pics.iar").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pictures.data(), 1, pictures.size(), f);
    std::fclose(f);

    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    ScenarioSpec spec;
    spec.resources = ResourceTableBuilder().entry(
        "red", "image", "file-iar",
        {{"path", ResourceTableBuilder::Value::of(std::string("pics.iar"))},
         {"arc-index", ResourceTableBuilder::Value::of(0)}});
    spec.code =
        Script()
            .command(384, {arg(0, num(5)), arg(16, real(0)), arg(17, real(100)), arg(18, real(80))})
            .command(60, {arg(0, num(300))})
            .command(145, {arg(0, num(1000))})
            .command(60, {arg(0, num(300))})
            .command(144, {arg(0, num(600))})
            .command(60, {arg(0, num(2000))})
            .end()
            .build();
    const std::string path = writeScenario(spec);

    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    std::int64_t appeared = -1;
    std::vector<std::string> seen;
    auto elapsedMs = [&] { return std::int64_t(clock.now() / FakeClock::kMs); };
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        Pixels back;
        if (auto f = PlayerScreen::shownFrame(app, back); f != PlayerScreen::Frame::Shown) {
            return f == PlayerScreen::Frame::NotYet;
        }
        const std::uint8_t* p = back.at(110, 90);
        const std::uint8_t* outside = back.at(10, 10);
        const bool isRed = p[2] >= 250 && p[1] <= 5 && p[0] <= 5;
        const bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
        if (appeared < 0) {
            if (isRed) {
                appeared = elapsedMs();
                seen.push_back("appeared");
                EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
                EXPECT_EQ(back.countNot(0, 0, 0), 32 * 32);
            }
            return true;
        }
        const std::int64_t t = elapsedMs() - appeared;
        if (t >= 700 && t <= 900 && seen.size() == 1) {
            seen.push_back("fading");
            EXPECT_GT(p[2], 30) << t;
            EXPECT_LT(p[2], 225) << t;
            EXPECT_LE(p[0], 2);
        } else if (t >= 1400 && t <= 1550 && seen.size() == 2) {
            seen.push_back("faded out");
            EXPECT_TRUE(isBlack) << t;
            EXPECT_EQ(back.countNot(0, 0, 0), 0);
        } else if (t >= 2300 && seen.size() == 3) {
            seen.push_back("faded in");
            EXPECT_TRUE(isRed) << t;
            EXPECT_EQ(back.countNot(0, 0, 0), 32 * 32);
            const nov::LayerManager& layers = *app.holder().layerComponents.layers;
            EXPECT_EQ(layers.countUnprotectedLayers(), 1);
            EXPECT_TRUE(layers.isProtectedLayer(-1));
            EXPECT_TRUE(layers.isProtectedLayer(-3));
            EXPECT_NE(layers.findLayer(-2), nullptr);
            EXPECT_EQ(layers.layerTypeNames(),
                      (std::vector<std::string>{"AdjustmentLayer", "AudioLayer", "Camera3DLayer",
                                                "ColorLayer", "CompositeLayer", "ImageLayer",
                                                "Mesh3DLayer", "MovieLayer", "TextAreaLayer",
                                                "TextLayer", "UserCmdLayer"}));
            const auto* graph = layers.getLayerComponent(-3);
            EXPECT_EQ(graph->parent(), layers.getLayerComponent(-1));
            EXPECT_EQ(graph->z(), 1000);
            EXPECT_EQ(layers.getLayerComponent(-1)->parent(), app.holder().inputRoot.get());
            return false;
        }
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"appeared", "fading", "faded out", "faded in"}));
    EXPECT_TRUE(log.boxes().empty());
}

// A picture layer of the graph commands, a colour layer on it and a layer animation that moves
// the colour layer, stepped by a fake clock two milliseconds per turn: the box appears at its
// start, is half-way after half the time and stays at its end.
TEST_F(StartupTest, GraphPicturesColourLayersAndAnimationsReachTheBackBuffer) {
    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    ScenarioSpec spec;
    spec.code =
        Script()
            .command(161, {arg(17, num(0x0000FF))})
            .command(400, {arg(0, num(5)), arg(2, num(0xFF0000)), arg(16 + 1, real(100)),
                           arg(16 + 2, real(80)), arg(16 + 24, real(32)), arg(16 + 25, real(32))})
            .command(224, {arg(0, num(1)), arg(1, num(5)), arg(7, num(1)), arg(14, real(100)),
                           arg(15, real(300)), arg(3, num(1000))})
            .command(226, {arg(0, num(1))})
            .command(228, {arg(0, num(1))})
            .command(60, {arg(0, num(2000))})
            .end()
            .build();
    const std::string path = writeScenario(spec);

    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    std::int64_t appeared = -1;
    std::vector<std::string> seen;
    auto elapsedMs = [&] { return std::int64_t(clock.now() / FakeClock::kMs); };
    auto isRed = [](const std::uint8_t* p) { return p[2] >= 250 && p[1] <= 5 && p[0] <= 5; };
    auto isBlue = [](const std::uint8_t* p) { return p[0] >= 250 && p[1] <= 5 && p[2] <= 5; };
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        clock.advanceMs(2);
        Pixels back;
        if (auto f = PlayerScreen::shownFrame(app, back); f != PlayerScreen::Frame::Shown) {
            return f == PlayerScreen::Frame::NotYet;
        }
        // The left edge of the box on its middle row.
        std::int32_t left = -1;
        for (std::int32_t x = 0; x < 640; ++x) {
            if (isRed(back.at(x, 96))) {
                left = x;
                break;
            }
        }
        if (appeared < 0) {
            if (left >= 0) {
                appeared = elapsedMs();
                seen.push_back("appeared");
                EXPECT_NEAR(left, 100, 4);
                EXPECT_TRUE(isBlue(back.at(10, 10))) << "the picture layer behind it";
            }
            return true;
        }
        const std::int64_t t = elapsedMs() - appeared;
        if (t >= 500 && seen.size() == 1) {
            seen.push_back("half-way");
            EXPECT_NEAR(left, 200, 12) << t;
        } else if (t >= 1500 && seen.size() == 2) {
            seen.push_back("arrived");
            EXPECT_EQ(left, 300) << t;
            EXPECT_TRUE(isBlue(back.at(110, 96)));
            EXPECT_EQ(app.holder().layerComponents.layers->countUnprotectedLayers(), 2);
            return false;
        }
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"appeared", "half-way", "arrived"}));
    EXPECT_TRUE(log.boxes().empty());
}

// A click in the window reaches the component under it, in back-buffer pixels, through the
// window's mouse part, the screen's input object and the input root.
TEST_F(StartupTest, AClickInTheWindowReachesTheComponentUnderIt) {
    struct Clicks : kelp::imagecompo::MouseListener {
        void leftButtonPressed(const kelp::imagecompo::MouseEvent& e) override {
            seen.push_back("pressed " + std::to_string(e.x) + "," + std::to_string(e.y));
        }
        void leftButtonClicked(const kelp::imagecompo::MouseEvent& e) override {
            seen.push_back("clicked " + std::to_string(e.x) + "," + std::to_string(e.y));
        }
        std::vector<std::string> seen;
    } clicks;
    kelp::imagecompo::Ref<kelp::imagecompo::InputableComponent> target;
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    int turnsAfterClick = -1;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (turnsAfterClick < 0) {
            if (!PlayerScreen::frameShown(app)) {
                return true;
            }
            target = kelp::imagecompo::makeComponent<kelp::imagecompo::InputableComponent>();
            target->setBounds({0, 0, 100, 100});
            target->setPosition(50, 20);
            target->setVisible(true);
            target->addMouseListener(&clicks);
            app.holder().inputRoot->addChild(target.get());
            pushClick(app, 60, 25);
            turnsAfterClick = 0;
            return true;
        }
        return ++turnsAfterClick < 20 && clicks.seen.size() < 2;
    }));
    EXPECT_EQ(clicks.seen, (std::vector<std::string>{"pressed 10,5", "clicked 10,5"}));
    if (target) {
        target->removeMouseListener(&clicks);
    }
}

// A framed message window on layer -2 for the text tests: a nine-slice frame of 8-pixel border
// images around a dark centre, 24-pixel IPAGothic text in yellow and a one-frame click-wait mark,
// the images from one picture archive. The layer stays at 0, 0, so the area's values are
// back-buffer pixels.
struct FramedText {
    static constexpr int kX = 40, kY = 300, kW = 560, kH = 140;
    static constexpr int kBorder = 8;
    static constexpr int kFontSize = 24;
    static constexpr int kMarkW = 12, kMarkH = 16;
    static constexpr int kWaitMs = 15; // the default wait per character
    // Nine full-width characters of one em each, no spaces or punctuation.
    static constexpr const char* kText = "ようこそ夢の世界へ";
    static constexpr int kChars = 9;
    static constexpr std::int32_t kTextColour = 0xFFE000;
    // B, G, R, as the back buffer holds them.
    static constexpr std::array<std::uint8_t, 3> kFrame{0x60, 0xC0, 0x30};
    static constexpr std::array<std::uint8_t, 3> kCentre{0x50, 0x10, 0x10};
    static constexpr std::array<std::uint8_t, 3> kMark{0xFF, 0x00, 0xFF};

    // Writes the archive into dir; the scenario frames layer -2, sets the face, size and colour
    // and the mark, shows the text, waits for a click and ends after a short wait.
    static ScenarioSpec scenario(const ScratchDir& dir) {
        auto solid = [](int w, int h, const std::array<std::uint8_t, 3>& c) {
            std::string bgra;
            for (int i = 0; i < w * h; ++i) {
                bgra += {static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2]),
                         '\xff'};
            }
            return iarBitmap(iar::kArgb, w, h, bgra);
        };
        IarWriter iar;
        iar.add(solid(kBorder, kBorder, kFrame));
        iar.add(solid(kBorder, kBorder, kCentre));
        iar.add(solid(kMarkW, kMarkH, kMark));
        const std::string bytes = iar.build();
        FILE* f = std::fopen(dir.file("text.iar").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        ScenarioSpec spec;
        spec.resources = ResourceTableBuilder();
        for (int i : {0, 1, 2}) {
            spec.resources->entry(
                "text" + std::to_string(i), "image", "file-iar",
                {{"path", ResourceTableBuilder::Value::of(std::string("text.iar"))},
                 {"arc-index", ResourceTableBuilder::Value::of(i)}});
        }
        constexpr int kFrameImage = 0, kCentreImage = 1, kMarkImage = 2;
        std::vector<Arg> nineSlice;
        for (int slot = 0; slot < 9; ++slot) {
            nineSlice.push_back(arg(1, num(slot == 4 ? kCentreImage : kFrameImage)));
        }
        for (int tag : {2, 3, 4, 5}) {
            nineSlice.push_back(arg(static_cast<std::uint8_t>(tag), num(kBorder)));
        }
        spec.code = Script()
                        .command(497, {arg(0, num(-2)), arg(2, num(kX)), arg(3, num(kY)),
                                       arg(4, num(kW)), arg(5, num(kH))})
                        .command(501, nineSlice)
                        .command(512, {arg(1, str("IPAGothic")), arg(4, num(kFontSize)),
                                       arg(5, num(kTextColour))})
                        .command(97, {arg(1, num(kMarkImage))})
                        .text(kText)
                        .command(96)
                        .command(60, {arg(0, num(200))})
                        .end()
                        .build();
        return spec;
    }

    // What the back buffer shows of the window.
    struct View {
        int outside = 0;   // pixels outside the frame that are not black
        int borderOff = 0; // pixels of the frame's border not in the frame colour
        int ink = 0;       // pixels of the text region in neither the centre nor the mark colour
        int inkTop = INT32_MAX, inkRight = INT32_MIN, inkBottom = INT32_MIN;
        int mark = 0; // pixels in the mark colour
        int markLeft = INT32_MAX, markTop = INT32_MAX, markRight = INT32_MIN,
            markBottom = INT32_MIN;

        // The characters the ink reaches over, one em each from the text region's left.
        int chars() const { return ink == 0 ? 0 : (inkRight - kX + kFontSize - 1) / kFontSize; }

        static View of(const Pixels& back) {
            auto is = [](const std::uint8_t* p, const std::array<std::uint8_t, 3>& c) {
                return std::abs(p[0] - c[0]) <= 2 && std::abs(p[1] - c[1]) <= 2 &&
                       std::abs(p[2] - c[2]) <= 2;
            };
            View v;
            for (int y = 0; y < back.height; ++y) {
                for (int x = 0; x < back.width; ++x) {
                    const std::uint8_t* p = back.at(x, y);
                    const bool inFrame = x >= kX - kBorder && x < kX + kW + kBorder &&
                                         y >= kY - kBorder && y < kY + kH + kBorder;
                    const bool inText = x >= kX && x < kX + kW && y >= kY && y < kY + kH;
                    if (is(p, kMark)) {
                        ++v.mark;
                        v.markLeft = std::min(v.markLeft, x);
                        v.markTop = std::min(v.markTop, y);
                        v.markRight = std::max(v.markRight, x + 1);
                        v.markBottom = std::max(v.markBottom, y + 1);
                    }
                    if (!inFrame) {
                        v.outside += (p[0] | p[1] | p[2]) != 0;
                    } else if (!inText) {
                        v.borderOff += !is(p, kFrame);
                    } else if (!is(p, kCentre) && !is(p, kMark)) {
                        ++v.ink;
                        v.inkTop = std::min(v.inkTop, y);
                        v.inkRight = std::max(v.inkRight, x + 1);
                        v.inkBottom = std::max(v.inkBottom, y + 1);
                    }
                }
            }
            return v;
        }
    };
};

// Message text in a framed text area, stepped by a fake clock one millisecond per turn of the
// main loop: from the first frame that shows the frame, the frame's border keeps its colour,
// nothing shows outside it, and the text's ink, inside the text region only, grows one
// character every 15 ms (the default wait) until all nine are shown.
TEST_F(StartupTest, MessageTextIsRevealedAtTheMessageSpeedInsideItsFrame) {
    using T = FramedText;
    const std::string path = writeScenario(T::scenario(dir));
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    struct Sample {
        std::int64_t t;
        T::View view;
    };
    std::vector<Sample> samples;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        clock.advanceMs(1);
        Pixels back;
        if (auto f = PlayerScreen::shownFrame(app, back); f != PlayerScreen::Frame::Shown) {
            return f == PlayerScreen::Frame::NotYet;
        }
        const T::View view = T::View::of(back);
        const auto t = std::int64_t(clock.now() / FakeClock::kMs);
        if (samples.empty() && view.borderOff != 0) {
            return true; // the frame is not up yet
        }
        samples.push_back({t, view});
        return t - samples.front().t < 300;
    }));
    ASSERT_FALSE(samples.empty());
    // The frame is up before the text starts; then one more character every wait.
    const std::int64_t t0 = samples.front().t;
    EXPECT_EQ(samples.front().view.ink, 0);
    std::vector<std::int64_t> changes; // when the ink grew, after the frame came up
    int previousInk = 0;
    for (const Sample& s : samples) {
        SCOPED_TRACE("at " + std::to_string(s.t - t0) + " ms");
        EXPECT_EQ(s.view.outside, 0);
        EXPECT_EQ(s.view.borderOff, 0);
        EXPECT_GE(s.view.ink, previousInk);
        if (s.view.ink > previousInk) {
            changes.push_back(s.t - t0);
            EXPECT_EQ(s.view.chars(), static_cast<int>(changes.size()));
            EXPECT_LT(s.view.inkBottom, T::kY + 2 * T::kFontSize) << "one line";
        }
        previousInk = s.view.ink;
    }
    ASSERT_EQ(changes.size(), std::size_t{T::kChars});
    EXPECT_LT(changes[0], 10) << "the text starts with the frame";
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_NEAR(changes[i] - changes[0], std::int64_t(i) * T::kWaitMs, 1) << "character " << i;
    }
    // Ink at checkpoints after the text started: strictly more at each, the last after the end.
    auto inkAt = [&](std::int64_t ms) {
        for (const Sample& s : samples) {
            if (s.t - t0 >= changes[0] + ms) {
                return s.view.ink;
            }
        }
        return -1;
    };
    const std::vector<int> checkpoints{0,         inkAt(0),  inkAt(30),
                                       inkAt(60), inkAt(90), inkAt(T::kChars * T::kWaitMs + 50)};
    for (std::size_t i = 1; i < checkpoints.size(); ++i) {
        EXPECT_GT(checkpoints[i], checkpoints[i - 1]) << "checkpoint " << i;
    }
    // All nine characters on the first line.
    const T::View& done = samples.back().view;
    EXPECT_EQ(done.ink, checkpoints.back());
    EXPECT_EQ(done.chars(), T::kChars);
    EXPECT_GT(done.inkRight, T::kX + T::kChars * T::kFontSize - T::kFontSize / 2);
    EXPECT_GE(done.inkTop, T::kY);
    EXPECT_LT(done.inkTop, T::kY + T::kFontSize / 2);
    EXPECT_TRUE(log.boxes().empty());
}

// The click-wait mark of command 97 stands right after the last character of the revealed text
// once the reveal is over, while command 96 waits; a left click pushed through SDL ends the
// wait, the mark goes, the text stays and the scenario runs on to its end.
TEST_F(StartupTest, AClickWaitMarkFollowsTheTextUntilAClickInTheWindow) {
    using T = FramedText;
    const std::string path = writeScenario(T::scenario(dir));
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    std::vector<std::string> seen;
    T::View withMark;
    T::View afterClick;
    std::vector<std::int32_t> clickStates; // when the mark appeared, before the click, after it
    std::int64_t markShownAt = -1;
    int turnsAfterClick = -1;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        clock.advanceMs(1);
        if (turnsAfterClick >= 0 && ++turnsAfterClick > 1000) {
            ADD_FAILURE() << "the scenario did not end after the click";
            return false;
        }
        const auto t = std::int64_t(clock.now() / FakeClock::kMs);
        if (markShownAt < 0 && t > 1'000'000 + 5000) {
            ADD_FAILURE() << "no mark";
            return false;
        }
        Pixels back;
        if (auto f = PlayerScreen::shownFrame(app, back); f != PlayerScreen::Frame::Shown) {
            return f == PlayerScreen::Frame::NotYet;
        }
        const T::View view = T::View::of(back);
        const auto& click = app.holder().text.clickCmdExecutor;
        if (seen.empty()) {
            if (view.mark > 0) {
                seen.push_back("mark");
                withMark = view;
                markShownAt = t;
                clickStates.push_back(click->state());
            }
            return true;
        }
        if (seen.size() == 1 && turnsAfterClick < 0 && t - markShownAt >= 100) {
            // The wait has not ended by itself.
            EXPECT_EQ(view.mark, withMark.mark);
            clickStates.push_back(click->state());
            pushClick(app, T::kX + T::kW / 2, T::kY + T::kH / 2);
            turnsAfterClick = 0;
            return true;
        }
        if (seen.size() == 1 && turnsAfterClick >= 0 && view.mark == 0) {
            seen.push_back("mark gone");
            afterClick = view;
            clickStates.push_back(click->state());
        }
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"mark", "mark gone"}));
    EXPECT_EQ(clickStates, (std::vector<std::int32_t>{1, 1, 0}));
    // The whole text is shown under the mark; the mark is the archive's image, after the
    // ninth character on the text's line.
    EXPECT_EQ(withMark.chars(), T::kChars);
    EXPECT_EQ(withMark.outside, 0);
    EXPECT_EQ(withMark.borderOff, 0);
    EXPECT_EQ(withMark.mark, T::kMarkW * T::kMarkH);
    EXPECT_EQ(withMark.markRight - withMark.markLeft, T::kMarkW);
    EXPECT_EQ(withMark.markBottom - withMark.markTop, T::kMarkH);
    // After the ninth em, at the top of the first (and last) line.
    EXPECT_EQ(withMark.markLeft, T::kX + T::kChars * T::kFontSize);
    EXPECT_EQ(withMark.markTop, T::kY);
    EXPECT_GE(withMark.markLeft, withMark.inkRight);
    EXPECT_LT(withMark.markTop, withMark.inkBottom);
    EXPECT_GT(withMark.markBottom, withMark.inkTop);
    // After the click: the same text, no mark.
    EXPECT_EQ(afterClick.mark, 0);
    EXPECT_EQ(afterClick.ink, withMark.ink);
    EXPECT_EQ(afterClick.borderOff, 0);
    EXPECT_TRUE(log.boxes().empty());
}

// A key bound to a user command in the settings store runs the command when it is pressed in the
// window: through the window's keyboard part, the screen's input object, the input root's focus
// chain and the key-command sender. The bindings go back into the store at the end.
TEST_F(StartupTest, AKeyBoundInTheSettingsStoreRunsItsUserCommand) {
    kelp::rux::resetKeyCommandsForTesting();
    {
        auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
        key->create("keybindings", kelp::util::RegistryRoot::CurrentUser);
        kelp::util::AppSettings store(std::move(key));
        store.writeString("bind0", "Scenario.Jump:F5");
    }
    struct Jump : nov::UserCmd {
        Jump() : UserCmd("Jump") {}
        void run() override {
            ++runs;
            finish(true);
        }
        int runs = 0;
    };
    auto jump = std::make_shared<Jump>();
    ScenarioSpec spec;
    spec.code = Script().command(60, {arg(0, num(600000))}).end().build();
    int turnsAfterKeys = -1;
    int runsAfterF6 = -1;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        auto press = [&app](SDL_Keycode sym, SDL_Scancode scancode) {
            pushKey(app, sym, scancode);
        };
        if (turnsAfterKeys < 0) {
            if (!PlayerScreen::frameShown(app) || playerWindow(app) == nullptr) {
                return true;
            }
            app.holder().userCommands->addCmd(jump);
            press(SDLK_F6, SDL_SCANCODE_F6);
            turnsAfterKeys = 0;
            return true;
        }
        if (runsAfterF6 < 0 && ++turnsAfterKeys >= 5) {
            runsAfterF6 = jump->runs;
            press(SDLK_F5, SDL_SCANCODE_F5);
            turnsAfterKeys = 0;
            return true;
        }
        return runsAfterF6 < 0 || (++turnsAfterKeys < 20 && jump->runs < 1);
    }));
    EXPECT_EQ(runsAfterF6, 0);
    EXPECT_EQ(jump->runs, 1);
    auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
    key->open("keybindings", kelp::util::RegistryRoot::CurrentUser);
    kelp::util::AppSettings store(std::move(key));
    EXPECT_EQ(store.readString("bind0", ""), "Scenario.Jump:F5");
    kelp::rux::resetKeyCommandsForTesting();
}

// Left alone with a static screen, the player sleeps: the frame presenter asks for no wake-up,
// so the main thread only runs for the scenario's own timers. The demo scenario waits for a
// click after its greeting, with music playing and the click-wait mark blinking; the main
// thread's CPU time over two seconds of that wait stays a small share of the wall time (the
// bound is loose on purpose: a busy machine must not fail it). With an X server the real window
// system is used; SDL's dummy driver cannot block and polls every millisecond while waiting,
// which is most of what the main thread spends there.
TEST_F(StartupTest, TheIdlePlayerUsesAlmostNoCpu) {
#if defined(QUAVEN_LEAK_CHECKED)
    // The X server's GL driver leaks when it is unloaded, which the leak checker reports as
    // ours; under the sanitizers the dummy driver runs the same loop.
    constexpr bool kUseX11 = false;
#else
    constexpr bool kUseX11 = true;
#endif
    std::optional<ScopedX11VideoDriver> x11;
    if (kUseX11 && hasX11Display()) {
        x11.emplace();
    }
    std::string path = dir.file("quaven01.chs5");
    ASSERT_TRUE(quaven::fixtures::writeDemoScenario(path));
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::nanoseconds(t.tv_sec * 1000000000LL + t.tv_nsec);
    };
    auto processCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::nanoseconds(t.tv_sec * 1000000000LL + t.tv_nsec);
    };
    bool started = false;
    std::chrono::steady_clock::time_point wall0, wall1;
    std::chrono::nanoseconds cpu0{}, cpu1{}, all0{}, all1{};
    long turns = 0;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        if (!started) {
            const auto& click = app.holder().text.clickCmdExecutor;
            if (!click || click->state() != 1) {
                return true;
            }
            started = true;
            wall0 = std::chrono::steady_clock::now();
            cpu0 = threadCpu();
            all0 = processCpu();
        }
        ++turns;
        wall1 = std::chrono::steady_clock::now();
        cpu1 = threadCpu();
        all1 = processCpu();
        return wall1 - wall0 < std::chrono::seconds(2);
    }));
    ASSERT_TRUE(started);
    if (x11) {
        SDL_Quit(); // later tests start SDL on their own driver
    }
    const double wall = std::chrono::duration<double>(wall1 - wall0).count();
    const double mainThread = std::chrono::duration<double>(cpu1 - cpu0).count();
    const double process = std::chrono::duration<double>(all1 - all0).count();
    std::printf("idle player (%s): %.2f s wall, main thread %.1f ms CPU (%.2f %%), whole process "
                "%.1f ms CPU (%.2f %%), %ld loop turns\n",
                x11 ? "x11" : "dummy video", wall, mainThread * 1000, 100 * mainThread / wall,
                process * 1000, 100 * process / wall, turns);
    EXPECT_GE(wall, 2.0);
    EXPECT_LT(mainThread, 0.25 * wall);
    // Turns follow the mark's timer and the audio, not a spinning loop.
    EXPECT_LT(turns, static_cast<long>(wall * 500));
}

// Names from the command line arrive in UTF-8 and are used in the system code page: a Japanese
// directory works under code page 932; a name the code page cannot hold is refused, naming it and
// the code page, and works where the code page is UTF-8.
TEST_F(StartupTest, CommandLineNamesAreTakenInTheSystemCodePage) {
    ScenarioSpec spec;
    std::filesystem::create_directories(
        dir.file("\xE3\x82\xB7\xE3\x83\x8A\xE3\x83\xAA\xE3\x82\xAA"));
    const std::string japanese =
        writeScenario(spec, "\xE3\x82\xB7\xE3\x83\x8A\xE3\x83\xAA\xE3\x82\xAA/game.qel5");
    EXPECT_TRUE(run({"-s", japanese}));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(log.boxes().empty());

    std::filesystem::create_directories(dir.file("caf\xC3\xA9"));
    const std::string cafe = writeScenario(spec, "caf\xC3\xA9/game.qel5");
    EXPECT_FALSE(run({"-s", cafe}));
    ASSERT_EQ(log.boxes().size(), 1u);
    EXPECT_NE(log.boxes()[0].find("caf<U+00E9>/game.qel5"), std::string::npos) << log.boxes()[0];
    EXPECT_NE(log.boxes()[0].find("932"), std::string::npos) << log.boxes()[0];

    kelp::ScopedAcpForTesting utf8{65001};
    EXPECT_TRUE(run({"-s", cafe}));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(log.boxes().size(), 1u);
}

// The player in a directory with a Japanese name finds the demo scenario beside it (and ends
// normally when the session asks it to).
TEST_F(StartupTest, TheBundledDemoPlaysFromAJapaneseDirectory) {
    const std::string binary = std::string(QUAVEN_BINARY_DIR) + "/quaven";
    const std::string demo = std::string(QUAVEN_BINARY_DIR) + "/quaven01.chs5";
    if (!std::filesystem::exists(binary) || !std::filesystem::exists(demo)) {
        GTEST_SKIP() << "the player is not built";
    }
    const std::string place = dir.file("\xE3\x83\x93\xE3\x83\xAB\xE3\x83\x89"); // "ビルド"
    std::filesystem::create_directories(place);
    std::error_code error;
    std::filesystem::create_hard_link(binary, place + "/quaven", error);
    if (error) {
        std::filesystem::copy_file(binary, place + "/quaven");
    }
    std::filesystem::copy_file(demo, place + "/quaven01.chs5");
    // Asked to end once it has opened its user log (its video system, which takes the request,
    // is up by then).
    const std::string userLog = dir.file("data/Quaven/Demo/user.log");
    EXPECT_EQ(
        runUntilAskedToEnd(place + "/quaven", [&] { return std::filesystem::exists(userLog); },
                           std::chrono::milliseconds(0),
                           {.with = {"SDL_VIDEODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}}),
        0);
    EXPECT_TRUE(std::filesystem::exists(userLog));
}

// The player built beside the tests plays the demo scenario written beside it at build time
// until the session asks it to end.
TEST_F(StartupTest, ThePlayerWithoutArgumentsPlaysTheBundledDemo) {
    const std::string binary = std::string(QUAVEN_BINARY_DIR) + "/quaven";
    if (!std::filesystem::exists(binary) ||
        !std::filesystem::exists(std::string(QUAVEN_BINARY_DIR) + "/quaven01.chs5")) {
        GTEST_SKIP() << "the player is not built";
    }
    // Leaks are checked in the tests' own processes, where the system libraries' are known.
    // The demo waits for the player's clicks: three seconds after the player opened its user log
    // in the test's data directory, the session asks it to end (SIGTERM), which closes its window
    // and ends it normally.
    const std::string userLog = dir.file("data/Quaven/Demo/user.log");
    bool asked = false;
    EXPECT_EQ(runUntilAskedToEnd(
                  binary, [&] { return std::filesystem::exists(userLog); }, std::chrono::seconds(3),
                  {.with = {"SDL_VIDEODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}}, &asked),
              0);
    EXPECT_TRUE(asked) << "the demo ended before it was asked to";
    EXPECT_TRUE(std::filesystem::exists(userLog));
}

} // namespace

namespace {

// A user command that counts its runs.
class RunCountingCmd : public nov::UserCmd {
public:
    explicit RunCountingCmd(std::string name) : UserCmd(std::move(name)) {}
    void run() override {
        ++runs;
        finish(true);
    }
    int runs = 0;
};

// The input component at the top of the screen's tree.
class ScreenRoot : public kelp::imagecompo::InputableComponent {
public:
    ScreenRoot() {
        setBounds(Rect{0, 0, 640, 480});
        setKeyEnabled(true);
        setVisible(true);
    }
};

// Sends a key event as the screen does: along the focus chain, then to the consuming
// component's key listeners; delivers the queued messages.
void pressKey(kelp::imagecompo::InputableComponent& root, std::int32_t kind, std::int32_t code,
              std::int32_t modifiers = 0) {
    kelp::imagecompo::KeyEvent event;
    event.kind = kind;
    event.code = code;
    event.modifiers = modifiers;
    if (kelp::imagecompo::InputableComponent* handler = root.routeKeyStroke(event)) {
        event.component = handler;
        kelp::imagecompo::postKeyEvent(handler->keyListeners(), event);
    }
    kelp::core::MessagePump::instance().deliverAll();
}

TEST_F(StartupTest, StoredStrokesMatchByKindAndModifiers) {
    kelp::rux::resetKeyCommandsForTesting();
    {
        auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
        key->create("keybindings", kelp::util::RegistryRoot::CurrentUser);
        kelp::util::AppSettings store(std::move(key));
        store.writeString("bind0", "Scenario.Jump:F5");
        store.writeString("bind1", "Scenario.Jump:Ctrl+/J");
    }
    auto jump = std::make_shared<RunCountingCmd>("Jump");
    {
        nov::ComponentHolder holder;
        ASSERT_TRUE(holder.openScenario(writeScenario(ScenarioSpec{}), "nov5", 34, 2));
        ASSERT_TRUE(holder.wireComponents());
        ASSERT_TRUE(holder.userCommands);
        holder.userCommands->addCmd(jump);
        ScreenRoot screen;
        holder.keyCmdInput->attach(&screen);

        struct Case {
            const char* what;
            std::int32_t kind, code, modifiers;
            int runs;
        };
        const Case cases[] = {
            {"F5 down", kelp::imagecompo::kKeyDown, 116, 0, 1},
            {"F5 up", kelp::imagecompo::kKeyUp, 116, 0, 1},
            {"F6 down", kelp::imagecompo::kKeyDown, 117, 0, 1},
            {"Ctrl+J down", kelp::imagecompo::kKeyDown, 74, 4, 1},
            {"Ctrl+J up", kelp::imagecompo::kKeyUp, 74, 4, 2},
            {"J up", kelp::imagecompo::kKeyUp, 74, 0, 2},
        };
        for (const Case& c : cases) {
            pressKey(screen, c.kind, c.code, c.modifiers);
            EXPECT_EQ(jump->runs, c.runs) << c.what;
        }
        // Without the focus the screen runs nothing.
        screen.setKeyEnabled(false);
        pressKey(screen, kelp::imagecompo::kKeyDown, 116);
        EXPECT_EQ(jump->runs, 2);
        holder.keyCmdInput->detach();
    }
    // The bindings went back into the store at the end.
    auto key = std::make_unique<kelp::util::RegistryKey>("Quaven", "Test");
    key->open("keybindings", kelp::util::RegistryRoot::CurrentUser);
    kelp::util::AppSettings store(std::move(key));
    EXPECT_EQ(store.readString("bind0", ""), "Scenario.Jump:F5");
    EXPECT_EQ(store.readString("bind1", ""), "Scenario.Jump:Ctrl+/J");
    kelp::rux::resetKeyCommandsForTesting();
}

TEST_F(StartupTest, WithoutStoredBindingsTheDefaultsAndTheInitialKeyMapApply) {
    kelp::rux::resetKeyCommandsForTesting();
    ScenarioSpec spec;
    spec.initialKeyMap = OptionNode::tuple({OptionNode::string("Ctrl+Shift+S:Scenario.Save"),
                                            OptionNode::string("Enter:"), OptionNode::integer(3),
                                            OptionNode::string("/Enter:Scenario.Skip")});
    nov::ComponentHolder holder;
    ASSERT_TRUE(holder.openScenario(writeScenario(spec), "nov5", 34, 2));
    ASSERT_TRUE(holder.wireComponents());
    const auto& current = kelp::rux::currentKeyCommandMap();
    ASSERT_NE(current.getBindings("Basic.Enter"), nullptr);
    EXPECT_EQ(current.getBindings("Basic.Enter")->size(), 3u);
    using kelp::rux::KeyStroke;
    ASSERT_NE(current.getBindings("Scenario.Save"), nullptr);
    EXPECT_EQ(*current.getBindings("Scenario.Save"), (std::vector<KeyStroke>{{83, 5, true}}));
    ASSERT_NE(current.getBindings("Scenario.Skip"), nullptr);
    EXPECT_EQ(*current.getBindings("Scenario.Skip"), (std::vector<KeyStroke>{{13, 0, false}}));
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
