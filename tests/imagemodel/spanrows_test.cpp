/*
 * Tests decoding span-encoded rows into 24-bit images, the per-column sums and span clipping. Span
 * blocks come from a helper that also provides their decoded 32-bit pixels. A decoded pixel with a
 * zero top byte is a gap that must leave the destination untouched. copySpanRowsRgbClipped decodes
 * a source window at a destination address, and copySpanRowsRgb decodes whole rows cut at a
 * destination width. ColumnSums keeps per-column channel totals that rows are added to and
 * subtracted from. clipSpan trims a position and length to a range and shifts linked values by the
 * same amount.
 */
#include "imagemodel/clipspan.h"
#include "imagemodel/columnsums.h"
#include "imagemodel/spanrows.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <gtest/gtest.h>

using namespace kelp::image;

namespace {

// Expected 24-bit destination after decoding the window into it: decoded pixels where the
// source has data, the old destination in gaps.
void expectWindow(const imagetest::SpanBlock& block, int32_t sourceWidth, const ImageBitmap& before,
                  const ImageBitmap& after, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                  int32_t w, int32_t h) {
    // Every destination pixel is checked, including the margin around the window, so a stray write
    // shows up as a changed pixel.
    for (int32_t y = 0; y < after.height; ++y) {
        for (int32_t x = 0; x < after.width; ++x) {
            const uint8_t* old = before.pixelAddress(x, y);
            const uint8_t* got = after.pixelAddress(x, y);
            uint8_t expected[3] = {old[0], old[1], old[2]};
            const int32_t u = x - dx + sx;
            // u and v map a destination pixel back to its source pixel through the two window
            // origins.
            const int32_t v = y - dy + sy;
            if (x >= dx && x < dx + w && y >= dy && y < dy + h) {
                const uint32_t p = block.decoded[size_t(v) * sourceWidth + u];
                if (p >> 24) {
                    // The low byte of the decoded value goes to byte 0, then the next two bytes
                    // follow in order.
                    expected[0] = uint8_t(p);
                    expected[1] = uint8_t(p >> 8);
                    expected[2] = uint8_t(p >> 16);
                }
            }
            ASSERT_TRUE(got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2])
                << "pixel (" << x << ", " << y << ")";
        }
    }
}

TEST(SpanRows, ClippedDecodeWritesOnlyTheWindow) {
    const int32_t width = 40, height = 12;
    const auto block = imagetest::makeRandomSpanBlock(width, height, false, 7);
    struct Window {
        int32_t sx, sy, w, h;
    };
    const Window windows[] = {
        {0, 0, 40, 12}, {5, 2, 10, 4}, {39, 11, 1, 1}, {0, 3, 1, 9}, {13, 0, 27, 1}};
    for (const Window& win : windows) {
        SCOPED_TRACE(::testing::Message()
                     << win.sx << "," << win.sy << " " << win.w << "x" << win.h);
        // The destination is 4 wider and 2 taller than the window, and decoding starts at (2, 1),
        // which leaves a margin on every side that must keep its old contents.
        imagetest::CanaryImage dst(PixelFormatBRGB, win.w + 4, win.h + 2, 11);
        // The copy taken before decoding supplies both the gap pixels and the untouched margin for
        // the comparison.
        auto before = dst->cloneBitmap();
        copySpanRowsRgbClipped(dst->pixelAddress(2, 1), dst->pitch(), block.data.data(), win.sx,
                               win.sy, win.w, win.h);
        expectWindow(block, width, *before, dst.image(), 2, 1, win.sx, win.sy, win.w, win.h);
    }
}

TEST(SpanRows, WholeDecodeStopsAtTheDestinationWidth) {
    const int32_t width = 30, height = 6;
    const auto block = imagetest::makeRandomSpanBlock(width, height, false, 3);
    // Destination widths 17 and 1 are narrower than the 30-pixel source rows, so each row must be
    // cut at the destination edge.
    for (int32_t dstWidth : {30, 17, 1}) {
        SCOPED_TRACE(dstWidth);
        imagetest::CanaryImage dst(PixelFormatBRGB, dstWidth, height, 5, true);
        auto before = dst->cloneBitmap();
        copySpanRowsRgb(dst->pixelAddress(0, 0), dst->pitch(), dstWidth, block.data.data(), height);
        expectWindow(block, width, *before, dst.image(), 0, 0, 0, 0, dstWidth, height);
    }
}

