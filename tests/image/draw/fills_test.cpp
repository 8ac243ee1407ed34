// The drawing conventions (origins, clip, negative sizes), the colour fills, the plot, lines and
// single-pixel access.

#include "drawhelpers.h"
#include "image/draw.h"
#include "pixelkernels/drawclip.h"
#include "support/image/kernelforms.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using Pixels = std::vector<std::pair<int32_t, int32_t>>;

namespace {

// Lists every pixel of a w by h rectangle row by row, top row first, which is the order
// changedPixels reports them in, so the two vectors can be compared directly; a zero or negative
// size gives an empty list.
Pixels rectPixels(int32_t x0, int32_t y0, int32_t w, int32_t h) {
    Pixels out;
    for (int32_t y = y0; y < y0 + h; ++y) {
        for (int32_t x = x0; x < x0 + w; ++x) {
            out.emplace_back(x, y);
        }
    }
    return out;
}

// ---- Conventions ----------------------------------------------------------------------------

TEST(DrawConventions, TheOriginIsAddedOnceBeforeClipping) {
    // The 1 by 1 fill at (0, 0) with origin (10, 5) may change only pixel (10, 5), so the origin
    // is added exactly once, on 24- and 32-bit images alike.
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
        SCOPED_TRACE(imagetest::formatName(format));
        Bitmap image = makeSolid(format, 16, 8, {0, 0, 0, 0});
        image->originX = 10;
        image->originY = 5;
        const auto before = snapshot(*image);
        fillRect(image.get(), 0, 0, 1, 1, 0xFFFFFFFF);
        EXPECT_EQ(changedPixels(before, *image), (Pixels{{10, 5}}));
    }
}

// Negative sizes extend fills to the left and upward; image draws take them as empty.
TEST(DrawConventions, NegativeSizesExtendFillsButEmptyImageDraws) {
    using Fill = void (*)(ImageBitmap*, int32_t, int32_t, int32_t, int32_t, Argb);
    // The three fills share one signature, so one loop runs them all through the same
    // negative-size case.
    const std::pair<const char*, Fill> fills[] = {
        {"fillRect", fillRect}, {"clearRect", clearRect}, {"fillRectKeepAlpha", fillRectKeepAlpha}};
    for (const auto& [name, fill] : fills) {
        SCOPED_TRACE(name);
        Bitmap image = makeSolid(PixelFormatBARGB, 10, 10, {0, 0, 0, 0});
        const auto before = snapshot(*image);
        // Width -2 from x 5 covers columns 3 and 4, and height -3 from y 6 covers rows 3 to 5: the
        // rectangle ends just before the given corner, which gives rectPixels(3, 3, 2, 3).
        fill(image.get(), 5, 6, -2, -3, 0xFF102030);
        EXPECT_EQ(changedPixels(before, *image), rectPixels(3, 3, 2, 3));
    }
    Bitmap image = makeSolid(PixelFormatBRGB, 10, 10, {0, 0, 0});
    Bitmap source = makeSolid(PixelFormatBRGB, 10, 10, {9, 9, 9});
    const auto before = snapshot(*image);
    // A single negative size is enough; a width of -2 or a height of -3 each leave the image
    // untouched.
    drawImage(image.get(), source.get(), 5, 5, 5, 5, -2, 3);
    drawImage(image.get(), source.get(), 5, 5, 5, 5, 2, -3);
    EXPECT_EQ(snapshot(*image), before);
}

// Every draw call below gets alpha 0 and must leave each byte as it was, while clearRect stores
// the colour with its zero alpha.
TEST(DrawConventions, AnAlphaZeroColourDrawsNothingButClearStoresIt) {
    Bitmap image = makeSolid(PixelFormatBARGB, 4, 4, {1, 2, 3, 4});
    const auto before = snapshot(*image);
    fillRect(image.get(), 0, 0, 4, 4, 0x00FF0000);
    fillRectBlend(image.get(), 0, 0, 4, 4, 0x00FF0000, 1);
    fillRectKeepAlpha(image.get(), 0, 0, 4, 4, 0x00FF0000);
    drawLine(image.get(), 0, 0, 3, 3, 0x00FF0000);
    fillCircle(image.get(), 2, 2, 1, 0x00FF0000);
    EXPECT_EQ(snapshot(*image), before);
    clearRect(image.get(), 1, 1, 1, 1, 0x00FF0000);
    EXPECT_EQ(loadArgb(at(*image, 1, 1)), 0x00FF0000u);
}

