// The save-point commands: "DefaultSave" and "DefaultLoad" following the player's method,
// "Rewind" stepping back through the snapshot history with its reports, and "Restart" asking
// first. The message boxes are stand-ins the test answers.

#include "enginecore/pausestate.h"
#include "platform/io/inputstream.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "services/contextmanager.h"
#include "services/savedatacmds.h"
#include "services/servicestest.h"
#include "services/windows/messagebox.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace {

using quaven::test::TestCmd;

// A box the test answers; the listeners hear of it as the real box tells them, from the queue
// (here: at once). The log outlives every box.
class SaveTestBox : public nov::MessageBoxBase {
public:
    // The box keeps only a reference to the log, so every box a factory makes writes into that
    // factory's single log in the order the events happen.
    SaveTestBox(std::string text, std::int32_t flags, std::vector<std::string>& log)
        : text(std::move(text)), flags(flags), log(log) {}
    // Deletion is logged, so tests can tell when a command lets go of its box: a second rewind
    // report logs "deleted" for the first box before "shown" for the new one.
    ~SaveTestBox() override { log.push_back("deleted " + text); }
    // Showing only writes to the log; no listener hears of it until answerWith is called.
    void show() override { log.push_back("shown " + text); }
    void addListener(const nov::MessageBoxEventInvoker& invoker) override {
        listeners.push_back(invoker);
    }
    std::int32_t getResult() override { return result; }
    // The result is stored before any listener runs, so a listener that calls getResult during the
    // event already reads the answer.
    void answerWith(std::int32_t answer) {
        result = answer;
        // The loop walks a local copy, so it never reads the member vector again. This matters
        // when a listener deletes this box while it is being told, as the restart command's box is
        // deleted once it is answered.
        const auto told = listeners;
        for (const auto& invoker : told) {
            invoker.invoke(nov::MessageBoxEvent{0, answer});
        }
    }
    std::string text;
    std::int32_t flags;
    std::vector<std::string>& log;
    std::vector<nov::MessageBoxEventInvoker> listeners;
    // Stays kMessageBoxNoAnswer until answerWith is called.
    std::int32_t result = nov::kMessageBoxNoAnswer;
};

// A factory that records what it makes. With refuse set, create returns nullptr, so a test can
// cover a command that gets no box. last does not own the box: the command does, and it may delete
// it.
class SaveTestBoxes : public nov::MessageBoxFactory {
public:
    // The component is ignored; both overloads make the same box.
    std::unique_ptr<nov::MessageBoxBase> create(kelp::imagecompo::InputableComponent*,
                                                const std::string& text,
                                                std::int32_t flags) override {
        return create(text, flags);
    }
    std::unique_ptr<nov::MessageBoxBase> create(const std::string& text,
                                                std::int32_t flags) override {
        if (refuse) {
            return nullptr;
        }
        // Each box gets a reference to this factory's log, which lives as long as the Game that
        // holds the factory.
        auto box = std::make_unique<SaveTestBox>(text, flags, log);
        last = box.get();
        return box;
    }
    bool refuse = false;
    SaveTestBox* last = nullptr;
    std::vector<std::string> log;
};

// A holder with one number, which notes the pause count whenever it is loaded or reset.
class NumberHolder : public nov::ContextHolder {
public:
    // The holder keeps only a reference to the PauseState, so the PauseState must outlive it; Game
    // declares pause before number for this reason.
    explicit NumberHolder(const nov::PauseState& pause) : pause(pause) {}
    // The value is cleared and the pause count is noted before failReset is checked. A failed
    // reset therefore still leaves 0, which is why the "reset fails" restart case ends at 0 with
    // nothing to put back.
    bool reset() override {
        value = 0;
        pauseSeen.push_back(pause.count());
        return !failReset;
    }
    // Separate from reset: with refuseReset set, the restart is turned down before anything
    // changes, so the value stays 30 and the history is kept.
    bool canReset() override { return !refuseReset; }
    // Each snapshot holds the four-byte tag "Numb" followed by the value as a u32. load checks
    // that tag.
    void save(kelp::io::OutputStream& out) override {
        out.write("Numb", 4);
        nov::writeU32(out, value);
    }
    bool load(kelp::io::InputStream& in) override {
        // The pause count is noted before failLoad is checked, so even a failing load shows up in
        // pauseSeen. A failed load returns before value is assigned, which leaves the value
        // unchanged.
        pauseSeen.push_back(pause.count());
        if (failLoad || kelp::io::readFixedString(in, 4) != "Numb") {
            return false;
        }
        value = kelp::io::readU32(in);
        return true;
    }
    const nov::PauseState& pause;
    std::uint32_t value = 0;
    bool failLoad = false;
    bool failReset = false;
    // Knows before any holder is reset that it cannot be.
    bool refuseReset = false;
    std::vector<std::int32_t> pauseSeen;
};

