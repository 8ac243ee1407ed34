/*
 * Fills a rectangle of a 24- or 32-bit image with per-pixel noise, combined into the destination
 * by a blend mode. fillNoiseGateFor picks one fillNoiseGate instance from the family, the mode and
 * the destination size, and returns nullptr for any mode it does not list. The gate returns early
 * when isPixelTransparent holds. Otherwise it initialises NoiseParams with initRgb or initArgb,
 * depending on noiseChannelIsFull, and runs noiseRows with Full true or false. Composited
 * arithmetic applies only to four-byte destinations.
 */
#include "pixelkernels/noisekernels.h"

#include "imagemodel/blendmath.h"
#include "imagemodel/blendop.h"
#include "pixelkernels/lanemath.h"

#include <algorithm>

namespace kelp::image {

namespace {

template <int Mode>
inline int channelOp(int d, int n) {
    return blendChannel<Mode>(d, n);
}

// One pixel: d the destination, n the noise bytes B, G, R, a the amount.
template <NoiseFamily Family, int Mode, int DstBytes, bool Full>
inline void combine(uint8_t* d, const uint8_t n[3], int a) {
    // composited is false for 24-bit destinations even in the Composited family, so those take the
    // colour-only paths and never touch a fourth byte.
    constexpr bool composited = Family == NoiseFamily::Composited && DstBytes == 4;
    if constexpr (Mode == BlendNormal) {
        // With Full the noise colour replaces the destination outright, and a composited
        // destination also becomes opaque.
        if constexpr (Full) {
            d[0] = n[0];
            d[1] = n[1];
            d[2] = n[2];
            if constexpr (composited) {
                d[3] = 255;
            }
        } else if constexpr (composited) {
            // The partial composited case builds an ARGB pixel whose alpha is the amount and
            // composites it over the destination.
            const uint8_t s[4] = {n[0], n[1], n[2], uint8_t(a)};
            compositeArgbOverArgb(d, s);
        } else {
            for (int c = 0; c < 3; ++c) {
                d[c] = lanes::lerp(d[c], n[c], a);
            }
        }
    } else if constexpr (Mode == BlendAddWeighted) {
        if constexpr (composited) {
            // The existing colour is scaled by its own alpha before the noise is added and
            // clamped. For example, d 100, da 128, n 200, a 255: added is 200, 100 * 128 / 255 =
            // 50, and the result is 250. The pixel then becomes opaque.
            const int da = d[3];
            for (int c = 0; c < 3; ++c) {
                const int added = Full ? n[c] : n[c] * a / 255;
                d[c] = uint8_t(std::min(255, added + d[c] * da / 255));
            }
            d[3] = 255;
        } else {
            for (int c = 0; c < 3; ++c) {
                // The sum is clamped at 255: d 200 and n 100 at amount 255 give 300, which is
                // stored as 255.
                const int added = Full ? n[c] : n[c] * a / 255;
                d[c] = uint8_t(std::min(255, d[c] + added));
            }
        }
    } else if constexpr (!composited) {
        // Other modes mix the blended channel b with the old channel by a out of 255, using
        // integer division. For example, b 0, d 200, a 128 gives 200 * 127 / 255 = 99.
        for (int c = 0; c < 3; ++c) {
            const int b = channelOp<Mode>(d[c], n[c]);
            d[c] = Full ? uint8_t(b) : uint8_t((b * a + d[c] * (255 - a)) / 255);
        }
    } else if constexpr (Full) {
        // The blend result is weighted by the destination alpha and the raw noise by the rest. A
        // destination alpha of 0 therefore yields the noise colour itself.
        const int da = d[3];
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t((channelOp<Mode>(d[c], n[c]) * da + n[c] * (255 - da)) / 255);
        }
        d[3] = 255;
    } else {
        const int da = d[3];
        // The weights split outA into destination-only, source-only and overlap shares. For
        // example, a 128 and da 255 give destOnly 127, outA 255, srcOnly 0 and both 128, so each
        // channel becomes (b * 128 + d * 127) / outA.
        const int destOnly = (255 - a) * da / 255;
        const int outA = a + destOnly;
        // outA is 0 only when a and da are both 0. This guard keeps the division below from
        // dividing by zero and leaves a transparent black pixel.
        if (outA == 0) {
            d[0] = d[1] = d[2] = d[3] = 0;
            return;
        }
        const int srcOnly = (255 - da) * a / 255;
        const int both = a * da / 255;
        for (int c = 0; c < 3; ++c) {
            d[c] = uint8_t((channelOp<Mode>(d[c], n[c]) * both + n[c] * srcOnly + d[c] * destOnly) /
                           outA);
        }
        d[3] = uint8_t(outA);
    }
}

template <NoiseFamily Family, int Mode, int DstBytes, bool Full>
void noiseRows(uint8_t* dst, int32_t pitch, int32_t width, int32_t height,
               NoiseParams<NoiseOp<Mode>> p) {
    // With no rows nothing is drawn and p is never advanced; a width of 0 or less likewise runs no
    // pixels in any row.
    if (height <= 0) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = lanes::rowAt(dst, pitch, y);
        for (int32_t x = 0; x < width; ++x, d += DstBytes) {
            // One random value per pixel feeds all three channels and the amount. advance runs
            // once per pixel after the combine, so the sequence follows row order, left to right.
            const uint32_t v = p.randomValue();
            const uint8_t n[3] = {p.blue.value(v), p.green.value(v), p.red.value(v)};
            // With Full the amount is fixed at 255 and p.amount is never read.
            const int a = Full ? 255 : p.amount.value(v);
            combine<Family, Mode, DstBytes, Full>(d, n, a);
            p.advance();
        }
    }
}

