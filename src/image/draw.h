#pragma once

// The drawing operations on bitmaps: colour fills, lines, frames and shapes, single-pixel
// access, and image draws at native size, stretched, transformed, through a matrix, mixed from
// two sources, masked, recoloured, wave-shifted and noisy.
//
// Every operation takes the destination first and does nothing when it (or a source) is null.
// Coordinates are logical: each image's origin is added once, first. Destination rectangles
// are clipped to the destination's clip rectangle cut to the image, so nothing is ever written
// outside the image; source rectangles are clipped to the source's pixel area (drawclip.h).
// Colours are Argb values (0xAARRGGBB, straight alpha); a colour with alpha 0 draws nothing
// (clearRect, which stores its value, aside). Nothing is reported: a draw that cannot be done
// (unsupported format pair, empty clip, opacity below 1, unknown blend mode) leaves the
// destination unchanged. The work goes to the per-format switches of opswitch.h.

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "pixelkernels/jobrecords.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelp::image {

// ---- Fills, plot and lines --------------------------------------------------------------------

// Overwrites the rectangle with value (no alpha test): 24-bit stores its B, G, R, 32-bit the
// whole value, 8-bit its grey (B + 4 G + 2 R) / 7. Negative sizes extend left and up.
void clearRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb value);
// Blends the colour over the rectangle (24-bit and 32-bit). Negative sizes extend left and up.
void fillRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour);
// Fills with a blend mode: 0 as fillRect, 1 to 12 and 20 the blend modes, others nothing.
void fillRectBlend(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
                   int32_t mode);
// Blends the colour into the colour channels only; 32-bit alpha bytes are never changed.
void fillRectKeepAlpha(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour);
// Blends one pixel (24-bit, 32-bit, 8-bit grey) when it lies inside the clip.
void plotPixel(ImageBitmap* dst, int32_t x, int32_t y, Argb colour);
// One-pixel lines, both end points included: blended, and additive.
void drawLine(ImageBitmap* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Argb colour);
void drawLineAdd(ImageBitmap* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Argb colour);

// ---- Single-pixel access ----------------------------------------------------------------------

// Reads are bounded by the image (not the clip): outside, the result is 0. 24-bit pixels read
// with alpha 255, grey pixels as (g, g, g, 255).
Argb readPixelArgb(const ImageBitmap* image, int32_t x, int32_t y);
int32_t readPixelGrey(const ImageBitmap* image, int32_t x, int32_t y);
// Writes are bounded by the clip: outside it nothing is written.
void writePixelArgb(ImageBitmap* image, int32_t x, int32_t y, Argb argb);
void writePixelRgb(ImageBitmap* image, int32_t x, int32_t y, Argb rgb);
void writePixelAlpha(ImageBitmap* image, int32_t x, int32_t y, int32_t alpha);
// The bitmap's pixel-access calls, image first.
Argb getPixel(const ImageBitmap* image, int32_t x, int32_t y);
Argb getPixelRgb(const ImageBitmap* image, int32_t x, int32_t y);
int32_t getPixelAlpha(const ImageBitmap* image, int32_t x, int32_t y);
int32_t getPixelGrey(const ImageBitmap* image, int32_t x, int32_t y);
void setPixel(ImageBitmap* image, int32_t x, int32_t y, Argb argb);
void setPixelRgb(ImageBitmap* image, int32_t x, int32_t y, Argb rgb);
// The alpha is clamped to 0..255 first.
void setPixelAlpha(ImageBitmap* image, int32_t x, int32_t y, int32_t alpha);

// ---- Frames, circles and rounded rectangles ---------------------------------------------------

// One pixel of a quarter circle's rim: offsets counted outward from the centre, and the
// fraction of the pixel inside the circle.
struct CornerCoverageCell {
    int32_t column = 0;
    int32_t row = 0;
    float coverage = 0;
};

// Twelve colours of a rounded frame, clockwise: 0 top edge; 1, 2 top-right corner (upper,
// lower octant); 3 right edge; 4, 5 bottom-right; 6 bottom edge; 7, 8 bottom-left (lower,
// upper); 9 left edge; 10, 11 top-left (lower, upper).
using RoundRectFrameColors = std::array<Argb, 12>;

