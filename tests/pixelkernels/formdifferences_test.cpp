// The portable and the hand-written form of each kernel family: identical pixels everywhere
// except in the cases where the two forms are meant to differ, and there exactly as stated.

#include "imagemodel/blendop.h"
#include "kernelharness.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/coloradjustkernels.h"
#include "pixelkernels/compositekernels32.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/plotkernels.h"
#include "pixelkernels/stretchkernels24.h"
#include "pixelkernels/twosourcekernels.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace kelp::image;
using kerneltest::PaddedRows;
using kerneltest::sameBytes;

namespace {

// 61 is odd and not a multiple of 4 or 8, so each row ends partway through any group of pixels a
// kernel may take at once. Seven rows exercise the stepping from row to row.
constexpr int32_t kW = 61, kH = 7;

// Destination and source buffers for comparing one pair of kernels. portable and handWritten start
// as the same bytes, and each form writes into its own copy. src and src2 are the two inputs, and
// mask is one byte per pixel. dstBytes and srcBytes are bytes per pixel, 3 or 4.
struct Images {
    PaddedRows portable, handWritten, src, src2, mask;
    Images(int32_t dstBytes, int32_t srcBytes, uint64_t seed)
        : portable(kW * dstBytes, kH, 1), handWritten(kW * dstBytes, kH, 1),
          src(kW * srcBytes, kH, 2), src2(kW * srcBytes, kH, 3), mask(kW, kH, 0) {
        imagetest::TestRandom random(seed);
        // Four-byte buffers are filled with fillRandomArgb, and three-byte ones with plain random
        // bytes.
        if (dstBytes == 4) {
            portable.fillRandomArgb(random);
        } else {
            portable.fillRandom(random);
        }
        // The copy must come after the fill, so both destinations hold identical bytes before
        // either kernel runs.
        handWritten.copyFrom(portable);
        if (srcBytes == 4) {
            src.fillRandomArgb(random);
            src2.fillRandomArgb(random);
        } else {
            src.fillRandom(random);
            src2.fillRandom(random);
        }
        mask.fillRandom(random);
        // In every row the first two mask values are forced to 0 and 255, so both extremes of the
        // mask are always present whatever the random bytes are.
        for (int32_t y = 0; y < kH; ++y) {
            mask.row(y)[0] = 0;
            mask.row(y)[1] = 255;
        }
    }
};

TEST(FormDifferences, IdenticalFamilies) {
    // These opacities lie strictly between 0 and 255. The families here must agree at each of
    // them.
    for (int32_t o : {1, 64, 128, 254}) {
        SCOPED_TRACE(o);
        {
            Images im(3, 3, 1);
            blitRgb24Opacity(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(),
                             kW, kH, o);
            blitRgb24OpacityMmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                                im.src.pitch(), kW, kH, o);
            EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "blit";
        }
        {
            Images im(3, 4, 2);
            blendArgb32OverRgb24Opacity(im.portable.data(), im.portable.pitch(), im.src.data(),
                                        im.src.pitch(), kW, kH, o);
            blendArgb32OverRgb24OpacityMmx(im.handWritten.data(), im.handWritten.pitch(),
                                           im.src.data(), im.src.pitch(), kW, kH, o);
            EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "32 over 24";
        }
        {
            Images im(3, 3, 3);
            const Argb colour = 0x00C08040u;
            blendColorRgb24(im.portable.data(), im.portable.pitch(), kW, kH, colour, o);
            blendColorRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), kW, kH, colour, o);
            EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "colour";
        }
        {
            Images im(3, 3, 4);
            // The opacity loop value becomes the tint's alpha byte above a fixed colour.
            const Argb tint = Argb(o) << 24 | 0x3399FFu;
            tintRgb24(im.portable.data(), im.portable.pitch(), kW, kH, im.src.data(),
                      im.src.pitch(), tint);
            tintRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                         im.src.pitch(), kW, kH, tint);
            EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "tint 24";
        }
        {
            Images im(3, 3, 5);
            stretchRgb24Opacity(im.portable.data(), im.portable.pitch(), im.src.data(),
                                im.src.pitch(), kW, kH, 20, 3, 2, 1, 3, 0, o);
            stretchRgb24OpacityMmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                                   im.src.pitch(), kW, kH, 20, 3, 2, 1, 3, 0, o);
            EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "stretch";
        }
        {
            Images im(3, 4, 6);
            stretchArgb32OverRgb24Opacity(im.portable.data(), im.portable.pitch(), im.src.data(),
                                          im.src.pitch(), kW, kH, 40, 5, 0, 0, 0, 0, o);
            stretchArgb32OverRgb24OpacityMmx(im.handWritten.data(), im.handWritten.pitch(),
                                             im.src.data(), im.src.pitch(), kW, kH, 40, 5, 0, 0, 0,
                                             0, o);
            EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3))
                << "stretch 32 over 24";
        }
    }
    {
        Images im(3, 4, 7);
        blendArgb32OverRgb24(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(),
                             kW, kH);
        blendArgb32OverRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                                im.src.pitch(), kW, kH);
        EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "32 over 24";
    }
    // Opacities of 0 and beyond 255 are included, so the two forms must agree on how they handle
    // values out of the byte range too.
    for (int32_t o : {0, 1, 128, 255, 256, 257}) {
        Images im(3, 3, 8);
        scaledAddRgb24(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(), kW,
                       kH, 30, 9, 0, 0, 0, 0, o);
        scaledAddRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                          im.src.pitch(), kW, kH, 30, 9, 0, 0, 0, 0, o);
        EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3))
            << "scaled add " << o;
    }
    {
        Images im(3, 3, 9);
        maskMixRgb24(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(),
                     im.src2.data(), im.src2.pitch(), kW, kH, im.mask.data(), im.mask.pitch());
        maskMixRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                        im.src.pitch(), im.src2.data(), im.src2.pitch(), kW, kH, im.mask.data(),
                        im.mask.pitch());
        EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "mask mix";
    }
    for (Argb colour : {0xFFFFFFFFu, 0x00FF8000u, 0x12345678u}) {
        Images im(3, 3, 10);
        colorizeRgb24(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(), kW,
                      kH, colour);
        colorizeRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                         im.src.pitch(), kW, kH, colour);
        EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "colourise";
    }
    {
        Images im(4, 3, 11);
        // These are two differently named conversions with different argument orders: the portable
        // form takes width and height before the source. The check only compares what they write.
        rowsRgb24ToArgb32Opaque(im.portable.data(), im.portable.pitch(), kW, kH, im.src.data(),
                                im.src.pitch());
        convertRgb24ToArgb32Opaque(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                                   im.src.pitch(), kW, kH);
        EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 4)) << "24 to 32";
    }
    {
        Images im(3, 3, 12);
        // The width is given in bytes, 3 * kW, so the copy covers the full 24-bit rows.
        copyRows(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(), 3 * kW,
                 kH);
        copyRowsMmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(), im.src.pitch(),
                    3 * kW, kH);
        EXPECT_TRUE(sameBytes(im.portable.bytes(), im.handWritten.bytes(), 3)) << "copy";
    }
}

