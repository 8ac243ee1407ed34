// Command 60: a timed wait that pauses with the decoder, can be skipped, and survives save and
// load.

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "enginecore/waitcmdexecutor.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::Decoder;
using nov::WaitCmdExecutor;

// Test rig for command 60. It runs the script in an engine harness and gives the wait executor a
// speed control built over a BitSet of size 4. The executor is registered with the decoder, and
// the decoder listens to pause changes. The decoder is then started and one turn is run, so a wait
// at the script's start is already running when the constructor returns.
struct Wait {
    // Wraps the arguments in a script of a single command 60 followed by its end.
    explicit Wait(std::vector<Arg> args) : Wait(Script().command(60, std::move(args)).end()) {}
    explicit Wait(const Script& script) : h(script) {
        readSet = std::make_shared<nov::BitSet>(4);
        speed = std::make_shared<nov::ExecSpeed>(readSet);
        wait = std::make_unique<WaitCmdExecutor>(speed);
        h.decoder->registerExecutor(*wait);
        // Pause and resume reach the decoder through this listener, and the paused-wait tests
        // depend on it.
        pause.addListener(h.decoder.get());
        h.decoder->start();
        // This one turn takes the decoder into command 60, so the timer starts at the clock's
        // current time.
        TickingClock::turn();
    }
    // Advances the clock and runs one turn.
    void after(std::uint64_t ms) {
        h.clock.advanceMs(ms);
        TickingClock::turn();
    }
    // Checks the decoder rather than the executor. A paused wait puts the decoder in
    // kPausedInCommand, so it counts as not waiting here even though the wait is unfinished.
    bool waiting() const { return h.decoder->state() == Decoder::kInCommand; }

    EngineHarness h;
    std::shared_ptr<nov::BitSet> readSet;
    std::shared_ptr<nov::ExecSpeed> speed;
    std::unique_ptr<WaitCmdExecutor> wait;
    nov::PauseState pause;
};

TEST(WaitTest, WaitsItsTime) {
    Wait w({arg(0, num(1000))});
    EXPECT_EQ(w.wait->state(), WaitCmdExecutor::kWaiting);
    // After 999 of the 1000 ms the wait is one short; the next 1 ms reaches the full time.
    w.after(999);
    EXPECT_TRUE(w.waiting());
    w.after(1);
    EXPECT_FALSE(w.waiting());
    EXPECT_EQ(w.wait->state(), WaitCmdExecutor::kIdle);
    // The wait ended on the previous turn, and this extra turn lets the decoder move on to the
    // script's end.
    TickingClock::turn();
    EXPECT_EQ(w.h.decoder->state(), Decoder::kEnded);
}

TEST(WaitTest, NoTimeEndsAtOnce) {
    // Both zero and a negative time finish inside the constructor's single turn.
    for (std::int32_t ms : {0, -5}) {
        Wait w({arg(0, num(ms))});
        EXPECT_FALSE(w.waiting()) << ms;
        EXPECT_EQ(w.wait->state(), WaitCmdExecutor::kIdle);
    }
    // A command with no time argument at all does not wait either.
    Wait none(std::vector<Arg>{});
    EXPECT_FALSE(none.waiting());
}

TEST(WaitTest, APausedWaitEndsTheRestOfItsTimeAfterTheResume) {
    Wait w({arg(0, num(1000))});
    w.after(300);
    w.pause.pause();
    TickingClock::turn();
    EXPECT_EQ(w.wait->state(), WaitCmdExecutor::kPausedWait);
    // About 700 ms remain, less the few clock ticks spent between the start and the turn that
    // applied the pause. The nanoseconds are floored to whole milliseconds, which gives 699.
    EXPECT_EQ(w.wait->remainingNs() / TickingClock::kMs, 699u) << "a few ticks of the clock";
    // 5000 ms is far more than the whole wait, yet the decoder stays inside the paused command, so
    // paused time is not counted.
    w.after(5000);
    EXPECT_EQ(w.h.decoder->state(), Decoder::kPausedInCommand);

    // A skip while paused does nothing.
    w.h.decoder->skipCommand();
    EXPECT_EQ(w.wait->state(), WaitCmdExecutor::kPausedWait);

    w.pause.resume();
    TickingClock::turn();
    EXPECT_TRUE(w.waiting());
    // 698 ms and then 2 ms after the resume bracket the 699-and-a-bit that was left.
    w.after(698);
    EXPECT_TRUE(w.waiting());
    w.after(2);
    EXPECT_FALSE(w.waiting());
}

TEST(WaitTest, SkippingFollowsTheSkippableFlag) {
    {
        Wait w({arg(0, num(1000))});
        // With no argument 2 the wait is skippable, so a skip ends it at once.
        w.h.decoder->skipCommand();
        EXPECT_FALSE(w.waiting());
    }
    {
        // Argument 2 set to false makes the wait unskippable, so the skip is ignored.
        Wait w({arg(0, num(1000)), arg(2, boolean(false))});
        w.h.decoder->skipCommand();
        EXPECT_TRUE(w.waiting());
    }
}

