#include "image/draw.h"
#include "image/drawinternal.h"
#include "pixelkernels/drawkernels.h"

#include <algorithm>

namespace kelp::image {

namespace {

// The geometry of a wave draw along its shifting axis ("along": columns for the row-shifted
// draw) and across it, in destination pixel coordinates with the origins added.
struct WaveGeometry {
    int64_t along = 0;     // destination position of the source's first pixel along the shift
    int64_t across = 0;    // destination position of the first drawn line
    int64_t srcAlong = 0;  // source position along the shift
    int64_t srcAcross = 0; // source position of the first drawn line
    int64_t length = 0;    // source pixels per line
    int64_t lines = 0;     // lines drawn
    int64_t counter = 0;   // lines clipped away before the first drawn one
    int64_t bandStart = 0, bandSize = 0;  // the band along the shift, clipped
    int64_t lineStart = 0, lineCount = 0; // the lines rewritten, clipped
};

// Whether a wave of the amplitude can reach the band at all.
bool reachesBand(const WaveGeometry& g, int32_t amplitude) {
    const int64_t a = amplitude < 0 ? -int64_t(amplitude) : int64_t(amplitude);
    return g.length > 0 && g.lines > 0 && g.bandStart < g.along + g.length + a &&
           g.along - a < g.bandStart + g.bandSize;
}

// Draws the lines of a wave into a 32-bit destination. rows: the lines are rows (row-shifted
// draw); otherwise they are columns.
void drawWaveLines(ImageBitmap& dst, const Image& src, const WaveGeometry& g, int32_t amplitude,
                   int32_t wavelength, int32_t phase, bool rows) {
    const int32_t srcBytes = src.pixelFormat() == PixelFormatBARGB ? 4 : 3;
    const ptrdiff_t dstPixel = 4;
    const ptrdiff_t dstLine = dst.pitch();
    const ptrdiff_t srcPixel = srcBytes;
    const ptrdiff_t srcLine = src.pitch();
    const int64_t bandEnd = g.bandStart + g.bandSize;
    for (int64_t i = 0; i < g.lines; ++i) {
        const int64_t offset = waveOffset(g.counter + i, amplitude, wavelength, phase);
        const int64_t runStart = std::clamp(g.along + offset, g.bandStart, bandEnd);
        const int64_t runEnd = std::clamp(g.along + offset + g.length, g.bandStart, bandEnd);
        const int64_t line = g.across + i;
        const int64_t srcLineIndex = g.srcAcross + i;
        const int64_t firstSource = g.srcAlong + (runStart - g.along - offset);
        uint8_t* band;
        const uint8_t* first;
        if (rows) {
            band = dst.pixelAddress(int32_t(g.bandStart), int32_t(line));
            first = runEnd > runStart
                        ? src.pixelAddress(int32_t(firstSource), int32_t(srcLineIndex))
                        : nullptr;
        } else {
            band = dst.pixelAddress(int32_t(line), int32_t(g.bandStart));
            first = runEnd > runStart
                        ? src.pixelAddress(int32_t(srcLineIndex), int32_t(firstSource))
                        : nullptr;
        }
        waveLineToArgb32(band, rows ? dstPixel : dstLine, int32_t(g.bandSize),
                         int32_t(runStart - g.bandStart), int32_t(runEnd - g.bandStart), first,
                         rows ? srcPixel : srcLine, srcBytes);
    }
}

bool servesWave(const ImageBitmap& dst, const Image& src) {
    const int32_t s = src.pixelFormat();
    return dst.pixelFormat() == PixelFormatBARGB && (s == PixelFormatBRGB || s == PixelFormatBARGB);
}

} // namespace

void drawImageRowShifted(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                         int32_t sy, int32_t w, int32_t h, int32_t amplitude, int32_t wavelength,
                         int32_t phase, int32_t bandX, int32_t bandWidth) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    const DrawableBox box = drawableBox(*dst);
    WaveGeometry g;
    g.along = int64_t(dx) + dst->originX;
    g.across = int64_t(dy) + dst->originY;
    g.srcAlong = int64_t(sx) + src->originX;
    g.srcAcross = int64_t(sy) + src->originY;
    g.length = w;
    g.lines = h;
    g.bandStart = int64_t(bandX) + dst->originX;
    g.bandSize = bandWidth;
    span64::clip(box.left, box.right, g.bandStart, g.bandSize);
    if (g.bandSize <= 0) {
        return;
    }
    g.lineStart = g.across;
    g.lineCount = g.lines;
    span64::clip(box.top, box.bottom, g.lineStart, g.lineCount);
    if (g.lineCount <= 0) {
        return;
    }
    // Source columns.
    if (g.srcAlong < 0) {
        g.length += g.srcAlong;
        g.along -= g.srcAlong;
        g.srcAlong = 0;
    }
    g.length = std::min<int64_t>(g.length, src->width - g.srcAlong);
    // Source rows, then the rows to rewrite; the counter follows the first drawn row.
    span64::clip(0, src->height, g.srcAcross, g.lines, &g.across, &g.counter);
    span64::clip(g.lineStart, g.lineStart + g.lineCount, g.across, g.lines, &g.srcAcross,
                 &g.counter);
    if (reachesBand(g, amplitude)) {
        drawpixel::clear(*dst, g.bandStart, g.lineStart, g.bandSize, g.across - g.lineStart, 0);
        drawpixel::clear(*dst, g.bandStart, g.across + g.lines, g.bandSize,
                         g.lineStart + g.lineCount - (g.across + g.lines), 0);
        if (servesWave(*dst, *src)) {
            drawWaveLines(*dst, *src, g, amplitude, wavelength, phase, true);
        }
    } else {
        drawpixel::clear(*dst, g.bandStart, g.lineStart, g.bandSize, g.lineCount, 0);
    }
}

