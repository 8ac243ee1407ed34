/*
 * Implements the row kernels that move pixels without blending. Each one loops over rows through
 * rowAt and returns at once on a width or height of 0 or less. Copies go through the C library,
 * and the 32-to-24 conversion switches to streams::packRgb when mmxKernelsAllowed permits. The
 * fills and the inversion use 16-byte SSE2 stores when KELP_KERNELS_SSE2 is set, with word or byte
 * loops otherwise and for the tails. headBytes gives fillRgb24 and the non-SSE2 inversion the
 * number of bytes before an aligned address.
 */
#include "pixelkernels/copykernels.h"

#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/lanemath.h"
#include "pixelkernels/rowops.h"
#include "pixelkernels/streamkernels.h"

#include <cstring>

namespace kelp::image {

using namespace lanes;

namespace {

// Bytes from p up to the next multiple of `to` (a power of two), at most n.
int32_t headBytes(const uint8_t* p, int32_t to, int32_t n) {
    // Negating the address and masking with to - 1 gives the distance to the next multiple: an
    // address ending in 0x0D with to = 16 gives 3, and an aligned address gives 0. Capping at n
    // keeps a short row from being written past its end.
    const int32_t head = int32_t((0 - reinterpret_cast<uintptr_t>(p)) & uintptr_t(to - 1));
    return head < n ? head : n;
}

} // namespace

// Every byte moves unchanged, so the rows go to the C library's copy: once for the whole
// block when both are rows of exactly n bytes one after the other and do not overlap, else
// row by row (memmove, so a copy between overlapping rows of one image is well defined).
void copyRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t n,
              int32_t h) {
    if (n <= 0 || h <= 0) {
        return;
    }
    const size_t block = size_t(n) * size_t(h);
    const uintptr_t to = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t from = reinterpret_cast<uintptr_t>(src);
    // A single memcpy is used only when both pitches equal n, which rules out negative pitches,
    // and the two n * h byte ranges are disjoint. Otherwise memcpy could see overlapping memory,
    // whose behaviour is undefined.
    if (dstPitch == n && srcPitch == n && (to + block <= from || from + block <= to)) {
        std::memcpy(dst, src, block);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        std::memmove(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), size_t(n));
    }
}

void copyRowsMmxScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                       int32_t n, int32_t h) {
    if (n <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t i = 0; i < n; ++i) {
            d[i] = s[i];
        }
    }
}

void copyRowsMmx(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t n,
                 int32_t h) {
    copyRows(dst, dstPitch, src, srcPitch, n, h);
}

void convertArgb32ToRgb24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                          int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // When the hand-written kernels are not allowed, the scalar twin handles the whole block, and
    // it must give the same bytes as packRgb.
    if (!kelp::util::mmxKernelsAllowed()) {
        convertArgb32ToRgb24Scalar(dst, dstPitch, src, srcPitch, w, h);
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        streams::packRgb(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w);
    }
}

void convertArgb32ToRgb24Scalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                int32_t srcPitch, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        // The source steps 4 bytes and the destination 3, so B, G and R are copied and the source
        // alpha is dropped.
        for (int32_t x = 0; x < w; ++x, d += 3, s += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

void convertRgb24ToArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                          int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        // The fourth destination byte is never written, so each pixel keeps the alpha it held.
        for (int32_t x = 0; x < w; ++x, d += 4, s += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

void copyColorArgb32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                     int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const uint8_t* s = rowAt(src, srcPitch, y);
        for (int32_t x = 0; x < w; ++x, d += 4, s += 4) {
            // The masks keep the destination's top byte and take the source's low three, which the
            // header names as alpha and B, G, R.
            store32(d, (load32(d) & 0xFF000000u) | (load32(s) & 0x00FFFFFFu));
        }
    }
}

void convertRgb24ToArgb32OpaqueScalar(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                      int32_t srcPitch, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        RowOpsScalar::rgbToArgbOpaque(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w);
    }
}

void convertRgb24ToArgb32Opaque(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                int32_t srcPitch, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        RowOpsSimd::rgbToArgbOpaque(rowAt(dst, dstPitch, y), rowAt(src, srcPitch, y), w);
    }
}

void fillRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const Rgb3 c = rgbOf(colour);
    const int32_t n = 3 * w;
