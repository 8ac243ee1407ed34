/*
 * Checks each selected blend operator pixel by pixel against reference arithmetic. applySelected
 * picks one of eight selectors from a Family's destination width, source width and opacity flag.
 * expectOperatorMatches runs that operator and a reference side by side on the inputs forAllInputs
 * generates, and stops at the first mismatch. Modes 1 to 12 are compared with refComposite, while
 * Normal (mode 0) and AddWeighted (mode 20) are compared with their own rules. Hand-worked cases,
 * soft-light values, the fallback of unknown modes and the identity of shared operator functions
 * are checked directly.
 */
#include "blendreference.h"
#include "imagemodel/blendop.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace blendreference;

namespace {

// Normal, as its three variants read.
void refNormal(const Family& f, uint8_t* d, const uint8_t* s, int opacity) {
    // A 24-bit destination never reads or writes d[3]. Without opacity, the source alpha (or 255)
    // blends as d + a*(s-d)/256 with C++ truncation toward zero. For example, d=200, s=101, a=128
    // gives 200 + (-12672/256 = -49.5, truncated to -49) = 151.
    if (!f.dst32) {
        if (!f.opacity) {
            const int a = f.src32 ? s[3] : 255;
            // Alpha 0 leaves the pixel untouched before any arithmetic.
            if (a == 0) {
                return;
            }
            for (int c = 0; c < 3; ++c) {
                // a=255 copies the source exactly, because the /256 step would stop one short:
                // d=0, s=255 gives 65025/256 = 254.
                d[c] = a == 255 ? s[c] : uint8_t(d[c] + a * (s[c] - d[c]) / 256);
            }
        } else {
            // With opacity, a is the source alpha scaled by opacity/255, or the opacity alone for
            // a 24-bit source. The step uses floor, so negative steps round down: d=255, s=0,
            // a=128 gives 255 + floor(-127.5) = 127, where truncation would give 128.
            const int a = f.src32 ? s[3] * opacity / 255 : opacity;
            for (int c = 0; c < 3; ++c) {
                d[c] = uint8_t(d[c] + int(std::floor(a * (s[c] - d[c]) / 256.0)));
            }
        }
        return;
    }
    // For a 32-bit destination, opacity is folded into a first, and d[3] takes part in the choice
    // of case.
    int a = f.src32 ? s[3] : 255;
    if (f.opacity) {
        a = a * opacity / 255;
    }
    const int da = d[3];
    // A transparent destination or a fully opaque source takes the source colour and the effective
    // alpha a, even when a is 0.
    if (da == 0 || a == 255) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = uint8_t(a);
    } else if (a == 0) {
    } else if (da < 255) {
        // For a partly transparent destination, b is how much of the destination still shows, m =
        // a + b is the new alpha, and colours are the weighted average. For example, a=64, da=128
        // gives b = 191*128/255 = 95 and m = 159.
        const int b = (255 - a) * da / 255;
        const int m = a + b;
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t((d[c] * b + s[c] * a) / m);
        }
        d[3] = uint8_t(m);
    } else {
        // An opaque destination keeps alpha 255 and uses the same floor step as the 24-bit opacity
        // path.
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t(d[c] + int(std::floor(a * (s[c] - d[c]) / 256.0)));
        }
    }
}

// Adds the source, scaled by its effective alpha, to the destination. A 32-bit destination is
// first scaled by its own alpha, so d[3]=0 drops it, and the result is made opaque. With dst
// (100,50,200,a128) and src (200,100,50,a64), blue is 50+50=100 and red is 12+100=112.
void refAddWeighted(const Family& f, uint8_t* d, const uint8_t* s, int opacity) {
    int a = f.src32 ? s[3] : 255;
    if (f.opacity) {
        a = a * opacity / 255;
    }
    for (int c = 0; c < 3; ++c) {
        const int v = f.dst32 ? s[c] * a / 255 + d[c] * d[3] / 255 : d[c] + s[c] * a / 255;
        // Sums above 255 clamp. No term is negative, so no lower clamp is needed.
        d[c] = uint8_t(v > 255 ? 255 : v);
    }
    if (f.dst32) {
        d[3] = 255;
    }
}