void drawRectFrame(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour);
void fillCircle(ImageBitmap* dst, int32_t cx, int32_t cy, int32_t r, Argb colour);
void drawCircleFrame(ImageBitmap* dst, int32_t cx, int32_t cy, int32_t r, Argb colour);
void fillRoundRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                   Argb colour);
void drawRoundRectFrame(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t radius, int32_t thickness, const RoundRectFrameColors& colors);
// The rim of the quarter circle of the radius centred on a pixel corner: by row offset
// ascending, within a row by column offset descending.
void buildCornerCoverage(int32_t radius, std::vector<CornerCoverageCell>& cells);

// ---- Image draws at native size ---------------------------------------------------------------

void drawImage(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h);
// Opacity above 254 is drawImage; 0 or below draws nothing.
void drawImageOpacity(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                      int32_t sy, int32_t w, int32_t h, int32_t opacity);
// Pixels replaced without blending; copyImage keeps a 32-bit destination's alpha when the
// source is 24-bit, copyImageColor always keeps it.
void copyImage(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
               int32_t w, int32_t h);
void copyImageColor(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                    int32_t sy, int32_t w, int32_t h);
// Conversions that set the destination's alpha: convertImage gives 255 (or the source's alpha);
// convertImageWithAlpha gives the alpha (scaling a 32-bit source's alpha by alpha / 255); an
// alpha of 0 or below clears a 32-bit destination's rectangle.
void convertImage(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                  int32_t sy, int32_t w, int32_t h);
void convertImageWithAlpha(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                           int32_t sy, int32_t w, int32_t h, int32_t alpha);
// The source lerped toward the tint by the tint's alpha (24-bit destinations).
void drawImageTinted(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                     int32_t sy, int32_t w, int32_t h, Argb tint);
// The source's grey times the colour (same-format 24-bit and 32-bit pairs).
void drawImageColorize(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                       int32_t sy, int32_t w, int32_t h, Argb colour);
// Complements the colour bytes of the rectangle (alpha kept).
void invertRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h);
// Copies the source where the 4 x 8 pattern's bit of the destination pixel is set.
void drawImagePattern(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                      int32_t sy, int32_t w, int32_t h, uint32_t pattern);
// 8-bit to 8-bit through a ramp table: low up to the ramp start, rising to high at its end.
void drawImageByteTable(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, int32_t low, int32_t high,
                        int32_t rampStart, int32_t rampEnd);
// Paints the 8-bit coverage rectangle (sx, sy, w, h) in the colour at (x, y).
void drawGlyph(ImageBitmap* dst, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h,
               Argb colour, const Image* coverage);
// The whole glyph with its origin placed at the drawing position (x, y).
void drawImageAt(ImageBitmap* dst, int32_t x, int32_t y, Argb colour, const ImageBS* glyph);
// The whole image with its origin landing at (x, y), at the opacity (255: drawImage). Nothing
// when the image would start outside the 32-bit coordinate range.
void drawImageAt(ImageBitmap* dst, const Image* image, int64_t x, int64_t y,
                 int32_t opacity = 255);
// Additive draws (saturating).
void drawImageAdd(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                  int32_t sy, int32_t w, int32_t h);
void drawImageAddOpacity(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                         int32_t sy, int32_t w, int32_t h, int32_t opacity);
// The box-window draw: each destination pixel the strength-divided sum of the source window of
// radius (rx, ry) around its position; (cx, cy) is the source position of the destination
// rectangle's first pixel.
void drawImageExpanded(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                       int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t cx,
                       int32_t cy, int32_t radiusX, int32_t radiusY, int32_t strength);

// ---- Stretched and transformed draws ----------------------------------------------------------

