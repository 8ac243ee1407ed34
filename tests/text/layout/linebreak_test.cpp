// Line breaking, spacing and justification with synthetic 16 px items.
#include "layoutfixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace kelp::textlayout;
using quaven::test::TextBuilder;

// Skips every test unless the process code page is 932. codesOf converts the UTF-8 texts through
// the system code page, and the expected positions assume Shift_JIS codes and their classes.
class LineBreakTest : public testing::Test {
protected:
    void SetUp() override {
        if (kelp::getAcp() != 932) {
            GTEST_SKIP() << "the synthetic texts are written for code page 932";
        }
    }
};

// One scenario: text laid out at width with alignment. lines holds the expected text of each
// display line; xs holds the item positions, checked only for as many lines as xs lists.
struct BreakCase {
    const char* name;
    const char* text;
    int width;
    std::int32_t alignment;
    std::vector<std::string> lines;
    std::vector<std::vector<int>> xs;
};

// Renders the placed lines as "[text] x x ..." one per row for failure messages.
std::string describe(const std::vector<TextBuilder::Line>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += "[" + line.text + "]";
        for (int x : line.xs) {
            out += " " + std::to_string(x);
        }
        out += "\n";
    }
    return out;
}

// Each case gets a fresh layouter. The line mode and width are set before any item is appended,
// and layout() runs once after the whole text is in.
void runCases(const std::vector<BreakCase>& cases) {
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayouter layouter;
        LineMode mode;
        mode.alignment = c.alignment;
        layouter.setCurrentLineMode(mode);
        layouter.setWidthLimit(c.width);
        TextBuilder text(layouter);
        text.add(c.text);
        layouter.layout();
        const auto lines = text.lines();
        // A wrong line count stops the case, so the per-line checks never index past the shorter
        // list.
        ASSERT_EQ(lines.size(), c.lines.size()) << describe(lines);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i]) << describe(lines);
            if (i < c.xs.size()) {
                EXPECT_EQ(lines[i].xs, c.xs[i]) << "line " << i << "\n" << describe(lines);
            }
        }
    }
}

// The first display line of a paragraph that is justified: 9 hiragana stretched by 16 px
// over 8 gaps.
const std::vector<int> kNineStretched = {0, 18, 36, 54, 72, 90, 108, 126, 144};

// At 160 px, ten 16 px kana fit. A character that must not start a line pulls the tenth kana down
// with it, leaving nine kana to be justified.
TEST_F(LineBreakTest, KinsokuAtBothLineEnds) {
    runCases({
        {"a full stop never starts a line", "あいうえおかきくけこ。", 160, kAlignJustify,
         {"あいうえおかきくけ", "こ。"}, {kNineStretched, {0, 16}}},
        {"a closing bracket never starts a line", "あいうえおかきくけこ」", 160, kAlignJustify,
         {"あいうえおかきくけ", "こ」"}, {kNineStretched, {0, 16}}},
        {"a small kana never starts a line", "あいうえおかきくけこっ", 160, kAlignJustify,
         {"あいうえおかきくけ", "こっ"}, {kNineStretched, {0, 16}}},
        {"a small kana may end a line", "あいうえおかきくけっこ", 160, kAlignJustify,
         {"あいうえおかきくけっ", "こ"}, {{0, 16, 32, 48, 64, 80, 96, 112, 128, 144}, {0}}},
        {"an opening bracket never ends a line; it loses its blank at the line start",
         "あいうえおかきくけ「こ」", 160, kAlignJustify, {"あいうえおかきくけ", "「こ」"},
         {kNineStretched, {0, 8, 24}}},
        {"an opening bracket keeps its blank inside a line", "あ「い」う", 160, kAlignStart,
         {"あ「い」う"}, {{0, 24, 32, 48, 64}}},
        {"a prefix sign never ends a line", "あいうえおかきくけ＄１", 160, kAlignJustify,
         {"あいうえおかきくけ", "＄１"}, {kNineStretched, {0, 16}}},
        {"question marks stay with the text before", "あいうえおかきくけこ？", 160,
         kAlignJustify, {"あいうえおかきくけ", "こ？"}, {kNineStretched, {0, 16}}},
    });
}

