// User commands: the disable count, runs and their notifications, the disabler slot, the pause
// edges, the exclusive groups of one stroke, and the scenario's commands 176 and 177 with their
// saved disabled set.

#include "enginecore/commands/enginetest.h"
#include "enginecore/keycmdsender.h"
#include "enginecore/pausestate.h"
#include "enginecore/usercmd.h"
#include "platform/io/ioexception.h"
#include "services/servicestest.h"
#include "services/usercmdcmdexecutor.h"

#include <map>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

TEST(UserCmdTest, RunsFollowTheDisableCountAndTheRunningState) {
    nov::UserCmdManager manager;
    auto waiting = std::make_shared<TestCmd>("Wait", true);
    auto quick = std::make_shared<TestCmd>("Quick");
    manager.addCmd(waiting);
    // Adding the same object twice keeps one entry, and null is ignored.
    manager.addCmd(waiting); // the same object once
    manager.addCmd(nullptr);
    manager.addCmd(quick);
    manager.addCmd(std::make_shared<TestCmd>("Quick")); // a second of the name is never found
    // A second object named "Quick" is still added, making three entries, but findCmd returns the
    // first of that name and matches case.
    EXPECT_EQ(manager.getCmds().size(), 3u);
    EXPECT_EQ(manager.findCmd("Quick"), quick);
    EXPECT_EQ(manager.findCmd("quick"), nullptr);
    EXPECT_FALSE(manager.runCmd("Nothing"));

    // The observer collects the names it is told about, one per notification.
    CmdObserver observer;
    quick->addListener(&observer);
    waiting->addListener(&observer);

    // Disabled twice: two enables are needed.
    quick->disable();
    quick->disable();
    EXPECT_FALSE(manager.runCmd("Quick"));
    quick->enable();
    EXPECT_FALSE(manager.runCmd("Quick"));
    quick->enable();
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"Quick", "Quick"})) << "only 0<->1 steps";
    observer.seen.clear();

    // Finishing inside run notifies once; a command that waits twice (run returned, finish).
    EXPECT_TRUE(manager.runCmd("Quick"));
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"Quick"}));
    observer.seen.clear();
    // The waiting command's three notices are its start, the disable while it runs, and the
    // finish; the finish is heard even though the command is disabled.
    EXPECT_TRUE(manager.runCmd("Wait"));
    EXPECT_TRUE(waiting->isRunning());
    EXPECT_FALSE(manager.runCmd("Wait")) << "runs once at a time";
    waiting->disable();
    waiting->finish(true);
    EXPECT_FALSE(waiting->isRunning()) << "a disabled command still finishes";
    waiting->finish(true); // not running: nobody hears of it
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"Wait", "Wait", "Wait"}));
    // runs counts only the one accepted run.
    EXPECT_EQ(waiting->runs, 1);
    // Re-enabled so the count is back at 0 before the listeners go.
    waiting->enable();

    // Removing a listener twice, or removing null, is tolerated.
    quick->removeListener(&observer);
    quick->removeListener(&observer);
    quick->removeListener(nullptr);
    waiting->removeListener(&observer);
}

// The disabler keeps at most one command disabled and holds exactly one count on it. Holding the
// same command again adds nothing, and holding another gives the first back its count.
TEST(UserCmdTest, TheDisablerHoldsOneCountOnOneCommand) {
    TestCmd a("A");
    TestCmd b("B");
    {
        nov::UserCmdDisabler slot;
        slot.hold(&a);
        slot.hold(&a);
        EXPECT_EQ(a.getDisableCount(), 1);
        slot.hold(&b);
        EXPECT_EQ(a.getDisableCount(), 0) << "holding another re-enables the old one";
        EXPECT_EQ(b.getDisableCount(), 1);
        // Enabling the held command through the slot releases it and empties the slot; disabling a
        // twice through the slot still leaves a single count.
        slot.setEnabled(&b, true);
        EXPECT_EQ(b.getDisableCount(), 0);
        EXPECT_EQ(slot.held(), nullptr);
        slot.setEnabled(&a, false);
        slot.setEnabled(&a, false);
        EXPECT_EQ(a.getDisableCount(), 1);
    }
    EXPECT_EQ(a.getDisableCount(), 0) << "released with its owner";
}

