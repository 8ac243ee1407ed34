/*
 * Tests the code page layer. It covers the process-wide system code page and its test override,
 * and lead-byte checks. It also covers conversions between the system page and pages 932, 950,
 * 65001, 1200 and 12000, wide string conversions, and the UTF-8 conversions used at the operating
 * system boundary. ScopedAcpForTesting sets the system page for one scope and puts the earlier
 * page back afterwards, so most cases pick their own page. The cases show that a failed conversion
 * gives an empty string rather than a partial one. The last test runs conversions on four threads
 * at once.
 */
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kelp::ScopedAcpForTesting;

// Builds a byte string from int values, so bytes above 0x7F can be written as numbers.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

std::u16string units(std::initializer_list<char16_t> values) {
    return std::u16string(values);
}

// "ABC ｱｲ 日本語 ～ \ ~" in code page 932: ASCII, half-width katakana, kanji, the wave dash
// position 0x8160 and the two ASCII bytes that Shift_JIS variants disagree about.
const std::string kMixed932 = bytes({'A',  'B',  'C',  ' ', 0xB1, 0xB2, ' ', 0x93, 0xFA, 0x96,
                                     0x7B, 0x8C, 0xEA, ' ', 0x81, 0x60, ' ', 0x5C, ' ',  0x7E});
const std::string kMixedUtf8 = "ABC \xEF\xBD\xB1\xEF\xBD\xB2 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                               "\xEF\xBD\x9E \\ ~";

TEST(CodePage, SystemCodePageDefaultsAndCanBeSwitchedForTests) {
    const int start = kelp::getAcp();
    // The starting system page is one of the three pages the layer accepts.
    EXPECT_TRUE(start == 932 || start == 950 || start == 65001);
    {
        ScopedAcpForTesting acp(65001);
        EXPECT_EQ(kelp::getAcp(), 65001);
        EXPECT_EQ(kelp::setAcpForTesting(1252), 65001); // refused, unchanged
        EXPECT_EQ(kelp::getAcp(), 65001);
    }
    // Leaving the scope restores the page that was set when the scope began.
    EXPECT_EQ(kelp::getAcp(), start);
}

TEST(CodePage, LeadBytesFollowTheCodePage) {
    struct Case {
        int codePage;
        int byte;
        bool lead;
    };
    // For 932 the lead bytes are 0x81 to 0x9F and 0xE0 to 0xFC; for 950 they are 0x81 to 0xFE;
    // 65001 and 1200 have none.
    const Case cases[] = {
        {932, 0x80, false}, {932, 0x81, true},  {932, 0x9F, true},    {932, 0xA0, false},
        {932, 0xDF, false}, {932, 0xE0, true},  {932, 0xFC, true},    {932, 0xFD, false},
        {932, 0x5C, false}, {950, 0x80, false}, {950, 0x81, true},    {950, 0xA4, true},
        {950, 0xFE, true},  {950, 0xFF, false}, {65001, 0xE3, false}, {1200, 0x81, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelp::isDbcsLeadByteEx(c.codePage, static_cast<unsigned char>(c.byte)), c.lead)
            << c.codePage << " " << std::hex << c.byte;
    }
    ScopedAcpForTesting acp(950);
    EXPECT_TRUE(kelp::isDbcsLeadByte(0xA4));
    // Code page 0 stands for the system page, here 950.
    EXPECT_TRUE(kelp::isDbcsLeadByteEx(0, 0xA4));
    // setAcpForTesting can switch the page inside the scope; acp still restores the earlier page
    // when it ends.
    kelp::setAcpForTesting(65001);
    EXPECT_FALSE(kelp::isDbcsLeadByte(0x81));
}

TEST(CodePage, CopiesWithoutConversion) {
    // Bytes that are not valid in any of the code pages: a copy must not look at them.
    const std::string junk = bytes({0x81, 0xFF, 0x00, 0x80, 0xC0});
    for (int acp : {932, 950, 65001}) {
        ScopedAcpForTesting scoped(acp);
        // Code page 0 and the system page itself both mean no conversion, so the invalid bytes
        // pass through.
        EXPECT_EQ(kelp::decodeStringToAcp(junk, 0), junk) << acp;
        EXPECT_EQ(kelp::encodeStringFromAcp(junk, 0), junk) << acp;
        EXPECT_EQ(kelp::decodeStringToAcp(junk, acp), junk) << acp;
        EXPECT_EQ(kelp::encodeStringFromAcp(junk, acp), junk) << acp;
        // Numbers outside the known set mean the system code page.
        EXPECT_EQ(kelp::decodeStringToAcp(junk, 1252), junk) << acp;
        EXPECT_EQ(kelp::encodeStringFromAcp(junk, 437), junk) << acp;
    }
}