void drawImageColumnShifted(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                            int32_t sy, int32_t w, int32_t h, int32_t amplitude, int32_t wavelength,
                            int32_t phase, int32_t bandY, int32_t bandHeight) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    const DrawableBox box = drawableBox(*dst);
    WaveGeometry g;
    g.along = int64_t(dy) + dst->originY;
    g.across = int64_t(dx) + dst->originX;
    g.srcAlong = int64_t(sy) + src->originY;
    g.srcAcross = int64_t(sx) + src->originX;
    g.length = h;
    g.lines = w;
    g.lineStart = g.across;
    g.lineCount = g.lines;
    span64::clip(box.left, box.right, g.lineStart, g.lineCount);
    if (g.lineCount <= 0) {
        return;
    }
    g.bandStart = int64_t(bandY) + dst->originY;
    g.bandSize = bandHeight;
    span64::clip(box.top, box.bottom, g.bandStart, g.bandSize);
    if (g.bandSize <= 0) {
        return;
    }
    // Source columns (the counter follows the first drawn column), then source rows.
    span64::clip(0, src->width, g.srcAcross, g.lines, &g.across, &g.counter);
    if (g.srcAlong < 0) {
        g.length += g.srcAlong;
        g.along -= g.srcAlong;
        g.srcAlong = 0;
    }
    g.length = std::min<int64_t>(g.length, src->height - g.srcAlong);
    span64::clip(g.lineStart, g.lineStart + g.lineCount, g.across, g.lines, &g.srcAcross,
                 &g.counter);
    if (reachesBand(g, amplitude)) {
        drawpixel::clear(*dst, g.lineStart, g.bandStart, g.across - g.lineStart, g.bandSize, 0);
        drawpixel::clear(*dst, g.across + g.lines, g.bandStart,
                         g.lineStart + g.lineCount - (g.across + g.lines), g.bandSize, 0);
        if (servesWave(*dst, *src)) {
            drawWaveLines(*dst, *src, g, amplitude, wavelength, phase, false);
        }
    } else {
        drawpixel::clear(*dst, g.lineStart, g.bandStart, g.lineCount, g.bandSize, 0);
    }
}

} // namespace kelp::image
