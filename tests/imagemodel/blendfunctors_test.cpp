/*
 * Checks each per-pixel blend functor against the reference rules from blendreference. Each
 * kFunctors entry pairs a functor with its mode number, the alpha rule it should follow and
 * whether it writes the fourth byte. expected() builds the wanted pixel from refChannel or
 * refComposite. The parameterised test sweeps every destination and source channel value under
 * several alphas and compares five bytes, so a write past the pixel also fails. Hand-worked cases
 * and a direct test of blendAddOpacity follow.
 */
#include "blendreference.h"
#include "imagemodel/blendfunctors.h"
#include "imagemodel/blendop.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace kelp::image;
using namespace blendreference;

namespace {

// Picks the reference rule: Plain blends the colour channels alone and ignores both alphas,
// SrcAlpha applies the general rule onto an opaque destination, DstAlpha applies it with an opaque
// source.
enum class Kind { Plain, SrcAlpha, DstAlpha };

struct Functor {
    const char* name;
    BlendPixelFn fn;
    // The mode number handed to refChannel or refComposite, so it must match what the functor
    // blends.
    int mode;
    Kind kind;
    // True if the functor writes 255 into the fourth byte, false if it leaves that byte as it was.
    bool toArgb;
};

// Holds 32 entries, and the Range(0, 32) in the instantiation must match that count.
const Functor kFunctors[] = {
    {"AddToArgb", blendPixelAddToArgb, 1, Kind::DstAlpha, true},
    {"MultiplyToArgb", blendPixelMultiplyToArgb, 2, Kind::DstAlpha, true},
    {"ScreenToArgb", blendPixelScreenToArgb, 3, Kind::DstAlpha, true},
    {"SoftLightToArgb", blendPixelSoftLightToArgb, 5, Kind::DstAlpha, true},
    {"DarkenToArgb", blendPixelDarkenToArgb, 9, Kind::DstAlpha, true},
    {"LightenToArgb", blendPixelLightenToArgb, 10, Kind::DstAlpha, true},
    {"DifferenceToArgb", blendPixelDifferenceToArgb, 11, Kind::DstAlpha, true},
    {"ExclusionDstAlphaToArgb", blendPixelExclusionDstAlphaToArgb, 12, Kind::DstAlpha, true},
    {"AddToArgb2", blendPixelAddToArgb2, 1, Kind::SrcAlpha, true},
    {"MultiplyToRgb", blendPixelMultiplyToRgb, 2, Kind::SrcAlpha, false},
    {"MultiplyToArgb2", blendPixelMultiplyToArgb2, 2, Kind::SrcAlpha, true},
    {"ScreenToArgb2", blendPixelScreenToArgb2, 3, Kind::SrcAlpha, true},
    {"SoftLightToArgb2", blendPixelSoftLightToArgb2, 5, Kind::SrcAlpha, true},
    {"ColorDodgeToRgb2", blendPixelColorDodgeToRgb2, 7, Kind::SrcAlpha, false},
    {"ColorDodgeToArgb2", blendPixelColorDodgeToArgb2, 7, Kind::SrcAlpha, true},
    {"DarkenToArgb2", blendPixelDarkenToArgb2, 9, Kind::SrcAlpha, true},
    {"LightenToRgb", blendPixelLightenToRgb, 10, Kind::SrcAlpha, false},
    {"LightenToArgb2", blendPixelLightenToArgb2, 10, Kind::SrcAlpha, true},
    {"DifferenceToRgb", blendPixelDifferenceToRgb, 11, Kind::SrcAlpha, false},
    {"DifferenceToArgb2", blendPixelDifferenceToArgb2, 11, Kind::SrcAlpha, true},
    {"ExclusionToRgb2", blendPixelExclusionToRgb2, 12, Kind::SrcAlpha, false},
    {"ExclusionToArgb2", blendPixelExclusionToArgb2, 12, Kind::SrcAlpha, true},
    {"OverlayToRgb", blendPixelOverlayToRgb, 4, Kind::Plain, false},
    {"OverlayToArgb", blendPixelOverlayToArgb, 4, Kind::Plain, true},
    {"HardLightToRgb", blendPixelHardLightToRgb, 6, Kind::Plain, false},
    {"HardLightToArgb", blendPixelHardLightToArgb, 6, Kind::Plain, true},
    {"ColorDodgeToRgb", blendPixelColorDodgeToRgb, 7, Kind::Plain, false},
    {"ColorDodgeToArgb", blendPixelColorDodgeToArgb, 7, Kind::Plain, true},
    {"ColorBurnToRgb", blendPixelColorBurnToRgb, 8, Kind::Plain, false},
    {"ColorBurnToArgb", blendPixelColorBurnToArgb, 8, Kind::Plain, true},
    {"ExclusionToRgb", blendPixelExclusionToRgb, 12, Kind::Plain, false},
    {"ExclusionToArgb", blendPixelExclusionToArgb, 12, Kind::Plain, true},
};

// The expected result: SrcAlpha is the general rule onto an opaque destination, DstAlpha the
// general rule for an opaque source; a four-byte result has alpha 255, a three-byte one leaves
// the fourth byte.
void expected(const Functor& f, uint8_t* d, const uint8_t* s) {
    // Saved before the reference runs, because refComposite may write d[3] and a three-byte result
    // must leave the original there.
    const uint8_t keptAlpha = d[3];
    switch (f.kind) {
    case Kind::Plain:
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t(refChannel(f.mode, d[c], s[c]));
        }
        break;
    case Kind::SrcAlpha:
        refComposite(f.mode, kFamilies[1], d, s, 255); // RgbFromArgb: da = 255
        break;
    case Kind::DstAlpha:
        refComposite(f.mode, kFamilies[2], d, s, 255); // ArgbFromRgb: a = 255
        break;
    }
    d[3] = f.toArgb ? 255 : keptAlpha;
}