// Calls the operator that the family's selector gives for mode.
void applySelected(const Family& f, int32_t mode, uint8_t* d, const uint8_t* s, int opacity) {
    // The four selectors without opacity return a BlendOp. The four with opacity return a
    // BlendOpacityOp that carries the opacity it was given. applyBlendOp accepts either.
    if (!f.opacity) {
        BlendOp op =
            !f.dst32
                ? (!f.src32 ? selectBlendOpRgbFromRgb(mode) : selectBlendOpRgbFromArgb(mode))
                : (!f.src32 ? selectBlendOpArgbFromRgb(mode) : selectBlendOpArgbFromArgb(mode));
        // ASSERT_NE only leaves this function, so the caller keeps running after a null operator
        // is reported.
        ASSERT_NE(op.op, nullptr);
        applyBlendOp(op, d, s);
    } else {
        BlendOpacityOp op = !f.dst32 ? (!f.src32 ? selectBlendOpRgbFromRgbOpacity(mode, opacity)
                                                 : selectBlendOpRgbFromArgbOpacity(mode, opacity))
                                     : (!f.src32 ? selectBlendOpArgbFromRgbOpacity(mode, opacity)
                                                 : selectBlendOpArgbFromArgbOpacity(mode, opacity));
        ASSERT_NE(op.op, nullptr);
        applyBlendOp(op, d, s);
    }
}

// Both sample sets include the ends 0 and 255, the values next to them and middle values.
const std::vector<int> kAlphas = {0, 1, 64, 128, 200, 254, 255};
const std::vector<int> kOpacities = {0, 1, 128, 254, 255};