TEST(CodePage, TerminatedTextsStopAtTheirTerminator) {
    ScopedAcpForTesting acp(932);
    EXPECT_EQ(kelp::decodeCStringToAcp("abc", 0), "abc");
    EXPECT_EQ(kelp::decodeCStringToAcp("\xE6\x97\xA5", 65001), bytes({0x93, 0xFA}));
    // With no end pointer, the input stops at its terminator: two zero bytes for 1200 and four for
    // 12000, so the 'x' after it is never read.
    const char utf16[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
    EXPECT_EQ(kelp::decodeToAcp(utf16, nullptr, 1200), "hi");
    const char utf32[] = {'o', 0, 0, 0, 'k', 0, 0, 0, 0, 0, 0, 0, 'x', 0, 0, 0};
    EXPECT_EQ(kelp::decodeToAcp(utf32, nullptr, 12000), "ok");
    // With no end, encodeFromAcp also stops at the zero byte, and the 1200 output is written low
    // byte first.
    EXPECT_EQ(kelp::encodeFromAcp("\x93\xFA", nullptr, 1200), bytes({0xE5, 0x65}));
    // A null start yields an empty string.
    EXPECT_EQ(kelp::decodeToAcp(nullptr, nullptr, 65001), "");
    EXPECT_EQ(kelp::decodeCStringToAcp(nullptr, 0), "");
}

TEST(CodePage, DecodesEachCodePageToTheSystemCodePage) {
    struct Case {
        const char* name;
        int acp;
        int codePage;
        std::string input;
        std::string expected;
    };
    // A UTF-16 input drops a trailing odd byte, a UTF-32 input drops a partial group, and a value
    // past Unicode gives nothing. A truncated lead byte, invalid UTF-8 or a character the target
    // lacks empties the whole result, including the text before it.
    const Case cases[] = {
        {"utf-8 to 932", 932, 65001, kMixedUtf8, kMixed932},
        {"932 to utf-8", 65001, 932, kMixed932, kMixedUtf8},
        {"utf-16 to 932", 932, 1200, bytes({0x71, 0xFF, 0xE5, 0x65, 'a', 0}),
         bytes({0xB1, 0x93, 0xFA, 'a'})},
        {"utf-16 odd byte dropped", 932, 1200, bytes({'a', 0, 'b', 0, 'c'}), "ab"},
        {"utf-16 lone odd byte", 65001, 1200, bytes({'a'}), ""},
        {"utf-32 emoji to utf-8", 65001, 12000, bytes({0x00, 0xF6, 0x01, 0x00}),
         bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"utf-32 partial group dropped", 65001, 12000, bytes({'a', 0, 0, 0, 'b', 0, 0}), "a"},
        {"utf-32 beyond unicode", 65001, 12000, bytes({0, 0, 0x11, 0}), ""},
        {"utf-32 emoji has no 932 form", 932, 12000, bytes({0x00, 0xF6, 0x01, 0x00}), ""},
        {"950 to 932", 932, 950, bytes({0xA4, 0xE9}), bytes({0x93, 0xFA})}, // 日
        {"truncated 932 lead byte", 65001, 932, bytes({'a', 0x93}), ""},
        {"invalid utf-8", 932, 65001, bytes({'a', 0xC0, 0x80}), ""},
    };
    for (const Case& c : cases) {
        ScopedAcpForTesting acp(c.acp);
        EXPECT_EQ(kelp::decodeStringToAcp(c.input, c.codePage), c.expected) << c.name;
    }
}

TEST(CodePage, EncodesFromTheSystemCodePage) {
    struct Case {
        const char* name;
        int acp;
        int codePage;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"932 to utf-8", 932, 65001, kMixed932, kMixedUtf8},
        {"utf-8 to 932", 65001, 932, kMixedUtf8, kMixed932},
        {"932 to utf-16", 932, 1200, bytes({0xB1, 'a'}), bytes({0x71, 0xFF, 'a', 0})},
        {"utf-8 emoji to utf-32", 65001, 12000, bytes({0xF0, 0x9F, 0x98, 0x80}),
         bytes({0x00, 0xF6, 0x01, 0x00})},
        {"utf-8 emoji to utf-16", 65001, 1200, bytes({0xF0, 0x9F, 0x98, 0x80}),
         bytes({0x3D, 0xD8, 0x00, 0xDE})},
        {"932 to 950", 932, 950, bytes({0x93, 0xFA}), bytes({0xA4, 0xE9})},
        {"kana has no 950 form", 932, 950, bytes({0xB1}), ""},
    };
    // As in decoding, a character with no form in the target page empties the whole result.
    for (const Case& c : cases) {
        ScopedAcpForTesting acp(c.acp);
        EXPECT_EQ(kelp::encodeStringFromAcp(c.input, c.codePage), c.expected) << c.name;
    }
}

