// Ruby over base characters: placement, pads of the base boxes and overhang absorbed by the
// neighbours. Base characters are 16 px, ruby characters 8 px unless a case says otherwise.
#include "layoutfixture.h"

#include <gtest/gtest.h>

namespace {

using namespace kelp::textlayout;
using quaven::test::Glyph;
using quaven::test::makeRuby;
using quaven::test::TextBuilder;

// Skips every test unless the active code page is 932, then gives the layouter start alignment and
// a 320 px width limit. The helpers read back the x each glyph got, so tests call layout() before
// using them.
class RubyTest : public testing::Test {
protected:
    void SetUp() override {
        if (kelp::getAcp() != 932) {
            GTEST_SKIP() << "the synthetic texts are written for code page 932";
        }
        LineMode mode;
        mode.alignment = kAlignStart;
        layouter.setCurrentLineMode(mode);
        layouter.setWidthLimit(320);
    }

    // Collects x in the order of the given glyphs, so the caller's order decides which expected
    // entry each position is compared with.
    std::vector<int> xsOf(const std::vector<std::shared_ptr<Glyph>>& glyphs) const {
        std::vector<int> xs;
        for (const auto& g : glyphs) {
            xs.push_back(g->x);
        }
        return xs;
    }
    // Reads x of the ruby characters in ruby text order, for comparison with PadCase::rubyXs.
    std::vector<int> rubyXs(const RubyText& ruby) const {
        std::vector<int> xs;
        for (const auto& c : ruby.characters) {
            xs.push_back(c->x);
        }
        return xs;
    }

    TextLayouter layouter;
    TextBuilder text{layouter};
};

// A text with one ruby over a run of its characters.
struct PadCase {
    const char* name;
    const char* before;
    const char* base;
    const char* rubyText;
    // Width in px of each ruby character, passed to makeRuby; every case uses 8 except the one
    // that uses 7.
    int rubyAdvance;
    const char* after;
    std::vector<int> xs;     // every base-line item
    std::vector<int> rubyXs; // the ruby characters
};

TEST_F(RubyTest, PlacementPadsAndOverhang) {
    // Case one traced: base 漢字 is 32 px and ruby かな is 16 px, leaving 16 px. Each of the two ruby
    // characters gets 8 px, half of it at each end, so they sit at 4 and 4 + 8 + 8 = 20. Between
    // ideographs, かんじ is 24 px over the 16 px 字, so 字 gets 4 px of pad on each side. That puts 字
    // at 16 + 4 = 20, the next 一 at 40 and the ruby from 20 - 4 = 16.
    const PadCase cases[] = {
        {"narrower ruby is spread with half gaps at the ends", "", "漢字", "かな", 8, "",
         {0, 16}, {4, 20}},
        {"uneven spreading carries the remainders", "", "漢字", "かんじ", 8, "", {0, 16},
         {1, 12, 22}},
        {"ruby as wide as its base", "", "漢字", "かんじく", 8, "", {0, 16}, {0, 8, 16, 24}},
        {"wider ruby pads its base between ideographs", "一", "字", "かんじ", 8, "一",
         {0, 20, 40}, {16, 24, 32}},
        {"hiragana neighbours absorb the overhang", "あ", "字", "かんじ", 8, "あ",
         {0, 16, 32}, {12, 20, 28}},
        {"a closing bracket after the base absorbs it", "一", "字", "かんじ", 8, "」",
         {0, 20, 36}, {16, 24, 32}},
        {"left pads round down", "一", "漢字", "かんじかん", 7, "一", {0, 17, 34, 51},
         {17, 24, 31, 38, 45}},
        {"at the line start nothing absorbs the overhang", "", "字", "かんじ", 8, "あ",
         {4, 20}, {0, 8, 16}},
    };
    // The last case: at the line start the 4 px on the left cannot be absorbed, so 字 moves to 4
    // while its ruby starts at 0. The following あ takes the right 4 px and stands at 20 instead of
    // 24.
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // clear() is followed by setting the line mode again, so each case lays out with start
        // alignment as SetUp arranged for the first.
        layouter.clear();
        LineMode mode;
        mode.alignment = kAlignStart;
        layouter.setCurrentLineMode(mode);
        // A builder per case. The expected xs come from the glyphs it returns, joined below in the
        // order before, base, after to match c.xs.
        TextBuilder builder(layouter);
        auto items = builder.add(c.before);
        // With no group, makeRuby gives a single pair whose characters are c.rubyAdvance px wide.
        auto ruby = makeRuby(c.rubyText, nullptr, c.rubyAdvance);
        auto base = builder.addWithRuby(c.base, ruby);
        auto after = builder.add(c.after);
        items.insert(items.end(), base.begin(), base.end());
        items.insert(items.end(), after.begin(), after.end());
        layouter.layout();
        EXPECT_EQ(xsOf(items), c.xs);
        EXPECT_EQ(rubyXs(*ruby), c.rubyXs);
        // The ruby sits directly on top of its base: base top minus the ruby height.
        for (const auto& r : ruby->characters) {
            // The ruby's bottom (y minus ascent gives its top, plus height gives its bottom) meets
            // the top of the first base glyph exactly. Both are on one display line.
            EXPECT_EQ(r->y - r->ascent + r->height, base.front()->y - base.front()->ascent);
            EXPECT_EQ(r->displayLine, base.front()->displayLine);
        }
    }
}