#if KELP_KERNELS_SSE2
    // The 48-byte pattern at each of the three phases a 16-byte boundary can fall on.
    const RgbPattern48 patterns[3] = {rgbPattern48(c.c, 0), rgbPattern48(c.c, 1),
                                      rgbPattern48(c.c, 2)};
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        // Bytes before the next 16-byte boundary are written one at a time so that the
        // _mm_store_si128 stores below land on aligned addresses. Each byte's channel comes from i
        // % 3 counted from the row start.
        const int32_t head = headBytes(d, 16, n);
        int32_t i = 0;
        for (; i < head; ++i) {
            d[i] = c.c[i % 3];
        }
        // Every block starts at a byte offset of head plus a multiple of 48, and 48 is a multiple
        // of 3, so all blocks begin with channel head % 3. For example, head 7 selects phase 1,
        // which starts with G.
        const RgbPattern48& p = patterns[head % 3];
        for (; i + 48 <= n; i += 48) {
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i), p.r[0]);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), p.r[1]);
            _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 32), p.r[2]);
        }
        for (; i < n; ++i) {
            d[i] = c.c[i % 3];
        }
    }
#else
    // Words of the pattern at its three phases: B G R B, G R B G, R B G R.
    uint32_t words[3];
    for (int k = 0; k < 3; ++k) {
        uint8_t b[4];
        for (int j = 0; j < 4; ++j) {
            // Byte j of word k is channel (k + j) % 3. Building the word through a byte array
            // keeps its memory order the same on any endianness.
            b[j] = c.c[(k + j) % 3];
        }
        std::memcpy(&words[k], b, 4);
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        const int32_t head = headBytes(d, 4, n);
        int32_t i = 0;
        for (; i < head; ++i) {
            d[i] = c.c[i % 3];
        }
        int32_t phase = head % 3;
        // Each 4-byte word advances the channel by 4 mod 3 = 1. With head 2, the word at bytes
        // 2..5 uses phase 2 (R B G R), and the word at byte 6 uses phase 0.
        for (; i + 4 <= n; i += 4) {
            store32(d + i, words[phase]);
            phase = (phase + 1) % 3;
        }
        for (; i < n; ++i) {
            d[i] = c.c[i % 3];
        }
    }
#endif
}

void fillArgb32(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        int32_t x = 0;
#if KELP_KERNELS_SSE2
        // Four copies of the colour word fill one 16-byte store, and the scalar loop below
        // finishes the 0 to 3 leftover pixels.
        const __m128i v = _mm_set1_epi32(int32_t(colour));
        for (; x + 4 <= w; x += 4) {
            store16(d + 4 * x, v);
        }
#endif
        for (; x < w; ++x) {
            store32(d + 4 * x, colour);
        }
    }
}

void fillGray8(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, int32_t value) {
    if (w <= 0 || h <= 0) {
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        std::memset(rowAt(dst, dstPitch, y), value & 0xFF, size_t(w));
    }
}

void fillColorKeepAlphaArgb32(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h, Argb colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    // The colour's alpha byte is cleared here, so OR-ing the colour in never disturbs the kept
    // alpha bytes.
    const uint32_t rgb = colour & 0x00FFFFFFu;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        int32_t x = 0;
#if KELP_KERNELS_SSE2
        const __m128i keep = _mm_set1_epi32(int32_t(0xFF000000u));
        const __m128i c = _mm_set1_epi32(int32_t(rgb));
        for (; x + 4 <= w; x += 4) {
            // Four pixels per step: the AND keeps only each destination alpha byte, then the
            // colour's B, G, R are OR-ed in.
            store16(d + 4 * x, _mm_or_si128(_mm_and_si128(load16(d + 4 * x), keep), c));
        }
#endif
        for (; x < w; ++x) {
            store32(d + 4 * x, (load32(d + 4 * x) & 0xFF000000u) | rgb);
        }
    }
}

void invertRgb24(uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const int32_t n = 3 * w;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = rowAt(dst, dstPitch, y);
        int32_t i = 0;
#if KELP_KERNELS_SSE2
        const __m128i ones = _mm_set1_epi8(-1);
        // Inversion works per byte, so the 16-byte steps may straddle pixel boundaries without
        // harm.
        for (; i + 16 <= n; i += 16) {
            store16(d + i, _mm_xor_si128(load16(d + i), ones));
        }
#else
        // Without SSE2, bytes up to a 4-byte boundary are complemented one at a time, so the word
        // loop below operates on aligned words.
        const int32_t head = headBytes(d, 4, n);
        for (; i < head; ++i) {
            d[i] = uint8_t(~d[i]);
        }
        for (; i + 4 <= n; i += 4) {
            store32(d + i, ~load32(d + i));
        }
#endif
        for (; i < n; ++i) {
            d[i] = uint8_t(~d[i]);
        }
    }
}

} // namespace kelp::image
