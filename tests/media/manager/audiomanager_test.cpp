// The audio manager: sounds by id, nested classes, effective volumes, active states, fade-out
// stops and the save record, on a player that records what it is asked.

#include "fixtures/qel5writer.h"
#include "media/audio/audiomanager.h"
#include "media/fakeplayer.h"
#include "platform/frame/timertask.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/qelreader.h"
#include "support/fakeclock.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::AudioManager;

// Resources: 0 "se", 1 "loop-bgm", 2 "bad", 3 "voice", 4 "loop-amb".
struct Manager {
    // Writes a scenario of five audio resources, plus optional scenario options, into a scratch
    // folder and reads it back. The manager is given that reader and a recording player.
    explicit Manager(std::optional<OptionNode> options = std::nullopt) {
        ResourceTableBuilder table;
        for (const char* name : {"se", "loop-bgm", "bad", "voice", "loop-amb"}) {
            table.entry(name, "audio", "file-wav");
        }
        Qel5Writer writer;
        if (options) {
            writer.optn(*options);
        }
        reader = std::make_shared<nov::QelReader>();
        // ASSERT_* cannot be used in a constructor, so a failed read only records a failure and
        // the test goes on.
        EXPECT_TRUE(reader->read(dir.write("a.qel5", writer.res2(table).ends().build())));
        player = std::make_shared<FakePlayer>();
        audio = std::make_shared<AudioManager>(reader);
        audio->setPlayer(player);
    }
    FakePlayer::Handle& handleOf(std::int32_t id) {
        // The sound must exist and hold a handle, since at() throws for -1.
        return player->at(audio->findSound(id)->handle());
    }
    std::string saved() {
        kelp::io::ByteArrayOutputStream out;
        audio->save(out);
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    }
    // Fade-out stops happen only when the due timer tasks run against the fake clock, so tests
    // advance the clock and then call this.
    void runTimers() { kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now()); }

    FakeClock clock;
    ScratchDir dir;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<FakePlayer> player;
    std::shared_ptr<AudioManager> audio;
};

// Volumes multiply down the parent chain with 10000 as full: 10000 × 5000/10000 × 5000/10000 =
// 2500 for a sound in class 2 under class 0.
TEST(AudioManagerTest, ClassVolumesScaleDownTheTree) {
    Manager m;
    ASSERT_TRUE(m.audio->setClassParent(2, 0));
    m.audio->setClassVolume(0, 5000);
    m.audio->setClassVolume(2, 5000);
    m.audio->createSound(1, 2, 0, 10000, 0, 0);
    EXPECT_EQ(m.audio->findSound(1)->effectiveVolume(), 2500);
    EXPECT_EQ(m.handleOf(1).volume, 2500);
    // A class volume change reaches the sounds at once.
    m.audio->setClassVolume(0, 10000);
    // With class 0 at full: 10000 × 1 × 5000/10000 = 5000.
    EXPECT_EQ(m.handleOf(1).volume, 5000);
    EXPECT_EQ(m.audio->effectiveClassVolume(2), 5000);

    // Out of range: computed in 64 bits, clamped at the player, stored as given.
    m.audio->setClassVolume(2, 50000);
    m.audio->findSound(1)->setVolume(100000, 0);
    // 100000 × 50000/10000 × 10000/10000 is 500000, which reaches the player as 10000. Query code
    // 0 returns the stored 100000.
    EXPECT_EQ(m.handleOf(1).volume, 10000);
    EXPECT_EQ(m.audio->querySound(1, 0), 100000);
    m.audio->findSound(1)->setVolume(-7, 0);
    // A negative volume reaches the player as 0.
    EXPECT_EQ(m.handleOf(1).volume, 0);
    m.audio->setClassVolume(0, 2147483647);
    m.audio->setClassVolume(2, 2147483647);
    m.audio->findSound(1)->setVolume(2147483647, 0);
    EXPECT_EQ(m.handleOf(1).volume, 10000);
    // A sound without a class has its own volume.
    m.audio->createSound(2, -1, 0, 7000, 0, 0);
    // Class -1 is no class, so 7000 goes unscaled.
    EXPECT_EQ(m.handleOf(2).volume, 7000);
}

