/*
 * Stretches an 8-, 24- or 32-bit image with filtering into a 24- or 32-bit destination.
 * stretchFiltered gets a horizontal and a vertical weight table from StretchWeights and resamples
 * each needed source row horizontally into one of two line buffers. It then blends the two
 * buffered rows by the row's vertical fraction and passes each pixel to a per-function write rule.
 * Each public function only picks the pixel sizes and that write rule. A thread-local counter
 * records the rows resampled by the latest call on the thread, and filteredRowsResampled returns
 * it.
 */
#include "pixelkernels/filteredstretch.h"

#include "imagemodel/blendop.h"
#include "imagemodel/stretchweights.h"
#include "pixelkernels/lanemath.h"

#include <cstring>
#include <utility>
#include <vector>

namespace kelp::image {

namespace {

// Reset at the start of each stretchFiltered call and bumped once per resampled row, so it counts
// only the latest call on this thread.
thread_local int64_t rowsResampled = 0;

// Any Bytes other than 1 or 3 goes to the 32-bit resampler.
void resampleRow(int Bytes, uint8_t* out, int32_t n, const uint8_t* row, const int32_t* table) {
    ++rowsResampled;
    switch (Bytes) {
    case 1:
        stretchRowWeightedGray(out, n, row, table);
        break;
    case 3:
        stretchRowWeighted(out, n, row, table);
        break;
    default:
        stretchRowWeighted2(out, n, row, table);
        break;
    }
}

// The kernel template: SrcBytes, DstBytes the pixel sizes, write(d, v) the member's rule for
// one filtered pixel v (SrcBytes bytes).
template <int SrcBytes, int DstBytes, typename Write>
void stretchFiltered(KELP_FILTERED_ARGS, Write write) {
    rowsResampled = 0;
    const StretchWeights xs(dx, dw, sx, sw, x0, x1, sx0, sx1);
    const StretchWeights ys(dy, dh, sy, sh, y0, y1, sy0, sy1);
    // When either table is empty nothing is drawn and the counter stays 0.
    if (xs.empty() || ys.empty()) {
        return;
    }
    const int32_t n = xs.size();
    // Buffer a holds source row r resampled to the n destination columns and buffer b holds row r
    // + 1; the pointers are swapped rather than the bytes copied.
    std::vector<uint8_t> bufferA(size_t(n) * SrcBytes, 0);
    std::vector<uint8_t> bufferB(size_t(n) * SrcBytes, 0);
    uint8_t* a = bufferA.data();
    uint8_t* b = bufferB.data();
    // A row number that never equals the first row's.
    int64_t current = int64_t(ys.at(y0) >> 16) + 100;
    int32_t previousWeight = 0;
    for (int32_t y = y0; y < y1; ++y) {
        // Each vertical entry packs the source row in its high 16 bits and a fraction of 1/65536
        // steps toward the next row in its low 16 bits.
        const int32_t e = ys.at(y);
        const int32_t r = e >> 16;
        const int32_t f = e & 0xFFFF;
        const bool moved = r != current;
        if (moved) {
            // After a step of exactly one row from a row that used b, b already holds the new row
            // r, so a swap replaces a resample; otherwise row r is resampled into a.
            if (int64_t(r) == current + 1 && previousWeight != 0) {
                std::swap(a, b);
            } else {
                resampleRow(SrcBytes, a, n, lanes::rowAt(src, srcPitch, r), xs.data());
            }
        }
        uint8_t* d = lanes::rowAt(dst, dstPitch, y) + ptrdiff_t(x0) * DstBytes;
        if (f != 0) {
            // Row r + 1 goes into b when the row changed, since b then holds an old row, or when
            // the previous row had no fraction and so never filled b.
            if (moved || previousWeight == 0) {
                resampleRow(SrcBytes, b, n, lanes::rowAt(src, srcPitch, r + 1), xs.data());
            }
            uint8_t v[4] = {};
            const uint8_t* pa = a;
            const uint8_t* pb = b;
            for (int32_t i = 0; i < n; ++i, pa += SrcBytes, pb += SrcBytes, d += DstBytes) {
                for (int c = 0; c < SrcBytes; ++c) {
                    // v = a + (b - a) * f / 65536 with an arithmetic shift: a = 100, b = 200, f =
                    // 32768 gives 150.
                    v[c] = uint8_t(pa[c] + (((int32_t(pb[c]) - pa[c]) * f) >> 16));
                }
                write(d, v);
            }
        } else {
            // With a zero fraction, row r + 1 is neither resampled nor read.
            const uint8_t* pa = a;
            for (int32_t i = 0; i < n; ++i, pa += SrcBytes, d += DstBytes) {
                write(d, pa);
            }
        }
        current = r;
        previousWeight = f;
    }
}

// Names the parameters of the public entry points so each one passes them unchanged to
// stretchFiltered.
#define KELP_FILTERED_PASS                                                                         \
    dst, dstPitch, dx, dy, dw, dh, x0, y0, x1, y1, src, srcPitch, sx, sy, sw, sh, sx0, sy0, sx1, sy1

} // namespace

int64_t filteredRowsResampled() {
    return rowsResampled;
}

void stretchFilteredRgbFromRgb(KELP_FILTERED_ARGS) {
    stretchFiltered<3, 3>(KELP_FILTERED_PASS,
                          [](uint8_t* d, const uint8_t* v) { std::memcpy(d, v, 3); });
}

void stretchFilteredRgbFromRgbOpacity(KELP_FILTERED_ARGS, int32_t opacity) {
    // Only the low byte of opacity weights the filtered pixel against the destination.
    const int32_t o = opacity & 0xFF;
    stretchFiltered<3, 3>(KELP_FILTERED_PASS, [o](uint8_t* d, const uint8_t* v) {
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], v[c], o);
        }
    });
}

