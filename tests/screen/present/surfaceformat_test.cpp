/*
 * Checks pixel-format conversion and stretching between surface layouts. convertSurfaceRect copies
 * a rectangle from one format to another with independent pitches. Unsupported format pairs leave
 * the destination untouched. stretchSurfaceRect resamples between areas by mixing neighbouring
 * pixels with the lerp helpers, which are also tested alone. Helpers pack values little-endian
 * into byte buffers pre-filled with 0xAB, so bytes the code did not write show as 0xAB.
 */
#include "screen/surfaceformat.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using kelp::screen2d::convertSurfaceRect;
using kelp::screen2d::lerpChannel;
using kelp::screen2d::lerpRgb565;
using kelp::screen2d::lerpXrgb1555;
using kelp::screen2d::lerpXrgb4444;
using kelp::screen2d::StretchArea;
using kelp::screen2d::stretchSurfaceRect;
using kelp::screen2d::SurfaceFormat;
using kelp::screen2d::surfaceFormatBytes;
using F = SurfaceFormat;

// Writes the low n bytes of v, least significant byte first, matching how get reads them back.
void put(uint8_t* p, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}
uint32_t get(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
    }
    return v;
}

// Converts one pixel; the destination starts filled with 0xAB bytes.
uint32_t convertOne(F dst, F src, uint32_t value) {
    std::array<uint8_t, 4> s{};
    std::array<uint8_t, 4> d{0xAB, 0xAB, 0xAB, 0xAB};
    put(s.data(), surfaceFormatBytes(src), value);
    convertSurfaceRect(d.data(), 4, dst, 0, 0, 1, 1, s.data(), 4, src, 0, 0);
    // When a destination format reports zero bytes, all four bytes are read, so an untouched
    // buffer reads back as 0xABABABAB.
    return get(d.data(), surfaceFormatBytes(dst) == 0 ? 4 : surfaceFormatBytes(dst));
}

struct PixelCase {
    F dst;
    F src;
    uint32_t in;
    uint32_t out;
};

TEST(SurfaceFormatConvert, PixelTable) {
    // Expansions floor channel * max / srcMax, and reductions drop low bits. For example, Xrgb1555
    // green 1 becomes 8-bit 8, then 6-bit 8 >> 2 = 2. Rgb565 green 1 becomes 4, and 4 >> 3 = 0 in
    // five bits. For 10 bits, 128 * 1023 / 255 = 513.5 gives 513. Alpha is cut the same way: 0x80
    // keeps the one-bit alpha set, while 0x7f clears it.
    const PixelCase cases[] = {
        // 16-bit layouts go through the floored 8-bit expansion.
        {F::Rgb565, F::Xrgb1555, 0x7fff, 0xffff},
        {F::Rgb565, F::Xrgb1555, 1u << 5, 2u << 5},
        {F::Xrgb1555, F::Rgb565, 1u << 5, 0},
        {F::Xrgb1555, F::Rgb565, 2u << 5, 1u << 5},
        {F::Xrgb1555, F::Rgb565, 63u << 5, 31u << 5},
        // 5-bit 4 expands to 32 (floored product, not bit replication).
        {F::Rgb888, F::Xrgb1555, 4, 32},
        {F::Rgb888, F::Xrgb1555, 15u | 16u << 5 | 1u << 10, 123u | 131u << 8 | 8u << 16},
        {F::Rgb888, F::Rgb565, 20u << 5 | 21u, 80u << 8 | 172u},
        // 10-bit channels and the implied alpha of a source without one.
        {F::Argb2101010, F::Rgb888, 128, 513u | 3u << 30},
        {F::Argb2101010, F::Rgb888, 1u << 8, 4u << 10 | 3u << 30},
        {F::Argb2101010, F::Rgb888, 254u << 16, 1018u << 20 | 3u << 30},
        {F::Argb2101010, F::Rgb888, 0xffffff, 0xffffffff},
        {F::Argb2101010, F::Xrgb1555, 1, 8u * 1023 / 255 | 3u << 30},
        // Straight alpha into the small alpha fields.
        {F::Argb1555, F::Argb8888, 0x80000000, 0x8000},
        {F::Argb1555, F::Argb8888, 0x7f000000, 0x0000},
        {F::Argb4444, F::Argb8888, 0x80000000, 0x8000},
        {F::Argb4444, F::Argb8888, 0x7f000000, 0x7000},
        {F::Argb2101010, F::Argb8888, 0x80000000, 2u << 30},
        {F::Argb2101010, F::Argb8888, 0x7f000000, 1u << 30},
        {F::Argb8888, F::Rgb888, 0x123456, 0xff123456},
        // Unused bits: cleared by conversions, kept by copies.
        {F::Xrgb8888, F::Argb8888, 0x80123456, 0x00123456},
        {F::Xrgb8888, F::Xrgb8888, 0x80123456, 0x80123456},
        {F::Argb1555, F::Xrgb1555, 0x8000, 0x8000},
        {F::Argb1555, F::Xrgb1555, 0x0000, 0x8000},
        {F::Xrgb1555, F::Xrgb1555, 0x8000, 0x8000},
        {F::Rgb888, F::Xrgb1555, 0x8000, 0},
        {F::Argb4444, F::Xrgb4444, 0x5888, 0xf888},
        {F::Xrgb4444, F::Xrgb4444, 0x5888, 0x5888},
        {F::Rgb888, F::Xrgb4444, 0x0f81, 0xff8811},
        {F::Xrgb4444, F::Argb8888, 0xff8f4f1f, 0x0841},
        {F::Rgb565, F::Rgb888, 0xffffff, 0xffff},
        {F::Xrgb8888, F::Rgb565, 0xffff, 0x00ffffff},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(convertOne(c.dst, c.src, c.in), c.out)
            << "dst " << int(c.dst) << " src " << int(c.src) << " in 0x" << std::hex << c.in;
    }
}

