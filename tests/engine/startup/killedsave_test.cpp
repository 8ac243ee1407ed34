// A player killed while it saves: every save file it had written stays loadable.

#include "engine/startup/playerprocess.h"
#include "services/contextmanager.h"

namespace quaven::test::startup {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kSaveFiles = {"a.sdt", "b.sdt", "c.sdt"};

// Saves without end: each turn of the loop counts "a" up, takes a save point and writes one
// of the three files, so that the files are rewritten over and over with other contents. When
// the save folder holds "loader.flag", the scenario only waits (for the player that loads the
// files afterwards).
ScenarioSpec savingLoop() {
    auto countUp = [] {
        return Expr()
            .presetMember(0, 0)
            .presetMember(0, 0)
            .loadI32()
            .pushI32(1)
            .addI32()
            .storeI32()
            .halt();
    };
    Script script;
    script
        .command(70, {arg(0, address("idle")), arg(1, address("save")), arg(3, str("loader.flag"))})
        .label("save")
        .command(65, {arg(0, boolean(true))})
        .label("loop");
    for (const std::string& file : kSaveFiles) {
        script.command(16, {arg(1, countUp())}).command(71).command(64, {arg(1, str(file))});
    }
    script.command(2, {arg(1, address("loop"))}).end();
    script.label("idle").command(60, {arg(0, num(600000))}).end();
    ScenarioSpec spec;
    spec.code = script.build();
    return spec;
}

// The player is killed (SIGKILL) at several moments while it saves in a loop. After each kill
// the save files it had written are all there; at the end every one of them loads into a fresh
// player (in this process, once no other player runs: an in-process player keeps the game's
// instance lock until this process ends).
TEST_F(PlayerProcessTest, KillingThePlayerDuringASaveLeavesEverySaveLoadable) {
    const std::string scenario = writeScenario(savingLoop());
    const std::string folder = dir.file("data/Quaven/Test/");
    int killedMidWrite = 0;
    std::vector<std::string> kept;
    for (int delayMs : {0, 3, 7, 12, 20, 31}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms after the first saves");
        for (const std::string& file : kSaveFiles) {
            std::filesystem::remove(folder + file);
        }
        const pid_t pid = spawnPlayer({"-s", scenario});
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        auto allSaved = [&] {
            return std::all_of(kSaveFiles.begin(), kSaveFiles.end(), [&](const std::string& f) {
                return std::filesystem::exists(folder + f);
            });
        };
        while (!allSaved() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the player saves until it is killed";
        ASSERT_TRUE(allSaved()) << "a save file was lost";

        // The temporary file of a write that was cut off stays beside the saves, never in
        // place of one; it is counted and cleared for the next round. The saves are kept aside
        // for the loading at the end.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().find(".tmp.") != std::string::npos) {
                ++killedMidWrite;
                std::filesystem::remove(entry.path());
            }
        }
        const std::string aside = dir.file("kept/" + std::to_string(delayMs) + "/");
        std::filesystem::create_directories(aside);
        for (const std::string& file : kSaveFiles) {
            std::filesystem::copy_file(folder + file, aside + file);
            kept.push_back(aside + file);
        }
    }
    // Most kills fall in a write (the loop does little else); one that did shows the point.
    EXPECT_GT(killedMidWrite, 0) << "no kill fell in a write";

    dir.write("data/Quaven/Test/loader.flag", "");
    std::vector<std::string> refused;
    std::vector<std::int32_t> counts;
    EXPECT_TRUE(run({"-s", scenario}, [&](nov::AppBase& app) {
        for (const std::string& file : kept) {
            if (!app.holder().save.manager->loadFile(file)) {
                refused.push_back(file);
            }
            counts.push_back(gameVariable(app.holder()));
        }
        return false;
    }));
    EXPECT_TRUE(refused.empty()) << testing::PrintToString(refused);
    ASSERT_EQ(counts.size(), kept.size());
    for (std::int32_t count : counts) {
        EXPECT_GT(count, 0) << "a game saved by the loop";
    }
    RecordProperty("counts", testing::PrintToString(counts));
}

} // namespace
} // namespace quaven::test::startup
