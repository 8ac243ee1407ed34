// The message history: records in a circular array, eviction of whole spans, its saved record
// and the commands 128-131.

#include "enginecore/commands/enginetest.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "text/history/messagehistorybuffer.h"
#include "text/history/messagehistorycmdexecutor.h"

#include <string>
#include <vector>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using Buffer = nov::MessageHistoryBuffer;

// The fields follow a record header: previous at offset 0, a 2-byte kind at 4 and next at 6, for
// 10 bytes; the saved-record test patches these offsets.
struct Record {
    std::uint32_t position;
    std::uint32_t previous;
    std::uint16_t kind;
    std::uint32_t next;
    std::string payload;
    bool operator==(const Record&) const = default;
};

// Lets gtest print records when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{" << r.position << " prev " << r.previous << " kind " << r.kind << " next "
              << r.next << " '" << r.payload << "'}";
}

// Every record from the oldest to the newest, bounded by what the array can hold.
std::vector<Record> walk(const Buffer& buffer) {
    std::vector<Record> records;
    std::uint32_t p = buffer.first();
    // Each record takes at least 10 header bytes, so capacity / 10 + 1 steps bound the walk even
    // if the next links form a cycle.
    for (std::uint32_t i = 0; !buffer.isEmpty() && i <= buffer.capacity() / 10; ++i) {
        nov::MessageHistoryPayload payload(buffer, p);
        records.push_back(
            {p, buffer.previousOf(p), buffer.kindOf(p), buffer.nextOf(p), payload.readString()});
        // Stops at last instead of following next, because the newest record's next is the write
        // end.
        if (p == buffer.last()) {
            break;
        }
        p = buffer.nextOf(p);
    }
    return records;
}

std::vector<std::uint16_t> kinds(const Buffer& buffer) {
    std::vector<std::uint16_t> out;
    for (const Record& r : walk(buffer)) {
        out.push_back(r.kind);
    }
    return out;
}

// The whole saved form as a string, so tests can show a refused operation changed no byte.
std::string saved(Buffer& buffer) {
    kelp::io::ByteArrayOutputStream out;
    buffer.save(out);
    return std::string(out.view());
}

TEST(HistoryBufferTest, RecordsAndTheirLinks) {
    Buffer b;
    EXPECT_TRUE(b.appendText("A"));
    EXPECT_TRUE(b.beginRecord(Buffer::kLineFeed));
    EXPECT_TRUE(b.appendText("B"));
    EXPECT_TRUE(b.appendText("cd"));
    EXPECT_TRUE(b.beginRecord(Buffer::kPageBreak));
    // Text "A" takes 10 + 1 bytes, so the line feed starts at 11. "B" and "cd" join one text
    // record of 13 bytes at 21. The oldest record's previous is its own position, 0.
    const std::vector<Record> expected = {
        {0, 0, 3, 11, "A"},
        {11, 0, 4, 21, ""},
        {21, 11, 3, 34, "Bcd"},
        {34, 21, 2, 44, ""},
    };
    EXPECT_EQ(walk(b), expected);
    EXPECT_EQ(b.last(), 34u);
    EXPECT_EQ(b.end(), 44u);
    // 44 bytes are used and one more byte is always held back, which leaves capacity - 45 free.
    EXPECT_EQ(b.freeSpace(), Buffer::kDefaultCapacity - 45);

    // Dropping the newest record re-links the one before it; dropping the only one empties.
    b.dropLastRecord();
    EXPECT_EQ(b.end(), 34u);
    EXPECT_EQ(b.nextOf(21), 34u);
    Buffer one;
    // -1 passed as unsigned reads back as the signed -1.
    one.writeIntPairRecord(7, static_cast<std::uint32_t>(-1));
    nov::MessageHistoryPayload voice(one, 0);
    EXPECT_EQ(voice.readIntPair(), (std::pair<std::int32_t, std::int32_t>{7, -1}));
    one.dropLastRecord();
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(one.first() + one.last() + one.end(), 0u);
    // A short voice payload reads as {-1, -1}.
    Buffer shortVoice;
    // "abc" has 3 bytes, fewer than the 8 a pair needs.
    shortVoice.writeStringRecord(Buffer::kVoice, "abc");
    nov::MessageHistoryPayload bad(shortVoice, 0);
    EXPECT_EQ(bad.readIntPair(), (std::pair<std::int32_t, std::int32_t>{-1, -1}));
    EXPECT_TRUE(bad.failed());
}

