// The player as a process: its exit status, and a second start of a running game.

#include "engine/startup/playerprocess.h"
#include "platform/frame/instancechannel.h"
#include "services/instance/appexternalcommandreceiver.h"
#include "services/playercmds.h"
#include "ui/widgets/textlabel.h"

#include <future>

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

// A second start of a running game hands "-r" and its save file to the first instance, which
// carries them out, and ends with 0 while the first plays on; a file of another extension is
// not forwarded.
TEST_F(PlayerProcessTest, ASecondStartForwardsItsRequestsToTheRunningInstance) {
    ScenarioSpec spec;
    spec.code = Script().text("hello").command(60, {arg(0, num(60000))}).end().build();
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
    EXPECT_EQ(waitForExit(spawnPlayer({"-s", scenario, "-r", save}), 60s), 0);
    EXPECT_EQ(waitForExit(spawnPlayer({"-s", scenario, notes}), 60s), 0);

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
