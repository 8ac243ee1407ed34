// Quitting and starting again: what the first run leaves (the save on exit, the system file, the
// user settings and the key bindings) brings the second run back where the first one was.

#include "engine/startup/startupharness.h"
#include "enginecore/bitset.h"
#include "enginecore/execspeed.h"
#include "services/usersettingmanager.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// A scene of four numbered messages, each waiting for a click, after a save point. A start that
// finds the save on exit loads it (coming back at the save point); a fresh start sets "a" to 5
// and enables saving first.
ScenarioSpec sceneScenario() {
    auto setA = [](std::int32_t v) {
        return Expr().presetMember(0, 0).pushI32(v).storeI32().halt();
    };
    Script script;
    script
        .command(70,
                 {arg(0, address("resume")), arg(1, address("play")), arg(3, str("onexit.sdt"))})
        .label("play")
        .command(16, {arg(1, setA(5))})
        .command(65, {arg(0, boolean(true))})
        .command(71);
    for (std::int32_t id = 0; id < 4; ++id) {
        script.command(57, {arg(0, num(id))}).text("m").command(96);
    }
    script.end().label("resume").command(66, {arg(1, str("onexit.sdt"))}).end();
    ScenarioSpec spec;
    spec.code = script.build();
    spec.options.emplace_back("CPM_COUNT", OptionNode::integer(4));
    spec.options.emplace_back("SaveOnExitEnabled", OptionNode::integer(1));
    return spec;
}

void pushQuitEvent() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// The first run reads messages 0 and 1, changes the message speed and binds F6 to fast
// forward, then quits (the window's close) while message 2 waits. The second run comes back at
// the save point through the save on exit, with the message speed and the binding as the first
// run left them; F6 at message 0 skips 0 and 1, read in the first run, and stops at 2, which was
// never read.
TEST_F(StartupTest, QuittingMidSceneAndStartingAgainBringsBackReadTextSettingsAndBindings) {
    kelp::rux::resetKeyCommandsForTesting();
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
    probeWaitMs = 0;
    const std::string path = writeScenario(sceneScenario());
    std::int32_t defaultSpeed = -1;
    {
        SCOPED_TRACE("first run");
        ClickWaits waits;
        int turns = 0;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
            clock.advanceMs(1);
            if (++turns > 20000) {
                ADD_FAILURE() << "the player did not quit";
                return false;
            }
            if (!waits.settled(app)) {
                return true;
            }
            const auto& holder = app.holder();
            EXPECT_EQ(holder.execSpeed->currentMessageId(), waits.count - 1);
            if (waits.count < 3) {
                pushClick(app, 320, 200);
                return true;
            }
            // What the configuration window and the key map panel would change.
            auto speed = holder.userSettings->findItem("UserMessageSpeed");
            defaultSpeed = speed->getValue();
            speed->setValue(defaultSpeed == 15 ? 16 : 15);
            kelp::rux::currentKeyCommandMap().addKeyStroke("Scenario.FastForwardOn",
                                                           kelp::rux::parseKeyStroke("F6"));
            pushQuitEvent();
            return true;
        }));
        EXPECT_EQ(exitCode, 0);
        ASSERT_NE(defaultSpeed, -1) << "the first run reached message 2";
    }
    // The second run knows only what was stored.
    kelp::rux::resetKeyCommandsForTesting();

    SCOPED_TRACE("second run");
    ClickWaits waits;
    int turns = 0;
    bool started = false;
    std::vector<bool> readAtStart;
    std::int32_t speedAtStart = -1;
    std::vector<std::int32_t> messageAtWait;
    std::int32_t variableAtFirstWait = -1;
    std::int32_t modeAtLastWait = -1;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        clock.advanceMs(1);
        const auto& holder = app.holder();
        if (!started) {
            started = true;
            for (std::uint32_t id = 0; id < 4; ++id) {
                readAtStart.push_back(holder.readMessages->test(id));
            }
            speedAtStart = holder.userSettings->findItem("UserMessageSpeed")->getValue();
        }
        if (++turns > 20000) {
            ADD_FAILURE() << "the scenario did not end";
            return false;
        }
        if (!waits.settled(app)) {
            return true;
        }
        messageAtWait.push_back(holder.execSpeed->currentMessageId());
        if (waits.count == 1) {
            variableAtFirstWait = gameVariable(holder);
            pushKey(app, SDLK_F6, SDL_SCANCODE_F6);
            return true;
        }
        modeAtLastWait = holder.execSpeed->mode();
        pushClick(app, 320, 200);
        return true;
    }));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(readAtStart, (std::vector<bool>{true, true, false, false})) << "the system file";
    EXPECT_EQ(speedAtStart, defaultSpeed == 15 ? 16 : 15) << "the stored setting";
    EXPECT_EQ(variableAtFirstWait, 5) << "the game came back from the save on exit";
    // F6, bound in the first run, skipped the read messages; the unread one stopped it.
    EXPECT_EQ(messageAtWait, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(modeAtLastWait, 0);
    kelp::rux::resetKeyCommandsForTesting();
}

} // namespace
