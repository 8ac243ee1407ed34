// Every member of the nearest, filtered, additive and matrix kernel families against a
// per-pixel reference: the source pixel (or filtered sample) each destination pixel takes,
// combined by the member's own rule, written nowhere else.

#include "imagemodel/blendfunctors.h"
#include "imagemodel/blendop.h"
#include "imagemodel/stretchweights.h"
#include "imagehelpers.h"
#include "pixelkernels/additivekernels.h"
#include "pixelkernels/filteredstretch.h"
#include "pixelkernels/matrixdraw.h"
#include "pixelkernels/nearestkernels.h"
#include "support/image/testimages.h"
#include "support/image/testrandom.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace kernels2;
using imagetest::CanaryImage;
using imagetest::TestRandom;

namespace {

// Checks each member of the nearest, additive, blit, filtered and matrix kernel families against a
// per-pixel reference. Each test lists its members with their destination and source formats, a
// wrapper that gives them one common signature, and a rule from rules that says what one
// destination pixel becomes. In each round it builds a random source, a canary destination and an
// expected image that starts with the destination's pixels. It then applies the rule only to the
// pixels the member should touch, runs the member, and asserts that the whole images are equal, so
// a wrong value and a stray write both fail.
constexpr int32_t RGB = PixelFormatBRGB, ARGB = PixelFormatBARGB, GREY = PixelFormatBS;

using Rule = std::function<void(uint8_t* d, const uint8_t* s, int32_t o)>;

// Moves d toward s by a/256 using a shift, not a division by 255, so a=255 stops one short: d=0,
// s=255 gives 255*255>>8 = 254. The comparison is exact, so members checked against this rule must
// round the same way.
uint8_t lerp(int d, int s, int a) {
    return uint8_t(d + (((s - d) * a) >> 8));
}
// Clamps only at the top; every caller passes a sum of non-negative terms, so no lower clamp is
// needed.
uint8_t sat(int v) {
    return uint8_t(std::min(255, v));
}

// The write rules, spelled out per pixel (d: destination bytes, s: source bytes, o: opacity).
namespace rules {
// Opacity is ignored, and only the three colour bytes are written.
void copy(uint8_t* d, const uint8_t* s, int32_t) {
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
}
// Each colour moves toward the source by o/256: o=128, d=0, s=200 gives 200*128>>8 = 100.
void rgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int c = 0; c < 3; ++c)
        d[c] = lerp(d[c], s[c], o);
}
// The opaque ARGB-over-RGB reference is the library helper itself, so those members must agree
// with it byte for byte.
void argbOverRgb(uint8_t* d, const uint8_t* s, int32_t) {
    kelp::gl::blendColorOverRgb24(d, s);
}
// Source alpha is first scaled by opacity with a division by 255 and then used as the lerp weight.
// Alpha 128 with o=128 gives 16384/255 = 64, so each colour moves a quarter of the way.
void argbOverRgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    const int k = s[3] * o / 255;
    for (int c = 0; c < 3; ++c)
        d[c] = lerp(d[c], s[c], k);
}
// Grey fills all three colours, and opacity is unused.
void greyToRgb(uint8_t* d, const uint8_t* s, int32_t) {
    d[0] = d[1] = d[2] = s[0];
}
// This is the same shift-based blend as rgbOpacity, with the single grey byte as the source for
// every colour.
void greyToRgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int c = 0; c < 3; ++c)
        d[c] = lerp(d[c], s[0], o);
}
// Alpha is forced to 255 whatever the destination held, because an RGB source carries no alpha.
void rgbToArgb(uint8_t* d, const uint8_t* s, int32_t) {
    d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
}
// The ARGB-destination opacity cases reuse the shared composite helpers. Opacity is narrowed to
// uint8_t, which holds because every test draws o from 1 to 254.
void rgbOverArgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    compositeRgbOverArgbOpacity(d, s, uint8_t(o));
}
void argbOverArgb(uint8_t* d, const uint8_t* s, int32_t) {
    compositeArgbOverArgb(d, s);
}
void argbOverArgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    compositeArgbOverArgbOpacity(d, s, uint8_t(o));
}
// Like rgbToArgb, but the grey byte goes into all three colours.
void greyToArgb(uint8_t* d, const uint8_t* s, int32_t) {
    d[0] = d[1] = d[2] = s[0], d[3] = 255;
}
void greyOverArgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    compositeGreyOverArgbOpacity(d, s[0], uint8_t(o));
}
// Additive.
void addRgb(uint8_t* d, const uint8_t* s, int32_t) {
    // A plain saturating add per colour: 200 + 100 clamps to 255.
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + s[c]);
}
// Opacity scales the source with a shift: s=255, o=255 gives 254, while addRgbDivide gives 255.
// The blit member pairs with this rule and the matrix member with the divide rule.
void addRgbShift(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + ((s[c] * o) >> 8));
}
void addRgbDivide(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + s[c] * o / 255);
}
// The ARGB source is weighted by its own alpha before the add, so alpha 0 leaves the destination
// unchanged.
void addArgbToRgb(uint8_t* d, const uint8_t* s, int32_t) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + s[c] * s[3] / 255);
}
// Alpha and opacity merge into one weight, with the same divide-by-255 rounding as
// argbOverRgbOpacity, before the colours are scaled.
void addArgbToRgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    const int e = s[3] * o / 255;
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + s[c] * e / 255);
}
void addGreyToRgb(uint8_t* d, const uint8_t* s, int32_t) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + s[0]);
}
void addGreyToRgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] + s[0] * o / 255);
}
void addRgbToArgb(uint8_t* d, const uint8_t* s, int32_t) {
    // The destination colour is first weighted by its own alpha, then the source is added. For
    // d=200 with alpha 128, 25600/255 = 100, and adding s=200 gives 300, which clamps to 255.
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] * d[3] / 255 + s[c]);
    // The result is always opaque, whatever alpha the destination had.
    d[3] = 255;
}
void addRgbToArgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    // Same as addRgbToArgb, but the source is first scaled by o/255.
    for (int c = 0; c < 3; ++c)
        d[c] = sat(s[c] * o / 255 + d[c] * d[3] / 255);
    d[3] = 255;
}
void addArgbToArgb(uint8_t* d, const uint8_t* s, int32_t) {
    // Both sides are weighted by their own alpha before the add, so a transparent source adds
    // nothing.
    for (int c = 0; c < 3; ++c)
        d[c] = sat(s[c] * s[3] / 255 + d[c] * d[3] / 255);
    d[3] = 255;
}
void addArgbToArgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    // Source alpha is scaled by opacity once, and the result is reused as the weight for all three
    // colours.
    const int a = s[3] * o / 255;
    for (int c = 0; c < 3; ++c)
        d[c] = sat(s[c] * a / 255 + d[c] * d[3] / 255);
    d[3] = 255;
}
void addGreyToArgb(uint8_t* d, const uint8_t* s, int32_t) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(d[c] * d[3] / 255 + s[0]);
    d[3] = 255;
}
void addGreyToArgbOpacity(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int c = 0; c < 3; ++c)
        d[c] = sat(s[0] * o / 255 + d[c] * d[3] / 255);
    d[3] = 255;
}
} // namespace rules

