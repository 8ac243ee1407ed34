/*
 * Checks a text box image that places a text anchor from its box, margins and two alignments, lays
 * out a bitmap covering the box and any background image, and paints text into it through a
 * rasterizer over a fake glyph source. Each test builds a box, sets its rectangle, text and
 * options, then calls update() and redraw(). A layout change makes update() report true, possibly
 * with a new bitmap; a text-only change leaves update() false and redraw() true with the same
 * bitmap. Pixel reads check where glyphs and background land.
 */
#include "image/draw.h"
#include "image/text/fakeglyphrasterizer.h"
#include "image/textrasterizer.h"
#include "imagemodel/image.h"
#include "screen/textboximage.h"
#include "support/rectprint.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

using kelp::image::TextRasterizer;
using kelp::imagecompo::Point;
using kelp::imagecompo::TextBoxImage;

// A painter on the fake glyph source with ascent 13 and height 16 (glyphs: 8 x 10 boxes whose
// top left is at (1, -10) from the pen, full coverage).
std::shared_ptr<TextRasterizer> fakeRenderer(bool vertical = false) {
    // Ascent 13 plus descent 3 gives the height 16; the anchor cases rely on these values, e.g. a
    // start-aligned line has its baseline at y = 13.
    auto glyphs = std::make_unique<texttest::FakeGlyphRasterizer>();
    glyphs->mutableMetrics().ascent = 13;
    glyphs->mutableMetrics().descent = 3;
    glyphs->mutableMetrics().height = 16;
    auto renderer = std::make_shared<TextRasterizer>(std::move(glyphs));
    // The last argument carries the vertical flag; the other font values are the same for every
    // test.
    renderer->setFont("test", 16, 0, 400, 0, 0, vertical ? 1 : 0);
    renderer->setColor(0xFFFFFFFFu);
    renderer->setShadowColor(0);
    return renderer;
}

// Coordinates go to getPixel unchanged; the background test reads (-10, -10), so they are relative
// to the image origin rather than its top-left corner.
uint32_t pixelAt(const kelp::image::ImageBARGB& image, int32_t x, int32_t y) {
    return kelp::image::getPixel(&image, x, y);
}

// Worked cases for a 200 x 40 box: centre x = 200 / 2 = 100 and centre y = (40 - 16) / 2 + 13 =
// 25. With margins 4, 2, 6, 8 on the box at (10, 20), end x = 10 + 200 - 6 = 204 and end y = 20 +
// 40 - 8 - 3 = 49, one descent above the bottom margin. Vertically, block end sits one descent
// right of the left margin, 5 + 3 = 8, and line centre is y = 40 / 2 = 20.
TEST(TextBoxImageTest, AnchorFollowsBoxMarginsAndAlignment) {
    struct Case {
        const char* what;
        bool vertical;
        Rect box;
        int32_t ml, mt, mr, mb;
        int32_t blockAlign, lineAlign;
        Point anchor;
    };
    const Case cases[] = {
        {"start, start", false, {0, 0, 200, 40}, 0, 0, 0, 0, 0, 0, {0, 13}},
        {"centre, centre", false, {0, 0, 200, 40}, 0, 0, 0, 0, 1, 1, {100, 25}},
        {"end, end with margins", false, {10, 20, 200, 40}, 4, 2, 6, 8, 2, 2, {204, 49}},
        // Vertical writing: block start is at the right, one ascent left of the right margin.
        {"vertical, block start", true, {0, 0, 200, 40}, 5, 0, 7, 0, 0, 0, {200 - 7 - 13, 0}},
        {"vertical, block end", true, {0, 0, 200, 40}, 5, 0, 7, 0, 2, 0, {5 + 3, 0}},
        {"vertical, line centre", true, {0, 0, 200, 40}, 0, 0, 0, 0, 0, 1, {200 - 13, 20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh box per case keeps one case's margins and alignment out of the next; the anchor
        // is read with no text and no update.
        TextBoxImage box(fakeRenderer(k.vertical));
        box.setBoxRect(k.box);
        box.setMargins(k.ml, k.mt, k.mr, k.mb);
        box.setBlockAlign(k.blockAlign);
        box.setLineAlign(k.lineAlign);
        const Point anchor = box.textAnchor();
        EXPECT_EQ(anchor.x, k.anchor.x);
        EXPECT_EQ(anchor.y, k.anchor.y);
    }
}

TEST(TextBoxImageTest, LayoutSizesTheBitmapAndPaintsTheText) {
    TextBoxImage box(fakeRenderer());
    // No bitmap exists before the first update.
    EXPECT_FALSE(box.getImage());
    box.setBoxRect(Rect{0, 0, 200, 40});
    box.setText("AB");
    ASSERT_TRUE(box.update());
    auto image = box.getImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 200);
    EXPECT_EQ(image->height, 40);
    EXPECT_EQ(image->originX, 0);
    EXPECT_EQ(image->originY, 0);
    // The first glyph covers (1..8, 3..12) from the anchor (0, 13).
    EXPECT_EQ(pixelAt(*image, 1, 3), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*image, 8, 12), 0xFFFFFFFFu);
    // Just outside the glyph: column 0 lies left of its x offset 1, and row 13 is the baseline,
    // one below the glyph's last row 12.
    EXPECT_EQ(pixelAt(*image, 0, 3), 0u);
    EXPECT_EQ(pixelAt(*image, 1, 13), 0u);
    EXPECT_FALSE(box.update()); // nothing asked for
    EXPECT_FALSE(box.redraw());
}

