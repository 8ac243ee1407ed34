// Character class tables and the class-pair tables. The expected class tables are generated
// here from the documented member lists (characters written as UTF-8 and converted by the
// code-page converter, row/cell ranges of JIS X 0208, Big5 codes), in the documented order,
// and compared code by code with the tables the layouter uses.
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "text/layout/charclass.h"
#include "text/layout/textlayout.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kelp::textlayout;

// Reference table: ranges in list order plus the codes set afterwards.
struct Reference {
    // One half-open span of codes, first up to but not including end, whose codes read as initial
    // until set() overrides them.
    struct Range {
        int first;
        int end;
        int initial;
    };
    std::vector<Range> ranges;
    // Per-code overrides. Only codes inside some range are stored here, and a later set() of the
    // same code replaces the earlier class, so the order of the calls in the generators decides
    // the result.
    std::map<int, int> assigned;

    // Stores class c only when code lies in one of the ranges. Codes outside every range are
    // dropped silently, which mirrors what CharClassTable::set is expected to do.
    void set(int code, int c) {
        for (const Range& r : ranges) {
            if (code >= r.first && code < r.end) {
                assigned[code] = c;
                return;
            }
        }
    }
    // The first range holding the code wins, and its override is used if there is one, else its
    // initial class; a code in no range reads 19. With the single range {0, 0x100, 52}, code 0x41
    // with no override reads 52, and 0x100, the exclusive end, reads 19.
    int classOf(int code) const {
        for (const Range& r : ranges) {
            if (code >= r.first && code < r.end) {
                auto it = assigned.find(code);
                return it == assigned.end() ? r.initial : it->second;
            }
        }
        return 19;
    }
    // Each byte of the text is taken as a single-byte code, so "([{" sets codes 0x28, 0x5B and
    // 0x7B.
    void setAscii(int c, const char* text) {
        for (; *text != '\0'; ++text) {
            set(static_cast<unsigned char>(*text), c);
        }
    }
};

// The double-byte codes of a UTF-8 text in code page 932.
std::vector<int> sjisCodes(const std::string& utf8) {
    // Kept alive for the whole function so that utf8ToAcp produces code page 932 bytes whatever
    // the process runs under.
    kelp::ScopedAcpForTesting acp(932);
    const std::string bytes = kelp::utf8ToAcp(utf8);
    std::vector<int> codes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // A lead byte and the byte after it become one code with the lead in the high byte. A lead
        // byte that is the last byte stays a code of its own.
        if (kelp::isDbcsLeadByteEx(932, lead) && i + 1 < bytes.size()) {
            codes.push_back(lead << 8 | static_cast<unsigned char>(bytes[i + 1]));
            ++i;
        } else {
            codes.push_back(lead);
        }
    }
    return codes;
}

// JIS X 0208 row (ku) and cell (ten) in Shift_JIS.
int jisToSjis(int ku, int ten) {
    // Two rows share each lead byte. Rows up to 62 count from 0x81 and later rows from 0xC1: row 4
    // gives 0x81 + 3 / 2 = 0x82, and row 63 gives 0xC1 + 31 = 0xE0.
    const int lead = (ku <= 62 ? 0x81 : 0xC1) + (ku - 1) / 2;
    // Even rows take trail bytes from 0x9F up and odd rows from 0x40 up, so the two rows of one
    // lead byte do not overlap.
    int trail = ku % 2 == 0 ? 0x9E + ten : 0x3F + ten;
    // Odd-row trail bytes skip 0x7F. Row 7, cell 64 gives 0x3F + 64 = 0x7F, which is bumped to
    // 0x80.
    if (ku % 2 == 1 && trail >= 0x7F) {
        trail += 1;
    }
    return lead << 8 | trail;
}

void setChars(Reference& ref, int c, const char* utf8) {
    const std::vector<int> codes = sjisCodes(utf8);
    // The count of codes must equal the count of UTF-16 units, so each listed character became
    // exactly one code. A character the code page cannot encode would change the count and stop
    // the helper before any class is set.
    ASSERT_EQ(codes.size(), std::u16string(kelp::toWide(utf8, utf8 + std::strlen(utf8), 65001)).size())
        << utf8;
    for (int code : codes) {
        // Every listed member must come out double-byte. A single-byte result would put a class on
        // an ASCII code, where setAscii is the intended path.
        ASSERT_GT(code, 0xFF) << utf8;
        ref.set(code, c);
    }
}