TEST_F(RubyTest, RubyRaisesTheLineTop) {
    auto ruby = makeRuby("かんじ");
    auto base = text.addWithRuby("漢字", ruby);
    layouter.layout();
    // Base ascent 14 plus the ruby's 8: the baseline is 22 below the line top.
    EXPECT_EQ(base[0]->y, 22);
    // The base top is 22 - 14 = 8, and the 8 px ruby ends there, so its top is the line top 0 and
    // its y is its ascent, 7.
    EXPECT_EQ(ruby->characters[0]->y, 7);
    EXPECT_EQ(layouter.layoutedLines()[0]->extents[0].top, 0);
    // Bottom 24 is the baseline 22 plus the 2 px of the 16 px base glyph below its 14 px ascent.
    EXPECT_EQ(layouter.layoutedLines()[0]->extents[0].bottom, 24);
}

TEST_F(RubyTest, EmptyRubyTextPlacesNothing) {
    auto ruby = std::make_shared<RubyText>();
    text.add("あ");
    auto base = text.addWithRuby("漢字", ruby);
    text.add("い");
    layouter.layout();
    // An empty RubyText adds no pad: the four 16 px glyphs sit at consecutive multiples of 16.
    // Base y 14 shows that the line top was not raised.
    EXPECT_EQ(xsOf(text.glyphs()), (std::vector<int>{0, 16, 32, 48}));
    EXPECT_EQ(base[0]->y, 14);

    // A group whose texts are all empty.
    layouter.clear();
    auto group = std::make_shared<Ruby>();
    TextBuilder builder(layouter);
    // Two empty texts sharing one group must also leave the bases unpadded.
    builder.addWithRuby("漢", makeRuby("", group));
    builder.addWithRuby("字", makeRuby("", group));
    layouter.layout();
    EXPECT_EQ(xsOf(builder.glyphs()), (std::vector<int>{0, 16}));
}

TEST_F(RubyTest, GroupRubyIsOneUnitUnlessEveryPairFits) {
    {
        auto group = std::make_shared<Ruby>();
        auto east = makeRuby("とう", group);
        auto capital = makeRuby("きょう", group);
        auto b1 = text.addWithRuby("東", east);
        auto b2 = text.addWithRuby("京", capital);
        layouter.layout();
        EXPECT_EQ(layouter.layoutedLines()[0]->boxes[0].charClass, kClassRubyGroup);
        EXPECT_EQ(layouter.layoutedLines()[0]->boxes[1].charClass, kClassRubyGroup);
        // 40 px of ruby over 32 px of base: each base box gets 4 px, split 2 and 2.
        EXPECT_EQ(b1[0]->x, 2);
        // 京 lands at 2 + 16 + 2 + 2 = 22: its own left pad follows 東's right pad.
        EXPECT_EQ(b2[0]->x, 22);
        // The group's five ruby characters run on without gaps from 0 to 40, the full width of the
        // two padded base boxes.
        EXPECT_EQ(rubyXs(*east), (std::vector<int>{0, 8}));
        EXPECT_EQ(rubyXs(*capital), (std::vector<int>{16, 24, 32}));
        // Between two bases of one group the line may break there but never widen the gap.
        EXPECT_FALSE(layouter.layoutedLines()[0]->gaps[1].expansionAllowed);
        EXPECT_TRUE(layouter.layoutedLines()[0]->gaps[1].breakAllowed);
    }
    {
        layouter.clear();
        TextBuilder builder(layouter);
        auto group = std::make_shared<Ruby>();
        // With one 8 px ruby over each 16 px base, every pair fits, so each ruby centres over its
        // own base: 4, and 16 + 4 = 20.
        auto east = makeRuby("と", group);
        auto capital = makeRuby("き", group);
        builder.addWithRuby("東", east);
        builder.addWithRuby("京", capital);
        layouter.layout();
        EXPECT_EQ(rubyXs(*east), (std::vector<int>{4}));
        EXPECT_EQ(rubyXs(*capital), (std::vector<int>{20}));
    }
}

TEST_F(RubyTest, ClassesOfRubyBases) {
    auto group = std::make_shared<Ruby>();
    auto single = makeRuby("じ");
    text.addWithRuby("A", single);           // a single pair, even single-byte: 21
    text.addWithRuby("京", makeRuby("きょう", group)); // a group whose next pair differs: 22
    text.addWithRuby("都", makeRuby("と", group));
    text.addWithRuby("字", makeRuby("じ", std::make_shared<Ruby>())); // a group of one: 21
    text.add("あ");
    layouter.layout();
    const auto& boxes = layouter.layoutedLines()[0]->boxes;
    // One box per base character plus one for あ, in text order.
    ASSERT_EQ(boxes.size(), 5U);
    EXPECT_EQ(boxes[0].charClass, kClassRubySingle);
    EXPECT_EQ(boxes[1].charClass, kClassRubyGroup);
    EXPECT_EQ(boxes[2].charClass, kClassRubyGroup);
    EXPECT_EQ(boxes[3].charClass, kClassRubySingle);
    EXPECT_EQ(boxes[4].charClass, kClassHiragana);
}

TEST_F(RubyTest, RubyIsPlacedOnItsBaseLineAfterABreak) {
    layouter.setWidthLimit(160);
    text.add("あいうえおかきくけ");
    auto ruby = makeRuby("かんじ");
    auto base = text.addWithRuby("漢字", ruby);
    layouter.layout();
    ASSERT_EQ(base[0]->displayLine, 1);
    EXPECT_EQ(base[0]->x, 0);
    EXPECT_EQ(rubyXs(*ruby), (std::vector<int>{1, 12, 22}));
    for (const auto& r : ruby->characters) {
        EXPECT_EQ(r->displayLine, 1);
        EXPECT_LT(r->y, base[0]->y);
    }
}

} // namespace
