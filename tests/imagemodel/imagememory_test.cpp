/*
 * Checks pixelRowsMayOverlap, which decides whether two surfaces can share any byte. Each surface
 * is given as a first-row pointer, a signed pitch and a height. Every case is built from offsets
 * into one 4096-byte buffer, so the pointers can be compared. Each case is asked in both argument
 * orders, so the answer must not depend on which surface comes first. A negative pitch makes a
 * bottom-up surface whose later rows lie at lower addresses.
 */
#include "imagemodel/imagememory.h"

#include <gtest/gtest.h>
#include <vector>

using kelp::image::pixelRowsMayOverlap;

// Surfaces inside one buffer: top-down and bottom-up rows, the same memory, neighbours that
// only touch, one surface's rows interleaved with another's, and a single row.
TEST(PixelRowsMayOverlap, SurfacesInOneBuffer) {
    std::vector<uint8_t> buffer(4096);
    uint8_t* base = buffer.data();
    struct Surface {
        int32_t offset, pitch, height;
    };
    struct Case {
        const char* name;
        Surface a, b;
        bool overlap;
    };
    // Bottom-up a at 576 with pitch -64 and 10 rows has rows starting at 576, 512, ... 0, so it
    // covers bytes 0..639. b at 640 therefore only touches it, while b at 639 shares one byte.
    const Case cases[] = {
        {"the same rows", {0, 64, 10}, {0, 64, 10}, true},
        {"disjoint", {0, 64, 10}, {1024, 64, 10}, false},
        {"touching: a ends where b begins", {0, 64, 10}, {640, 64, 10}, false},
        {"b begins inside a's last row", {0, 64, 10}, {639, 64, 10}, true},
        {"bottom-up a over the rows of top-down b", {576, -64, 10}, {0, 64, 10}, true},
        {"bottom-up a ending where b begins", {576, -64, 10}, {640, 64, 2}, false},
        {"bottom-up b reaching into a", {0, 64, 4}, {900, -64, 12}, true},
        {"every other row of one buffer", {0, 128, 8}, {64, 128, 8}, true},
        {"one row each, apart", {0, 32, 1}, {32, 32, 1}, false},
        {"height zero counts one row", {0, 32, 0}, {16, 32, 0}, true},
    };
    for (const Case& c : cases) {
        const bool forward = pixelRowsMayOverlap(base + c.a.offset, c.a.pitch, c.a.height,
                                                 base + c.b.offset, c.b.pitch, c.b.height);
        const bool backward = pixelRowsMayOverlap(base + c.b.offset, c.b.pitch, c.b.height,
                                                  base + c.a.offset, c.a.pitch, c.a.height);
        EXPECT_EQ(forward, c.overlap) << c.name;
        EXPECT_EQ(backward, c.overlap) << c.name;
    }
}
