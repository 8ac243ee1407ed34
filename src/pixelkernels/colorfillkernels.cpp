/*
 * Picks and runs the blend used when a rectangle of a bitmap is filled with one colour.
 * fillBlendEntry maps a blend mode, destination depth and colour kind to an entry function taking
 * the bitmap and the FillJob. 32-bit entries hand a per-pixel operator to fillBlendRows. 24-bit
 * entries go through fillRgb, which can replace the per-pixel operator by a colour stream or by
 * per-channel lookup tables. The small operator structs wrap the shared blend functors, or give
 * their own per-pixel arithmetic for the weighted add and keep-alpha fills.
 */
#include "pixelkernels/colorfillkernels.h"

#include "imagemodel/blendfunctors.h"
#include "imagemodel/blendmath.h"
#include "imagemodel/blendop.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/streamkernels.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace kelp::image {

namespace util = kelp::util;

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
            // Saturating add: 200 + 100 gives 255.
            d[c] = uint8_t(std::min(255, d[c] + s[c]));
        }
    }
};
struct AddWeightedArgbOpaque {
    void operator()(uint8_t* d, const uint8_t* s) const {
        const int da = d[3];
        for (int c = 0; c < 3; ++c) {
            // The destination colour is first scaled by its own alpha, then the fill colour is
            // added and the pixel made opaque. With alpha 128, 200 + 100 gives 200 x 128 / 255 +
            // 100 = 200.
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
        // Only the colour bytes move towards the fill colour by its alpha. The destination alpha
        // byte is left as it was.
        const int a = s[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], s[c], a);
        }
    }
};

template <int DstBytes, typename Op>
void entry(ImageBitmap& destination, const FillJob& job) {
    // Starts at the job's top-left pixel and walks job.width x job.height pixels at the bitmap's
    // pitch, with a fresh operator.
    fillBlendRows<DstBytes>(destination.pixelAddress(job.x, job.y), destination.pitch(), job.width,
                            job.height, job.colour, Op{});
}

// Below this many pixels a 24-bit fill runs per pixel rather than building its tables.
constexpr int64_t kTableMinimumPixels = 256;

