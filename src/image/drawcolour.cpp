/*
 * Colour-changing draws: HSL colorize and HSL adjust of a source rectangle into a destination,
 * plus the two noise fills. Each entry point returns on null images, wraps or clamps its
 * parameters, clips with clipDrawRect or clipFillRect and builds a job or row call from the
 * clipped coordinates. The HSL draws act only when both images are 24-bit (PixelFormatBRGB) or
 * both are 32-bit (PixelFormatBARGB); any other pair draws nothing.
 */
#include "imagemodel/noiseparams.h"
#include "pixelkernels/dispatch24.h"
#include "image/draw.h"
#include "pixelkernels/drawclip.h"
#include "pixelkernels/drawkernels.h"
#include "pixelkernels/opswitch.h"

#include <algorithm>

namespace kelp::image {

namespace {

// A hue wrapped into 0..1535: a negative hue counts back from 1536.
int32_t normaliseHue(int32_t hue) {
    // Widened to 64 bits so negating INT32_MIN cannot overflow. Example: -1 gives 1536 - 1 = 1535;
    // -1536 gives 1536 - 0 = 1536, which the next step wraps to 0; 3000 gives 1464.
    int64_t h = hue;
    if (h < 0) {
        h = 1536 - ((-h) % 1536);
    }
    if (h >= 1536) {
        h %= 1536;
    }
    return int32_t(h);
}

// True only when both images have the given format; mixed pairs are never handled here.
bool samePair(const Image& dst, const Image& src, int32_t format) {
    return dst.pixelFormat() == format && src.pixelFormat() == format;
}

} // namespace

void drawImageColorizeHsl(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                          int32_t sy, int32_t w, int32_t h, int32_t hue, int32_t saturation,
                          int32_t brightness) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    hue = normaliseHue(hue);
    // Out-of-range values are clamped rather than rejected: saturation to 0..256, brightness to
    // -256..256.
    saturation = std::clamp(saturation, 0, 256);
    brightness = std::clamp(brightness, -256, 256);
    // Returns false when nothing of the rectangle lies inside both images; every address below is
    // taken from the coordinates it leaves.
    if (!clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    if (samePair(*dst, *src, PixelFormatBRGB)) {
        dispatchHsvRgb24(HslJob(dst, src, dx, dy, sx, sy, w, h, hue, saturation, brightness));
    } else if (samePair(*dst, *src, PixelFormatBARGB)) {
        // The 32-bit path calls the row kernel directly with the clipped rows' first addresses and
        // pitches.
        colorizeHslArgb32(dst->pixelAddress(dx, dy), dst->pitch(), src->pixelAddress(sx, sy),
                          src->pitch(), w, h, hue, saturation, brightness);
    }
}

void drawImageAdjustHsl(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, int32_t hueTurn, int32_t saturationScale,
                        int32_t brightness) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    hueTurn = normaliseHue(hueTurn);
    // The scale is clamped to 0..2560; 256 counts as no change, as the identity test below shows.
    saturationScale = std::clamp(saturationScale, 0, 2560);
    brightness = std::clamp(brightness, -256, 256);
    // The identity goes through convertImage, which does its own null and clip handling.
    if (hueTurn == 0 && saturationScale == 256 && brightness == 0) {
        // Converting there and back would not give the source back exactly.
        convertImage(dst, src, dx, dy, sx, sy, w, h);
        return;
    }
    if (!clipDrawRect(*dst, *src, dx, dy, sx, sy, w, h)) {
        return;
    }
    // One row routine serves both formats, told the pixel size; a mixed pair matches neither pass
    // and nothing is drawn.
    for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
        if (samePair(*dst, *src, format)) {
            adjustHslRows(dst->pixelAddress(dx, dy), dst->pitch(), src->pixelAddress(sx, sy),
                          src->pitch(), w, h, dst->bytesPerPixel(), hueTurn, saturationScale,
                          brightness);
        }
    }
}

namespace {

// Shared body of fillNoise and fillNoiseAlt: composited picks fillNoiseByFormat, otherwise
// fillNoiseAltByFormat. The clip runs before the amount test, so an empty rectangle returns first.
void noiseFill(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
               int32_t redCode, int32_t greenCode, int32_t blueCode, int32_t amountCode,
               uint32_t seed, int32_t mode, bool composited) {
    if (dst == nullptr || !clipFillRect(*dst, x, y, w, h)) {
        return;
    }
    // An amount that is a fixed 0 draws nothing.
    if (isPixelTransparent(colour, amountCode)) {
        return;
    }
    // The job is built from the clipped rectangle; the channel codes, amount code and seed pass
    // through unchecked.
    const NoiseJob job(dst, x, y, w, h, colour, redCode, greenCode, blueCode, amountCode, seed);
    if (composited) {
        fillNoiseByFormat(job, mode);
    } else {
        fillNoiseAltByFormat(job, mode);
    }
}

} // namespace

void fillNoise(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
               int32_t redCode, int32_t greenCode, int32_t blueCode, int32_t amountCode,
               uint32_t seed, int32_t mode) {
    // The composited variant.
    noiseFill(dst, x, y, w, h, colour, redCode, greenCode, blueCode, amountCode, seed, mode, true);
}

void fillNoiseAlt(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
                  int32_t redCode, int32_t greenCode, int32_t blueCode, int32_t amountCode,
                  uint32_t seed, int32_t mode) {
    // The non-composited variant; the other arguments are handled exactly as in fillNoise.
    noiseFill(dst, x, y, w, h, colour, redCode, greenCode, blueCode, amountCode, seed, mode, false);
}

} // namespace kelp::image
