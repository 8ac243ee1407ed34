// Timer events on a driven clock: one-shot and repeating timers, missed firings, catch-up,
// pauses, commands 464-468 and the records "TEvS" and "EvMg" through save and load.

#include "enginecore/events/eventtest.h"

#include <set>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::Decoder;
using nov::EventManager;
using nov::TimerEventSource;

constexpr std::uint64_t kMs = FakeClock::kMs;

// a and b receive the timer id and the count; timer 1 from the create arguments gets a handler
// and is started; then the loop. The handler first waits handlerWaitMs (when above 0).
Script timerScript(std::vector<Arg> create, std::int32_t handlerWaitMs = 0,
                   std::vector<std::pair<std::uint16_t, std::vector<Arg>>> before = {}) {
    Script s;
    s.command(435, {arg(0, varRef(vA)), arg(0, varRef(vB))}).command(465, std::move(create));
    s.command(464, {arg(1, address("handler")), arg(3, num(1))}).command(467, {arg(0, num(1))});
    for (auto& [id, args] : before) {
        s.command(id, args);
    }
    s.command(432).text("after").end().label("handler").text("h");
    if (handlerWaitMs > 0) {
        s.command(60, {arg(0, num(handlerWaitMs))});
    }
    s.command(4);
    return s;
}

struct TimerWorld : EventWorld {
    using EventWorld::EventWorld;
    // Turns 1 ms apart for ms milliseconds; the b value each time a handler starts (it says
    // "h" first).
    std::vector<std::int32_t> countsDuring(int ms, std::size_t stopAfter = 100) {
        std::vector<std::int32_t> counts;
        std::size_t seen = text.texts.size();
        for (int i = 0; i < ms && counts.size() < stopAfter; ++i) {
            h.clock.advanceMs(1);
            TickingClock::turn();
            if (text.texts.size() != seen) {
                seen = text.texts.size();
                counts.push_back(h.intVar(vB));
            }
        }
        return counts;
    }
};

TEST(TimerEventsTest, FiringsDuringAHandlerArriveAsOneEventWithTheirCount) {
    TimerWorld world(timerScript({arg(0, num(1)), arg(1, num(100)), arg(2, num(100))}, 350));
    world.start();
    // 100: count 1; the handler waits until 450 while 200, 300 and 400 fire; its return into
    // 432 brings one event that stands for all three.
    std::vector<std::int32_t> counts = world.countsDuring(1000, 2);
    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(world.h.intVar(vA), 1) << "the timer id";
}

TEST(TimerEventsTest, LateFiringsCountAsMissedWithAndWithoutCatchUp) {
    struct Case {
        bool catchUp;
        std::int32_t firstCount;
    };
    // Due at 10 ms; the loop next looks at 45 ms. Catching up runs 10, 20 and 30 late and 40 in
    // time; without catching up, 10 is late and the next firing comes 10 ms after it ran.
    for (const Case& c : {Case{true, 4}, Case{false, 2}}) {
        SCOPED_TRACE(c.catchUp);
        TimerWorld world(timerScript(
            {arg(0, num(1)), arg(1, num(10)), arg(2, num(10)), arg(3, boolean(c.catchUp))}));
        world.start();
        ASSERT_TRUE(world.runUntil([&] { return world.waiting(); }, 5));
        world.h.clock.advanceMs(44);
        std::vector<std::int32_t> counts = world.countsDuring(20, 1);
        EXPECT_EQ(counts, std::vector<std::int32_t>{c.firstCount});
    }
}

TEST(TimerEventsTest, AOneShotFiringOutsideTheLoopIsLost) {
    TimerWorld world(timerScript({arg(0, num(1)), arg(1, num(50))}, 0, {{60, {arg(0, num(100))}}}));
    world.start();
    ASSERT_TRUE(world.runUntil([&] { return world.waiting(); }, 500));
    EXPECT_FALSE(world.timers->findTimer(1)->started()) << "it fired and stopped";
    world.afterMs(500);
    EXPECT_TRUE(world.waiting());
    EXPECT_TRUE(world.text.texts.empty()) << "the handler never ran";
    EXPECT_EQ(world.h.intVar(vA), 0);
}

TEST(TimerEventsTest, APauseHoldsTheRestOfTheDelay) {
    TimerWorld world(Script().end());
    world.timers->createTimer(1, 1000, 0, false);
    world.timers->startTimer(1);
    world.afterMs(500);
    world.pause.pause();
    world.turns(1);
    nov::TimerEventTimer& timer = *world.timers->findTimer(1);
    EXPECT_TRUE(timer.paused());
    world.afterMs(2000);
    EXPECT_TRUE(timer.started());
    // A nested pause does not let the timer go on at the first resume.
    world.pause.pause();
    world.pause.resume();
    world.turns(1);
    EXPECT_TRUE(timer.paused());
    world.pause.resume();
    world.turns(1);
    EXPECT_FALSE(timer.paused());
    EXPECT_NEAR(static_cast<double>(timer.timeLeftNs()) / kMs, 500.0, 2.0);
    world.afterMs(497);
    EXPECT_TRUE(timer.started());
    world.afterMs(5);
    EXPECT_FALSE(timer.started());
}

