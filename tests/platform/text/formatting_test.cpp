/*
 * Checks the decimal formatter, the digit writer beneath it and the GUID parser. The digit writer
 * fills a caller's buffer backwards from its end and never writes before the given start.
 * formatDecimal places the sign before the fill, and it caps its result at 64 characters.
 * parseGuid gathers hexadecimal digits in order, skips every other character, ignores digits after
 * the 32nd, and gives a value whose isZero() is true when fewer than 32 are found.
 */
#include "platform/text/formatdecimal.h"
#include "platform/text/guid.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(FormatDecimal, WidthFillAndSign) {
    struct Case {
        std::int32_t value;
        int width;
        char fill;
        const char* expected;
    };
    // The fill goes between the sign and the digits, so -7 at width 3 with fill ' ' gives "- 7". A
    // width at or below the digit count, zero or negative adds nothing. INT_MIN prints in full, so
    // its magnitude is formed without overflow.
    const Case cases[] = {
        {7, 3, '0', "007"},
        {-7, 3, '0', "-07"},
        {-7, 3, ' ', "- 7"},
        {1234, 2, '0', "1234"},
        {0, 0, '0', "0"},
        {0, 1, '0', "0"},
        {0, 3, '*', "**0"},
        {-1, 1, '0', "-1"},
        {-1, 0, '0', "-1"},
        {-1, -5, '0', "-1"},
        {42, -1, '0', "42"},
        {INT_MIN, 0, '0', "-2147483648"},
        {INT_MIN, 12, '0', "-02147483648"},
        {INT_MAX, 0, '0', "2147483647"},
        {5, 64, '0', "0000000000000000000000000000000000000000000000000000000000000005"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelp::formatDecimal(c.value, c.width, c.fill), c.expected)
            << c.value << " width " << c.width;
    }
}

// A width of 1000 gives the same 64 characters the width-64 case reaches, with the sign still
// first and the digit last.
TEST(FormatDecimal, WidthBeyondTheBufferIsCutAndKeepsTheSign) {
    const std::string positive = kelp::formatDecimal(5, 1000, '0');
    EXPECT_EQ(positive.size(), 64u);
    EXPECT_EQ(positive.back(), '5');
    const std::string negative = kelp::formatDecimal(-5, 1000, '0');
    EXPECT_EQ(negative.size(), 64u);
    EXPECT_EQ(negative.front(), '-');
    EXPECT_EQ(negative.back(), '5');
}

TEST(FormatUnsignedDigits, WritesBackwardsAndStopsAtTheStart) {
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    char* end = buffer + 8;
    // Width 5 for 305 writes three digits and two fills backwards from end, so first lands at
    // buffer+3 and buffer[2] is untouched.
    char* first = kelp::formatUnsignedDigits(305, end, buffer, 5, '.');
    EXPECT_EQ(std::string(first, end), "..305");
    EXPECT_EQ(first, buffer + 3);
    EXPECT_EQ(buffer[2], 'x');

    // A buffer too small keeps the last digits.
    std::fill(buffer, end, 'x');
    // With start at buffer+5 only three bytes are free, so 4294967295 keeps its last three digits,
    // 295, and nothing before the start changes.
    first = kelp::formatUnsignedDigits(4294967295u, end, buffer + 5, 0, '0');
    EXPECT_EQ(std::string(first, end), "295");
    EXPECT_EQ(buffer[4], 'x');

    // Fill stops at the start too; an empty buffer gets nothing.
    std::fill(buffer, end, 'x');
    // Two free bytes and width 9 leave room for the digit and one fill; passing start equal to end
    // writes nothing and returns end.
    first = kelp::formatUnsignedDigits(1, end, buffer + 6, 9, ' ');
    EXPECT_EQ(std::string(first, end), " 1");
    EXPECT_EQ(kelp::formatUnsignedDigits(1, end, end, 3, ' '), end);
}

TEST(ParseGuid, ReadsOnlyHexDigits) {
    // The first three groups appear byte-reversed from their text, while the last eight bytes keep
    // text order: "00112233" becomes 0x33, 0x22, 0x11, 0x00.
    const kelp::Guid expected{{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA,
                               0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    const char* same[] = {
        "{00112233-4455-6677-8899-AABBCCDDEEFF}", "00112233445566778899aabbccddeeff",
        "{00112233-4455-6677-8899-aabbccddeeff}", " 0011 2233 ghij 4455-6677:8899 AaBb CcDd EeFf",
        "00112233445566778899aabbccddeeff0123", // digits after the 32nd are ignored
    };
    for (const char* text : same) {
        EXPECT_EQ(kelp::parseGuid(text), expected) << text;
    }
    // The fourth case has 31 digits: its X is skipped as a non-digit, like the blank, so it fails
    // for lack of digits.
    const char* zero[] = {
        nullptr,
        "",
        "{00112233-4455-6677-8899-AABBCCDDEEF}", // 31 digits
        "0011223344556677 8899aabbccddeeXf",
        "{not a guid}",
    };
    for (const char* text : zero) {
        EXPECT_TRUE(kelp::parseGuid(text).isZero()) << (text ? text : "null");
    }
    EXPECT_FALSE(expected.isZero());
}

} // namespace
