// The decoder: one item per turn, dispatch by id, the table, keep running and its budget,
// pause and resume, skip, failures inside commands, and its saved record.

#include "enginecore/commands/enginetest.h"
#include "enginecore/decodercmdexecutor.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/codepointer.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/vmexception.h"

#include <string>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::Decoder;

// Test commands, served from a table: 900 moves the clock on by 1 ms, 901 throws a virtual
// machine error after reading its arguments, 902 ends the command itself.
class TestCmdExecutor : public nov::NoBlockCodeCmdExecutorImpl<TestCmdExecutor> {
public:
    // The table pairs each id with a flag and a member function. The entry with id 0 ends it.
    static const nov::CodeCmdEntry<TestCmdExecutor> kCommandTable[];
    // With a clock, each 900 uses up one millisecond of the run budget. Without one, it takes no
    // time.
    explicit TestCmdExecutor(TickingClock* clock = nullptr) : clock_(clock) {}
    int runs = 0;

private:
    // Skips every argument and then moves the test clock, so the decoder's budget check sees time
    // pass with each command.
    void tick() {
        ++runs;
        reader().skipArguments();
        if (clock_ != nullptr) {
            clock_->advanceMs(1);
        }
    }
    // Reads one tag and evaluates its expression, then throws while the rest of the argument list
    // is still unread. The decoder has to skip the remainder before it goes on.
    void fail() {
        ++runs;
        reader().readTag();
        reader().evaluateVoid(); // stops in the middle of the argument list
        throw drovm::VMException("Test failure.");
    }
    // Finishes the command from inside the handler. The decoder must notice this and not end the
    // command a second time.
    void endsItself() {
        ++runs;
        reader().skipArguments();
        finishBlockingCommand();
    }
    TickingClock* clock_;
};

const nov::CodeCmdEntry<TestCmdExecutor> TestCmdExecutor::kCommandTable[] = {
    {900, false, &TestCmdExecutor::tick},
    {901, false, &TestCmdExecutor::fail},
    {902, false, &TestCmdExecutor::endsItself},
    {0, false, nullptr},
};

// Command 950 stays in progress until it is skipped or aborted; it records the calls it gets
// and saves one byte of state (restarting fails when failRestart is set).
class BlockingExecutor : public nov::CodeCmdExecutorImpl<BlockingExecutor> {
public:
    static const nov::CodeCmdEntry<BlockingExecutor> kCommandTable[];

    // Pause and resume are only counted, and the command stays in progress.
    void pauseCommand() override { ++pauses; }
    void resumeCommand() override { ++resumes; }
    // Skip and abort end the command only while a decoder holds it. A call after the command has
    // ended only raises the count.
    void skipCommand() override {
        ++skips;
        if (currentDecoder() != nullptr) {
            finishBlockingCommand();
        }
    }
    void abortCommand() override {
        ++aborts;
        if (currentDecoder() != nullptr) {
            finishBlockingCommand();
        }
    }
    // This one byte is what restartCommand reads back, and the record tests look for it.
    void saveCommandState(kelp::io::OutputStream& out) override { nov::writeU8(out, 0x5a); }
    // Throws when failRestart is set. Otherwise it reads the saved byte, records the id and pause
    // state it was restarted with, and holds the reader and decoder again so that a later skip or
    // abort can end the command.
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, nov::CodeReader& reader,
                        nov::Decoder& decoder, bool paused) override {
        if (failRestart) {
            throw kelp::io::IOException();
        }
        restartedWith = {kelp::io::readU8(in), id, paused};
        hold(&reader, &decoder);
    }

    int pauses = 0;
    int resumes = 0;
    int skips = 0;
    int aborts = 0;
    bool failRestart = false;
    // The byte starts at -1, a value a restart never stores, so the tests can see whether a
    // restart happened.
    struct Restart {
        int byte = -1;
        std::int32_t id = 0;
        bool paused = false;
    } restartedWith;

private:
    void wait() {} // the table skipped the arguments
};

