/*
 * Binds each blend mode and pixel-format pair to a per-pixel function, and hands those functions
 * out through mode-indexed lookup tables. The thin wrappers instantiate normalPixel,
 * blendModePixel or addWeightedPixel for one combination of destination width, source width and
 * opacity, so every path shares the arithmetic of blendmath.h. A few RgbFromArgb slots reuse the
 * SrcAlpha functors of blendfunctors.h, which compute the same formula as the wrappers they stand
 * beside. Each select function maps the mode through blendOperatorIndex into a fourteen-slot table
 * and returns the chosen function with an opacity, or with 0. The soft light table built here is
 * filled once, on its first use through softLightTable().
 */
#include "imagemodel/blendop.h"

#include "imagemodel/floatconv.h"

#include <cmath>

namespace kelp::gl {

// Paints one flat colour onto a 24-bit pixel with Normal compositing, after storing the colour as
// a four-byte pixel. Its alpha decides the result. Alpha 0 leaves dst untouched and 255 copies the
// colour. Between them, each channel moves by alpha / 256 of the gap, truncated: alpha 128 over 0
// toward 255 gives 128 * 255 / 256 = 127.
void blendColorOverRgb24(uint8_t* dst, kelp::image::Argb colour) {
    uint8_t src[4];
    kelp::image::storeArgb(src, colour);
    kelp::image::normalPixel<false, true, false>(dst, src, 255);
}

// The pixel overload reads the four source bytes as an Argb and paints them through the colour
// overload, so a 32-bit source composites over a 24-bit destination; it fills slot 0 of the
// RgbFromArgb table.
void blendColorOverRgb24(uint8_t* dst, const uint8_t* src) {
    blendColorOverRgb24(dst, kelp::image::loadArgb(src));
}

} // namespace kelp::gl

namespace kelp::image {

// Each step is rounded to float before the next, so the table entries follow single-precision
// results. Since a is 0..255 here, the power lies in 0..1 and the truncated product fits the byte.
// Example: a = 128, e = 510 gives 0.50196 squared = 0.25196, times 255 = 64.25, so 64.
uint8_t powChannel(int32_t a, int32_t e) {
    const float base = float(double(a) / 255.0);
    const float exponent = float(double(e) / 255.0);
    // The power is evaluated in double on the float operands, then rounded back to float.
    const float power = float(std::pow(double(base), double(exponent)));
    return uint8_t(truncToInt32(double(power) * 255.0));
}

// Fills value[d][s] for all 65,536 pairs. A source below 128 raises d / 255 to the exponent 2 *
// (255 - s) / 255, which runs from 2.0 at s = 0 down to about 1.004 at s = 127 and darkens. A
// source of 128 keeps d. Above 128 the exponent drops below 1 and lightens: s = 255 gives 128 /
// 255 ≈ 0.502, so d = 64 becomes 127.
SoftLightTable::SoftLightTable() {
    for (int d = 0; d < 256; ++d) {
        for (int s = 0; s < 256; ++s) {
            int v;
            if (s < 128) {
                v = powChannel(d, 2 * (255 - s));
            } else if (s == 128) {
                v = d;
            } else {
                // 32640 is 128 * 255, so the exponent is roughly 128 / s. The integer quotient
                // truncates first: s = 192 gives 170, an exponent of 170 / 255 ≈ 0.667.
                v = powChannel(d, 32640 / s);
            }
            value[d][s] = uint8_t(v);
        }
    }
}

// Normal, 32-bit over 32-bit. A transparent destination or an opaque source copies the source
// together with its alpha, and a transparent source changes nothing. A partly transparent
// destination gets b = (255 - a) * da / 255 and alpha a + b: a = da = 128 gives b = 63, alpha 191
// and channels (d * 63 + s * 128) / 191. An opaque destination blends with lerpFloor.
void compositeArgbOverArgb(uint8_t* dst, const uint8_t* src) {
    normalPixel<true, true, false>(dst, src, 255);
}
// As above, but the source alpha is first scaled to s[3] * opacity / 255. Opacity 0 therefore
// leaves a destination with alpha above 0 unchanged, while a fully transparent one still takes the
// source colour with alpha 0.
void compositeArgbOverArgbOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    normalPixel<true, true, true>(dst, src, opacity);
}
// 32-bit source over a 24-bit destination with opacity, using a = s[3] * opacity / 255. Every
// channel moves by lerpFloor, with no shortcut for 0 or 255: a = 255 moves d = 0 toward 200 by 255
// * 200 >> 8 = 199, not all the way.
void compositeArgbOverRgbOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    normalPixel<false, true, true>(dst, src, opacity);
}
// A 24-bit source counts as opaque, so the effective alpha is the opacity itself. Opacity 255, or
// an empty destination, copies the source with alpha equal to the opacity. Opacity 0 leaves any
// other destination alone.
void compositeRgbOverArgbOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    normalPixel<true, false, true>(dst, src, opacity);
}
// The grey is spread into a three-byte pixel; with Src32 false the template never reads s[3], so
// three bytes suffice. Example: grey 200 at opacity 128 over opaque black gives 128 * 200 >> 8 =
// 100 per channel, and alpha stays 255.
void compositeGreyOverArgbOpacity(uint8_t* dst, uint8_t grey, uint8_t opacity) {
    const uint8_t src[3] = {grey, grey, grey};
    normalPixel<true, false, true>(dst, src, opacity);
}
// Neither side has alpha, so a is fixed at 255 and the branch copies the source.
void blendRgbFromRgbNormal(uint8_t* dst, const uint8_t* src) {
    normalPixel<false, false, false>(dst, src, 255);
}
// The 24-bit source is opaque, so the pixel becomes the source with alpha 255, whatever da was.
void blendArgbFromRgbNormal(uint8_t* dst, const uint8_t* src) {
    normalPixel<true, false, false>(dst, src, 255);
}
// Here a equals the opacity and channels step by lerpFloor. Opacity 0 leaves dst unchanged.
// Opacity 255 reaches the source on falling gaps but stops short on rising ones: 0 toward 200
// gives 199.
void blendRgbFromRgbOpacityNormal(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    normalPixel<false, false, true>(dst, src, opacity);
}

