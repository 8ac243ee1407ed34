/*
 * Tests nov::writeCodePointer and nov::readCodePointer against a QelReader loaded from a generated
 * qel5 file. As the expected bytes show, a record holds the name of the nearest label at or before
 * the position, the offset from that label, the counts of context bytes saved before and after the
 * position within the label's region, and those bytes. Reading places the position again by
 * finding the saved bytes in the current code. Options are reset around each test because they are
 * read once per process.
 */
#include "fixtures/qel5writer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/codepointer.h"
#include "scenario/qelreader.h"
#include "support/scratchdir.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;

// Bytes that repeat no run of 4 by accident.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        // A linear congruential step; the top byte of each state becomes the output byte.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

class CodePointerTest : public testing::Test {
protected:
    void SetUp() override {
        // Options stay cached once read, so each test starts from the defaults.
        nov::resetCodePointerOptions();
        // 400 bytes with labels at 0, 100 and 300.
        code_ = randomBytes(400, 1);
        load(code_, {{"start", 0}, {"mid", 100}, {"end", 300}});
    }
    void TearDown() override { nov::resetCodePointerOptions(); }

    void load(const std::string& code, const Qel5Writer::NamedValues& labels,
              const OptionNode& options = OptionNode::map()) {
        ASSERT_TRUE(
            reader_.read(Qel5Writer().code(code).czit(labels).optn(options).ends().writeFile(
                dir_.file("c.qel5"))));
    }
    std::string write(std::int32_t position) {
        kelp::io::ByteArrayOutputStream out;
        nov::writeCodePointer(out, reader_, position);
        return std::string(out.view());
    }
    std::int32_t read(const std::string& record) {
        kelp::io::MemoryInputStream in(record.data(), record.size());
        return nov::readCodePointer(in, reader_);
    }

    quaven::test::ScratchDir dir_;
    std::string code_;
    nov::QelReader reader_;
};

TEST_F(CodePointerTest, RecordLayout) {
    // Position 102 in region mid (100 .. 300): offset 2, then 2 bytes back to the label, 198
    // forward to the next label, and the 200 bytes from 100.
    EXPECT_EQ(write(102), sized("mid") + i32(2) + u32(2) + u32(198) + code_.substr(100, 200));
    // Before the first label there is none: the region is the whole code.
    load(code_, {{"later", 50}});
    // The default context is 256 bytes each way, clamped to the region: 10 back to the code's
    // start and 256 forward, bytes 0 .. 266.
    EXPECT_EQ(write(10), sized("") + i32(10) + u32(10) + u32(256) + code_.substr(0, 266));
    // A label with an empty name counts as none.
    load(code_, {{"", 0}});
    // 300 - 256 = 44 bytes back, and 100 forward to the end at 400.
    EXPECT_EQ(write(300), sized("") + i32(300) + u32(256) + u32(100) + code_.substr(44, 356));
    // A position outside the code.
    EXPECT_EQ(write(-1), sized("") + i32(-1) + u32(0) + u32(0));
    EXPECT_EQ(write(401), sized("") + i32(401) + u32(0) + u32(0));
    EXPECT_EQ(read(write(-1)), -1);
    EXPECT_EQ(read(write(401)), 401);
}

TEST_F(CodePointerTest, UnchangedCodePassesTheQuickCheck) {
    for (std::int32_t position : {0, 5, 99, 100, 101, 250, 299, 300, 399, 400}) {
        EXPECT_EQ(read(write(position)), position) << position;
    }
}

TEST_F(CodePointerTest, InsertedBytesMoveThePosition) {
    std::string saved = write(150);
    // Ten bytes inserted at 120, inside the saved window but before position 150: the position
    // found is 160, and the end label moves to 310.
    std::string changed = code_.substr(0, 120) + randomBytes(10, 99) + code_.substr(120);
    load(changed, {{"start", 0}, {"mid", 100}, {"end", 310}});
    EXPECT_EQ(read(saved), 160);

    // Bytes inserted before the label move the label, and the position with it.
    std::string earlier = randomBytes(7, 5) + code_;
    load(earlier, {{"start", 0}, {"mid", 107}, {"end", 307}});
    EXPECT_EQ(read(saved), 157);
}