TEST(CodePage, MixedTextRoundTripsThroughTheSystemCodePage) {
    for (int acp : {932, 65001}) {
        ScopedAcpForTesting scoped(acp);
        // Decoding from 932 into the system page and encoding back to 932 returns the original
        // bytes for both pages tried.
        std::string inAcp = kelp::decodeStringToAcp(kMixed932, 932);
        EXPECT_EQ(inAcp, acp == 932 ? kMixed932 : kMixedUtf8);
        EXPECT_EQ(kelp::encodeStringFromAcp(inAcp, 932), kMixed932) << acp;
    }
    // The Unicode wave dash has no 932 byte of its own and lands on 0x8160 as well.
    ScopedAcpForTesting scoped(65001);
    EXPECT_EQ(kelp::encodeStringFromAcp("\xE3\x80\x9C", 932), bytes({0x81, 0x60}));
    // Decoding 0x8160 gives the same character as in kMixedUtf8, not the wave dash just encoded,
    // so this pair does not round-trip from UTF-8.
    EXPECT_EQ(kelp::decodeStringToAcp(bytes({0x81, 0x60}), 932), "\xEF\xBD\x9E");
}

TEST(CodePage, WideConversionsByCodePage) {
    const std::string emoji32 = bytes({0x00, 0xF6, 0x01, 0x00});
    // toWide builds UTF-16 and splits a code point above 0xFFFF into a surrogate pair, from UTF-32
    // and from UTF-8 alike.
    EXPECT_EQ(kelp::toWide(emoji32.data(), emoji32.data() + 4, 12000), units({0xD83D, 0xDE00}));
    const std::string emoji8 = bytes({0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(kelp::toWide(emoji8.data(), emoji8.data() + 4, 65001), units({0xD83D, 0xDE00}));
    // Only the first six bytes are converted: four ASCII bytes and two single-byte katakana.
    EXPECT_EQ(kelp::toWide(kMixed932.data(), kMixed932.data() + 6, 932),
              units({'A', 'B', 'C', ' ', 0xFF71, 0xFF72}));

    struct Case {
        const char* name;
        std::u16string wide;
        int codePage;
        std::string expected;
    };
    // Toward 12000 a proper pair becomes one code point, while any lone or reversed surrogate is
    // written as its own 32-bit value. Toward 65001 a lone surrogate empties the result, and so
    // does an unmappable unit toward 932.
    const Case cases[] = {
        {"pair combined", units({0xD83D, 0xDE00}), 12000, bytes({0x00, 0xF6, 0x01, 0x00})},
        {"lone high surrogate", units({0xD800, 'a'}), 12000,
         bytes({0x00, 0xD8, 0, 0, 'a', 0, 0, 0})},
        {"lone low surrogate", units({0xDC01}), 12000, bytes({0x01, 0xDC, 0, 0})},
        {"reversed pair", units({0xDE00, 0xD83D}), 12000,
         bytes({0x00, 0xDE, 0, 0, 0x3D, 0xD8, 0, 0})},
        {"high surrogate at the end", units({'a', 0xD83D}), 12000,
         bytes({'a', 0, 0, 0, 0x3D, 0xD8, 0, 0})},
        {"utf-16 low byte first", units({0x1234, 0xD800}), 1200, bytes({0x34, 0x12, 0x00, 0xD8})},
        {"pair to utf-8", units({0xD83D, 0xDE00}), 65001, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"lone surrogate to utf-8 is refused", units({0xD83D}), 65001, ""},
        {"unmappable in 932 is refused", units({'a', 0x00E9}), 932, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelp::fromWide(c.wide.data(), c.wide.data() + c.wide.size(), c.codePage),
                  c.expected)
            << c.name;
    }
}

TEST(CodePage, LongTextsConvertCompletely) {
    std::string text;
    // 5000 copies of the 20-byte sample give 100000 bytes; the exact size check shows nothing was
    // cut off.
    for (int i = 0; i < 5000; ++i) {
        text += kMixed932;
    }
    ScopedAcpForTesting acp(65001);
    std::string utf8 = kelp::decodeStringToAcp(text, 932);
    EXPECT_EQ(utf8.size(), kMixedUtf8.size() * 5000);
    EXPECT_EQ(kelp::encodeStringFromAcp(utf8, 932), text);
}

TEST(CodePage, CharacterCodesBecomeOneOrTwoBytes) {
    // Codes below 0x100 become one byte, zero included; larger codes become the high byte then the
    // low byte, so 0x100 gives 01 00.
    EXPECT_EQ(kelp::charCodeToString(0x41), "A");
    EXPECT_EQ(kelp::charCodeToString(0xB1), bytes({0xB1}));
    EXPECT_EQ(kelp::charCodeToString(0), std::string(1, '\0'));
    EXPECT_EQ(kelp::charCodeToString(0x93FA), bytes({0x93, 0xFA}));
    EXPECT_EQ(kelp::charCodeToString(0x100), bytes({0x01, 0x00}));
}

TEST(CodePage, OperatingSystemBoundaryUsesUtf8) {
    {
        ScopedAcpForTesting acp(932);
        // With 932 as the system page both directions convert, and ASCII passes through unchanged.
        EXPECT_EQ(kelp::acpToUtf8(kMixed932), kMixedUtf8);
        EXPECT_EQ(kelp::utf8ToAcp(kMixedUtf8), kMixed932);
        EXPECT_EQ(kelp::acpToUtf8("plain/path.txt"), "plain/path.txt");
    }
    ScopedAcpForTesting acp(65001);
    // With 65001 as the system page both directions leave the text as it is.
    EXPECT_EQ(kelp::acpToUtf8(kMixedUtf8), kMixedUtf8);
    EXPECT_EQ(kelp::utf8ToAcp(kMixedUtf8), kMixedUtf8);
}

// Names from the operating system either convert exactly or are refused; the shown form names
// what could not be converted instead of dropping or substituting it.
TEST(CodePage, ExactBoundaryConversionRefusesWhatTheCodePageCannotHold) {
    struct Case {
        int codePage;
        std::string utf8;
        std::optional<std::string> exact;
        std::string shown;
    };
    const std::string cafe = "caf\xC3\xA9/x.qel5";
    const std::string japanese = "\xE3\x82\xB7\xE3\x83\x8A/game.qel5"; // "シナ/game.qel5"
    const std::string japanese932 = bytes({0x83, 0x56, 0x83, 0x69}) + "/game.qel5";
    const std::string broken = "bad\xFF\xC3(.qel5";
    const std::string hangul = "\xED\x95\x9C"; // a Korean syllable: in neither 932 nor 950
    // The shown form writes an unmappable code point as <U+hex> and a byte that is not valid UTF-8
    // as <0xhex>, while the exact form is nullopt in both cases. An empty input converts to an
    // empty string.
    const Case cases[] = {
        {932, "plain/x.qel5", "plain/x.qel5", "plain/x.qel5"},
        {932, "", "", ""},
        {932, japanese, japanese932, japanese932},
        {932, cafe, std::nullopt, "caf<U+00E9>/x.qel5"},
        {932, broken, std::nullopt, "bad<0xFF><0xC3>(.qel5"},
        {932, "\xF0\x9F\x98\x80!", std::nullopt, "<U+1F600>!"},
        {950, hangul, std::nullopt, "<U+D55C>"},
        {65001, cafe, cafe, cafe},
        {65001, broken, std::nullopt, "bad<0xFF><0xC3>(.qel5"},
    };
    for (const Case& c : cases) {
        ScopedAcpForTesting acp(c.codePage);
        EXPECT_EQ(kelp::utf8ToAcpExact(c.utf8), c.exact) << c.codePage << " " << c.utf8;
        EXPECT_EQ(kelp::utf8ToAcpShown(c.utf8), c.shown) << c.codePage << " " << c.utf8;
    }
}

TEST(CodePage, ConvertsOnSeveralThreadsAtOnce) {
    ScopedAcpForTesting acp(932);
    std::vector<std::thread> threads;
    // Each thread counts into its own element, so the counters need no locking.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // All threads use the system page set by acp, which stays at 932 until they are joined.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                if (kelp::encodeStringFromAcp(kMixed932, 65001) != kMixedUtf8 ||
                    kelp::decodeStringToAcp(kMixedUtf8, 65001) != kMixed932) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
