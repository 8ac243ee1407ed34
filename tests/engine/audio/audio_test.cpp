// Commands 272-281: sounds created, played, stopped, removed, changed and queried from the
// scenario, and the wait for a sound that survives save and load.

#include "engine/audiocmdexecutor.h"
#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "enginecore/pausestate.h"
#include "media/audio/audiomanager.h"
#include "media/fakeplayer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::AudioCmdExecutor;
using nov::Decoder;

// Resources 0 "se", 1 "loop-bgm", 2 "voice".
ResourceTableBuilder audioResources() {
    // The table's index order is the loop's order, and each entry has the same kind and format, so
    // tests choose a sound's resource only by that index.
    ResourceTableBuilder table;
    for (const char* name : {"se", "loop-bgm", "voice"}) {
        table.entry(name, "audio", "file-wav");
    }
    return table;
}

// A fixture that puts a FakePlayer under an AudioManager and hands the manager and an ExecSpeed to
// an AudioCmdExecutor, which it registers with the harness decoder. The optional `before` callback
// runs last, once everything is wired, so sounds it creates already exist when the scenario's
// first command runs.
struct Audio {
    explicit Audio(const Script& script, std::function<void(Audio&)> before = nullptr)
        : h(script, std::nullopt, audioResources()) {
        player = std::make_shared<FakePlayer>();
        manager = std::make_shared<nov::AudioManager>(h.reader);
        manager->setPlayer(player);
        // The speed object is kept as a member so that a test can switch on fast-forward before
        // running, as WaitThatDoesNotStart does.
        speed = std::make_shared<nov::ExecSpeed>(std::make_shared<nov::BitSet>(4));
        executor = std::make_unique<AudioCmdExecutor>(speed, manager, h.variables);
        h.decoder->registerExecutor(*executor);
        // The decoder listens to this pause state, so the state must outlive the decoder's use of
        // it.
        pause.addListener(h.decoder.get());
        if (before) {
            before(*this);
        }
    }
    // Runs until the scenario ends or waits.
    void run(int turns = 20) {
        // The decoder is started only when it reports kEnded, which is its state before the first
        // run. When a later call finds it waiting or running, it only turns the clock, so a test
        // can resume a scenario that paused in a wait.
        if (h.decoder->state() == Decoder::kEnded) {
            h.decoder->start();
        }
        // `turns` is an upper bound: the loop stops as soon as the scenario ends, and a scenario
        // still waiting after every turn stays waiting.
        for (int i = 0; i < turns && h.decoder->state() != Decoder::kEnded; ++i) {
            TickingClock::turn();
        }
    }
    // The clock is moved first so that the single turn after it sees the new time; time-based
    // polling inside a wait depends on this.
    void after(std::uint64_t ms) {
        h.clock.advanceMs(ms);
        TickingClock::turn();
    }
    bool ended() const { return h.decoder->state() == Decoder::kEnded; }
    // Goes from a sound id to its manager sound, then to that sound's player handle. The id must
    // exist, because the result of findSound is dereferenced without a check.
    FakePlayer::Handle& handleOf(std::int32_t id) {
        return player->at(manager->findSound(id)->handle());
    }
    // Makes the sound directly through the manager, without a command, using class 0 and volume
    // 10000; with `playing`, it is also started.
    void create(std::int32_t id, std::int32_t resource = 0, bool playing = false) {
        manager->createSound(id, 0, resource, 10000, 0, 0);
        if (playing) {
            manager->findSound(id)->play(true, false);
        }
    }

    // Members are destroyed in reverse order, so `pause` and `executor` go before the harness and
    // its decoder.
    EngineHarness h;
    std::shared_ptr<FakePlayer> player;
    std::shared_ptr<nov::AudioManager> manager;
    std::shared_ptr<nov::ExecSpeed> speed;
    std::unique_ptr<AudioCmdExecutor> executor;
    nov::PauseState pause;
};

