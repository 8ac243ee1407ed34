// Auto click on the fake clock: the text time, the phases, the change events and the user
// commands; commands 104-106 and the "ACMC" record.

#include "enginecore/commands/enginetest.h"
#include "services/autoclick.h"
#include "services/servicestest.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// Records the value of each change event delivered to it, in delivery order.
class Changes : public kelp::core::ChangeListener {
public:
    void onChange(const kelp::core::ChangeEvent& e) override { values.push_back(e.value); }
    std::vector<std::int32_t> values;
};

// Runs timer passes on the ticking clock, 1 ms at a time, until the manager is idle again;
// the milliseconds that took.
int msUntilIdle(TickingClock& clock, const nov::AutoClickManager& manager, int limit = 20000) {
    // Returns -1 if the manager is still not idle after limit milliseconds, 20000 by default.
    for (int ms = 1; ms <= limit; ++ms) {
        clock.advanceMs(1);
        TickingClock::turn();
        if (manager.state() == nov::AutoClickManager::kIdle) {
            return ms;
        }
    }
    return -1;
}

TEST(AutoClickTest, WithoutNewTextAWaitTakesFourCharactersAndThreeLines) {
    struct Case {
        std::int32_t perChar;
        int ms; // the tick that reaches the text time: 33 ms steps
    };
    // Total = perChar x 4 + 100 x (1 + 2); the wait ends on the first tick at or past it.
    const Case cases[] = {{100, 726}, {0, 330}, {250, 1320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perChar);
        TickingClock clock;
        nov::AutoClickManager manager(nullptr);
        manager.setWaitPerChar(c.perChar);
        manager.setEnabled(true);
        manager.onClickWaitBegin();
        EXPECT_EQ(manager.state(), nov::AutoClickManager::kTextPhase);
        EXPECT_EQ(manager.total(), std::uint32_t(c.perChar * 4 + 300));
        EXPECT_EQ(msUntilIdle(clock, manager), c.ms);
        // Delivers the messages this case queued before the next case makes its manager.
        kelp::core::MessagePump::instance().deliverAll();
    }
}

TEST(AutoClickTest, OffAutoClickWaitsForNothingAndSwitchingOffStopsAWait) {
    TickingClock clock;
    nov::AutoClickManager manager(nullptr);
    Changes changes;
    manager.addChangeListener(&changes);
    // With auto click off, the start of a click wait leaves the manager idle.
    manager.onClickWaitBegin();
    EXPECT_EQ(manager.state(), nov::AutoClickManager::kIdle) << "auto click is off";
    manager.setEnabled(true); // during the wait: starts waiting
    EXPECT_EQ(manager.state(), nov::AutoClickManager::kTextPhase);
    nov::AutoClickProgress progress(&manager);
    // 340 ms lands partway through the text time, so progress lies strictly between 0 and 10000.
    clock.advanceMs(340);
    TickingClock::turn();
    EXPECT_GT(progress.progress(), 0);
    EXPECT_LT(progress.progress(), 10000);
    manager.setEnabled(false);
    EXPECT_EQ(manager.state(), nov::AutoClickManager::kIdle);
    // Switching off during a wait also drops the progress back to 0.
    EXPECT_EQ(progress.progress(), 0);
    manager.setEnabled(false); // no change, no event
    manager.onClickWaitEnd();
    kelp::core::MessagePump::instance().deliverAll();
    // Only the two real switches make events: the repeated setEnabled(false) and onClickWaitEnd
    // add none. The events arrive only once the pump is drained.
    EXPECT_EQ(changes.values, (std::vector<std::int32_t>{1, 0}));
    manager.removeChangeListener(&changes);
}

TEST(AutoClickTest, TheUserCommandsFollowTheFlag) {
    auto manager = std::make_shared<nov::AutoClickManager>(nullptr);
    nov::UserCmdAutoClickOn on(manager);
    nov::UserCmdAutoClickOff off("AutoClickOff", manager, 0, false);
    nov::UserCmdAutoClickOff offExclusive("AutoClickOffExclusive", manager, 1, true);
    nov::UserCmdAutoClickToggle toggle(manager);
    // One character per command in the order on, off, offExclusive, toggle; "1001" means only on
    // and toggle can run while auto click is off.
    auto enabled = [&] {
        std::string s;
        for (nov::UserCmd* c :
             std::initializer_list<nov::UserCmd*>{&on, &off, &offExclusive, &toggle}) {
            s += c->isEnabled() ? '1' : '0';
        }
        return s;
    };
    EXPECT_EQ(enabled(), "1001");
    EXPECT_TRUE(on.start());
    EXPECT_TRUE(manager->isEnabled());
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(enabled(), "0111");
    EXPECT_FALSE(on.start()) << "on while on is disabled";
    EXPECT_TRUE(toggle.start());
    EXPECT_FALSE(manager->isEnabled());
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(enabled(), "1001");
    // Toggle switches it back on, so that offExclusive has something to switch off.
    EXPECT_TRUE(toggle.start());
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_TRUE(offExclusive.start());
    EXPECT_FALSE(manager->isEnabled());
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(enabled(), "1001");
}

