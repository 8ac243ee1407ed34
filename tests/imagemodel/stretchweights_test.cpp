/*
 * Tests StretchWeights and the row stretchers that read its tables. A table holds one 16.16
 * fixed-point source position for each destination pixel in [begin, end). It is built from a
 * destination position and size, a source position and size, and a source range [srcMin, srcMax)
 * that the entries are held within. In each entry the high 16 bits pick a source pixel, and the
 * low 16 bits weight a blend toward the next pixel.
 */
#include "imagemodel/stretchweights.h"
#include "support/image/testimages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace kelp::image;

namespace {

std::vector<int32_t> entries(const StretchWeights& w) {
    return std::vector<int32_t>(w.data(), w.data() + w.size());
}

TEST(StretchWeights, TwoPixelsOntoFour) {
    StretchWeights w(0, 4, 0, 2, 0, 4, 0, 2);
    ASSERT_FALSE(w.empty());
    // The entries agree with mapping pixel centres at half scale: destination pixel 1 maps to 1.5
    // / 2 - 0.5 = 0.25, or 16384. Pixels 0 and 3 fall outside and are held at 0 and at source
    // pixel 1.
    EXPECT_EQ(entries(w), (std::vector<int32_t>{0, 16384, 49152, 65536}));
}

TEST(StretchWeights, RangeStartsAtBegin) {
    // Destination pixels 2..5 of a 1:1 mapping shifted by 10.5 source pixels.
    StretchWeights w(0, 8, 10.5, 8, 2, 6, 0, 100);
    ASSERT_EQ(w.size(), 4);
    EXPECT_EQ(w.begin(), 2);
    // Destination pixel 2 has its centre at 2.5; shifted by 10.5 and taken back half a pixel, it
    // lands at 12.5.
    EXPECT_EQ(w.at(2), 12 * 65536 + 32768);
    EXPECT_EQ(w.at(5), 15 * 65536 + 32768);
}

TEST(StretchWeights, EmptyTables) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double dstSize, srcSize;
        int32_t begin, end, srcMin, srcMax;
    };
    const Case cases[] = {
        {0.5, 2, 0, 4, 0, 2}, {4, 0.5, 0, 4, 0, 2}, {nan, 2, 0, 4, 0, 2}, {4, nan, 0, 4, 0, 2},
        {4, 2, 4, 4, 0, 2},   {4, 2, 5, 4, 0, 2},   {4, 2, 0, 4, 2, 2},   {4, 2, 0, 4, 3, 2},
    };
    for (const Case& c : cases) {
        StretchWeights w(0, c.dstSize, 0, c.srcSize, c.begin, c.end, c.srcMin, c.srcMax);
        EXPECT_TRUE(w.empty());
        EXPECT_EQ(w.size(), 0);
    }
    StretchWeights rebuilt(0, 4, 0, 2, 0, 4, 0, 2);
    // Rebuilding with unusable sizes empties a table that had entries.
    rebuilt.build(0, 0.5, 0, 2, 0, 4, 0, 2);
    EXPECT_TRUE(rebuilt.empty());
}

TEST(StretchWeights, ExtremePositionsAreHeldAtTheEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double dstPos, srcPos;
        int32_t expected; // every entry
    };
    const Case cases[] = {
        {nan, 0, 3 * 65536},   {0, nan, 3 * 65536},  {1e300, 0, 3 * 65536},
        {0, 1e300, 9 * 65536}, {-inf, 0, 9 * 65536}, {0, -1e18, 3 * 65536},
    };
    for (const Case& c : cases) {
        StretchWeights w(c.dstPos, 10, c.srcPos, 10, 0, 5, 3, 10);
        ASSERT_EQ(w.size(), 5);
        for (int32_t v : entries(w)) {
            EXPECT_EQ(v, c.expected) << c.dstPos << " " << c.srcPos;
        }
    }
    // Source ranges beyond what 16.16 can hold stay inside int32.
    StretchWeights far(0, 1, 0, 1, 0, 1, -100000, 100000);
    EXPECT_EQ(far.at(0), 0);
    StretchWeights high(0, 1, 1e9, 1, 0, 1, 0, 100000);
    // 99999 * 65536 exceeds INT32_MAX, so the entry saturates instead of wrapping.
    EXPECT_EQ(high.at(0), INT32_MAX);
}

TEST(StretchRows, WeightZeroIsTheSourcePixelItself) {
    // The source's last pixel sits right before a guard page: weight 0 must not read past it.
    for (int32_t bytes : {1, 3, 4}) {
        SCOPED_TRACE(bytes);
        imagetest::GuardedBuffer src(size_t(3 * bytes));
        for (int32_t i = 0; i < 3 * bytes; ++i) {
            src.data()[i] = uint8_t(40 * i + 7);
        }
        // All weights are zero, and the table picks source pixels 2, 0 and 1, so the last pixel
        // next to the guard page is read on its own.
        const int32_t table[] = {2 << 16, 0, 1 << 16};
        std::vector<uint8_t> out(size_t(3 * bytes), 0);
        if (bytes == 1) {
            stretchRowWeightedGray(out.data(), 3, src.data(), table);
        } else if (bytes == 3) {
            stretchRowWeighted(out.data(), 3, src.data(), table);
        } else {
            stretchRowWeighted2(out.data(), 3, src.data(), table);
        }
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t j = table[i] >> 16;
            for (int32_t c = 0; c < bytes; ++c) {
                EXPECT_EQ(out[size_t(i * bytes + c)], src.data()[j * bytes + c]);
            }
        }
    }
}

TEST(StretchRows, InterpolationShiftsArithmetically) {
    const uint8_t src[8] = {200, 0, 100, 255, 100, 255, 0, 0}; // two 32-bit pixels
    const int32_t table[] = {32768, 1, 65535};
    uint8_t out[12];
    stretchRowWeighted2(out, 3, src, table);
    // 200 -> 100: 200 + ((-100 * f) >> 16)
    EXPECT_EQ(out[0], 150);
    EXPECT_EQ(out[4], 199); // f = 1 rounds toward minus infinity
    // f = 65535 gives (-100 * 65535) >> 16 = -100, so the pixel reaches exactly 100.
    EXPECT_EQ(out[8], 100);
    // 0 -> 255 and alpha 255 -> 0 are treated alike
    EXPECT_EQ(out[1], 127);
    // Alpha 255 - 128 = 127 matches the colour channel, 0 + 127: the arithmetic shift rounds both
    // down.
    EXPECT_EQ(out[3], 127);
    uint8_t gray[3];
    const uint8_t g[2] = {10, 20};
    const int32_t half[] = {32768, 0, 65536 - 6554};
    stretchRowWeightedGray(gray, 2, g, half);
    // Halfway between 10 and 20 gives 10 + (10 * 32768 >> 16) = 15.
    EXPECT_EQ(gray[0], 15);
    EXPECT_EQ(gray[1], 10);
}

} // namespace