TEST(SpanRows, EmptyRowsDrawNothing) {
    // Two rows, each with a span count of 0.
    const uint8_t data[] = {8, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    imagetest::CanaryImage dst(PixelFormatBRGB, 4, 2, 1);
    auto before = dst->cloneBitmap();
    copySpanRowsRgbClipped(dst->pixels, dst->pitch(), data, 0, 0, 4, 2);
    // Both decoders are run over the same data, and neither may change a pixel.
    copySpanRowsRgb(dst->pixels, dst->pitch(), 4, data, 2);
    EXPECT_TRUE(imagetest::pixelsEqual(*before, dst.image()));
}

TEST(ColumnSums, AddAndSubtractPerFormat) {
    const uint8_t rgb[] = {10, 20, 30, 1, 2, 3};          // B, G, R
    const uint8_t argb[] = {10, 20, 30, 128, 1, 2, 3, 0}; // B, G, R, A
    const uint8_t gray[] = {7, 250};
    struct Case {
        ColumnSumFormat format;
        const uint8_t* row;
        std::vector<int64_t> column0, column1;
    };
    // Rgb24 totals come out as R, G, B from B, G, R bytes. The weighted form adds a 255 weight and
    // multiplies each channel by it. Argb32 weights each channel by the pixel's alpha, so the
    // alpha-0 pixel adds nothing at all.
    const Case cases[] = {
        {ColumnSumFormat::Gray8, gray, {7}, {250}},
        {ColumnSumFormat::Rgb24, rgb, {30, 20, 10}, {3, 2, 1}},
        {ColumnSumFormat::Rgb24Weighted,
         rgb,
         {255, 30 * 255, 20 * 255, 10 * 255},
         {255, 3 * 255, 2 * 255, 255}},
        {ColumnSumFormat::Argb32, argb, {128, 30 * 128, 20 * 128, 10 * 128}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Two columns are asked for, yet a third element exists and stays zero, as the loop below
        // checks.
        ColumnSums sums(c.format, 2);
        sums.addRow(c.row);
        sums.addRow(c.row);
        const int32_t n = sums.channels();
        ASSERT_EQ(size_t(n), c.column0.size());
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(sums.column(0)[i], 2 * c.column0[size_t(i)]);
            EXPECT_EQ(sums.column(1)[i], 2 * c.column1[size_t(i)]);
            EXPECT_EQ(sums.column(2)[i], 0); // the spare element
        }
        // Subtracting the same rows must bring every total back to exactly zero.
        sums.subtractRow(c.row);
        sums.subtractRow(c.row);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(sums.column(0)[i], 0);
            EXPECT_EQ(sums.column(1)[i], 0);
        }
    }
}

TEST(ColumnSums, LargeWindowsDoNotWrap) {
    // 70,000 opaque white 32-bit rows: 70,000 * 255 * 255 exceeds 2^32.
    const uint8_t white[] = {255, 255, 255, 255};
    ColumnSums sums(ColumnSumFormat::Argb32, 1);
    for (int i = 0; i < 70000; ++i) {
        sums.addRow(white);
    }
    // Channel 1 of the 32-bit format holds the alpha-weighted colour, 255 * 255 per row, which
    // passes 2^32 after about 66,000 rows.
    EXPECT_EQ(sums.column(0)[1], int64_t(70000) * 255 * 255);
    // Resizing clears the existing totals as well as changing the column count.
    sums.resize(3);
    EXPECT_EQ(sums.columns(), 3);
    EXPECT_EQ(sums.column(0)[1], 0);
}

TEST(ClipSpan, Cases) {
    struct Case {
        int32_t lo, hi, pos, len;
        int32_t expectedPos, expectedLen, linkedShift;
    };
    const Case cases[] = {
        {0, 100, -3, 5, 0, 2, 3},    {0, 100, 10, 5, 10, 5, 0},     {0, 100, 98, 5, 98, 2, 0},
        {0, 100, -10, 5, 0, -5, 10}, {0, 100, 120, 5, 120, -20, 0}, {10, 20, 0, 100, 10, 10, 10},
    };
    for (const Case& c : cases) {
        int32_t pos = c.pos, len = c.len, a = 7, b = -7;
        clipSpan(c.lo, c.hi, &pos, &len, &a, &b);
        EXPECT_EQ(pos, c.expectedPos);
        EXPECT_EQ(len, c.expectedLen);
        EXPECT_EQ(a, 7 + c.linkedShift);
        EXPECT_EQ(b, -7 + c.linkedShift);
    }
    int32_t pos = -3, len = 5, a = 1;
    // A null first linked pointer is skipped, while the second one still shifts from 1 to 4.
    clipSpan(0, 100, &pos, &len, nullptr, &a);
    EXPECT_EQ(a, 4);
    clipSpan(0, 100, nullptr, &len); // absent position: nothing happens
    clipSpan(0, 100, &pos, nullptr);
    // These values come from the first clipSpan call on them; the calls with a missing pointer
    // left them as they were.
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, 2);
    int32_t far = INT32_MIN + 1, farLen = 10;
    // Moving from INT32_MIN + 1 to 0 takes almost 2^31 from the length, and 10 - (2^31 - 1) still
    // fits in int32.
    clipSpan(0, 100, &far, &farLen);
    EXPECT_EQ(far, 0);
    EXPECT_LE(farLen, 0);
}

} // namespace
