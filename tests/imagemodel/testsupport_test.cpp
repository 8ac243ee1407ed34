// Checks of the shared image test helpers themselves: a helper that misses a fault would let
// every kernel test pass silently.
#include "support/image/testimages.h"

#include <gtest/gtest.h>

using namespace kelp::image;

namespace {

// Each of the four bytes just outside the image is bumped and restored in turn, so a single
// changed byte must be noticed, in both row orders.
TEST(CanaryImage, NoticesWritesJustOutsideTheImage) {
    for (bool bottomUp : {false, true}) {
        imagetest::CanaryImage canary(PixelFormatBRGB, 5, 4, 1, bottomUp);
        EXPECT_TRUE(canary.canariesIntact());
        ImageBitmap& image = canary.image();
        uint8_t* outside[] = {
            image.pixelAddress(5, 0),  // right of row 0
            image.pixelAddress(-1, 0), // left of row 0
            image.pixelAddress(0, -1), // above
            image.pixelAddress(4, 4),  // below
        };
        for (uint8_t* p : outside) {
            const uint8_t saved = *p;
            *p = uint8_t(saved + 1);
            EXPECT_FALSE(canary.canariesIntact());
            *p = saved;
        }
        // Writing every pixel byte is fine.
        for (int32_t y = 0; y < image.height; ++y) {
            // 15 bytes is the whole row of 5 pixels at 3 bytes each.
            std::fill_n(image.pixelAddress(0, y), 15, 0xEE);
        }
        EXPECT_TRUE(canary.canariesIntact());
    }
}

TEST(RandomImages, AreDeterministic) {
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB, PixelFormatBI, PixelFormatBS}) {
        auto a = imagetest::makeRandomImage(format, 13, 7, 42);
        // b passes an extra argument, true only for BRGB, that must not change the pixels; c's
        // different seed must change them.
        auto b = imagetest::makeRandomImage(format, 13, 7, 42, format == PixelFormatBRGB);
        auto c = imagetest::makeRandomImage(format, 13, 7, 43);
        EXPECT_TRUE(imagetest::pixelsEqual(*a, *b));
        EXPECT_FALSE(imagetest::pixelsEqual(*a, *c));
    }
    const auto s1 = imagetest::makeRandomSpanBlock(20, 5, true, 9);
    const auto s2 = imagetest::makeRandomSpanBlock(20, 5, true, 9);
    EXPECT_EQ(s1.data, s2.data);
    // The decoded pixels of a 20 x 5 block are 100 entries.
    EXPECT_EQ(s1.decoded.size(), 100u);
}

TEST(GuardedImageDeathTest, ReadingPastTheLastPixelFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    imagetest::GuardedImage guarded(PixelFormatBARGB, 3, 2, 5);
    const uint8_t* last = guarded.image->pixelAddress(2, 1);
    // Each pixel is 4 bytes, so byte 3 of pixel (2, 1) is the image's last byte, and byte 4 lies
    // on the guard page.
    volatile uint8_t sink = last[3]; // the last byte is readable
    (void)sink;
    EXPECT_DEATH(
        {
            volatile uint8_t v = last[4];
            (void)v;
        },
        "");
    // Guard::Before puts the protected page ahead of the buffer, so index -1 must fault.
    imagetest::GuardedBuffer before(10, imagetest::GuardedBuffer::Guard::Before);
    before.data()[0] = 1;
    EXPECT_DEATH(
        {
            volatile uint8_t v = before.data()[-1];
            (void)v;
        },
        "");
}

} // namespace