// Bytes per pixel for the three formats used here; any format that is not ARGB or RGB counts as
// one-byte grey.
int32_t bytesOf(int32_t format) {
    return format == ARGB ? 4 : format == RGB ? 3 : 1;
}

// For ARGB, each pixel's alpha is overridden by a random pick: kind 0 sets it to 0, kind 1 to 255,
// and other picks keep the random alpha. This makes fully transparent and fully opaque pixels
// common. Every call draws from the caller's generator, so adding draws here shifts all later
// cases.
Bitmap randomImage(int32_t format, int32_t w, int32_t h, TestRandom& random) {
    Bitmap image = imagetest::makeRandomImage(format, w, h, random.next());
    if (format == ARGB) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int kind = random.range(0, 3);
                if (kind < 2) {
                    at(*image, x, y)[3] = kind == 0 ? 0 : 255;
                }
            }
        }
    }
    return image;
}

// ---- Nearest and additive stretches, native-size blits ------------------------------------

using StretchFn =
    std::function<void(uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;
// One stretch member: its destination and source formats, a call in the common 13-argument shape,
// and the rule for one destination pixel.
struct StretchMember {
    std::string name;
    int32_t dst, src;
    StretchFn run;
    Rule rule;
};

// Fits a kernel that takes no opacity to StretchFn by dropping the last argument; KELP_SO passes
// it through as well.
#define KELP_S(fn, d, s, rule)                                                                     \
    StretchMember {                                                                                \
#fn, d, s,                                                                                 \
            [](uint8_t * a, int32_t b, int32_t c, int32_t e, const uint8_t* f, int32_t g,          \
               int32_t h, int32_t i, int32_t j, int32_t k, int32_t l, int32_t m,                   \
               int32_t) { fn(a, b, c, e, f, g, h, i, j, k, l, m); }, rules::rule                   \
    }
#define KELP_SO(fn, d, s, rule)                                                                    \
    StretchMember {                                                                                \
#fn, d, s,                                                                                 \
            [](uint8_t * a, int32_t b, int32_t c, int32_t e, const uint8_t* f, int32_t g,          \
               int32_t h, int32_t i, int32_t j, int32_t k, int32_t l, int32_t m,                   \
               int32_t o) { fn(a, b, c, e, f, g, h, i, j, k, l, m, o); }, rules::rule              \
    }

TEST(KernelMembers, NearestAndAdditiveStretches) {
    const StretchMember members[] = {
        KELP_S(stretchNearestRgbFromRgb, RGB, RGB, copy),
        KELP_S(stretchNearestRgbFromGray8, RGB, GREY, greyToRgb),
        KELP_SO(stretchNearestRgbFromGray8Opacity, RGB, GREY, greyToRgbOpacity),
        KELP_S(stretchNearestArgbFromRgb, ARGB, RGB, rgbToArgb),
        KELP_SO(stretchNearestArgbFromRgbOpacity, ARGB, RGB, rgbOverArgbOpacity),
        KELP_S(stretchNearestArgbFromArgb, ARGB, ARGB, argbOverArgb),
        KELP_SO(stretchNearestArgbFromArgbOpacity, ARGB, ARGB, argbOverArgbOpacity),
        KELP_S(stretchNearestArgbFromGray8, ARGB, GREY, greyToArgb),
        KELP_SO(stretchNearestArgbFromGray8Opacity, ARGB, GREY, greyOverArgbOpacity),
        KELP_S(stretchAddRgbFromArgb, RGB, ARGB, addArgbToRgb),
        KELP_SO(stretchAddRgbFromArgbOpacity, RGB, ARGB, addArgbToRgbOpacity),
        KELP_S(stretchAddRgbFromGray8, RGB, GREY, addGreyToRgb),
        KELP_SO(stretchAddRgbFromGray8Opacity, RGB, GREY, addGreyToRgbOpacity),
        KELP_S(stretchAddArgbFromRgb, ARGB, RGB, addRgbToArgb),
        KELP_SO(stretchAddArgbFromRgbOpacity, ARGB, RGB, addRgbToArgbOpacity),
        KELP_S(stretchAddArgbFromArgb, ARGB, ARGB, addArgbToArgb),
        KELP_SO(stretchAddArgbFromArgbOpacity, ARGB, ARGB, addArgbToArgbOpacity),
        KELP_S(stretchAddArgbFromGray8, ARGB, GREY, addGreyToArgb),
        KELP_SO(stretchAddArgbFromGray8Opacity, ARGB, GREY, addGreyToArgbOpacity),
    };
    // The fixed seed makes every round reproducible. Members draw from one generator in turn, so
    // reordering the list changes the cases each member sees.
    TestRandom random(71);
    for (const StretchMember& m : members) {
        SCOPED_TRACE(m.name);
        for (int round = 0; round < 12; ++round) {
            const int32_t w = random.range(1, 9), h = random.range(1, 9);
            const int32_t W = random.range(1, 17), H = random.range(1, 17);
            // right is at most W-1-left, so at least one column always stays between the margins;
            // rows work the same way.
            const int32_t left = random.range(0, W - 1), right = random.range(0, W - 1 - left);
            const int32_t top = random.range(0, H - 1), bottom = random.range(0, H - 1 - top);
            const int32_t o = random.range(1, 254);
            Bitmap src = randomImage(m.src, w, h, random);
            CanaryImage dst(m.dst, W, H, random.next(), round % 2 == 1);
            // expected takes the destination's format, size and starting pixels, so any pixel the
            // rule skips must come out of the kernel unchanged.
            Bitmap expected = imagetest::makeRandomImage(m.dst, W, H, 1);
            copyPixels(*expected, dst.image());
            // Only pixels inside the margins get the rule, but the source index comes from the
            // full sizes, j*w/W. For W=5 and w=3, j=0..4 maps to 0,0,1,1,2, so margins crop the
            // output rather than shift the source.
            for (int32_t i = top; i < H - bottom; ++i) {
                for (int32_t j = left; j < W - right; ++j) {
                    m.rule(at(*expected, j, i), at(*src, j * w / W, i * h / H), o);
                }
            }
            // The kernel receives the whole destination and source with the margins and opacity;
            // members built with KELP_S discard the opacity.
            m.run(at(dst.image(), 0, 0), dst->pitch(), W, H, at(*src, 0, 0), src->pitch(), w, h,
                  left, top, right, bottom, o);
            // pixelsEqual compares the whole image, so writes into the margins fail too. ASSERT
            // stops the member at its first failing round.
            ASSERT_TRUE(imagetest::pixelsEqual(*expected, dst.image())) << "round " << round;
        }
    }
}

using BlitFn =
    std::function<void(uint8_t*, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t)>;
// A same-size blit member: no source size is passed, so the source must share the destination's w
// and h.
struct BlitMember {
    std::string name;
    int32_t dst, src;
    BlitFn run;
    Rule rule;
};
// Fits an opacity-free blit to BlitFn by ignoring the trailing opacity; KELP_BO forwards it.
#define KELP_B(fn, d, s, rule)                                                                     \
    BlitMember {                                                                                   \
#fn, d, s,                                                                                 \
            [](uint8_t * a, int32_t b, int32_t c, int32_t e, const uint8_t* f, int32_t g,          \
               int32_t) { fn(a, b, c, e, f, g); }, rules::rule                                     \
    }
#define KELP_BO(fn, d, s, rule)                                                                    \
    BlitMember {                                                                                   \
#fn, d, s,                                                                                 \
            [](uint8_t * a, int32_t b, int32_t c, int32_t e, const uint8_t* f, int32_t g,          \
               int32_t o) { fn(a, b, c, e, f, g, o); }, rules::rule                                \
    }

TEST(KernelMembers, NativeSizeBlitsAndAdditiveDraws) {
    const BlitMember members[] = {
        KELP_BO(blitOpacityRgbFromGray8, RGB, GREY, greyToRgbOpacity),
        KELP_BO(blitOpacityArgbFromGray8, ARGB, GREY, greyOverArgbOpacity),
        KELP_BO(blitOpacityArgbFromRgb, ARGB, RGB, rgbOverArgbOpacity),
        KELP_B(blitArgbFromArgb, ARGB, ARGB, argbOverArgb),
        KELP_BO(blitOpacityArgbFromArgb, ARGB, ARGB, argbOverArgbOpacity),
        KELP_B(addRgbFromRgb, RGB, RGB, addRgb),
        KELP_BO(addRgbFromRgbOpacity, RGB, RGB, addRgbShift),
        KELP_B(addRgbFromArgb, RGB, ARGB, addArgbToRgb),
        KELP_BO(addRgbFromArgbOpacity, RGB, ARGB, addArgbToRgbOpacity),
        KELP_B(addRgbFromGray8, RGB, GREY, addGreyToRgb),
        KELP_BO(addRgbFromGray8Opacity, RGB, GREY, addGreyToRgbOpacity),
        KELP_B(addArgbFromRgb, ARGB, RGB, addRgbToArgb),
        KELP_BO(addArgbFromRgbOpacity, ARGB, RGB, addRgbToArgbOpacity),
        KELP_B(addArgbFromArgb, ARGB, ARGB, addArgbToArgb),
        KELP_BO(addArgbFromArgbOpacity, ARGB, ARGB, addArgbToArgbOpacity),
        KELP_B(addArgbFromGray8, ARGB, GREY, addGreyToArgb),
        KELP_BO(addArgbFromGray8Opacity, ARGB, GREY, addGreyToArgbOpacity),
    };
    TestRandom random(72);
    for (const BlitMember& m : members) {
        SCOPED_TRACE(m.name);
        for (int round = 0; round < 6; ++round) {
            const int32_t w = random.range(1, 13), h = random.range(1, 7);
            const int32_t o = random.range(1, 254);
            Bitmap src = randomImage(m.src, w, h, random);
            // Destination and source share w and h, and the rule pairs each pixel with the source
            // pixel at the same coordinates.
            CanaryImage dst(m.dst, w, h, random.next(), round % 2 == 1);
            Bitmap expected = imagetest::makeRandomImage(m.dst, w, h, 1);
            copyPixels(*expected, dst.image());
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    m.rule(at(*expected, x, y), at(*src, x, y), o);
                }
            }
            m.run(at(dst.image(), 0, 0), dst->pitch(), w, h, at(*src, 0, 0), src->pitch(), o);
            ASSERT_TRUE(imagetest::pixelsEqual(*expected, dst.image())) << "round " << round;
        }
    }
}