TEST(DrawConventions, ClearRectStoresTheGreyOnEightBitImages) {
    // Each expected grey is (b + 4g + 2r) / 7, truncated, as getPixelGrey is checked below. Red
    // 255 gives 510 / 7 = 72, green 255 gives 1020 / 7 = 145 and mid grey gives 896 / 7 = 128.
    // Alpha 0 still stores 0, since clearRect does not blend.
    const std::pair<Argb, uint8_t> cases[] = {
        {0xFF808080, 128}, {0xFFFFFFFF, 255}, {0xFFFF0000, 72}, {0xFF00FF00, 145}, {0x00000000, 0}};
    for (const auto& [value, grey] : cases) {
        Bitmap image = makeSolid(PixelFormatBS, 3, 3, {7});
        clearRect(image.get(), 0, 0, 3, 3, value);
        EXPECT_EQ(*at(*image, 2, 2), grey) << std::hex << value;
    }
}

// The same checks run once per kernel form, so the portable and the hand-written kernels must
// round alike.
TEST(DrawConventions, TranslucentFillShiftsTowardMinusInfinityOnEveryKernelForm) {
    imagetest::forEachKernelForm([](imagetest::KernelForm) {
        Bitmap image = makeSolid(PixelFormatBRGB, 9, 2, {255, 255, 255});
        // Alpha 128 over white gives 255 + ((0 - 255) * 128 >> 8) = 255 - 128 = 127, because the
        // arithmetic shift of -32640 rounds down and not toward zero.
        fillRect(image.get(), 0, 0, 9, 2, 0x80000000);
        for (int32_t x = 0; x < 9; ++x) {
            EXPECT_EQ(pixel(*image, x, 1), (std::vector<uint8_t>{127, 127, 127}));
        }
        // Alpha 254 stops one short of the colour.
        fillRect(image.get(), 0, 0, 1, 1, 0xFE000000);
        // From 127 with alpha 254: 127 + (-127 * 254 >> 8) = 127 - 127 = 0.
        EXPECT_EQ(*at(*image, 0, 0), 0);
        Bitmap white = makeSolid(PixelFormatBRGB, 1, 1, {0, 0, 0});
        fillRect(white.get(), 0, 0, 1, 1, 0xFEFFFFFF);
        // Black under white at alpha 254 gives (255 * 254) >> 8 = 253.
        EXPECT_EQ(*at(*white, 0, 0), 253);
    });
}

// Rect{2, 3, 3, 2} is x, y, width and height, as the closing rectPixels call shows.
TEST(DrawConventions, TheClipRectangleBoundsEveryFill) {
    Bitmap image = makeSolid(PixelFormatBARGB, 8, 8, {0, 0, 0, 0});
    image->setClipRect(Rect{2, 3, 3, 2});
    const auto before = snapshot(*image);
    // The huge rectangle covers the whole image, so only the clip can limit the three fills.
    fillRect(image.get(), -100, -100, 1000, 1000, 0xFF112233);
    fillRectBlend(image.get(), -100, -100, 1000, 1000, 0xFF112233, 3);
    clearRect(image.get(), -100, -100, 1000, 1000, 0x44332211);
    EXPECT_EQ(changedPixels(before, *image), rectPixels(2, 3, 3, 2));
}

// ---- Fills --------------------------------------------------------------------------------

TEST(Fills, FillRectOnThirtyTwoBitImages) {
    // The initial alpha byte is 0, so pixel 1 is transparent when the second fill reaches it.
    Bitmap image = makeSolid(PixelFormatBARGB, 2, 1, {10, 20, 30, 0});
    fillRect(image.get(), 0, 0, 1, 1, 0xFF405060);
    EXPECT_EQ(loadArgb(at(*image, 0, 0)), 0xFF405060u);
    // Over a transparent pixel a translucent colour comes out as it is.
    fillRect(image.get(), 1, 0, 1, 1, 0x80405060);
    EXPECT_EQ(loadArgb(at(*image, 1, 0)), 0x80405060u);
}

// Modes are plain integers; each unhandled one, negative and large values included, must leave the
// random image bit for bit.
TEST(Fills, BlendModesOutsideTheServedSetDrawNothing) {
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
        for (int32_t mode : {13, 19, 21, -1, 1000}) {
            Bitmap image = makeRandom(format, 5, 5, 3);
            const auto before = snapshot(*image);
            fillRectBlend(image.get(), 0, 0, 5, 5, 0xFF808080, mode);
            EXPECT_EQ(snapshot(*image), before) << "mode " << mode;
        }
    }
}

