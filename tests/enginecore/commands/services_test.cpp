// The bit set, the random generator, the resource read-check list and the execution speed,
// with the resource and execution-speed commands that use them.

#include "enginecore/bitset.h"
#include "enginecore/commands/enginetest.h"
#include "enginecore/execspeed.h"
#include "enginecore/execspeedcmdexecutor.h"
#include "enginecore/randomgenerator.h"
#include "enginecore/resourcecmdexecutor.h"
#include "enginecore/resourcereadchecklist.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "support/holderrecords.h"

#include <random>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

TEST(BitSetTest, RecordAndSizeMismatch) {
    // A 10-bit set saves as a 4-byte size followed by two data bytes, one bit per index in
    // ascending order.
    nov::BitSet bits(10);
    bits.set(0);
    bits.set(9);
    // Indexes 10 and -1 lie outside the set; the test checks that neither shows up in test() or in
    // the saved record.
    bits.set(10);
    bits.set(-1);
    EXPECT_TRUE(bits.test(9));
    EXPECT_FALSE(bits.test(10));
    std::string record = saveRecord(bits);
    // Bit 0 gives 0x01 in the first data byte and bit 9 gives 0x02 in the second, after the size
    // 10 in the first four bytes.
    EXPECT_EQ(record, std::string("\x0a\x00\x00\x00\x01\x02", 6));

    nov::BitSet other(10);
    ASSERT_TRUE(loadRecord(other, record));
    EXPECT_TRUE(other.test(0));
    EXPECT_TRUE(other.test(9));

    // A record of 12 bits is skipped (2 bytes) and the bits stay.
    nov::BitSet twelve(12);
    twelve.set(3);
    // The trailing "next" shows where loading stops reading: after the skipped record, exactly its
    // 4 bytes remain in the stream.
    std::string foreign = saveRecord(twelve) + "next";
    kelp::io::MemoryInputStream in(foreign.data(), foreign.size());
    ASSERT_TRUE(other.load(in));
    EXPECT_TRUE(other.test(0));
    EXPECT_FALSE(other.test(3));
    EXPECT_EQ(in.remainingSize().value_or(0), 4u);

    // Cutting the 6-byte record to 5 bytes leaves one data byte missing, which is a format error
    // rather than a silent partial load.
    EXPECT_THROW(loadRecord(other, record.substr(0, 5)), kelp::io::IOFormatException);
    // A record whose size differs from the set is also read in full before it is skipped, so a
    // shortened one throws too.
    EXPECT_THROW(loadRecord(other, saveRecord(twelve).substr(0, 5)), kelp::io::IOFormatException);
    // reset() reports success and clears every bit, including those kept through the skipped load.
    EXPECT_TRUE(other.reset());
    EXPECT_FALSE(other.test(0));
}

// A default generator must match std::mt19937 seeded with 4357; 3000 draws pass its 624-word state
// several times, so each regeneration is covered.
TEST(RandomGeneratorTest, FollowsTheStandardGeneratorAcrossItsRing) {
    nov::RandomGenerator random;
    std::mt19937 reference(4357);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(random.next(), reference()) << i;
    }
    // Reseeding must also follow the standard engine, checked here with its default seed 5489.
    random.seed(5489);
    reference.seed(5489);
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(random.next(), reference()) << i;
    }
}