// Cells first to last, both inclusive, of one JIS row.
void setCells(Reference& ref, int c, int ku, int first, int last) {
    for (int ten = first; ten <= last; ++ten) {
        ref.set(jisToSjis(ku, ten), c);
    }
}

Reference reference932() {
    Reference ref;
    // Single-byte codes start at 52 and the two double-byte blocks at 19. Codes between 0xA000 and
    // 0xE000 stay outside every range, so they always read 19 and set() ignores them.
    ref.ranges = {{0, 0x100, 52}, {0x8100, 0xA000, 19}, {0xE000, 0x10000, 19}};
    setChars(ref, 1, "（〔［｛〈《「『【〝‘“");
    ref.setAscii(33, "([{");
    setChars(ref, 2, "）〕］｝〉》」』】〟’”");
    ref.setAscii(34, ")]}");
    // Row 4, cells 2 to 91 get 17. The small kana set to 3 on the next call are written later, so
    // any of them inside this span end up as 3.
    setCells(ref, 17, 4, 2, 91);
    setChars(ref, 3, "ヽヾーァィゥェォッャュョヮヵヶゝゞぁぃぅぇぉっゃゅょゎ々");
    setChars(ref, 4, "‐～");
    ref.setAscii(36, "-~");
    setChars(ref, 5, "？！");
    ref.setAscii(37, "?!");
    setChars(ref, 6, "・：；");
    ref.setAscii(38, ":;");
    setChars(ref, 8, "、");
    // 、 and ， are set in the order the documented list gives; a member listed twice would keep the
    // class of its later call.
    setChars(ref, 7, "，");
    ref.setAscii(39, ",");
    setChars(ref, 10, "。");
    setChars(ref, 9, "．");
    ref.setAscii(41, ".");
    setChars(ref, 12, "―…‥");
    setChars(ref, 13, "￥￡＄＃№");
    ref.setAscii(45, "$#");
    setChars(ref, 14, "°￠′″‰℃％");
    ref.setAscii(46, "%");
    setChars(ref, 15, "\u3000");
    ref.setAscii(48, " ");
    setChars(ref, 18, "０１２３４５６７８９");
    ref.setAscii(50, "0123456789");
    // Rows 3, 6 and 7 get 20 in spans. Row 3 skips cells 62 and 63 and row 7 skips cells 34 to 48,
    // so those cells keep whatever class they had before.
    setCells(ref, 20, 3, 31, 61);
    setCells(ref, 20, 3, 64, 90);
    setCells(ref, 20, 6, 1, 67);
    setCells(ref, 20, 7, 1, 33);
    setCells(ref, 20, 7, 49, 81);
    return ref;
}

// Compares every code from 0 to last and stops after ten mismatches to keep the output readable.
// It then probes negative codes and codes past 0xFFFF, which every table must read as 19.
void expectTable(const CharClassTable& table, const Reference& ref, int last) {
    int mismatches = 0;
    for (int code = 0; code <= last && mismatches < 10; ++code) {
        if (table.lookup(code) != ref.classOf(code)) {
            ADD_FAILURE() << std::hex << "code 0x" << code << ": " << std::dec
                          << table.lookup(code) << " expected " << ref.classOf(code);
            ++mismatches;
        }
    }
    for (int code : {-1, -0x8000, 0x10000, 0x7FFFFFFF}) {
        EXPECT_EQ(table.lookup(code), 19) << code;
    }
}

TEST(CharClassTable, ShiftJisTableMatchesTheMemberListsOverEveryCode) {
    const Reference ref = reference932();
    // The generator itself: a few well-known codes.
    EXPECT_EQ(jisToSjis(4, 2), 0x82A0);  // あ
    EXPECT_EQ(jisToSjis(3, 33), 0x8260); // Ａ
    EXPECT_EQ(jisToSjis(7, 64), 0x8480); // trail byte skips 0x7F
    EXPECT_EQ(ref.classOf(0x8175), 1);   // 「
    EXPECT_EQ(ref.classOf(0x829F), 3);   // ぁ stays small kana
    // 0x82A0 is row 4, cell 2, the first cell of the span set to 17.
    EXPECT_EQ(ref.classOf(0x82A0), 17);
    // Every code from 0 to 0xFFFF is checked, not just the listed members, so any stray class in
    // the real table shows up.
    expectTable(makeCharClassTable(932), ref, 0xFFFF);
}

