// The byte-table map of 8-bit rows in AVX2: 32 bytes per step through the byte shuffle. The
// 256-entry table is held as sixteen 16-byte sub-tables; the low four bits of a byte pick an
// entry in every sub-table (sixteen shuffles), and the four high bits choose among the sixteen
// results in a tree of byte blends (bit 4, then 5, 6 and 7).
#include "pixelkernels/coloradjustkernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace kelp::image {

namespace {

#define KELP_AVX2 __attribute__((target("avx2")))

// Byte i of v with bit 7 = bit b of byte i of x (b = 4..7): the blend selector of tree level b.
KELP_AVX2 inline __m256i bitToTop(__m256i x, int b) {
    switch (b) {
    case 4:
        return _mm256_slli_epi16(x, 3);
    case 5:
        return _mm256_slli_epi16(x, 2);
    case 6:
        return _mm256_slli_epi16(x, 1);
    default:
        return x;
    }
}

} // namespace

KELP_AVX2 size_t byteTableRowAvx2(uint8_t* dst, const uint8_t* src, size_t count,
                                  const uint8_t* table) {
    __m256i sub[16];
    for (int j = 0; j < 16; ++j) {
        sub[j] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * j)));
    }
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i lo = _mm256_and_si256(x, low4);
        __m256i level[16];
        for (int j = 0; j < 16; ++j) {
            level[j] = _mm256_shuffle_epi8(sub[j], lo);
        }
        int n = 16;
        for (int b = 4; b < 8; ++b) {
            const __m256i select = bitToTop(x, b);
            for (int j = 0; j < n / 2; ++j) {
                level[j] = _mm256_blendv_epi8(level[2 * j], level[2 * j + 1], select);
            }
            n /= 2;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), level[0]);
    }
    return i;
}

} // namespace kelp::image

#else
namespace kelp::image {
size_t byteTableRowAvx2(uint8_t*, const uint8_t*, size_t, const uint8_t*) {
    return 0;
}
} // namespace kelp::image
#endif