// The exact texts the commands show; tests compare them against the box log as "shown <text>" and
// "deleted <text>".
const std::string kNoPrevious = "Cannot rewind the game. No previous data.";
const std::string kRewindFailed =
    "Failed to load previous auto saved game data. The program will restart.";
const std::string kRestartQuestion = "Do you really want to restart the program?";

// A game of one number with save points at 10, 20 and 30 (the live state is at 30).
struct Game {
    // The first snapshot, taken with false while the value is still 0, is the start that rewinding
    // reaches last. The three snapshots taken with true leave the live value at 30.
    explicit Game(std::int32_t historyLimit) {
        manager->addGameHolder(&number, nov::GameHolderPlace::GameVariables);
        // The limit is set before any snapshot is taken. A limit of 0 keeps no history, as the "no
        // history kept" report case shows.
        manager->setHistoryLimit(historyLimit);
        manager->takeSnapshot(false);
        for (std::uint32_t point : {10u, 20u, 30u}) {
            number.value = point;
            manager->takeSnapshot(true);
        }
    }
    // Declared before number, because members are built in declaration order and number binds a
    // reference to pause.
    nov::PauseState pause;
    NumberHolder number{pause};
    // Shared pointers, because the rewind and restart commands take the manager and the factory as
    // shared_ptr.
    std::shared_ptr<nov::ContextManager> manager = std::make_shared<nov::ContextManager>();
    std::shared_ptr<SaveTestBoxes> boxes = std::make_shared<SaveTestBoxes>();
};