// ---- Filtered stretches -------------------------------------------------------------------

using FilteredFn =
    std::function<void(uint8_t*, int32_t, double, double, double, double, int32_t, int32_t, int32_t,
                       int32_t, const uint8_t*, int32_t, double, double, double, double, int32_t)>;
// Filtered member: the call takes the destination and its pitch, its placement dx, dy, dw, dh, the
// pixel range x0..x1 and y0..y1 to fill, the source, its pitch and rectangle, and opacity.
struct FilteredMember {
    std::string name;
    int32_t dst, src;
    FilteredFn run;
    Rule rule;
};
// The kernels also take a trailing integer rectangle; the wrapper sets it to 0, 0 and the
// truncated source width and height, which is the whole source as these tests call it.
#define KELP_F(fn, d, s, rule)                                                                     \
    FilteredMember {                                                                               \
#fn, d, s,                                                                                 \
            [](uint8_t* a, int32_t p, double dx, double dy, double dw, double dh, int32_t x0,      \
               int32_t y0, int32_t x1, int32_t y1, const uint8_t* s, int32_t sp, double sx,        \
               double sy, double sw, double sh, int32_t) {                                         \
                fn(a, p, dx, dy, dw, dh, x0, y0, x1, y1, s, sp, sx, sy, sw, sh, 0, 0, int32_t(sw), \
                   int32_t(sh));                                                                   \
            },                                                                                     \
            rules::rule       \
    }