TEST(HistoryBufferTest, EvictionKeepsOneByteFreeAndWholeSpans) {
    Buffer pages;
    // 3276 page breaks of 10 bytes use 32760 bytes; with 7 bytes free and 1 held back, that makes
    // 32768.
    for (int i = 0; i < 3276; ++i) {
        ASSERT_TRUE(pages.beginRecord(Buffer::kPageBreak));
    }
    EXPECT_EQ(pages.first(), 0u);
    EXPECT_EQ(pages.freeSpace(), 7u);
    // The 3277th record needs 10 bytes but only 7 are free, so the record at 0 is evicted. Record
    // 10 becomes the oldest and its own previous, and the count stays at 3276.
    ASSERT_TRUE(pages.beginRecord(Buffer::kPageBreak));
    EXPECT_EQ(pages.first(), 10u);
    EXPECT_EQ(pages.previousOf(10), 10u);
    EXPECT_EQ(walk(pages).size(), 3276u);
    // Records wrap around the end of the array and stay readable.
    ASSERT_TRUE(pages.appendText("wrapped text"));
    EXPECT_EQ(walk(pages).back().payload, "wrapped text");

    for (bool writeEnd : {true, false}) {
        SCOPED_TRACE(writeEnd ? "span evicted as a whole" : "an unended span empties the buffer");
        Buffer b(100);
        ASSERT_TRUE(b.beginRecord(Buffer::kMessageBegin));
        ASSERT_TRUE(b.appendText("hello"));
        if (writeEnd) {
            ASSERT_TRUE(b.beginRecord(Buffer::kMessageEnd));
        }
        std::size_t pages = 0;
        // Page breaks are added until fewer than a header's bytes remain.
        while (b.freeSpace() >= Buffer::kHeaderSize) {
            ASSERT_TRUE(b.beginRecord(Buffer::kPageBreak));
            ++pages;
        }
        // The next record needs the oldest one's room, and the oldest begins a span.
        ASSERT_TRUE(b.beginRecord(Buffer::kLineFeed));
        // With an end record, only the begin, text and end span is evicted. Without one, the span
        // runs up to the newest record, so every page goes and only the line feed is left.
        std::vector<std::uint16_t> expected(writeEnd ? pages : 0, Buffer::kPageBreak);
        expected.push_back(Buffer::kLineFeed);
        EXPECT_EQ(kinds(b), expected);
    }
}

TEST(HistoryBufferTest, TheRecordBeingWrittenIsNeverEvicted) {
    // A text record that would have to evict itself to grow: refused, buffer unchanged.
    Buffer b(64);
    ASSERT_TRUE(b.appendText(std::string(40, 'a')));
    const std::string before = saved(b);
    EXPECT_FALSE(b.appendText(std::string(20, 'b')));
    EXPECT_EQ(saved(b), before);
    // An open span ahead of the record: eviction would run up to the record itself.
    Buffer spanned(64);
    // 10 + 10 + 20 bytes are used and 23 are free. The oldest record opens a span that reaches the
    // record being written, so the 30 extra bytes cannot be found.
    ASSERT_TRUE(spanned.beginRecord(Buffer::kMessageBegin));
    ASSERT_TRUE(spanned.appendText(std::string(20, 'a')));
    const std::string spannedBefore = saved(spanned);
    EXPECT_FALSE(spanned.appendText(std::string(30, 'b')));
    EXPECT_EQ(saved(spanned), spannedBefore);
    // A string record that cannot fit leaves no header behind.
    Buffer strings(64);
    ASSERT_TRUE(strings.beginRecord(Buffer::kPageBreak));
    // 10 + 60 bytes is more than the 64 capacity, so the record is refused without touching end,
    // which stays at 10.
    EXPECT_FALSE(strings.writeStringRecord(Buffer::kRubyText, std::string(60, 'r')));
    EXPECT_EQ(kinds(strings), std::vector<std::uint16_t>{Buffer::kPageBreak});
    EXPECT_EQ(strings.end(), 10u);
    // Disabled recording writes nothing.
    Buffer off;
    off.setEnabled(false);
    EXPECT_FALSE(off.appendText("x"));
    EXPECT_FALSE(off.beginRecord(Buffer::kLineFeed));
    EXPECT_TRUE(off.isEmpty());
}