TEST(SurfaceFormatConvert, UnsupportedPairsWriteNothing) {
    const int32_t badDst[] = {0, 8, 11, -1};
    // Each listed value, as a destination fed from Rgb888 or as a source into Xrgb8888, is
    // expected to leave the sentinel in place.
    const int32_t badSrc[] = {0, 5, 7, 8, 10, 11};
    for (int32_t d : badDst) {
        EXPECT_EQ(convertOne(F(d), F::Rgb888, 0xffffff), 0xABABABABu) << d;
    }
    for (int32_t s : badSrc) {
        EXPECT_EQ(convertOne(F::Xrgb8888, F(s), 0xffff), 0xABABABABu) << s;
    }
}

TEST(SurfaceFormatConvert, EveryCellConvertsWhiteAndBlack) {
    // All 54 cells: white reaches full colour fields, black zero, in the right byte count.
    const F dsts[] = {F::Rgb888, F::Xrgb8888,    F::Argb8888, F::Xrgb1555, F::Argb1555,
                      F::Rgb565, F::Argb2101010, F::Xrgb4444, F::Argb4444};
    // Only these six formats serve as sources, giving 6 x 9 = 54 cells. colourMask must stay in
    // the same order as dsts, because the loop indexes both with i and uses only the mask.
    const std::pair<F, uint32_t> whites[] = {{F::Rgb888, 0xffffff},     {F::Xrgb8888, 0xffffff},
                                             {F::Argb8888, 0xffffffff}, {F::Xrgb1555, 0x7fff},
                                             {F::Rgb565, 0xffff},       {F::Xrgb4444, 0x0fff}};
    const std::pair<F, uint32_t> colourMask[] = {
        {F::Rgb888, 0xffffff},        {F::Xrgb8888, 0xffffff}, {F::Argb8888, 0xffffff},
        {F::Xrgb1555, 0x7fff},        {F::Argb1555, 0x7fff},   {F::Rgb565, 0xffff},
        {F::Argb2101010, 0x3fffffff}, {F::Xrgb4444, 0x0fff},   {F::Argb4444, 0x0fff}};
    int cells = 0;
    for (const auto& [src, white] : whites) {
        for (std::size_t i = 0; i < std::size(dsts); ++i) {
            const uint32_t mask = colourMask[i].second;
            // The masks drop alpha and unused bits, so white must set every colour bit and black
            // must clear them all, whatever the alpha field holds.
            EXPECT_EQ(convertOne(dsts[i], src, white) & mask, mask)
                << int(dsts[i]) << "<-" << int(src);
            EXPECT_EQ(convertOne(dsts[i], src, 0) & mask, 0u) << int(dsts[i]) << "<-" << int(src);
            ++cells;
        }
    }
    EXPECT_EQ(cells, 54);
}