TEST(CharClassTable, Big5TableMatchesTheListedCodes) {
    Reference ref;
    // The Big5 double-byte codes form one range from 0xA140 up to but not including 0xFA00.
    ref.ranges = {{0, 0x100, 52}, {0xA140, 0xFA00, 19}};
    // The listed values are Big5 codes written directly, so no code-page conversion takes part in
    // this reference.
    auto codes = [&](int c, std::initializer_list<int> list) {
        for (int code : list) {
            ref.set(code, c);
        }
    };
    // Sets every code from first to last, both inclusive.
    auto span = [&](int c, int first, int last) {
        for (int code = first; code <= last; ++code) {
            ref.set(code, c);
        }
    };
    codes(1, {0xA15D, 0xA161, 0xA165, 0xA169, 0xA16D, 0xA171, 0xA175, 0xA179, 0xA17D, 0xA1A1,
              0xA1A3, 0xA1A5, 0xA1A7, 0xA1A9, 0xA1AB});
    ref.setAscii(33, "([{");
    codes(2, {0xA15E, 0xA162, 0xA166, 0xA16A, 0xA16E, 0xA172, 0xA176, 0xA17A, 0xA17E, 0xA1A2,
              0xA1A4, 0xA1A6, 0xA1A8, 0xA1AA, 0xA1AC});
    ref.setAscii(34, ")]}");
    codes(4, {0xA145, 0xA1D0, 0xA1DF});
    ref.setAscii(36, "-~");
    codes(5, {0xA148, 0xA149, 0xA153, 0xA154});
    ref.setAscii(37, "?!");
    codes(6, {0xA150, 0xA146, 0xA147});
    ref.setAscii(38, ":;");
    codes(7, {0xA14D});
    codes(8, {0xA14E});
    ref.setAscii(39, ",");
    ref.setAscii(41, ".");
    codes(11, {0xA141, 0xA142, 0xA143, 0xA144, 0xA14F});
    codes(12, {0xA14B, 0xA14C, 0xA156, 0xA158});
    span(12, 0xA1C6, 0xA1CB);
    codes(13, {0xA1AD, 0xA243, 0xA244, 0xA247, 0xA24C});
    ref.setAscii(45, "$#");
    codes(14, {0xA246, 0xA248, 0xA24A, 0xA24B, 0xA24D});
    span(14, 0xA24F, 0xA258);
    ref.setAscii(46, "%");
    codes(15, {0xA140});
    span(18, 0xA2AF, 0xA2B8);
    ref.setAscii(48, " ");
    ref.setAscii(50, "0123456789");
    expectTable(makeCharClassTable(950), ref, 0xFFFF);
}

// The single-byte assignments shared by every table. They serve both as the full reference for
// other code pages and as the base of the Unicode reference.
Reference singleByteReference() {
    Reference ref;
    ref.ranges = {{0, 0x100, 52}};
    ref.setAscii(33, "([{");
    ref.setAscii(34, ")]}");
    ref.setAscii(36, "-~");
    ref.setAscii(37, "?!");
    ref.setAscii(38, ":;");
    ref.setAscii(39, ",");
    ref.setAscii(41, ".");
    ref.setAscii(45, "$#");
    ref.setAscii(46, "%");
    ref.setAscii(48, " ");
    ref.setAscii(50, "0123456789");
    return ref;
}

TEST(CharClassTable, OtherCodePagesClassifyOnlySingleBytes) {
    // Code page 1252 gets only the single-byte range, so every code from 0x100 to 0xFFFF must read
    // 19.
    expectTable(makeCharClassTable(1252), singleByteReference(), 0xFFFF);
}