TEST(AudioManagerTest, ParentCyclesAreRefusedAndWalksEnd) {
    Manager m;
    // Refused: a self parent, a parent that would close a cycle, class 20 (getSoundClass gives
    // null for it) and -1 as a parent, although -1 is what a class without a parent stores.
    EXPECT_TRUE(m.audio->setClassParent(1, 2));
    EXPECT_FALSE(m.audio->setClassParent(2, 1)) << "would close a cycle";
    EXPECT_TRUE(m.audio->setClassParent(2, 3));
    EXPECT_FALSE(m.audio->setClassParent(3, 1)) << "a longer cycle";
    EXPECT_FALSE(m.audio->setClassParent(3, 3));
    EXPECT_FALSE(m.audio->setClassParent(20, 1));
    EXPECT_FALSE(m.audio->setClassParent(1, -1));
    EXPECT_EQ(m.audio->getSoundClass(3)->parent, -1);
    // A chain written directly is still walked at most 20 steps.
    m.audio->getSoundClass(3)->parent = 1;
    EXPECT_TRUE(m.audio->isClassEnabled(1));
    EXPECT_EQ(m.audio->effectiveClassVolume(1), 10000);
    EXPECT_EQ(m.audio->getSoundClass(20), nullptr);
}

TEST(AudioManagerTest, ClassParentsFromTheScenarioOptions) {
    auto cls = [](std::int32_t id, std::optional<std::int32_t> parent) {
        OptionNode node = OptionNode::map({{"Id", OptionNode::integer(id)}});
        if (parent) {
            node.add("Parent", OptionNode::integer(*parent));
        }
        return node;
    };
    // Applied in order with the same checks: 3→3 is a self parent; 4→20 names no class; 5→0 is
    // kept; 6 has no parent; 1→2 is kept; 2→1 would close a cycle; the bare integer is no map and
    // is skipped; the second entry for 7 overrides the first.
    OptionNode options = OptionNode::map(
        {{"AudioClasses",
          OptionNode::tuple({cls(3, 3), cls(4, 20), cls(5, 0), cls(6, std::nullopt), cls(1, 2),
                             cls(2, 1), OptionNode::integer(7), cls(7, 0), cls(7, 1)})}});
    Manager m(options);
    LogCapture log;
    m.audio->applyClassOptions();
    EXPECT_EQ(m.audio->getSoundClass(3)->parent, -1);
    EXPECT_EQ(m.audio->getSoundClass(4)->parent, -1);
    EXPECT_EQ(m.audio->getSoundClass(5)->parent, 0);
    EXPECT_EQ(m.audio->getSoundClass(6)->parent, -1);
    EXPECT_EQ(m.audio->getSoundClass(1)->parent, 2);
    EXPECT_EQ(m.audio->getSoundClass(2)->parent, -1) << "the cycle is refused";
    EXPECT_EQ(m.audio->getSoundClass(7)->parent, 1) << "a later entry overrides";
    // Rejected entries are logged at debug level and name the option.
    EXPECT_TRUE(log.debugContains("AudioClasses"));
}

