#include "image/draw.h"
#include "support/image/kernelforms.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using imagetest::CanaryImage;
using kelp::image::Argb;
using kelp::image::ImageBS;
using kelp::image::newImageBS;
using kelp::image::PixelFormatBARGB;
using kelp::image::PixelFormatBRGB;

// One pixel of each destination format painted with one coverage value.
struct Case {
    int32_t format;
    uint32_t before; // B, G, R (and A) of the destination pixel as an Argb value
    Argb colour;
    uint8_t coverage;
    uint32_t after;
};

uint32_t paintOne(int32_t format, uint32_t before, Argb colour, uint8_t coverage) {
    CanaryImage dst(format, 1, 1, 1);
    uint8_t* p = dst->pixelAddress(0, 0);
    p[0] = uint8_t(before);
    p[1] = uint8_t(before >> 8);
    p[2] = uint8_t(before >> 16);
    if (format == PixelFormatBARGB) {
        p[3] = uint8_t(before >> 24);
    }
    auto cov = newImageBS(1, 1);
    *cov->pixelAddress(0, 0) = coverage;
    kelp::image::drawGlyph(&dst.image(), 0, 0, 0, 0, 1, 1, colour, cov.get());
    return format == PixelFormatBARGB ? kelp::image::loadArgb(p)
                                      : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// The rows below are the portable glyph kernel's. With the MMX kernels allowed (what the player
// runs) an opaque colour at full coverage on a 24-bit image is written as it is instead.
TEST(GlyphPaintTest, CoverageArithmetic) {
    {
        imagetest::ScopedKernelForm mmx(imagetest::KernelForm::Mmx);
        EXPECT_EQ(paintOne(PixelFormatBRGB, 0x000000, 0xFFFFFFFF, 255), 0xFFFFFFu);
    }
    imagetest::ScopedKernelForm portable(imagetest::KernelForm::Portable);
    const Case cases[] = {
        // 24-bit, opaque colour: d + ((s - d) * v >> 8); full coverage of white on black is 254.
        {PixelFormatBRGB, 0x000000, 0xFFFFFFFF, 255, 0xFEFEFE},
        {PixelFormatBRGB, 0xFFFFFF, 0xFF000000, 255, 0x000000},
        {PixelFormatBRGB, 0x123456, 0xFFFFFFFF, 0, 0x123456},
        {PixelFormatBRGB, 0x000000, 0xFF804020, 128, 0x402010},
        {PixelFormatBRGB, 0xC8C8C8, 0xFF000000, 1, 0xC7C7C7}, // the shift floors
        // 24-bit, translucent: k = v * a / 255 first.
        {PixelFormatBRGB, 0x000000, 0x80FFFFFF, 255, 0x7F7F7F},
        {PixelFormatBRGB, 0x000000, 0x00FFFFFF, 255, 0x000000}, // alpha 0 draws nothing
        // 32-bit, opaque colour: full coverage replaces, with alpha 255.
        {PixelFormatBARGB, 0x00000000, 0xFFFFFFFF, 255, 0xFFFFFFFF},
        {PixelFormatBARGB, 0x40302010, 0xFFFFFFFF, 0, 0x40302010},
        {PixelFormatBARGB, 0x00000000, 0xFF204080, 128, 0x80204080},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paintOne(c.format, c.before, c.colour, c.coverage), c.after)
            << std::hex << "format " << c.format << " before " << c.before << " colour " << c.colour
            << " coverage " << int(c.coverage);
    }
}

TEST(GlyphPaintTest, ClipsToClipRectangleImageAndSource) {
    imagetest::TestRandom random(42);
    for (int round = 0; round < 200; ++round) {
        const int32_t format = round % 2 ? PixelFormatBARGB : PixelFormatBRGB;
        const int32_t w = random.range(1, 12);
        const int32_t h = random.range(1, 12);
        CanaryImage dst(format, w, h, round);
        dst->originX = random.range(-4, 4);
        dst->originY = random.range(-4, 4);
        // Clip rectangles may reach outside the image: painting must still stay inside.
        const Rect clip{random.range(-3, w), random.range(-3, h), random.range(-2, w + 4),
                        random.range(-2, h + 4)};
        dst->setClipRect(clip);
        auto glyph = newImageBS(random.range(0, 9), random.range(0, 9));
        for (int32_t y = 0; y < glyph->height; ++y) {
            for (int32_t x = 0; x < glyph->width; ++x) {
                *glyph->pixelAddress(x, y) = 255;
            }
        }
        glyph->originX = random.range(-3, 3);
        glyph->originY = random.range(-3, 3);
        auto before = dst->cloneBitmap();
        const int32_t penX = random.range(-8, 16);
        const int32_t penY = random.range(-8, 16);
        kelp::image::drawImageAt(&dst.image(), penX, penY, 0xFF000000 | random.next(),
                                 glyph.get());
        kelp::image::fillRect(&dst.image(), random.range(-8, 16), random.range(-8, 16),
                              random.range(-9, 9), random.range(-9, 9), 0xFF000000 | random.next());
        const int32_t bpp = format == PixelFormatBRGB ? 3 : 4;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool inClip = x >= clip.x && x < clip.x + clip.width && y >= clip.y &&
                                    y < clip.y + clip.height;
                if (!inClip) {
                    ASSERT_EQ(0, std::memcmp(before->pixelAddress(x, y), dst->pixelAddress(x, y),
                                             size_t(bpp)))
                        << "pixel " << x << "," << y << " outside the clip changed";
                }
            }
        }
        ASSERT_TRUE(dst.canariesIntact());
    }
}

TEST(GlyphPaintTest, GlyphOriginMeetsThePen) {
    imagetest::ScopedKernelForm portable(imagetest::KernelForm::Portable);
    CanaryImage dst(PixelFormatBRGB, 10, 10, 3);
    for (int32_t y = 0; y < 10; ++y) {
        std::fill_n(dst->pixelAddress(0, y), 30, uint8_t(0));
    }
    dst->originX = 1; // logical (0, 0) is pixel (1, 0)
    auto glyph = newImageBS(2, 1);
    *glyph->pixelAddress(0, 0) = 255;
    *glyph->pixelAddress(1, 0) = 128;
    glyph->originX = -3; // the glyph's first pixel is 3 right of the pen
    glyph->originY = 2;  // and 2 above it
    kelp::image::drawImageAt(&dst.image(), 2, 5, 0xFFFFFFFF, glyph.get());
    EXPECT_EQ(dst->pixelAddress(6, 3)[0], 254);
    EXPECT_EQ(dst->pixelAddress(7, 3)[0], 127);
    EXPECT_EQ(dst->pixelAddress(5, 3)[0], 0);
    EXPECT_EQ(dst->pixelAddress(6, 4)[0], 0);
}

TEST(GlyphPaintTest, BarsBlendLikeColourFills) {
    CanaryImage rgb(PixelFormatBRGB, 3, 1, 1);
    std::fill_n(rgb->pixelAddress(0, 0), 9, uint8_t(255));
    kelp::image::fillRect(&rgb.image(), 0, 0, 1, 1, 0x80000000); // 255 + (-255 * 128 >> 8)
    kelp::image::fillRect(&rgb.image(), 2, 0, -1, 1, 0xFF102030); // extends to the left
    EXPECT_EQ(rgb->pixelAddress(0, 0)[0], 127);
    EXPECT_EQ(rgb->pixelAddress(1, 0)[0], 0x30);
    EXPECT_EQ(rgb->pixelAddress(1, 0)[2], 0x10);
    EXPECT_EQ(rgb->pixelAddress(2, 0)[0], 255);
}

} // namespace