// Mode 20 adds the colour scaled by its alpha: 0x10 + (200 * 128 >> 8) = 16 + 100 = 116 on each
// channel.
TEST(Fills, BlendModeTwentyAddsTheWeightedColour) {
    Bitmap image = makeSolid(PixelFormatBRGB, 1, 1, {0x10, 0x10, 0x10});
    fillRectBlend(image.get(), 0, 0, 1, 1, 0x80C8C8C8, 20);
    EXPECT_EQ(pixel(*image, 0, 0), (std::vector<uint8_t>{116, 116, 116}));
    // Mode 0 is the plain fill.
    Bitmap plain = makeSolid(PixelFormatBRGB, 1, 1, {255, 255, 255});
    // Mode 0 at alpha 128 over white must give the 127 of the plain fillRect traced above.
    fillRectBlend(plain.get(), 0, 0, 1, 1, 0x80000000, 0);
    EXPECT_EQ(pixel(*plain, 0, 0), (std::vector<uint8_t>{127, 127, 127}));
}

TEST(Fills, KeepAlphaNeverChangesTheAlphaByte) {
    for (Argb colour : {0xFF102030u, 0x80102030u}) {
        Bitmap image = makeSolid(PixelFormatBARGB, 2, 2, {200, 200, 200, 77});
        fillRectKeepAlpha(image.get(), 0, 0, 2, 2, colour);
        const uint8_t a = uint8_t(colour >> 24);
        // This is the same shift-based blend as fillRect. For a = 0x80, blue becomes 200 + ((48 -
        // 200) * 128 >> 8) = 124, and byte 3 stays 77 in both cases.
        const auto lerp = [a](int d, int k) { return uint8_t(d + (((k - d) * a) >> 8)); };
        const std::vector<uint8_t> expected =
            a == 255 ? std::vector<uint8_t>{0x30, 0x20, 0x10, 77}
                     : std::vector<uint8_t>{lerp(200, 0x30), lerp(200, 0x20), lerp(200, 0x10), 77};
        EXPECT_EQ(pixel(*image, 1, 1), expected);
    }
}

// None of these five calls serves the 8-bit grey format, though clearRect and plotPixel do write
// it.
TEST(Fills, UnservedFormatsAreLeftAlone) {
    Bitmap grey = makeRandom(PixelFormatBS, 4, 4, 9);
    const auto before = snapshot(*grey);
    fillRect(grey.get(), 0, 0, 4, 4, 0xFFFFFFFF);
    fillRectBlend(grey.get(), 0, 0, 4, 4, 0xFFFFFFFF, 2);
    fillRectKeepAlpha(grey.get(), 0, 0, 4, 4, 0xFFFFFFFF);
    drawLine(grey.get(), 0, 0, 3, 3, 0xFFFFFFFF);
    invertRect(grey.get(), 0, 0, 4, 4);
    EXPECT_EQ(snapshot(*grey), before);
}

// ---- Plot and lines -------------------------------------------------------------------------

TEST(Plot, BlendsOnePixelInsideTheClipOnly) {
    Bitmap image = makeSolid(PixelFormatBS, 4, 4, {100});
    image->setClipRect(Rect{1, 1, 2, 2});
    plotPixel(image.get(), 0, 0, 0xFFFFFFFF);
    // (3, 1) is inside the image but right of the clip, which spans columns 1 and 2, so like (0,
    // 0) it stays 100.
    plotPixel(image.get(), 3, 1, 0xFFFFFFFF);
    // Opaque red on a grey image stores its grey, 72, in place of the 100.
    plotPixel(image.get(), 1, 1, 0xFFFF0000);
    // Alpha 0 draws nothing, even inside the clip.
    plotPixel(image.get(), 2, 2, 0x00FFFFFF);
    EXPECT_EQ(*at(*image, 0, 0), 100);
    EXPECT_EQ(*at(*image, 3, 1), 100);
    EXPECT_EQ(*at(*image, 1, 1), 72);
    EXPECT_EQ(*at(*image, 2, 2), 100);
}

