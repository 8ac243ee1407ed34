#pragma once

// AVX2 forms of the hottest one-row operations of rowops.h, and RowOpsFast: RowOpsSimd with
// those operations replaced by a per-call choice between the AVX2 form (when
// avx2KernelsAllowed()) and the SSE2 form. The AVX2 forms give the bytes of their SSE2 forms
// (and so of RowOpsScalar); they work eight pixels (32 bytes) at a time and hand the rest of
// the row to the SSE2 form.

#include "pixelkernels/rowops.h"

#include <cstdint>

namespace kelp::image {

struct RowOpsAvx2 {
    static void lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                          int32_t a);
    static void blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                 bool copyOpaque);
    static void addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void compositeArgb(uint8_t* d, const uint8_t* s, int32_t n);
    static void compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                  const uint8_t rgb[3], int32_t a);
    static void maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                           int32_t n);
};

struct RowOpsFast : RowOpsSimd {
    static void lerpBytes(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t n,
                          int32_t a);
    static void blendArgbOverRgb(uint8_t* d, const uint8_t* s, int32_t n, int32_t o,
                                 bool copyOpaque);
    static void addScaledBytes(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void compositeArgb(uint8_t* d, const uint8_t* s, int32_t n);
    static void compositeArgbOpacity(uint8_t* d, const uint8_t* s, int32_t n, int32_t o);
    static void lerpBytesToColour(uint8_t* out, const uint8_t* from, int32_t n,
                                  const uint8_t rgb[3], int32_t a);
    static void maskMixRgb(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* m,
                           int32_t n);
};

} // namespace kelp::image