TEST_F(LineBreakTest, NumericAndLetterRunsAreNotSplit) {
    // The first line is stretched by 32 px: a quarter em per gap, then the rest over the
    // break opportunities with the remainders carried.
    const std::vector<int> eightStretched = {0, 20, 41, 61, 82, 102, 123, 144};
    // The half-width case breaks after the space, so the space ends the first line and IJKL starts
    // the second at 0.
    runCases({
        {"digits and their percent sign", "あいうえおかきく１０％", 160, kAlignJustify,
         {"あいうえおかきく", "１０％"}, {eightStretched, {0, 16, 32}}},
        {"full-width letters", "あいうえおかきくＡＢＣ", 160, kAlignJustify,
         {"あいうえおかきく", "ＡＢＣ"}, {eightStretched, {0, 16, 32}}},
        {"digits with a decimal point", "あいうえおかきく１．５", 160, kAlignJustify,
         {"あいうえおかきく", "１．５"}, {eightStretched, {0, 16, 32}}},
        {"half-width words break at spaces", "ABCD EFGH IJKL", 80, kAlignJustify,
         {"ABCD EFGH ", "IJKL"}, {{0, 8, 16, 24, 38, 48, 56, 64, 72, 80}, {0, 8, 16, 24}}},
    });
}

TEST_F(LineBreakTest, QuarterEmBetweenHalfAndFullWidthAndItsSqueezing) {
    // A half-width letter is 8 px and the quarter em 4, so あ follows A at 12. In the squeezed case
    // the natural width is 8 + 4 + 144 = 156, and at 154 the quarter em shrinks to 2, putting あ at
    // 10.
    runCases({
        {"a quarter em after a half-width letter", "Aあいう", 160, kAlignStart, {"Aあいう"},
         {{0, 12, 28, 44}}},
        {"and before one", "あいうA", 160, kAlignStart, {"あいうA"}, {{0, 16, 32, 52}}},
        {"squeezed to half to fit", "Aあいうえおかきくけ", 154, kAlignJustify,
         {"Aあいうえおかきくけ"}, {{0, 10, 26, 42, 58, 74, 90, 106, 122, 138}}},
        {"the blank of a closing bracket squeezed before an opening one", "あいうえおかき」「く",
         144, kAlignJustify, {"あいうえおかき」「く"}, {{0, 16, 32, 48, 64, 80, 96, 112, 120, 128}}},
        {"middle dots give up their quarter ems", "あ・い", 40, kAlignJustify, {"あ・い"},
         {{0, 16, 24}}},
        {"a quarter em grows to three times its size", "Aあ", 36, kAlignJustifyAll, {"Aあ"},
         {{0, 20}}},
        {"... then break opportunities take the rest", "Aあ", 40, kAlignJustifyAll, {"Aあ"},
         {{0, 24}}},
        {"... which keeps its blank when there is room", "あいうえおかき」「く", 152,
         kAlignJustify, {"あいうえおかき」「く"}, {{0, 16, 32, 48, 64, 80, 96, 112, 128, 136}}},
    });
}

TEST_F(LineBreakTest, OverlongRunsAreCutBetweenCharacters) {
    // Twelve full-width digits are 192 px with no break opportunity between them, so the run is
    // cut after the ten that fit.
    runCases({
        {"an unbreakable digit run", "１２３４５６７８９０１２", 160, kAlignJustify,
         {"１２３４５６７８９０", "１２"},
         {{0, 16, 32, 48, 64, 80, 96, 112, 128, 144}, {0, 16}}},
        {"a run wider than two lines", "ABCDEFGHIJKLMNOPQRSTU", 64, kAlignJustify,
         {"ABCDEFGH", "IJKLMNOP", "QRSTU"}, {}},
        {"a single item wider than the line", "あ", 8, kAlignJustify, {"あ"}, {{0}}},
        {"a zero width keeps one item per line", "あいう", 0, kAlignJustify, {"あ", "い", "う"},
         {{0}, {0}, {0}}},
    });
}

TEST_F(LineBreakTest, SpacesAtLineStarts) {
    runCases({
        {"a space starting a continuation line takes no width", "ABCDEFGH IJ", 64,
         kAlignJustify, {"ABCDEFGH", " IJ"}, {{0, 8, 16, 24, 32, 40, 48, 56}, {0, 0, 8}}},
        {"an ideographic space keeps its width at the paragraph start",
         "　あいうえおかきくけ　こ", 160, kAlignJustify, {"　あいうえおかきくけ", "　こ"},
         {{0, 16, 32, 48, 64, 80, 96, 112, 128, 144}, {0, 0}}},
    });
}

