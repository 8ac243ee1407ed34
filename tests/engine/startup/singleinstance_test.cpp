// The player as a process: its exit status, and a second start of a running game.

#include "engine/startup/playerprocess.h"
#include "platform/frame/instancechannel.h"
#include "services/instance/appexternalcommandreceiver.h"
#include "services/playercmds.h"
#include "ui/widgets/textlabel.h"

#include <fstream>
#include <future>
#include <iterator>

namespace quaven::test::startup {
namespace {

using namespace std::chrono_literals;

// Shells and launchers see a start-up that failed; a scenario that runs to its end exits with 0.
TEST_F(PlayerProcessTest, ExitStatusTellsAFailedStartFromANormalEnd) {
    struct Case {
        const char* what;
        ScenarioSpec spec;
        bool missingFile;
        int status;
    };
    ScenarioSpec normal;
    normal.code = Script().text("hello").end().build();
    ScenarioSpec codePage = normal;
    codePage.codePage = 1253;
    ScenarioSpec otherSystem = normal;
    otherSystem.systemName = "nov4";
    const Case cases[] = {
        {"normal end", normal, false, 0},
        {"scenario that cannot be opened", normal, true, 1},
        {"refused code page", codePage, false, 1},
        {"unsupported scenario", otherSystem, false, 1},
    };
    for (const Case& c : cases) {
        const std::string path =
            c.missingFile ? dir.file("missing.qel5") : writeScenario(c.spec, "exit.qel5");
        const pid_t pid = spawnPlayer({"-s", path});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitForExit(pid, 60s), c.status) << c.what;
    }
}

// Without a display SDL falls back to a video driver that shows nothing: a player started so
// would run unseen and never end, so it refuses to start and says why. Runs that name a headless
// driver (the tests, fuzz replays) still start, and so does a player on a display (as under
// xvfb-run) without SDL_VIDEODRIVER.
TEST_F(PlayerProcessTest, WithoutADisplayTheStartFailsUnlessAHeadlessDriverIsNamed) {
    struct Case {
        const char* what;
        PlayerEnvironment environment;
        int status;
        bool reported;
    };
    const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<Case> cases = {
        {"no display, no driver named", {noDisplay, {}}, 1, true},
        {"no display, an empty driver name", {noDisplay, {"SDL_VIDEODRIVER="}}, 1, true},
        {"no display, the dummy driver named", {noDisplay, {"SDL_VIDEODRIVER=dummy"}}, 0, false},
        {"no display, the offscreen driver named",
         {noDisplay, {"SDL_VIDEODRIVER=offscreen"}},
         0,
         false},
    };
    if (hasX11Display()) {
        cases.push_back({"the X display, no driver named", {{"SDL_VIDEODRIVER"}, {}}, 0, false});
    }
    ScenarioSpec spec;
    spec.code = Script().text("hello").end().build();
    const std::string scenario = writeScenario(spec);
    const std::string errors = dir.file("stderr.txt");
    const std::string message = "The video system cannot be started.";
    for (const Case& c : cases) {
        const pid_t pid = spawnPlayer({"-s", scenario}, errors, c.environment);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitForExit(pid, 60s), c.status) << c.what;
        const std::string text = dir.read("stderr.txt");
        EXPECT_EQ(text.find(message) != std::string::npos, c.reported) << c.what << ": " << text;
    }
}