TEST(AudioCommandTest, PlayAndLoadCreateSounds) {
    // Sound 5 gives only an id and a resource; sound 6 gives no tag 2 resource; 274 builds sound 7
    // with volume, pan and pitch and does not play it; sound 8 sets tag 3 to false.
    Audio a(
        Script()
            .command(272, {arg(0, num(5)), arg(2, num(0))})
            .command(272, {arg(0, num(6)), arg(1, num(3)), arg(4, num(100))})
            .command(274, {arg(0, num(7)), arg(2, num(1)), arg(3, increment(vA)), arg(4, num(4000)),
                           arg(5, num(-100)), arg(6, num(600)), arg(9, increment(vB))})
            .command(272, {arg(0, num(8)), arg(2, num(2)), arg(3, boolean(false))})
            .end());
    a.run();
    ASSERT_TRUE(a.ended());
    auto five = a.manager->findSound(5);
    ASSERT_TRUE(five);
    // With only id and resource given, the sound ends up in class 0 at volume 10000, is playing,
    // and is released when it stops.
    EXPECT_EQ(five->classIndex(), 0);
    EXPECT_EQ(five->volume(), 10000);
    EXPECT_TRUE(a.handleOf(5).playing);
    EXPECT_TRUE(five->releaseWhenStopped());
    EXPECT_EQ(a.manager->findSound(6), nullptr) << "no resource, nothing at all";
    auto seven = a.manager->findSound(7);
    ASSERT_TRUE(seven);
    EXPECT_FALSE(a.handleOf(7).playing);
    EXPECT_EQ(a.handleOf(7).volume, 4000);
    EXPECT_EQ(a.handleOf(7).pan, -100);
    EXPECT_EQ(a.handleOf(7).pitch, 600);
    // The increments, starting from the variables' initial values, show that 274's tag 3 and the
    // unknown tag 9 are evaluated and not skipped.
    EXPECT_EQ(a.h.intVar(vA), 1) << "tag 3 of 274 is evaluated";
    EXPECT_EQ(a.h.intVar(vB), 1) << "unknown tags are evaluated";
    EXPECT_FALSE(a.manager->findSound(8)->releaseWhenStopped());
}

// 273 with only an id removes the sound; a positive tag 1 fades it to 0 over that many ms and
// marks a pending stop; a negative tag 1 stops it at once and keeps it.
TEST(AudioCommandTest, StopRemovesOrFadesOut) {
    Audio a(Script()
                .command(273, {arg(0, num(1))})
                .command(273, {arg(0, num(2)), arg(1, num(1000))})
                .command(273, {arg(0, num(3)), arg(1, num(-5))})
                .end(),
            [](Audio& a) {
                a.create(1, 1, true);
                a.create(2, 0, true);
                a.create(3, 0, true);
            });
    a.run();
    EXPECT_EQ(a.manager->findSound(1), nullptr) << "removed even though it loops";
    ASSERT_NE(a.manager->findSound(2), nullptr);
    EXPECT_EQ(a.handleOf(2).fadeTo, 0);
    EXPECT_EQ(a.handleOf(2).fadeMs, 1000);
    EXPECT_TRUE(a.manager->findSound(2)->stopPending());
    ASSERT_NE(a.manager->findSound(3), nullptr) << "stopped at once, kept";
    EXPECT_FALSE(a.handleOf(3).playing);
}

TEST(AudioCommandTest, RemoveByIdsAndRanges) {
    struct Case {
        std::vector<Arg> args;
        std::vector<std::int32_t> left;
    };
    // Each case gives 275's arguments and the ids that should survive out of 5, 10, 15, 20, 25.
    // For example, 10..20 removes both ends, leaving {5, 25}. An upper bound alone, or a lower
    // bound above the upper, removes nothing. In the fourth case, ids 5 and 25 go by tag 0, and
    // the later tag 1 (15) replaces the earlier 0, so only 15 falls in the range. The minimum is
    // written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    const Case cases[] = {
        {{arg(1, num(10)), arg(2, num(20))}, {5, 25}},
        {{arg(2, num(20))}, {5, 10, 15, 20, 25}},
        {{arg(1, num(20)), arg(2, num(10))}, {5, 10, 15, 20, 25}},
        {{arg(0, num(5)), arg(0, num(25)), arg(1, num(0)), arg(1, num(15)), arg(2, num(15))},
         {10, 20}},
        {{arg(1, num(-2147483647 - 1)), arg(2, num(2147483647))}, {}},
    };
    for (const Case& c : cases) {
        // Each case builds a new Audio, so removals never carry over from one case to the next.
        Audio a(Script().command(275, c.args).end(), [](Audio& a) {
            for (std::int32_t id : {5, 10, 15, 20, 25}) {
                a.create(id);
            }
        });
        a.run();
        std::vector<std::int32_t> left;
        for (std::int32_t id : {5, 10, 15, 20, 25}) {
            if (a.manager->findSound(id)) {
                left.push_back(id);
            }
        }
        // The argument count tells which case failed.
        EXPECT_EQ(left, c.left) << c.args.size();
    }
}