// 950 is registered with the flag true.
const nov::CodeCmdEntry<BlockingExecutor> BlockingExecutor::kCommandTable[] = {
    {950, true, &BlockingExecutor::wait},
    {0, false, nullptr},
};

// Message text that stays in progress until skipped.
class BlockingTextExecutor : public RecordingTextExecutor {
public:
    // Records the text and keeps the decoder without ending the command, so the message stays in
    // progress.
    void execute(std::int32_t /*id*/, nov::CodeReader& reader, nov::Decoder& decoder) override {
        texts.push_back(reader.readText());
        decoder_ = &decoder;
    }
    // std::exchange clears the pointer, so only the first skip ends the command; later skips only
    // count.
    void skipCommand() override {
        ++skips;
        if (nov::Decoder* d = std::exchange(decoder_, nullptr)) {
            d->endCommand(true);
        }
    }
    int skips = 0;

private:
    nov::Decoder* decoder_ = nullptr;
};

TEST(DecoderTest, OneItemPerTurnSkipsUnregisteredIdsAndEndsWithCodeOne) {
    // Four items: "A", a jump past "B", the unregistered 2000 with an expression argument, and the
    // end.
    Script script = Script()
                        .text("A")
                        .command(2, {arg(1, address("after"))})
                        .text("B")
                        .label("after")
                        .command(2000, {arg(0, increment(vA))})
                        .end();
    EngineHarness h(script);
    RecordingTextExecutor text;
    nov::DecoderCmdExecutor control;
    h.decoder->registerExecutor(text);
    h.decoder->registerExecutor(control);
    // The table starts at 1024 entries, and the recording text executor is the one reported as the
    // default.
    EXPECT_EQ(h.decoder->tableSize(), 1024u);
    EXPECT_EQ(h.decoder->defaultExecutor(), &text);
    ASSERT_TRUE(h.decoder->start());
    EXPECT_FALSE(h.decoder->start()) << "only an ended decoder starts";

    // Turn by turn: the text, the jump over "B", the unregistered command, the end.
    const std::int32_t after = static_cast<std::int32_t>(script.positionOf("after"));
    TickingClock::turn();
    EXPECT_EQ(text.texts, std::vector<std::string>{"A"});
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning);
    TickingClock::turn();
    EXPECT_EQ(h.decoder->codeReader().position(), after);
    TickingClock::turn();
    // Reading moves past 2000 and its arguments without running them.
    EXPECT_GT(h.decoder->codeReader().position(), after);
    EXPECT_EQ(h.intVar(vA), 0) << "the arguments of an unregistered command are not run";
    EXPECT_TRUE(h.ends.codes.empty());
    TickingClock::turn();
    EXPECT_EQ(h.decoder->state(), Decoder::kEnded);
    EXPECT_EQ(h.ends.codes, std::vector<std::int32_t>{1});
    // After the end, further turns change nothing: no second end code, no more text and no message
    // boxes.
    TickingClock::turn();
    EXPECT_EQ(h.ends.codes.size(), 1u);
    EXPECT_EQ(text.texts, std::vector<std::string>{"A"});
    EXPECT_TRUE(h.log.boxes().empty());
}

