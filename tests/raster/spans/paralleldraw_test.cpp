#include "imagemodel/image.h"
#include "platform/frame/parallelbands.h"
#include "raster/depthbuffer.h"
#include "raster/drawquad.h"
#include "support/image/pixelaccess.h"
#include "support/image/testimages.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace kelp::gl;
using namespace kelp::image;
using kelp::core::ParallelBands;

namespace {

std::vector<int32_t> depthValues(const DepthBuffer& depth, int32_t width, int32_t height) {
    std::vector<int32_t> out;
    for (int32_t y = 0; y < height; ++y) {
        out.insert(out.end(), depth.row(y), depth.row(y) + width);
    }
    return out;
}

Matrix4 placement(float degrees, float scaleX, float scaleY, float dx, float dy, float tilt) {
    const float a = degrees * 3.14159265f / 180.0f;
    Matrix4 m;
    m.m[0] = scaleX * std::cos(a);
    m.m[1] = scaleX * std::sin(a);
    m.m[3] = tilt;
    m.m[4] = -scaleY * std::sin(a);
    m.m[5] = scaleY * std::cos(a);
    m.m[12] = dx;
    m.m[13] = dy;
    return m;
}

// Shares every large draw out (not judged: a busy machine must not keep the rows on the
// calling thread), or none.
class ShareRows {
public:
    explicit ShareRows(bool enabled)
        : previous_(ParallelBands::shared().enabled()), judged_(ParallelBands::shared().judged()) {
        ParallelBands::shared().setEnabled(enabled);
        ParallelBands::shared().setJudged(false);
    }
    ~ShareRows() {
        ParallelBands::shared().setEnabled(previous_);
        ParallelBands::shared().setJudged(judged_);
    }

private:
    bool previous_;
    bool judged_;
};

} // namespace

// Large draws hand their rows to the worker threads: every format pair, filter, opacity, blend
// mode and depth test, turned, scaled and in perspective, into top-down and bottom-up
// destinations, gives the bytes (and depth values) of the same draw made row after row.
TEST(ParallelDraw, RowsDrawnOnWorkersEqualTheDrawRowAfterRow) {
    if (ParallelBands::shared().threadCount() < 2) {
        GTEST_SKIP() << "one processor: every draw runs on the calling thread";
    }
    const Matrix4 placements[] = {
        placement(0, 1, 1, 3, 2, 0),          placement(5, 1, 1, 40, -20, 0),
        placement(-20, 0.8f, 0.8f, 60, 90, 0), placement(30, 1.7f, 0.6f, 200, -50, 0),
        placement(10, 1, 1, 20, 10, 0.0004f),
    };
    for (int32_t index = 0; index < 64; ++index) {
        const bool src32 = index & 1, dst32 = index & 2, smooth = index & 4;
        const int32_t opacity = (index & 8) ? 180 : 255;
        const int32_t mode = (index & 16) ? 2 : 0;
        const bool withDepth = index & 32;
        const bool bottomUp = index % 3 == 0;
        const Matrix4& m = placements[index % 5];
        const auto source =
            imagetest::makeRandomImage(src32 ? PixelFormatBARGB : PixelFormatBRGB, 500, 300, index);
        const int32_t dstFormat = dst32 ? PixelFormatBARGB : PixelFormatBRGB;
        imagetest::CanaryImage serial(dstFormat, 480, 360, 100 + index, bottomUp);
        imagetest::CanaryImage shared(dstFormat, 480, 360, 100 + index, bottomUp);
        DepthBuffer serialDepth(480, 360);
        DepthBuffer sharedDepth(480, 360);
        serialDepth.clear();
        sharedDepth.clear();
        // Half of the depth buffer is nearer than the draw, so the test fails there.
        serialDepth.clearRect(0, 0, 480, 180);
        sharedDepth.clearRect(0, 0, 480, 180);
        for (int32_t y = 0; y < 180; y += 2) {
            std::fill(serialDepth.row(y), serialDepth.row(y) + 480, -5);
            std::fill(sharedDepth.row(y), sharedDepth.row(y) + 480, -5);
        }
        {
            const ShareRows rows(false);
            drawImageTransformed(source.get(), &serial.image(), m, 0, 0, 500, 300, opacity, mode,
                                 smooth, withDepth ? &serialDepth : nullptr);
        }
        {
            const ShareRows rows(true);
            drawImageTransformed(source.get(), &shared.image(), m, 0, 0, 500, 300, opacity, mode,
                                 smooth, withDepth ? &sharedDepth : nullptr);
        }
        ASSERT_EQ(imagetest::snapshot(shared.image()), imagetest::snapshot(serial.image())) << "case " << index;
        ASSERT_EQ(depthValues(sharedDepth, 480, 360), depthValues(serialDepth, 480, 360))
            << "case " << index;
        EXPECT_TRUE(shared.canariesIntact()) << "case " << index;
    }
}

// An image drawn onto itself, one row lower, reads rows that earlier rows of the same draw
// have written: such a draw keeps its row order whatever the size.
TEST(ParallelDraw, AnImageDrawnOntoItselfKeepsItsRowOrder) {
    for (bool smooth : {false, true}) {
        const auto expected = imagetest::makeRandomImage(PixelFormatBRGB, 400, 400, 7);
        const auto actual = imagetest::makeRandomImage(PixelFormatBRGB, 400, 400, 7);
        Matrix4 down;
        makeTranslationMatrix(down, 0.0f, 1.0f, 0);
        {
            const ShareRows rows(false);
            drawImageTransformed(expected.get(), expected.get(), down, 0, 0, 400, 400, 255, 0,
                                 smooth, nullptr);
        }
        {
            const ShareRows rows(true);
            drawImageTransformed(actual.get(), actual.get(), down, 0, 0, 400, 400, 255, 0, smooth,
                                 nullptr);
        }
        EXPECT_EQ(imagetest::snapshot(*actual), imagetest::snapshot(*expected)) << "smooth " << smooth;
        // Row after row, the first row smears down the whole image.
        EXPECT_EQ(std::memcmp(actual->pixelAddress(0, 399), actual->pixelAddress(0, 0), 1200), 0);
    }
}