TEST_F(LineBreakTest, Alignment) {
    // Three kana take 48 px and leave 112 free. End alignment shifts them by 112 and centre by 56,
    // and justify-all spreads the 112 px over two gaps: 0, 72, 144. Alignment 9 leaves the items
    // where start alignment puts them.
    runCases({
        {"start", "あいう", 160, kAlignStart, {"あいう"}, {{0, 16, 32}}},
        {"end", "あいう", 160, kAlignEnd, {"あいう"}, {{112, 128, 144}}},
        {"centre", "あいう", 160, kAlignCentre, {"あいう"}, {{56, 72, 88}}},
        {"justify leaves the last line", "あいう", 160, kAlignJustify, {"あいう"}, {{0, 16, 32}}},
        {"justify every line", "あいう", 160, kAlignJustifyAll, {"あいう"}, {{0, 72, 144}}},
        {"an unknown alignment adjusts nothing", "あいう", 160, 9, {"あいう"}, {{0, 16, 32}}},
    });
}

TEST_F(LineBreakTest, IndentsTakeWidthOffTheLine) {
    TextLayouter layouter;
    LineMode mode;
    mode.firstLineIndent = 32;
    mode.continuationIndent = 16;
    mode.endIndent = 16;
    mode.alignment = kAlignStart;
    layouter.setCurrentLineMode(mode);
    layouter.setWidthLimit(160);
    TextBuilder text(layouter);
    text.add("あいうえおかきくけこさしすせそ");
    layouter.layout();
    const auto lines = text.lines();
    ASSERT_EQ(lines.size(), 2U) << describe(lines);
    EXPECT_EQ(lines[0].text, "あいうえおかき"); // 112 px available
    EXPECT_EQ(lines[0].xs.front(), 32);
    EXPECT_EQ(lines[1].text, "くけこさしすせそ"); // 128 px available
    EXPECT_EQ(lines[1].xs.front(), 16);
    // The continuation line starts at its 16 px indent.
    EXPECT_EQ(layouter.displayLineStart(1), 16);
    EXPECT_EQ(layouter.displayLineFreeSpace(0), 160 - (32 + 6 * 16 + 16));
}

TEST_F(LineBreakTest, TabsAdvanceToTheNextStop) {
    struct Case {
        std::vector<std::int32_t> stops;
        const char* text;
        std::vector<int> xs;
        int lastRight; // natural right edge of the last item
    };
    const Case cases[] = {
        {{40, 100}, "A\tB\tC", {0, 8, 40, 48, 100}, 108},
        {{100, 40}, "A\tB", {0, 8, 100}, 108}, // stops are taken in the order given
        {{40}, "\tA", {0, 40}, 48},
        {{0, 40}, "\tA", {0, 0}, 8},           // at position 0 a stop at 0 counts
        {{40}, "A\tB\t", {0, 8, 40, 48}, 160}, // past the last stop: the end of the line
        {{}, "A\t", {0, 8}, 160},
    };
    // Every case fits on one display line at 160 px. lastRight shows that a tab with no stop left
    // reaches the width limit, 160.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextLayouter layouter;
        LineMode mode;
        mode.alignment = kAlignStart;
        layouter.setCurrentLineMode(mode);
        layouter.setCurrentTabSet(TabSet{c.stops});
        layouter.setWidthLimit(160);
        TextBuilder text(layouter);
        auto glyphs = text.add(c.text);
        layouter.layout();
        ASSERT_EQ(glyphs.size(), c.xs.size());
        std::vector<int> xs;
        for (const auto& g : glyphs) {
            xs.push_back(g->x);
        }
        EXPECT_EQ(xs, c.xs);
        // boxes.back() is the last item of the first logical line, here the last tab or letter.
        EXPECT_EQ(layouter.layoutedLines()[0]->boxes.back().naturalRight, c.lastRight);
        EXPECT_EQ(countDisplayLines(layouter), 1);
    }
}

