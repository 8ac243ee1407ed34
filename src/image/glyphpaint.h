#pragma once

// The three pixel operations text painting needs, kept narrow: glyph coverage painted in a
// colour, the solid bars of underlines and strikeouts, and the thickened (expanded) coverage of
// outlined glyphs. They follow the drawing operations' rules (origins added first, destination
// clipped to its clip rectangle and to the image, source clipped to its pixels; nothing drawn
// for an alpha-0 colour or an unserved format) and the arithmetic of the glyph kernels, so that
// the general drawing operations (drawGlyph, fillRect, drawImageExpanded) can take their
// place without changing a pixel.

#include "image/image.h"
#include "image/pixeltypes.h"

#include <cstdint>
#include <memory>

namespace kelp::image {

// Paints the coverage rectangle (sx, sy, w, h) of an 8-bit image in colour with its first
// pixel at (x, y) of dst. Destinations: BRGB and BARGB.
//   BRGB, alpha 255:   each channel d + (((s - d) * v) >> 8)
//   BRGB, alpha a:     k = v * a / 255, then d + (((s - d) * k) >> 8)
//   BARGB, alpha 255:  compositeRgbOverArgbOpacity with opacity v
//   BARGB, alpha a:    compositeArgbOverArgbOpacity of the colour with opacity v
void paintGlyphCoverage(ImageBitmap& dst, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w,
                        int32_t h, Argb colour, const Image& coverage);

// Paints a whole glyph image with its logical origin at the pen (x, y) of dst.
void paintGlyphAt(ImageBitmap& dst, int32_t x, int32_t y, Argb colour, const ImageBS& glyph);

// Fills (x, y, w, h) with colour (negative sizes extend left and up). BRGB: alpha 255 stores
// the colour, otherwise each channel d + ((k - d) * a >> 8). BARGB: alpha 255 stores the colour,
// otherwise compositeArgbOverArgb.
void fillTextBar(ImageBitmap& dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour);

// A new coverage image 2 * ex wider and 2 * ey taller than src whose pixel (j, i) is the sum of
// src over the window [j - 2 ex, j] x [i - 2 ey, i] (clipped to src) divided by strength and
// limited to 255; src pixel (0, 0) corresponds to the new pixel (ex, ey), and the origin grows
// by (ex, ey) so that the pen stays where it was. When the window has fewer than 256 pixels and
// the strength is below 256 the division is (S * (65536 / strength)) >> 16, which can be one
// below S / strength. Negative expansions count as 0, a strength below 1 as 1.
std::unique_ptr<ImageBS> expandGlyphCoverage(const ImageBS& src, int32_t ex, int32_t ey,
                                             int32_t strength);

} // namespace kelp::image