TEST_F(CodePointerTest, PositionsThatCannotBePlacedFail) {
    std::string saved = write(150);
    // Every third byte of the region changed: no run of 4 equal bytes is left.
    std::string changed = code_;
    for (std::size_t i = 100; i < 300; i += 3) {
        changed[i] = static_cast<char>(changed[i] ^ 0x55);
    }
    load(changed, {{"start", 0}, {"mid", 100}, {"end", 300}});
    EXPECT_THROW(read(saved), kelp::io::IOFormatException);

    // The saved label name no longer exists.
    load(code_, {{"start", 0}, {"renamed", 100}, {"end", 300}});
    EXPECT_THROW(read(saved), kelp::io::IOFormatException);
    load(code_, {{"start", 0}, {"mid", 300}, {"end", 300}}); // an empty region
    EXPECT_THROW(read(saved), kelp::io::IOFormatException);

    // Every strict prefix of the record must fail as malformed.
    for (std::size_t n = 0; n < saved.size(); ++n) {
        EXPECT_THROW(read(saved.substr(0, n)), kelp::io::IOFormatException) << n;
    }
    // A context count of 65537 is rejected; RelocationWorkIsBounded shows that 65536 is accepted.
    EXPECT_THROW(read(sized("") + i32(0) + u32(65537) + u32(0)), kelp::io::IOFormatException);
    EXPECT_THROW(read(sized("") + i32(0) + u32(0) + u32(65537)), kelp::io::IOFormatException);
}

TEST_F(CodePointerTest, WithoutMatchLengthsPositionsAreTakenAsTheyAre) {
    std::string saved = write(150);
    // Resetting makes the options of the next load be read.
    nov::resetCodePointerOptions();
    load(randomBytes(400, 2), {{"start", 0}, {"mid", 100}, {"end", 300}},
         OptionNode::map().add("CodePointer",
                               OptionNode::map()
                                   .add("CompletelyMatchingLenBack", OptionNode::integer(0))
                                   .add("CompletelyMatchingLenFore", OptionNode::integer(0))));
    // With both match lengths 0, wholly different bytes cause no failure, and the offset 50 from
    // mid gives 150.
    EXPECT_EQ(read(saved), 150);
}

TEST_F(CodePointerTest, ContextLengthOptions) {
    load(code_, {{"start", 0}},
         OptionNode::map().add("CodePointer", OptionNode::map()
                                                  .add("ContextLenBack", OptionNode::integer(3))
                                                  .add("ContextLenFore", OptionNode::integer(-5))));
    // ContextLenFore -5 ends up as 0 bytes forward; 3 bytes back give bytes 147 .. 150.
    EXPECT_EQ(write(150), sized("start") + i32(150) + u32(3) + u32(0) + code_.substr(147, 3));
    // Read once per process: a later scenario's options are not consulted.
    load(code_, {{"start", 0}},
         OptionNode::map().add("CodePointer",
                               OptionNode::map().add("ContextLenBack", OptionNode::integer(9))));
    // The back count field still holds 3, not 9.
    EXPECT_EQ(write(150).substr(13, 4), u32(3));
}

TEST_F(CodePointerTest, RelocationWorkIsBounded) {
    // A 1 MiB label region and a saved window that matches nothing in it.
    std::string code = randomBytes(1 << 20, 3);
    load(code, {{"big", 0}});
    // Offset 2^19 with the largest accepted counts, 65536 each way, and 131072 bytes that match
    // nothing.
    std::string record =
        sized("big") + i32(1 << 19) + u32(65536) + u32(65536) + randomBytes(131072, 4);
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(read(record), kelp::io::IOFormatException);
    // Only the time is bounded: the search must give up well within 20 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

} // namespace
