/*
 * Tests noiseHash, the NoiseParams channel codes and random sequence, the transparency and
 * full-channel checks, and fillRamp. NoiseParams is initialised with a colour, a filler value,
 * four channel codes, a start counter and line, a period and a seed. Each channel then turns a
 * 32-bit random value into a byte according to its code. randomValue and advance alternate, and
 * the state is rebuilt from the seed hash and line at each line change. fillRamp fills a byte
 * table that holds low before a start position, rises linearly to high at the end position, and
 * holds high after it.
 */
#include "imagemodel/fillramp.h"
#include "imagemodel/noiseparams.h"

#include <gtest/gtest.h>
#include <vector>

using namespace kelp::image;

namespace {

struct NoOp {};

TEST(NoiseHash, KnownValues) {
    // Fixed outputs pin the hash exactly, including an input that hashes to zero, so any change to
    // it fails here.
    EXPECT_EQ(noiseHash(0), 0xC0A9496Au);
    EXPECT_EQ(noiseHash(1), 0x27922C9Du);
    EXPECT_EQ(noiseHash(61), 0u);
    EXPECT_EQ(noiseHash(0xFFFFFFFFu), 0x70F499D3u);
    EXPECT_EQ(noiseHash(123456789), 0xB14E17D1u);
}

TEST(NoiseParams, ChannelCodes) {
    const Argb colour = makeArgb(0x44, 0x33, 0x22, 0x11); // A, R, G, B
    NoiseParams<NoOp> rgb, argb;
    rgb.initRgb(colour, NoOp{}, 48, 40, 32, 56, 0, 0, 10, 1);
    argb.initArgb(colour, NoOp{}, 48, 40, 32, 56, 0, 0, 10, 1);
    EXPECT_EQ(rgb.red.value(0xFFFFFFFF), 0x33);
    EXPECT_EQ(rgb.green.value(0xFFFFFFFF), 0x22);
    EXPECT_EQ(rgb.blue.value(0xFFFFFFFF), 0x11);
    EXPECT_EQ(rgb.amount.value(0), 255); // code 56: 255 for the 24-bit form
    EXPECT_EQ(argb.amount.value(0), 0x44);
    EXPECT_EQ(argb.red.value(0), 0x33);

    NoiseParams<NoOp> bits;
    bits.initRgb(colour, NoOp{}, 7, 28, 33, 63, 0, 0, 10, 1);
    // A code below 32 is a bit shift, taking the byte starting at that bit.
    EXPECT_EQ(bits.red.shift, 7);
    EXPECT_EQ(bits.red.value(0x00FF0080u), 0x01); // bits 7..14
    EXPECT_EQ(bits.red.value(0x00007F80u), 0xFF);
    // Code 28: bits 28..31, with copies of bit 31 above them.
    EXPECT_EQ(bits.green.value(0x70000000u), 0x07);
    // 0x90000000 has bit 31 set, so the bits above 28..31 fill with ones: 1001 becomes 0xF9.
    EXPECT_EQ(bits.green.value(0x90000000u), 0xF9);
    EXPECT_EQ(bits.blue.value(0xFFFFFFFF), 0); // other code with bit 5: fixed 0
    EXPECT_EQ(bits.amount.value(0xFFFFFFFF), 0);
}

TEST(NoiseParams, SameSeedGivesTheSameSequence) {
    NoiseParams<NoOp> a, b, other;
    a.initArgb(0, NoOp{}, 0, 8, 16, 24, 3, 17, 5, 12345);
    // b differs in colour and channel codes but shares counter, line, period and seed; the
    // identical sequences show that only those last four feed the random values.
    b.initArgb(0xFFFFFFFF, NoOp{}, 1, 2, 3, 4, 3, 17, 5, 12345);
    other.initArgb(0, NoOp{}, 0, 8, 16, 24, 3, 17, 5, 12346);
    EXPECT_EQ(a.seedHash, noiseHash(12345));
    EXPECT_EQ(a.state, noiseHash(17 + noiseHash(12345)));
    std::vector<uint32_t> sa, sb, so;
    for (int i = 0; i < 23; ++i) {
        sa.push_back(a.randomValue());
        sb.push_back(b.randomValue());
        so.push_back(other.randomValue());
        a.advance();
        b.advance();
        other.advance();
    }
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, so);
    // 3 + 23 pixels with period 5: five line changes.
    EXPECT_EQ(a.line, 22);
    EXPECT_EQ(a.counter, 1);
    EXPECT_EQ(a.state, noiseHash(a.seedHash + 22));
    // The counter starts at 3. After two advances it reaches the period 5, wraps to 0 and moves
    // the line from 17 to 18, so the third value hashes the new line state with counter 0.
    EXPECT_EQ(sa[2], noiseHash(noiseHash(a.seedHash + 18) + 0));
}

TEST(NoiseParams, AmountTests) {
    const Argb colour = makeArgb(0, 255, 7, 255); // A 0, R 255, G 7, B 255
    struct Case {
        int32_t code;
        bool transparent, full;
    };
    const Case cases[] = {
        {0, false, false},  {7, false, false}, {31, false, false}, {32, false, true},
        {40, false, false}, {48, false, true}, {56, true, false},  {33, true, false},
        {63, true, false},  {96, true, false}, {-1, true, false},  {64, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPixelTransparent(colour, c.code), c.transparent) << c.code;
        EXPECT_EQ(noiseChannelIsFull(colour, c.code), c.full) << c.code;
    }
    // Code 40 follows the green component here: green 0 reads as transparent, and green 1 does
    // not.
    EXPECT_TRUE(isPixelTransparent(makeArgb(9, 9, 0, 9), 40));
    EXPECT_FALSE(isPixelTransparent(makeArgb(9, 9, 1, 9), 40));
}

TEST(FillRamp, Cases) {
    struct Case {
        const char* name;
        int32_t length, low, high, start, end;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"rising", 8, 10, 50, 2, 6, {10, 10, 10, 20, 30, 40, 50, 50}},
        {"falling truncates toward zero", 5, 200, 100, 0, 3, {200, 167, 134, 100, 100}},
        {"negative start", 4, 10, 50, -3, 2, {34, 42, 50, 50}},
        {"no middle", 6, 1, 9, 3, 4, {1, 1, 1, 1, 9, 9}},
        {"end before start keeps the start low", 5, 1, 9, 3, 1, {1, 1, 1, 1, 9}},
        {"end at start", 5, 1, 9, 2, 2, {1, 1, 1, 9, 9}},
        {"widest values and positions",
         4,
         INT32_MIN,
         INT32_MAX,
         INT32_MIN,
         INT32_MAX,
         {0, 1, 2, 3}},
        {"table shorter than the ramp", 3, 0, 255, 0, 255, {0, 1, 2}},
        {"start beyond the table", 3, 5, 6, 100, 200, {5, 5, 5}},
        {"extreme positions", 3, 0, 255, INT32_MIN, INT32_MAX, {127, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four extra bytes of 0xEE after the table catch any write past length.
        std::vector<uint8_t> table(size_t(c.length) + 4, 0xEE);
        nov::imagefilter::fillRamp(table.data(), c.length, c.low, c.high, c.start, c.end);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(table[i], c.expected[i]) << "entry " << i;
        }
        for (size_t i = size_t(c.length); i < table.size(); ++i) {
            EXPECT_EQ(table[i], 0xEE) << "written past the table at " << i;
        }
    }
}

} // namespace