// Nearest-neighbour stretch; equal sizes are drawImageOpacity.
void drawImageStretch(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                      int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t opacity);
// At full opacity, with a box-average reduction for 24-bit images that shrink both ways.
void drawImageStretchOpaque(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                            int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
void drawImageAddStretch(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t dw,
                         int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         int32_t opacity);
// Bilinear mapping of a source rectangle onto a destination rectangle, both in floating
// point; a pixel is drawn when its centre lies inside the covered area. Non-finite values, or
// an area beyond the int32 range, draw nothing.
void drawImageTransformed(ImageBitmap* dst, const Image* src, double dx, double dy, double dw,
                          double dh, double sx, double sy, double sw, double sh, int32_t opacity);
// The source rectangle (x, y, w, h) drawn through a 3 x 3 matrix, plain and additive.
void drawImageMatrix(ImageBitmap* dst, const Image* src, const Matrix3& matrix, int32_t x,
                     int32_t y, int32_t w, int32_t h, int32_t opacity);
void drawImageMatrixAdd(ImageBitmap* dst, const Image* src, const Matrix3& matrix, int32_t x,
                        int32_t y, int32_t w, int32_t h, int32_t opacity);

// ---- Noise fills ------------------------------------------------------------------------------

// A pseudo-random colour per pixel combined through a blend mode (0 to 12, 20; others draw
// nothing). The channel codes are those of noiseparams.h. fillNoise composites (and writes a
// 32-bit destination's alpha), fillNoiseAlt changes the colour bytes only.
void fillNoise(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
               int32_t redCode, int32_t greenCode, int32_t blueCode, int32_t amountCode,
               uint32_t seed, int32_t mode);
void fillNoiseAlt(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour,
                  int32_t redCode, int32_t greenCode, int32_t blueCode, int32_t amountCode,
                  uint32_t seed, int32_t mode);

// ---- Hue, saturation and lightness ------------------------------------------------------------

// Same-format 24-bit and 32-bit pairs; the source replaces the destination. Hues wrap into
// 0..1535; the colourise saturation is clamped to 0..256, the adjustment's scale to 0..2560,
// brightness to -256..256.
void drawImageColorizeHsl(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                          int32_t sy, int32_t w, int32_t h, int32_t hue, int32_t saturation,
                          int32_t brightness);
void drawImageAdjustHsl(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, int32_t hueTurn, int32_t saturationScale,
                        int32_t brightness);

// ---- Wave draws -------------------------------------------------------------------------------

// The source rectangle placed at (dx, dy) with every row shifted sideways by
// trunc(sin(2 pi (row) / wavelength + phase degrees) * amplitude), into a 32-bit destination;
// the band's columns [bandX, bandX + bandWidth) of the rows it covers are rewritten, what the
// image does not cover becoming 0. The column form exchanges rows and columns.
void drawImageRowShifted(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                         int32_t sy, int32_t w, int32_t h, int32_t amplitude, int32_t wavelength,
                         int32_t phase, int32_t bandX, int32_t bandWidth);
void drawImageColumnShifted(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                            int32_t sy, int32_t w, int32_t h, int32_t amplitude, int32_t wavelength,
                            int32_t phase, int32_t bandY, int32_t bandHeight);

// ---- Two-source and masked draws --------------------------------------------------------------

// Mix of a (weight 0) and b (weight 255) from two 24-bit sources, into 24-bit or 32-bit.
void drawImageCrossFade(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                        int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                        int32_t weight);
// The mixing step of drawImageComposite, into 32-bit destinations.
void crossFadeImages(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                     int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                     int32_t weight);
// The two-image blend: where both images cover the rectangle they are mixed, where one does it
// is converted with its share of the alpha, and everything else becomes 0.
void drawImageComposite(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                        int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                        int32_t weight);
// Two 24-bit sources mixed by an 8-bit mask read at the destination's pixel coordinates.
void drawImageThroughMask(ImageBitmap* dst, const Image* a, const Image* b, int32_t dx, int32_t dy,
                          int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t w, int32_t h,
                          const Image* mask);
// The source copied with its alpha taken from an 8-bit mask read at (mx, my); outside the mask
// the outside alpha applies. The table form maps each mask byte through up to 256 entries
// (entries past the given length count as 0).
void drawImageMaskAlpha(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                        int32_t sy, int32_t w, int32_t h, const Image* mask, int32_t outsideAlpha,
                        int32_t mx, int32_t my);
void drawImageMaskAlphaTable(ImageBitmap* dst, const Image* src, int32_t dx, int32_t dy, int32_t sx,
                             int32_t sy, int32_t w, int32_t h, const Image* mask,
                             int32_t outsideAlpha, int32_t mx, int32_t my, const uint8_t* table,
                             int32_t tableLength);

} // namespace kelp::image
