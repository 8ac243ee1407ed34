/*
 * Paints stylesheet shapes into ARGB bitmaps and checks chosen pixels, preferred sizes and hit
 * tests. Each test installs a TestLoader as the global image loader in SetUp and removes it in
 * TearDown. Image shapes get their pixels from that loader only between acquire and release. The
 * cases cover border bands and their overlaps, opacity, round, check, radio and triangle shapes, a
 * single image placed by its origin, and a nine-piece tiled image cut by clipping.
 */
#include "image/draw.h"
#include "imagemodel/image.h"
#include "ui/stylesheet/shapes.h"
#include "ui/widgets/uiimages.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelp::image::Argb;
using kelp::image::ImageBitmap;
using kelp::rux::BorderColors;
using kelp::rux::Insets;

constexpr Argb kRed = 0xFFFF0000u;
constexpr Argb kGreen = 0xFF00FF00u;
constexpr Argb kBlue = 0xFF0000FFu;
constexpr Argb kWhite = 0xFFFFFFFFu;
constexpr Argb kGrey = 0xFF808080u;
constexpr Argb kBlack = 0xFF000000u;

std::unique_ptr<ImageBitmap> canvas(int32_t w, int32_t h) {
    // Untouched pixels of this canvas read as 0, which the tests take to mean nothing was painted.
    return kelp::image::newImageBARGB(w, h, true);
}

Argb at(const ImageBitmap& image, int32_t x, int32_t y) {
    return kelp::image::readPixelArgb(&image, x, y);
}

// Serves test images by id and counts the loads.
class TestLoader : public kelp::rux::ImageLoader {
public:
    // Counts every call, including ids with no image, and returns null for those.
    std::shared_ptr<kelp::image::Image> load(int32_t id) override {
        ++loads;
        auto it = images.find(id);
        return it == images.end() ? nullptr : it->second;
    }
    std::map<int32_t, std::shared_ptr<kelp::image::Image>> images;
    int loads = 0;
};

class ShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        loader = std::make_shared<TestLoader>();
        kelp::rux::setImageLoader(loader);
    }
    // The loader is process-wide, so it is reset to null to keep later tests from reaching this
    // fixture's images.
    void TearDown() override { kelp::rux::setImageLoader(nullptr); }

    // A solid image of the given colour registered under id.
    std::shared_ptr<ImageBitmap> solid(int32_t id, int32_t w, int32_t h, Argb colour) {
        std::shared_ptr<ImageBitmap> image = kelp::image::newImageBARGB(w, h, true);
        // Only an image that was made gets registered; a failed one is returned as null and left
        // out.
        if (image) {
            kelp::image::clearRect(image.get(), 0, 0, w, h, colour);
            loader->images[id] = image;
        }
        return image;
    }

    std::shared_ptr<TestLoader> loader;
};

TEST_F(ShapesTest, FilledRectBandsAreCutAtTheMiddle) {
    // The cases show BorderColors in the order left, top, right, bottom, fill, and Insets in the
    // order left, top, right, bottom.
    const BorderColors colours{kRed, kBlue, kGreen, kWhite, kGrey};
    struct Case {
        const char* what;
        Insets borders;
        // x, y, expected colour
        std::vector<std::tuple<int, int, Argb>> pixels;
    };
    // Worked: borders of 8 + 8 exceed the width of 10, so each side stops at the middle, red on 0
    // to 4 and green on 5 to 9. A right border of 20 alone is also cut at 5, leaving fill on 0 to
    // 4. In the plain case the top and bottom bands cover the corners.
    const Case cases[] = {
        {"borders 8 on a width of 10",
         {8, 2, 8, 2},
         {{4, 10, kRed}, {5, 10, kGreen}, {9, 10, kGreen}, {0, 1, kBlue}, {9, 0, kBlue},
          {0, 18, kWhite}, {9, 19, kWhite}, {10, 10, 0}}},
        {"left 0, right 20",
         {0, 0, 20, 0},
         {{0, 10, kGrey}, {4, 10, kGrey}, {5, 10, kGreen}, {9, 10, kGreen}}},
        {"plain borders",
         {1, 1, 1, 1},
         {{0, 5, kRed}, {9, 5, kGreen}, {5, 0, kBlue}, {5, 19, kWhite}, {5, 5, kGrey},
          {0, 0, kBlue}, {0, 19, kWhite}}},
    };
    for (const Case& c : cases) {
        auto image = canvas(12, 20);
        kelp::rux::FilledRectShape shape(colours, Insets{}, c.borders);
        shape.paint(*image, Rect{0, 0, 10, 20}, 255);
        for (const auto& [x, y, colour] : c.pixels) {
            EXPECT_EQ(at(*image, x, y), colour) << c.what << " at " << x << "," << y;
        }
    }
}

