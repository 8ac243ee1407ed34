/*
 * Tests the byte stream classes and the little-endian readers built on them. Covered are the
 * integer and string readers, memory and file streams, a window stream over a shared source, a
 * buffer copy stream and a growing byte array output. CountingStream serves bytes from a string
 * and counts each call. With it, tests can show how many reads a reader makes, where it leaves the
 * source, and how it behaves when the source will not tell its remaining size. The file tests run
 * in the scratch directory of the FileStreams fixture.
 */
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/fileinputstream.h"
#include "platform/io/fileoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/limitedsizeinputstream.h"
#include "platform/io/memorybufferinputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/io/streamreaders.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kelp::io;

// A memory source that counts the calls made to it and can hide its size.
class CountingStream : public InputStream {
public:
    // With knowsSize false, remainingSize returns nullopt while the bytes are still served
    // normally.
    explicit CountingStream(std::string bytes, bool knowsSize = true)
        : bytes_(std::move(bytes)), knowsSize_(knowsSize) {}

    using InputStream::read;
    // Copies at most what is left and returns that count, so a read at the end returns 0.
    std::uint32_t read(void* buffer, std::uint32_t count) override {
        ++blockReads;
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(count, left()));
        std::copy_n(bytes_.data() + pos_, n, static_cast<char*>(buffer));
        pos_ += n;
        return n;
    }
    int read() override {
        ++byteReads;
        return left() == 0 ? -1 : static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::uint64_t skip(std::uint64_t count) override {
        ++skips;
        std::uint64_t n = std::min<std::uint64_t>(count, left());
        pos_ += n;
        return n;
    }
    void close() override { closed = true; }
    std::optional<std::uint64_t> remainingSize() const override {
        return knowsSize_ ? std::optional<std::uint64_t>(left()) : std::nullopt;
    }

    // The count of bytes consumed so far; tests use it to show where a reader stopped.
    std::size_t position() const { return pos_; }
    int blockReads = 0;
    int byteReads = 0;
    int skips = 0;
    bool closed = false;

private:
    std::size_t left() const { return bytes_.size() - pos_; }
    std::string bytes_;
    std::size_t pos_ = 0;
    bool knowsSize_;
};

// Four-byte little-endian encoding of v, used as the length prefix of sized strings: u32le(5)
// gives 05 00 00 00.
std::string u32le(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>(v >> (8 * i));
    }
    return s;
}

TEST(StreamReaders, ReadIntegersLittleEndian) {
    std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f";
    MemoryInputStream in(bytes.data(), bytes.size());
    // Bytes are taken in order: readU16 gets 02 03 and returns 0x0302, low byte first.
    EXPECT_EQ(readU8(in), 0x01);
    EXPECT_EQ(readU16(in), 0x0302);
    EXPECT_EQ(readU32(in), 0x07060504u);
    EXPECT_EQ(readU64(in), 0x0f0e0d0c0b0a0908ull);
}