// Where a portable form blends with lerp at alpha 255 and the hand-written form copies (or the
// other way round), the blended value is one short of the copied one where it rises, equal
// elsewhere.
void expectOneShortWhereRising(const uint8_t* lerped, const uint8_t* exact, const uint8_t* before) {
    for (int c = 0; c < 3; ++c) {
        if (exact[c] > before[c]) {
            EXPECT_EQ(lerped[c], exact[c] - 1) << "channel " << c;
        } else {
            EXPECT_EQ(lerped[c], exact[c]) << "channel " << c;
        }
    }
}

TEST(FormDifferences, TintAtFullSourceAlpha) {
    for (Argb tint : {0x00000000u, 0x80FF2000u, 0xFF0000FFu}) {
        Images im(3, 4, 20);
        const std::vector<uint8_t> before = im.portable.bytes();
        tintArgb32OverRgb24(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(),
                            kW, kH, tint);
        tintArgb32OverRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                               im.src.pitch(), kW, kH, tint);
        // p holds the portable results, m the hand-written ones, and before the destination as it
        // was, all laid out as rows of kW three-byte pixels.
        const std::vector<uint8_t> p = im.portable.bytes(), m = im.handWritten.bytes();
        int opaque = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const size_t at = size_t(y * kW + x) * 3;
                if (im.src.row(y)[4 * x + 3] == 255) {
                    ++opaque;
                    // Here the portable form is the one passed as lerped and the hand-written form
                    // as exact. The stretch test below passes them the other way round.
                    expectOneShortWhereRising(&p[at], &m[at], &before[at]);
                } else {
                    EXPECT_EQ(0, std::memcmp(&p[at], &m[at], 3)) << x << "," << y;
                }
            }
        }
        // The count makes sure enough pixels take the opaque branch for that check to mean
        // something.
        EXPECT_GT(opaque, 20);
    }
}