TEST(WaitTest, FastForwardEndsSkippableWaitsThatAreNotForced) {
    struct Case {
        std::vector<Arg> extra;
        bool waits;
    };
    // Each case pairs extra arguments with the expected outcome. With no extras, fast forward ends
    // the wait. Argument 1 true, or argument 2 false, keeps it waiting.
    std::vector<Case> cases = {
        {{}, false}, {{arg(1, boolean(true))}, true}, {{arg(2, boolean(false))}, true}};
    for (const Case& k : cases) {
        std::vector<Arg> args = {arg(0, num(1000))};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        Script script = Script().command(900).command(60, args).end();
        Wait w(script); // 900 is unregistered: one turn to turn fast forward on before the wait
        // Fast forward is switched on only after the constructor's turn, which stopped at the
        // unregistered 900. The next turn then meets the wait with fast forward already active.
        w.speed->setAlways(true);
        w.speed->startFastForward(-1);
        ASSERT_TRUE(w.speed->isFastForwarding());
        // This turn runs command 60 with fast forward on.
        TickingClock::turn();
        EXPECT_EQ(w.waiting(), k.waits) << k.extra.size();
    }
}

TEST(WaitTest, SavedMidWaitAndLoadedItWaitsWhatWasLeft) {
    Script script = Script().command(60, {arg(0, num(1000))}).end();
    std::string record;
    {
        Wait w(script);
        // 400 ms into the 1000 ms wait, so the saved state should hold about 600 ms left.
        w.after(400);
        kelp::io::ByteArrayOutputStream out;
        w.h.decoder->save(out);
        record.assign(out.view());
    }
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        Wait w(script); // a fresh game, waiting from its start
        // The load's reset aborts the wait in progress.
        w.h.decoder->reset();
        EXPECT_EQ(w.wait->state(), WaitCmdExecutor::kIdle);
        if (paused) {
            w.pause.pause();
            // Delivering the queued messages applies the pause without running a turn, so the
            // decoder, idle after the reset, is paused before the load.
            kelp::core::MessagePump::instance().deliverAll();
            ASSERT_EQ(w.h.decoder->state(), Decoder::kPaused);
        }
        kelp::io::MemoryInputStream in(record.data(), record.size());
        ASSERT_TRUE(w.h.decoder->load(in));
        ASSERT_TRUE(w.h.decoder->afterLoad());
        EXPECT_EQ(w.wait->state(),
                  paused ? WaitCmdExecutor::kPausedWait : WaitCmdExecutor::kWaiting);
        // The remaining time is floored to milliseconds, so it is checked against 600 with a 1 ms
        // tolerance.
        EXPECT_NEAR(static_cast<double>(w.wait->remainingNs() / TickingClock::kMs), 600.0, 1.0);
        if (paused) {
            // A full 1000 ms while paused does not use up any of the roughly 600 left.
            w.after(1000);
            EXPECT_EQ(w.h.decoder->state(), Decoder::kPausedInCommand);
            w.pause.resume();
            TickingClock::turn();
        }
        // 598 ms and then 3 ms fall just under and just over the roughly 600 ms left.
        w.after(598);
        EXPECT_TRUE(w.waiting());
        w.after(3);
        EXPECT_FALSE(w.waiting());
    }
}

TEST(WaitTest, ASavedStateIsSkippableAndTheTimeLeft) {
    Wait w({arg(0, num(1000)), arg(2, boolean(false))});
    kelp::io::ByteArrayOutputStream out;
    w.wait->saveCommandState(out);
    // The command state takes 9 bytes. Because argument 2 was false, the first byte is 0, as
    // asserted here.
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out.view()[0], 0);

    // A short state is a format error; a negative time left counts as none.
    nov::CodeReader& code = w.h.decoder->codeReader();
    // Only the first 5 of the 9 bytes are kept, which is too short to be a full state.
    std::string cut(out.view().substr(0, 5));
    kelp::io::MemoryInputStream shortIn(cut.data(), cut.size());
    w.h.decoder->skipCommand(); // not skippable: still waiting
    EXPECT_TRUE(w.waiting());
    // The wait is aborted first, so each restart below begins from an idle executor.
    w.wait->abortCommand();
    EXPECT_FALSE(w.waiting());
    EXPECT_THROW(w.wait->restartCommand(shortIn, 60, code, *w.h.decoder, false),
                 kelp::io::IOFormatException);
    std::string negative("\x01\xff\xff\xff\xff\xff\xff\xff\xff", 9);
    kelp::io::MemoryInputStream in(negative.data(), negative.size());
    w.wait->restartCommand(in, 60, code, *w.h.decoder, true);
    EXPECT_EQ(w.wait->remainingNs(), 0u);
    // The skippable flag comes from the restored state, not from the false given in the command's
    // own arguments.
    EXPECT_TRUE(w.wait->isSkippable());
}

} // namespace
