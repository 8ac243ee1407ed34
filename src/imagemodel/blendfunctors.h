#pragma once

// Per-pixel blend functors of the fill, noise and additive kernels. Each takes the destination
// pixel and the colour or source pixel (bytes B, G, R, A) and stores its result into the
// destination in place: three colour bytes (...ToRgb), or four bytes with alpha 255
// (...ToArgb). They apply the mode formulas in one of three fixed ways:
//   Plain:    B(d, s)
//   SrcAlpha: (B(d, s) * sa + d * (255 - sa)) / 255   (the destination's alpha is not read)
//   DstAlpha: (B(d, s) * da + s * (255 - da)) / 255   (the source's alpha is not read)

#include "imagemodel/blendmath.h"

#include <cstdint>

namespace kelp::image {

namespace functors {

template <int Mode, bool ToArgb>
inline void plain(uint8_t* d, const uint8_t* s) {
    for (int c = 0; c < 3; ++c) {
        d[c] = uint8_t(blendChannel<Mode>(d[c], s[c]));
    }
    if constexpr (ToArgb) {
        d[3] = 255;
    }
}

template <int Mode, bool ToArgb>
inline void srcAlpha(uint8_t* d, const uint8_t* s) {
    const int sa = s[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = uint8_t((blendChannel<Mode>(d[c], s[c]) * sa + d[c] * (255 - sa)) / 255);
    }
    if constexpr (ToArgb) {
        d[3] = 255;
    }
}

template <int Mode>
inline void dstAlpha(uint8_t* d, const uint8_t* s) {
    const int da = d[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = uint8_t((blendChannel<Mode>(d[c], s[c]) * da + s[c] * (255 - da)) / 255);
    }
    d[3] = 255;
}

} // namespace functors

// DstAlpha, four bytes.
inline void blendPixelAddToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendAdd>(d, s);
}
inline void blendPixelMultiplyToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendMultiply>(d, s);
}
inline void blendPixelScreenToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendScreen>(d, s);
}
inline void blendPixelSoftLightToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendSoftLight>(d, s);
}
inline void blendPixelDarkenToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendDarken>(d, s);
}
inline void blendPixelLightenToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendLighten>(d, s);
}
inline void blendPixelDifferenceToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendDifference>(d, s);
}
inline void blendPixelExclusionDstAlphaToArgb(uint8_t* d, const uint8_t* s) {
    functors::dstAlpha<BlendExclusion>(d, s);
}

// SrcAlpha.
inline void blendPixelAddToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendAdd, true>(d, s);
}
inline void blendPixelMultiplyToRgb(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendMultiply, false>(d, s);
}
inline void blendPixelMultiplyToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendMultiply, true>(d, s);
}
inline void blendPixelScreenToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendScreen, true>(d, s);
}
inline void blendPixelSoftLightToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendSoftLight, true>(d, s);
}
inline void blendPixelColorDodgeToRgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendColorDodge, false>(d, s);
}
inline void blendPixelColorDodgeToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendColorDodge, true>(d, s);
}
inline void blendPixelDarkenToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendDarken, true>(d, s);
}
inline void blendPixelLightenToRgb(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendLighten, false>(d, s);
}
inline void blendPixelLightenToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendLighten, true>(d, s);
}
inline void blendPixelDifferenceToRgb(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendDifference, false>(d, s);
}
inline void blendPixelDifferenceToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendDifference, true>(d, s);
}
inline void blendPixelExclusionToRgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendExclusion, false>(d, s);
}
inline void blendPixelExclusionToArgb2(uint8_t* d, const uint8_t* s) {
    functors::srcAlpha<BlendExclusion, true>(d, s);
}

// Plain.
inline void blendPixelOverlayToRgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendOverlay, false>(d, s);
}
inline void blendPixelOverlayToArgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendOverlay, true>(d, s);
}
inline void blendPixelHardLightToRgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendHardLight, false>(d, s);
}
inline void blendPixelHardLightToArgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendHardLight, true>(d, s);
}
inline void blendPixelColorDodgeToRgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendColorDodge, false>(d, s);
}
inline void blendPixelColorDodgeToArgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendColorDodge, true>(d, s);
}
inline void blendPixelColorBurnToRgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendColorBurn, false>(d, s);
}
inline void blendPixelColorBurnToArgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendColorBurn, true>(d, s);
}
inline void blendPixelExclusionToRgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendExclusion, false>(d, s);
}
inline void blendPixelExclusionToArgb(uint8_t* d, const uint8_t* s) {
    functors::plain<BlendExclusion, true>(d, s);
}

// The additive draw of an 8-bit source v onto a 32-bit destination with an opacity: each
// colour channel becomes min(255, v * opacity / 255 + d * da / 255); alpha becomes 255.
inline void blendAddOpacity(uint8_t* d, uint8_t v, uint8_t opacity) {
    const int add = v * opacity / 255;
    const int da = d[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = uint8_t(std::min(255, add + d[c] * da / 255));
    }
    d[3] = 255;
}

} // namespace kelp::image
