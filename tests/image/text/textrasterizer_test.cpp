#include "image/glyphcache.h"
#include "image/text/fakeglyphrasterizer.h"
#include "image/textrasterizer.h"
#include "platform/text/acpoverride.h"
#include "support/image/testimages.h"

#include <gtest/gtest.h>

namespace {

using imagetest::CanaryImage;
using kelp::image::FontSpec;
using kelp::image::glyphCache;
using kelp::image::ImageBitmap;
using kelp::image::PixelFormatBARGB;
using kelp::image::PixelFormatBRGB;
using kelp::image::TextRasterizer;
using texttest::FakeGlyphRasterizer;

// Fake font: height 16, ascent 12, glyph advance 10 (space 6), box 8 x 10 at (1, -10).
class TextRasterizerTest : public ::testing::Test {
protected:
    TextRasterizerTest()
        : text_(std::unique_ptr<FakeGlyphRasterizer>(fake_ = new FakeGlyphRasterizer())) {
        glyphCache().clear();
    }
    ~TextRasterizerTest() override { glyphCache().clear(); }

    bool setFont(bool vertical = false, const char* face = "fake") {
        return text_.setFont(face, 16, 0, 400, 0, 0, vertical ? 1 : 0);
    }

    kelp::ScopedAcpForTesting acp_{932};
    FakeGlyphRasterizer* fake_;
    TextRasterizer text_;
};

bool samePixels(const ImageBitmap& a, const ImageBitmap& b) {
    return imagetest::pixelsEqual(a, b);
}

TEST_F(TextRasterizerTest, NewRasterizerPaintsNothing) {
    CanaryImage target(PixelFormatBRGB, 40, 30, 7);
    auto before = target->cloneBitmap();
    text_.paint(target.image(), 5, 20, "AB\nC", 0, 0);
    EXPECT_TRUE(samePixels(*before, target.image()));
    EXPECT_EQ(text_.measureLayout("AB", 0, 0), Rect{});
    EXPECT_EQ(text_.getCharAdvanceX('A'), 0);
    // A font alone is not enough: both colours have alpha 0.
    ASSERT_TRUE(setFont());
    text_.paint(target.image(), 5, 20, "AB\nC", 0, 0);
    EXPECT_TRUE(samePixels(*before, target.image()));
    EXPECT_EQ(text_.measurePaint("AB", 0, 0), Rect{});
}

TEST_F(TextRasterizerTest, FailedFontLeavesNoFont) {
    ASSERT_TRUE(setFont());
    EXPECT_EQ(text_.getCharAdvanceX('A'), 10);
    EXPECT_FALSE(setFont(false, "missing"));
    EXPECT_EQ(text_.getFontSpec().face, "fake"); // the last good request stays recorded
    EXPECT_EQ(text_.getCharAdvanceX('A'), 0);
    EXPECT_EQ(text_.getCharAdvanceX('B'), 0);
    text_.setColor(0xFFFFFFFF);
    EXPECT_EQ(text_.paintChar(*kelp::image::newImageBRGB(4, 4, 4, false), 0, 0, 'A'), Rect{});
    ASSERT_TRUE(setFont());
    EXPECT_EQ(text_.getCharAdvanceX('B'), 10);
}

TEST_F(TextRasterizerTest, LayoutBoxes) {
    ASSERT_TRUE(setFont());
    text_.setLineSpacing(2);
    struct Case {
        const char* text;
        int32_t blockAlign;
        int32_t lineAlign;
        int32_t charSpacing;
        Rect expected;
    };
    // Lines are 16 high with 2 between; the first baseline is at the anchor, ascent 12.
    const Case cases[] = {
        {"", 0, 0, 0, Rect{}},
        {"A", 0, 0, 0, Rect{0, -12, 10, 16}},
        {"A\n", 0, 0, 0, Rect{0, -12, 10, 16}},            // one line
        {"A\n\nA", 0, 0, 0, Rect{0, -12, 10, 16 * 3 + 4}}, // three lines, the middle empty
        {"A\nA", 2, 0, 0, Rect{0, -12 - 18, 10, 34}},      // E = 34, shifted up by 18
        {"A\nA", 1, 0, 0, Rect{0, -12 - 9, 10, 34}},
        {"AB", 0, 1, 3, Rect{-11, -12, 26, 16}}, // L = 23, starts 11 left
        {"AB", 0, 2, 3, Rect{-23, -12, 26, 16}},
        {"A\x82", 0, 0, 0, Rect{0, -12, 10, 16}}, // a lone lead byte ends the text
        {"A\x7F"
         "B",
         0, 0, 0, Rect{0, -12, 20, 16}}, // a glyph that can't be made
        {"A \nAAA", 0, 1, 0, Rect{-15, -12, 30, 34}},
    };
    for (const Case& c : cases) {
        text_.setCharSpacing(c.charSpacing);
        EXPECT_EQ(text_.measureLayout(c.text, c.blockAlign, c.lineAlign), c.expected)
            << "'" << c.text << "' block " << c.blockAlign << " line " << c.lineAlign;
    }
}

TEST_F(TextRasterizerTest, DoubleByteCharactersAreOneGlyph) {
    ASSERT_TRUE(setFont());
    fake_->advances[0x82A0] = 16;
    EXPECT_EQ(text_.measureLayout("\x82\xA0"
                                  "A",
                                  0, 0),
              (Rect{0, -12, 26, 16}));
    // A line feed after a lead byte is its trail byte, not a new line.
    fake_->advances[0x820A] = 7;
    EXPECT_EQ(text_.measureLayout("\x82\nA", 0, 0), (Rect{0, -12, 17, 16}));
}

TEST_F(TextRasterizerTest, PaintBoxAppliesOffsetsAndExpansions) {
    ASSERT_TRUE(setFont());
    text_.setColor(0xFF102030);
    text_.setExpansion(2, 2, 1);
    EXPECT_EQ(text_.measurePaint("", 0, 0), (Rect{-2, -2, 4, 4}));
    // "A": box (1, -10, 8, 10), grown by 2; the shadow box moved by its offset joins it.
    EXPECT_EQ(text_.measurePaint("A", 0, 0), (Rect{-1, -12, 12, 14}));
    text_.setShadowColor(0x80000000);
    text_.setShadowOffset(3, 4);
    EXPECT_EQ(text_.measurePaint("A", 0, 0), (Rect{-1, -12, 13, 16}));
    // Negative expansions draw as none, and the box follows.
    text_.setExpansion(-5, -5, 1);
    text_.setShadowColor(0);
    EXPECT_EQ(text_.measurePaint("A", 0, 0), (Rect{1, -10, 8, 10}));
    // Huge ones draw as the largest expansion, and the box follows that too.
    constexpr int32_t kMax = kelp::image::FontGlyphSource::kMaxExpansion;
    text_.setExpansion(16777216, 16777216, 1);
    EXPECT_EQ(text_.measurePaint("A", 0, 0),
              (Rect{1 - kMax, -10 - kMax, 8 + 2 * kMax, 10 + 2 * kMax}));
}

TEST_F(TextRasterizerTest, BarsHorizontalAndVertical) {
    ASSERT_TRUE(setFont());
    text_.setColor(0xFFFFFFFF);
    text_.setUnderline(true);
    // A space has no box; the underline runs the line at 2 below the baseline, 1 high.
    EXPECT_EQ(text_.measurePaint(" ", 0, 0), (Rect{0, 2, 6, 1}));
    // Over an empty line the bar has no length, but the expansion widens it when painted; the
    // box covers that stub.
    text_.setExpansion(2, 2, 1);
    EXPECT_EQ(text_.measurePaint("\n", 0, 0), (Rect{-2, 0, 4, 5}));
    text_.setExpansion(0, 0, 1);
    text_.setUnderline(false);
    text_.setStrikeout(true);
    EXPECT_EQ(text_.measurePaint(" ", 0, 0), (Rect{0, -5, 6, 1}));

    ASSERT_TRUE(setFont(true));
    text_.setStrikeout(false);
    text_.setUnderline(true);
    // Vertical: x = lx + p - s - ex - 1 = 0 - 2 - 1 - 0 - 1.
    EXPECT_EQ(text_.measurePaint(" ", 0, 0), (Rect{-4, 0, 1, 6}));
    text_.setExpansion(1, 2, 1);
    EXPECT_EQ(text_.measurePaint(" ", 0, 0), (Rect{-5, -2, 3, 10}));

    // And the painted bar lands there.
    CanaryImage target(PixelFormatBRGB, 20, 20, 3);
    for (int32_t y = 0; y < 20; ++y) {
        std::fill_n(target->pixelAddress(0, y), 60, uint8_t(0));
    }
    text_.paint(target.image(), 10, 5, " ", 0, 0);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            const bool inBar = x >= 5 && x < 8 && y >= 3 && y < 13;
            EXPECT_EQ(target->pixelAddress(x, y)[0], inBar ? 255 : 0) << x << "," << y;
        }
    }
}

