#pragma once

// SIMD forms of the box-window draws (boxwindow.h): the same running sums and the same bytes,
// with 32-bit lanes. Column sums are kept in four lanes per column (B, G, R, A in memory order;
// A unused for plain 24-bit sums) or one lane per column (grey), prefix sums wrap around modulo
// 2^32 (their differences, the window sums, stay exact), and every quotient floor(S / D) comes
// from a single-precision estimate corrected by one step against the exact remainder.
//
// The lanes bound what they serve: a window (clipped to the source) may hold at most 66051
// pixels for the alpha-weighted sums (their colour sums, unsigned, stay below 2^32) and at
// most 2^30 / 255 pixels otherwise, the strength
// must lie below 2^30, and a fast form's products S x k must stay below 2^32. Larger
// alpha-weighted windows have a 64-bit lane form in AVX2 (32-bit column sums and 64-bit
// running sums where those serve). Larger windows stay with the 64-bit form.

#include <cstdint>

namespace kelp::image::boxsimd {

enum class Kind : int32_t {
    Rgb,          // 24-bit from 24-bit, min(255, S / strength)
    RgbFast,      // 24-bit from 24-bit, min(255, (S x k) >> 16)
    Gray,         // grey from grey, min(255, S / strength)
    GrayFast,     // grey from grey, min(255, (S x k) >> 16)
    RgbFromArgb,  // alpha-weighted, 24-bit destination
    ArgbFromRgb,  // alpha-weighted with every source alpha 255, 32-bit destination
    ArgbFromArgb, // alpha-weighted, 32-bit destination
};

// One call: the box-window arguments, the kind, the strength (at least 1) or the multiplier,
// and the work arrays the caller provides: col and prefix hold (columns + 1) x lanes int32
// values, win (width + 8) x lanes values. When presetEnd > presetFirst, col already holds the
// column sums of the source rows presetFirst .. presetEnd - 1 (as sumRows gives them) and the
// walk starts from there (32-bit column sums only: not the wide form's 64-bit ones).
struct Run {
    uint8_t* dst;
    int32_t dstPitch, width, height;
    const uint8_t* src;
    int32_t srcPitch, srcWidth, srcHeight, offsetX, offsetY, radiusX, radiusY;
    Kind kind;
    int32_t strength;
    uint32_t multiplier;
    int32_t c0, columns; // the source columns any window uses
    int32_t* col;
    int32_t* prefix;
    int32_t* win;
    int32_t presetFirst = 0, presetEnd = 0;
};

// The lanes per column of a kind (4, or 1 for grey).
int32_t lanesOf(Kind kind);
// Whether the lanes serve these windows (see above); radii are non-negative here.
bool serves(Kind kind, int32_t radiusX, int32_t radiusY, int32_t srcWidth, int32_t srcHeight,
            int32_t strength, uint32_t multiplier);

void runSse2(const Run& run);
void runAvx2(const Run& run); // only when avx2KernelsAllowed()

// Adds the source rows first .. end - 1 to the 32-bit column sums in run.col (the columns
// c0 .. c0 + columns - 1, the lanes of run.kind), as the walk adds a row entering the window.
void sumRowsSse2(const Run& run, int32_t first, int32_t end);
void sumRowsAvx2(const Run& run, int32_t first, int32_t end); // only when avx2KernelsAllowed()

// Alpha-weighted windows beyond the 32-bit lanes (sums below 2^52) in 64-bit lanes, AVX2 only:
// the work arrays then hold twice the int32 places (two per lane).
bool servesWide(Kind kind, int32_t radiusX, int32_t radiusY, int32_t srcWidth, int32_t srcHeight,
                int32_t strength);
void runAvx2Wide(const Run& run); // only when avx2KernelsAllowed()
// Whether the wide form may keep its column sums in 32-bit lanes (widening only the running
// sums along the row): every column's colour sums stay below 2^32, every alpha sum below 2^30.
bool servesSplit(Kind kind, int32_t radiusX, int32_t radiusY, int32_t srcWidth, int32_t srcHeight,
                 int32_t strength);

} // namespace kelp::image::boxsimd
