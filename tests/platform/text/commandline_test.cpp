/*
 * Checks how splitCommandLine breaks one line into arguments. Blanks and tabs separate arguments
 * outside quotes. A double quote opens or closes a quoted region anywhere in an argument.
 * Backslashes are halved only when a quote follows, and an odd run makes that quote literal. The
 * second test sets the system code page through a scoped override and splits the same bytes twice:
 * under code page 932 a lead byte shields the byte after it, and under UTF-8 it does not.
 */
#include "platform/text/acpoverride.h"
#include "platform/frame/commandline.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using kelp::core::splitCommandLine;

TEST(SplitCommandLine, QuotesBackslashesAndSeparators) {
    // All bytes here are ASCII, so these expectations show that the plain rules hold while code
    // page 932 lead-byte handling is active.
    kelp::ScopedAcpForTesting acp(932);
    struct Case {
        const char* line;
        Args expected;
    };
    // Example: in "C:\Program Files\" -r the backslash before the second quote makes that quote
    // literal, so the region stays open and " -r" joins the same argument.
    const Case cases[] = {
        {R"(a\\\"b "c d" "")", {R"(a\"b)", "c d"}},
        {R"("" x)", {"", "x"}},
        {R"(x "")", {"x"}},
        {R"(x "" "")", {"x", ""}},
        {R"(a ")", {"a", ""}},
        {R"(a "b c)", {"a", "b c"}},
        {"", {}},
        {"   \t ", {}},
        {"  a  \t b\t", {"a", "b"}},
        {R"(\"a)", {R"("a)"}},
        {R"(\\"a b")", {R"(\a b)"}},
        {R"(\\\\"a")", {R"(\\a)"}},
        {R"(\\\\\"a)", {R"(\\"a)"}},
        {R"(a\b c\\d)", {R"(a\b)", R"(c\\d)"}},
        {R"(a\ b)", {R"(a\)", "b"}},
        {R"(a\\)", {R"(a\\)"}},
        {R"(C:\Program Files\x.qel5)", {R"(C:\Program)", R"(Files\x.qel5)"}},
        {R"("C:\Program Files\" -r)", {R"(C:\Program Files" -r)"}},
        {R"("C:\Program Files\\" -r)", {R"(C:\Program Files\)", "-r"}},
        {R"(a"b c"d e)", {"ab cd", "e"}},
        {"\"a\tb\"\tc", {"a\tb", "c"}},
        {R"(-s "my game.qel5" -k style.rssl)", {"-s", "my game.qel5", "-k", "style.rssl"}},
    };
    for (const Case& c : cases) {
        // The line is streamed so a failure names the case that broke.
        EXPECT_EQ(splitCommandLine(c.line), c.expected) << c.line;
    }
}

TEST(SplitCommandLine, TrailBytesAreCopiedUnchanged) {
    // 0x95 0x5C is a kanji whose second byte is a backslash; in 0x83 0x22 and 0x83 0x20 a
    // lead byte of code page 932 is followed by a double quote and a blank. Without lead
    // bytes (UTF-8) those second bytes act as usual.
    struct Case {
        std::string line;
        Args with932;
        Args withUtf8;
    };
    // Example: in the first case under 932, 0x5C is a trail byte, so the quote after it opens a
    // region and one argument results; under UTF-8 the backslash escapes that quote, and the blank
    // then splits the text in two.
    const Case cases[] = {
        {"\x95\x5C\"a b\"",
         {"\x95\x5C"
          "a b"},
         {"\x95\"a", "b"}},
        {"\"\x95\x5C\" x", {"\x95\x5C", "x"}, {"\x95\" x"}},
        {"\x83\x22 x", {"\x83\x22", "x"}, {"\x83 x"}},
        {"a\x83\x20"
         "b c",
         {"a\x83\x20"
          "b",
          "c"},
         {"a\x83", "b", "c"}},
        {"\x95\x5C\\\"", {"\x95\x5C\""}, {"\x95\\"}},
        {"\x95", {"\x95"}, {"\x95"}},
    };
    for (const Case& c : cases) {
        {
            // The inner block destroys the 932 override before the UTF-8 one is made, so the two
            // never nest.
            kelp::ScopedAcpForTesting acp(932);
            EXPECT_EQ(splitCommandLine(c.line), c.with932) << c.line;
        }
        kelp::ScopedAcpForTesting acp(65001);
        EXPECT_EQ(splitCommandLine(c.line), c.withUtf8) << c.line;
    }
}

} // namespace
