// The fast-forward commands: when each one may run, what it does to the execution speed, and
// the skip of the wait in progress.

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "services/fastforwardcmds.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// A wait that stays in progress until skipped (command 950).
class SkippableWait : public nov::CodeCmdExecutorImpl<SkippableWait> {
public:
    static const nov::CodeCmdEntry<SkippableWait> kCommandTable[];
    void skipCommand() override {
        ++skips;
        if (currentDecoder() != nullptr) {
            finishBlockingCommand();
        }
    }
    void wait() {}
    int skips = 0;
};
const nov::CodeCmdEntry<SkippableWait> SkippableWait::kCommandTable[] = {
    {950, true, &SkippableWait::wait},
    {0, false, nullptr},
};

struct FastForward {
    explicit FastForward(std::uint32_t messages)
        : h(Script().command(950).command(950).end()),
          read(std::make_shared<nov::BitSet>(messages)),
          speed(std::make_shared<nov::ExecSpeed>(read)), on(speed, h.decoder.get()),
          fastest(speed, h.decoder.get()), forced(speed, h.decoder.get()),
          off("FastForwardOff", speed, 0, false),
          offExclusive("FastForwardOffExclusive", speed, 1, true), toggle(speed, h.decoder.get()) {
        h.decoder->registerExecutor(wait);
    }
    // Delivers the queued notifications.
    static void settle() { kelp::core::MessagePump::instance().deliverAll(); }
    std::string enabled() {
        std::string s;
        for (nov::UserCmd* c : std::initializer_list<nov::UserCmd*>{&on, &fastest, &forced, &off,
                                                                    &offExclusive, &toggle}) {
            s += c->isEnabled() ? '1' : '0';
        }
        return s;
    }

    EngineHarness h;
    SkippableWait wait;
    std::shared_ptr<nov::BitSet> read;
    std::shared_ptr<nov::ExecSpeed> speed;
    nov::UserCmdFastForwardOn on;
    nov::UserCmdFastForwardOnFastest fastest;
    nov::UserCmdFastForwardOnForced forced;
    nov::UserCmdFastForwardOff off;
    nov::UserCmdFastForwardOff offExclusive;
    nov::UserCmdFastForwardToggle toggle;
};

TEST(FastForwardCmdTest, ApplicabilityFollowsTheState) {
    // Columns: On, OnFastest, OnForced, Off, OffExclusive, Toggle.
    FastForward f(0); // no "CPM_COUNT": nothing is ever read
    EXPECT_EQ(f.enabled(), "001000") << "at construction";
    f.speed->setAlways(true);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "111001");
    f.speed->setAlways(false);
    f.speed->setPermitted(false);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "000000");
    f.speed->setPermitted(true);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "001000");

    // Forced over unread text: the toggle cannot stop it, the off commands can.
    EXPECT_TRUE(f.forced.start());
    EXPECT_EQ(f.speed->mode(), 3);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "000110");
    EXPECT_FALSE(f.toggle.start());
    EXPECT_TRUE(f.off.start());
    EXPECT_EQ(f.speed->mode(), 0);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "001000");
}

TEST(FastForwardCmdTest, RunsSetTheModeAndSkipTheWaitInProgress) {
    FastForward f(8);
    f.speed->setCurrentMessageId(2);
    f.speed->setCurrentMessageId(2); // read now
    f.speed->setUserSpeed(70);
    f.h.decoder->start();
    TickingClock::turn();
    ASSERT_EQ(f.h.decoder->state(), nov::Decoder::kInCommand);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "111001");

    EXPECT_TRUE(f.on.start());
    EXPECT_EQ(f.speed->mode(), 2);
    EXPECT_EQ(f.speed->getWaitTime(), 70) << "the user's speed";
    EXPECT_EQ(f.wait.skips, 1);
    FastForward::settle();
    EXPECT_EQ(f.enabled(), "000111");

    // The exclusive off stops it and skips nothing.
    TickingClock::turn();
    ASSERT_EQ(f.h.decoder->state(), nov::Decoder::kInCommand);
    EXPECT_TRUE(f.offExclusive.start());
    EXPECT_EQ(f.speed->mode(), 0);
    EXPECT_EQ(f.wait.skips, 1);

    // The toggle starts it at the user's speed and skips; again, it stops.
    EXPECT_TRUE(f.toggle.start());
    EXPECT_EQ(f.speed->mode(), 2);
    EXPECT_EQ(f.wait.skips, 2);
    EXPECT_TRUE(f.toggle.start());
    EXPECT_EQ(f.speed->mode(), 0);

    // Fastest waits 0 ms at clicks; the decoder is no longer in a command: nothing to skip.
    FastForward::settle();
    EXPECT_TRUE(f.fastest.start());
    EXPECT_EQ(f.speed->getWaitTime(), 0);
    EXPECT_EQ(f.wait.skips, 2);

    // Reaching unread text stops the ordinary mode.
    f.speed->setCurrentMessageId(5);
    EXPECT_EQ(f.speed->mode(), 0);
}

TEST(FastForwardCmdTest, StartFastForwardClampsTheSpeed) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {20000, 10000}, {-7, 0}, {-1, -1}, {250, 250}};
    for (auto [given, stored] : cases) {
        nov::ExecSpeed speed(std::make_shared<nov::BitSet>(0));
        speed.setAlways(true);
        speed.setUserSpeed(33);
        speed.startFastForward(given);
        EXPECT_EQ(speed.getWaitTime(), stored == -1 ? 33 : stored) << given;
        kelp::core::MessagePump::instance().deliverAll();
    }
}

} // namespace