template <NoiseFamily Family, int Mode>
NoiseGate gateFor(bool dst32) {
    return dst32 ? fillNoiseGate<Family, Mode, 4> : fillNoiseGate<Family, Mode, 3>;
}

template <NoiseFamily Family>
NoiseGate gateFor(int32_t mode, bool dst32) {
    // Any mode not listed here yields nullptr rather than a gate.
    switch (mode) {
    case BlendNormal:
        return gateFor<Family, BlendNormal>(dst32);
    case BlendAdd:
        return gateFor<Family, BlendAdd>(dst32);
    case BlendMultiply:
        return gateFor<Family, BlendMultiply>(dst32);
    case BlendScreen:
        return gateFor<Family, BlendScreen>(dst32);
    case BlendOverlay:
        return gateFor<Family, BlendOverlay>(dst32);
    case BlendSoftLight:
        return gateFor<Family, BlendSoftLight>(dst32);
    case BlendHardLight:
        return gateFor<Family, BlendHardLight>(dst32);
    case BlendColorDodge:
        return gateFor<Family, BlendColorDodge>(dst32);
    case BlendColorBurn:
        return gateFor<Family, BlendColorBurn>(dst32);
    case BlendDarken:
        return gateFor<Family, BlendDarken>(dst32);
    case BlendLighten:
        return gateFor<Family, BlendLighten>(dst32);
    case BlendDifference:
        return gateFor<Family, BlendDifference>(dst32);
    case BlendExclusion:
        return gateFor<Family, BlendExclusion>(dst32);
    case BlendAddWeighted:
        return gateFor<Family, BlendAddWeighted>(dst32);
    default:
        return nullptr;
    }
}

} // namespace

// These two wrappers only fix Full, so other files can link to an explicit instance for either
// path.
template <NoiseFamily Family, int Mode, int DstBytes>
void fillNoiseRowsFull(uint8_t* dst, int32_t pitch, int32_t width, int32_t height,
                       NoiseParams<NoiseOp<Mode>> params) {
    noiseRows<Family, Mode, DstBytes, true>(dst, pitch, width, height, params);
}