// An X display number that nothing serves on this machine: neither its socket file nor its
// abstract socket exists. 0 when none of those tried is free.
int unservedDisplayNumber() {
    std::ifstream in("/proc/net/unix");
    const std::string sockets((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    for (int number = 4321; number < 4400; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(path) &&
            sockets.find("@" + path + "\n") == std::string::npos) {
            return number;
        }
    }
    return 0;
}

// A DISPLAY that cannot be opened, outside a Wayland session, is named as such: the start fails
// with a line that says which display could not be opened, not with SDL's fallback to a driver
// that shows nothing, nor with what SDL's other drivers say of the session as they are tried
// (the Wayland client library's complaint about XDG_RUNTIME_DIR, which such a session lacks).
TEST_F(PlayerProcessTest, ADisplayThatCannotBeOpenedIsNamed) {
    const int number = unservedDisplayNumber();
    ASSERT_NE(number, 0) << "every display number tried is served";
    // "unix:" keeps the X library to the local socket, without its fall-back to TCP.
    const std::string display = "unix:" + std::to_string(number);
    ScenarioSpec spec;
    spec.code = Script().text("hello").end().build();
    const std::string scenario = writeScenario(spec);
    const std::string errors = dir.file("stderr.txt");
    const pid_t pid = spawnPlayer(
        {"-s", scenario}, errors,
        {{"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}, {"DISPLAY=" + display}});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForExit(pid, 60s), 1);
    const std::string text = dir.read("stderr.txt");
    EXPECT_NE(text.find("The video system cannot be started."), std::string::npos) << text;
    EXPECT_NE(text.find("Could not open the display \"" + display + "\" that DISPLAY names."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
    EXPECT_EQ(text.find("offscreen"), std::string::npos) << text;
}

// A second start of a running game hands "-r" and its save file to the first instance, which
// carries them out, and ends while the first plays on, with a status of its own and a line on
// standard error that say so (a caller must not take it for a player that ran); a file of
// another extension is not forwarded.
TEST_F(PlayerProcessTest, ASecondStartForwardsItsRequestsToTheRunningInstance) {
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(60, {arg(0, num(600000))}).end().build();
    const std::string scenario = writeScenario(spec);
    const std::string id = "MarlwickVersion5.GlobalAppId.Quaven.Test";
    const std::string socket = kelp::core::instanceSocketPathFor(id);
    ASSERT_FALSE(socket.empty());

    const pid_t first = spawnPlayer({"-s", scenario, "--log-level", "UserLog:4"});
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the first instance did not open its channel";

    const std::string save = dir.write("slot 1.sdt", "save");
    const std::string notes = dir.write("notes.txt", "text");
    const std::string errors = dir.file("stderr.txt");
    const std::string running = "This game is already running for this user";
    EXPECT_EQ(waitForExit(spawnPlayer({"-s", scenario, "-r", save}, errors), 60s),
              nov::AppBase::kHandedToRunningInstance);
    std::string said = dir.read("stderr.txt");
    EXPECT_NE(said.find(running), std::string::npos) << said;
    EXPECT_NE(said.find("The request: bring its window to the front, reload the scenario, load "
                        "the save file \"" +
                        save + "\"."),
              std::string::npos)
        << said;
    EXPECT_EQ(waitForExit(spawnPlayer({"-s", scenario, notes}, errors), 60s),
              nov::AppBase::kHandedToRunningInstance);
    said = dir.read("stderr.txt");
    EXPECT_NE(said.find(running), std::string::npos) << said;
    EXPECT_NE(said.find("The request: bring its window to the front.\n"), std::string::npos)
        << said;

    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first instance still runs";
    ::kill(first, SIGTERM);
    EXPECT_EQ(waitForExit(first, 60s), 0);

    const std::string log = userLog();
    const std::size_t reload = log.find("External command: user command ReloadQel");
    const std::size_t quickLoad = log.find("External command: quick load of " + save);
    EXPECT_NE(reload, std::string::npos) << log;
    EXPECT_NE(quickLoad, std::string::npos) << log;
    EXPECT_LT(reload, quickLoad) << "the reload is sent first";
    EXPECT_EQ(log.find("notes.txt"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the channel is removed at the end";
}

// A second start whose request the running instance never takes (it is stopped) does not pass
// for one that handed it on: it ends with a failure and says so on standard error and in the
// user log that both instances write.
TEST_F(PlayerProcessTest, ASecondStartThatIsNotAnsweredFailsAndSaysSo) {
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(60, {arg(0, num(600000))}).end().build();
    const std::string scenario = writeScenario(spec);
    const std::string socket =
        kelp::core::instanceSocketPathFor("MarlwickVersion5.GlobalAppId.Quaven.Test");
    ASSERT_FALSE(socket.empty());

    const pid_t first = spawnPlayer({"-s", scenario});
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the first instance did not open its channel";
    ASSERT_EQ(::kill(first, SIGSTOP), 0);

    const std::string save = dir.write("slot 1.sdt", "save");
    const std::string errors = dir.file("stderr.txt");
    const int status = waitForExit(spawnPlayer({"-s", scenario, "-r", save}, errors), 60s);
    ::kill(first, SIGCONT);
    ::kill(first, SIGTERM);
    EXPECT_EQ(waitForExit(first, 60s), 0);

    EXPECT_EQ(status, 1);
    const std::string message = "The running instance of this game did not answer.";
    const std::string text = dir.read("stderr.txt");
    EXPECT_NE(text.find(message), std::string::npos) << text;
    const std::string log = userLog();
    EXPECT_NE(log.find(message), std::string::npos) << log;
}

// The global application id names the game among processes: the option "GlobalAppId" whole,
// else the "Registry" options' manufacturer and application, cut to 250 characters; without
// both of them there is none, and so no single-instance guard.
TEST(GlobalAppId, IsTheGamesOwnNameOrBuiltFromItsRegistryOptions) {
    const std::string prefix = "MarlwickVersion5.GlobalAppId.";
    const std::string longName(300, 'g');
    const std::string maker(120, 'm');
    const std::string title(200, 't');
    struct Case {
        const char* what;
        std::optional<std::string> globalAppId;
        std::optional<std::string> manufacturer;
        std::optional<std::string> application;
        std::string id;
    };
    const Case cases[] = {
        {"registry options", std::nullopt, "Maker", "Game", prefix + "Maker.Game"},
        {"its own name first", "My.Game", "Maker", "Game", "My.Game"},
        {"its own name of 300 characters, whole", longName, std::nullopt, std::nullopt, longName},
        {"an empty own name", "", "Maker", "Game", prefix + "Maker.Game"},
        {"a registry id of 250 characters", std::nullopt, maker,
         std::string(250 - prefix.size() - maker.size() - 1, 't'),
         prefix + maker + "." + std::string(250 - prefix.size() - maker.size() - 1, 't')},
        {"a longer registry id, cut", std::nullopt, maker, title,
         (prefix + maker + "." + title).substr(0, 250)},
        {"only the manufacturer", std::nullopt, "Maker", std::nullopt, ""},
        {"only the application", std::nullopt, std::nullopt, "Game", ""},
        {"an empty manufacturer", std::nullopt, "", "Game", ""},
        {"no options", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        OptionNode options = OptionNode::map();
        if (c.globalAppId) {
            options.add("GlobalAppId", OptionNode::string(*c.globalAppId));
        }
        if (c.manufacturer || c.application) {
            OptionNode registry = OptionNode::map();
            if (c.manufacturer) {
                registry.add("Manufacturer", OptionNode::string(*c.manufacturer));
            }
            if (c.application) {
                registry.add("Application", OptionNode::string(*c.application));
            }
            options.add("Registry", registry);
        }
        const std::string path = Qel5Writer()
                                     .charChunk(932, 932, 932)
                                     .optn(options)
                                     .ends()
                                     .writeFile(dir.file("id.qel5"));
        nov::QelReader reader;
        ASSERT_TRUE(reader.read(path)) << c.what;
        EXPECT_EQ(nov::AppBase::getGlobalAppId(&reader), c.id) << c.what;
    }
}

// The reload request of a second start reaches the running player while it waits for a click:
// "ReloadQel" runs and asks its question in the player's message box; the sender's wait ends
// once the request was carried out, with the question still open.
TEST_F(StartupTest, AForwardedReloadOpensTheReloadQuestionInTheRunningPlayer) {
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(96).end().build();
    const std::string id = "MarlwickVersion5.GlobalAppId.Quaven.Test";
    std::future<bool> sent;
    bool running = false;
    std::string question;
    int turns = 0;
    EXPECT_TRUE(run({"-s", writeScenario(spec)}, [&](nov::AppBase& app) {
        if (++turns > 20000) {
            ADD_FAILURE() << "no answer to the request";
            return false;
        }
        if (turns == 10) {
            sent = std::async(std::launch::async,
                              [&] { return nov::sendUserCmdToRunningInstance(id, "ReloadQel"); });
        }
        if (!sent.valid() ||
            sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            return true;
        }
        EXPECT_TRUE(sent.get()) << "acknowledged";
        running = app.holder().userCmds.reloadQel->isRunning();
        if (nov::MessageBoxRuxImpl* box = openBox(app)) {
            question = box->label()->text();
        }
        return false;
    }));
    EXPECT_TRUE(running) << "the command waits for the answer";
    EXPECT_EQ(question,
              kelp::MessageCatalog::translate("Do you really want to reload the scenario file?"));
}

} // namespace
} // namespace quaven::test::startup