TEST(TextBoxImageTest, TextChangeRedrawsIntoTheSameBitmap) {
    TextBoxImage box(fakeRenderer());
    box.setBoxRect(Rect{0, 0, 200, 40});
    box.setText("A");
    ASSERT_TRUE(box.update());
    auto image = box.getImage();
    box.setText("");
    // Emptying the text keeps the layout, so update() has nothing to do; redraw() repaints into
    // the existing bitmap and clears the previous glyph.
    EXPECT_FALSE(box.update());
    EXPECT_TRUE(box.redraw());
    EXPECT_EQ(box.getImage(), image);
    EXPECT_EQ(pixelAt(*image, 1, 3), 0u); // the old text is gone
}

TEST(TextBoxImageTest, BoxChangeMakesANewBitmapAndKeepsTheOld) {
    TextBoxImage box(fakeRenderer());
    box.setBoxRect(Rect{0, 0, 200, 40});
    box.setText("A");
    ASSERT_TRUE(box.update());
    auto before = box.getImage();
    box.setBoxRect(Rect{0, 0, 100, 40});
    ASSERT_TRUE(box.update());
    // A different box rectangle yields a new bitmap, while the old one keeps its size and pixels
    // for whoever still holds it.
    EXPECT_NE(box.getImage(), before);
    EXPECT_EQ(box.getImage()->width, 100);
    EXPECT_EQ(before->width, 200);
    EXPECT_EQ(pixelAt(*before, 1, 3), 0xFFFFFFFFu);
    // The same rectangle again keeps the bitmap.
    auto current = box.getImage();
    box.setBoxRect(Rect{0, 0, 100, 40});
    // update() still reports true for the repeated rectangle, yet the bitmap object is reused.
    ASSERT_TRUE(box.update());
    EXPECT_EQ(box.getImage(), current);
}

TEST(TextBoxImageTest, BackgroundExtendsTheBitmapAndTextIsCutToTheBox) {
    std::shared_ptr<kelp::image::ImageBitmap> background =
        kelp::image::newImageBRGB(50, 50, 1, false);
    kelp::image::clearRect(background.get(), 0, 0, 50, 50, 0xFF102030u);
    background->originX = 10;
    background->originY = 10;
    TextBoxImage box(fakeRenderer());
    box.setBackgroundImage(background);
    box.setBoxRect(Rect{0, 0, 100, 20});
    box.setText("A");
    // Zero margins and start alignment put the anchor at (0, 13), so the glyph is expected at (1,
    // 3) as in the plain layout.
    box.setMargins(0, 0, 0, 0);
    box.setBlockAlign(0);
    box.setLineAlign(0);
    ASSERT_TRUE(box.update());
    auto image = box.getImage();
    ASSERT_TRUE(image);
    // The background at origin (10, 10) spans -10..39 on both axes; joined with the box 0..100 by
    // 0..20 this gives x from -10 to 100 (width 110) and y from -10 to 40 (height 50). Point (40,
    // 40) lies outside both, so it stays zero.
    EXPECT_EQ(box.imageRect(), (Rect{-10, -10, 110, 50}));
    EXPECT_EQ(image->originX, 10);
    EXPECT_EQ(image->originY, 10);
    EXPECT_EQ(pixelAt(*image, -10, -10), 0xFF102030u);
    EXPECT_EQ(pixelAt(*image, 39, 39), 0xFF102030u);
    EXPECT_EQ(pixelAt(*image, 40, 40), 0u);
    EXPECT_EQ(pixelAt(*image, 1, 3), 0xFFFFFFFFu);

    // A box whose clip is empty draws no text, but the background still shows.
    box.setBoxRect(Rect{0, 0, 0, 20});
    ASSERT_TRUE(box.update());
    EXPECT_EQ(pixelAt(*box.getImage(), 1, 3), 0xFF102030u);
}

TEST(TextBoxImageTest, BoxWithoutAreaAndBackgroundHasNoBitmap) {
    // Zero width, negative width and a hugely negative height all give no area; with no
    // background, update() still returns true but no bitmap is made, and redraw() has nothing to
    // paint.
    for (const Rect& r : {Rect{0, 0, 0, 20}, Rect{0, 0, -5, 20}, Rect{0, 0, 20, -2147483647}}) {
        TextBoxImage box(fakeRenderer());
        box.setBoxRect(r);
        box.setText("A");
        EXPECT_TRUE(box.update());
        EXPECT_FALSE(box.getImage());
        EXPECT_FALSE(box.redraw());
    }
}

} // namespace
