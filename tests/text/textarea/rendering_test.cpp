// Ruby and vertical writing drawn with the system's Japanese fonts: each glyph's ink lands in
// the box its character reports, and ruby sits over (or, in vertical writing, beside) its base.

#include "text/textarea/textareafixture.h"
#include "support/image/testimages.h"

#include <algorithm>

namespace {

using namespace quaven::test;
using nov::textarealayer::Character;
using nov::textarealayer::TextArea;

struct Box {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom outside
    bool empty() const { return right <= left || bottom <= top; }
    std::int32_t centreX2() const { return left + right; }
    std::int32_t centreY2() const { return top + bottom; }
};

// A character's ink box in image pixels.
Box inkBox(const TextArea& area, const Character& c) {
    const Rect b = c.bounds();
    const Rect& t = area.textRect();
    const auto& image = *area.textImage();
    const std::int32_t ox = t.x + (area.isVertical() ? t.width : 0) + image.originX;
    const std::int32_t oy = t.y + image.originY;
    return {b.x + ox, b.y + oy, b.x + ox + b.width, b.y + oy + b.height};
}

std::uint8_t alphaAt(const kelp::image::Image& image, std::int32_t x, std::int32_t y) {
    return image.pixelAddress(x, y)[3];
}

// The box of the ink pixels inside a box.
Box inkInside(const kelp::image::Image& image, const Box& within) {
    Box found{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (std::int32_t y = std::max(within.top, 0); y < std::min(within.bottom, image.height); ++y) {
        for (std::int32_t x = std::max(within.left, 0); x < std::min(within.right, image.width);
             ++x) {
            if (alphaAt(image, x, y) != 0) {
                found.left = std::min(found.left, x);
                found.top = std::min(found.top, y);
                found.right = std::max(found.right, x + 1);
                found.bottom = std::max(found.bottom, y + 1);
            }
        }
    }
    return found;
}

struct Drawn {
    std::vector<Box> base;
    std::vector<Box> ruby;
};

// Draws base "漢字" under ruby "かんじ" and checks that every ink pixel belongs to a character
// and every character shows ink inside its box.
Drawn drawRuby(TextAreaWorld& w, bool vertical) {
    w.area->setVertical(vertical);
    w.area->setGeometry(0, 0, 200, 200);
    w.area->appendRuby({"\x8a\xbf\x8e\x9a"}, {"\x82\xa9\x82\xf1\x82\xb6"}, 1);
    w.area->update();
    w.area->revealAll();
    const auto& image = *w.area->textImage();
    Drawn d;
    std::vector<Box> all;
    for (const auto& item : w.area->items()) {
        const auto* c = dynamic_cast<const Character*>(item.get());
        EXPECT_NE(c, nullptr);
        d.base.push_back(inkBox(*w.area, *c));
    }
    for (const auto& r : w.area->items()[0]->ruby->characters) {
        d.ruby.push_back(inkBox(*w.area, dynamic_cast<const Character&>(*r)));
    }
    all = d.base;
    all.insert(all.end(), d.ruby.begin(), d.ruby.end());
    for (const Box& b : all) {
        EXPECT_FALSE(b.empty());
        EXPECT_FALSE(inkInside(image, b).empty()) << "no ink at " << b.left << "," << b.top;
    }
    int stray = 0;
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            if (alphaAt(image, x, y) == 0) {
                continue;
            }
            const bool owned = std::any_of(all.begin(), all.end(), [&](const Box& b) {
                return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
            });
            stray += owned ? 0 : 1;
        }
    }
    EXPECT_EQ(stray, 0);
    return d;
}