TEST(AutoClickCommandsTest, VoiceIdsMarkLooksAndSwitchingOff) {
    struct Case {
        const char* what;
        std::vector<Arg> args;
        std::vector<std::int32_t> voices;
    };
    // 150 ids, each under tag 2; the expected list keeps the first 100.
    std::vector<Arg> many;
    std::vector<std::int32_t> first100;
    for (std::int32_t i = 0; i < 150; ++i) {
        many.push_back(arg(2, num(i)));
        if (i < 100) {
            first100.push_back(i);
        }
    }
    // The cases show that tag 2 collects ids, which then win over the single tag 0 id. Tag 1 true
    // empties the list, tag 1 false does not, and tag 9 changes nothing.
    const Case cases[] = {
        {"collected ids replace the single id",
         {arg(2, num(5)), arg(2, num(6)), arg(0, num(7))},
         {5, 6}},
        {"one id", {arg(0, num(7))}, {7}},
        {"emptied", {arg(0, num(7)), arg(1, boolean(true))}, {}},
        {"not emptied by false", {arg(0, num(7)), arg(1, boolean(false)), arg(9, num(1))}, {7}},
        {"the first 100 of 150", many, first100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h(Script().command(104, c.args).end());
        auto manager = std::make_shared<nov::AutoClickManager>(nullptr);
        // Each case starts from the list {99}, so every expected list shows that command 104
        // replaced it.
        manager->setVoices({99});
        nov::AutoClickCmdExecutor executor(manager);
        h.decoder->registerExecutor(executor);
        EXPECT_GT(h.runToEnd(), 0);
        EXPECT_EQ(manager->voices(), c.voices);
    }

    EngineHarness h(
        Script()
            .command(106, {arg(3, num(1))}) // no tag 0: position untouched
            .command(106, {arg(48, num(1)), arg(0, num(0)), arg(1, num(12)), arg(3, num(9)),
                           arg(4, num(3)), arg(16, num(40)), arg(17, num(4)), arg(17, num(5)),
                           arg(34, num(-2)), arg(49, boolean(true))})
            .command(106, {arg(48, num(2)), arg(0, num(1))}) // no such record
            .command(105, {arg(0, num(1))})
            .end());
    auto manager = std::make_shared<nov::AutoClickManager>(nullptr);
    manager->setEnabled(true);
    // positionX is set before the run, so a text mark record that is left alone would still show
    // 77.
    manager->textMarks().positionX = 77;
    nov::AutoClickCmdExecutor executor(manager);
    h.decoder->registerExecutor(executor);
    EXPECT_GT(h.runToEnd(), 0);
    EXPECT_EQ(manager->textMarks(), nov::TextWaitMarkParams()) << "replaced entirely";
    const nov::TextWaitMarkParams& voice = manager->voiceMarks();
    EXPECT_TRUE(voice.fixedPosition);
    EXPECT_EQ(voice.positionX, 12);
    EXPECT_EQ(voice.lineChoice, 2) << "9 is no line mode";
    EXPECT_EQ(voice.placeAlongLine, 3);
    // Both tag 17 entries share the tag 16 value 40.
    EXPECT_EQ(voice.frames, (std::vector<nov::TextWaitMarkParams::Frame>{{4, 40}, {5, 40}}));
    EXPECT_EQ(voice.layerIds, (std::vector<std::int32_t>{-2}));
    EXPECT_TRUE(voice.followProgress);
    EXPECT_FALSE(manager->isEnabled()) << "command 105";
    kelp::core::MessagePump::instance().deliverAll();
}

TEST(AutoClickRecordTest, RoundTripAndRefusals) {
    nov::AutoClickManager manager(nullptr);
    // Ids include a negative one and one above 16 bits, and must load back unchanged.
    manager.setVoices({3, -1, 70000});
    const std::string record = saveRecord(manager);
    EXPECT_EQ(record, std::string("ACMC\x03\x00\x00\x00"
                                  "\x03\x00\x00\x00\xff\xff\xff\xff\x70\x11\x01\x00"
                                  "\x00",
                                  21));
    nov::AutoClickManager loaded(nullptr);
    ASSERT_TRUE(loadRecord(loaded, record));
    EXPECT_EQ(loaded.voices(), manager.voices());

    // The four bytes of n in host byte order.
    auto u32 = [](std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); };
    struct Case {
        const char* what;
        std::string record;
        bool loads;
        bool throws;
    };
    // A wrong tag, more than 100 ids, or a mark flag without a mark manager make loadRecord return
    // false. A record cut short throws IOFormatException.
    const Case cases[] = {
        {"another tag", "ACMD" + record.substr(4), false, false},
        {"101 ids", "ACMC" + u32(101), false, false},
        {"marks without a mark manager", "ACMC" + u32(0) + "\x01", false, false},
        {"no flag byte", "ACMC" + u32(0), false, true},
        {"a short id", "ACMC" + u32(2) + u32(1), false, true},
        {"a short tag", "AC", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a non-empty list, so the check after it shows the load emptied the
        // list.
        loaded.setVoices({1});
        if (c.throws) {
            EXPECT_THROW(loadRecord(loaded, c.record), kelp::io::IOFormatException);
        } else {
            EXPECT_EQ(loadRecord(loaded, c.record), c.loads);
            EXPECT_TRUE(loaded.voices().empty()) << "the list is emptied first";
        }
    }
    // reset switches auto click off and reports success.
    loaded.setEnabled(true);
    ASSERT_TRUE(loaded.reset());
    EXPECT_FALSE(loaded.isEnabled());
    kelp::core::MessagePump::instance().deliverAll();
}

} // namespace