// Records the code of each pause and resume event: 0 for pausing and 1 for resuming in the test
// below.
class PauseEvents : public nov::PauseListener {
public:
    void onPause(const nov::PauseEvent& e) override { codes.push_back(e.code); }
    void onResume(const nov::PauseEvent& e) override { codes.push_back(e.code); }
    std::vector<std::int32_t> codes;
};

// pause and resume keep a count. Listeners hear only the steps 0 to 1 and 1 to 0, and only once
// the message pump delivers, so deliverAll runs before each check.
TEST(PauseStateTest, ListenersHearOnlyTheEdges) {
    nov::PauseState pause;
    PauseEvents events;
    pause.addListener(&events);
    pause.pause();
    pause.pause();
    pause.resume();
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(events.codes, (std::vector<std::int32_t>{0})) << "one pause, no resume";
    pause.resume();
    pause.resume(); // unpaired: nothing
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(events.codes, (std::vector<std::int32_t>{0, 1}));
    // Resumes beyond the pauses leave the count at 0, not below it.
    EXPECT_EQ(pause.count(), 0);
}

// A key map with one stroke bound to the commands the test names.
class OneStrokeMaps : public nov::KeyCommandMaps {
public:
    void addCommand(const std::string&) override {}
    void addKeyStroke(const std::string&, const kelp::core::KeyStroke&) override {}
    void registerKeyCommand(const std::string&, const std::string&) override {}
    // Every key event maps to the same bound list, whatever the stroke.
    std::vector<std::string> findCommandsForKeyEvent(const nov::KeyCommandEvent&) override {
        return bound;
    }
    std::vector<std::string> bound;
};

