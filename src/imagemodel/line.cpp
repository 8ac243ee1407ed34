/*
 * Plans and draws one-pixel lines. planLine turns two end points and a clip rectangle into a
 * LinePlan that holds the first pixel, the pixel count, the unit steps and the Bresenham error
 * terms. walkLineCoordinates or walkLinePixels then steps through that plan and calls one of the
 * four pixel operations below on each pixel. The operations cover plain and additive drawing on
 * 24-bit and 32-bit pixels.
 */
#include "imagemodel/line.h"

#include "imagemodel/blendop.h"

#include <algorithm>

namespace kelp::image {

namespace {

using Wide = __int128;

} // namespace

LinePlan planLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rect& clip, int32_t width,
                  int32_t height) {
    LinePlan plan;
    // The clip rectangle inside the image, as inclusive bounds.
    const int64_t left = std::max<int64_t>(clip.x, 0);
    const int64_t top = std::max<int64_t>(clip.y, 0);
    // The far edges are summed in 64 bits, so clip.x + clip.width cannot overflow. For example,
    // clip x -5 with width 20 on a 10-pixel image gives left 0 and right min(15, 10) - 1 = 9.
    const int64_t right = std::min<int64_t>(int64_t(clip.x) + clip.width, width) - 1;
    const int64_t bottom = std::min<int64_t>(int64_t(clip.y) + clip.height, height) - 1;
    if (left > right || top > bottom) {
        return plan;
    }
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    // Bounds relative to the first end point, mirrored so that the walk runs toward +.
    int64_t xMin = left - x0, xMax = right - x0;
    int64_t yMin = top - y0, yMax = bottom - y0;
    const int32_t sx = dx < 0 ? -1 : 1;
    const int32_t sy = dy < 0 ? -1 : 1;
    // Mirroring turns the relative range [yMin, yMax] into [-yMax, -yMin]. For example, y0 10 with
    // rows 0..9 gives -10..-1, which becomes 1..10.
    if (dy < 0) {
        std::swap(yMin, yMax);
        yMin = -yMin;
        yMax = -yMax;
    }
    if (dx < 0) {
        std::swap(xMin, xMax);
        xMin = -xMin;
        xMax = -xMax;
    }
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    // Ties go to x, so a diagonal line is x-major. m is the major length and n the minor length.
    const bool xMajor = adx >= ady;
    const int64_t m = xMajor ? adx : ady;
    const int64_t n = xMajor ? ady : adx;
    const int64_t majorMin = xMajor ? xMin : yMin, majorMax = xMajor ? xMax : yMax;
    const int64_t minorMin = xMajor ? yMin : xMin, minorMax = xMajor ? yMax : xMax;
    const bool negative = xMajor ? dx < 0 : dy < 0;
    // m is 0 only when the end points coincide.
    if (m <= 0 || majorMin > majorMax || minorMin > minorMax) {
        return plan;
    }
    // The line's minor offset only runs from 0 to n.
    const int64_t kMin = std::max<int64_t>(minorMin, 0);
    const int64_t kMax = std::min<int64_t>(minorMax, n);
    if (kMin > kMax) {
        return plan;
    }
    // The major steps whose minor coordinate lies in [kMin, kMax].
    int64_t jMin = majorMin, jMax = majorMax;
    // 128 bits are needed because products of a coordinate and a length can exceed 64 bits.
    const Wide wm = m, wn = n;
    if (!negative) {
        if (kMin > 0) {
            // This is the smallest j whose rounded minor offset j*n/m (ties down) reaches kMin.
            // For example, m 10, n 4, kMin 1 gives (1*10)/8 + 1 = 2, since j 1 rounds 0.4 to 0 and
            // j 2 rounds 0.8 to 1.
            jMin = std::max(jMin, int64_t((2 * Wide(kMin) - 1) * wm / (2 * wn)) + 1);
        }
        if (kMax < n) {
            jMax = std::min(jMax, int64_t((2 * Wide(kMax) + 1) * wm / (2 * wn)));
        }
    } else {
        // A walk toward smaller major coordinates rounds ties up, so these bounds are the ceiling
        // forms of the same limits.
        if (kMin > 0) {
            jMin = std::max(jMin, int64_t((2 * Wide(kMin) * wm + 2 * wn - wm - 1) / (2 * wn)));
        }
        if (kMax < n) {
            jMax = std::min(jMax, int64_t((2 * Wide(kMax) * wm + 2 * wn + wm - 1) / (2 * wn)) - 1);
        }
    }
    // This keeps only the line's own major span, with both end points included.
    const int64_t j0 = std::max<int64_t>(jMin, 0);
    const int64_t j1 = std::min<int64_t>(jMax, m);
    if (j0 > j1) {
        return plan;
    }
    const int64_t k0 = negative ? int64_t((2 * Wide(j0) * wn + wm) / (2 * wm))
                                : int64_t((2 * Wide(j0) * wn + wm - 1) / (2 * wm));
    plan.draw = true;
    plan.majorX = xMajor ? sx : 0;
    plan.majorY = xMajor ? 0 : sy;
    plan.minorX = xMajor ? 0 : sx;
    plan.minorY = xMajor ? sy : 0;
    plan.x = x0 + plan.majorX * j0 + plan.minorX * k0;
    plan.y = y0 + plan.majorY * j0 + plan.minorY * k0;
    plan.count = j1 - j0 + 1;
    // A positive value (zero included for negative walks) means the next pixel also steps along
    // the minor axis, since 2n(j+1) > (2k+1)m says the next offset passes k + 1/2.
    plan.error = int64_t(2 * wn * (Wide(j0) + 1) - (2 * Wide(k0) + 1) * wm);
    plan.twoM = 2 * m;
    plan.twoN = 2 * n;
    plan.negative = negative;
    return plan;
}

void linePixelRgb24(uint8_t* d, Argb k) {
    const int a = argbAlpha(k);
    const uint8_t c[3] = {argbBlue(k), argbGreen(k), argbRed(k)};
    for (int i = 0; i < 3; ++i) {
        // The shift by 8 approximates division by 255. For example, d 0, c 255, a 128 gives 127.
        d[i] = a == 255 ? c[i] : uint8_t(d[i] + (((c[i] - d[i]) * a) >> 8));
    }
}

// Full alpha skips compositing and stores the colour unchanged.
void linePixelArgb32(uint8_t* d, Argb k) {
    if (argbAlpha(k) == 255) {
        storeArgb(d, k);
        return;
    }
    uint8_t c[4];
    storeArgb(c, k);
    compositeArgbOverArgb(d, c);
}

void lineAddPixelRgb24(uint8_t* d, Argb k) {
    const int a = argbAlpha(k);
    const uint8_t c[3] = {argbBlue(k), argbGreen(k), argbRed(k)};
    for (int i = 0; i < 3; ++i) {
        // For example, c 200 with a 128 adds 100, and the sum saturates at 255.
        const int add = a == 255 ? c[i] : c[i] * a / 255;
        d[i] = uint8_t(std::min(255, d[i] + add));
    }
}

void lineAddPixelArgb32(uint8_t* d, Argb k) {
    uint8_t c[4];
    storeArgb(c, k);
    blendAddWeighted(d, c);
}

} // namespace kelp::image
