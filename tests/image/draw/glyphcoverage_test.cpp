// Thickened glyph coverage for bold and outlined text.

#include "drawhelpers.h"
#include "image/draw.h"
#include "image/fontglyphsource.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace kelp::image;
using namespace drawtest;

// The thickened coverage is the box-window draw into a larger image whose origin keeps the
// pen in place, also for a glyph whose origin is not (0, 0).
TEST(GlyphCoverage, ExpandedCoverageIsTheBoxWindowDraw) {
    Bitmap plain = makeRandom(PixelFormatBS, 7, 9, 10);
    Bitmap glyph = clone(*plain);
    glyph->originX = 2;
    glyph->originY = 7;
    for (auto [ex, ey, strength] :
         {std::tuple{1, 1, 3}, std::tuple{2, 0, 1}, std::tuple{3, 2, 40}, std::tuple{0, 0, 1}}) {
        Bitmap expected = makeSolid(PixelFormatBS, 7 + 2 * ex, 9 + 2 * ey, {0});
        drawImageExpanded(expected.get(), plain.get(), 0, 0, expected->width, expected->height, 0,
                          0, 7, 9, -ex, -ey, ex, ey, strength);
        const std::unique_ptr<ImageBS> actual =
            expandGlyphCoverage(static_cast<const ImageBS&>(*glyph), ex, ey, strength);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(snapshot(*actual), snapshot(*expected)) << ex << "," << ey << " " << strength;
        EXPECT_EQ(actual->originX, 2 + ex);
        EXPECT_EQ(actual->originY, 7 + ey);
    }
}
