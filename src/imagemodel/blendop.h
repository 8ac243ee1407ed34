#pragma once

// Per-pixel blend operators: for each combination of destination format (24-bit Rgb or 32-bit
// Argb), source format and opacity (a family), one operator per blend mode, and the selector
// that maps a mode number to its operator. An operator reads the destination and source pixels
// and writes the destination in place: three bytes for a 24-bit destination (nothing beyond),
// four for a 32-bit one. Modes 1 to 12 composite by one rule for all families:
//   a  = effective source alpha (the source alpha, or 255 for 24-bit; times opacity / 255 in the
//        opacity families), da = destination alpha (255 for 24-bit);
//   b  = (255 - a) * da / 255, h = (255 - da) * a / 255, l = a * da / 255, ao = a + b;
//   ao = 0 gives an all-zero 32-bit pixel, otherwise each channel = (B * l + s * h + d * b) / ao
//   and a 32-bit destination's alpha = ao.
// Normal (mode 0) and AddWeighted (mode 20) have their own rules; every other mode number,
// negative ones included, selects the family's Normal operator.

#include "imagemodel/blendfunctors.h"
#include "imagemodel/blendmath.h"
#include "imagemodel/pixeltypes.h"

#include <cstdint>

namespace kelp::gl {

// Normal blend of a 32-bit colour over one 24-bit pixel by the colour's alpha: alpha 0 leaves
// the pixel, 255 stores the colour, otherwise each channel d becomes d + a * (s - d) / 256
// truncated toward zero.
void blendColorOverRgb24(uint8_t* dst, kelp::image::Argb colour);
// The same with the colour read from a 32-bit pixel: the RgbFromArgb Normal operator.
void blendColorOverRgb24(uint8_t* dst, const uint8_t* src);

} // namespace kelp::gl

namespace kelp::image {

using BlendPixelFn = void (*)(uint8_t* dst, const uint8_t* src);
using BlendPixelOpacityFn = void (*)(uint8_t* dst, const uint8_t* src, uint8_t opacity);

// What a selector returns: the operator, and for the opacity families the opacity, whose low
// byte the operator receives.
template <typename Fn>
struct BasicBlendOp {
    Fn op = nullptr;
    int32_t opacity = 0;
};
using BlendOp = BasicBlendOp<BlendPixelFn>;
using BlendOpacityOp = BasicBlendOp<BlendPixelOpacityFn>;

inline void applyBlendOp(const BlendOp& op, uint8_t* dst, const uint8_t* src) {
    op.op(dst, src);
}
inline void applyBlendOp(const BlendOpacityOp& op, uint8_t* dst, const uint8_t* src) {
    op.op(dst, src, uint8_t(op.opacity));
}

// The place of a mode in a family's table of 14 operators (modes 0..12, then 20 at 13);
// anything else is Normal (0).
inline constexpr uint32_t blendOperatorIndex(int32_t mode) {
    const uint32_t m = uint32_t(mode);
    return m <= 12 ? m : (m == 20 ? 13 : 0);
}

// The selectors, one per family (destination format first).
BlendOp selectBlendOpRgbFromRgb(int32_t mode);
BlendOp selectBlendOpRgbFromArgb(int32_t mode);
BlendOp selectBlendOpArgbFromRgb(int32_t mode);
BlendOp selectBlendOpArgbFromArgb(int32_t mode);
BlendOpacityOp selectBlendOpRgbFromRgbOpacity(int32_t mode, int32_t opacity);
BlendOpacityOp selectBlendOpRgbFromArgbOpacity(int32_t mode, int32_t opacity);
BlendOpacityOp selectBlendOpArgbFromRgbOpacity(int32_t mode, int32_t opacity);
BlendOpacityOp selectBlendOpArgbFromArgbOpacity(int32_t mode, int32_t opacity);

// Normal composites that other code also calls directly.
// 32-bit over 32-bit: a destination with alpha 0, or an opaque source, becomes the source;
// a transparent source leaves the destination; a translucent destination gets
// b = (255 - a) * da / 255, alpha a + b and channels (d * b + s * a) / (a + b); an opaque one
// d + floor(a * (s - d) / 256).
void compositeArgbOverArgb(uint8_t* dst, const uint8_t* src);
void compositeArgbOverArgbOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity);
// 32-bit source (read as one Argb value) over a 24-bit pixel with an opacity: each channel
// d + floor(a * (s - d) / 256), a = sa * opacity / 255.
void compositeArgbOverRgbOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity);
// 24-bit source over a 32-bit pixel with an opacity (the source's alpha is the opacity).
void compositeRgbOverArgbOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity);
// The same with a grey value standing for all three source channels.
void compositeGreyOverArgbOpacity(uint8_t* dst, uint8_t grey, uint8_t opacity);

