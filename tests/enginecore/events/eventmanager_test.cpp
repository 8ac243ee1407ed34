// The event loop: command 432 waits, handlers run as subroutines that return into it, 433 ends
// the loop, 434 removes handlers, 435 names the result variables; the record "EvMg".

#include "enginecore/events/eventtest.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::Decoder;
using nov::EventManager;

// 435 with a and b, the loop, then "after"; the handler says "h" and returns.
Script loopScript(std::vector<Arg> handlerCommands = {}) {
    // 435 binds vA and vB as the result variables, 432 waits, "after" is shown once the loop ends,
    // and then the script ends. The handler label comes after the end, so it is reached only as a
    // subroutine. It shows "h", runs the extra commands, and returns through command 4.
    Script s;
    s.command(435, {arg(0, varRef(vA)), arg(0, varRef(vB))})
        .command(432)
        .text("after")
        .end()
        .label("handler")
        .text("h");
    for (Arg& a : handlerCommands) {
        // An argument with tag 0 becomes a 433 exit command; any other tag becomes a 434 removal
        // with that argument.
        s.command(a.tag == 0 ? 433 : 434, {a});
    }
    s.command(4);
    return s;
}

// A world that is started and run turn by turn until the manager waits in the 432 loop. The EXPECT
// reports a loop that never reaches its wait.
struct Loop : EventWorld {
    explicit Loop(const Script& script = loopScript()) : EventWorld(script) {
        start();
        EXPECT_TRUE(runUntil([this] { return waiting(); }));
    }
    void addHandler(std::int32_t key, std::int32_t runs = 0, std::int32_t kind = -1) {
        // The handler's code is the "handler" label. A run count of 0 means no limit, as the
        // run-count test shows, and kind -1 matches every kind.
        manager->addHandler(key, fake->handler(position("handler"), runs, kind));
    }
    // Runs until the loop waits again with nothing queued.
    bool settle() {
        return runUntil([this] { return waiting() && manager->queuedEventCount() == 0; });
    }
};