// Runs check(d, s, opacity) over all d, s in 0..255 (blue channel; green and red get other
// pairings) and the alpha and opacity sets the family uses.
template <typename Check>
void forAllInputs(const Family& f, Check check) {
    // A family without a source alpha, a destination alpha or opacity gets only 255 for that
    // input. So ArgbFromArgbOpacity sweeps 7*7*5*65536 inputs, while RgbFromRgb sweeps 65536, all
    // with an opaque d[3].
    const std::vector<int> opaque = {255};
    const std::vector<int>& sas = f.src32 ? kAlphas : opaque;
    const std::vector<int>& das = f.dst32 ? kAlphas : opaque;
    const std::vector<int>& ops = f.opacity ? kOpacities : opaque;
    for (int sa : sas) {
        for (int da : das) {
            for (int op : ops) {
                for (int d = 0; d < 256; ++d) {
                    for (int s = 0; s < 256; ++s) {
                        // Blue gets (d, s), green gets the swapped pair (s, d), and red spreads d
                        // and s by *7+3 and *13+5 modulo 256. One call therefore exercises three
                        // different pairings.
                        const uint8_t dst[4] = {uint8_t(d), uint8_t(s), uint8_t(d * 7 + 3),
                                                uint8_t(da)};
                        const uint8_t src[4] = {uint8_t(s), uint8_t(d), uint8_t(s * 13 + 5),
                                                uint8_t(sa)};
                        // The first failing check ends the whole sweep, so each call reports at
                        // most one mismatch.
                        if (!check(dst, src, op)) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// Formats the inputs of a failing case, alpha bytes marked with "a", for the failure message.
std::string describe(const uint8_t* d, const uint8_t* s, int op) {
    return "dst (" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," +
           std::to_string(d[2]) + ",a" + std::to_string(d[3]) + ") src (" + std::to_string(s[0]) +
           "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + ",a" + std::to_string(s[3]) +
           ") opacity " + std::to_string(op);
}

// Compares the selected operator with a reference over every input; a 24-bit destination
// must keep its fourth byte.
template <typename Reference>
void expectOperatorMatches(const Family& f, int32_t mode, Reference reference) {
    forAllInputs(f, [&](const uint8_t* dst, const uint8_t* src, int op) {
        // A fifth byte 0x5A sits past the pixel in both buffers, and all five bytes are compared.
        // A write beyond four bytes, or a change to byte 3 that the reference does not make,
        // therefore shows up as a mismatch.
        uint8_t got[5] = {dst[0], dst[1], dst[2], dst[3], 0x5A};
        uint8_t want[5] = {dst[0], dst[1], dst[2], dst[3], 0x5A};
        applySelected(f, mode, got, src, op);
        reference(want, src, op);
        if (std::memcmp(got, want, 5) != 0) {
            ADD_FAILURE() << describe(dst, src, op) << ": got (" << int(got[0]) << ","
                          << int(got[1]) << "," << int(got[2]) << ",a" << int(got[3]) << ","
                          << int(got[4]) << "), want (" << int(want[0]) << "," << int(want[1])
                          << "," << int(want[2]) << ",a" << int(want[3]) << "," << int(want[4])
                          << ")";
            return false;
        }
        return true;
    });
}

// ---- Every operator of modes 1..12 against the general rule -----------------------------------

class BlendRule : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BlendRule, OperatorEqualsGeneralRule) {
    const Family& f = kFamilies[std::get<0>(GetParam())];
    const int mode = std::get<1>(GetParam());
    expectOperatorMatches(
        f, mode, [&](uint8_t* d, const uint8_t* s, int op) { refComposite(mode, f, d, s, op); });
}

// Range ends are exclusive: families 0..7 combined with modes 1..12 make 96 instances, named like
// RgbFromArgb_mode3.
INSTANTIATE_TEST_SUITE_P(AllFamilies, BlendRule,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Range(1, 13)),
                         [](const auto& info) {
                             return std::string(kFamilies[std::get<0>(info.param)].name) + "_mode" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- Normal and AddWeighted against their own rules ---------------------------------------------

class BlendOwnRules : public ::testing::TestWithParam<int> {};

// Normal and AddWeighted are compared with refNormal and refAddWeighted rather than refComposite.
TEST_P(BlendOwnRules, NormalAndAddWeighted) {
    const Family& f = kFamilies[GetParam()];
    {
        SCOPED_TRACE("Normal");
        expectOperatorMatches(
            f, 0, [&](uint8_t* d, const uint8_t* s, int op) { refNormal(f, d, s, op); });
    }
    {
        SCOPED_TRACE("AddWeighted");
        expectOperatorMatches(
            f, 20, [&](uint8_t* d, const uint8_t* s, int op) { refAddWeighted(f, d, s, op); });
    }
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, BlendOwnRules, ::testing::Range(0, 8),
                         [](const auto& info) { return std::string(kFamilies[info.param].name); });

// ---- Worked examples ------------------------------------------------------------------------

TEST(BlendOperators, WorkedExamples) {
    struct Case {
        const char* name;
        int family; // index into kFamilies
        int32_t mode;
        std::array<uint8_t, 4> dst, src;
        int opacity;
        std::array<uint8_t, 4> expected; // fourth byte unchanged for 24-bit destinations
    };
    // Expectations follow the reference arithmetic. Multiply with a=64 and da=128 gives b=95,
    // h=31, l=32 and alpha 159, and blue is (78*32 + 200*31 + 100*95)/159 = 114. Exclusion 128/128
    // gives 2*(127*128/255) = 126 and keeps the 24-bit destination's alpha byte 9. Opacity 0x180
    // must act as 0x80.
    const Case cases[] = {
        {"Multiply ArgbFromArgb",
         3,
         2,
         {100, 50, 200, 128},
         {200, 100, 50, 64},
         255,
         {114, 53, 137, 159}},
        {"AddWeighted ArgbFromArgb",
         3,
         20,
         {100, 50, 200, 128},
         {200, 100, 50, 64},
         255,
         {100, 50, 112, 255}},
        {"AddWeighted ignores a transparent destination",
         3,
         20,
         {200, 200, 200, 0},
         {10, 20, 30, 255},
         255,
         {10, 20, 30, 255}},
        {"Exclusion 128/128",
         0,
         12,
         {128, 128, 128, 9},
         {128, 128, 128, 0},
         255,
         {126, 126, 126, 9}},
        {"Normal RgbFromArgb truncates",
         1,
         0,
         {200, 200, 9, 7},
         {100, 101, 9, 128},
         255,
         {150, 151, 9, 7}},
        {"Normal RgbFromRgbOpacity 128",
         4,
         0,
         {0, 255, 0, 0},
         {255, 0, 0, 0},
         128,
         {127, 127, 0, 0}},
        {"Normal ArgbFromArgb onto alpha 0 copies alpha 0",
         3,
         0,
         {1, 2, 3, 0},
         {9, 8, 7, 0},
         255,
         {9, 8, 7, 0}},
        {"ArgbFromArgb both alphas 0", 3, 5, {10, 20, 30, 0}, {40, 50, 60, 0}, 255, {0, 0, 0, 0}},
        {"ArgbFromArgb onto alpha 0",
         3,
         2,
         {10, 20, 30, 0},
         {40, 50, 60, 200},
         255,
         {40, 50, 60, 200}},
        {"RgbFromArgb source alpha 0",
         1,
         3,
         {10, 20, 30, 1},
         {40, 50, 60, 0},
         255,
         {10, 20, 30, 1}},
        {"RgbFromArgb opaque Screen",
         1,
         3,
         {10, 20, 30, 1},
         {40, 50, 60, 255},
         255,
         {49, 67, 83, 1}},
        {"Overlay d=128 gives s",
         0,
         4,
         {128, 128, 128, 0},
         {7, 200, 128, 0},
         255,
         {7, 200, 128, 0}},
        {"HardLight s=128 gives d", 0, 6, {7, 200, 0, 0}, {128, 128, 128, 0}, 255, {7, 200, 0, 0}},
        {"ColorDodge", 0, 7, {0, 5, 100, 0}, {255, 255, 155, 0}, 255, {0, 255, 255, 0}},
        {"ColorBurn", 0, 8, {255, 254, 100, 0}, {0, 0, 155, 0}, 255, {255, 0, 0, 0}},
        {"opacity takes the low byte",
         4,
         0,
         {0, 255, 0, 0},
         {255, 0, 0, 0},
         0x180,
         {127, 127, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 4> d = c.dst;
        applySelected(kFamilies[c.family], c.mode, d.data(), c.src.data(), c.opacity);
        EXPECT_EQ(d, c.expected);
    }
}

TEST(BlendOperators, SoftLightValues) {
    // These match refChannel mode 5 (see the next test). (200, 0) raises 200/255 to the power 2,
    // giving 156.9, truncated to 156. (200, 255) uses the exponent 32640/255/255, about 0.502,
    // giving 225.
    EXPECT_EQ(softLightChannel(100, 50), 56);
    EXPECT_EQ(softLightChannel(100, 200), 140);
    EXPECT_EQ(softLightChannel(200, 0), 156);
    EXPECT_EQ(softLightChannel(200, 255), 225);
    for (int s = 0; s < 256; ++s) {
        // d of 0 and 255 are fixed for every s, and s=128 returns d itself.
        EXPECT_EQ(softLightChannel(0, s), 0) << s;
        EXPECT_EQ(softLightChannel(255, s), 255) << s;
    }
    for (int d = 0; d < 256; ++d) {
        EXPECT_EQ(softLightChannel(d, 128), d);
    }
}

// Covers all 65536 (d, s) pairs. ASSERT_EQ stops at the first difference, so only one failure is
// printed.
TEST(BlendOperators, SoftLightTableEqualsTheFormula) {
    for (int d = 0; d < 256; ++d) {
        for (int s = 0; s < 256; ++s) {
            ASSERT_EQ(softLightChannel(d, s), refChannel(5, d, s)) << d << "," << s;
        }
    }
    // Spot checks: base 0 gives 0, base 255 gives 255, and exponent 255 returns the base.
    EXPECT_EQ(powChannel(0, 100), 0);
    EXPECT_EQ(powChannel(255, 3), 255);
    EXPECT_EQ(powChannel(128, 255), 128);
}

TEST(BlendOperators, UnlistedModesAreNormal) {
    // Unlisted modes must give mode 0's operator in every selector. These include 13 and 19
    // between the listed ranges, 21 above AddWeighted, negatives and the int32 extremes. Opacity 9
    // is an arbitrary value.
    const int32_t odd[] = {13, 19, 21, -1, INT32_MIN, INT32_MAX, 255, 1000};
    for (int32_t mode : odd) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(selectBlendOpRgbFromRgb(mode).op, selectBlendOpRgbFromRgb(0).op);
        EXPECT_EQ(selectBlendOpRgbFromArgb(mode).op, selectBlendOpRgbFromArgb(0).op);
        EXPECT_EQ(selectBlendOpArgbFromRgb(mode).op, selectBlendOpArgbFromRgb(0).op);
        EXPECT_EQ(selectBlendOpArgbFromArgb(mode).op, selectBlendOpArgbFromArgb(0).op);
        EXPECT_EQ(selectBlendOpRgbFromRgbOpacity(mode, 9).op,
                  selectBlendOpRgbFromRgbOpacity(0, 9).op);
        EXPECT_EQ(selectBlendOpRgbFromArgbOpacity(mode, 9).op,
                  selectBlendOpRgbFromArgbOpacity(0, 9).op);
        EXPECT_EQ(selectBlendOpArgbFromRgbOpacity(mode, 9).op,
                  selectBlendOpArgbFromRgbOpacity(0, 9).op);
        EXPECT_EQ(selectBlendOpArgbFromArgbOpacity(mode, 9).op,
                  selectBlendOpArgbFromArgbOpacity(0, 9).op);
    }
}

TEST(BlendOperators, SelectorsNameTheSharedOperators) {
    // Pins the exact functions the selectors return, so operators shared between families stay one
    // function. For example, RgbFromArgb Normal is the 24-bit colour blender from kelp::gl, and
    // two Multiply names share one address.
    const BlendPixelFn normal24 = &kelp::gl::blendColorOverRgb24;
    EXPECT_EQ(selectBlendOpRgbFromArgb(0).op, normal24);
    EXPECT_EQ(selectBlendOpRgbFromArgb(2).op, &blendPixelMultiplyToRgb);
    EXPECT_EQ(selectBlendOpRgbFromArgb(10).op, &blendPixelLightenToRgb);
    EXPECT_EQ(selectBlendOpRgbFromArgb(11).op, &blendPixelDifferenceToRgb);
    EXPECT_EQ(selectBlendOpRgbFromArgb(12).op, &blendPixelExclusionToRgb2);
    EXPECT_EQ(&blendRgbFromArgbMultiply, &blendPixelMultiplyToRgb);
    EXPECT_EQ(selectBlendOpArgbFromArgb(0).op, &compositeArgbOverArgb);
    EXPECT_EQ(selectBlendOpArgbFromArgb(20).op, &blendAddWeighted);
    EXPECT_EQ(selectBlendOpArgbFromRgbOpacity(20, 1).op, &blendAddWeightedAlt);
    EXPECT_EQ(selectBlendOpArgbFromArgbOpacity(20, 1).op, &blendAddWeightedOpacity);
    EXPECT_EQ(selectBlendOpRgbFromArgbOpacity(0, 1).op, &compositeArgbOverRgbOpacity);
    EXPECT_EQ(selectBlendOpArgbFromRgbOpacity(0, 1).op, &compositeRgbOverArgbOpacity);
    EXPECT_EQ(selectBlendOpArgbFromArgbOpacity(0, 1).op, &compositeArgbOverArgbOpacity);
    // An opacity selector keeps the opacity it was given in the returned op.
    EXPECT_EQ(selectBlendOpRgbFromRgbOpacity(3, 77).opacity, 77);
    EXPECT_EQ(selectBlendOpRgbFromRgb(5).op, &blendRgbFromRgbSoftLight);
}

TEST(BlendOperators, GreyAndColourComposites) {
    // Compositing a grey value must equal compositing the RGB triple (grey, grey, grey), byte for
    // byte including alpha, for every sampled opacity.
    for (int grey : {0, 77, 255}) {
        for (int opacity : {0, 1, 128, 255}) {
            uint8_t a[4] = {10, 200, 90, 128};
            uint8_t b[4] = {10, 200, 90, 128};
            const uint8_t g[3] = {uint8_t(grey), uint8_t(grey), uint8_t(grey)};
            compositeGreyOverArgbOpacity(a, uint8_t(grey), uint8_t(opacity));
            compositeRgbOverArgbOpacity(b, g, uint8_t(opacity));
            EXPECT_EQ(std::memcmp(a, b, 4), 0);
        }
    }
    uint8_t d[3] = {200, 200, 200};
    kelp::gl::blendColorOverRgb24(d, makeArgb(128, 101, 100, 0));
    EXPECT_EQ(d[0], 100); // 200 + 128 * -200 / 256 = 200 - 100
    EXPECT_EQ(d[1], 150);
    // Byte 2 receives 101: 200 + 128*(-99)/256 truncates -49.5 to -49 and gives 151, as in
    // refNormal's path without opacity.
    EXPECT_EQ(d[2], 151);
}

} // namespace