// Low and High are bound to one stroke; High is built with 1 where Low has 0, and with the case's
// exclusive flag. An exclusive High that runs keeps Low from running. A disabled exclusive High
// does not block Low, and a non-exclusive High lets both run.
TEST(UserCmdTest, AnExclusiveCommandThatRunsSuppressesLowerGroups) {
    struct Case {
        const char* name;
        bool highDisabled;
        bool highExclusive;
        int highRuns;
        int lowRuns;
    };
    const Case cases[] = {
        {"exclusive runs: low left out", false, true, 1, 0},
        {"exclusive disabled: low runs", true, true, 0, 1},
        {"not exclusive: both run", false, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nov::UserCmdManager manager;
        auto low = std::make_shared<TestCmd>("Low", false, 0, true);
        auto high = std::make_shared<TestCmd>("High", false, 1, c.highExclusive);
        manager.addCmd(low);
        manager.addCmd(high);
        if (c.highDisabled) {
            high->disable();
        }
        OneStrokeMaps maps;
        // The commands are registered as Low and High yet are reached through the "Scenario."
        // names; "Basic.Enter" runs nothing in this manager.
        maps.bound = {"Scenario.Low", "Scenario.High", "Basic.Enter"};
        nov::KeyCmdSender sender(manager, maps);
        // The send reports true exactly when some command ran.
        EXPECT_EQ(sender.sendKeyCommands(13, true, nullptr, 0), c.highRuns + c.lowRuns > 0);
        EXPECT_EQ(high->runs, c.highRuns);
        EXPECT_EQ(low->runs, c.lowRuns);
    }
}

// An engine harness whose decoder runs commands 176 and 177 through the executor, with one
// registered command, Exit.
struct ScenarioCommands {
    explicit ScenarioCommands(const Script& script) : h(script) {
        manager = std::make_shared<nov::UserCmdManager>();
        exit = std::make_shared<TestCmd>("Exit");
        manager->addCmd(exit);
        executor = std::make_shared<nov::UserCmdCmdExecutor>(manager);
        h.decoder->registerExecutor(*executor);
    }
    EngineHarness h;
    std::shared_ptr<nov::UserCmdManager> manager;
    std::shared_ptr<TestCmd> exit;
    std::shared_ptr<nov::UserCmdCmdExecutor> executor;
};

TEST(UserCmdCommandsTest, RunAndEnableByName) {
    // Traced: the first 176 runs Exit, since the later tag 0 wins over Nothing. The bare 176 only
    // evaluates its tag 5. Two 177 false calls on Exit hold one count. The next 176 finds Exit
    // disabled. 177 on Ghost records a name no command has. The last 177 lacks tag 1 and does
    // nothing.
    ScenarioCommands s(Script()
                           .command(176, {arg(0, str("Nothing")), arg(0, str("Exit"))})
                           .command(176, {arg(5, increment(vA))}) // no name: nothing
                           .command(177, {arg(0, str("Exit")), arg(1, boolean(false))})
                           .command(177, {arg(0, str("Exit")), arg(1, boolean(false))})
                           .command(176, {arg(0, str("Exit"))}) // disabled: not run
                           .command(177, {arg(0, str("Ghost")), arg(1, boolean(false))})
                           .command(177, {arg(0, str("Exit"))}) // no tag 1: nothing
                           .end());
    EXPECT_GT(s.h.runToEnd(), 0);
    EXPECT_EQ(s.exit->runs, 1);
    EXPECT_EQ(s.h.intVar(vA), 1) << "other tags are evaluated";
    EXPECT_EQ(s.exit->getDisableCount(), 1) << "the scenario holds one count per name";
    EXPECT_TRUE(s.executor->isDisabledByScenario("Ghost"));

    // The set is saved in byte order and comes back, the unregistered name included.
    const std::string record = saveRecord(*s.executor);
    // A 4-byte count of 2, then for each name a 4-byte length and its bytes, Exit before Ghost: 4
    // + 4 + 4 + 4 + 5 = 21 bytes, little-endian as written here.
    EXPECT_EQ(record, std::string("\x02\x00\x00\x00"
                                  "\x04\x00\x00\x00"
                                  "Exit"
                                  "\x05\x00\x00\x00"
                                  "Ghost",
                                  21));
    // setEnabledByName reports whether the state changed, and refuses the empty name.
    EXPECT_TRUE(s.executor->setEnabledByName("Exit", true));
    EXPECT_FALSE(s.executor->setEnabledByName("Exit", true)) << "enabling again does nothing";
    EXPECT_EQ(s.exit->getDisableCount(), 0);
    EXPECT_FALSE(s.executor->setEnabledByName("", false));

    // reset releases the scenario's counts and empties the set; loading the record disables Exit
    // again and brings Ghost back.
    ASSERT_TRUE(s.executor->reset());
    ASSERT_TRUE(loadRecord(*s.executor, record));
    EXPECT_EQ(s.exit->getDisableCount(), 1);
    EXPECT_TRUE(s.executor->isDisabledByScenario("Ghost"));
    ASSERT_TRUE(s.executor->reset());
    EXPECT_EQ(s.exit->getDisableCount(), 0);
    EXPECT_EQ(s.executor->disabledCount(), 0u);
}

TEST(UserCmdCommandsTest, DamagedRecordsAreRefused) {
    ScenarioCommands s(Script().end());
    // Builds a name as a native-order 4-byte length followed by the text; count writes a bare
    // 4-byte number.
    auto name = [](const std::string& text) {
        const auto n = static_cast<std::uint32_t>(text.size());
        return std::string(reinterpret_cast<const char*>(&n), 4) + text;
    };
    auto count = [](std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); };
    struct Case {
        const char* what;
        std::string record;
        bool loads;
        bool throws;
    };
    // Duplicates, an empty name and a count over 10000 make the load return false. These throw
    // IOFormatException: a name over 256 bytes, a length of 4 followed by only "Ex", and a count
    // cut to 2 bytes. Exactly 256 bytes loads.
    const Case cases[] = {
        {"the same name twice", count(2) + name("Exit") + name("Exit"), false, false},
        {"an empty name", count(1) + name(""), false, false},
        {"more than 10000 names", count(10001), false, false},
        {"a name over 256 bytes", count(1) + name(std::string(257, 'x')), false, true},
        {"a short name", count(1) + name("Exit").substr(0, 6), false, true},
        {"a short count", std::string("\x01\x00", 2), false, true},
        {"a name of 256 bytes", count(1) + name(std::string(256, 'x')), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty set, so earlier loads cannot affect it.
        s.executor->reset();
        if (c.throws) {
            EXPECT_THROW(loadRecord(*s.executor, c.record), kelp::io::IOFormatException);
        } else {
            EXPECT_EQ(loadRecord(*s.executor, c.record), c.loads);
        }
    }
    // Whatever the refused loads left behind, a reset leaves Exit with no count.
    s.executor->reset();
    EXPECT_EQ(s.exit->getDisableCount(), 0);
}

} // namespace