TEST(FormDifferences, OpaqueStretchAtFullSourceAlpha) {
    Images im(3, 4, 21);
    const std::vector<uint8_t> before = im.portable.bytes();
    // A one-to-one stretch: destination pixel (x, y) reads source pixel (x, y).
    stretchArgb32OverRgb24(im.portable.data(), im.portable.pitch(), im.src.data(), im.src.pitch(),
                           kW, kH, kW, kH, 0, 0, 0, 0);
    stretchArgb32OverRgb24Mmx(im.handWritten.data(), im.handWritten.pitch(), im.src.data(),
                              im.src.pitch(), kW, kH, kW, kH, 0, 0, 0, 0);
    const std::vector<uint8_t> p = im.portable.bytes(), m = im.handWritten.bytes();
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const size_t at = size_t(y * kW + x) * 3;
            if (im.src.row(y)[4 * x + 3] == 255) {
                // For the stretch it is the hand-written form that may fall one short, so the
                // arguments are swapped compared with the tint test.
                expectOneShortWhereRising(&m[at], &p[at], &before[at]);
            } else {
                EXPECT_EQ(0, std::memcmp(&p[at], &m[at], 3)) << x << "," << y;
            }
        }
    }
}

TEST(FormDifferences, HslBrightnessOnlyWhenLightening) {
    PaddedRows src(3 * 256, 64, 0);
    imagetest::TestRandom random(22);
    src.fillRandom(random);
    for (int32_t bright : {-256, -77, 0, 1, 64, 200, 256}) {
        for (int32_t hue : {0, 512, 1300}) {
            PaddedRows p(3 * 256, 64, 0), m(3 * 256, 64, 0);
            // The source is never changed, and each pair of outputs starts zero-filled, so only
            // the brightness and hue values vary between runs.
            hsvRgb24(p.data(), p.pitch(), src.data(), src.pitch(), 256, 64, hue, 200, bright);
            hsvRgb24Mmx(m.data(), m.pitch(), src.data(), src.pitch(), 256, 64, hue, 200, bright);
            // At zero or negative brightness the two forms must match on every byte.
            if (bright <= 0) {
                EXPECT_TRUE(sameBytes(p.bytes(), m.bytes(), 3)) << bright;
                continue;
            }
            // The forms agree on every pixel whose moved lightness agrees.
            int differing = 0;
            for (int32_t y = 0; y < 64; ++y) {
                for (int32_t x = 0; x < 256; ++x) {
                    const uint8_t* s = src.row(y) + 3 * x;
                    // l is the lightness of the source pixel, the mean of its largest and smallest
                    // channel, rounded down.
                    const int32_t l =
                        (std::max({s[0], s[1], s[2]}) + std::min({s[0], s[1], s[2]})) / 2;
                    // lp is the portable form's moved lightness and lm the hand-written one's. For
                    // example, with l = 100 and bright = 64, lp = 100 + (156 * 64 >> 8) = 139,
                    // while lm = (19200 + 16320) >> 8 = 138.
                    const int32_t lp = std::min(256, l + (((256 - l) * bright) >> 8));
                    const int32_t lm = (l * (256 - bright) + 255 * bright) >> 8;
                    const bool same = std::memcmp(p.row(y) + 3 * x, m.row(y) + 3 * x, 3) == 0;
                    if (lp == lm) {
                        EXPECT_TRUE(same) << x << "," << y;
                    } else {
                        // Where they differ, the portable lightness is exactly one higher.
                        EXPECT_EQ(lp - lm, 1);
                        differing += same ? 0 : 1;
                    }
                }
            }
            // From brightness 64 up, at least one pixel must really differ, so the check cannot
            // pass only because no pixel ever reaches the branch that differs.
            if (bright >= 64) {
                EXPECT_GT(differing, 0) << "brightness " << bright;
            }
        }
    }
}