TEST_F(LineBreakTest, TextBeforeTheLastTabIsNeverAdjusted) {
    struct Case {
        std::int32_t alignment;
        std::vector<int> xs;
    };
    const Case cases[] = {
        {kAlignEnd, {0, 8, 144, 152}},
        {kAlignCentre, {0, 8, 92, 100}},
        {kAlignJustifyAll, {0, 8, 40, 48}}, // the letters of one word take no space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        TextLayouter layouter;
        LineMode mode;
        mode.alignment = c.alignment;
        layouter.setCurrentLineMode(mode);
        layouter.setCurrentTabSet(TabSet{{40}});
        layouter.setWidthLimit(160);
        TextBuilder text(layouter);
        auto glyphs = text.add("A\tBC");
        layouter.layout();
        std::vector<int> xs;
        for (const auto& g : glyphs) {
            xs.push_back(g->x);
        }
        EXPECT_EQ(xs, c.xs);
    }
}

TEST_F(LineBreakTest, IndentMarkStartsAHangingIndentThatCarriesOver) {
    struct Case {
        AutoIndent indent;
        int hang;
    };
    // あい take 32 px and the mark follows. Mode 0 indents under the mark at 32; mode 1 uses 48;
    // mode 2 uses 32 + 16 = 48 for the text after the mark and adds 8 on continuation lines,
    // giving 56.
    const Case cases[] = {
        {{0, 0, 0}, 32},  // under the mark
        {{1, 48, 0}, 48}, // absolute
        {{2, 16, 8}, 56}, // relative to the mark, plus the extra for continuation lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hang);
        TextLayouter layouter;
        layouter.setAutoIndent(std::make_shared<AutoIndent>(c.indent));
        LineMode mode;
        mode.alignment = kAlignStart;
        layouter.setLineMode(std::make_shared<LineMode>(mode));
        layouter.clear();
        layouter.setWidthLimit(160);
        TextBuilder text(layouter);
        auto glyphs = text.add("あい\x1Fうえおかきくけこさしすせそたちつてと\nなに");
        layouter.layout();
        const auto lines = text.lines();
        ASSERT_GE(lines.size(), 3U) << describe(lines);
        const int markTarget = c.indent.mode == 1 ? 48 : c.indent.mode == 2 ? 48 : 32;
        EXPECT_EQ(glyphs[3]->x, markTarget); // う follows the mark at its target
        // The check runs through the last line too, so the new paragraph "なに" must also start at
        // the hanging indent.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].xs.front(), c.hang) << "line " << i << "\n" << describe(lines);
        }
        EXPECT_EQ(lines.back().text, "なに");
    }
}

TEST_F(LineBreakTest, RubyBasesOfOnePairAreNotSeparated) {
    // Nine kana take 144 px, so 漢 alone still fits at 160. With ruby, 漢 and 字 are bases of one
    // pair and move down together.
    for (bool withRuby : {false, true}) {
        SCOPED_TRACE(withRuby);
        TextLayouter layouter;
        layouter.setWidthLimit(160);
        TextBuilder text(layouter);
        text.add("あいうえおかきくけ");
        if (withRuby) {
            text.addWithRuby("漢字", quaven::test::makeRuby("かんじ"));
        } else {
            text.add("漢字");
        }
        layouter.layout();
        const auto lines = text.lines();
        ASSERT_EQ(lines.size(), 2U);
        EXPECT_EQ(lines[1].text, withRuby ? "漢字" : "字");
    }
}

TEST_F(LineBreakTest, EmptyParagraphsAndDisplayLineQueries) {
    TextLayouter layouter;
    layouter.setNominalHeight(20, 15);
    layouter.clear();
    LineMode mode;
    mode.spaceAbove = 2;
    mode.spaceBelow = 3;
    mode.lineGap = 4;
    mode.paragraphGap = 10;
    mode.alignment = kAlignStart;
    layouter.setLineMode(std::make_shared<LineMode>(mode));
    layouter.setCurrentLineMode(mode);
    layouter.setWidthLimit(160);
    TextBuilder text(layouter);
    auto glyphs = text.add("あいうえおかきくけこさし\n\nす");
    layouter.layout();

    // Each display line is 17 above and 8 below its baseline.
    EXPECT_EQ(countDisplayLines(layouter), 4);
    EXPECT_EQ(glyphs[0]->y, 17);
    EXPECT_EQ(glyphs[11]->y, 29 + 17);
    EXPECT_EQ(glyphs[11]->displayLine, 1);
    EXPECT_EQ(glyphs[12]->y, 94 + 17);
    EXPECT_EQ(glyphs[12]->displayLine, 3);
    const int tops[] = {0, 29, 64, 94, 119, 119};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(layouter.displayLineTop(n), tops[n]) << n;
    }
    EXPECT_EQ(layouter.totalHeight(), 119);
    EXPECT_EQ(layouter.layoutedLines()[1]->breaks.size(), 0U);
    EXPECT_EQ(layouter.layoutedLines()[1]->endY - layouter.layoutedLines()[1]->startY, 20);

    struct Where {
        int n;
        int logical;
        int line;
    };
    for (Where w : {Where{0, 0, 0}, Where{1, 0, 1}, Where{2, 1, 0}, Where{3, 2, 0},
                    Where{5, 3, 1}}) {
        const DisplayLineLocation at = layouter.locateDisplayLine(w.n);
        EXPECT_EQ(at.logicalLine, w.logical) << w.n;
        EXPECT_EQ(at.displayLine, w.line) << w.n;
    }
    EXPECT_EQ(layouter.displayLineStart(1), 0);
    // An empty paragraph and a line past the end both report the full width as their start.
    EXPECT_EQ(layouter.displayLineStart(2), 160); // empty paragraph
    EXPECT_EQ(layouter.displayLineStart(9), 160); // beyond the end
    EXPECT_EQ(layouter.displayLineFreeSpace(1), 160 - 32);
    EXPECT_EQ(layouter.displayLineFreeSpace(2), 160);
}