// A 24-bit fill: with one colour for the whole rectangle, each result channel depends only on
// the destination byte of that channel. With the hand-written kernels allowed, Multiply, Screen
// and Add run as byte streams with exact division by 255; every other mode looks each byte up in
// three tables of 256 entries made by the per-pixel operator itself. Both give the bytes of the
// per-pixel operator, which runs when the kernels are not allowed.
template <typename Op>
void fillRgb(ImageBitmap& destination, const FillJob& job, Argb colour, Op op,
             std::optional<streams::ColourMode> stream, bool opaque) {
    // Empty rectangles return before any pixel address is taken.
    if (job.width <= 0 || job.height <= 0) {
        return;
    }
    uint8_t* dst = destination.pixelAddress(job.x, job.y);
    const int32_t pitch = destination.pitch();
    const int64_t pixels = int64_t(job.width) * job.height;
    // The per-pixel operator runs when the kernels are off, and for table modes below 256 pixels.
    // A 10 x 20 Overlay fill (200 pixels) runs per pixel, while a 10 x 20 Multiply fill still
    // takes the stream.
    if (!util::mmxKernelsAllowed() || (!stream && pixels < kTableMinimumPixels)) {
        fillBlendRows<3>(dst, pitch, job.width, job.height, colour, op);
        return;
    }
    // Rows are handed on as byte runs of 3 x width, so the bytes past each row's pixels are not
    // touched.
    const int32_t bytes = 3 * job.width;
    if (stream) {
        // One ColourStream holds the colour's four bytes and the opaque flag for every row.
        const streams::ColourStream run(*stream, opaque, argbBlue(colour), argbGreen(colour),
                                        argbRed(colour), argbAlpha(colour));
        for (int32_t y = 0; y < job.height; ++y) {
            streams::blendColourRgb(lanes::rowAt(dst, pitch, y), bytes, run);
        }
        return;
    }
    const uint8_t c[4] = {argbBlue(colour), argbGreen(colour), argbRed(colour), argbAlpha(colour)};
    streams::ChannelTables tables;
    for (int v = 0; v < 256; ++v) {
        // Feeding (v, v, v) fills entry v of all three tables with one operator call, 256 calls in
        // all. For this reason fills below 256 pixels skip the tables.
        uint8_t pixel[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
        op(pixel, c);
        for (int k = 0; k < 3; ++k) {
            tables.t[k][v] = pixel[k];
        }
    }
    for (int32_t y = 0; y < job.height; ++y) {
        streams::lookupChannels(lanes::rowAt(dst, pitch, y), bytes, tables);
    }
}

template <int Mode>
constexpr std::optional<streams::ColourMode> streamMode() {
    // Only Multiply, Screen and Add have a stream form. Every other mode gives nullopt and so
    // takes the tables.
    if constexpr (Mode == BlendMultiply) {
        return streams::ColourMode::Multiply;
    } else if constexpr (Mode == BlendScreen) {
        return streams::ColourMode::Screen;
    } else if constexpr (Mode == BlendAdd) {
        return streams::ColourMode::Add;
    } else {
        return std::nullopt;
    }
}

template <int Mode, bool Opaque>
void rgbEntry(ImageBitmap& destination, const FillJob& job) {
    using Op = std::conditional_t<Opaque, RgbOpaque<Mode>, RgbTranslucent<Mode>>;
    // The mode's stream form, if any, and the opaque flag go to fillRgb with the job's own colour.
    fillRgb(destination, job, job.colour, Op{}, streamMode<Mode>(), Opaque);
}

void addWeightedRgbOpaque(ImageBitmap& destination, const FillJob& job) {
    // The opaque 24-bit weighted add is a saturating add per channel, so it runs through the Add
    // stream.
    fillRgb(destination, job, job.colour, AddWeightedRgbOpaque{}, streams::ColourMode::Add, true);
}

// The translucent 24-bit weighted add: the colour is first scaled by its alpha and made
// opaque, then added.
void addWeightedRgbTranslucent(ImageBitmap& destination, const FillJob& job) {
    // A colour with red 200 at alpha 128 becomes red 200 x 128 / 255 = 100 at alpha 255, and the
    // fill then runs as the opaque add.
    const int a = argbAlpha(job.colour);
    const Argb scaled =
        makeArgb(255, uint8_t(argbRed(job.colour) * a / 255),
                 uint8_t(argbGreen(job.colour) * a / 255), uint8_t(argbBlue(job.colour) * a / 255));
    fillRgb(destination, job, scaled, AddWeightedRgbOpaque{}, streams::ColourMode::Add, true);
}

template <int Mode>
FillBlendEntry modeEntry(bool dst32, FillColourKind kind) {
    const bool opaque = kind == FillColourKind::Opaque;
    // 32-bit destinations take the ARGB operators through entry<4>. 24-bit ones go through
    // rgbEntry and fillRgb.
    if (dst32) {
        return opaque ? entry<4, ArgbOpaque<Mode>> : entry<4, ArgbTranslucent<Mode>>;
    }
    return opaque ? rgbEntry<Mode, true> : rgbEntry<Mode, false>;
}

} // namespace

FillBlendEntry fillBlendEntry(int32_t mode, bool dst32, FillColourKind kind) {
    const bool opaque = kind == FillColourKind::Opaque;
    switch (mode) {
    case BlendNormal:
        // Normal has an entry only for translucent colours on 32-bit destinations. Opaque colours
        // and 24-bit destinations get nullptr.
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
        // The weighted add uses its own operators rather than the modeEntry set.
        if (dst32) {
            return opaque ? entry<4, AddWeightedArgbOpaque> : entry<4, AddWeightedArgbTranslucent>;
        }
        return opaque ? addWeightedRgbOpaque : addWeightedRgbTranslucent;
    default:
        // Modes not listed get nullptr.
        return nullptr;
    }
}

void fillKeepAlphaArgb32(ImageBitmap& destination, const FillJob& job) {
    // A 32-bit fill that blends the colour bytes by the fill alpha and keeps each destination
    // alpha.
    entry<4, KeepAlphaArgb>(destination, job);
}

} // namespace kelp::image