// The parameter is an index into kFunctors.
class BlendFunctor : public ::testing::TestWithParam<int> {};

TEST_P(BlendFunctor, MatchesItsCompositingKind) {
    const Functor& f = kFunctors[GetParam()];
    // The alphas cover both ends and the values next to them, where rounding and the zero-alpha
    // special cases differ.
    for (int da : {0, 1, 128, 254, 255}) {
        for (int sa : {0, 1, 100, 255}) {
            for (int d = 0; d < 256; ++d) {
                for (int s = 0; s < 256; ++s) {
                    // The three colour channels get different pairs from the same d and s, so a
                    // functor that mixes up channels fails. For example, d=2 and s=3 give dst {2,
                    // 3, 87, da} and src {3, 2, 10, sa}.
                    const uint8_t dst[4] = {uint8_t(d), uint8_t(s), uint8_t(d ^ 0x55), uint8_t(da)};
                    const uint8_t src[4] = {uint8_t(s), uint8_t(d), uint8_t(s * 3 + 1),
                                            uint8_t(sa)};
                    // The fifth byte 0xA5 is a guard: a functor that writes beyond four bytes
                    // changes it, and the five-byte memcmp catches that.
                    uint8_t got[5] = {dst[0], dst[1], dst[2], dst[3], 0xA5};
                    uint8_t want[5] = {dst[0], dst[1], dst[2], dst[3], 0xA5};
                    f.fn(got, src);
                    expected(f, want, src);
                    // ASSERT stops at the first mismatch, so one wrong functor reports a single
                    // pixel instead of all of its 256 × 256 × 20 combinations.
                    ASSERT_EQ(std::memcmp(got, want, 5), 0)
                        << "d " << d << " s " << s << " da " << da << " sa " << sa << ": got "
                        << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ","
                        << int(got[3]) << " want " << int(want[0]) << "," << int(want[1]) << ","
                        << int(want[2]) << "," << int(want[3]);
                }
            }
        }
    }
}

// The generator names each instance after its functor, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(All, BlendFunctor, ::testing::Range(0, 32),
                         [](const auto& info) { return std::string(kFunctors[info.param].name); });

TEST(BlendFunctors, WorkedExamples) {
    struct Case {
        const char* name;
        BlendPixelFn fn;
        std::array<uint8_t, 4> dst, src, expected;
    };
    // The Overlay and HardLight cases swap destination and source in channels 0 and 1, and each
    // gives 150 and 15 in mirrored places, so one rule follows the destination and the other the
    // source. In the opaque Add case, 200 + 100 clamps to 255 and 100 + 20 gives 120. A
    // transparent destination contributes nothing, and a transparent source leaves the destination
    // colour.
    const Case cases[] = {
        {"Overlay decides by the destination",
         blendPixelOverlayToRgb,
         {200, 10, 128, 7},
         {10, 200, 99, 0},
         {150, 15, 99, 7}},
        {"HardLight decides by the source",
         blendPixelHardLightToRgb,
         {200, 10, 99, 7},
         {10, 200, 128, 0},
         {15, 150, 99, 7}},
        {"Add onto a transparent destination",
         blendPixelAddToArgb,
         {200, 100, 50, 0},
         {10, 20, 30, 0},
         {10, 20, 30, 255}},
        {"Add onto an opaque destination",
         blendPixelAddToArgb,
         {200, 100, 50, 255},
         {100, 20, 30, 7},
         {255, 120, 80, 255}},
        {"Add with a transparent source",
         blendPixelAddToArgb2,
         {200, 100, 50, 3},
         {10, 20, 30, 0},
         {200, 100, 50, 255}},
        {"Plain result is opaque",
         blendPixelExclusionToArgb,
         {128, 0, 255, 0},
         {128, 0, 0, 0},
         {126, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 4> d = c.dst;
        c.fn(d.data(), c.src.data());
        EXPECT_EQ(d, c.expected);
    }
}

// The expected value scales each destination channel by its alpha, adds v*opacity/255, clamps at
// 255 and forces alpha 255. For example, opacity 128, v 200, da 77 and channel 10 give 100 + 3 =
// 103.
TEST(BlendFunctors, AddOpacity) {
    for (int opacity : {0, 1, 128, 255}) {
        for (int da : {0, 77, 255}) {
            for (int v : {0, 9, 200, 255}) {
                uint8_t d[4] = {10, 128, 250, uint8_t(da)};
                blendAddOpacity(d, uint8_t(v), uint8_t(opacity));
                const int add = v * opacity / 255;
                EXPECT_EQ(d[0], std::min(255, add + 10 * da / 255));
                EXPECT_EQ(d[1], std::min(255, add + 128 * da / 255));
                EXPECT_EQ(d[2], std::min(255, add + 250 * da / 255));
                EXPECT_EQ(d[3], 255);
            }
        }
    }
    // With a transparent destination and zero opacity, the destination colour scales to 0 and
    // nothing is added, so the result is opaque black.
    uint8_t transparent[4] = {90, 90, 90, 0};
    blendAddOpacity(transparent, 255, 0);
    EXPECT_EQ(transparent[0], 0); // opaque black
    EXPECT_EQ(transparent[3], 255);
}

} // namespace