TEST(DecoderTest, TheTableGrowsOnlyOnRegistration) {
    class HighIds : public TestCmdExecutor {
    public:
        // Reports 1500 and 900 instead of the ids in the base table, so registering it claims 1500
        // even though kCommandTable has no handler for it.
        std::int32_t commandId(std::int32_t index) override {
            return index == 0 ? 1500 : index == 1 ? 900 : 0;
        }
    };
    EngineHarness h(Script().command(2000).command(1500).end());
    HighIds high;
    h.decoder->registerExecutor(high);
    // Registering 1500 grows the table to 1510. 2000 is still beyond it and is not found, and
    // neither are 0 and -1.
    EXPECT_EQ(h.decoder->tableSize(), 1510u);
    EXPECT_EQ(h.decoder->findExecutor(1500), &high);
    EXPECT_EQ(h.decoder->findExecutor(2000), nullptr);
    EXPECT_EQ(h.decoder->findExecutor(0), nullptr);
    EXPECT_EQ(h.decoder->findExecutor(-1), nullptr);
    // Three turns: 2000 is skipped, 1500 is dispatched to high, and then the end.
    EXPECT_EQ(h.runToEnd(), 3);
    // 1500 is not in the executor's own table: it skips the arguments and ends the command.
    EXPECT_EQ(high.runs, 0);

    // A later registration replaces an earlier one.
    TestCmdExecutor other;
    // other claims 900 and replaces high for that id. It does not list 1500, so high keeps that
    // one.
    h.decoder->registerExecutor(other);
    EXPECT_EQ(h.decoder->findExecutor(900), &other);
    EXPECT_EQ(h.decoder->findExecutor(1500), &high);
}

TEST(DecoderTest, EndOfCodeAndTextWithoutDefaultExecutor) {
    {
        EngineHarness h(Script().end());
        EXPECT_EQ(h.runToEnd(), 1);
        EXPECT_EQ(h.ends.codes, std::vector<std::int32_t>{1});
    }
    {
        // Text is dropped without a default executor; running off the end ends the code.
        EngineHarness h(Script().text("dropped").command(0, {arg(0, increment(vA))}));
        EXPECT_EQ(h.runToEnd(), 3);
        EXPECT_EQ(h.intVar(vA), 0);
        EXPECT_EQ(h.ends.codes, std::vector<std::int32_t>{1});
    }
}

TEST(DecoderTest, KeepRunningStopsEachRunAtTheBudgetAndSurvivesSaveAndLoad) {
    // Keep running with a 50 ms budget, followed by 200 commands of 1 ms each.
    Script script = Script().command(7, {arg(0, boolean(true)), arg(1, num(50))});
    for (int i = 0; i < 200; ++i) {
        script.command(900);
    }
    script.end();
    EngineHarness h(script);
    // ticks uses the harness clock, so each 900 advances the same clock the decoder measures.
    TestCmdExecutor ticks(&h.clock);
    nov::DecoderCmdExecutor control;
    h.decoder->registerExecutor(ticks);
    h.decoder->registerExecutor(control);
    h.decoder->start();

    // The run that turns keep running on goes on with it at once.
    TickingClock::turn();
    EXPECT_TRUE(h.decoder->keepRunning());
    EXPECT_EQ(h.decoder->runBudget(), 50u);
    // perRun starts with the number of commands run in the first turn, the one that turned keep
    // running on.
    std::vector<int> perRun{ticks.runs};
    while (h.decoder->state() != Decoder::kEnded) {
        int before = ticks.runs;
        TickingClock::turn();
        perRun.push_back(ticks.runs - before);
    }
    // 200 commands at 50 per run take four runs, and the fifth runs only the end.
    EXPECT_EQ(perRun, (std::vector<int>{50, 50, 50, 50, 0}));
    EXPECT_EQ(h.ends.codes, std::vector<std::int32_t>{1});

    // The mode and the budget are part of the record.
    kelp::io::ByteArrayOutputStream out;
    h.decoder->save(out);
    // A fresh decoder has keep running off and a budget of 200 until a record is loaded.
    nov::Decoder loaded(h.reader, h.variables);
    EXPECT_FALSE(loaded.keepRunning());
    EXPECT_EQ(loaded.runBudget(), 200u);
    kelp::io::MemoryInputStream in(out.data(), out.size());
    ASSERT_TRUE(loaded.load(in));
    EXPECT_TRUE(loaded.keepRunning());
    EXPECT_EQ(loaded.runBudget(), 50u);
    EXPECT_TRUE(loaded.afterLoad());

    // Reset returns to one item per run and the default budget.
    EXPECT_TRUE(loaded.reset());
    EXPECT_FALSE(loaded.keepRunning());
    EXPECT_EQ(loaded.runBudget(), 200u);
}