TEST(HistoryBufferTest, SavedRecordRoundTripsAndRefusesWhatDoesNotFit) {
    Buffer b;
    b.appendText("A");
    b.beginRecord(Buffer::kLineFeed);
    // Recording is switched off before saving so that the flag travels with the record.
    b.setEnabled(false);
    const std::string record = saved(b);
    // 17 bytes of fields come before a copy of the whole array.
    ASSERT_EQ(record.size(), 17u + Buffer::kDefaultCapacity);

    Buffer copy;
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(copy.load(in));
    EXPECT_EQ(saved(copy), record);
    EXPECT_FALSE(copy.isEnabled());
    // reset re-enables recording and keeps the capacity.
    EXPECT_TRUE(copy.reset());
    EXPECT_TRUE(copy.isEnabled());
    EXPECT_EQ(copy.capacity(), Buffer::kDefaultCapacity);

    // Writes value little-endian at offset in a copy of the good record.
    auto patchU32 = [&](std::size_t offset, std::uint32_t value) {
        std::string r = record;
        for (int i = 0; i < 4; ++i) {
            r[offset + i] = static_cast<char>(value >> (8 * i));
        }
        return r;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Fields sit at 1 (first), 5 (last), 9 (end) and 13 (capacity), with the array from 17. The
    // record at 11 has its previous field at 17 + 11 and its next at 17 + 11 + 6. Setting record
    // 0's next to 4 makes it shorter than its 10-byte header.
    std::vector<Case> refused = {
        {"another capacity", patchU32(13, 16384)},
        {"first outside", patchU32(1, Buffer::kDefaultCapacity)},
        {"end outside", patchU32(9, 0xFFFFFFFF)},
        {"last not the newest record", patchU32(5, 0)},
        {"a broken previous link", patchU32(17 + 11, 5)},
        {"a cycle of next fields", patchU32(17 + 11 + 6, 0)},
        {"a record shorter than its header", patchU32(17 + 6, 4)},
    };
    // The target holds data of its own, so a failed load must leave that data in place.
    Buffer target;
    target.appendText("keep");
    const std::string kept = saved(target);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        kelp::io::MemoryInputStream bad(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(target.load(bad));
        EXPECT_EQ(saved(target), kept);
    }
    // Cuts at 0, inside the first field, right after the 17 header bytes and one byte short of the
    // end each throw, and none of them changes the target.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{17}, record.size() - 1}) {
        SCOPED_TRACE(cut);
        kelp::io::MemoryInputStream shortIn(record.data(), cut);
        EXPECT_THROW(target.load(shortIn), kelp::io::IOFormatException);
        EXPECT_EQ(saved(target), kept);
    }
}

struct HistoryRun {
    explicit HistoryRun(const Script& script)
        : h(script), buffer(std::make_shared<Buffer>()),
          executor(std::make_shared<nov::MessageHistoryCmdExecutor>(buffer)) {
        // The decoder holds only a reference; the executor stays alive as this object's member.
        h.decoder->registerExecutor(*executor);
    }
    EngineHarness h;
    std::shared_ptr<Buffer> buffer;
    std::shared_ptr<nov::MessageHistoryCmdExecutor> executor;
};