// Every reader turns a short read into a format error.
TEST(StreamReaders, ShortReadsAreFormatErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        void (*read)(InputStream&);
    };
    // Captureless lambdas convert to the plain function pointer in Case. Each input stops short or
    // lacks its terminator. For example, "\x01\x00" is two bytes where the length needs four, and
    // u32le(4) + "abc" promises four body bytes but holds three.
    const std::vector<Case> cases = {
        {"u8 on empty", "", [](InputStream& in) { readU8(in); }},
        {"u16 of 1", "a", [](InputStream& in) { readU16(in); }},
        {"u32 of 3", "abc", [](InputStream& in) { readU32(in); }},
        {"u64 of 7", "abcdefg", [](InputStream& in) { readU64(in); }},
        {"skip past end", "abc", [](InputStream& in) { skipExactly(in, 4); }},
        {"cstring without zero", "abc", [](InputStream& in) { readCString(in); }},
        {"cstring by byte without zero", "abc", [](InputStream& in) { readCStringByByte(in); }},
        {"fixed string short", "abc", [](InputStream& in) { readFixedString(in, 4); }},
        {"sized string short length", "\x01\x00", [](InputStream& in) { readSizedString(in, 9); }},
        {"sized string short body", u32le(4) + "abc",
         [](InputStream& in) { readSizedString(in, 9); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInputStream in(c.bytes.data(), c.bytes.size());
        EXPECT_THROW(c.read(in), IOFormatException);
    }
}

TEST(StreamReaders, EmptyStreamGivesMinusOneFromByteRead) {
    // std::size_t{0} selects the pointer-and-size constructor with a zero size; all three reads
    // report end of stream.
    MemoryInputStream in("", std::size_t{0});
    EXPECT_EQ(in.read(), -1);
    char c;
    EXPECT_EQ(in.read(&c, 1), 0u);
    EXPECT_EQ(in.skip(5), 0u);
}

TEST(StreamReaders, SizedStringAtTheLimitAndOnePast) {
    {
        CountingStream in(u32le(5) + "hello!");
        // A length equal to the limit of 5 is accepted, and the sixth byte is left unread.
        EXPECT_EQ(readSizedString(in, 5), "hello");
    }
    {
        CountingStream in(u32le(6) + "hello!");
        EXPECT_THROW(readSizedString(in, 5), IOFormatException);
        // The length 6 exceeds the limit, so the reader throws right after the 4-byte prefix.
        EXPECT_EQ(in.position(), 4u) << "no byte of the string may be read";
    }
}

TEST(StreamReaders, FixedStringsKeepZeroBytesAndCountZeroReadsNothing) {
    CountingStream in(std::string("a\0b\0", 4));
    EXPECT_EQ(readFixedString(in, 0), "");
    // A zero count returns an empty string without calling the source at all.
    EXPECT_EQ(in.blockReads + in.byteReads, 0);
    EXPECT_EQ(readFixedString(in, 4), std::string("a\0b\0", 4));
}

TEST(StreamReaders, CStringsStopAtZeroAndConsumeIt) {
    std::string bytes("one\0two\0z", 9);
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(readCString(in), "one");
    // Both C-string readers consume the zero byte, which is why the next byte read is 'z'.
    EXPECT_EQ(readCStringByByte(in), "two");
    EXPECT_EQ(readU8(in), 'z');
}

// A declared size larger than what is there fails without reserving the declared size, also
// when the source cannot say how much it holds.
TEST(StreamReaders, HugeDeclaredSizesFailWithoutHugeAllocations) {
    for (bool knowsSize : {true, false}) {
        SCOPED_TRACE(knowsSize ? "size known" : "size unknown");
        CountingStream in(std::string(100, 'x'), knowsSize);
        // 0xFFFFFFF0 bytes cannot come from a 100-byte source; the reader must throw a format
        // error rather than fail on an allocation of that size.
        EXPECT_THROW(readFixedString(in, 0xFFFFFFF0u), IOFormatException);
        CountingStream again(u32le(0xFFFFFFFFu) + std::string(100, 'x'), knowsSize);
        EXPECT_THROW(readSizedString(again, 0xFFFFFFFFu), IOFormatException);
        CountingStream buffer(std::string(100, 'x'), knowsSize);
        // The buffer stream copies its whole count at construction, so the constructor raises the
        // error.
        EXPECT_THROW(MemoryBufferInputStream(buffer, 0xFFFFFFFFu), IOFormatException);
    }
}

TEST(StreamReaders, LargeCountsFromStreamsOfUnknownSizeStillRead) {
    // 3 MiB plus 17 bytes with the pattern i * 7, so a chunk placed at the wrong offset would
    // change the result.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    // Even without a known size, readFixedString must return every byte of a count this large.
    CountingStream in(bytes, false);
    EXPECT_EQ(readFixedString(in, static_cast<std::uint32_t>(bytes.size())), bytes);
}

TEST(MemoryBufferInputStream, CopiesExactlyTheCount) {
    CountingStream source("abcdef");
    // The whole count is taken in one block read, and the source is left at offset 4 with "ef"
    // unread.
    MemoryBufferInputStream copy(source, 4);
    EXPECT_EQ(source.blockReads, 1);
    EXPECT_EQ(source.position(), 4u);
    EXPECT_EQ(readFixedString(copy, 4), "abcd");
    EXPECT_EQ(copy.read(), -1);

    CountingStream empty("abc");
    // A zero count makes no call to the source.
    MemoryBufferInputStream none(empty, 0);
    EXPECT_EQ(empty.blockReads + empty.byteReads, 0);
    EXPECT_EQ(none.read(), -1);

    CountingStream shortSource("abc");
    // Only three bytes are there for a count of four, so construction throws.
    EXPECT_THROW(MemoryBufferInputStream(shortSource, 4), IOFormatException);
}

TEST(MemoryInputStream, CloseForgetsTheRange) {
    MemoryInputStream in("abc", 3);
    EXPECT_EQ(in.read(), 'a');
    // A skip of the largest count returns only the two bytes left after 'a'.
    EXPECT_EQ(in.skip(~std::uint64_t{0}), 2u);
    EXPECT_EQ(in.read(), -1);
    MemoryInputStream other("abc", 3);
    // After close the stream serves nothing.
    other.close();
    EXPECT_EQ(other.read(), -1);
}

TEST(LimitedSizeInputStream, WindowHoldsHowever) {
    const std::string data = "0123456789ABCDEFGHIJ";
    // Each row: sizes of successive block reads; the window always yields 10 bytes in total.
    const std::vector<std::vector<std::uint32_t>> splits = {{10},         {100},  {1, 2, 3, 4, 5},
                                                            {3, 3, 3, 3}, {9, 9}, {0, 10, 1}};
    // The splits include a single read larger than the window, uneven pieces, and zero-length
    // reads; in {0, 10, 1} the final read of 1 returns 0.
    for (const auto& split : splits) {
        auto source = std::make_shared<CountingStream>(data);
        LimitedSizeInputStream window(source, 10);
        std::string got;
        for (std::uint32_t n : split) {
            std::string part(n, '\0');
            part.resize(window.read(part.data(), n));
            got += part;
        }
        EXPECT_EQ(got, "0123456789");
        // At the window's end, both a byte read and a block read report end of stream.
        EXPECT_EQ(window.read(), -1);
        char c;
        EXPECT_EQ(window.read(&c, 1), 0u);
        EXPECT_EQ(source->position(), 10u) << "the source is never read past the window";
    }
}

TEST(LimitedSizeInputStream, SkipByteReadAndClose) {
    auto source = std::make_shared<CountingStream>("0123456789ABCDEFGHIJ");
    {
        LimitedSizeInputStream window(source, 10);
        EXPECT_EQ(window.read(), '0');
        // skip is clamped to the window: one byte was read, so 9 of the 10 remain.
        EXPECT_EQ(window.skip(100), 9u);
        EXPECT_EQ(window.skip(100), 0u);
        EXPECT_EQ(window.remainingSize(), 0u);
    }
    EXPECT_FALSE(source->closed) << "the destructor only lets go of the source";
    // A second window on the same source starts with its own limit of 3, and its close() reaches
    // the source.
    LimitedSizeInputStream window(source, 3);
    EXPECT_EQ(window.remainingSize(), 3u);
    window.close();
    EXPECT_TRUE(source->closed);
}

TEST(ByteArrayOutputStream, GrowsBy32KBeyondTheNeed) {
    ByteArrayOutputStream out;
    EXPECT_EQ(out.capacity(), 0u);
    out.write(std::uint8_t{7});
    // Growth reserves 32768 bytes beyond the need: one byte needs 1, so capacity becomes 32769.
    EXPECT_EQ(out.capacity(), 32769u);
    std::string block(32768, 'b');
    out.write(block.data(), static_cast<std::uint32_t>(block.size()));
    // 32768 more bytes make 32769 in all, exactly the capacity, so no growth happens.
    EXPECT_EQ(out.capacity(), 32769u);
    out.write(std::uint8_t{9});
    // The next byte needs 32770, so capacity becomes 32770 + 32768.
    EXPECT_EQ(out.capacity(), 32770u + 32768u);
    ASSERT_EQ(out.size(), 32770u);
    EXPECT_EQ(out.data()[0], 7);
    EXPECT_EQ(out.data()[32769], 9);

    out.close();
    // close empties the stream and frees its buffer, and later writes start over.
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(out.capacity(), 0u);
    out.write("xy", 2);
    EXPECT_EQ(out.view(), "xy");
}

// The new length is computed in 64 bits: a write that would pass 4 GiB fails and changes
// nothing, instead of wrapping around to a small buffer.
TEST(ByteArrayOutputStream, LengthBeyond32BitsFailsAndKeepsTheStream) {
    ByteArrayOutputStream out;
    out.write("abc", 3);
    std::uint32_t capacity = out.capacity();
    std::uint8_t dummy = 0;
    // dummy holds one byte, so the length check has to fail before any copy; 3 + 0xFFFFFFFF needs
    // more than 32 bits.
    EXPECT_THROW(out.write(&dummy, 0xFFFFFFFFu), IOException);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(out.capacity(), capacity);
    EXPECT_EQ(out.view(), "abc");
}

TEST(WriteU64, LittleEndian) {
    ByteArrayOutputStream out;
    writeU64(out, 0x0102030405060708ull);
    // The lowest byte of the value is written first.
    EXPECT_EQ(out.view(), "\x08\x07\x06\x05\x04\x03\x02\x01");
}

class FileStreams : public ::testing::Test {
protected:
    quaven::test::ScratchDir dir;
};

TEST_F(FileStreams, SkipMovesOrReads) {
    std::string path = dir.write("data.bin", "0123456789abcdefghijklmnopqrstuvwxyz");
    FileInputStream in(path);
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.skip(3), 3u);
    EXPECT_EQ(in.read(), '3');
    // The file is 36 bytes, so seeking to 10 before the end puts the position at 26, and a skip of
    // 1000 moves only 10.
    in.seek(-10, 2);
    EXPECT_EQ(in.skip(1000), 10u);
    EXPECT_EQ(in.skip(1000), 0u);
    EXPECT_EQ(in.read(), -1);
    char buffer[4];
    EXPECT_EQ(in.read(buffer, 4), 0u);
    EXPECT_EQ(in.remainingSize(), 0u);
}