TEST(EventManagerTest, EventsQueuedDuringAHandlerRunInPostingOrder) {
    Loop loop;
    loop.addHandler(1);
    // With the loop waiting and a handler matching, the first event starts the handler at once
    // instead of being queued.
    loop.manager->postEvent(FakeEventType::event(1, 10));
    EXPECT_EQ(loop.manager->state(), EventManager::kHandlerRunning);
    for (std::int32_t kind : {2, 3, 4}) {
        // These three arrive while the handler runs, so they are queued and handled later in
        // posting order.
        loop.manager->postEvent(FakeEventType::event(kind, kind * 10));
    }
    EXPECT_EQ(loop.manager->queuedEventCount(), 3u);
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(loop.fake->dispatched, (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(loop.text.texts, (std::vector<std::string>{"h", "h", "h", "h"}));
    // The result variables take parameters 0 and 1 of the last event: its kind 4, and 4 * 10 = 40.
    EXPECT_EQ(loop.h.intVar(vA), 4);
    EXPECT_EQ(loop.h.intVar(vB), 40);
    // Each handler run returned through command 4, so no call frames are left behind.
    EXPECT_TRUE(loop.h.decoder->codeReader().callStack().empty());
    // The decoder stays in the 432 command, its position at the command.
    EXPECT_EQ(loop.h.decoder->state(), Decoder::kInCommand);
    EXPECT_EQ(loop.h.decoder->currentCommandId(), 432);
}

TEST(EventManagerTest, ExitInAHandlerEndsTheLoopAfterItReturns) {
    Loop loop(loopScript({arg(0, boolean(true))}));
    loop.addHandler(1);
    loop.manager->postEvent(FakeEventType::event(1));
    // The exit requested inside the first handler drops this queued event, so it is never
    // dispatched.
    loop.manager->postEvent(FakeEventType::event(2)); // queued while the handler runs
    ASSERT_TRUE(loop.runUntil([&] { return loop.h.decoder->state() == Decoder::kEnded; }));
    EXPECT_EQ(loop.text.texts, (std::vector<std::string>{"h", "after"}));
    EXPECT_EQ(loop.fake->dispatched, std::vector<std::int32_t>{1});
    EXPECT_EQ(loop.manager->state(), EventManager::kIdle);
    EXPECT_EQ(loop.manager->queuedEventCount(), 0u);
    EXPECT_EQ(loop.h.ends.codes, std::vector<std::int32_t>{1});

    // 433 false, and 433 outside a loop, change nothing.
    Loop stay(loopScript({arg(0, boolean(false))}));
    stay.addHandler(1);
    stay.manager->postEvent(FakeEventType::event(1));
    ASSERT_TRUE(stay.settle());
    EXPECT_FALSE(stay.manager->exitRequested());
    // abortWait leaves the loop, so the requestExit(true) that follows is outside a loop and sets
    // nothing.
    stay.manager->abortWait();
    stay.manager->requestExit(true);
    EXPECT_FALSE(stay.manager->exitRequested());
}

TEST(EventManagerTest, ASecondWaitWhileWaitingEndsTheScenarioAndIsLogged) {
    // A record that says the loop is waiting, loaded while the code is elsewhere.
    std::string record = std::string("EvMg") + u32(1) + u8(0) + u32(0x40000000) + u32(0) + u32(0) +
                         u32(6) + std::string(6, '\1');
    // The code reaches 432 while the loaded manager is already waiting. That second wait ends the
    // scenario before "never" and writes a log box.
    EventWorld world(Script().text("before").command(432).text("never").end());
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(world.manager->load(in));
    ASSERT_EQ(world.manager->state(), EventManager::kWaiting);
    world.start();
    ASSERT_TRUE(world.runUntil([&] { return world.h.decoder->state() == Decoder::kEnded; }));
    EXPECT_EQ(world.h.ends.codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(world.text.texts, std::vector<std::string>{"before"});
    ASSERT_FALSE(world.h.log.boxes().empty());
    EXPECT_NE(world.h.log.boxes().back().find("already waiting for events"), std::string::npos);
}

TEST(EventManagerTest, RemovingHandlersByKeyRangeAndAll) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::vector<std::int32_t> left;
    };
    const std::vector<std::int32_t> all = {5, 10, 15, 20, 25};
    // Tag 2 sets a lower bound and tag 3 removes keys from that bound up to its value, inclusive:
    // 10..20 leaves 5 and 25. Without a lower bound, or with lower above upper, nothing goes. A
    // used lower bound is cleared, so the second tag 3 removes nothing. Tag 0 removes one key, and
    // tag 1 true removes all. An unknown tag's value is still evaluated before tag 0 removes 5.
    std::vector<Case> cases = {
        {"range", {arg(2, num(10)), arg(3, num(20))}, {5, 25}},
        {"reversed range", {arg(2, num(20)), arg(3, num(10))}, all},
        {"upper bound alone", {arg(3, num(20))}, all},
        {"lower bound forgotten after use",
         {arg(2, num(10)), arg(3, num(12)), arg(3, num(20))},
         {5, 15, 20, 25}},
        {"one key", {arg(0, num(15))}, {5, 10, 20, 25}},
        {"missing key", {arg(0, num(7))}, all},
        {"all", {arg(1, boolean(true))}, {}},
        {"all false", {arg(1, boolean(false))}, all},
        {"unknown tag evaluated", {arg(9, increment(vC)), arg(0, num(5))}, {10, 15, 20, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in its own world with the same five handlers, all with code 0, and a
        // script holding only the single 434.
        EventWorld world(Script().command(434, c.args).end());
        for (std::int32_t key : all) {
            world.manager->addHandler(key, world.fake->handler(0));
        }
        ASSERT_GT(world.h.runToEnd(), 0);
        EXPECT_EQ(world.manager->handlerKeys(), c.left);
    }
}

TEST(EventManagerTest, ResultVariablesTakeTheFirstSixReferences) {
    struct Case {
        const char* name;
        std::vector<Arg> refs;
        std::int32_t a, b, c;
        std::uint32_t filled;
    };
    // Only six references bind. "eight" binds a, b and four c, so vC ends with parameter 5, which
    // is 6, and the trailing a and b are ignored. "two" leaves vC untouched. The real variable vD
    // still fills a slot but receives nothing, so vA stays 0.
    std::vector<Case> cases = {
        {"eight",
         {arg(0, varRef(vA)), arg(0, varRef(vB)), arg(0, varRef(vC)), arg(0, varRef(vC)),
          arg(0, varRef(vC)), arg(0, varRef(vC)), arg(0, varRef(vA)), arg(0, varRef(vB))},
         1,
         2,
         6,
         6},
        {"two", {arg(0, varRef(vA)), arg(0, varRef(vB))}, 1, 2, 0, 2},
        {"wrong kind receives nothing", {arg(0, varRef(vD)), arg(0, varRef(vB))}, 0, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.command(435, c.refs).command(432).end().label("handler").command(4);
        Loop loop(s);
        // Slots from the filled count up to kResultCount stay empty.
        for (std::uint32_t i = 0; i < EventManager::kResultCount; ++i) {
            EXPECT_EQ(loop.manager->resultVariable(i).empty(), i >= c.filled) << i;
        }
        loop.addHandler(1);
        loop.manager->postEvent(FakeEventType::event(1, 2, 3, 4, 5, 6));
        ASSERT_TRUE(loop.settle());
        EXPECT_EQ(loop.h.intVar(vA), c.a);
        EXPECT_EQ(loop.h.intVar(vB), c.b);
        EXPECT_EQ(loop.h.intVar(vC), c.c);
        EXPECT_EQ(loop.h.realVar(vD), 0.0);
    }
}

TEST(EventManagerTest, HandlerKeysAndRunCounts) {
    EventWorld world(Script().end());
    EventManager& m = *world.manager;
    // Automatic keys count up one at a time from 0x40000000.
    EXPECT_EQ(m.allocateHandlerKey(), 0x40000000);
    EXPECT_EQ(m.allocateHandlerKey(), 0x40000001);
    auto first = world.fake->handler(1);
    m.addHandler(7, first);
    m.addHandler(7, world.fake->handler(2)); // the key is in use: dropped
    // A null handler is not added.
    m.addHandler(8, nullptr);
    EXPECT_EQ(m.handlerKeys(), std::vector<std::int32_t>{7});
    EXPECT_EQ(m.findHandler(7), first.get());
    EXPECT_EQ(m.nextAutomaticKey(), 0x40000002);
    m.removeHandler(7);
    // Two keys were handed out before, yet with no handlers left the automatic key starts again
    // from its first value.
    EXPECT_EQ(m.nextAutomaticKey(), 0x40000000) << "no handler left";

    // Run counts: 1 runs once; 0 and -5 stay; 3 goes as its third run starts.
    struct Case {
        std::int32_t runs;
        std::vector<std::size_t> handlersAfterEachRun;
    };
    // Counts are taken right after each post, as the handler starts. A limited handler is removed
    // when its last allowed run begins: after the first post for 1, after the third for 3.
    for (const Case& c : std::vector<Case>{
             {1, {0, 0, 0, 0}}, {0, {1, 1, 1, 1}}, {-5, {1, 1, 1, 1}}, {3, {1, 1, 0, 0}}}) {
        SCOPED_TRACE(c.runs);
        Loop loop;
        loop.addHandler(1, c.runs);
        std::vector<std::size_t> counts;
        for (int i = 0; i < 4; ++i) {
            loop.manager->postEvent(FakeEventType::event(1));
            counts.push_back(loop.manager->handlerCount());
            ASSERT_TRUE(loop.settle());
        }
        EXPECT_EQ(counts, c.handlersAfterEachRun);
        // Unlimited handlers run for all four events; a limited one runs min(4, runs) times.
        EXPECT_EQ(loop.fake->dispatched.size(), std::min<std::size_t>(4, c.runs > 0 ? c.runs : 4));
    }
}

TEST(EventManagerTest, WhichEventsWaitAndWhichAreDropped) {
    // Idle: dropped.
    EventWorld idle(Script().end());
    // No 432 is running here, so posted events are neither queued nor dispatched.
    idle.manager->addHandler(1, idle.fake->handler(0));
    idle.manager->postEvent(FakeEventType::event(1));
    EXPECT_EQ(idle.manager->queuedEventCount(), 0u);

    // No matching handler, or a handler without code: dropped, the loop keeps waiting.
    Loop loop;
    // The handler takes only kind 5. The next handler takes kind 6 but has no code.
    loop.addHandler(1, 0, 5);
    loop.manager->addHandler(2, loop.fake->handler(nov::ManagedEventHandler::kNoCode, 0, 6));
    // Kind 4 matches no handler, and kind 6 matches only the handler without code. Both are
    // dropped, and neither handler is removed.
    loop.manager->postEvent(FakeEventType::event(4));
    loop.manager->postEvent(FakeEventType::event(6));
    EXPECT_TRUE(loop.waiting());
    EXPECT_EQ(loop.manager->queuedEventCount(), 0u);
    EXPECT_TRUE(loop.fake->dispatched.empty());
    EXPECT_EQ(loop.manager->handlerCount(), 2u);

    // While the decoder is paused the events wait; the resume hands them over.
    loop.pause.pause();
    // One turn lets the pause reach the decoder before events are posted.
    loop.turns(1);
    EXPECT_EQ(loop.manager->state(), EventManager::kWaitingPaused);
    // Kind 5 matches the first handler, but while paused it waits in the queue.
    loop.manager->postEvent(FakeEventType::event(5));
    EXPECT_EQ(loop.manager->queuedEventCount(), 1u);
    loop.afterMs(100);
    EXPECT_EQ(loop.text.texts.size(), 0u);
    loop.pause.resume();
    loop.turns(1);
    ASSERT_TRUE(loop.settle());
    EXPECT_EQ(loop.text.texts, std::vector<std::string>{"h"});

    // Fast forward does not end the wait; an abort does, and the code goes on.
    loop.h.decoder->skipCommand();
    EXPECT_TRUE(loop.waiting());
    // The reset aborts the wait, and the decoder keeps running past 432.
    loop.h.decoder->reset();
    EXPECT_EQ(loop.manager->state(), EventManager::kIdle);
    EXPECT_EQ(loop.h.decoder->state(), Decoder::kRunning);
}

TEST(EventManagerTest, AGameSavedWhileWaitingLoadsWaitingWithItsQueue) {
    Script script = loopScript();
    std::string saved;
    std::string decoderRecord;
    {
        Loop loop(script);
        // Key 3 handles kind 1 and may run once; key 4 handles kind 2 with no run limit.
        loop.addHandler(3, 1, 1);
        loop.addHandler(4, 0, 2);
        loop.pause.pause();
        loop.turns(1);
        // Posted while paused, these stay queued, kind 2 before kind 1, and are saved that way.
        loop.manager->postEvent(FakeEventType::event(2, 20));
        loop.manager->postEvent(FakeEventType::event(1, 10));
        // The decoder record is placed first, then the variable, timer and manager records, the
        // order in which the loads below read them.
        decoderRecord = loop.save(*loop.h.decoder);
        saved = loop.saveAll();
    }
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        Loop loop(script); // a fresh game, waiting in its own loop
        // The reset aborts the fresh game's own wait, so the load starts from an idle manager.
        loop.h.decoder->reset();
        ASSERT_EQ(loop.manager->state(), EventManager::kIdle);
        if (paused) {
            loop.pause.pause();
            kelp::core::MessagePump::instance().deliverAll();
        }
        std::string bytes = decoderRecord + saved;
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        loop.h.variables->gameContextHolder().reset();
        loop.timers->reset();
        loop.manager->reset();
        ASSERT_TRUE(loop.h.decoder->load(in));
        ASSERT_TRUE(loop.h.variables->gameContextHolder().load(in));
        ASSERT_TRUE(loop.timers->load(in));
        ASSERT_TRUE(loop.manager->load(in));
        EXPECT_EQ(loop.manager->handlerKeys(), (std::vector<std::int32_t>{3, 4}));
        EXPECT_EQ(loop.manager->queuedEventCount(), 2u);
        // afterLoad resumes the loaded wait. Unpaused, the first queued event is handed to its
        // handler right away.
        ASSERT_TRUE(loop.h.decoder->afterLoad());
        // Unpaused, the first queued event is handled at once.
        EXPECT_EQ(loop.manager->state(),
                  paused ? EventManager::kWaitingPaused : EventManager::kHandlerRunning);
        if (paused) {
            EXPECT_EQ(loop.manager->queuedEventCount(), 2u);
            loop.pause.resume();
            loop.turns(1);
        }
        ASSERT_TRUE(loop.settle());
        EXPECT_EQ(loop.fake->dispatched, (std::vector<std::int32_t>{2, 1}));
        EXPECT_EQ(loop.h.intVar(vB), 10) << "the result variables came back";
        EXPECT_EQ(loop.manager->handlerKeys(), std::vector<std::int32_t>{4}) << "3 ran out";
    }
}

TEST(EventManagerTest, MalformedRecordsAreRefused) {
    auto record = [](std::uint32_t state, const std::string& handlers, const std::string& events,
                     std::uint32_t results) {
        // Builds a manager record: the tag, the state word, the handler and event lists, and then
        // a result count followed by that many bytes.
        return std::string("EvMg") + u32(state) + u8(0) + u32(0x40000000) + handlers + events +
               u32(results) + std::string(results, '\1');
    };
    auto fakeHandler = [](const std::string& name, std::int32_t kind) {
        // One handler entry: a count of 1, key 9, and the type name with its length. Then comes
        // the fake type's own body of code, runs and kind, in the order readHandler reads them.
        return u32(1) + u32(9) + u32(static_cast<std::uint32_t>(name.size())) + name + u32(0) +
               u32(0) + u32(static_cast<std::uint32_t>(kind));
    };
    const std::string none = u32(0);
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // Only "good", with state 3, loads. Refused are a bad tag, state 4, a type name that is not
    // registered, a handler body that yields no handler, an event of an unknown type, and five
    // results instead of six.
    std::vector<Case> cases = {
        {"good", record(3, fakeHandler("FAKE_EVENT", 1), none, 6), true},
        {"wrong tag", "EvMG" + record(0, none, none, 6).substr(4), false},
        {"state 4", record(4, none, none, 6), false},
        {"unknown type", record(0, fakeHandler("MOUSE_ON_LAYER_EVENT", 1), none, 6), false},
        {"no handler from the body", record(0, fakeHandler("FAKE_EVENT", -2), none, 6), false},
        {"unknown event type", record(1, none, u32(1) + u32(3) + "ABC", 6), false},
        {"five results", record(0, none, none, 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventWorld world(Script().end());
        kelp::io::MemoryInputStream in(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(world.manager->load(in), c.loads);
    }
    // Short records and over-long names are format errors.
    std::string good = cases[0].bytes;
    // Cuts at 3 bytes, 9 bytes and one short of the end throw rather than returning false.
    for (std::size_t cut : {std::size_t{3}, std::size_t{9}, good.size() - 1}) {
        EventWorld world(Script().end());
        std::string bytes = good.substr(0, cut);
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        EXPECT_THROW(world.manager->load(in), kelp::io::IOFormatException) << cut;
    }
    EventWorld world(Script().end());
    // A type name of 201 characters throws as a format error instead of loading.
    std::string longName = record(0, fakeHandler(std::string(201, 'N'), 1), none, 6);
    kelp::io::MemoryInputStream in(longName.data(), longName.size());
    EXPECT_THROW(world.manager->load(in), kelp::io::IOFormatException);
}

} // namespace