// 276 plays the id range from tag 2 to tag 3, 1..600, with tag 1 set; 277 takes a list of tag 0
// ids.
TEST(AudioCommandTest, PlayAndStopLists) {
    Audio a(Script()
                .command(276, {arg(2, num(1)), arg(3, num(600)), arg(1, boolean(true))})
                .command(277, {arg(0, num(3)), arg(0, num(4))})
                .end(),
            [](Audio& a) {
                // 600 sounds are created so that the range is larger than the 512 ids a list
                // holds.
                for (std::int32_t id = 1; id <= 600; ++id) {
                    a.create(id);
                }
            });
    a.run();
    EXPECT_TRUE(a.handleOf(1).playing);
    EXPECT_TRUE(a.handleOf(512).playing);
    // The cut falls between ids 512 and 513 because the range starts at 1.
    EXPECT_FALSE(a.handleOf(513).playing) << "lists hold 512 ids";
    EXPECT_TRUE(a.manager->findSound(1)->releaseWhenStopped());
    // 277 stops 3 and 4 (released at once, as played with release when stopped).
    EXPECT_EQ(a.manager->findSound(3), nullptr);
    EXPECT_EQ(a.manager->findSound(4), nullptr);
    EXPECT_NE(a.manager->findSound(5), nullptr);
}

TEST(AudioCommandTest, SetPropertiesUnderConditions) {
    // Volume 5000 comes before tag 4 false and pan -3000 before tag 4 true; the checks show that
    // only the pan change is applied.
    Audio a(
        Script()
            .command(279, {arg(0, num(2)), arg(1, num(5000)), arg(4, boolean(false)),
                           arg(2, num(-3000)), arg(4, boolean(true))})
            .command(279, {arg(0, num(3)), arg(21, num(777)), arg(19, num(1)), arg(18, num(1200))})
            .end(),
        [](Audio& a) {
            a.create(2);
            a.create(3);
        });
    a.run();
    EXPECT_EQ(a.manager->getSoundVolume(2), 10000);
    EXPECT_EQ(a.manager->getSoundPan(2), -3000);
    EXPECT_EQ(a.handleOf(3).position, 777);
    EXPECT_EQ(a.manager->getSoundFrequency(3), 1200);
}

TEST(AudioCommandTest, FadeAndQuery) {
    // 280 with tag 2 fades sound 4 to 3000 over 700 ms; without tag 2, it sets sound 5's volume to
    // 2000 directly. 281 writes an existence flag to tag 1 and property values to the other tags'
    // variables.
    Audio a(Script()
                .command(280, {arg(0, num(4)), arg(1, num(3000)), arg(2, num(700))})
                .command(280, {arg(0, num(5)), arg(1, num(2000))})
                .command(281, {arg(0, num(9)), arg(1, varRef(vFlag)), arg(20, varRef(vA))})
                .command(281, {arg(0, num(4)), arg(1, varRef(vFlag2)), arg(16, varRef(vB)),
                               arg(22, varRef(vC))})
                .end(),
            [](Audio& a) {
                a.create(4, 0, true);
                a.create(5);
                // vA starts at 55 so that the query for the missing sound 9 can be seen writing 0
                // to it.
                a.h.member(vA).setInt(55);
            });
    a.run();
    EXPECT_EQ(a.handleOf(4).fadeTo, 3000);
    EXPECT_EQ(a.handleOf(4).fadeMs, 700);
    EXPECT_EQ(a.handleOf(5).volume, 2000);
    EXPECT_FALSE(a.h.flagVar(vFlag)) << "sound 9 does not exist";
    EXPECT_EQ(a.h.intVar(vA), 0);
    EXPECT_TRUE(a.h.flagVar(vFlag2));
    // The value read is 3000, the target of the fade started by the first 280.
    EXPECT_EQ(a.h.intVar(vB), 3000);
    EXPECT_EQ(a.h.intVar(vC), 44100);
}

TEST(AudioCommandTest, WaitEndsWhenTheSoundStops) {
    // Sound 7 plays resource 2, and the text after 278 can only come once the wait is over.
    Audio a(Script().command(278, {arg(0, num(7))}).text("after").end(),
            [](Audio& a) { a.create(7, 2, true); });
    a.run(3);
    EXPECT_TRUE(a.executor->isWaiting());
    EXPECT_EQ(a.h.decoder->state(), Decoder::kInCommand);
    // The first 50 ms poll still finds the sound playing, so the wait goes on.
    a.after(50);
    EXPECT_TRUE(a.executor->isWaiting());
    a.handleOf(7).playing = false;
    // Polls happen every 50 ms. At 99 ms no new poll has run since the one at 50 ms, so the stop
    // has not been seen yet; at 100 ms the next poll sees it.
    a.after(49);
    EXPECT_TRUE(a.executor->isWaiting()) << "polled every 50 ms";
    a.after(1);
    EXPECT_FALSE(a.executor->isWaiting());
    a.run();
    EXPECT_TRUE(a.ended());
}

