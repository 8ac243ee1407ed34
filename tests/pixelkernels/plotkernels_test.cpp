// The single-pixel plot and the small row kernels.

#include "imagemodel/blendop.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/plotkernels.h"
#include "support/image/testimages.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kelp::image;

namespace {

using Bytes = std::vector<uint8_t>;

// Tests the single-pixel plot, the grey and RGB-to-ARGB row converters, the ARGB colour fill, the
// add-weighted RGB fill and the palette blit on small images, checking exact bytes against values
// worked out by hand. Each test builds its own image with a test helper, runs one kernel, and
// reads pixels back through pixelBytes. pixelBytes copies bytesPerPixel bytes from a pixel's
// address, so colour pixels compare in memory order. No state is shared between tests, and each
// test's image lives only inside that test.
Bytes pixelBytes(const ImageBitmap& image, int32_t x, int32_t y) {
    const uint8_t* p = image.pixelAddress(x, y);
    return Bytes(p, p + image.bytesPerPixel());
}

TEST(PlotKernels, GreyPlotWeightsAndAlpha) {
    struct Case {
        Argb colour;
        uint8_t before, after;
    };
    // Each case seeds the centre of a fresh grey image with before and expects after. The opaque
    // rows show red, green and blue weighted 2 : 4 : 1 over 7, truncated. Green alone gives 4 *
    // 255 / 7 = 145.7, stored as 145, and white gives 7 * 255 / 7 = 255.
    const Case cases[] = {
        {0xFFFF0000u, 9, 72},    // red: 2 * 255 / 7
        {0xFFFFFFFFu, 9, 255},   // white
        {0xFF00FF00u, 9, 145},   // green: 4 * 255 / 7
        {0xFF0000FFu, 9, 36},    // blue: 255 / 7
        {0x00FFFFFFu, 77, 77},   // alpha 0: (g + 2 g + 4 g) / 7 = g
        {0x80FFFFFFu, 0, 127},   // each channel 0 + (255 * 128 >> 8) = 127
        {0x80000000u, 200, 100}, // 200 + (-200 * 128 >> 8) = 100
    };
    for (const Case& c : cases) {
        // A new image per case keeps one case's write from reaching the next, and pixel (1, 1)
        // sits away from every edge.
        const auto image = newImageBS(3, 3);
        image->pixelAddress(1, 1)[0] = c.before;
        plotPixelClipped(*image, 1, 1, c.colour);
        // On failure, the colour is printed in hex next to the mismatch.
        EXPECT_EQ(image->pixelAddress(1, 1)[0], c.after) << std::hex << c.colour;
    }
}

TEST(PlotKernels, ColourPlots) {
    auto rgb = newImageBRGB(2, 2, 4, false);
    plotPixelClipped(*rgb, 0, 0, 0xFF102030u);
    // Memory order is blue, green, red, so 0xFF102030 stores 0x30, 0x20, 0x10.
    EXPECT_EQ(pixelBytes(*rgb, 0, 0), (Bytes{0x30, 0x20, 0x10}));
    // An alpha of 0 must leave the pixel byte for byte as it was.
    plotPixelClipped(*rgb, 0, 0, 0x00FFFFFFu);
    EXPECT_EQ(pixelBytes(*rgb, 0, 0), (Bytes{0x30, 0x20, 0x10}));
    // Below 255: d + a * (s - d) / 256 truncated toward zero.
    plotPixelClipped(*rgb, 1, 1, 0x80FF00FFu);
    // For red and blue, 0 + 128 * (255 - 0) / 256 = 127.5, truncated to 127. Green stays 0 because
    // source and destination are both 0.
    EXPECT_EQ(pixelBytes(*rgb, 1, 1), (Bytes{127, 0, 127}));

    auto argb = newImageBARGB(2, 2, true);
    plotPixelClipped(*argb, 1, 0, 0xFF405060u);
    // ARGB pixels store blue, green, red, then alpha, and an opaque plot sets alpha to 255.
    EXPECT_EQ(pixelBytes(*argb, 1, 0), (Bytes{0x60, 0x50, 0x40, 255}));
    plotPixelClipped(*argb, 1, 0, 0x00FFFFFFu);
    EXPECT_EQ(pixelBytes(*argb, 1, 0), (Bytes{0x60, 0x50, 0x40, 255}));
    // Translucent over transparent: the colour with its alpha.
    plotPixelClipped(*argb, 0, 1, 0x80102030u);
    EXPECT_EQ(pixelBytes(*argb, 0, 1), (Bytes{0x30, 0x20, 0x10, 0x80}));
}

TEST(PlotKernels, ClipAndOrigin) {
    auto image = newImageBRGB(6, 6, 4, false);
    image->setClipRect(Rect{1, 1, 3, 3});
    image->originX = 2;
    image->originY = -1;
    // Logical (-1, 2) is pixel (1, 1), the clip's first column and row: drawn.
    plotPixelClipped(*image, -1, 2, 0xFFFFFFFFu);
    EXPECT_EQ(pixelBytes(*image, 1, 1), (Bytes{255, 255, 255}));
    // One right of and one below the clip: nothing.
    plotPixelClipped(*image, 2, 2, 0xFFFFFFFFu);
    plotPixelClipped(*image, 0, 5, 0xFFFFFFFFu);
    EXPECT_EQ(pixelBytes(*image, 4, 1), (Bytes{0, 0, 0}));
    EXPECT_EQ(pixelBytes(*image, 2, 4), (Bytes{0, 0, 0}));
    // A clip rectangle reaching beyond the image never lets a plot outside it.
    image->setClipRect(Rect{-10, -10, 100, 100});
    image->originX = 0;
    image->originY = 0;
    // Each point is one step outside the 6 x 6 image on a different side, while the clip alone
    // would admit all of them.
    for (auto [x, y] : {std::pair{-1, 0}, {6, 0}, {0, -1}, {0, 6}}) {
        plotPixelClipped(*image, x, y, 0xFFFFFFFFu);
    }
    // Counts pixels whose first byte is non-zero. Only the white pixel plotted at (1, 1) earlier
    // may remain.
    int32_t lit = 0;
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            lit += image->pixelAddress(x, y)[0] != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 1);
    // Formats without a writer are left alone.
    auto indexed = newImageBI(2, 2);
    plotPixelClipped(*indexed, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(indexed->pixelAddress(0, 0)[0], 0);
}

TEST(PlotKernels, GreyAndOpaqueRowConversions) {
    const uint8_t grey[3] = {0, 128, 255};
    uint8_t rgb[9];
    // A row of three grey pixels becomes three RGB pixels, with the grey copied into each channel.
    convertGray8ToRgb24(rgb, 9, 3, 1, grey, 3);
    EXPECT_EQ(Bytes(rgb, rgb + 9), (Bytes{0, 0, 0, 128, 128, 128, 255, 255, 255}));
    uint8_t argb[12];
    convertGray8ToArgb32(argb, 12, 3, 1, grey, 3);
    // The middle ARGB pixel gets grey 128 in all three colour bytes and alpha 255.
    EXPECT_EQ(Bytes(argb + 4, argb + 8), (Bytes{128, 128, 128, 255}));
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[8] = {};
    // Each three-byte source pixel is copied and followed by an alpha of 255.
    rowsRgb24ToArgb32Opaque(out, 8, 2, 1, src, 6);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
    // Empty sizes write nothing.
    uint8_t keep[4] = {9, 9, 9, 9};
    // Here the width is 0, and in the next call the height is -1.
    convertGray8ToArgb32(keep, 4, 0, 1, grey, 3);
    rowsRgb24ToArgb32Opaque(keep, 4, 1, -1, src, 3);
    EXPECT_EQ(Bytes(keep, keep + 4), Bytes(4, 9));
}

TEST(PlotKernels, ColourFillOfArgbImages) {
    auto image = newImageBARGB(4, 3, true);
    // A fill with alpha 0 leaves (1, 1) at its starting zeros.
    fillColorArgb32(*image, FillJob(image.get(), 1, 1, 2, 2, 0x00FFFFFFu));
    EXPECT_EQ(pixelBytes(*image, 1, 1), (Bytes{0, 0, 0, 0}));
    // The job covers the 2 x 2 block from (1, 1), so (2, 2) is inside it and (3, 2) is just to its
    // right.
    fillColorArgb32(*image, FillJob(image.get(), 1, 1, 2, 2, 0xFF112233u));
    EXPECT_EQ(pixelBytes(*image, 2, 2), (Bytes{0x33, 0x22, 0x11, 0xFF}));
    EXPECT_EQ(pixelBytes(*image, 3, 2), (Bytes{0, 0, 0, 0}));
    // Translucent: the colour composited over each pixel.
    fillColorArgb32(*image, FillJob(image.get(), 0, 0, 4, 3, 0x80FFFFFFu));
    // The expected value for (2, 2) comes from compositing the same white over its earlier opaque
    // colour with compositeArgbOverArgb. The fill must therefore match that per-pixel routine
    // exactly.
    uint8_t expected[4] = {0x33, 0x22, 0x11, 0xFF};
    const uint8_t colour[4] = {0xFF, 0xFF, 0xFF, 0x80};
    compositeArgbOverArgb(expected, colour);
    EXPECT_EQ(pixelBytes(*image, 2, 2), Bytes(expected, expected + 4));
    // Pixel (0, 0) was still transparent, so it takes the colour with its own alpha, as the plot
    // does.
    EXPECT_EQ(pixelBytes(*image, 0, 0), (Bytes{0xFF, 0xFF, 0xFF, 0x80}));
}

TEST(PlotKernels, AddWeightedFillOfRgbImages) {
    auto image = newImageBRGB(2, 1, 4, false);
    // Every channel of both pixels starts at 0x10 = 16.
    std::fill(image->pixels, image->pixels + 6, uint8_t(0x10));
    // Channel 200 at alpha 128: 200 * 128 / 255 = 100, plus 16.
    fillAddWeightedRgb24(*image, FillJob(image.get(), 0, 0, 1, 1, 0x80C8C8C8u));
    EXPECT_EQ(pixelBytes(*image, 0, 0), (Bytes{116, 116, 116}));
    // At alpha 0 nothing is added.
    fillAddWeightedRgb24(*image, FillJob(image.get(), 1, 0, 1, 1, 0x00C8C8C8u));
    EXPECT_EQ(pixelBytes(*image, 1, 0), (Bytes{0x10, 0x10, 0x10}));
    // 240 is added at full weight: 116 + 240 = 356 and 16 + 240 = 256, both clamped to 255.
    fillAddWeightedRgb24(*image, FillJob(image.get(), 0, 0, 2, 1, 0xFFF0F0F0u));
    EXPECT_EQ(pixelBytes(*image, 0, 0), (Bytes{255, 255, 255}));
    EXPECT_EQ(pixelBytes(*image, 1, 0), (Bytes{255, 255, 255}));
}

TEST(PlotKernels, PaletteDrawOnlyWhenOpaque) {
    // Each entry is four bytes, so index 0 is red 10, green 20, blue 30, and index 1 is 40, 50,
    // 60.
    const uint8_t palette[8] = {10, 20, 30, 0, 40, 50, 60, 0}; // R, G, B, unused
    ImageMemoryHolder none;
    // These are 2 x 2 indices: row 0 holds 0, 1 and row 1 holds 1, 0.
    uint8_t indices[4] = {0, 1, 1, 0};
    ImageBI source(none, indices, 2, 2, 0, 0, 2, 1, palette, 2);
    auto dst = newImageBRGB(3, 2, 4, false);
    // At opacity 128 the blit draws nothing, so (0, 0) stays black.
    blitPaletteToRgb24(*dst, source, BlitJob(dst.get(), &source, 0, 0, 0, 0, 2, 2, 128));
    EXPECT_EQ(pixelBytes(*dst, 0, 0), (Bytes{0, 0, 0}));
    // This opaque blit is placed at destination column 1. The destination stores blue first, so
    // index 0 appears as 30, 20, 10.
    blitPaletteToRgb24(*dst, source, BlitJob(dst.get(), &source, 1, 0, 0, 0, 2, 2, 255));
    EXPECT_EQ(pixelBytes(*dst, 1, 0), (Bytes{30, 20, 10}));
    EXPECT_EQ(pixelBytes(*dst, 2, 0), (Bytes{60, 50, 40}));
    // Pixel (1, 1) takes index 1 from the first entry of the second index row.
    EXPECT_EQ(pixelBytes(*dst, 1, 1), (Bytes{60, 50, 40}));
    // Column 0 was covered only by the opacity-128 blit, so row 1 there stays black too.
    EXPECT_EQ(pixelBytes(*dst, 0, 1), (Bytes{0, 0, 0}));
}

} // namespace