// RgbFromRgb
void blendRgbFromRgbNormal(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbAdd(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbMultiply(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbScreen(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbOverlay(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbSoftLight(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbHardLight(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbColorDodge(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbColorBurn(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbDarken(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbLighten(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbDifference(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbExclusion(uint8_t* dst, const uint8_t* src);
void blendRgbFromRgbAddWeighted(uint8_t* dst, const uint8_t* src);

// RgbFromArgb
void blendRgbFromArgbAdd(uint8_t* dst, const uint8_t* src);
inline constexpr auto& blendRgbFromArgbMultiply = blendPixelMultiplyToRgb;
void blendRgbFromArgbScreen(uint8_t* dst, const uint8_t* src);
void blendRgbFromArgbOverlay(uint8_t* dst, const uint8_t* src);
void blendRgbFromArgbSoftLight(uint8_t* dst, const uint8_t* src);
void blendRgbFromArgbHardLight(uint8_t* dst, const uint8_t* src);
void blendRgbFromArgbColorDodge(uint8_t* dst, const uint8_t* src);
void blendRgbFromArgbColorBurn(uint8_t* dst, const uint8_t* src);
void blendRgbFromArgbDarken(uint8_t* dst, const uint8_t* src);
inline constexpr auto& blendRgbFromArgbLighten = blendPixelLightenToRgb;
inline constexpr auto& blendRgbFromArgbDifference = blendPixelDifferenceToRgb;
inline constexpr auto& blendRgbFromArgbExclusion = blendPixelExclusionToRgb2;
void blendRgbFromArgbAddWeighted(uint8_t* dst, const uint8_t* src);

// ArgbFromRgb
void blendArgbFromRgbNormal(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbAdd(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbMultiply(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbScreen(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbOverlay(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbSoftLight(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbHardLight(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbColorDodge(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbColorBurn(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbDarken(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbLighten(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbDifference(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbExclusion(uint8_t* dst, const uint8_t* src);
void blendArgbFromRgbAddWeighted(uint8_t* dst, const uint8_t* src);

// ArgbFromArgb
void blendArgbFromArgbAdd(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbMultiply(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbScreen(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbOverlay(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbSoftLight(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbHardLight(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbColorDodge(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbColorBurn(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbDarken(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbLighten(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbDifference(uint8_t* dst, const uint8_t* src);
void blendArgbFromArgbExclusion(uint8_t* dst, const uint8_t* src);
void blendAddWeighted(uint8_t* dst, const uint8_t* src);

// RgbFromRgbOpacity
void blendRgbFromRgbOpacityNormal(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromRgbOpacityAddWeighted(uint8_t* dst, const uint8_t* src, uint8_t opacity);

// RgbFromArgbOpacity
void blendRgbFromArgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendRgbFromArgbOpacityAddWeighted(uint8_t* dst, const uint8_t* src, uint8_t opacity);

// ArgbFromRgbOpacity
void blendArgbFromRgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromRgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendAddWeightedAlt(uint8_t* dst, const uint8_t* src, uint8_t opacity);

// ArgbFromArgbOpacity
void blendArgbFromArgbOpacityAdd(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityMultiply(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityScreen(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityOverlay(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacitySoftLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityHardLight(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityColorDodge(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityColorBurn(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityDarken(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityLighten(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityDifference(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendArgbFromArgbOpacityExclusion(uint8_t* dst, const uint8_t* src, uint8_t opacity);
void blendAddWeightedOpacity(uint8_t* dst, const uint8_t* src, uint8_t opacity);

} // namespace kelp::image
