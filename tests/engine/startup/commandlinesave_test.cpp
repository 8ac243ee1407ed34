// A save file named on the command line is loaded before the scenario code first runs.

#include "engine/startup/startupharness.h"

namespace quaven::test::startup {
namespace {

TEST_F(StartupTest, ASaveFileOnTheCommandLineIsLoadedBeforeTheCodeRuns) {
    // The first run finds no file: it reaches a save point, saves, and shows "after the save".
    // A fresh run that finds the file says so instead.
    ScenarioSpec spec;
    spec.code = Script()
                    .command(70, {arg(0, address("found")), arg(1, address("first")),
                                  arg(3, str("cl.sdt"))})
                    .label("first")
                    .text("before the save")
                    .command(71)
                    .command(64, {arg(1, str("cl.sdt"))})
                    .text("after the save")
                    .end()
                    .label("found")
                    .text("a fresh start found the file")
                    .end()
                    .build();
    const std::string scenario = writeScenario(spec);
    const std::string saved = dir.file("data/Quaven/Test/cl.sdt");
    auto play = [&](std::vector<std::string> arguments) {
        std::string history;
        EXPECT_TRUE(run(std::move(arguments), [&](nov::AppBase& app) {
            history = historyBytes(app);
            return true;
        }));
        EXPECT_EQ(exitCode, 0);
        return history;
    };

    EXPECT_NE(play({"-s", scenario}).find("after the save"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(saved));

    // Loaded: the game goes on from its save point (the history it had comes back with it).
    std::string history = play({"-s", scenario, saved});
    EXPECT_NE(history.find("before the save"), std::string::npos) << history;
    EXPECT_NE(history.find("after the save"), std::string::npos) << history;
    EXPECT_EQ(history.find("a fresh start found the file"), std::string::npos) << history;

    // A file of another extension is not a save file; one that cannot be loaded leaves the game
    // at its start. Either way the game starts from the beginning.
    const std::string text = dir.write("notes.txt", "text");
    const std::string broken = dir.write("broken.sdt", "not a save file");
    for (const std::string& other : {text, broken}) {
        history = play({"-s", scenario, other});
        EXPECT_NE(history.find("a fresh start found the file"), std::string::npos) << other;
        EXPECT_EQ(history.find("after the save"), std::string::npos) << other;
    }
}

} // namespace
} // namespace quaven::test::startup