// Under UTF-8 the codes are Unicode code points: every full-width member of the Shift_JIS
// table keeps its class at its code point.
TEST(CharClassTable, UnicodeTableGivesTheShiftJisClassesByCodePoint) {
    Reference ref = singleByteReference();
    // Replacing the ranges leaves the assigned map intact. The ASCII overrides therefore survive,
    // now inside one range over 0 to 0xFFFF that starts at 19.
    ref.ranges = {{0, 0x10000, 19}};
    // Under the new range, bytes without an override would read 19. They are pinned to 52 so that
    // the single-byte default carries over.
    for (int code = 0; code < 0x100; ++code) {
        if (ref.assigned.count(code) == 0) {
            ref.assigned[code] = 52;
        }
    }
    const Reference sjis = reference932();
    int mapped = 0;
    for (const auto& [code, c] : sjis.assigned) {
        // Single-byte members are already in place, and double-byte members of class 19 add
        // nothing over the range default.
        if (code < 0x100 || c == 19) {
            continue;
        }
        // Splits each Shift_JIS code back into its two bytes and converts them to UTF-16. The
        // class is then stored at the resulting code point.
        const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        const std::u16string wide = kelp::toWide(bytes, bytes + 2, 932);
        if (wide.size() != 1) {
            continue; // a cell the code page leaves unassigned
        }
        ref.assigned[wide[0]] = c;
        ++mapped;
    }
    // Guards against a conversion that fails on most cells, which would leave a near-default table
    // that could still match.
    EXPECT_GT(mapped, 300);
    // Where the JIS mapping differs from the code page's for a member character, both code
    // points are members: the wave dash and the horizontal bar.
    ref.assigned[0x301C] = 4;
    ref.assigned[0x2014] = 12;
    // Each of the 65536 code points is compared, so a Unicode table holding extra members beyond
    // the mapped ones fails as well.
    expectTable(makeCharClassTable(65001), ref, 0xFFFF);
}

TEST(CharClassTable, ProcessTableFollowsTheSystemCodePage) {
    // The process table must equal one built for whatever code page the process uses. The probes
    // mix ASCII, Shift_JIS, Unicode and Big5 codes, so any of those tables is exercised.
    const CharClassTable expected = makeCharClassTable(kelp::getAcp());
    for (int code : {0x20, 0x41, 0x8175, 0x82A0, 0x3042, 0xA15D, 0xFF08}) {
        EXPECT_EQ(lookupCharClass(code), expected.lookup(code)) << code;
    }
}

TEST(CharClassTable, SettingACodeOutsideEveryRangeChangesNothing) {
    // A fresh table: 0x30 lies outside its one range and stays 19, and 0x20 is the exclusive end
    // of that range.
    CharClassTable table;
    table.addRange(0x10, 0x20, 5);
    table.set(0x30, 7);
    table.set(0x15, 9);
    EXPECT_EQ(table.lookup(0x30), 19);
    EXPECT_EQ(table.lookup(0x15), 9);
    EXPECT_EQ(table.lookup(0x10), 5);
    EXPECT_EQ(table.lookup(0x20), 19);
}

// ---------------------------------------------------------------------------------------
// Pair tables.