#define KELP_FO(fn, d, s, rule)                                                                    \
    FilteredMember {                                                                               \
#fn, d, s,                                                                                 \
            [](uint8_t* a, int32_t p, double dx, double dy, double dw, double dh, int32_t x0,      \
               int32_t y0, int32_t x1, int32_t y1, const uint8_t* s, int32_t sp, double sx,        \
               double sy, double sw, double sh, int32_t o) {                                       \
                fn(a, p, dx, dy, dw, dh, x0, y0, x1, y1, s, sp, sx, sy, sw, sh, 0, 0, int32_t(sw), \
                   int32_t(sh), o);                                                                \
            },                                                                                     \
            rules::rule       \
    }

TEST(KernelMembers, FilteredStretches) {
    const FilteredMember members[] = {
        KELP_F(stretchFilteredRgbFromRgb, RGB, RGB, copy),
        KELP_FO(stretchFilteredRgbFromRgbOpacity, RGB, RGB, rgbOpacity),
        KELP_F(stretchFilteredRgbFromArgb, RGB, ARGB, argbOverRgb),
        KELP_FO(stretchFilteredRgbFromArgbOpacity, RGB, ARGB, argbOverRgbOpacity),
        KELP_F(stretchFilteredRgbFromGray8, RGB, GREY, greyToRgb),
        KELP_FO(stretchFilteredRgbFromGray8Opacity, RGB, GREY, greyToRgbOpacity),
        KELP_F(stretchFilteredArgbFromRgb, ARGB, RGB, rgbToArgb),
        KELP_FO(stretchFilteredArgbFromRgbOpacity, ARGB, RGB, rgbOverArgbOpacity),
        KELP_F(stretchFilteredArgbFromArgb, ARGB, ARGB, argbOverArgb),
        KELP_FO(stretchFilteredArgbFromArgbOpacity, ARGB, ARGB, argbOverArgbOpacity),
        KELP_F(stretchFilteredArgbFromGray8, ARGB, GREY, greyToArgb),
        KELP_FO(stretchFilteredArgbFromGray8Opacity, ARGB, GREY, greyOverArgbOpacity),
    };
    TestRandom random(73);
    for (const FilteredMember& m : members) {
        SCOPED_TRACE(m.name);
        for (int round = 0; round < 10; ++round) {
            const int32_t sw = random.range(1, 9), sh = random.range(1, 9);
            const int32_t W = random.range(1, 20), H = random.range(1, 20);
            // Offsets are multiples of 0.3 from -1.2 to 1.2 and sizes are multiples of 0.35, so
            // edges fall between pixels and the weights carry fractions.
            const double dx = random.range(-4, 4) * 0.3, dy = random.range(-4, 4) * 0.3;
            const double dw = random.range(4, 60) * 0.35, dh = random.range(4, 60) * 0.35;
            // x1 is drawn above x0, so the filled span has at least one column, and likewise at
            // least one row.
            const int32_t x0 = random.range(0, W - 1), x1 = random.range(x0 + 1, W);
            const int32_t y0 = random.range(0, H - 1), y1 = random.range(y0 + 1, H);
            const int32_t o = random.range(1, 254);
            Bitmap src = randomImage(m.src, sw, sh, random);
            CanaryImage dst(m.dst, W, H, random.next(), round % 2 == 1);
            Bitmap expected = imagetest::makeRandomImage(m.dst, W, H, 1);
            copyPixels(*expected, dst.image());
            // The reference builds StretchWeights over the source span 0..sw and reads back one
            // 16.16 fixed-point source position for each destination column or row.
            const StretchWeights xs(dx, dw, 0, sw, x0, x1, 0, sw);
            const StretchWeights ys(dy, dh, 0, sh, y0, y1, 0, sh);
            const int32_t bpp = bytesOf(m.src);
            for (int32_t y = y0; y < y1; ++y) {
                for (int32_t x = x0; x < x1; ++x) {
                    const int32_t ex = xs.at(x), ey = ys.at(y);
                    // The whole texel index is in the top 16 bits and the fraction in the low 16:
                    // ex = 0x18000 gives ix = 1 and fx = 0x8000, a half.
                    const int32_t ix = ex >> 16, fx = ex & 0xFFFF, iy = ey >> 16, fy = ey & 0xFFFF;
                    auto texel = [&](int32_t u, int32_t v, int c) {
                        return int(at(*src, u, v)[c]);
                    };
                    // Zeroed so that a grey source, which fills only v[0], still hands the rule
                    // defined bytes.
                    uint8_t v[4] = {};
                    for (int c = 0; c < bpp; ++c) {
                        auto row = [&](int32_t r) {
                            const int p = texel(ix, r, c);
                            // Horizontal step: when fx is 0, column ix+1 is not read at all. With
                            // p=100, neighbour 200 and fx=0x8000, the result is 100 +
                            // (100*32768>>16) = 150.
                            return fx == 0 ? p : p + (((texel(ix + 1, r, c) - p) * fx) >> 16);
                        };
                        const int top = row(iy);
                        // Vertical step between the two horizontally filtered rows, with the same
                        // rounding. Every channel the source has, alpha included, is filtered
                        // before the rule combines it.
                        v[c] = uint8_t(fy == 0 ? top : top + (((row(iy + 1) - top) * fy) >> 16));
                    }
                    m.rule(at(*expected, x, y), v, o);
                }
            }
            // The source rectangle goes in as 0, 0, sw, sh, matching the span the weights above
            // were built over.
            m.run(at(dst.image(), 0, 0), dst->pitch(), dx, dy, dw, dh, x0, y0, x1, y1,
                  at(*src, 0, 0), src->pitch(), 0, 0, sw, sh, o);
            ASSERT_TRUE(imagetest::pixelsEqual(*expected, dst.image())) << "round " << round;
        }
    }
}