TEST_F(ShapesTest, FilledRectScalesAlphaByTheOpacity) {
    auto image = canvas(4, 4);
    kelp::rux::FilledRectShape shape(BorderColors{0, 0, 0, 0, 0x80FF0000u}, Insets{},
                                     Insets{});
    // Alpha 0x80 at opacity 128 halves to 0x40; opacity 0 clears only the alpha byte.
    EXPECT_EQ(kelp::rux::scaleAlpha(0x80FF0000u, 128), 0x40FF0000u);
    EXPECT_EQ(kelp::rux::scaleAlpha(0xFF123456u, 0), 0x00123456u);
    shape.paint(*image, Rect{0, 0, 0, 4}, 255); // empty: nothing
    EXPECT_EQ(at(*image, 0, 0), 0u);
}

TEST_F(ShapesTest, RoundRectBodyAndBorder) {
    const BorderColors colours{kRed, kBlue, kGreen, kWhite, kGrey};
    {
        auto image = canvas(20, 20);
        kelp::rux::RoundRectShape shape(colours, Insets{}, 0, 4);
        shape.paint(*image, Rect{0, 0, 20, 20}, 255);
        EXPECT_EQ(at(*image, 10, 0), kGrey); // no border: the body reaches the edge
        EXPECT_EQ(at(*image, 10, 10), kGrey);
    }
    {
        auto image = canvas(20, 20);
        kelp::rux::RoundRectShape shape(colours, Insets{}, 2, 4);
        shape.paint(*image, Rect{0, 0, 20, 20}, 255);
        EXPECT_EQ(at(*image, 10, 0), kBlue);
        EXPECT_EQ(at(*image, 0, 10), kRed);
        EXPECT_EQ(at(*image, 19, 10), kGreen);
        EXPECT_EQ(at(*image, 10, 19), kWhite);
        EXPECT_EQ(at(*image, 10, 10), kGrey);
        EXPECT_EQ(at(*image, 0, 0), 0u); // the cut corner
    }
    {
        auto image = canvas(20, 20);
        kelp::rux::RoundRectShape shape(colours, Insets{}, 2, 4);
        // Opacity 0 leaves every pixel empty here, unlike the radio and tiled shapes.
        shape.paint(*image, Rect{0, 0, 20, 20}, 0);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                ASSERT_EQ(at(*image, x, y), 0u);
            }
        }
    }
}

TEST_F(ShapesTest, CheckBoxAndItsMark) {
    auto image = canvas(30, 20);
    // The box is 14 pixels square at x 4 to 17 and y 3 to 16, centred in the 20-pixel height since
    // (20 - 14) / 2 = 3. The black mark is drawn over the grey fill.
    kelp::rux::CheckedRectShape shape(BorderColors{kRed, kBlue, kGreen, kWhite, kGrey}, kBlack,
                                      14, 4, Insets{});
    EXPECT_EQ(shape.getPreferredWidth(), 22);
    shape.paint(*image, Rect{0, 0, 30, 20}, 255);
    const std::tuple<int, int, Argb> pixels[] = {
        {4, 10, kRed},   {17, 10, kGreen}, {10, 3, kBlue},   {10, 16, kWhite}, {3, 10, 0},
        {18, 10, 0},     {10, 2, 0},       {10, 17, 0},      {5, 5, kGrey},    {16, 15, kGrey},
        {6, 11, kBlack}, {9, 14, kBlack},  {15, 8, kBlack},  {6, 10, kBlack},  {9, 13, kBlack},
        {15, 7, kBlack}, {6, 9, kGrey},    {15, 6, kGrey},
    };
    for (const auto& [x, y, colour] : pixels) {
        EXPECT_EQ(at(*image, x, y), colour) << x << "," << y;
    }
}