TEST(AudioManagerTest, ASoundUnderADisabledClassWaitsForIt) {
    Manager m;
    m.audio->setClassParent(3, 1);
    m.audio->getSoundClass(1)->enabled = false;
    // Changing enabled directly does not update the sounds. This call spreads class 1's state down
    // to class 3.
    m.audio->updateClassStates();
    m.audio->createSound(10, 3, 1, 8000, 0, 0); // loops for ever
    m.audio->createSound(11, 3, 0, 8000, 0, 0); // one-shot
    auto bgm = m.audio->findSound(10);
    EXPECT_FALSE(bgm->active());
    EXPECT_EQ(m.audio->querySound(10, 3), 0) << "no handle";
    // The probe learns that the resource loops without opening it, so a play request can be
    // remembered until the class is enabled.
    EXPECT_TRUE(bgm->loopsForever()) << "probed";
    bgm->play(true, false);
    m.audio->findSound(11)->play(true, false);
    // A looping sound keeps the play request; a one-shot drops it.
    EXPECT_TRUE(bgm->loopPlaying());
    EXPECT_FALSE(m.audio->findSound(11)->loopPlaying());
    EXPECT_EQ(m.audio->querySound(10, 5), -1) << "no position without a handle";
    EXPECT_EQ(bgm->getPosition(), -1);
    EXPECT_EQ(bgm->getLength(), -1);

    m.player->log.clear();
    m.audio->getSoundClass(1)->enabled = true;
    m.audio->updateClassStates();
    EXPECT_EQ(m.audio->querySound(10, 3), 1);
    EXPECT_TRUE(m.handleOf(10).playing) << "a looping sound starts again";
    EXPECT_FALSE(m.handleOf(11).playing);
    // Enabling the class opens both sounds in id order and restarts only the looping one. The
    // probe call was cleared from the log before this point.
    EXPECT_EQ(m.player->log,
              (std::vector<std::string>{"open loop-bgm 0", "play from start 0", "open se 1"}));
    EXPECT_EQ(m.audio->querySound(10, 6), 44100);
    EXPECT_EQ(m.audio->querySound(10, 7), 22050);
}

TEST(AudioManagerTest, SwitchingAClassOff) {
    Manager m;
    // Classes 4 and 5 have no parents, so switching 4 off leaves 5 alone. The second play argument
    // marks a sound as released when stopped.
    m.audio->createSound(1, 4, 0, 10000, 0, 0);
    m.audio->createSound(2, 4, 0, 10000, 0, 0);
    m.audio->createSound(3, 4, 1, 10000, 0, 0);
    m.audio->createSound(4, 5, 0, 10000, 0, 0);
    m.audio->findSound(1)->play(true, true);
    m.audio->findSound(2)->play(true, false);
    m.audio->findSound(3)->play(true, true);
    m.audio->setClassSoundsEnabled(4, false);
    // Sound 1 is a released one-shot and is removed. Sound 2, not released, stays with its handle
    // closed (-1). Looping sound 3 stays and keeps its play request.
    EXPECT_EQ(m.audio->findSound(1), nullptr) << "an inactive released one-shot goes";
    ASSERT_NE(m.audio->findSound(2), nullptr);
    EXPECT_EQ(m.audio->findSound(2)->handle(), -1);
    ASSERT_NE(m.audio->findSound(3), nullptr) << "looping sounds stay";
    EXPECT_TRUE(m.audio->findSound(3)->loopPlaying());
    EXPECT_TRUE(m.audio->findSound(4)->active()) << "another class";
    m.audio->setClassSoundsEnabled(4, true);
    EXPECT_TRUE(m.handleOf(3).playing);
    EXPECT_FALSE(m.handleOf(2).playing);
}

TEST(AudioManagerTest, ReplacingASoundClosesTheOldHandleFirst) {
    Manager m;
    m.audio->createSound(7, 0, 0, 10000, 0, 0);
    m.player->log.clear();
    m.audio->createSound(7, 0, 3, 10000, -300, 1200);
    // Closing before opening lets the new sound reuse handle 0.
    EXPECT_EQ(m.player->log, (std::vector<std::string>{"close 0", "open voice 0"}));
    EXPECT_EQ(m.handleOf(7).pan, -300);
    EXPECT_EQ(m.handleOf(7).pitch, 1200);
    // An unopenable resource makes a silent sound.
    m.audio->createSound(8, 0, 2, 10000, 0, 0);
    EXPECT_EQ(m.audio->findSound(8)->handle(), -1);
    EXPECT_FALSE(m.audio->findSound(8)->isPlaying());
    // Resource index 99 does not exist, yet a silent sound is still made.
    m.audio->createSound(9, 0, 99, 10000, 0, 0);
    EXPECT_EQ(m.audio->querySound(9, 3), 0);
    // Removing an unknown id does nothing, and the volume of an unknown id reads 0.
    m.audio->removeSound(12345);
    EXPECT_EQ(m.audio->getSoundVolume(12345), 0);
}