// ---- Matrix members -----------------------------------------------------------------------

struct MatrixMember {
    std::string name;
    int32_t dst, src;
    // Opaque entry point; withOpacity takes the same setup plus the opacity.
    void (*opaque)(const MatrixSetup&);
    void (*withOpacity)(const MatrixSetup&, int32_t);
    // Even rounds check opaque against opaqueRule, and odd rounds check withOpacity against
    // opacityRule.
    Rule opaqueRule, opacityRule;
};

TEST(KernelMembers, MatrixDraws) {
    // The RGB-from-RGB opacity add pairs with addRgbDivide here, unlike the shift rule used for
    // the blit addRgbFromRgbOpacity.
    const MatrixMember members[] = {
        {"draw 24/24", RGB, RGB, matrixDrawRgbFromRgb, matrixDrawRgbFromRgbOpacity, rules::copy,
         rules::rgbOpacity},
        {"draw 24/32", RGB, ARGB, matrixDrawRgbFromArgb, matrixDrawRgbFromArgbOpacity,
         rules::argbOverRgb, rules::argbOverRgbOpacity},
        {"draw 24/8", RGB, GREY, matrixDrawRgbFromGray8, matrixDrawRgbFromGray8Opacity,
         rules::greyToRgb, rules::greyToRgbOpacity},
        {"draw 32/24", ARGB, RGB, matrixDrawArgbFromRgb, matrixDrawArgbFromRgbOpacity,
         rules::rgbToArgb, rules::rgbOverArgbOpacity},
        {"draw 32/32", ARGB, ARGB, matrixDrawArgbFromArgb, matrixDrawArgbFromArgbOpacity,
         rules::argbOverArgb, rules::argbOverArgbOpacity},
        {"draw 32/8", ARGB, GREY, matrixDrawArgbFromGray8, matrixDrawArgbFromGray8Opacity,
         rules::greyToArgb, rules::greyOverArgbOpacity},
        {"add 24/24", RGB, RGB, matrixAddRgbFromRgb, matrixAddRgbFromRgbOpacity, rules::addRgb,
         rules::addRgbDivide},
        {"add 24/32", RGB, ARGB, matrixAddRgbFromArgb, matrixAddRgbFromArgbOpacity,
         rules::addArgbToRgb, rules::addArgbToRgbOpacity},
        {"add 24/8", RGB, GREY, matrixAddRgbFromGray8, matrixAddRgbFromGray8Opacity,
         rules::addGreyToRgb, rules::addGreyToRgbOpacity},
        {"add 32/24", ARGB, RGB, matrixAddArgbFromRgb, matrixAddArgbFromRgbOpacity,
         rules::addRgbToArgb, rules::addRgbToArgbOpacity},
        {"add 32/32", ARGB, ARGB, matrixAddArgbFromArgb, matrixAddArgbFromArgbOpacity,
         rules::addArgbToArgb, rules::addArgbToArgbOpacity},
        {"add 32/8", ARGB, GREY, matrixAddArgbFromGray8, matrixAddArgbFromGray8Opacity,
         rules::addGreyToArgb, rules::addGreyToArgbOpacity},
    };
    TestRandom random(74);
    for (const MatrixMember& m : members) {
        SCOPED_TRACE(m.name);
        for (int round = 0; round < 16; ++round) {
            const bool withOpacity = round % 2 == 1;
            // Whole degrees are converted to radians, and scale is a count of tenths, at least
            // 0.5.
            const float angle = float(random.range(0, 359)) * 0.0174533f;
            const float scale = float(random.range(5, 25)) / 10.0f;
            Matrix3 matrix;
            // Rotation by angle with uniform scale fills the four linear entries, and m[6] and
            // m[7] get whole-number offsets from 0 to 20.
            matrix.m[0] = std::cos(angle) * scale, matrix.m[1] = std::sin(angle) * scale;
            matrix.m[3] = -matrix.m[1], matrix.m[4] = matrix.m[0];
            matrix.m[6] = float(random.range(0, 20)), matrix.m[7] = float(random.range(0, 20));
            Bitmap src = randomImage(m.src, random.range(1, 10), random.range(1, 10), random);
            // The destination is fixed at 30 by 30, so rotated and offset sources may land partly
            // outside it.
            CanaryImage dst(m.dst, 30, 30, random.next());
            MatrixSetup s;
            // Setup is built over the whole source with opacity 255. When it returns false, the
            // round is skipped without a check, and o is drawn only after this, so skipped rounds
            // consume fewer numbers.
            if (!setupMatrixDraw(s, MatrixJob(&dst.image(), src.get(), matrix, 0, 0, src->width,
                                              src->height, 255))) {
                continue;
            }
            Bitmap expected = imagetest::makeRandomImage(m.dst, 30, 30, 1);
            copyPixels(*expected, dst.image());
            const int32_t o = random.range(1, 254);
            for (int32_t j = 0; j < s.height; ++j) {
                for (int32_t i = 0; i < s.width; ++i) {
                    // Source position for output pixel (i, j): the start plus i column steps and j
                    // row steps, summed in 64 bits so the products cannot overflow.
                    const int64_t u = int64_t(s.uStart) + int64_t(i) * s.duDx + int64_t(j) * s.duDy;
                    const int64_t v = int64_t(s.vStart) + int64_t(i) * s.dvDx + int64_t(j) * s.dvDy;
                    // Positions outside the setup's source rectangle, compared in the same units
                    // as u and v, leave the expected pixel unchanged, so the kernel must not write
                    // there either.
                    if (u < s.srcX || u >= int64_t(s.srcX) + s.srcWidth || v < s.srcY ||
                        v >= int64_t(s.srcY) + s.srcHeight) {
                        continue;
                    }
                    // Dropping the 13 low bits gives the nearest texel: u = 3*8192 + 4000 = 28576
                    // selects column 3.
                    const uint8_t* sp = at(*src, int32_t(u >> 13), int32_t(v >> 13));
                    (withOpacity ? m.opacityRule : m.opaqueRule)(at(*expected, s.x + i, s.y + j),
                                                                 sp, o);
                }
            }
            // Both entry points draw from the filled setup s; setup was given 255, but the opacity
            // member receives o here.
            if (withOpacity) {
                m.withOpacity(s, o);
            } else {
                m.opaque(s);
            }
            ASSERT_TRUE(imagetest::pixelsEqual(*expected, dst.image())) << "round " << round;
        }
    }
}

} // namespace