TEST_F(LineBreakTest, VerticalAlignmentOfItemsInTheirLine) {
    struct Case {
        int alignment;
        int offset; // item baseline below the line's baseline
    };
    // Line metrics 20 high with ascent 15; the item is 10 high with ascent 8.
    const Case cases[] = {{0, -7}, {1, -2}, {2, 0}, {3, 3}, {7, 8}};
    // Offset −7 puts the item's top at −7 − 8 = −15, the nominal ascent; offset 3 puts its bottom
    // at 3 − 8 + 10 = 5, the nominal descent; offset 2 gives 0, the shared baseline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        TextLayouter layouter;
        layouter.setNominalHeight(20, 15);
        layouter.clear();
        layouter.setWidthLimit(160);
        TextBuilder text(layouter);
        auto glyph = quaven::test::makeGlyph(0x82A0);
        glyph->height = 10;
        glyph->ascent = 8;
        glyph->verticalAlignment = c.alignment;
        text.append(glyph);
        layouter.layout();
        EXPECT_EQ(layouter.layoutedLines()[0]->boxes[0].baselineOffset, c.offset);
        // The line reaches up to the nominal ascent or the item's top, whichever is higher.
        const int top = std::min(-15, c.offset - 8);
        const auto& extent = layouter.layoutedLines()[0]->extents[0];
        EXPECT_EQ(extent.top, 0);
        EXPECT_EQ(glyph->y, -top + c.offset);
        // The line reaches down to the nominal descent of 5 or the item's bottom, whichever is
        // lower, measured from the top found above.
        EXPECT_EQ(extent.bottom, std::max(5, c.offset - 8 + 10) - top);
    }
}