TEST(AudioManagerTest, StopsAtOnceOrAfterTheFadeOut) {
    Manager m;
    m.audio->createSound(1, 0, 0, 10000, 0, 0);
    m.audio->createSound(2, 0, 0, 10000, 0, 0);
    m.audio->findSound(1)->play(true, true);
    m.audio->findSound(2)->play(true, false);
    // With no fade, a released sound goes at once and an unreleased one stays stopped.
    m.audio->stopSound(1, 0);
    EXPECT_EQ(m.audio->findSound(1), nullptr);
    m.audio->stopSound(2, 0);
    ASSERT_NE(m.audio->findSound(2), nullptr);
    EXPECT_FALSE(m.handleOf(2).playing);

    m.audio->findSound(2)->play(true, true);
    m.audio->stopSound(2, 500);
    EXPECT_EQ(m.handleOf(2).fadeTo, 0);
    EXPECT_EQ(m.handleOf(2).fadeMs, 500);
    EXPECT_EQ(m.audio->getSoundVolume(2), 0);
    EXPECT_TRUE(m.audio->isScheduled());
    // The player gets the fade to 0 over 500 ms. The stop is due 20 ms after the fade ends: 500 +
    // 20 = 520.
    EXPECT_EQ(m.audio->getDue(), m.clock.now() + 520 * FakeClock::kMs);
    // At 519 ms nothing is due yet; at 520 the sound is stopped and, being released, removed.
    m.clock.advanceMs(519);
    m.runTimers();
    ASSERT_NE(m.audio->findSound(2), nullptr);
    m.clock.advanceMs(1);
    m.runTimers();
    EXPECT_EQ(m.audio->findSound(2), nullptr) << "stopped and released";
}

TEST(AudioManagerTest, TwoFadeOutsScheduleTheNearestStop) {
    Manager m;
    m.audio->createSound(1, 0, 0, 10000, 0, 0);
    m.audio->createSound(2, 0, 0, 10000, 0, 0);
    m.audio->findSound(1)->play(true, false);
    m.audio->findSound(2)->play(true, false);
    const std::uint64_t start = m.clock.now();
    m.audio->stopSound(1, 300);
    m.audio->stopSound(2, 800);
    // Both fades share one schedule set to the nearest stop: 300 + 20 = 320.
    EXPECT_EQ(m.audio->getDue(), start + 320 * FakeClock::kMs);
    m.clock.advanceMs(320);
    m.runTimers();
    EXPECT_FALSE(m.audio->findSound(1)->stopPending());
    EXPECT_FALSE(m.handleOf(1).playing);
    EXPECT_TRUE(m.audio->findSound(2)->stopPending());
    // After the first stop the schedule moves to sound 2: 800 + 20 = 820 from start. Sound 1 was
    // not released, so it stays, stopped.
    EXPECT_EQ(m.audio->getDue(), start + (320 + 480 + 20) * FakeClock::kMs);
    m.clock.advanceMs(500);
    m.runTimers();
    EXPECT_FALSE(m.handleOf(2).playing);
    EXPECT_FALSE(m.audio->isScheduled());
}

TEST(AudioManagerTest, QueryCodes) {
    Manager m;
    m.audio->createSound(5, 0, 3, 6000, 200, -400);
    m.audio->findSound(5)->setPosition(1234);
    m.audio->findSound(5)->play(true, false);
    // Codes 0, 1 and 2 give the volume, pan and pitch, 5 the position, 6 the length and 7 the
    // player's sample rate. An unknown id or code -1 gives 0.
    const std::int32_t expected[] = {6000, 200, -400, 1, 1, 1234, 44100, 22050, 0};
    for (std::int32_t code = 0; code <= 8; ++code) {
        EXPECT_EQ(m.audio->querySound(5, code), expected[code]) << code;
        EXPECT_EQ(m.audio->querySound(6, code), 0) << code;
    }
    EXPECT_EQ(m.audio->querySound(5, -1), 0);
}