TEST(DecoderTest, TheRunBudgetIsBounded) {
    EngineHarness h(Script().end());
    // Values above kMaxRunBudgetMs are held to it, and negative values to 0.
    h.decoder->setRunBudget(100000);
    EXPECT_EQ(h.decoder->runBudget(), Decoder::kMaxRunBudgetMs);
    h.decoder->setRunBudget(-5);
    EXPECT_EQ(h.decoder->runBudget(), 0u);

    // A record asking for a day per run loads with the bound.
    kelp::io::ByteArrayOutputStream out;
    // A record built by hand: the mode byte, the budget, the code reader's own record, and then
    // the id -2 for no command, so nothing follows.
    nov::writeU8(out, 1);
    nov::writeU32(out, 86'400'000);
    h.decoder->codeReader().save(out);
    nov::writeI32(out, -2);
    kelp::io::MemoryInputStream in(out.data(), out.size());
    ASSERT_TRUE(h.decoder->load(in));
    EXPECT_EQ(h.decoder->runBudget(), Decoder::kMaxRunBudgetMs);
}

TEST(DecoderTest, PauseAndResumeCountAndReachTheCommandOnce) {
    EngineHarness h(Script().command(950).text("t").end());
    BlockingExecutor blocking;
    RecordingTextExecutor text;
    h.decoder->registerExecutor(blocking);
    h.decoder->registerExecutor(text);
    nov::PauseState pause;
    // Adding the same listener twice keeps only one.
    pause.addListener(h.decoder.get());
    pause.addListener(h.decoder.get());
    EXPECT_EQ(pause.listeners().size(), 1u);
    h.decoder->start();

    TickingClock::turn();
    ASSERT_EQ(h.decoder->state(), Decoder::kInCommand);
    // Two pauses make a count of two. The pause reaches the decoder on the next turn, which tells
    // the command in progress once.
    pause.pause();
    pause.pause();
    TickingClock::turn();
    EXPECT_EQ(h.decoder->state(), Decoder::kPausedInCommand);
    EXPECT_EQ(blocking.pauses, 1);
    // One resume brings the count down to one, so the decoder stays paused and the command gets no
    // resume.
    pause.resume();
    TickingClock::turn();
    EXPECT_EQ(h.decoder->state(), Decoder::kPausedInCommand) << "one pause is left";
    EXPECT_EQ(blocking.resumes, 0);

    // The command ends while paused: the decoder stays paused and takes nothing.
    h.decoder->skipCommand();
    // Skipping ends 950 while paused. The decoder goes from paused-in-command to plain paused and
    // takes no new item.
    EXPECT_EQ(blocking.skips, 1);
    EXPECT_EQ(h.decoder->state(), Decoder::kPaused);
    TickingClock::turn();
    EXPECT_TRUE(text.texts.empty());
    pause.resume();
    TickingClock::turn(); // the resume arrives
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning);
    EXPECT_EQ(blocking.resumes, 0) << "no command was in progress";
    TickingClock::turn();
    EXPECT_EQ(text.texts, std::vector<std::string>{"t"});

    // A resume without a pause changes nothing.
    pause.resume();
    TickingClock::turn();
    // The pause count does not go below zero.
    EXPECT_EQ(h.decoder->pauseCount(), 0);
}

TEST(DecoderTest, PauseAndResumeAroundACommandInProgress) {
    EngineHarness h(Script().command(950).end());
    BlockingExecutor blocking;
    h.decoder->registerExecutor(blocking);
    nov::PauseState pause;
    pause.addListener(h.decoder.get());
    h.decoder->start();
    TickingClock::turn();
    // One pause and one resume, each handled on its own turn, reach the command once each and
    // leave it in progress.
    pause.pause();
    TickingClock::turn();
    pause.resume();
    TickingClock::turn();
    EXPECT_EQ(blocking.pauses, 1);
    EXPECT_EQ(blocking.resumes, 1);
    EXPECT_EQ(h.decoder->state(), Decoder::kInCommand);
}