TEST_F(LineBreakTest, AutomaticWidthPicksACandidateAndReportsTheWidestLine) {
    struct Case {
        int characters;
        int chosen;
        std::size_t lines;
    };
    // Thirty kana are 480 px. At 400 that gives lines of 25 and 5 kana; at 350, lines of 21 kana
    // (336 px) and 9, so 336 is reported. An empty text chooses 0 and still has one display line.
    const Case cases[] = {
        {20, 320, 1}, // fits 400: the widest used line
        {30, 336, 2}, // 400 would leave a short last line; 350 does not
        {0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        TextLayouter layouter;
        TextBuilder text(layouter);
        for (int i = 0; i < c.characters; ++i) {
            text.add("あ");
        }
        // A new layouter has no width limit, shown as -1, so layout() picks the width itself.
        EXPECT_EQ(layouter.widthLimit(), -1);
        layouter.layout();
        EXPECT_EQ(layouter.chosenWidth(), c.chosen);
        EXPECT_EQ(layouter.layoutWidth(), c.chosen);
        EXPECT_EQ(static_cast<std::size_t>(countDisplayLines(layouter)), c.lines);
    }
}

TEST_F(LineBreakTest, AutomaticWidthScores) {
    TextLayouter layouter;
    TextBuilder text(layouter);
    for (int i = 0; i < 30; ++i) {
        text.add("あ");
    }
    layouter.layout();
    // scoreWidth is queried after layout and chooseAutoWidth have both run. Widths 350 and 480
    // must score 0, while 400 and 450 score the exact values given.
    layouter.chooseAutoWidth();
    EXPECT_DOUBLE_EQ(layouter.scoreWidth(400), 23616.0 / (80 * 80));
    EXPECT_DOUBLE_EQ(layouter.scoreWidth(350), 0);
    EXPECT_DOUBLE_EQ(layouter.scoreWidth(450), 23616.0 / (30 * 30));
    EXPECT_DOUBLE_EQ(layouter.scoreWidth(480), 0);
}

TEST_F(LineBreakTest, AppendingAndLayingOutAgainMatchesAFreshLayout) {
    const char* first = "あいうえお「かきくけこ」、さしすせそ。\nたちつてと";
    const char* more = "なにぬねの１２３ＡＢＣ、はひふへほ";
    TextLayouter incremental;
    incremental.setWidthLimit(120);
    TextBuilder a(incremental);
    a.add(first);
    incremental.layout();
    a.add(more);
    // The second layout must place both the old and the new items exactly where a single layout of
    // the whole text puts them.
    incremental.layout();

    TextLayouter fresh;
    fresh.setWidthLimit(120);
    TextBuilder b(fresh);
    b.add(first);
    b.add(more);
    fresh.layout();

    ASSERT_EQ(a.glyphs().size(), b.glyphs().size());
    for (std::size_t i = 0; i < a.glyphs().size(); ++i) {
        EXPECT_EQ(a.glyphs()[i]->x, b.glyphs()[i]->x) << i;
        EXPECT_EQ(a.glyphs()[i]->y, b.glyphs()[i]->y) << i;
        EXPECT_EQ(a.glyphs()[i]->displayLine, b.glyphs()[i]->displayLine) << i;
    }
    EXPECT_EQ(incremental.totalHeight(), fresh.totalHeight());
}

TEST_F(LineBreakTest, ExtremeSizesSaturateInsteadOfOverflowing) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    // The width limit takes the largest int32, a plain value, a negative value and zero. Lengths,
    // metrics, tab stops and indents are pushed to the int32 extremes.
    for (std::int32_t width : {big, 160, -5, 0}) {
        SCOPED_TRACE(width);
        TextLayouter layouter;
        LineMode mode;
        mode.firstLineIndent = big;
        mode.endIndent = -big;
        mode.lineGap = big;
        mode.paragraphGap = big;
        mode.spaceAbove = big;
        mode.alignment = kAlignJustifyAll;
        layouter.setLineMode(std::make_shared<LineMode>(mode));
        layouter.setAutoIndent(std::make_shared<AutoIndent>(AutoIndent{2, big, big}));
        layouter.setTabSet(std::make_shared<TabSet>(TabSet{{big, -big}}));
        layouter.clear();
        layouter.setWidthLimit(width);
        TextBuilder text(layouter);
        for (std::int32_t advance : {big, big, -big, 16, big / 2}) {
            auto glyph = quaven::test::makeGlyph(0x82A0);
            glyph->advance = advance;
            glyph->emSize = big;
            glyph->height = big;
            glyph->ascent = -big;
            text.append(glyph);
        }
        text.add("A \t\x1F「」、。A");
        auto ruby = quaven::test::makeRuby("かんじ", nullptr, big);
        text.addWithRuby("漢", ruby);
        text.add("\nあ\n");
        layouter.layout();
        // The test asks only that layout finishes, that every item lands on a display line, and
        // that queries far past the end return.
        for (const auto& g : text.glyphs()) {
            EXPECT_GE(g->displayLine, 0);
        }
        (void)layouter.displayLineTop(100);
        (void)layouter.displayLineFreeSpace(0);
    }
}

} // namespace

namespace {

TEST(TextLayouter, MissingFormatsReadAsDefaults) {
    if (kelp::getAcp() != 932) {
        GTEST_SKIP();
    }
    kelp::textlayout::TextLayouter layouter;
    layouter.setWidthLimit(160);
    quaven::test::TextBuilder text(layouter);
    auto glyphs = text.add("あ\tい");
    // The current line's formats are cleared after the text is added, and layout must then read
    // them as defaults.
    layouter.currentLine().lineMode.reset();
    layouter.currentLine().tabSet.reset();
    layouter.currentLine().autoIndent.reset();
    layouter.layout();
    // Without tab stops the tab reaches the line end, and い goes to the next line.
    EXPECT_EQ(glyphs[1]->x, 16);
    EXPECT_EQ(glyphs[2]->x, 0);
    EXPECT_EQ(glyphs[2]->displayLine, 1);
}

} // namespace