TEST_F(ShapesTest, RadioCirclesAtTheLeft) {
    auto image = canvas(40, 20);
    kelp::rux::DoubleCircleShape shape({kBlue, kRed, kWhite, kGreen}, 6, 3, 3, Insets{});
    EXPECT_EQ(shape.getPreferredWidth(), 19);
    EXPECT_EQ(shape.getPreferredHeight(), 19);
    shape.paint(*image, Rect{0, 0, 40, 20}, 0); // the opacity is not applied
    // The circles sit at the left: x 9 to 15 carry colour while x 30 stays empty.
    EXPECT_EQ(at(*image, 9, 10), kGreen);
    EXPECT_EQ(at(*image, 14, 10), kRed);
    EXPECT_EQ(at(*image, 15, 10), kBlue);
    EXPECT_EQ(at(*image, 30, 10), 0u);
}

// Widths of the triangle's rows, top to bottom.
std::vector<int> triangleRows(int32_t direction, int32_t tw, int32_t th) {
    auto image = canvas(20, 20);
    kelp::rux::TriangleInFilledRectShape shape(BorderColors{}, Insets{}, Insets{}, kBlack, 0,
                                               tw, th, direction);
    shape.paint(*image, Rect{0, 0, 20, 20}, 255);
    std::vector<int> rows;
    for (int y = 0; y < 20; ++y) {
        int n = 0;
        for (int x = 0; x < 20; ++x) {
            n += at(*image, x, y) == kBlack;
        }
        if (n > 0) {
            rows.push_back(n);
        }
    }
    return rows;
}

TEST_F(ShapesTest, TriangleRowsFollowTheDirection) {
    using V = std::vector<int>;
    EXPECT_EQ(triangleRows(1, 6, 12), (V{1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1}));
    // Rows are sampled at their middle and rounded half up, so the left-pointing arrow loses
    // its first and last rows.
    EXPECT_EQ(triangleRows(3, 6, 12), (V{1, 2, 3, 4, 5, 5, 4, 3, 2, 1}));
    // Direction 0 widens towards the bottom and direction 2 narrows, each over 4 rows. Direction 4
    // and a width of 0 draw nothing.
    const V up = triangleRows(0, 8, 4);
    ASSERT_EQ(up.size(), 4u);
    EXPECT_LT(up.front(), up.back());
    const V down = triangleRows(2, 8, 4);
    ASSERT_EQ(down.size(), 4u);
    EXPECT_GT(down.front(), down.back());
    EXPECT_TRUE(triangleRows(4, 6, 12).empty());
    EXPECT_TRUE(triangleRows(1, 0, 12).empty());
    kelp::rux::TriangleInFilledRectShape shape(BorderColors{}, Insets{}, Insets{}, kBlack, 3, 6,
                                               12, 1);
    // With the fifth argument at 3, both preferred sizes come out 8 larger than the 6 x 12
    // triangle.
    EXPECT_EQ(shape.getPreferredWidth(), 14);
    EXPECT_EQ(shape.getPreferredHeight(), 20);
}

// A triangle of the largest size ends after a bounded number of rows.
TEST_F(ShapesTest, HugeTriangleEnds) {
    auto image = canvas(20, 20);
    for (int32_t direction = 0; direction < 4; ++direction) {
        kelp::rux::TriangleInFilledRectShape shape(BorderColors{}, Insets{}, Insets{}, kBlack, 0,
                                                   INT32_MAX, INT32_MAX, direction);
        // Both a rectangle at INT32_MIN with INT32_MAX size and an ordinary one must finish; the
        // test passes once all four directions return.
        shape.paint(*image, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 255);
        shape.paint(*image, Rect{0, 0, 20, 20}, 255);
    }
    SUCCEED();
}