void stretchFilteredRgbFromArgb(KELP_FILTERED_ARGS) {
    stretchFiltered<4, 3>(KELP_FILTERED_PASS, [](uint8_t* d, const uint8_t* v) {
        kelp::gl::blendColorOverRgb24(d, v);
    });
}

void stretchFilteredRgbFromArgbOpacity(KELP_FILTERED_ARGS, int32_t opacity) {
    const int32_t o = opacity & 0xFF;
    stretchFiltered<4, 3>(KELP_FILTERED_PASS, [o](uint8_t* d, const uint8_t* v) {
        // The pixel's alpha scaled by opacity gives the mix weight: alpha 200 at opacity 128 gives
        // 25600 / 255 = 100.
        const int32_t k = v[3] * o / 255;
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], v[c], k);
        }
    });
}

void stretchFilteredRgbFromGray8(KELP_FILTERED_ARGS) {
    stretchFiltered<1, 3>(KELP_FILTERED_PASS,
                          [](uint8_t* d, const uint8_t* v) { d[0] = d[1] = d[2] = v[0]; });
}

void stretchFilteredRgbFromGray8Opacity(KELP_FILTERED_ARGS, int32_t opacity) {
    const int32_t o = opacity & 0xFF;
    stretchFiltered<1, 3>(KELP_FILTERED_PASS, [o](uint8_t* d, const uint8_t* v) {
        for (int c = 0; c < 3; ++c) {
            d[c] = lanes::lerp(d[c], v[0], o);
        }
    });
}

void stretchFilteredArgbFromRgb(KELP_FILTERED_ARGS) {
    stretchFiltered<3, 4>(KELP_FILTERED_PASS, [](uint8_t* d, const uint8_t* v) {
        d[0] = v[0];
        d[1] = v[1];
        d[2] = v[2];
        // A 24-bit source has no alpha, so the written pixel is opaque.
        d[3] = 255;
    });
}

void stretchFilteredArgbFromRgbOpacity(KELP_FILTERED_ARGS, int32_t opacity) {
    const uint8_t o = uint8_t(opacity);
    stretchFiltered<3, 4>(KELP_FILTERED_PASS, [o](uint8_t* d, const uint8_t* v) {
        compositeRgbOverArgbOpacity(d, v, o);
    });
}

void stretchFilteredArgbFromArgb(KELP_FILTERED_ARGS) {
    stretchFiltered<4, 4>(KELP_FILTERED_PASS,
                          [](uint8_t* d, const uint8_t* v) { compositeArgbOverArgb(d, v); });
}

void stretchFilteredArgbFromArgbOpacity(KELP_FILTERED_ARGS, int32_t opacity) {
    const uint8_t o = uint8_t(opacity);
    stretchFiltered<4, 4>(KELP_FILTERED_PASS, [o](uint8_t* d, const uint8_t* v) {
        compositeArgbOverArgbOpacity(d, v, o);
    });
}

void stretchFilteredArgbFromGray8(KELP_FILTERED_ARGS) {
    stretchFiltered<1, 4>(KELP_FILTERED_PASS, [](uint8_t* d, const uint8_t* v) {
        d[0] = d[1] = d[2] = v[0];
        d[3] = 255;
    });
}

void stretchFilteredArgbFromGray8Opacity(KELP_FILTERED_ARGS, int32_t opacity) {
    const uint8_t o = uint8_t(opacity);
    stretchFiltered<1, 4>(KELP_FILTERED_PASS, [o](uint8_t* d, const uint8_t* v) {
        compositeGreyOverArgbOpacity(d, v[0], o);
    });
}

} // namespace kelp::image