TEST(ClassPairTables, BreaksNeverFollowOpeningBracketsNorPrecedeClosingPunctuation) {
    // Scans all 64 × 64 class pairs. A next class in 2..11 or 34..43, or a previous class of 1,
    // 33, 13 or 45, must forbid the break.
    for (int p = 0; p < 64; ++p) {
        for (int n = 0; n < 64; ++n) {
            const bool noStart = (n >= 2 && n <= 11) || (n >= 34 && n <= 43);
            const bool noEnd = p == 1 || p == 33 || p == 13 || p == 45;
            if (noStart || noEnd) {
                EXPECT_FALSE(breakTable().get(p, n)) << p << "," << n;
            }
        }
    }
    struct Case {
        int p;
        int n;
        bool allowed;
    };
    // Pairs with a class outside 0..63, such as 70 or -1, read as allowed, even where a next class
    // of 2 would forbid the break inside the table.
    const Case cases[] = {
        {17, 17, true},  {19, 1, true},   {2, 17, true},   {17, 1, true},   {52, 52, false},
        {18, 18, false}, {50, 50, false}, {18, 50, false}, {50, 18, false}, {18, 14, false},
        {18, 46, false}, {50, 46, false}, {20, 20, false}, {52, 20, false},  {12, 12, false},
        {13, 18, false}, {9, 18, false},  {41, 50, false}, {18, 9, false},  {17, 18, true},
        {70, 2, true},   {2, -1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(breakTable().get(c.p, c.n), c.allowed) << c.p << "," << c.n;
    }
}

TEST(ClassPairTables, ExpansionRules) {
    struct Case {
        int p;
        int n;
        bool allowed;
    };
    // {100, 0} shows that out-of-range classes read as allowed here too.
    const Case cases[] = {
        {17, 17, true},  {19, 19, true},  {1, 17, false},  {17, 1, false},  {17, 2, false},
        {2, 17, false},  {23, 17, false}, {55, 17, false}, {12, 12, false}, {3, 12, false},
        {18, 3, false},  {20, 3, false},  {48, 2, true},   {2, 48, true},   {16, 1, true},
        {17, 23, true},  {52, 17, true},  {18, 18, false}, {50, 50, false}, {100, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expansionTable().get(c.p, c.n), c.allowed) << c.p << "," << c.n;
    }
}

TEST(ClassPairTables, SpacingBlanksOfBracketsPunctuationAndMixedScript) {
    struct Case {
        int p;
        int n;
        int before; // blank before the next item (1/120 em)
        int after;  // blank after the previous item
    };
    // The values are in 1/120 em, so 60 is half an em and 30 a quarter. Class 64 lies outside the
    // table and gives no blank on either side.
    const Case cases[] = {
        {17, 1, 60, 0},  {1, 1, 0, 0},    {15, 1, 0, 0},   {23, 1, 0, 0},   {2, 1, 0, 60},
        {2, 17, 0, 60},  {2, 2, 0, 0},    {2, 10, 0, 0},   {2, 15, 0, 0},   {2, 6, 30, 0},
        {8, 17, 0, 60},  {7, 2, 0, 0},    {10, 17, 0, 60}, {10, 15, 0, 60}, {10, 6, 30, 60},
        {9, 9, 0, 0},    {17, 6, 30, 0},  {6, 17, 0, 30},  {6, 6, 30, 30},  {11, 11, 30, 30},
        {11, 17, 0, 30}, {17, 11, 30, 0}, {52, 17, 30, 0}, {17, 52, 0, 30}, {50, 18, 30, 0},
        {18, 50, 0, 0},  {14, 50, 0, 30}, {52, 13, 30, 0}, {52, 52, 0, 0},  {17, 17, 0, 0},
        {52, 1, 60, 0},  {64, 1, 0, 0},   {1, 64, 0, 0},
    };
    for (const Case& c : cases) {
        // The blank before the next item sits above bit 8 and the blank after the previous item in
        // the low byte. For {10, 6} the value is 30 << 8 | 60.
        const int v = spacingTable().get(c.p, c.n);
        EXPECT_EQ(v >> 8, c.before) << c.p << "," << c.n;
        EXPECT_EQ(v & 0xFF, c.after) << c.p << "," << c.n;
    }
}

TEST(ClassPairTables, RubyBasesOfOnePairStayTogether) {
    // The third argument says both items are bases of one ruby pair, which forbids the break. With
    // false the ordinary break table decides, as the 21 then 2 case shows.
    EXPECT_FALSE(isBreakAllowed(21, 21, true));
    EXPECT_FALSE(isBreakAllowed(53, 21, true));
    EXPECT_FALSE(isBreakAllowed(22, 22, true));
    EXPECT_TRUE(isBreakAllowed(21, 21, false));
    EXPECT_TRUE(isBreakAllowed(22, 22, false));
    EXPECT_FALSE(isBreakAllowed(21, 2, false)); // the table still applies

    // Either of the last two flags forbids expansion inside a pair of 21 or 22. With both false
    // the expansion table decides.
    EXPECT_FALSE(isExpansionAllowed(21, 21, true, false));
    EXPECT_TRUE(isExpansionAllowed(21, 21, false, false));
    EXPECT_FALSE(isExpansionAllowed(22, 22, false, true));
    EXPECT_TRUE(isExpansionAllowed(22, 22, false, false));
    EXPECT_FALSE(isExpansionAllowed(21, 2, false, false));
}

TEST(InlineBreakClass, ControlCodesTabsObjectsAndRubyBases) {
    struct Case {
        int code;
        int ownClass;
        bool ruby;
        int expected;
    };
    // Codes 9, 10 and 31 give 23 with or without ruby, and codes 0, 8, 11 and 30 give 0. Code -1
    // keeps the item's own class. With ruby, a single-byte code gives 53 and a double-byte code
    // 21. Otherwise the class comes from lookupCharClass, not from charClass.
    const Case cases[] = {
        {0, 5, false, 0},        {8, 5, false, 0},       {9, 5, false, 23},
        {10, 5, false, 23},      {11, 5, false, 0},      {30, 5, false, 0},
        {31, 5, false, 23},      {-1, 42, false, 42},    {-1, 42, true, 42},
        {'A', 5, true, 53},      {0x8175, 5, true, 21},  {9, 5, true, 23},
        {' ', 5, false, lookupCharClass(' ')},          {0x8175, 5, false, lookupCharClass(0x8175)},
    };
    for (const Case& c : cases) {
        Inline item;
        item.code = c.code;
        item.charClass = c.ownClass;
        if (c.ruby) {
            item.ruby = std::make_shared<RubyText>();
        }
        EXPECT_EQ(inlineBreakClass(item), c.expected) << c.code;
    }
}

TEST(GapMeasure, AmountsAndPermissionsFromTheClassesAndEmSizes) {
    struct Case {
        int p;
        int n;
        int emBefore;
        int emAfter;
        int natural;
        int minimum;
        int dot;
        int bracket;
        int mixed;
    };
    // Amounts are in pixels for the em sizes given. For a 16 px em a half-em blank is 8 and a
    // quarter em 4; with a next em of 32 the mixed-script quarter em becomes 8.
    const Case cases[] = {
        {2, 1, 16, 16, 8, 0, 0, 8, 0},     // 」「: half an em, squeezable to nothing
        {17, 1, 16, 16, 8, 0, 0, 8, 0},    // blank half of an opening bracket
        {2, 17, 16, 16, 8, 0, 0, 8, 0},    // blank half of a closing bracket
        {10, 17, 16, 16, 8, 8, 0, 0, 0},   // a full stop keeps its blank
        {17, 6, 16, 16, 4, 0, 4, 0, 0},    // quarter em before a middle dot
        {6, 6, 16, 16, 8, 0, 8, 0, 0},     // both quarters of two middle dots
        {52, 17, 16, 16, 4, 2, 0, 0, 4},   // half-width before full-width
        {17, 52, 16, 16, 4, 2, 0, 0, 4},   // full-width before half-width
        {52, 17, 16, 32, 8, 4, 0, 0, 8},   // the blank belongs to the next item's em
        {17, 52, 32, 16, 8, 4, 0, 0, 8},   // ... and here to the previous item's
        {17, 17, 16, 16, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        detail::LayoutBox before;
        detail::LayoutBox after;
        before.item = std::make_shared<Inline>();
        after.item = std::make_shared<Inline>();
        before.item->emSize = c.emBefore;
        after.item->emSize = c.emAfter;
        before.charClass = c.p;
        after.charClass = c.n;
        detail::LayoutGap gap;
        gap.measure(&before, &after);
        EXPECT_EQ(gap.naturalSpacing, c.natural) << c.p << "," << c.n;
        EXPECT_EQ(gap.minimumSpacing, c.minimum) << c.p << "," << c.n;
        EXPECT_EQ(gap.dotAmount, c.dot) << c.p << "," << c.n;
        EXPECT_EQ(gap.bracketAmount, c.bracket) << c.p << "," << c.n;
        EXPECT_EQ(gap.mixedAmount, c.mixed) << c.p << "," << c.n;
        EXPECT_EQ(gap.breakAllowed, breakTable().get(c.p, c.n));

        detail::LayoutGap end;
        // With no following item, measure gives no spacing and forbids a break.
        end.measure(&before, nullptr);
        EXPECT_EQ(end.naturalSpacing, 0);
        EXPECT_FALSE(end.breakAllowed);
    }
}

} // namespace