TEST(SurfaceFormatConvert, RectanglesWithPitchesAndBottomUpSource) {
    // 3x2 source of 16-bit pixels, rows padded; copied bottom-up into a 24-bit destination.
    const int32_t srcPitch = 8;
    std::vector<uint8_t> src(2 * srcPitch, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Each source pixel holds blue x + 1 and red y. The two bytes after each row's three
            // pixels keep 0xEE as padding.
            put(&src[y * srcPitch + x * 2], 2,
                uint32_t(x + 1) | uint32_t(y) << 10); // blue x+1, red y
        }
    }
    const int32_t dstPitch = 16;
    std::vector<uint8_t> dst(3 * dstPitch, 0);
    // Source seen bottom-up: pixel (0,0) is the last row, pitch negative.
    convertSurfaceRect(dst.data(), dstPitch, F::Rgb888, 1, 1, 2, 2, src.data() + srcPitch,
                       -srcPitch, F::Xrgb1555, 1, 0);
    EXPECT_EQ(get(&dst[1 * dstPitch + 3], 3), uint32_t(2 * 255 / 31) | uint32_t(255 / 31) << 16);
    EXPECT_EQ(get(&dst[1 * dstPitch + 6], 3), uint32_t(3 * 255 / 31) | uint32_t(255 / 31) << 16);
    EXPECT_EQ(get(&dst[2 * dstPitch + 3], 3), uint32_t(2 * 255 / 31));
    EXPECT_EQ(get(&dst[2 * dstPitch + 6], 3), uint32_t(3 * 255 / 31));
    // Nothing outside the rectangle was touched.
    int touched = 0;
    for (uint8_t b : dst) {
        touched += b != 0;
    }
    EXPECT_EQ(touched, 6); // blue and red of the first row, blue of the second
    std::vector<uint8_t> before = dst;
    // A zero width and a negative height are both expected to write nothing.
    convertSurfaceRect(dst.data(), dstPitch, F::Rgb888, 0, 0, 0, 2, src.data(), srcPitch,
                       F::Xrgb1555, 0, 0);
    convertSurfaceRect(dst.data(), dstPitch, F::Rgb888, 0, 0, 2, -1, src.data(), srcPitch,
                       F::Xrgb1555, 0, 0);
    EXPECT_EQ(dst, before);
}

TEST(SurfaceFormatStretch, LerpValues) {
    // The mix floors its result toward the lower value in both directions. With t = 1/65536, 255
    // toward 0 gives 254. With t = 0x8000, halfway between 0 and 255 is 127.5, which becomes 127
    // either way.
    EXPECT_EQ(lerpChannel(255, 0, 1), 254);
    EXPECT_EQ(lerpChannel(0, 255, 0xffff), 254);
    EXPECT_EQ(lerpChannel(255, 0, 0xffff), 0);
    EXPECT_EQ(lerpChannel(0, 255, 0x8000), 127);
    EXPECT_EQ(lerpChannel(255, 0, 0x8000), 127);
    EXPECT_EQ(lerpXrgb1555(31u << 10, 0, 0x8000), 15u << 10);
    EXPECT_EQ(lerpXrgb1555(0, 31u << 10, 0x8000), 15u << 10);
    // Mixing returns 0 in the Xrgb1555 unused bit even when both inputs set it.
    EXPECT_EQ(lerpXrgb1555(0x8000, 0x8000, 0x8000), 0u); // unused bit comes out 0
    EXPECT_EQ(lerpRgb565(63u << 5, 0, 0x8000), 31u << 5);
    EXPECT_EQ(lerpXrgb4444(0xf000, 0xf00f, 0x8000), 0x0007u);
}

// Stretches a 1-row 24-bit source of width srcW into dstW pixels of one row.
std::vector<uint32_t> stretchRow(const std::vector<uint32_t>& srcRow, int32_t dstW,
                                 F dst = F::Rgb888, F src = F::Rgb888) {
    const int sb = surfaceFormatBytes(src);
    const int db = surfaceFormatBytes(dst);
    std::vector<uint8_t> s(srcRow.size() * sb);
    for (std::size_t i = 0; i < srcRow.size(); ++i) {
        put(&s[i * sb], sb, srcRow[i]);
    }
    std::vector<uint8_t> d(std::size_t(dstW) * db, 0xAB);
    const int32_t sw = int32_t(srcRow.size());
    // Both areas cover the whole single row, and the pitches are the row widths in bytes.
    stretchSurfaceRect(d.data(), dstW * db, dst, {0, 0, double(dstW), 1, 0, 0, dstW, 1}, s.data(),
                       sw * sb, src, {0, 0, double(sw), 1, 0, 0, sw, 1});
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < dstW; ++i) {
        out.push_back(get(&d[std::size_t(i) * db], db));
    }
    return out;
}