TEST_F(ShapesTest, SingleImageSitsAtItsOriginPoint) {
    auto image = solid(7, 10, 10, kRed);
    image->originX = -3;
    kelp::image::writePixelArgb(image.get(), 3, 0, 0x7FFF0000u); // pixel (0, 0): alpha 127
    // The image is 10 wide with originX -3, so it is drawn 3 pixels right of the rectangle's x,
    // and the preferred width is 10 + 3 = 13. The third argument, 128, is the alpha threshold for
    // hits.
    kelp::rux::SingleImageShape shape(7, Insets{1, 2, 3, 4}, 128);
    EXPECT_EQ(shape.getPreferredWidth(), 0); // nothing before the first acquire
    shape.acquire();
    EXPECT_EQ(shape.getPreferredWidth(), 13);
    EXPECT_EQ(shape.getPreferredHeight(), 10);
    EXPECT_EQ(shape.getMaximumWidth(), 13);
    EXPECT_EQ(shape.getInsets(), (Insets{1, 2, 3, 4}));

    auto target = canvas(30, 20);
    shape.paint(*target, Rect{5, 5, 2, 2}, 255); // the size plays no part
    // Painted at (5, 5), the image covers x 8 to 17 and y 5 to 14, so (7, 6) and (18, 14) stay
    // empty.
    EXPECT_EQ(at(*target, 7, 6), 0u);
    EXPECT_EQ(at(*target, 9, 6), kRed);
    EXPECT_EQ(at(*target, 17, 14), kRed);
    EXPECT_EQ(at(*target, 18, 14), 0u);

    const Rect r{5, 5, 20, 20};
    EXPECT_FALSE(shape.hitTest(8, 5, r)); // alpha 127 under a threshold of 128
    EXPECT_TRUE(shape.hitTest(9, 5, r));
    EXPECT_FALSE(shape.hitTest(6, 5, r)); // left of the image: alpha 0
    EXPECT_FALSE(shape.hitTest(4, 5, r)); // outside the rectangle
}

TEST_F(ShapesTest, ImagesAreHeldBetweenFirstAcquireAndLastRelease) {
    solid(1, 4, 4, kRed);
    kelp::rux::SingleImageShape shape(1, Insets{}, 0);
    // Two acquires load once. The image stays until releases match acquires, and releasing past
    // zero leaves the count at 0.
    shape.acquire();
    shape.acquire();
    EXPECT_EQ(loader->loads, 1);
    shape.release();
    EXPECT_NE(shape.image(), nullptr);
    shape.release();
    EXPECT_EQ(shape.image(), nullptr);
    shape.release(); // one too many: stays at 0
    EXPECT_EQ(shape.useCount(), 0);

    // An id the loader lacks paints nothing, yet a hit succeeds anywhere in the rectangle.
    kelp::rux::SingleImageShape missing(99, Insets{}, 255);
    missing.acquire();
    auto target = canvas(4, 4);
    missing.paint(*target, Rect{0, 0, 4, 4}, 255);
    EXPECT_EQ(at(*target, 0, 0), 0u);
    EXPECT_TRUE(missing.hitTest(3, 3, Rect{0, 0, 4, 4}));
}

class TiledShapeTest : public ShapesTest {
protected:
    // Corners 4 x 4, edges and centre 3 pixels wide or high; each piece a colour of its own.
    // The top tile's first column is marked so that scaling would show.
    void SetUp() override {
        ShapesTest::SetUp();
        solid(0, 4, 4, 0xFF000001u); // upper-left
        solid(1, 4, 4, 0xFF000002u); // upper-right
        solid(2, 4, 4, 0xFF000003u); // lower-left
        solid(3, 4, 4, 0xFF000004u); // lower-right
        auto top = solid(4, 3, 4, 0xFF000005u);
        kelp::image::clearRect(top.get(), 0, 0, 1, 4, kMark);
        solid(5, 4, 3, 0xFF000006u); // left
        solid(6, 4, 3, 0xFF000007u); // right
        solid(7, 3, 4, 0xFF000008u); // bottom
        auto centre = solid(8, 3, 3, 0xFF000009u);
        // The hit tests below miss at this hole in each repeated centre tile.
        kelp::image::clearRect(centre.get(), 1, 1, 1, 1, 0x00000000u); // a transparent hole
    }
    static constexpr Argb kMark = 0xFFABCDEFu;
    // The nine ids follow SetUp: upper-left, upper-right, lower-left, lower-right, top, left,
    // right, bottom, centre.
    kelp::rux::TiledImageShape shape{{0, 1, 2, 3, 4, 5, 6, 7, 8}, Insets{}, 1};
};

