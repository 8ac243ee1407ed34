#include "pixelkernels/colorfillkernels.h"

#include "imagemodel/blendfunctors.h"
#include "imagemodel/blendmath.h"
#include "imagemodel/blendop.h"

#include <algorithm>

namespace kelp::image {

namespace {

template <int Mode>
struct RgbOpaque {
    void operator()(uint8_t* d, const uint8_t* s) const { functors::plain<Mode, false>(d, s); }
};
template <int Mode>
struct RgbTranslucent {
    void operator()(uint8_t* d, const uint8_t* s) const { functors::srcAlpha<Mode, false>(d, s); }
};
template <int Mode>
struct ArgbOpaque {
    void operator()(uint8_t* d, const uint8_t* s) const { functors::dstAlpha<Mode>(d, s); }
};
template <int Mode>
struct ArgbTranslucent {
    void operator()(uint8_t* d, const uint8_t* s) const {
        blendModePixel<Mode, true, true, false>(d, s, 255);
    }
};

struct AddWeightedRgbOpaque {
    void operator()(uint8_t* d, const uint8_t* s) const {
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t(std::min(255, d[c] + s[c]));
        }
    }
};
struct AddWeightedArgbOpaque {
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int da = d[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t(std::min(255, d[c] * da / 255 + s[c]));
        }
        d[3] = 255;
    }
};
struct AddWeightedArgbTranslucent {
    void operator()(uint8_t* d, const uint8_t* s) const { blendAddWeighted(d, s); }
};
struct NormalArgbTranslucent {
    void operator()(uint8_t* d, const uint8_t* s) const { compositeArgbOverArgb(d, s); }
};
struct KeepAlphaArgb {
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int a = s[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], s[c], a);
        }
    }
};

template <int DstBytes, typename Op>
void entry(ImageBitmap& destination, const FillJob& job) {
    fillBlendRows<DstBytes>(destination.pixelAddress(job.x, job.y), destination.pitch(), job.width,
                            job.height, job.colour, Op{});
}

// The translucent 24-bit weighted add: the colour is first scaled by its alpha and made
// opaque, then added.
void addWeightedRgbTranslucent(ImageBitmap& destination, const FillJob& job) {
    const int a = argbAlpha(job.colour);
    const Argb scaled =
        makeArgb(255, uint8_t(argbRed(job.colour) * a / 255),
                 uint8_t(argbGreen(job.colour) * a / 255), uint8_t(argbBlue(job.colour) * a / 255));
    fillBlendRows<3>(destination.pixelAddress(job.x, job.y), destination.pitch(), job.width,
                     job.height, scaled, AddWeightedRgbOpaque{});
}

template <int Mode>
FillBlendEntry modeEntry(bool dst32, FillColourKind kind) {
    const bool opaque = kind == FillColourKind::Opaque;
    if (dst32) {
        return opaque ? entry<4, ArgbOpaque<Mode>> : entry<4, ArgbTranslucent<Mode>>;
    }
    return opaque ? entry<3, RgbOpaque<Mode>> : entry<3, RgbTranslucent<Mode>>;
}

} // namespace

FillBlendEntry fillBlendEntry(int32_t mode, bool dst32, FillColourKind kind) {
    const bool opaque = kind == FillColourKind::Opaque;
    switch (mode) {
    case BlendNormal:
        return dst32 && !opaque ? entry<4, NormalArgbTranslucent> : nullptr;
    case BlendAdd:
        return modeEntry<BlendAdd>(dst32, kind);
    case BlendMultiply:
        return modeEntry<BlendMultiply>(dst32, kind);
    case BlendScreen:
        return modeEntry<BlendScreen>(dst32, kind);
    case BlendOverlay:
        return modeEntry<BlendOverlay>(dst32, kind);
    case BlendSoftLight:
        return modeEntry<BlendSoftLight>(dst32, kind);
    case BlendHardLight:
        return modeEntry<BlendHardLight>(dst32, kind);
    case BlendColorDodge:
        return modeEntry<BlendColorDodge>(dst32, kind);
    case BlendColorBurn:
        return modeEntry<BlendColorBurn>(dst32, kind);
    case BlendDarken:
        return modeEntry<BlendDarken>(dst32, kind);
    case BlendLighten:
        return modeEntry<BlendLighten>(dst32, kind);
    case BlendDifference:
        return modeEntry<BlendDifference>(dst32, kind);
    case BlendExclusion:
        return modeEntry<BlendExclusion>(dst32, kind);
    case BlendAddWeighted:
        if (dst32) {
            return opaque ? entry<4, AddWeightedArgbOpaque> : entry<4, AddWeightedArgbTranslucent>;
        }
        return opaque ? entry<3, AddWeightedRgbOpaque> : addWeightedRgbTranslucent;
    default:
        return nullptr;
    }
}

void fillKeepAlphaArgb32(ImageBitmap& destination, const FillJob& job) {
    entry<4, KeepAlphaArgb>(destination, job);
}

} // namespace kelp::image
