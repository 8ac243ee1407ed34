#pragma once

// Glyph coverage painted in one colour: an 8-bit coverage image (0 not covered, 255 fully
// covered) drawn onto a 24-bit or 32-bit image. With the coverage v, the colour's channels s
// and alpha a:
//
//   coverageRgbOpaque        (a = 255)  d + (((s - d) * v) >> 8), floored
//   coverageRgbTranslucent   (a < 255)  k = v * a / 255; d + (((s - d) * k) >> 8)
//   coverageArgbOpaque       (a = 255)  compositeRgbOverArgbOpacity of the colour, opacity v
//   coverageArgbTranslucent  (a < 255)  compositeArgbOverArgbOpacity of the colour, opacity v
//
// The shift means full coverage of an opaque colour stops one short on 24-bit pixels (black
// under white becomes 254); the 32-bit composite takes opacity 255 as a replacement.
//
// Kernels take the destination address of the first pixel and its pitch, the width and
// height, the coverage address of the first byte and its pitch, and the colour; rows top to
// bottom. The entries read the addresses from a GlyphJob: on 24-bit destinations an opaque
// colour takes glyphRgb24Mmx when kelp::util::mmxKernelsAllowed() and coverageRgbOpaque
// otherwise, any other alpha (0 included: nothing changes) coverageRgbTranslucent; on 32-bit
// destinations alpha below 255 takes the translucent kernel, else the opaque one.

#include "pixelkernels/jobrecords.h"

#include <cstdint>

namespace kelp::image {

#define KELP_COVERAGE_ARGS                                                                         \
    uint8_t *dst, int32_t dstPitch, int32_t width, int32_t height, const uint8_t *coverage,        \
        int32_t coveragePitch, Argb colour

void coverageRgbOpaque(KELP_COVERAGE_ARGS);
void coverageRgbTranslucent(KELP_COVERAGE_ARGS);
void coverageArgbOpaque(KELP_COVERAGE_ARGS);
void coverageArgbTranslucent(KELP_COVERAGE_ARGS);

void coverageEntryRgb24(const GlyphJob& job);
void coverageEntryArgb32(const GlyphJob& job);

} // namespace kelp::image