TEST(Lines, DrawTheirEndPointsAndAddAdditively) {
    Bitmap image = makeSolid(PixelFormatBRGB, 6, 6, {10, 10, 10});
    image->originX = 1;
    // With originX 1 the line from x 0 to 4 lands on columns 1 to 5, both end points included:
    // five pixels on row 0.
    drawLine(image.get(), 0, 0, 4, 0, 0xFF000000);
    EXPECT_EQ(changedPixels(snapshot(*makeSolid(PixelFormatBRGB, 6, 6, {10, 10, 10})), *image),
              rectPixels(1, 0, 5, 1));
    drawLineAdd(image.get(), 0, 2, 0, 2, 0xFF0A0A0A);
    EXPECT_EQ(pixel(*image, 1, 2), (std::vector<uint8_t>{10, 10, 10})); // a point is no line
    // A vertical line of two points adds 0x0A to each channel, giving 10 + 10 = 20 at image column
    // 1 because of the origin.
    drawLineAdd(image.get(), 0, 2, 0, 3, 0xFF0A0A0A);
    EXPECT_EQ(pixel(*image, 1, 3), (std::vector<uint8_t>{20, 20, 20}));
}

// ---- Single-pixel access ----------------------------------------------------------------------

TEST(PixelAccess, ReadsAreBoundedByTheImageAndWritesByTheClip) {
    // Each byte encodes its own position as x * 16 + y + c, so a read from the wrong pixel shows
    // up as a different value.
    Bitmap image = makeImage(PixelFormatBARGB, 12, 12, [](int32_t x, int32_t y, int32_t c) {
        return uint8_t(x * 16 + y + c);
    });
    image->originX = 5;
    image->originY = 5;
    EXPECT_EQ(readPixelArgb(image.get(), 0, 0), loadArgb(at(*image, 5, 5)));
    // With origin 5, an x of -6 reaches image column -1 and an x of 7 reaches column 12; both lie
    // outside the 12 by 12 image, so the reads give 0.
    EXPECT_EQ(readPixelArgb(image.get(), -6, 0), 0u);
    EXPECT_EQ(readPixelArgb(image.get(), 7, 0), 0u);
    // The clip covers image pixels (5, 5) to (6, 6), which are positions (0, 0) to (1, 1) once the
    // origin is added.
    image->setClipRect(Rect{5, 5, 2, 2});
    // Outside the clip but inside the image: read, not written.
    EXPECT_EQ(readPixelArgb(image.get(), 3, 3), loadArgb(at(*image, 8, 8)));
    const auto before = snapshot(*image);
    writePixelArgb(image.get(), 3, 3, 0x12345678);
    writePixelRgb(image.get(), 3, 3, 0x12345678);
    writePixelAlpha(image.get(), 3, 3, 9);
    EXPECT_EQ(snapshot(*image), before);
    // Position (1, 1) plus the origin is image pixel (6, 6), inside the clip, so this write lands.
    writePixelArgb(image.get(), 1, 1, 0x12345678);
    EXPECT_EQ(loadArgb(at(*image, 6, 6)), 0x12345678u);
    // writePixelRgb replaces the colour bytes and keeps the alpha 0x12 already stored; the 0xFF
    // given is ignored.
    writePixelRgb(image.get(), 1, 1, 0xFFAABBCC);
    EXPECT_EQ(loadArgb(at(*image, 6, 6)), 0x12AABBCCu);
    // setPixelAlpha clamps to 0..255: 300 stores 255 and -4 stores 0.
    setPixelAlpha(image.get(), 1, 1, 300);
    EXPECT_EQ(getPixelAlpha(image.get(), 1, 1), 255);
    setPixelAlpha(image.get(), 1, 1, -4);
    EXPECT_EQ(getPixelAlpha(image.get(), 1, 1), 0);
    // getPixelRgb returns the colour with a zero top byte, whatever alpha is stored.
    EXPECT_EQ(getPixelRgb(image.get(), 1, 1), 0x00AABBCCu);
}