template <NoiseFamily Family, int Mode, int DstBytes>
void fillNoiseRowsPartial(uint8_t* dst, int32_t pitch, int32_t width, int32_t height,
                          NoiseParams<NoiseOp<Mode>> params) {
    noiseRows<Family, Mode, DstBytes, false>(dst, pitch, width, height, params);
}

template <NoiseFamily Family, int Mode, int DstBytes>
void fillNoiseGate(ImageBitmap& destination, const NoiseJob& job) {
    if (isPixelTransparent(job.colour, job.amountCode)) {
        return;
    }
    NoiseParams<NoiseOp<Mode>> params;
    // d addresses pixel (job.x, job.y), and noiseRows steps from it by the destination pitch.
    uint8_t* d = destination.pixelAddress(job.x, job.y);
    if (noiseChannelIsFull(job.colour, job.amountCode)) {
        // initRgb receives the colour with its top byte cleared, while initArgb below receives the
        // whole colour.
        params.initRgb(job.colour & 0x00FFFFFFu, NoiseOp<Mode>{}, job.redCode, job.greenCode,
                       job.blueCode, job.amountCode, job.x, job.y, job.width, job.seed);
        fillNoiseRowsFull<Family, Mode, DstBytes>(d, destination.pitch(), job.width, job.height,
                                                  params);
    } else {
        params.initArgb(job.colour, NoiseOp<Mode>{}, job.redCode, job.greenCode, job.blueCode,
                        job.amountCode, job.x, job.y, job.width, job.seed);
        fillNoiseRowsPartial<Family, Mode, DstBytes>(d, destination.pitch(), job.width, job.height,
                                                     params);
    }
}

// Only Composited selects the composited gates; every other family value gets the ColourOnly ones.
NoiseGate fillNoiseGateFor(NoiseFamily family, int32_t mode, bool dst32) {
    return family == NoiseFamily::Composited ? gateFor<NoiseFamily::Composited>(mode, dst32)
                                             : gateFor<NoiseFamily::ColourOnly>(mode, dst32);
}

// Every kernel and gate, instantiated here for the callers in other files.
#define KELP_NOISE_INSTANCES(Family, Mode, Bytes)                                                  \
    template void fillNoiseRowsFull<Family, Mode, Bytes>(uint8_t*, int32_t, int32_t, int32_t,      \
                                                         NoiseParams<NoiseOp<Mode>>);              \
    template void fillNoiseRowsPartial<Family, Mode, Bytes>(uint8_t*, int32_t, int32_t, int32_t,   \
                                                            NoiseParams<NoiseOp<Mode>>);           \
    template void fillNoiseGate<Family, Mode, Bytes>(ImageBitmap&, const NoiseJob&);
// Each mode is instantiated for both families and both destination sizes, giving four sets of the
// three templates.
#define KELP_NOISE_MODE(Mode)                                                                      \
    KELP_NOISE_INSTANCES(NoiseFamily::Composited, Mode, 3)                                         \
    KELP_NOISE_INSTANCES(NoiseFamily::Composited, Mode, 4)                                         \
    KELP_NOISE_INSTANCES(NoiseFamily::ColourOnly, Mode, 3)                                         \
    KELP_NOISE_INSTANCES(NoiseFamily::ColourOnly, Mode, 4)
// Other files can link only to the mode numbers listed here.
KELP_NOISE_MODE(0)
KELP_NOISE_MODE(1)
KELP_NOISE_MODE(2)
KELP_NOISE_MODE(3)
KELP_NOISE_MODE(4)
KELP_NOISE_MODE(5)
KELP_NOISE_MODE(6)
KELP_NOISE_MODE(7)
KELP_NOISE_MODE(8)
KELP_NOISE_MODE(9)
KELP_NOISE_MODE(10)
KELP_NOISE_MODE(11)
KELP_NOISE_MODE(12)
KELP_NOISE_MODE(20)

} // namespace kelp::image