TEST(DecoderTest, SkipRunsThroughTextAndCommandsThatEndAtOnce) {
    EngineHarness h(Script().text("one").command(900).text("two").command(950).text("three").end());
    BlockingTextExecutor text;
    TestCmdExecutor ticks;
    BlockingExecutor blocking;
    h.decoder->registerExecutor(text);
    h.decoder->registerExecutor(ticks);
    h.decoder->registerExecutor(blocking);
    h.decoder->start();
    // After the first turn, the text "one" is in progress in the default executor.
    TickingClock::turn();
    ASSERT_TRUE(h.decoder->isInDefaultCommand());

    // One skip ends "one", runs 900, which ends at once, shows and skips "two", and stops at 950,
    // which stays in progress. text.skips counts both texts.
    h.decoder->skipCommand();
    EXPECT_EQ(text.texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ticks.runs, 1);
    EXPECT_EQ(text.skips, 2);
    EXPECT_EQ(h.decoder->currentCommandId(), 950) << "stops at the command that stays";
    EXPECT_EQ(blocking.skips, 0);

    // Skipping another command asks its executor once.
    h.decoder->skipCommand();
    EXPECT_EQ(blocking.skips, 1);
    // Ending 950 returns the decoder to running, and "three" waits for the next turn.
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning);
    EXPECT_EQ(text.texts.size(), 2u);
}

TEST(DecoderTest, AHandlerThatEndsItsCommandIsNotEndedTwice) {
    // 902 finishes itself inside its handler. The decoder must neither end it again nor take 900
    // in the same turn.
    EngineHarness h(Script().command(902).command(900).end());
    TestCmdExecutor tests;
    h.decoder->registerExecutor(tests);
    h.decoder->start();
    TickingClock::turn();
    EXPECT_EQ(tests.runs, 1);
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning);
    EXPECT_EQ(h.decoder->currentCommandId(), Decoder::kNoCommand);
    TickingClock::turn();
    EXPECT_EQ(tests.runs, 2) << "one item per turn";
}

TEST(DecoderTest, AFailureInsideACommandIsReportedAndTheScenarioGoesOn) {
    // 901 runs the first argument's increment and throws before the second. Command 0 and its
    // argument are skipped, then the text and the end follow.
    EngineHarness h(Script()
                        .command(901, {arg(0, increment(vA)), arg(1, increment(vB))})
                        .command(0, {arg(0, increment(vC))})
                        .text("next")
                        .end());
    TestCmdExecutor tests;
    RecordingTextExecutor text;
    h.decoder->registerExecutor(tests);
    h.decoder->registerExecutor(text);
    // Four turns: 901, the skipped 0, the text and the end.
    EXPECT_EQ(h.runToEnd(), 4);
    EXPECT_EQ(tests.runs, 1);
    EXPECT_EQ(h.intVar(vA), 1);
    EXPECT_EQ(h.intVar(vB), 0) << "the rest of the failed command's arguments is skipped";
    EXPECT_EQ(h.intVar(vC), 0) << "a command id 0 is skipped";
    EXPECT_EQ(text.texts, std::vector<std::string>{"next"});
    // The message box names both the exception's message and the command id.
    ASSERT_EQ(h.log.boxes().size(), 1u);
    EXPECT_NE(h.log.boxes()[0].find("Test failure."), std::string::npos);
    EXPECT_NE(h.log.boxes()[0].find("901"), std::string::npos);
}

// ---- saved record

std::string saved(Decoder& decoder) {
    // Saves into memory and returns the bytes as a string, for size checks and for loading again.
    kelp::io::ByteArrayOutputStream out;
    decoder.save(out);
    return std::string(out.view());
}