TEST(PixelAccess, FormatsReadAndWriteTheirOwnWay) {
    Bitmap rgb = makeSolid(PixelFormatBRGB, 2, 2, {0x30, 0x20, 0x10});
    // A 24-bit pixel reads as opaque, with its bytes stored as blue, green, red.
    EXPECT_EQ(getPixel(rgb.get(), 1, 1), 0xFF102030u);
    EXPECT_EQ(getPixelAlpha(rgb.get(), 1, 1), 255);
    // Column 2 lies outside the 2 by 2 image, so the alpha read gives 0, not 255.
    EXPECT_EQ(getPixelAlpha(rgb.get(), 2, 1), 0);
    EXPECT_EQ(getPixelGrey(rgb.get(), 0, 0), (0x30 + 4 * 0x20 + 2 * 0x10) / 7);
    writePixelAlpha(rgb.get(), 0, 0, 0); // no alpha byte to set
    EXPECT_EQ(getPixel(rgb.get(), 0, 0), 0xFF102030u);

    Bitmap grey = makeSolid(PixelFormatBS, 2, 2, {90});
    // A grey byte of 90 (0x5A) reads as an opaque colour with three equal channels.
    EXPECT_EQ(getPixel(grey.get(), 0, 0), 0xFF5A5A5Au);
    EXPECT_EQ(getPixelGrey(grey.get(), 0, 0), 90);
    setPixel(grey.get(), 0, 0, 0xFFFF0000);
    EXPECT_EQ(*at(*grey, 0, 0), 72);
    setPixelRgb(grey.get(), 0, 0, 0xFFFFFFFF); // grey images take no colour write
    EXPECT_EQ(*at(*grey, 0, 0), 72);

    // A null image reads as zero, and a write to it returns without effect.
    EXPECT_EQ(readPixelArgb(nullptr, 0, 0), 0u);
    EXPECT_EQ(readPixelGrey(nullptr, 0, 0), 0);
    writePixelArgb(nullptr, 0, 0, 1);
}

// ---- Clip functions -------------------------------------------------------------------------

TEST(ClipFunctions, DrawRectMovesThePairedPositions) {
    Bitmap dst = makeSolid(PixelFormatBRGB, 10, 10, {0, 0, 0});
    Bitmap src = makeSolid(PixelFormatBRGB, 6, 6, {0, 0, 0});
    dst->setClipRect(Rect{2, 0, 8, 10});
    int32_t dx = 0, dy = 0, sx = 0, sy = 0, w = 5, h = 5;
    // clipDrawRect changes all six values in place. Here the clip moves dx from 0 to 2, sx moves
    // by the same 2, and the width shrinks from 5 to 3.
    ASSERT_TRUE(clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h));
    EXPECT_EQ((std::vector<int32_t>{dx, dy, sx, sy, w, h}),
              (std::vector<int32_t>{2, 0, 2, 0, 3, 5}));
    // The source's bounds move the destination; the destination clip had cut the width to 5.
    dx = 5, dy = 5, sx = -2, sy = 4, w = 6, h = 6;
    // sx -2 lies left of the source, so dx and sx both advance by 2 (dx 7, sx 0) and w drops to 4;
    // the destination's right edge at 10 then cuts it to 3. sy 4 in a 6-row source leaves 2 rows.
    ASSERT_TRUE(clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h));
    EXPECT_EQ((std::vector<int32_t>{dx, dy, sx, sy, w, h}),
              (std::vector<int32_t>{7, 5, 0, 4, 3, 2}));
}

TEST(ClipFunctions, StretchSkipsCountBothTheSourceAndTheClip) {
    Bitmap dst = makeSolid(PixelFormatBRGB, 20, 20, {0, 0, 0});
    Bitmap src = makeSolid(PixelFormatBRGB, 4, 4, {0, 0, 0});
    int32_t dx = 0, dy = 0, sx = -1, sy = 0, l = 0, t = 0, r = 0, b = 0;
    // Source columns -1 .. 4 on 12 destination columns: one source column outside each side
    // (2 destination columns each, rounded up).
    ASSERT_TRUE(clipStretchRect(*dst, *src, dx, dy, 12, 8, sx, sy, 6, 4, l, t, r, b));
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{2, 0, 2, 0}));
    // With a clip of 5 by 3, the 12 by 8 destination skips 12 - 5 = 7 columns at the right and 8 -
    // 3 = 5 rows at the bottom.
    dst->setClipRect(Rect{0, 0, 5, 3});
    dx = 0, dy = 0, sx = 0, sy = 0;
    ASSERT_TRUE(clipStretchRect(*dst, *src, dx, dy, 12, 8, sx, sy, 4, 4, l, t, r, b));
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{0, 0, 7, 5}));
    // A destination width of 0 leaves nothing to draw, so the call returns false.
    EXPECT_FALSE(clipStretchRect(*dst, *src, dx, dy, 0, 8, sx, sy, 4, 4, l, t, r, b));
}

} // namespace