TEST_F(TiledShapeTest, TilesAreCutByTheClipNeverScaled) {
    shape.acquire();
    // A preferred width of 8 is the two 4-wide corners.
    EXPECT_EQ(shape.getPreferredWidth(), 8);
    EXPECT_EQ(shape.getMaximumWidth(), 1000000);
    auto target = canvas(20, 20);
    const Rect before = target->clipRect();
    shape.paint(*target, Rect{0, 0, 15, 15}, 0); // the opacity is not applied
    EXPECT_EQ(target->clipRect(), before);
    // Worked for width 15: upper-left covers 0 to 3 and upper-right covers 11 to 14 (15 - 4). The
    // 7 pixels between are filled by 3-wide top tiles from x 4, so their marked first column shows
    // at 4, 7 and 10, and the last tile is cut after one column. x 15 is outside.
    const Argb topRow[] = {0xFF000001u, 0xFF000001u, 0xFF000001u, 0xFF000001u, kMark,
                           0xFF000005u, 0xFF000005u, kMark,       0xFF000005u, 0xFF000005u,
                           kMark,       0xFF000002u, 0xFF000002u, 0xFF000002u, 0xFF000002u,
                           0u};
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(at(*target, x, 0), topRow[x]) << x;
    }
    EXPECT_EQ(at(*target, 0, 4), 0xFF000006u);
    EXPECT_EQ(at(*target, 0, 10), 0xFF000006u); // third left tile, cut at row 10
    EXPECT_EQ(at(*target, 0, 11), 0xFF000003u);
    EXPECT_EQ(at(*target, 14, 7), 0xFF000007u);
    EXPECT_EQ(at(*target, 4, 4), 0xFF000009u);
    EXPECT_EQ(at(*target, 10, 10), 0xFF000009u);
    EXPECT_EQ(at(*target, 5, 14), 0xFF000008u);

    // Hits follow the pieces' alpha, the centre repeating.
    const Rect r{0, 0, 15, 15};
    // Centre tiles start at (4, 4) and repeat every 3 pixels, so the hole falls at (5, 5) and (8,
    // 8), while (9, 8) is the third column of a tile.
    EXPECT_TRUE(shape.hitTest(4, 4, r));
    EXPECT_FALSE(shape.hitTest(5, 5, r));
    EXPECT_FALSE(shape.hitTest(8, 8, r));
    EXPECT_TRUE(shape.hitTest(9, 8, r));
    EXPECT_FALSE(shape.hitTest(15, 0, r));
}

TEST_F(TiledShapeTest, SmallRectangleOverlapsTheCorners) {
    shape.acquire();
    auto target = canvas(10, 10);
    // The 6 x 6 rectangle is smaller than two 4-pixel corners, so the corners overlap, the right
    // ones painted from x 2, and no edge or centre piece shows.
    shape.paint(*target, Rect{0, 0, 6, 6}, 255);
    EXPECT_EQ(at(*target, 0, 0), 0xFF000001u);
    EXPECT_EQ(at(*target, 5, 0), 0xFF000002u);
    EXPECT_EQ(at(*target, 5, 5), 0xFF000004u);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const Argb p = at(*target, x, y);
            EXPECT_TRUE(p == 0 || p == 0xFF000001u || p == 0xFF000002u || p == 0xFF000003u ||
                        p == 0xFF000004u)
                << x << "," << y;
        }
    }
}

TEST_F(TiledShapeTest, MissingPiecesAndZeroTilesHitEverywhere) {
    // Before acquire nothing is loaded: the width is 0, painting leaves pixels empty, and hits
    // succeed everywhere.
    EXPECT_EQ(shape.getPreferredWidth(), 0); // not acquired
    auto target = canvas(10, 10);
    shape.paint(*target, Rect{0, 0, 10, 10}, 255);
    EXPECT_EQ(at(*target, 0, 0), 0u);
    EXPECT_TRUE(shape.hitTest(5, 5, Rect{0, 0, 10, 10}));

    // A top tile without width: the middle column has no step.
    loader->images[4] = kelp::image::newImageBARGB(0, 4, true);
    kelp::rux::TiledImageShape narrow({0, 1, 2, 3, 4, 5, 6, 7, 8}, Insets{}, 255);
    narrow.acquire();
    // Painting runs only when every piece has loaded; a zero-width tile must not stop painting or
    // hitTest from finishing.
    if (narrow.hasAllImages()) {
        narrow.paint(*target, Rect{0, 0, 10, 10}, 255);
    }
    EXPECT_TRUE(narrow.hitTest(5, 5, Rect{0, 0, 10, 10}));
    narrow.release();
    // An acquire followed by a release returns the shape to its unloaded state, with width 0.
    shape.acquire();
    shape.release();
    EXPECT_EQ(shape.getPreferredWidth(), 0);
}

} // namespace
