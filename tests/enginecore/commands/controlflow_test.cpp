// The decoder's own commands: end, jump, call, return, return positions and the run mode.

#include "enginecore/commands/enginetest.h"
#include "enginecore/decodercmdexecutor.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::Decoder;

// A harness with the control-flow commands and a recording text executor.
struct ControlFlow {
    // Both executors are registered by reference, so they are members that live as long as the
    // harness.
    explicit ControlFlow(const Script& script) : h(script) {
        h.decoder->registerExecutor(control);
        h.decoder->registerExecutor(text);
    }
    EngineHarness h;
    nov::DecoderCmdExecutor control;
    RecordingTextExecutor text;
};

TEST(ControlFlowTest, CallAndReturnWorkAsAPair) {
    // Command 3 calls "sub" through tag 1, and its return position is the text "after". Command 4
    // in sub returns, then command 1 ends the script, so "never" is not reached.
    ControlFlow c(Script()
                      .command(3, {arg(1, address("sub"))})
                      .text("after")
                      .command(1)
                      .text("never")
                      .label("sub")
                      .text("in sub")
                      .command(4)
                      .end());
    EXPECT_GT(c.h.runToEnd(), 0);
    EXPECT_EQ(c.text.texts, (std::vector<std::string>{"in sub", "after"}));
    EXPECT_EQ(c.h.ends.codes, std::vector<std::int32_t>{1}) << "command 1 ends with code 1";
    // The return popped what the call pushed.
    EXPECT_TRUE(c.h.decoder->codeReader().callStack().empty());
}

TEST(ControlFlowTest, ReturnOnAnEmptyStackEndsWithCodeZero) {
    // Command 4 with a false tag-0 condition neither returns nor ends. The second 4 finds the call
    // stack empty and ends the script with code 0.
    ControlFlow c(Script().command(4, {arg(0, boolean(false))}).text("go on").command(4).end());
    EXPECT_GT(c.h.runToEnd(), 0);
    EXPECT_EQ(c.text.texts, std::vector<std::string>{"go on"}) << "a false condition does nothing";
    EXPECT_EQ(c.h.ends.codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(c.h.decoder->state(), Decoder::kEnded);
    EXPECT_EQ(c.h.decoder->currentCommandId(), Decoder::kNoCommand);
}

TEST(ControlFlowTest, JumpAndCallNeedATargetAndATrueCondition) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::vector<std::string> texts;
    };
    // Tag 0 is the condition and tag 1 the target, and the last value of each tag counts. So
    // num(0) followed by an address gives the address, and false followed by true is true. Without
    // a target nothing happens, even when the condition is true.
    std::vector<Case> cases = {
        {"false condition", {arg(0, boolean(false)), arg(1, address("skip"))}, {"next", "skip"}},
        {"no target", {arg(0, boolean(true))}, {"next", "skip"}},
        {"taken", {arg(1, address("skip")), arg(0, boolean(true))}, {"skip"}},
        {"last value counts",
         {arg(1, num(0)), arg(1, address("skip")), arg(0, boolean(false)), arg(0, boolean(true))},
         {"skip"}},
        {"unknown tags run", {arg(9, increment(vA)), arg(1, address("skip"))}, {"skip"}},
    };
    // Jump (2) and call (3) follow the same rules. They differ only in the position a call leaves
    // on the call stack.
    for (int id : {2, 3}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(id) + " " + k.name);
            // Command 99 is unregistered: it only keeps the two texts apart.
            ControlFlow c(Script()
                              .command(static_cast<std::uint16_t>(id), k.args)
                              .text("next")
                              .command(99)
                              .label("skip")
                              .text("skip")
                              .end());
            EXPECT_GT(c.h.runToEnd(), 0);
            EXPECT_EQ(c.text.texts, k.texts);
            // A taken call leaves one position on the call stack, because nothing returns from
            // "skip".
            bool called = id == 3 && k.texts.size() == 1;
            EXPECT_EQ(c.h.decoder->codeReader().callStack().size(), called ? 1u : 0u);
            // Only the case with the unknown tag 9 increments vA, which shows that tag's
            // expression is evaluated.
            EXPECT_EQ(c.h.intVar(vA), std::string(k.name) == "unknown tags run" ? 1 : 0);
        }
    }
}

TEST(ControlFlowTest, CallPushesThePositionAfterItsArguments) {
    // Command 6 drops the newest return position. The second 6 finds nothing to drop and the run
    // still ends.
    Script script = Script()
                        .command(3, {arg(1, address("sub"))})
                        .label("back")
                        .end()
                        .label("sub")
                        .command(6) // drop it again
                        .command(6) // nothing left to drop
                        .end();
    ControlFlow c(script);
    c.h.decoder->start();
    TickingClock::turn();
    // After one turn, the call has pushed the position just after its own arguments, which is
    // where "back" is.
    ASSERT_EQ(c.h.decoder->codeReader().callStack().size(), 1u);
    EXPECT_EQ(c.h.decoder->codeReader().callStack()[0],
              static_cast<std::int32_t>(script.positionOf("back")));
    EXPECT_GT(c.h.runToEnd(), 0);
    EXPECT_TRUE(c.h.decoder->codeReader().callStack().empty());
}

TEST(ControlFlowTest, SixtyFivePushedPositionsKeepTheNewestSixtyFour) {
    std::vector<Arg> positions;
    for (int i = 1; i <= 65; ++i) {
        // Command 5 pushes each tag-0 number as a return position: 10, 20 and so on up to 650.
        positions.push_back(arg(0, num(i * 10)));
    }
    ControlFlow c(Script().command(5, positions).end());
    EXPECT_GT(c.h.runToEnd(), 0);
    const std::vector<std::int32_t>& stack = c.h.decoder->codeReader().callStack();
    // Only 64 are kept. The oldest, 10, is dropped, leaving 20 to 650.
    ASSERT_EQ(stack.size(), 64u);
    EXPECT_EQ(stack.front(), 20);
    EXPECT_EQ(stack.back(), 650);
}

TEST(ControlFlowTest, RunModeSetsOnlyWhatIsGiven) {
    // Command 7: tag 0 sets keep running and tag 1 the run budget. A tag that is left out keeps
    // its value, so the budget of 80 survives the second command.
    ControlFlow c(Script()
                      .command(7, {arg(0, boolean(true)), arg(1, num(80))})
                      .command(7, {arg(0, boolean(false))})
                      .end());
    // Keep running takes both commands in the first run; the second turns it off again.
    c.h.decoder->start();
    TickingClock::turn();
    EXPECT_FALSE(c.h.decoder->keepRunning());
    EXPECT_EQ(c.h.decoder->runBudget(), 80u);
    // The end is not reached yet. One item per turn is back, so the end comes on the next turn.
    EXPECT_EQ(c.h.decoder->state(), Decoder::kRunning);
    TickingClock::turn();
    EXPECT_EQ(c.h.decoder->state(), Decoder::kEnded);
}

TEST(ControlFlowTest, EndSkipsItsArgumentsAndStaysEnded) {
    // Command 1 skips its arguments, so vA's increment never runs, and the script ends in the
    // first turn.
    ControlFlow c(Script().command(1, {arg(0, increment(vA))}).text("never").end());
    EXPECT_EQ(c.h.runToEnd(), 1);
    EXPECT_EQ(c.h.intVar(vA), 0);
    // Turns after the end run nothing and do not report a second end.
    TickingClock::turn();
    TickingClock::turn();
    EXPECT_TRUE(c.text.texts.empty());
    EXPECT_EQ(c.h.ends.codes, std::vector<std::int32_t>{1});
}

} // namespace