TEST(DecoderRecordTest, WithoutACommandTheIdIsMinusTwoAndNothingFollows) {
    EngineHarness h(Script().text("x").end());
    std::string record = saved(*h.decoder);
    kelp::io::ByteArrayOutputStream codeRecord;
    h.decoder->codeReader().save(codeRecord);
    // Without a command the record is the mode byte, the four-byte budget, the code reader's
    // record and the four-byte id, with nothing after the id.
    ASSERT_EQ(record.size(), 1 + 4 + codeRecord.size() + 4);
    // The first five bytes are the mode and budget of a fresh decoder, and the last four are the
    // id that means no command.
    EXPECT_EQ(record.substr(0, 5), std::string("\x00\xc8\x00\x00\x00", 5));
    EXPECT_EQ(record.substr(record.size() - 4), std::string("\xfe\xff\xff\xff", 4));
}

TEST(DecoderRecordTest, ACommandInProgressIsRestartedAfterLoad) {
    EngineHarness h(Script().text("x").command(950).text("y").end());
    BlockingExecutor blocking;
    RecordingTextExecutor text;
    h.decoder->registerExecutor(blocking);
    h.decoder->registerExecutor(text);
    h.decoder->start();
    // Two turns: "x", then 950, which stays in progress.
    TickingClock::turn();
    TickingClock::turn();
    ASSERT_EQ(h.decoder->currentCommandId(), 950);
    // commandStart is kept so the test can check that the restart returns to the same position.
    const std::int32_t start = h.decoder->commandStart();
    std::string record = saved(*h.decoder);
    // A record with a command ends in the state length and the one byte that saveCommandState
    // wrote.
    EXPECT_EQ(record.substr(record.size() - 5), std::string("\x01\x00\x00\x00\x5a", 5));

    // The game list's protocol: reset (which aborts the command), load, after load.
    EXPECT_TRUE(h.decoder->reset());
    // reset aborts the command in progress and leaves the decoder running with no command.
    EXPECT_EQ(blocking.aborts, 1);
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning);
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(h.decoder->load(in));
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning) << "load leaves the run state";
    // afterLoad restarts the command. It passes the saved byte, the id and whether the decoder is
    // paused, and the decoder returns to the command's start.
    ASSERT_TRUE(h.decoder->afterLoad());
    EXPECT_EQ(blocking.restartedWith.byte, 0x5a);
    EXPECT_EQ(blocking.restartedWith.id, 950);
    EXPECT_FALSE(blocking.restartedWith.paused);
    EXPECT_EQ(h.decoder->state(), Decoder::kInCommand);
    EXPECT_EQ(h.decoder->commandStart(), start);

    // Loaded while paused, the command is told so.
    nov::PauseState pause;
    pause.addListener(h.decoder.get());
    // The restarted command is skipped, then a pause reaches the decoder with nothing in progress.
    h.decoder->skipCommand();
    pause.pause();
    TickingClock::turn();
    EXPECT_EQ(h.decoder->state(), Decoder::kPaused);
    // reset keeps the pause, so the command restarted from the same record is told it is paused
    // and the decoder waits paused inside it.
    h.decoder->reset();
    kelp::io::MemoryInputStream again(record.data(), record.size());
    ASSERT_TRUE(h.decoder->load(again));
    ASSERT_TRUE(h.decoder->afterLoad());
    EXPECT_TRUE(blocking.restartedWith.paused);
    EXPECT_EQ(h.decoder->state(), Decoder::kPausedInCommand);
}

TEST(DecoderRecordTest, ACommandThatCannotRestartIsDroppedAndTheLoadGoesOn) {
    EngineHarness h(Script().command(950).text("after").end());
    BlockingExecutor blocking;
    RecordingTextExecutor text;
    h.decoder->registerExecutor(blocking);
    h.decoder->registerExecutor(text);
    h.decoder->start();
    TickingClock::turn();
    std::string record = saved(*h.decoder);
    h.decoder->reset();

    // The restart throws, so afterLoad drops the command, writes its id to the debug log and still
    // reports success.
    blocking.failRestart = true;
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(h.decoder->load(in));
    EXPECT_TRUE(h.decoder->afterLoad());
    EXPECT_EQ(h.decoder->state(), Decoder::kRunning);
    EXPECT_EQ(h.decoder->currentCommandId(), Decoder::kNoCommand);
    EXPECT_TRUE(h.log.debugContains("950"));
    TickingClock::turn();
    // The scenario goes on with the item after the dropped command.
    EXPECT_EQ(text.texts, std::vector<std::string>{"after"});
}