TEST(FormDifferences, CompositeAgreesWhereStatedAndIsCloseElsewhere) {
    // Every source alpha against every destination alpha with random colours.
    PaddedRows src(4 * 512, 256, 0), p(4 * 512, 256, 0), m(4 * 512, 256, 0);
    imagetest::TestRandom random(23);
    src.fillRandom(random);
    p.fillRandom(random);
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            // The source alpha is the row number and the destination alpha the column, taken
            // modulo 256, so every pair of alphas appears twice across the 512 columns.
            src.row(y)[4 * x + 3] = uint8_t(y);
            p.row(y)[4 * x + 3] = uint8_t(x);
        }
    }
    // -1 selects the form without opacity. The portable form is called pixel by pixel, and the
    // hand-written one over the whole image at once.
    for (int32_t o : {-1, 77, 200}) {
        PaddedRows portable(4 * 512, 256, 0), hand(4 * 512, 256, 0);
        portable.copyFrom(p);
        hand.copyFrom(p);
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 512; ++x) {
                if (o < 0) {
                    compositeArgbOverArgb(portable.row(y) + 4 * x, src.row(y) + 4 * x);
                } else {
                    compositeArgbOverArgbOpacity(portable.row(y) + 4 * x, src.row(y) + 4 * x,
                                                 uint8_t(o));
                }
            }
        }
        if (o < 0) {
            compositeArgb32Mmx(hand.data(), hand.pitch(), src.data(), src.pitch(), 512, 256);
        } else {
            compositeArgb32OpacityMmx(hand.data(), hand.pitch(), src.data(), src.pitch(), 512, 256,
                                      o);
        }
        int differing = 0;
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 512; ++x) {
                const uint8_t* a = portable.row(y) + 4 * x;
                const uint8_t* b = hand.row(y) + 4 * x;
                // These are the alphas the pixel was built with: the source's from the row, the
                // destination's from the column wrapped at 256.
                const int32_t sa = y, da = x & 255;
                if (sa == 0 && da == 0) {
                    // Both stay fully transparent; the portable form also takes the source's
                    // (invisible) colour bytes, the hand-written one leaves the pixel.
                    ASSERT_EQ(a[3], 0);
                    ASSERT_EQ(b[3], 0);
                    continue;
                }
                // A zero source alpha leaves both results equal. Without opacity, a source alpha
                // of 255 and a destination alpha of 0 or 255 must also agree exactly.
                const bool stated = sa == 0 || (o < 0 && (sa == 255 || da == 0 || da == 255));
                if (stated) {
                    ASSERT_EQ(0, std::memcmp(a, b, 4)) << "o " << o << " sa " << sa << " da " << da;
                    continue;
                }
                // The alphas differ by at most one. The remaining destination weights differ
                // by at most one unit too (and with an opacity the source weights as well),
                // each unit worth up to 255 / A of a channel, and the rounded-down reciprocal
                // loses up to one more: close for opaque results, far apart where both pixels
                // are nearly transparent.
                ASSERT_LE(std::abs(int(a[3]) - int(b[3])), 1)
                    << "o " << o << " sa " << sa << " da " << da;
                for (int c = 0; c < 3; ++c) {
                    // The allowance grows as the result becomes transparent. With b[3] = 255 and
                    // no opacity it is 2 + 1 = 3. With b[3] = 1 and an opacity it is 512, which
                    // permits any value.
                    ASSERT_LE(std::abs(int(a[c]) - int(b[c])),
                              2 + (o < 0 ? 255 : 510) / std::max(1, int(b[3])))
                        << "o " << o << " sa " << sa << " da " << da << " channel " << c;
                }
                differing += std::memcmp(a, b, 4) != 0 ? 1 : 0;
            }
        }
        // More than 1000 differing pixels are required, so the test fails if the forms ever stop
        // differing outside the stated cases.
        EXPECT_GT(differing, 1000) << "o " << o;
    }
}