TEST(RandomGeneratorTest, ALoadedGeneratorDrawsTheSameNumbers) {
    nov::RandomGenerator random;
    for (int i = 0; i < 1000; ++i) {
        random.next();
    }
    std::string record = saveRecord(random);
    // The record is 4992 bytes of state (1248 four-byte words) followed by a 4-byte position at
    // offset 4992, which the loops below overwrite.
    EXPECT_EQ(record.size(), 4996u);
    std::vector<std::int32_t> first;
    for (int i = 0; i < 10; ++i) {
        // The values are drawn after saving, so a generator loaded from the record must repeat
        // them in order.
        first.push_back(random.nextInt(-50, 50));
    }
    nov::RandomGenerator loaded;
    ASSERT_TRUE(loadRecord(loaded, record));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(loaded.nextInt(-50, 50), first[i]);
    }
    // One byte short of 4996 means the position is incomplete, and loading must throw.
    EXPECT_THROW(loadRecord(loaded, record.substr(0, 4995)), kelp::io::IOFormatException);
    // Positions: 1248 and beyond behave as the end of the ring; a negative one is malformed.
    for (std::uint32_t position : {1248u, 5000u, 0x7fffffffu}) {
        std::string beyond = record;
        // The position is spliced in with the machine's byte order, the same order the generator
        // wrote it in.
        beyond.replace(4992, 4, std::string(reinterpret_cast<const char*>(&position), 4));
        EXPECT_TRUE(loadRecord(loaded, beyond)) << position;
    }
    // Positions with the top bit set read as negative 32-bit values and are rejected.
    for (std::uint32_t position : {0x80000000u, 0xffffffffu}) {
        std::string negative = record;
        negative.replace(4992, 4, std::string(reinterpret_cast<const char*>(&position), 4));
        EXPECT_THROW(loadRecord(loaded, negative), kelp::io::IOFormatException) << position;
    }
    // reset() returns the loaded generator to the default seed, so its next draw matches a fresh
    // mt19937(4357).
    EXPECT_TRUE(loaded.reset());
    std::mt19937 reference(4357);
    EXPECT_EQ(loaded.next(), reference());
}

// Indexes 0, 1 and 2 are named "bg", "se" and "mv"; the resource tests refer to them by those
// indexes.
ResourceTableBuilder threeResources() {
    ResourceTableBuilder table;
    table.entry("bg", "image", "file-sgf");
    table.entry("se", "audio", "file-wav");
    table.entry("mv", "video", "file-avi");
    return table;
}

TEST(ResourceReadCheckListTest, MarksAndRecordByName) {
    EngineHarness h(Script().end(), std::nullopt, threeResources());
    auto list = std::make_shared<nov::ResourceReadCheckList>(h.reader);
    ASSERT_EQ(list->size(), 3u);
    // An empty list saves as four zero bytes.
    EXPECT_EQ(saveRecord(*list), std::string(4, '\0'));
    // While the list is attached to the reader, getResource marks the index it fetches; detaching
    // it stops further marks.
    h.reader->attachReadCheckSet(list.get());
    h.reader->getResource(2);
    h.reader->attachReadCheckSet(nullptr);
    // Index 3 is past the three resources, so this mark has no effect, as isRead(3) shows.
    list->mark(3);
    EXPECT_TRUE(list->isRead(2));
    EXPECT_FALSE(list->isRead(3));
    EXPECT_FALSE(list->isRead(-1));
    std::string record = saveRecord(*list);
    // Only read resources are written, each as a 4-byte length and its name, followed by a zero
    // length.
    EXPECT_EQ(record, std::string("\x02\x00\x00\x00mv\x00\x00\x00\x00", 10));

    nov::ResourceReadCheckList other(h.reader);
    // An unknown name is ignored.
    std::string withUnknown = std::string("\x02\x00\x00\x00zz", 6) + record;
    ASSERT_TRUE(loadRecord(other, withUnknown));
    EXPECT_TRUE(other.isRead(2));
    EXPECT_FALSE(other.isRead(0));
    other.markAll();
    EXPECT_TRUE(other.isRead(0));
    EXPECT_TRUE(other.reset());
    EXPECT_FALSE(other.isRead(2));
}

// Builds one harness with the three resources and registers a resource executor that shares its
// read-check list with the test.
struct ResourceCommands {
    explicit ResourceCommands(const Script& script)
        : h(script, std::nullopt, threeResources()),
          list(std::make_shared<nov::ResourceReadCheckList>(h.reader)),
          executor(h.variables, list) {
        h.decoder->registerExecutor(executor);
    }
    EngineHarness h;
    std::shared_ptr<nov::ResourceReadCheckList> list;
    nov::ResourceCmdExecutor executor;
};