// A record with a chosen id (and, for ids that are kept, a start and state bytes).
std::string recordWithId(EngineHarness& h, std::int32_t id, std::uint32_t stateLength) {
    // Writes a record by hand in the order the decoder reads it: mode 0, budget 200, the code
    // reader's record, the id, a code pointer at 0, the state length and that many 'x' bytes.
    kelp::io::ByteArrayOutputStream out;
    nov::writeU8(out, 0);
    nov::writeU32(out, 200);
    h.decoder->codeReader().save(out);
    nov::writeI32(out, id);
    nov::writeCodePointer(out, *h.reader, 0);
    nov::writeU32(out, stateLength);
    nov::writeBytes(out, std::string(stateLength, 'x'));
    return std::string(out.view());
}

TEST(DecoderRecordTest, SavedIdsOutsideTheCommandRangeMeanNoCommand) {
    EngineHarness h(Script().end());
    BlockingExecutor blocking;
    h.decoder->registerExecutor(blocking);
    h.decoder->start();

    struct Case {
        std::int32_t id;
        bool kept;
    };
    // Ids 65536 and -3 lie outside 0..65535 and mean no command. For 65535 and 950, which are in
    // range, the code pointer and state are read.
    for (Case c : {Case{65536, false}, Case{-3, false}, Case{65535, true}, Case{950, true}}) {
        SCOPED_TRACE(c.id);
        std::string record = recordWithId(h, c.id, 1);
        kelp::io::MemoryInputStream in(record.data(), record.size());
        ASSERT_TRUE(h.decoder->load(in));
        EXPECT_TRUE(h.decoder->afterLoad());
        // 65535 has no executor: dropped with a warning; 950 is restarted.
        EXPECT_EQ(h.decoder->currentCommandId(), c.id == 950 ? 950 : Decoder::kNoCommand);
        if (c.id == 950) {
            // The restarted 950 is skipped so that the next load starts with no command in
            // progress.
            h.decoder->skipCommand();
        }
        // For ids that mean no command, the code pointer, the length and the state byte stay
        // unread in the stream.
        if (!c.kept) {
            kelp::io::ByteArrayOutputStream codeRecord;
            h.decoder->codeReader().save(codeRecord);
            EXPECT_EQ(in.remainingSize().value_or(0),
                      record.size() - (1 + 4 + codeRecord.size() + 4))
                << "nothing after the id is read";
        }
    }
    // The dropped 65535 leaves its id in the debug log.
    EXPECT_TRUE(h.log.debugContains("65535"));
}

TEST(DecoderRecordTest, TheSavedStateLengthIsBounded) {
    EngineHarness h(Script().end());
    std::string fits = recordWithId(h, 950, Decoder::kMaxSavedStateBytes);
    kelp::io::MemoryInputStream ok(fits.data(), fits.size());
    // A state of exactly kMaxSavedStateBytes loads.
    EXPECT_TRUE(h.decoder->load(ok));

    std::string tooLong = recordWithId(h, 950, Decoder::kMaxSavedStateBytes + 1);
    kelp::io::MemoryInputStream in(tooLong.data(), tooLong.size());
    // One byte more is a format error, thrown from load.
    EXPECT_THROW(h.decoder->load(in), kelp::io::IOFormatException);

    // A length beyond the data is a short record.
    std::string cut = recordWithId(h, 950, 16);
    cut.resize(cut.size() - 1);
    kelp::io::MemoryInputStream shortIn(cut.data(), cut.size());
    // A length that runs past the end of the data throws the same format error.
    EXPECT_THROW(h.decoder->load(shortIn), kelp::io::IOFormatException);
    kelp::io::MemoryInputStream empty(cut.data(), std::size_t{0});
    // An empty stream fails as well, before any field is read.
    EXPECT_THROW(h.decoder->load(empty), kelp::io::IOFormatException);
}