TEST(HistoryCommandsTest, CommandsWriteTheirRecords) {
    struct Case {
        const char* name;
        Script script;
        std::vector<Record> records;
    };
    std::vector<Case> cases;
    cases.push_back({"text on an empty buffer",
                     Script().command(129, {arg(0, str("x"))}).end(),
                     {{0, 0, 3, 11, "x"}}});
    // Tag 2 with 1 writes one page break (kind 2), and tag 1 with 2 writes two line feeds (kind
    // 4). The count -3 writes nothing, and the tag 9 argument adds no record. The text comes last,
    // at 30.
    cases.push_back({"line feeds and pages in argument order",
                     Script()
                         .command(129, {arg(2, num(1)), arg(1, num(2)), arg(1, num(-3)),
                                        arg(0, str("y")), arg(9, increment(vA))})
                         .end(),
                     {{0, 0, 2, 10, ""}, {10, 0, 4, 20, ""}, {20, 10, 4, 30, ""},
                      {30, 20, 3, 41, "y"}}});
    // Each voice payload is two 32-bit values, a resource and its class, so each voice record
    // takes 10 + 8 = 18 bytes. A resource with no tag 1 after it gets -1.
    std::string pair13 = std::string("\x01\0\0\0\x05\0\0\0", 8);
    std::string pair2 = std::string("\x02\0\0\0\xFF\xFF\xFF\xFF", 8);
    cases.push_back({"voices take the classes given",
                     Script()
                         .command(130, {arg(0, num(1)), arg(1, num(5)), arg(0, num(2))})
                         .end(),
                     {{0, 0, 1, 18, pair13}, {18, 0, 1, 36, pair2}}});
    // Only the first two mark commands write a record; the two-argument one and the empty one
    // write none.
    cases.push_back({"marks",
                     Script()
                         .command(131, {arg(0, num(2))})
                         .command(131, {arg(0, num(5))})
                         .command(131, {arg(0, num(7)), arg(0, num(1))})
                         .command(131, {})
                         .end(),
                     {{0, 0, 0x4006, 10, ""}, {10, 0, 0x8005, 20, ""}}});
    cases.push_back({"clear, then recording off",
                     Script()
                         .command(129, {arg(0, str("gone"))})
                         .command(128, {arg(0, boolean(true)), arg(1, boolean(false))})
                         .command(129, {arg(0, str("not written"))})
                         .end(),
                     {}});
    // Clearing while recording is off and turning it back on in the same command lets the next
    // text be recorded at position 0.
    cases.push_back({"clear while off, back on",
                     Script()
                         .command(128, {arg(1, boolean(false))})
                         .command(128, {arg(0, boolean(true)), arg(1, boolean(true))})
                         .command(129, {arg(0, str("z"))})
                         .end(),
                     {{0, 0, 3, 11, "z"}}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRun run(c.script);
        ASSERT_GT(run.h.runToEnd(), 0);
        EXPECT_EQ(walk(*run.buffer), c.records);
    }
    // Three resources with one class; the 257th resource is dropped.
    std::vector<Arg> voices = {arg(0, num(10)), arg(0, num(11)), arg(0, num(12)),
                               arg(1, num(3))};
    // 3 + 260 resources are given, but only 256 records are written.
    for (int i = 0; i < 260; ++i) {
        voices.push_back(arg(0, num(100 + i)));
    }
    HistoryRun many(Script().command(130, voices).end());
    ASSERT_GT(many.h.runToEnd(), 0);
    std::vector<Record> all = walk(*many.buffer);
    ASSERT_EQ(all.size(), 256u);
    std::vector<std::pair<std::int32_t, std::int32_t>> firstPairs;
    for (int i = 0; i < 3; ++i) {
        firstPairs.push_back(nov::MessageHistoryPayload(*many.buffer, all[i].position).readIntPair());
    }
    EXPECT_EQ(firstPairs, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                              {10, 3}, {11, -1}, {12, -1}}));
}

} // namespace