TEST(DefaultSaveLoadCmdTest, TheMethodChoosesTheCommandAndTheDefaultFinishesAtOnce) {
    // One row per run of DefaultSave or DefaultLoad. ran lists the target commands expected to
    // have run, in registration order.
    struct Case {
        const char* what;
        std::int32_t method;
        bool useLoad;
        const char* disabled; // a command the scenario has switched off
        bool waits;           // the chosen command waits for the player
        std::vector<std::string> ran;
    };
    // Method 0 picks the normal command and 1 the quick one; any other value, such as 2 or -1,
    // runs nothing.
    const Case cases[] = {
        {"normal save", 0, false, nullptr, false, {"Save"}},
        {"quick save", 1, false, nullptr, false, {"QuickSave"}},
        {"normal load", 0, true, nullptr, false, {"Load"}},
        {"quick load", 1, true, nullptr, false, {"QuickLoad"}},
        {"an unknown method runs nothing", 2, false, nullptr, false, {}},
        {"a negative method runs nothing", -1, true, nullptr, false, {}},
        {"a disabled quick save does not run", 1, false, "QuickSave", false, {}},
        {"the save window stays open", 0, false, nullptr, true, {"Save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nov::UserCmdManager commands;
        std::vector<std::shared_ptr<TestCmd>> targets;
        // All four targets are registered in every case, so a wrongly chosen command shows up in
        // ran.
        for (const char* name : {"Save", "QuickSave", "Load", "QuickLoad"}) {
            targets.push_back(std::make_shared<TestCmd>(name, c.waits));
            commands.addCmd(targets.back());
            // The named target is disabled after it is added, so DefaultSave finds it but does not
            // run it.
            if (c.disabled != nullptr && std::string(c.disabled) == name) {
                targets.back()->disable();
            }
        }
        // The command receives a pointer to this local and reads the method through it; the local
        // must outlive the command.
        std::int32_t method = c.method;
        std::shared_ptr<nov::UserCmd> command;
        if (c.useLoad) {
            command = std::make_shared<nov::UserCmdDefaultLoad>(&method, commands);
        } else {
            command = std::make_shared<nov::UserCmdDefaultSave>(&method, commands);
        }
        commands.addCmd(command);
        // runCmd returns true even in the cases where no target runs.
        EXPECT_TRUE(commands.runCmd(c.useLoad ? "DefaultLoad" : "DefaultSave"));
        // The default command finishes at once even when the chosen target is still waiting for
        // the player.
        EXPECT_FALSE(command->isRunning());
        std::vector<std::string> ran;
        for (const auto& t : targets) {
            if (t->runs > 0) {
                ran.push_back(t->getName());
                // A target that ran is still running only in the case where it waits.
                EXPECT_EQ(t->isRunning(), c.waits);
            }
        }
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(DefaultSaveLoadCmdTest, TheChoiceIsReadAtEachRun) {
    nov::UserCmdManager commands;
    auto save = std::make_shared<TestCmd>("Save");
    auto quick = std::make_shared<TestCmd>("QuickSave");
    commands.addCmd(save);
    commands.addCmd(quick);
    // Quick first, then normal on the same command: one run each proves the method is read at
    // every start and not fixed at construction.
    std::int32_t method = nov::kDefaultSaveLoadQuick;
    nov::UserCmdDefaultSave command(&method, commands);
    ASSERT_TRUE(command.start());
    method = nov::kDefaultSaveLoadNormal;
    ASSERT_TRUE(command.start());
    EXPECT_EQ(quick->runs, 1);
    EXPECT_EQ(save->runs, 1);
}

TEST(RewindCmdTest, StepsBackOneSavePointAtATimeThenReportsNoPreviousData) {
    // A limit of 5 leaves room for all three snapshots older than the live state.
    Game game(5);
    nov::UserCmdRewind rewind(game.manager, game.pause, game.boxes);
    // The history holds the save points before the latest: 20, 10 and the start.
    for (std::uint32_t expected : {20u, 10u, 0u}) {
        SCOPED_TRACE(expected);
        // Cleared at each step, so pauseSeen shows only this step's calls into the holder.
        game.number.pauseSeen.clear();
        ASSERT_TRUE(rewind.start());
        EXPECT_FALSE(rewind.isRunning());
        EXPECT_EQ(game.number.value, expected);
        EXPECT_EQ(rewind.box(), nullptr);
        // The scenario stood still while the state was replaced, and runs again afterwards.
        EXPECT_EQ(game.number.pauseSeen, (std::vector<std::int32_t>{1, 1}));
        EXPECT_EQ(game.pause.count(), 0);
    }
    EXPECT_FALSE(game.manager->hasHistory());
    // A fourth start still returns true; the value stays 0 and the player gets an OK box instead
    // of a rewind.
    ASSERT_TRUE(rewind.start());
    EXPECT_EQ(game.number.value, 0u);
    ASSERT_NE(rewind.box(), nullptr);
    EXPECT_EQ(game.boxes->last->flags, nov::kMessageBoxOk);
    EXPECT_EQ(game.boxes->log, (std::vector<std::string>{"shown " + kNoPrevious}));
    EXPECT_EQ(game.pause.count(), 0);
}

TEST(RewindCmdTest, Reports) {
    struct Case {
        const char* what;
        std::int32_t historyLimit;
        bool snapshotsBroken;
        std::uint32_t valueAfter;
        std::string report;
    };
    const Case cases[] = {
        {"no history kept (MaxCount absent)", 0, false, 30, kNoPrevious},
        {"every history snapshot fails to load: back to the start", 3, true, 0, kRewindFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game(c.historyLimit);
        // Set after the Game is built, so the snapshots were saved normally and only loading them
        // fails.
        game.number.failLoad = c.snapshotsBroken;
        nov::UserCmdRewind rewind(game.manager, game.pause, game.boxes);
        ASSERT_TRUE(rewind.start());
        EXPECT_FALSE(rewind.isRunning());
        EXPECT_EQ(game.number.value, c.valueAfter);
        EXPECT_FALSE(game.manager->hasHistory());
        EXPECT_EQ(game.boxes->log, (std::vector<std::string>{"shown " + c.report}));
        EXPECT_EQ(game.pause.count(), 0);
        // The box closes itself when answered; it stays until the next report.
        game.boxes->last->answerWith(nov::kMessageBoxResultOk);
        EXPECT_NE(rewind.box(), nullptr);
    }
}

TEST(RewindCmdTest, ASecondReportDeletesTheFirstBox) {
    Game game(0);
    nov::UserCmdRewind rewind(game.manager, game.pause, game.boxes);
    ASSERT_TRUE(rewind.start());
    nov::MessageBoxBase* first = rewind.box();
    // The first box is deleted before the second is shown, as the three log entries show in that
    // order.
    ASSERT_TRUE(rewind.start());
    EXPECT_NE(rewind.box(), first);
    EXPECT_EQ(game.boxes->log,
              (std::vector<std::string>{"shown " + kNoPrevious, "deleted " + kNoPrevious,
                                        "shown " + kNoPrevious}));
    // Without a box the rewind still happens and the command still ends.
    Game other(5);
    // With no box at all, the rewind to 20 still happens and the command does not stay running.
    other.boxes->refuse = true;
    nov::UserCmdRewind quiet(other.manager, other.pause, other.boxes);
    ASSERT_TRUE(quiet.start());
    EXPECT_EQ(other.number.value, 20u);
    EXPECT_FALSE(quiet.isRunning());
}

// Records the result each finished command reports to the sender passed to start.
class SaveFinishRecorder : public nov::UserCmdSender {
public:
    void onUserCmdFinished(nov::UserCmd&, bool result) override { results.push_back(result); }
    std::vector<bool> results;
};

// A reset that fails (the game's variables do not fit the memory budget) is no restart: the
// command finishes with false and the player is told.
TEST(RestartCmdTest, OnlyYesReturnsToTheStartAndEmptiesTheHistory) {
    struct Case {
        const char* what;
        std::int32_t answer;
        bool resetFails;
        bool resetRefused;
        std::uint32_t valueAfter;
        bool historyAfter;
        bool restarted;
    };
    // Only Yes with a working reset ends at 0 with the history emptied. No, or a refused reset,
    // keeps 30 and the history. A failed reset ends at 0 without history, yet reports false.
    const Case cases[] = {
        {"Yes", nov::kMessageBoxResultYes, false, false, 0, false, true},
        {"No (also Escape and right click)", nov::kMessageBoxResultNo, false, false, 30, true,
         false},
        // Nothing to put back: the holder cannot be reset again either.
        {"Yes, but the reset fails", nov::kMessageBoxResultYes, true, false, 0, false, false},
        {"Yes, but a holder refuses the reset", nov::kMessageBoxResultYes, false, true, 30, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Captures logged boxes, so the test can check that the player is told when a Yes does not
        // restart.
        quaven::test::LogCapture log;
        Game game(5);
        game.number.failReset = c.resetFails;
        game.number.refuseReset = c.resetRefused;
        nov::UserCmdRestart restart(game.manager, game.boxes);
        SaveFinishRecorder finished;
        // finished is the sender that is told, once the question is answered, whether the restart
        // happened.
        ASSERT_TRUE(restart.start({}, &finished));
        ASSERT_NE(game.boxes->last, nullptr);
        EXPECT_EQ(game.boxes->last->flags, nov::kMessageBoxYesNo);
        EXPECT_TRUE(restart.isRunning()) << "waits for the answer";
        // A second start is refused while the first question is open.
        EXPECT_FALSE(restart.start()) << "one question at a time";
        // Nothing changes before the answer arrives.
        EXPECT_EQ(game.number.value, 30u);
        game.boxes->last->answerWith(c.answer);
        EXPECT_FALSE(restart.isRunning());
        EXPECT_EQ(restart.box(), nullptr);
        EXPECT_EQ(game.number.value, c.valueAfter);
        EXPECT_EQ(game.manager->hasHistory(), c.historyAfter);
        EXPECT_EQ(finished.results, std::vector<bool>{c.restarted});
        // The failure message is expected only when Yes was given but the restart did not happen.
        const bool failed = c.answer == nov::kMessageBoxResultYes && !c.restarted;
        EXPECT_EQ(log.boxes(), failed ? std::vector<std::string>{"The game could not be "
                                                                 "restarted: it goes on where "
                                                                 "it was."}
                                      : std::vector<std::string>{});
        // In every case the question box is deleted once it has been answered.
        EXPECT_EQ(game.boxes->log, (std::vector<std::string>{"shown " + kRestartQuestion,
                                                             "deleted " + kRestartQuestion}));
        EXPECT_EQ(game.pause.count(), 0);
    }
}

TEST(RestartCmdTest, WithoutABoxItFinishesAtOnceAndChangesNothing) {
    Game game(5);
    game.boxes->refuse = true;
    nov::UserCmdRestart restart(game.manager, game.boxes);
    // With the factory refusing, start still returns true and the command ends at once, leaving
    // the value at 30 and the history intact.
    ASSERT_TRUE(restart.start());
    EXPECT_FALSE(restart.isRunning());
    EXPECT_EQ(game.number.value, 30u);
    EXPECT_TRUE(game.manager->hasHistory());
    // Nor without a factory at all.
    nov::UserCmdRestart bare(game.manager, nullptr);
    ASSERT_TRUE(bare.start());
    EXPECT_FALSE(bare.isRunning());
}

} // namespace