TEST_F(FileStreams, WriteThenRead) {
    std::string path = dir.file("out.bin");
    {
        // out is destroyed at the end of this scope, before the file is read back.
        FileOutputStream out(path);
        ASSERT_TRUE(out.isOpen());
        out.write("abc", 3);
        out.write(std::uint8_t{'d'});
        writeU64(out, 1);
    }
    FileInputStream in(path);
    EXPECT_EQ(readFixedString(in, 4), "abcd");
    EXPECT_EQ(readU64(in), 1u);
    EXPECT_EQ(in.read(), -1);
    // Opening again truncates.
    FileOutputStream again(path);
    again.close();
    EXPECT_EQ(dir.read("out.bin"), "");
}

TEST_F(FileStreams, FailedOpensThrowNothingButReadsAndWritesDo) {
    // A failed open leaves the stream closed without throwing; the read that follows throws
    // IOException.
    FileInputStream in(dir.file("missing.bin"));
    EXPECT_FALSE(in.isOpen());
    char c;
    EXPECT_THROW(in.read(&c, 1), IOException);
    FileInputStream directory(dir.str());
    EXPECT_FALSE(directory.isOpen()) << "directories are never opened as files";

    FileOutputStream out(dir.file("no/such/dir/out.bin"));
    EXPECT_FALSE(out.isOpen());
    EXPECT_THROW(out.write(std::uint8_t{1}), IOException);

    std::string path = dir.write("x.bin", "x");
    FileInputStream closing(path);
    closing.close();
    // A second close on a closed stream is accepted.
    closing.close();
    EXPECT_FALSE(closing.isOpen());
}

TEST_F(FileStreams, LargeDeclaredSizeOnAFileFailsEarly) {
    std::string path = dir.write("small.bin", std::string(64, 's'));
    FileInputStream in(path);
    // The 64-byte file cannot supply 0xFFFFFFFF bytes, so the copy fails with a format error.
    EXPECT_THROW(MemoryBufferInputStream(in, 0xFFFFFFFFu), IOFormatException);
}

} // namespace