TEST(DecoderRecordTest, AnExecutorThatCannotSaveMakesTheSaveFail) {
    EngineHarness h(Script().command(900).end());
    // Stays replaces execute so that 900 is still in progress after its turn. An executor of this
    // kind cannot save a command in progress, so save throws IOException.
    class Stays : public TestCmdExecutor {
    public:
        // 900 stays in progress here.
        void execute(std::int32_t, nov::CodeReader& reader, nov::Decoder&) override {
            reader.skipArguments();
        }
    } stays;
    h.decoder->registerExecutor(stays);
    h.decoder->start();
    TickingClock::turn();
    ASSERT_EQ(h.decoder->state(), Decoder::kInCommand);
    kelp::io::ByteArrayOutputStream out;
    EXPECT_THROW(h.decoder->save(out), kelp::io::IOException);
}

// Command 960 restores a saved game from inside its own handler, as a rewind or a load that a
// command starts does: the holders' reset, the decoder's record, after load.
class RestoringExecutor : public nov::NoBlockCodeCmdExecutorImpl<RestoringExecutor> {
public:
    static const nov::CodeCmdEntry<RestoringExecutor> kCommandTable[];
    std::string record;
    std::int32_t stateAfterReset = -1;
    std::int32_t idAfterReset = 0;
    bool restored = false;

private:
    // Runs inside its own handler, in the order a load needs: reset, which must leave the decoder
    // running with no command, then load and afterLoad. The state and id after reset are recorded
    // for the test.
    void restore() {
        nov::Decoder& d = decoder();
        d.reset();
        stateAfterReset = d.state();
        idAfterReset = d.currentCommandId();
        kelp::io::MemoryInputStream in(record.data(), record.size());
        restored = d.load(in) && d.afterLoad();
    }
};

const nov::CodeCmdEntry<RestoringExecutor> RestoringExecutor::kCommandTable[] = {
    {960, true, &RestoringExecutor::restore},
    {0, false, nullptr},
};

TEST(DecoderRecordTest, ARestoreStartedByACommandLeavesThatCommandAndTheRestoredOneWins) {
    EngineHarness h(Script().command(950).text("after").command(960).text("never").end());
    BlockingExecutor blocking;
    RecordingTextExecutor text;
    RestoringExecutor restoring;
    h.decoder->registerExecutor(blocking);
    h.decoder->registerExecutor(text);
    h.decoder->registerExecutor(restoring);
    h.decoder->start();
    TickingClock::turn();
    ASSERT_EQ(h.decoder->currentCommandId(), 950);
    // The record is taken while 950 is in progress, so restoring it has to bring 950 back.
    restoring.record = saved(*h.decoder);
    h.decoder->skipCommand();
    TickingClock::turn();
    TickingClock::turn();
    ASSERT_EQ(text.texts, std::vector<std::string>{"after"});

    TickingClock::turn(); // 960
    // The reset inside the handler left the decoder running with no command, and both load and
    // afterLoad succeeded.
    EXPECT_EQ(restoring.stateAfterReset, Decoder::kRunning);
    EXPECT_EQ(restoring.idAfterReset, Decoder::kNoCommand);
    EXPECT_TRUE(restoring.restored);
    // The end of 960 does not end the restored command: the game waits in 950 again.
    EXPECT_EQ(h.decoder->state(), Decoder::kInCommand);
    EXPECT_EQ(h.decoder->currentCommandId(), 950);
    EXPECT_EQ(blocking.restartedWith.id, 950);
    // And a snapshot can be taken of it.
    kelp::io::ByteArrayOutputStream out;
    EXPECT_NO_THROW(h.decoder->save(out));
    // On the next turn the decoder still waits in 950, so neither "never" nor a second "after"
    // appears.
    TickingClock::turn();
    EXPECT_EQ(text.texts, std::vector<std::string>{"after"});
}

} // namespace