TEST(ResourceCommandsTest, CountBranchAndMark) {
    RecordingTextExecutor text;
    ResourceCommands r(Script()
                           .command(50, {arg(0, num(-1)), arg(1, num(1)), arg(2, num(7))})
                           .command(48, {arg(0, varRef(vA)), arg(1, num(1)), arg(2, num(1)),
                                         arg(3, num(0)), arg(3, num(-1))})
                           .command(49, {arg(0, address("all")), arg(1, address("some")),
                                         arg(2, num(1)), arg(3, num(0))})
                           .label("none")
                           .text("none")
                           .command(49, {arg(0, address("all"))}) // no indexes: all used
                           .label("some")
                           .text("some")
                           .end()
                           .label("all")
                           .text("all")
                           .command(50, {arg(3, boolean(true))})
                           .command(48, {arg(0, varRef(vB)), arg(1, num(0)), arg(2, num(2))})
                           .end());
    // The text executor is registered alongside the resource one, so message texts in the script
    // are recorded instead of halting the run.
    r.h.decoder->registerExecutor(text);
    EXPECT_GT(r.h.runToEnd(), 0);
    EXPECT_EQ(r.h.intVar(vA), 2) << "an index given twice counts twice";
    EXPECT_EQ(text.texts, (std::vector<std::string>{"some"}));
    EXPECT_EQ(r.h.intVar(vB), 0) << "not reached";

    // Command 49 with no indexes jumps to "all", and a true argument 3 to command 50 marks every
    // resource, so the count of indexes 0 and 2 gives 2.
    ResourceCommands all(Script()
                             .command(49, {arg(0, address("all"))})
                             .text("not all")
                             .end()
                             .label("all")
                             .command(50, {arg(3, boolean(true))})
                             .command(48, {arg(0, varRef(vB)), arg(1, num(0)), arg(2, num(2))})
                             .end());
    RecordingTextExecutor allText;
    all.h.decoder->registerExecutor(allText);
    EXPECT_GT(all.h.runToEnd(), 0);
    EXPECT_TRUE(allText.texts.empty());
    EXPECT_EQ(all.h.intVar(vB), 2);
}

// Counts the notifications of an execution-speed state.
class SpeedEvents : public nov::ExecSpeedListener {
public:
    void onExecSpeedModeChanged(const nov::ExecSpeedEvent&) override { ++modes; }
    void onFastForwardAvailabilityChanged(const nov::ExecSpeedEvent&) override { ++availability; }
    int modes = 0;
    int availability = 0;
};