TEST(AudioManagerTest, SaveRecordAndLoad) {
    Manager m;
    // An empty manager saves only a zero count.
    EXPECT_EQ(m.saved(), std::string(4, '\0'));
    m.audio->createSound(5, 1, 0, 9000, 10, 20);
    m.audio->createSound(1, 2, 1, 8000, -10, 0);
    m.audio->createSound(9, 3, 3, 7000, 0, -20);
    m.audio->findSound(1)->play(true, true);  // looping, released
    m.audio->findSound(9)->play(true, true);  // one-shot, released: dropped on load
    m.audio->findSound(5)->play(true, false); // one-shot kept: recreated, not started
    const std::string bytes = m.saved();
    std::string expected = u32(3);
    // Sounds are written in ascending id order, with the resource as a name, not an index. For
    // these three sounds the two flag bytes match release-when-stopped and a pending loop play:
    // 1,1 for looping 1; 0,0 for 5; 1,0 for released one-shot 9.
    expected += i32(1) + i32(2) + sized("loop-bgm") + u8(1) + u8(1) + i32(8000) + i32(-10) + i32(0);
    expected += i32(5) + i32(1) + sized("se") + u8(0) + u8(0) + i32(9000) + i32(10) + i32(20);
    expected += i32(9) + i32(3) + sized("voice") + u8(1) + u8(0) + i32(7000) + i32(0) + i32(-20);
    EXPECT_EQ(bytes, expected);

    Manager other;
    other.audio->createSound(5, 0, 3, 1, 1, 1);
    other.audio->createSound(77, 0, 3, 1, 1, 1);
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    // Load replaces sounds with the same id and keeps the others. It drops released one-shots and
    // restarts looping sounds that were playing.
    ASSERT_TRUE(other.audio->load(in));
    EXPECT_TRUE(other.handleOf(1).playing) << "the looping sound plays again";
    EXPECT_TRUE(other.audio->findSound(1)->releaseWhenStopped());
    EXPECT_FALSE(other.handleOf(5).playing);
    EXPECT_EQ(other.audio->getSoundVolume(5), 9000) << "replaced by the saved sound";
    EXPECT_EQ(other.audio->findSound(9), nullptr);
    EXPECT_NE(other.audio->findSound(77), nullptr) << "sounds not in the record stay";

    // An empty name is skipped; an unknown one, or a short record, is a format error.
    std::string empty =
        u32(1) + i32(3) + i32(0) + sized("") + u8(0) + u8(1) + i32(1) + i32(2) + i32(3);
    // A sound with an empty resource name is skipped, and the load still succeeds.
    kelp::io::MemoryInputStream emptyIn(empty.data(), empty.size());
    EXPECT_TRUE(other.audio->load(emptyIn));
    EXPECT_EQ(other.audio->findSound(3), nullptr);
    std::string unknown =
        u32(1) + i32(3) + i32(0) + sized("nothing") + u8(0) + u8(1) + i32(1) + i32(2) + i32(3);
    kelp::io::MemoryInputStream unknownIn(unknown.data(), unknown.size());
    // A name the scenario lacks fails the whole record, as does a record cut short by two bytes.
    EXPECT_THROW(other.audio->load(unknownIn), kelp::io::IOFormatException);
    std::string cut = bytes.substr(0, bytes.size() - 2);
    kelp::io::MemoryInputStream cutIn(cut.data(), cut.size());
    EXPECT_THROW(other.audio->load(cutIn), kelp::io::IOFormatException);

    // reset removes every sound and closes every handle it opened.
    ASSERT_TRUE(other.audio->reset());
    EXPECT_EQ(other.audio->soundCount(), 0u);
    for (const auto& h : other.player->handles) {
        EXPECT_FALSE(h.open) << "every handle closed";
    }
}

TEST(AudioManagerTest, WithoutAPlayerSoundsAreKeptSilent) {
    Manager m;
    m.audio->setPlayer(nullptr);
    // Without a player, sounds are still created but never get a handle, so position reads -1.
    m.audio->createSound(1, 0, 0, 10000, 0, 0);
    m.audio->findSound(1)->play(true, false);
    EXPECT_EQ(m.audio->querySound(1, 3), 0);
    EXPECT_EQ(m.audio->querySound(1, 5), -1);
    EXPECT_FALSE(m.audio->findSound(1)->isPlaying());
}

} // namespace