TEST(TextAreaRenderingTest, RubyOverItsBaseInHorizontalWriting) {
    TextAreaWorld w;
    const Drawn d = drawRuby(w, false);
    ASSERT_EQ(d.base.size(), 2u);
    ASSERT_EQ(d.ruby.size(), 3u);
    // The base characters follow each other along the line on one baseline band.
    EXPECT_LE(d.base[0].right, d.base[1].left + 1);
    EXPECT_LT(std::abs(d.base[0].top - d.base[1].top), 4);
    for (const Box& r : d.ruby) {
        EXPECT_LE(r.bottom, d.base[0].top + 1); // above the base
    }
    // The ruby group is centred over the base within a pixel or two.
    const std::int32_t rubyCentre2 = d.ruby.front().left + d.ruby.back().right;
    const std::int32_t baseCentre2 = d.base.front().left + d.base.back().right;
    EXPECT_LE(std::abs(rubyCentre2 - baseCentre2), 4);
}

TEST(TextAreaRenderingTest, VerticalWritingRunsDownWithRubyOnTheRight) {
    TextAreaWorld w;
    const Drawn d = drawRuby(w, true);
    ASSERT_EQ(d.base.size(), 2u);
    ASSERT_EQ(d.ruby.size(), 3u);
    // Down the column: the second character below the first, in the same column.
    EXPECT_LE(d.base[0].bottom, d.base[1].top + 1);
    EXPECT_LT(std::abs(d.base[0].centreX2() - d.base[1].centreX2()), 8);
    // The first line stands at the right edge of the 200 px text rectangle.
    EXPECT_GT(d.base[0].right, 150);
    for (const Box& r : d.ruby) {
        EXPECT_GE(r.left, d.base[0].right - 1); // beside the base, on the right
        EXPECT_LE(r.top, r.bottom);
    }
    const std::int32_t rubyCentre2 = d.ruby.front().top + d.ruby.back().bottom;
    const std::int32_t baseCentre2 = d.base.front().top + d.base.back().bottom;
    EXPECT_LE(std::abs(rubyCentre2 - baseCentre2), 4);
}

// A text area whose nine frame pieces are random pictures: a corner 9 x 6, the top and bottom
// edges 5 px wide, the sides 7 px high, the centre 5 x 7, so that tiles repeat at odd steps.
class FramedArea : public TextArea {
public:
    explicit FramedArea(nov::textarealayer::TextAreaServices services)
        : TextArea(std::move(services)) {
        const std::int32_t sizes[9][2] = {{9, 6}, {5, 6}, {9, 6}, {9, 7}, {5, 7},
                                          {9, 7}, {9, 6}, {5, 6}, {9, 6}};
        for (int i = 0; i < 9; ++i) {
            pieces_[i] = imagetest::makeRandomImage(kelp::image::PixelFormatBARGB, sizes[i][0],
                                                    sizes[i][1], 100 + i);
        }
        const std::int32_t ids[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        setGeometry(0, 0, 181, 97);
        setNineSliceFrame(ids, 9, 6, 9, 6);
    }

protected:
    std::shared_ptr<kelp::image::Image> imageResource(std::int32_t resource) override {
        return resource >= 0 && resource < 9 ? pieces_[resource] : nullptr;
    }

private:
    std::shared_ptr<kelp::image::Image> pieces_[9];
};

// A redraw of a small dirty rectangle inside the tiled middle of a nine-slice frame paints the
// same pixels as drawing the whole area.
TEST(TextAreaRenderingTest, NineSliceTilesLineUpInAPartialRedraw) {
    TextAreaWorld w;
    // Revealed character by character two lines down: each step redraws only the box of the
    // character it shows, which starts between tiles in both directions.
    const std::string text = "\n\nabcdefgh";
    FramedArea partial(w.services);
    partial.appendText(text);
    partial.update();
    partial.startReveal();
    w.advanceMs(1000);
    ASSERT_TRUE(partial.isRevealComplete());
    partial.update();

    FramedArea whole(w.services);
    whole.appendText(text);
    whole.revealAll();
    whole.update();
    ASSERT_TRUE(partial.textImage() && whole.textImage());
    EXPECT_TRUE(imagetest::pixelsEqual(*whole.textImage(), *partial.textImage()));
}

} // namespace