TEST(ExecSpeedTest, CurrentMessagesAreMarkedReadWhenLeft) {
    auto read = std::make_shared<nov::BitSet>(8);
    nov::ExecSpeed speed(read);
    SpeedEvents events;
    speed.addListener(&events);
    // The same listener is added twice, and the counts below stay at what a single registration
    // would give.
    speed.addListener(&events);
    speed.setCurrentMessageId(4);
    // Moving from message 4 to message 5 marks 4 as read; the new current message 5 is still
    // unread.
    speed.setCurrentMessageId(5);
    EXPECT_TRUE(read->test(4));
    EXPECT_FALSE(speed.isCurrentMessageRead());
    speed.setCurrentMessageId(4);
    EXPECT_TRUE(speed.isCurrentMessageRead());
    // Notifications reach listeners only when the message pump delivers them, so the counts are
    // checked after deliverAll.
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(events.availability, 1);
    EXPECT_EQ(events.modes, 0);

    // Fast forward runs over read text only, and stops at unread text.
    speed.startFastForward(-1);
    EXPECT_TRUE(speed.isFastForwarding());
    // Message 7 is unread, so fast forward stops there; starting and stopping it make the two mode
    // changes counted below.
    speed.setCurrentMessageId(7);
    EXPECT_FALSE(speed.isFastForwarding());
    speed.setCurrentMessageId(100); // beyond the set: never read
    EXPECT_FALSE(speed.isCurrentMessageRead());
    kelp::core::MessagePump::instance().deliverAll();
    EXPECT_EQ(events.modes, 2);

    // The record keeps the permission and the message, not the mode.
    speed.setPermitted(false);
    speed.setCurrentMessageId(3);
    std::string record = saveRecord(speed);
    // The record holds a permission byte, the message id 3 and the read-set size 8, but no
    // fast-forward mode.
    EXPECT_EQ(record, std::string("\x00\x03\x00\x00\x00\x08\x00\x00\x00", 9));
    nov::ExecSpeed loaded(read);
    ASSERT_TRUE(loadRecord(loaded, record));
    EXPECT_FALSE(loaded.isPermitted());
    EXPECT_EQ(loaded.currentMessageId(), 3);
    // A read set of a different size (4, not 8) makes the loaded current message fall back to -1.
    nov::ExecSpeed otherSize(std::make_shared<nov::BitSet>(4));
    ASSERT_TRUE(loadRecord(otherSize, record));
    EXPECT_EQ(otherSize.currentMessageId(), -1);
    EXPECT_THROW(loadRecord(loaded, record.substr(0, 8)), kelp::io::IOFormatException);
    speed.removeListener(&events);
}

TEST(ExecSpeedCommandsTest, PermissionMessagesAndQueries) {
    auto read = std::make_shared<nov::BitSet>(16);
    auto speed = std::make_shared<nov::ExecSpeed>(read);
    EngineHarness h(Script()
                        .command(57, {arg(0, num(4))})
                        .command(57, {arg(0, num(5))})
                        .command(59, {arg(0, varRef(vFlag))})
                        .command(57, {arg(0, num(-1))}) // ignored
                        .command(57, {arg(0, num(4))})
                        .command(59, {arg(0, varRef(vFlag2))})
                        .command(58, {arg(0, varRef(vA))})
                        .command(56, {arg(0, boolean(false))})
                        .end());
    nov::ExecSpeedCmdExecutor executor(speed, h.variables);
    h.decoder->registerExecutor(executor);
    // vFlag starts true, so its false value after the run shows that command 59 wrote the result.
    h.member(vFlag).setBool(true);
    EXPECT_GT(h.runToEnd(), 0);
    EXPECT_FALSE(h.flagVar(vFlag)) << "message 5 was not read before";
    EXPECT_TRUE(h.flagVar(vFlag2)) << "message 4 was left for 5";
    EXPECT_TRUE(read->test(5));
    // Command 58 writes a boolean; aimed at the integer vA it leaves the value at 0.
    EXPECT_EQ(h.intVar(vA), 0) << "a bool is not stored into an integer variable";
    EXPECT_FALSE(speed->isPermitted());
}

TEST(ExecSpeedCommandsTest, WithoutReadMessagesNothingIsEverRead) {
    // With a read set of size 0 no message can be marked, so message 0 stays unread even after
    // being left and entered again.
    auto speed = std::make_shared<nov::ExecSpeed>(std::make_shared<nov::BitSet>(0));
    EngineHarness h(Script()
                        .command(57, {arg(0, num(0))})
                        .command(57, {arg(0, num(0))})
                        .command(59, {arg(0, varRef(vFlag))})
                        .command(58, {arg(0, varRef(vFlag2))})
                        .end());
    nov::ExecSpeedCmdExecutor executor(speed, h.variables);
    h.decoder->registerExecutor(executor);
    // Both flags start true, so the two false results prove that commands 59 and 58 each stored
    // false.
    h.member(vFlag).setBool(true);
    h.member(vFlag2).setBool(true);
    EXPECT_GT(h.runToEnd(), 0);
    EXPECT_FALSE(h.flagVar(vFlag));
    EXPECT_FALSE(h.flagVar(vFlag2));
}

} // namespace