// RgbFromRgb
void blendRgbFromRgbAdd(uint8_t* dst, const uint8_t* src) {
    // With no alpha on either side, the mode formula replaces each channel outright: Add of 200
    // and 100 gives min(255, 300) = 255.
    blendModePixel<BlendAdd, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbMultiply(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendMultiply, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbScreen(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendScreen, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbOverlay(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendOverlay, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbSoftLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendSoftLight, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbHardLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendHardLight, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbColorDodge(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorDodge, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbColorBurn(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorBurn, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbDarken(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDarken, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbLighten(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendLighten, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbDifference(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDifference, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbExclusion(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendExclusion, false, false, false>(dst, src, 255);
}
void blendRgbFromRgbAddWeighted(uint8_t* dst, const uint8_t* src) {
    addWeightedPixel<false, false, false>(dst, src, 255);
}

// RgbFromArgb
void blendRgbFromArgbAdd(uint8_t* dst, const uint8_t* src) {
    // The source alpha mixes the formula result with the old channel as (B(d, s) * sa + d * (255 -
    // sa)) / 255. Example, Add with s = 100, sa = 128, d = 100: (200 * 128 + 100 * 127) / 255 =
    // 150.
    blendModePixel<BlendAdd, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbScreen(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendScreen, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbOverlay(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendOverlay, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbSoftLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendSoftLight, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbHardLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendHardLight, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbColorDodge(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorDodge, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbColorBurn(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorBurn, false, true, false>(dst, src, 255);
}
void blendRgbFromArgbDarken(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDarken, false, true, false>(dst, src, 255);
}
// AddWeighted adds s * sa / 255 to each channel, capped at 255, so a source with alpha 0 leaves
// the pixel as it is.
void blendRgbFromArgbAddWeighted(uint8_t* dst, const uint8_t* src) {
    addWeightedPixel<false, true, false>(dst, src, 255);
}

// ArgbFromRgb
void blendArgbFromRgbAdd(uint8_t* dst, const uint8_t* src) {
    // The destination alpha weights the formula against the bare source as (B(d, s) * da + s *
    // (255 - da)) / 255, and alpha becomes 255. A transparent destination therefore just takes the
    // source.
    blendModePixel<BlendAdd, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbMultiply(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendMultiply, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbScreen(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendScreen, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbOverlay(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendOverlay, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbSoftLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendSoftLight, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbHardLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendHardLight, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbColorDodge(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorDodge, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbColorBurn(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorBurn, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbDarken(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDarken, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbLighten(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendLighten, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbDifference(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDifference, true, false, false>(dst, src, 255);
}
void blendArgbFromRgbExclusion(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendExclusion, true, false, false>(dst, src, 255);
}
// Each channel becomes min(255, s + d * da / 255): the source counts in full and the destination
// by its alpha. Alpha becomes 255.
void blendArgbFromRgbAddWeighted(uint8_t* dst, const uint8_t* src) {
    addWeightedPixel<true, false, false>(dst, src, 255);
}

// ArgbFromArgb
void blendArgbFromArgbAdd(uint8_t* dst, const uint8_t* src) {
    // The general rule weights the formula by l = a * da / 255, the bare source by h = (255 - da)
    // * a / 255 and the bare destination by b = (255 - a) * da / 255, then divides by the output
    // alpha a + b. An opaque pair gives B(d, s). An opaque source on a transparent destination
    // gives s. Two zero alphas clear all four bytes.
    blendModePixel<BlendAdd, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbMultiply(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendMultiply, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbScreen(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendScreen, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbOverlay(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendOverlay, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbSoftLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendSoftLight, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbHardLight(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendHardLight, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbColorDodge(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorDodge, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbColorBurn(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendColorBurn, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbDarken(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDarken, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbLighten(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendLighten, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbDifference(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendDifference, true, true, false>(dst, src, 255);
}
void blendArgbFromArgbExclusion(uint8_t* dst, const uint8_t* src) {
    blendModePixel<BlendExclusion, true, true, false>(dst, src, 255);
}
// Each channel becomes min(255, s * sa / 255 + d * da / 255) and alpha becomes 255. Example: s =
// 200, sa = 255, d = 100, da = 128 gives 200 + 50 = 250.
void blendAddWeighted(uint8_t* dst, const uint8_t* src) {
    addWeightedPixel<true, true, false>(dst, src, 255);
}

// RgbFromRgbOpacity
void blendRgbFromRgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    // The 24-bit source takes alpha = opacity, so each channel is (B(d, s) * opacity + d * (255 -
    // opacity)) / 255. Opacity 0 keeps d, and opacity 255 gives the formula result.
    blendModePixel<BlendAdd, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendMultiply, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendScreen, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendOverlay, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendSoftLight, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendHardLight, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorDodge, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorBurn, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDarken, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendLighten, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDifference, false, false, true>(dst, src, opacity);
}
void blendRgbFromRgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendExclusion, false, false, true>(dst, src, opacity);
}
// Adds s * opacity / 255 to each channel, capped at 255.
void blendRgbFromRgbOpacityAddWeighted(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    addWeightedPixel<false, false, true>(dst, src, opacity);
}

// RgbFromArgbOpacity
void blendRgbFromArgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    // The effective alpha is s[3] * opacity / 255, so sa = 200 at opacity 128 gives 100. That
    // alpha then mixes the formula with the old channel, as in the RgbFromArgb case without
    // opacity.
    blendModePixel<BlendAdd, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendMultiply, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendScreen, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendOverlay, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendSoftLight, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendHardLight, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorDodge, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorBurn, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDarken, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendLighten, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDifference, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendExclusion, false, true, true>(dst, src, opacity);
}
void blendRgbFromArgbOpacityAddWeighted(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    addWeightedPixel<false, true, true>(dst, src, opacity);
}

// ArgbFromRgbOpacity
void blendArgbFromRgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    // With opacity the 24-bit source goes through the general 32-bit rule with a = opacity. The
    // output alpha is therefore opacity + (255 - opacity) * da / 255, not a fixed 255.
    blendModePixel<BlendAdd, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendMultiply, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendScreen, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendOverlay, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendSoftLight, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendHardLight, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorDodge, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorBurn, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDarken, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendLighten, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDifference, true, false, true>(dst, src, opacity);
}
void blendArgbFromRgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendExclusion, true, false, true>(dst, src, opacity);
}
// AddWeighted with a = opacity: min(255, s * opacity / 255 + d * da / 255) per channel, with alpha
// 255.
void blendAddWeightedAlt(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    addWeightedPixel<true, false, true>(dst, src, opacity);
}

// ArgbFromArgbOpacity
void blendArgbFromArgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    // Both alphas matter, and the opacity scales the source's. Example: sa = 255, opacity 128 and
    // da = 255 give a = 128, b = 127, h = 0, l = 128 and ao = 255, so each channel is (B(d, s) *
    // 128 + d * 127) / 255.
    blendModePixel<BlendAdd, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendMultiply, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendScreen, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendOverlay, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendSoftLight, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendHardLight, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorDodge, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendColorBurn, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDarken, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendLighten, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendDifference, true, true, true>(dst, src, opacity);
}
void blendArgbFromArgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    blendModePixel<BlendExclusion, true, true, true>(dst, src, opacity);
}
void blendAddWeightedOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity) {
    addWeightedPixel<true, true, true>(dst, src, opacity);
}

namespace {

} // namespace

// blendOperatorIndex must yield a slot in 0..13 of the fourteen-entry table: 0 is Normal, 1 to 12
// the per-channel modes Add through Exclusion, and 13 AddWeighted. The 0 fills the op's second
// member, because these functions take no opacity.
BlendOp selectBlendOpRgbFromRgb(int32_t mode) {
    // As a static constexpr array, the table is a compile-time constant shared by every call.
    static constexpr BlendPixelFn table[14] = {
        blendRgbFromRgbNormal,    blendRgbFromRgbAdd,         blendRgbFromRgbMultiply,
        blendRgbFromRgbScreen,    blendRgbFromRgbOverlay,     blendRgbFromRgbSoftLight,
        blendRgbFromRgbHardLight, blendRgbFromRgbColorDodge,  blendRgbFromRgbColorBurn,
        blendRgbFromRgbDarken,    blendRgbFromRgbLighten,     blendRgbFromRgbDifference,
        blendRgbFromRgbExclusion, blendRgbFromRgbAddWeighted,
    };
    return BlendOp{table[blendOperatorIndex(mode)], 0};
}

// Slot 0 composites through the gl colour helper. The Multiply, Lighten, Difference and Exclusion
// slots use SrcAlpha functors, which compute the same (B(d, s) * sa + d * (255 - sa)) / 255 as
// blendModePixel with a 24-bit destination and a 32-bit source.
BlendOp selectBlendOpRgbFromArgb(int32_t mode) {
    static constexpr BlendPixelFn table[14] = {
        static_cast<BlendPixelFn>(&kelp::gl::blendColorOverRgb24),
        blendRgbFromArgbAdd,
        blendPixelMultiplyToRgb,
        blendRgbFromArgbScreen,
        blendRgbFromArgbOverlay,
        blendRgbFromArgbSoftLight,
        blendRgbFromArgbHardLight,
        blendRgbFromArgbColorDodge,
        blendRgbFromArgbColorBurn,
        blendRgbFromArgbDarken,
        blendPixelLightenToRgb,
        blendPixelDifferenceToRgb,
        blendPixelExclusionToRgb2,
        blendRgbFromArgbAddWeighted,
    };
    return BlendOp{table[blendOperatorIndex(mode)], 0};
}

// Every slot of this table leaves the destination alpha at 255, since the 24-bit source is treated
// as opaque.
BlendOp selectBlendOpArgbFromRgb(int32_t mode) {
    static constexpr BlendPixelFn table[14] = {
        blendArgbFromRgbNormal,    blendArgbFromRgbAdd,         blendArgbFromRgbMultiply,
        blendArgbFromRgbScreen,    blendArgbFromRgbOverlay,     blendArgbFromRgbSoftLight,
        blendArgbFromRgbHardLight, blendArgbFromRgbColorDodge,  blendArgbFromRgbColorBurn,
        blendArgbFromRgbDarken,    blendArgbFromRgbLighten,     blendArgbFromRgbDifference,
        blendArgbFromRgbExclusion, blendArgbFromRgbAddWeighted,
    };
    return BlendOp{table[blendOperatorIndex(mode)], 0};
}

// Slot 0 is the full Normal composite, which can leave alpha below 255. Slot 13 and the
// DstAlpha-free general rule differ: AddWeighted always sets 255, while the mode slots set a + b.
BlendOp selectBlendOpArgbFromArgb(int32_t mode) {
    static constexpr BlendPixelFn table[14] = {
        compositeArgbOverArgb,      blendArgbFromArgbAdd,
        blendArgbFromArgbMultiply,  blendArgbFromArgbScreen,
        blendArgbFromArgbOverlay,   blendArgbFromArgbSoftLight,
        blendArgbFromArgbHardLight, blendArgbFromArgbColorDodge,
        blendArgbFromArgbColorBurn, blendArgbFromArgbDarken,
        blendArgbFromArgbLighten,   blendArgbFromArgbDifference,
        blendArgbFromArgbExclusion, blendAddWeighted,
    };
    return BlendOp{table[blendOperatorIndex(mode)], 0};
}

// The opacity is stored as given, next to the function. Nothing here clamps it to 0..255, while
// the per-pixel functions take it as a uint8_t.
BlendOpacityOp selectBlendOpRgbFromRgbOpacity(int32_t mode, int32_t opacity) {
    static constexpr BlendPixelOpacityFn table[14] = {
        blendRgbFromRgbOpacityNormal,    blendRgbFromRgbOpacityAdd,
        blendRgbFromRgbOpacityMultiply,  blendRgbFromRgbOpacityScreen,
        blendRgbFromRgbOpacityOverlay,   blendRgbFromRgbOpacitySoftLight,
        blendRgbFromRgbOpacityHardLight, blendRgbFromRgbOpacityColorDodge,
        blendRgbFromRgbOpacityColorBurn, blendRgbFromRgbOpacityDarken,
        blendRgbFromRgbOpacityLighten,   blendRgbFromRgbOpacityDifference,
        blendRgbFromRgbOpacityExclusion, blendRgbFromRgbOpacityAddWeighted,
    };
    return BlendOpacityOp{table[blendOperatorIndex(mode)], opacity};
}

// In this table, slot 0 composites a 32-bit source over a 24-bit destination, with the opacity
// scaling the source alpha.
BlendOpacityOp selectBlendOpRgbFromArgbOpacity(int32_t mode, int32_t opacity) {
    static constexpr BlendPixelOpacityFn table[14] = {
        compositeArgbOverRgbOpacity,      blendRgbFromArgbOpacityAdd,
        blendRgbFromArgbOpacityMultiply,  blendRgbFromArgbOpacityScreen,
        blendRgbFromArgbOpacityOverlay,   blendRgbFromArgbOpacitySoftLight,
        blendRgbFromArgbOpacityHardLight, blendRgbFromArgbOpacityColorDodge,
        blendRgbFromArgbOpacityColorBurn, blendRgbFromArgbOpacityDarken,
        blendRgbFromArgbOpacityLighten,   blendRgbFromArgbOpacityDifference,
        blendRgbFromArgbOpacityExclusion, blendRgbFromArgbOpacityAddWeighted,
    };
    return BlendOpacityOp{table[blendOperatorIndex(mode)], opacity};
}

// In this table, the 24-bit source's alpha is the opacity alone in every slot.
BlendOpacityOp selectBlendOpArgbFromRgbOpacity(int32_t mode, int32_t opacity) {
    static constexpr BlendPixelOpacityFn table[14] = {
        compositeRgbOverArgbOpacity,      blendArgbFromRgbOpacityAdd,
        blendArgbFromRgbOpacityMultiply,  blendArgbFromRgbOpacityScreen,
        blendArgbFromRgbOpacityOverlay,   blendArgbFromRgbOpacitySoftLight,
        blendArgbFromRgbOpacityHardLight, blendArgbFromRgbOpacityColorDodge,
        blendArgbFromRgbOpacityColorBurn, blendArgbFromRgbOpacityDarken,
        blendArgbFromRgbOpacityLighten,   blendArgbFromRgbOpacityDifference,
        blendArgbFromRgbOpacityExclusion, blendAddWeightedAlt,
    };
    return BlendOpacityOp{table[blendOperatorIndex(mode)], opacity};
}

// In this table, both the source alpha and the opacity scale the source, so the output alpha
// follows the general 32-bit rules.
BlendOpacityOp selectBlendOpArgbFromArgbOpacity(int32_t mode, int32_t opacity) {
    static constexpr BlendPixelOpacityFn table[14] = {
        compositeArgbOverArgbOpacity,      blendArgbFromArgbOpacityAdd,
        blendArgbFromArgbOpacityMultiply,  blendArgbFromArgbOpacityScreen,
        blendArgbFromArgbOpacityOverlay,   blendArgbFromArgbOpacitySoftLight,
        blendArgbFromArgbOpacityHardLight, blendArgbFromArgbOpacityColorDodge,
        blendArgbFromArgbOpacityColorBurn, blendArgbFromArgbOpacityDarken,
        blendArgbFromArgbOpacityLighten,   blendArgbFromArgbOpacityDifference,
        blendArgbFromArgbOpacityExclusion, blendAddWeightedOpacity,
    };
    return BlendOpacityOp{table[blendOperatorIndex(mode)], opacity};
}

} // namespace kelp::image