TEST(AudioCommandTest, WaitThatDoesNotStart) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        bool playing;
        bool fastForward;
        bool waits;
    };
    // Each case gives 278's arguments, whether sound 7 plays, whether fast-forward is on, and
    // whether a wait should be left running. Fast-forward skips the wait only when tag 1 leaves it
    // skippable.
    const Case cases[] = {
        {"sound not playing", {arg(0, num(7))}, false, false, false},
        {"no sound id", {arg(1, boolean(false))}, true, false, false},
        {"missing sound", {arg(0, num(8))}, true, false, false},
        {"fast forward, skippable", {arg(0, num(7))}, true, true, false},
        {"fast forward, not skippable", {arg(0, num(7)), arg(1, boolean(false))}, true, true, true},
    };
    for (const Case& c : cases) {
        Audio a(Script().command(900).command(278, c.args).end(),
                [&](Audio& a) { a.create(7, 2, c.playing); });
        if (c.fastForward) {
            // Fast-forward is turned on before the first run, so it is already active when 278 is
            // reached.
            a.speed->setAlways(true);
            a.speed->startFastForward(-1);
        }
        a.run(5);
        EXPECT_EQ(a.executor->isWaiting(), c.waits) << c.name;
        // Within five turns, the scenario ends exactly when no wait was started.
        EXPECT_EQ(a.ended(), !c.waits) << c.name;
    }
}

TEST(AudioCommandTest, SkipEndsOnlyASkippableWait) {
    // skipCommand ends the wait only when tag 1 is true; an unskippable wait outlasts the skip.
    for (bool skippable : {true, false}) {
        Audio a(Script().command(278, {arg(0, num(7)), arg(1, boolean(skippable))}).end(),
                [](Audio& a) { a.create(7, 2, true); });
        a.run(3);
        ASSERT_TRUE(a.executor->isWaiting());
        a.h.decoder->skipCommand();
        a.run(3);
        EXPECT_EQ(a.ended(), skippable);
        if (!skippable) {
            // A decoder reset ends even an unskippable wait.
            a.h.decoder->reset();
            EXPECT_FALSE(a.executor->isWaiting()) << "a reset aborts it";
        }
    }
}

TEST(AudioCommandTest, ASavedWaitWaitsAgainAfterTheLoad) {
    Script script = Script().command(278, {arg(0, num(7)), arg(1, boolean(false))}).end();
    std::string record;
    {
        // The first block saves a world in which the unskippable wait on sound 7 is running, then
        // destroys that world at the closing brace, so the load below happens in a fresh world.
        Audio a(script, [](Audio& a) { a.create(7, 1, true); });
        a.run(3);
        ASSERT_TRUE(a.executor->isWaiting());
        kelp::io::ByteArrayOutputStream state;
        a.executor->saveCommandState(state);
        // The command state is four bytes for the id 7 followed by one byte, which is 0 for this
        // unskippable wait.
        EXPECT_EQ(std::string(state.view()), u32(7) + u8(0));
        kelp::io::ByteArrayOutputStream out;
        a.h.decoder->save(out);
        record.assign(out.view());
    }
    // With sound 7 still playing, the loaded wait starts again with the same id and skippability;
    // if it is not playing, no wait is restored and the scenario runs to its end.
    for (bool playing : {true, false}) {
        Audio a(script, [&](Audio& a) { a.create(7, 1, playing); });
        a.h.decoder->start();
        a.h.decoder->reset();
        kelp::io::MemoryInputStream in(record.data(), record.size());
        ASSERT_TRUE(a.h.decoder->load(in));
        ASSERT_TRUE(a.h.decoder->afterLoad());
        EXPECT_EQ(a.executor->isWaiting(), playing);
        if (playing) {
            EXPECT_EQ(a.executor->waitSoundId(), 7);
            EXPECT_FALSE(a.executor->isWaitSkippable());
            // Stopping the handle, then waiting one 50 ms poll period, lets the restored wait end.
            a.handleOf(7).playing = false;
            a.after(50);
        }
        a.run();
        EXPECT_TRUE(a.ended()) << playing;
    }
}

TEST(AudioCommandTest, AShortSavedWaitIsDropped) {
    Audio a(Script().command(278, {arg(0, num(7))}).end(), [](Audio& a) { a.create(7, 1, true); });
    // Two bytes are fewer than the five that saveCommandState writes, so restarting the command
    // from them must throw rather than wait.
    kelp::io::MemoryInputStream in("\x07\x00", 2);
    EXPECT_THROW(
        a.executor->restartCommand(in, 278, a.h.decoder->codeReader(), *a.h.decoder, false),
        kelp::io::IOFormatException);
}

} // namespace