TEST_F(TextRasterizerTest, VerticalLayoutStacksLinesRightToLeft) {
    ASSERT_TRUE(setFont(true));
    // Lines are columns: ascent 12 to the right of the pen, descent 4 to the left.
    EXPECT_EQ(text_.measureLayout("AB", 0, 0), (Rect{-4, 0, 16, 20}));
    EXPECT_EQ(text_.measureLayout("A\nB", 0, 0), (Rect{-4 - 18, 0, 34, 10}));
    EXPECT_EQ(text_.measureLayout("A\nB", 2, 0), (Rect{-4, 0, 34, 10}));
    text_.setCharSpacing(3);
    EXPECT_EQ(text_.measureLayout("AB", 0, 1), (Rect{-4, -11, 16, 26}));
}

TEST_F(TextRasterizerTest, PaintsGlyphsWhereMeasured) {
    ASSERT_TRUE(setFont());
    text_.setColor(0xFF0000FF);
    CanaryImage target(PixelFormatBARGB, 40, 20, 5);
    for (int32_t y = 0; y < 20; ++y) {
        std::fill_n(target->pixelAddress(0, y), 160, uint8_t(0));
    }
    text_.paint(target.image(), 4, 14, "AB", 0, 0);
    // Glyph boxes (1, -10, 8, 10) at pens 4 and 14: columns 5-12 and 15-22, rows 4-13.
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const bool inGlyph = y >= 4 && y < 14 && ((x >= 5 && x < 13) || (x >= 15 && x < 23));
            EXPECT_EQ(kelp::image::loadArgb(target->pixelAddress(x, y)), inGlyph ? 0xFF0000FFu : 0u)
                << x << "," << y;
        }
    }
    // paintChar reports the rectangle it painted.
    text_.setShadowColor(0xFF00FF00);
    text_.setShadowOffset(1, 1);
    EXPECT_EQ(text_.paintChar(target.image(), 20, 14, 'A'), (Rect{21, 4, 9, 11}));
    EXPECT_EQ(text_.charRect('A'), (Rect{1, -10, 9, 11}));
    EXPECT_EQ(text_.charRect(0x7F), Rect{});
}

TEST_F(TextRasterizerTest, ClippedGlyphsAreNotRendered) {
    ASSERT_TRUE(setFont());
    text_.setColor(0xFFFFFFFF);
    CanaryImage target(PixelFormatBRGB, 30, 20, 9);
    auto before = target->cloneBitmap();
    target->setClipRect(Rect{0, 0, 30, 3}); // above every glyph
    const uint64_t lookups = glyphCache().lookups();
    text_.paint(target.image(), 0, 16, "ABC", 0, 0);
    EXPECT_TRUE(samePixels(*before, target.image()));
    EXPECT_GT(glyphCache().lookups(), lookups);
    // Metrics were asked for, images were not.
    text_.glyphSource().selectGlyph('A');
    EXPECT_EQ(glyphCache()
                  .find([&] {
                      kelp::image::GlyphKey k;
                      k.face = "fake";
                      k.size = 16;
                      k.weight = 400;
                      k.strength = 1;
                      k.code = 'A';
                      k.hash = kelp::image::glyphKeyHash(k);
                      return k;
                  }())
                  ->entry->rendered,
              false);
}

} // namespace