TEST(FormDifferences, ArgbCrossFadeForms) {
    // The forms over every pair of alphas at a few weights, with random colours.
    PaddedRows a(4 * 256, 256, 0), b(4 * 256, 256, 0);
    imagetest::TestRandom random(24);
    a.fillRandom(random);
    b.fillRandom(random);
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            // a's alpha is the column and b's the row, so all 65536 alpha pairs meet at each
            // weight t.
            a.row(y)[4 * x + 3] = uint8_t(x);
            b.row(y)[4 * x + 3] = uint8_t(y);
        }
    }
    for (int32_t t : {1, 100, 128, 254}) {
        PaddedRows portable(4 * 256, 256, 0), mmx(4 * 256, 256, 0), sse(4 * 256, 256, 0);
        portable.fillRandom(random);
        mmx.copyFrom(portable);
        sse.copyFrom(portable);
        const std::vector<uint8_t> before = portable.bytes();
        crossFadeArgb32(portable.data(), portable.pitch(), a.data(), a.pitch(), b.data(), b.pitch(),
                        256, 256, t);
        crossFadeArgb32Mmx(mmx.data(), mmx.pitch(), a.data(), a.pitch(), b.data(), b.pitch(), 256,
                           256, t);
        crossFadeArgb32Sse(sse.data(), sse.pitch(), a.data(), a.pitch(), b.data(), b.pitch(), 256,
                           256, t);
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 256; ++x) {
                const uint8_t* pa = a.row(y) + 4 * x;
                const uint8_t* pb = b.row(y) + 4 * x;
                const uint8_t* rp = portable.row(y) + 4 * x;
                const uint8_t* rm = mmx.row(y) + 4 * x;
                const uint8_t* rs = sse.row(y) + 4 * x;
                const uint8_t* old = &before[size_t(y * 256 + x) * 4];
                // Each side's weight is its alpha times its share of t. For alphas 128 and 128 at
                // t = 77: wa = 128 * 178 = 22784, wb = 128 * 77 = 9856, and s = 32640.
                const uint32_t wa = uint32_t(pa[3]) * uint32_t(255 - t);
                const uint32_t wb = uint32_t(pb[3]) * uint32_t(t);
                const uint32_t s = wa + wb;
                // With both inputs transparent, every form keeps the old colour bytes and writes
                // alpha 0.
                if (pa[3] == 0 && pb[3] == 0) {
                    for (const uint8_t* r : {rp, rm, rs}) {
                        ASSERT_EQ(0, std::memcmp(r, old, 3));
                        ASSERT_EQ(r[3], 0);
                    }
                    continue;
                }
                // With both inputs opaque, MMX and SSE lerp with a shift by 8 and portable divides
                // by 255. For 10 and 200 at t = 128: lerp gives 10 + (190 * 128 >> 8) = 105, and
                // portable gives 26870 / 255 = 105.
                if (pa[3] == 255 && pb[3] == 255) {
                    for (int c = 0; c < 4; ++c) {
                        const int lerped = pa[c] + (((pb[c] - pa[c]) * t) >> 8);
                        ASSERT_EQ(rm[c], lerped);
                        ASSERT_EQ(rs[c], lerped);
                        ASSERT_EQ(rp[c], (pa[c] * (255 - t) + pb[c] * t) / 255);
                    }
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const uint32_t n = pa[c] * wa + pb[c] * wb;
                    // Portable: the truncated quotient. MMX: through the rounded-down
                    // reciprocal, so never above it and one less where it is whole and not
                    // zero. SSE: the nearest integer.
                    ASSERT_EQ(rp[c], n / s) << "t " << t << " alphas " << x << "," << y;
                    if (n % s == 0 && n != 0) {
                        ASSERT_EQ(rm[c], n / s - 1) << "t " << t << " alphas " << x << "," << y;
                    } else {
                        ASSERT_TRUE(rm[c] == n / s || uint32_t(rm[c]) + 1 == n / s)
                            << "t " << t << " alphas " << x << "," << y;
                    }
                    const double exact = double(n) / s;
                    ASSERT_LE(std::abs(rs[c] - exact), 0.5)
                        << "t " << t << " alphas " << x << "," << y;
                }
                // The alpha rules are: portable truncates s / 255, MMX uses (257 * s + 256) >> 16,
                // and SSE rounds to the nearest value.
                ASSERT_EQ(rp[3], s / 255);
                ASSERT_EQ(rm[3], (257 * s + 256) >> 16);
                ASSERT_LE(std::abs(rs[3] - double(s) / 255), 0.5);
            }
        }
    }
}

TEST(FormDifferences, ArgbCrossFadeStatedValues) {
    // A = B = 100 with both alphas 128: the MMX form gives 99, the exact forms 100.
    const uint8_t a[4] = {100, 100, 100, 128}, b[4] = {100, 100, 100, 128};
    uint8_t p[4] = {}, m[4] = {}, s[4] = {};
    // With the values from the note above, s = 32640 and n = 100 * 32640, so n / s is exactly 100.
    // By the rule for the MMX form it therefore gives 99.
    crossFadeArgb32(p, 4, a, 4, b, 4, 1, 1, 77);
    crossFadeArgb32Mmx(m, 4, a, 4, b, 4, 1, 1, 77);
    crossFadeArgb32Sse(s, 4, a, 4, b, 4, 1, 1, 77);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(m[0], 99);
    EXPECT_EQ(s[0], 100);
    // Two opaque pixels keep alpha 255 in every form.
    const uint8_t oa[4] = {10, 20, 30, 255}, ob[4] = {200, 100, 0, 255};
    // s = 255 * 127 + 255 * 128 = 65025. Portable gives 65025 / 255 = 255, and MMX gives (257 *
    // 65025 + 256) >> 16 = 255.
    crossFadeArgb32(p, 4, oa, 4, ob, 4, 1, 1, 128);
    crossFadeArgb32Mmx(m, 4, oa, 4, ob, 4, 1, 1, 128);
    crossFadeArgb32Sse(s, 4, oa, 4, ob, 4, 1, 1, 128);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(m[3], 255);
    EXPECT_EQ(s[3], 255);
}

} // namespace