namespace {

// Random mixtures of kana, kanji, brackets and punctuation at many widths: lines never start
// with punctuation that must not start one nor end with an opening bracket, items follow each
// other along their line, and every display line but the last is justified to exactly the
// width whenever it holds a break opportunity to take the extra space.
TEST(TextLayouter, RandomTextIsBrokenAndJustified) {
    if (kelp::getAcp() != 932) {
        GTEST_SKIP();
    }
    const std::vector<int> pool = quaven::test::codesOf(
        "あいうえおかきくけこアイウエオ漢字日本語文章、。「」・っゃーＡ１　");
    const std::vector<int> noStart = quaven::test::codesOf("、。」・っゃー");
    auto restricted = [&](int code) {
        return std::find(noStart.begin(), noStart.end(), code) != noStart.end() ||
               code == 0x8175 || code == 0x8260 || code == 0x8250;
    };
    // A fixed seed and a linear congruential step, so every run sees the same 200 texts.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245U + 12345U;
        return (seed >> 16) % n;
    };
    int justified = 0;
    for (int round = 0; round < 200; ++round) {
        // Widths from 48 to 447 px, and 20 to 219 items per text.
        const int width = 48 + static_cast<int>(next(400));
        SCOPED_TRACE(width);
        kelp::textlayout::TextLayouter layouter;
        layouter.setWidthLimit(width);
        quaven::test::TextBuilder text(layouter);
        const int count = 20 + static_cast<int>(next(200));
        int previous = 0;
        for (int i = 0; i < count; ++i) {
            int code = pool[next(static_cast<std::uint32_t>(pool.size()))];
            // Two kinsoku characters in a row could leave a line no break opportunity.
            if (restricted(code) && restricted(previous)) {
                // 0x82A0 is a plain kana, so two restricted characters never stand side by side.
                code = 0x82A0;
            }
            text.append(quaven::test::makeGlyph(code));
            previous = code;
        }
        layouter.layout();
        const auto& glyphs = text.glyphs();
        const auto lines = text.lines();
        ASSERT_EQ(static_cast<int>(lines.size()), countDisplayLines(layouter));
        const auto& laidOut = *layouter.layoutedLines()[0];
        std::int32_t a = 0;
        for (std::size_t k = 0; k < laidOut.breaks.size(); ++k) {
            const std::int32_t b = laidOut.breaks[k];
            ASSERT_LT(a, b);
            for (std::int32_t i = a; i < b; ++i) {
                const auto& g = *glyphs[static_cast<std::size_t>(i)];
                // Every item must be placed exactly once by one layout.
                ASSERT_EQ(g.placeCount, 1);
                EXPECT_EQ(g.displayLine, static_cast<int>(k));
                if (i > a && glyphs[static_cast<std::size_t>(i - 1)]->code != 0x8140) {
                    EXPECT_GE(g.x, glyphs[static_cast<std::size_t>(i - 1)]->x +
                                       glyphs[static_cast<std::size_t>(i - 1)]->advance);
                }
            }
            if (k + 1 < laidOut.breaks.size()) {
                const auto& first = *glyphs[static_cast<std::size_t>(b)];
                const auto& last = *glyphs[static_cast<std::size_t>(b - 1)];
                EXPECT_EQ(std::find(noStart.begin(), noStart.end(), first.code), noStart.end())
                    << first.text << " starts line " << k + 1 << "\n" << describe(lines);
                EXPECT_NE(last.code, 0x8175) << "line " << k << "\n" << describe(lines);
                bool opportunity = false;
                // gaps[g] is the gap before item g, so a + 1 to b − 1 covers the gaps inside
                // display line k.
                for (std::int32_t g = a + 1; g < b; ++g) {
                    opportunity = opportunity || laidOut.gaps[static_cast<std::size_t>(g)].breakAllowed;
                }
                if (opportunity && last.code != 0x8140) {
                    // A justified line that is not the last must end exactly at the width.
                    EXPECT_EQ(last.x + last.advance, width)
                        << "line " << k << "\n" << describe(lines);
                    ++justified;
                }
            }
            a = b;
        }
    }
    // Requires over 500 justified lines across all rounds, so the justification check cannot pass
    // by never running.
    EXPECT_GT(justified, 500);
}

} // namespace