TEST(TimerEventsTest, ASavedPausedTimerIsDueItsTimeLeftAfterTheLoad) {
    std::string record;
    {
        TimerWorld world(Script().end());
        world.timers->createTimer(1, 1000, 0, false);
        world.timers->createTimer(2, 0, 200, true);
        world.timers->startTimer(1);
        world.timers->startTimer(2);
        world.afterMs(700);
        world.pause.pause();
        world.turns(1);
        world.afterMs(3000);
        record = world.save(*world.timers);
    }
    TimerWorld world(Script().end());
    world.afterMs(12345);
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(world.timers->load(in));
    nov::TimerEventTimer& oneShot = *world.timers->findTimer(1);
    EXPECT_TRUE(oneShot.started());
    EXPECT_FALSE(oneShot.paused());
    EXPECT_NEAR(static_cast<double>(oneShot.timeLeftNs()) / kMs, 300.0, 2.0);
    // The repeating timer was paused 100 ms before a firing.
    EXPECT_NEAR(static_cast<double>(world.timers->findTimer(2)->timeLeftNs()) / kMs, 100.0, 2.0);
    world.afterMs(297);
    EXPECT_TRUE(oneShot.started());
    world.afterMs(5);
    EXPECT_FALSE(oneShot.started());
}

TEST(TimerEventsTest, CommandsCreateStartStopAndRemoveTimers) {
    struct Case {
        const char* name;
        std::uint16_t command;
        std::vector<Arg> args;
        std::set<std::int32_t> expected; // started timers, or for 466 the timers left
    };
    const std::set<std::int32_t> all = {1, 2, 3, 5};
    std::vector<Case> cases = {
        {"start one", 467, {arg(0, num(2)), arg(0, num(9))}, {2}},
        {"start a range", 467, {arg(1, num(2)), arg(2, num(5))}, {2, 3, 5}},
        {"a range needs its first id", 467, {arg(2, num(5))}, {}},
        {"start all", 467, {arg(3, boolean(true))}, all},
        {"start none", 467, {arg(3, boolean(false)), arg(7, increment(vC))}, {}},
        {"stop a range", 468, {arg(1, num(1)), arg(2, num(2))}, {3, 5}},
        {"stop all", 468, {arg(3, boolean(true))}, {}},
        {"remove a range", 466, {arg(1, num(2)), arg(2, num(3))}, {1, 5}},
        {"remove two", 466, {arg(0, num(1)), arg(0, num(5))}, {2, 3}},
        {"remove all", 466, {arg(3, boolean(true))}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        for (std::int32_t id : all) {
            s.command(465, {arg(0, num(id)), arg(1, num(1000))});
        }
        if (c.command == 468) {
            s.command(467, {arg(3, boolean(true))});
        }
        s.command(c.command, c.args).end();
        TimerWorld world(s);
        ASSERT_GT(world.h.runToEnd(), 0);
        std::set<std::int32_t> got;
        for (std::int32_t id : all) {
            nov::TimerEventTimer* timer = world.timers->findTimer(id);
            if (c.command == 466 ? timer != nullptr : timer != nullptr && timer->started()) {
                got.insert(id);
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TimerEventsTest, TimerHandlersNeedTheirTimerButAlwaysTakeAKey) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::vector<std::int32_t> keys;
        std::int32_t nextKey;
    };
    std::vector<Case> cases = {
        {"no tags", {}, {}, 0x40000001},
        {"no timer id", {arg(1, num(0))}, {}, 0x40000001},
        {"no code position", {arg(3, num(1))}, {}, 0x40000001},
        {"no such timer", {arg(1, num(0)), arg(3, num(9))}, {}, 0x40000001},
        {"automatic key", {arg(1, num(0)), arg(3, num(1))}, {0x40000000}, 0x40000001},
        {"given key", {arg(0, num(77)), arg(1, num(0)), arg(3, num(1))}, {77}, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerWorld world(Script().command(465, {arg(0, num(1))}).command(464, c.args).end());
        ASSERT_GT(world.h.runToEnd(), 0);
        EXPECT_EQ(world.manager->handlerKeys(), c.keys);
        EXPECT_EQ(world.manager->nextAutomaticKey(), c.nextKey);
    }

    // Creating a timer again drops the handlers of the old one; negative times become 0.
    TimerWorld world(Script()
                         .command(465, {arg(0, num(1)), arg(1, num(100))})
                         .command(464, {arg(1, num(0)), arg(3, num(1))})
                         .command(464, {arg(1, num(0)), arg(3, num(1))})
                         .command(465, {arg(0, num(1)), arg(1, num(-5)), arg(2, num(-7))})
                         .end());
    ASSERT_GT(world.h.runToEnd(), 0);
    EXPECT_EQ(world.manager->handlerCount(), 0u);
    EXPECT_EQ(world.timers->handlerIndexSize(), 0u);
    EXPECT_EQ(world.timers->findTimer(1)->delayMs(), 0);
    EXPECT_EQ(world.timers->findTimer(1)->intervalMs(), 0);
}

TEST(TimerEventsTest, StartingTwiceChangesNothingAndStoppingForgetsMissedFirings) {
    TimerWorld world(Script().end());
    world.timers->createTimer(1, 100, 100, false);
    world.timers->startTimer(1);
    nov::TimerEventTimer& timer = *world.timers->findTimer(1);
    world.afterMs(50);
    world.timers->startTimer(1);
    EXPECT_NEAR(static_cast<double>(timer.timeLeftNs()) / kMs, 50.0, 2.0);
    world.afterMs(260); // no loop waits: 100, 200 and 300 are missed
    EXPECT_EQ(timer.missed(), 3);
    world.timers->stopTimer(1);
    EXPECT_EQ(timer.missed(), 0);
    EXPECT_FALSE(timer.isScheduled());
}

// The records of the event side written, read back and written again give the same bytes, with
// handlers of two types, queued events of both, missed firings and a timer paused mid-way.
TEST(TimerEventsTest, SaveLoadSaveGivesTheSameBytes) {
    Script script = timerScript(
        {arg(0, num(1)), arg(1, num(40)), arg(2, num(40))}, 500,
        {{465, {arg(0, num(2)), arg(1, num(120))}},
         {465, {arg(0, num(3)), arg(1, num(70)), arg(2, num(30)), arg(3, boolean(true))}},
         {465, {arg(0, num(4)), arg(1, num(1000))}},
         {464, {arg(0, num(50)), arg(1, address("handler")), arg(2, num(3)), arg(3, num(2))}},
         {467, {arg(0, num(2)), arg(0, num(3))}}});
    TimerWorld world(script);
    world.manager->addHandler(7, world.fake->handler(world.position("handler"), 2, 5));
    world.start();
    // Timer 1 fires at 40 and enters the handler, which waits 500 ms; the one-shot timer 2 at
    // 120 and fake events queue up behind it; timers 1 and 3 count missed firings.
    ASSERT_TRUE(world.runUntil(
        [&] { return world.manager->state() == EventManager::kHandlerRunning; }, 100));
    world.manager->postEvent(FakeEventType::event(5, 1, 2, 3, 4, 5));
    world.afterMs(150);
    world.manager->postEvent(FakeEventType::event(6, -1));
    ASSERT_EQ(world.manager->queuedEventCount(), 3u);
    ASSERT_GT(world.timers->findTimer(1)->missed(), 0);
    ASSERT_GT(world.timers->findTimer(3)->missed(), 0);

    const std::string first = world.saveAll();
    ASSERT_TRUE(world.loadAll(first));
    EXPECT_EQ(world.saveAll(), first);

    TimerWorld other(script);
    ASSERT_TRUE(other.loadAll(first));
    EXPECT_EQ(other.saveAll(), first);
    EXPECT_EQ(other.manager->state(), EventManager::kHandlerRunning);
    EXPECT_EQ(other.manager->handlerKeys(), (std::vector<std::int32_t>{7, 0x40000000, 50}));
    EXPECT_EQ(other.manager->queuedEventCount(), 3u);

    // A handler whose timer the timer record does not have fails the load.
    TimerWorld missing(script);
    std::string noTimers = std::string("TEvS") + u32(0);
    std::string bytes =
        world.save(world.h.variables->gameContextHolder()) + noTimers + world.save(*world.manager);
    EXPECT_FALSE(missing.loadAll(bytes));
}

TEST(TimerEventsTest, MalformedTimerRecords) {
    TimerWorld world(Script().end());
    std::string wrongTag = std::string("TEvs") + u32(0);
    kelp::io::MemoryInputStream in(wrongTag.data(), wrongTag.size());
    EXPECT_FALSE(world.timers->load(in));

    // A count beyond the record, and a record cut inside a started timer.
    for (std::string bytes :
         {std::string("TEvS") + u32(0xFFFFFFFFu) + u32(1) + u32(0) + u32(0) + u8(0) + u8(0),
          std::string("TEvS") + u32(1) + u32(1) + u32(0) + u32(0) + u8(0) + u8(1) + u32(0)}) {
        kelp::io::MemoryInputStream cut(bytes.data(), bytes.size());
        EXPECT_THROW(world.timers->load(cut), kelp::io::IOFormatException);
    }

    // A time left beyond any timer's reach, or below zero, is held to the range.
    std::string odd = std::string("TEvS") + u32(2) + u32(1) + u32(0) + u32(0) + u8(0) + u8(1) +
                      u32(0xFFFFFFFFu) + i64(-5) + u32(2) + u32(0) + u32(0) + u8(0) + u8(1) +
                      u32(0) + i64(0x7FFFFFFFFFFFFFFF);
    kelp::io::MemoryInputStream oddIn(odd.data(), odd.size());
    world.timers->reset();
    ASSERT_TRUE(world.timers->load(oddIn));
    EXPECT_EQ(world.timers->findTimer(1)->missed(), 0);
    EXPECT_EQ(world.timers->findTimer(1)->timeLeftNs(), 0u);
    EXPECT_EQ(world.timers->findTimer(2)->timeLeftNs(), TimerEventSource::kMaxTimeNs);
}

} // namespace