TEST(SurfaceFormatStretch, DoublingAndHalvingPositions) {
    // Blue channel = 64 * index makes the 16.16 positions visible: entries 0, .25, .75, ... 3.
    const std::vector<uint32_t> src = {0, 64, 128, 192};
    // The results match sampling at (i + 0.5) * srcW / dstW - 0.5, clamped to the row. When
    // doubling, pixel 1 samples 0.25, giving 16, and pixel 7 samples 3.25, clamped to 3, giving
    // 192. When halving, 0.5 gives 32 and 2.5 gives 160.
    EXPECT_EQ(stretchRow(src, 8), (std::vector<uint32_t>{0, 16, 48, 80, 112, 144, 176, 192}));
    EXPECT_EQ(stretchRow(src, 2), (std::vector<uint32_t>{32, 160}));
    // Equal sizes: exactly the conversion, unused bits of a same-layout copy kept.
    EXPECT_EQ(stretchRow({0xff000001, 0x80000002}, 2, F::Xrgb8888, F::Xrgb8888),
              (std::vector<uint32_t>{0xff000001, 0x80000002}));
    EXPECT_EQ(stretchRow({0x8000, 0x7fff}, 2, F::Xrgb1555, F::Xrgb1555),
              (std::vector<uint32_t>{0x8000, 0x7fff}));
}

TEST(SurfaceFormatStretch, AlphaAndSixteenBitMixes) {
    // Halving mixes pairs evenly.
    EXPECT_EQ(stretchRow({0xff000000, 0x00000000}, 1, F::Argb8888, F::Argb8888),
              (std::vector<uint32_t>{0x7f000000}));
    // The mixed alpha 0x7f falls below the 0x80 needed to set the one-bit alpha.
    EXPECT_EQ(stretchRow({0xff000000, 0x00000000}, 1, F::Argb1555, F::Argb8888),
              (std::vector<uint32_t>{0x0000}));
    EXPECT_EQ(stretchRow({0xff0000ff, 0xff0000ff}, 1, F::Xrgb8888, F::Argb8888),
              (std::vector<uint32_t>{0x000000ff}));
    // Red 31 becomes 255, mixes with 0 to 127, then drops back to five bits as 15, which reads out
    // as 15 * 255 / 31. The set unused bit has no effect.
    EXPECT_EQ(stretchRow({31u << 10 | 0x8000, 0}, 1, F::Rgb888, F::Xrgb1555),
              (std::vector<uint32_t>{uint32_t(15 * 255 / 31) << 16}));
    // Unlike the equal-size copy above, a mixed pixel comes out with the unused bit cleared.
    EXPECT_EQ(stretchRow({31u << 10 | 0x8000, 0}, 1, F::Xrgb1555, F::Xrgb1555),
              (std::vector<uint32_t>{15u << 10}));
}

TEST(SurfaceFormatStretch, TwoDimensionalMixRequantisesEachStep) {
    // 2x2 Rgb565 source halved to 1x1: top and bottom mixed, then the two rows.
    uint16_t s[4] = {uint16_t(31u << 11), 0, 0, 0};
    uint16_t d = 0xABAB;
    stretchSurfaceRect(reinterpret_cast<uint8_t*>(&d), 2, F::Rgb565, {0, 0, 1, 1, 0, 0, 1, 1},
                       reinterpret_cast<uint8_t*>(s), 4, F::Rgb565, {0, 0, 2, 2, 0, 0, 2, 2});
    // 255 -> 127 -> 15 (5 bits); 15 -> 123 -> 61 -> 7.
    EXPECT_EQ(d, uint16_t(7u << 11));
}

// Each case differs from a plain 2x2 Rgb888 copy in one place. These are a destination width of
// 0.5, a source height of 0, a changed second group of four numbers in the destination or source
// area, destination format 8, or an Argb1555 source. The test expects none of them to write a
// byte.
TEST(SurfaceFormatStretch, EmptyGeometryOrBadPairWritesNothing) {
    uint8_t s[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        StretchArea dst;
        StretchArea src;
        F dstFormat;
        F srcFormat;
    };
    const Case cases[] = {
        {{0, 0, 0.5, 2, 0, 0, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2}, F::Rgb888, F::Rgb888},
        {{0, 0, 2, 2, 0, 0, 2, 2}, {0, 0, 2, 0, 0, 0, 2, 2}, F::Rgb888, F::Rgb888},
        {{0, 0, 2, 2, 1, 0, 1, 2}, {0, 0, 2, 2, 0, 0, 2, 2}, F::Rgb888, F::Rgb888},
        {{0, 0, 2, 2, 0, 0, 2, 2}, {0, 0, 2, 2, 0, 1, 2, 1}, F::Rgb888, F::Rgb888},
        {{0, 0, 2, 2, 0, 0, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2}, F(8), F::Rgb888},
        {{0, 0, 2, 2, 0, 0, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2}, F::Rgb888, F::Argb1555},
    };
    for (const Case& c : cases) {
        uint8_t d[16];
        std::fill(std::begin(d), std::end(d), 0xAB);
        stretchSurfaceRect(d, 8, c.dstFormat, c.dst, s, 6, c.srcFormat, c.src);
        for (uint8_t b : d) {
            ASSERT_EQ(b, 0xAB);
        }
    }
}

} // namespace
