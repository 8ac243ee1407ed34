// The byte-stream kernels in every form (scalar, SSE2, AVX2 where this processor has it) against
// each other and against the per-pixel rules they stand for: every width from 1 to 64, every
// alignment, both row directions, nothing written outside the rows, and every byte input of
// the lane arithmetic.

#include "image/draw.h"
#include "imagemodel/blendfunctors.h"
#include "kernelharness.h"
#include "pixelkernels/additivekernels.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/coloradjustkernels.h"
#include "pixelkernels/compositekernels32.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/cpufeatures.h"
#include "pixelkernels/rowopsavx2.h"
#include "pixelkernels/streamkernels.h"
#include "pixelkernels/twosourcekernels.h"
#include "support/image/testimages.h"

#include <functional>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace kelp::image;
using kerneltest::PaddedRows;
using kerneltest::sameBytes;

namespace {

// The AVX2 forms are called, and the exhaustive AVX2 tests run, only when this mask test finds
// FeatureAvx2 among the processor's usable bits; otherwise those comparisons are skipped.
bool haveAvx2() {
    return (kelp::util::cpuFeatures.usableBits & kelp::util::FeatureAvx2) != 0;
}

// One row kernel over n bytes with one source (unused by the colour kernels) and a parameter.
using RowKernel = std::function<void(uint8_t* d, const uint8_t* s, int32_t n, int32_t p)>;

// The three forms of one byte-stream kernel and the parameter values to try. Every parameter runs
// through all widths and alignments. The last parameter also feeds the zero-count check. For
// "unit", 1 means any byte count and 3 means whole RGB pixels.
struct StreamForms {
    std::string name;
    int32_t unit; // the byte count is a multiple of this
    std::vector<int32_t> params;
    RowKernel scalar;
    RowKernel sse2;
    RowKernel avx2;
};

// Unpacks a parameter built by colourParam. The three colour bytes all come from one seed byte:
// seed, seed*7+3 wrapped to 8 bits, and 255-seed. For example, seed 0x31 (49) gives 49, 90 (346
// mod 256) and 206, so the three channels differ.
streams::ColourStream colourFor(int32_t p) {
    // p: mode in bits 0-1, opaque in bit 2, alpha in bits 8-15, colour byte seed in 16-23.
    const uint8_t seed = uint8_t(p >> 16);
    return streams::ColourStream(streams::ColourMode(p & 3), (p & 4) != 0, seed,
                                 uint8_t(seed * 7 + 3), uint8_t(255 - seed), uint8_t(p >> 8));
}

// Packs mode, opaque flag, alpha and seed into one int so a colour case fits the shared parameter
// list. Mode must fit two bits, and alpha and seed must fit eight bits each, because colourFor
// masks or truncates each field back out. For example, opaque, alpha 255 and seed 0x9C give mode |
// 4 | 0xFF00 | 0x9C0000.
int32_t colourParam(streams::ColourMode mode, bool opaque, int32_t alpha, int32_t seed) {
    return int32_t(mode) | (opaque ? 4 : 0) | alpha << 8 | seed << 16;
}

// Builds the kernel table. Each colour mode gets five parameters: opaque with a mid seed and a
// zero seed, then translucent at alpha 1, 128 and 254 with other seeds. This makes 15 colour cases
// in all.
std::vector<StreamForms> streamForms() {
    using namespace streams;
    std::vector<int32_t> colours;
    for (ColourMode mode : {ColourMode::Multiply, ColourMode::Screen, ColourMode::Add}) {
        colours.push_back(colourParam(mode, true, 255, 0x9C));
        colours.push_back(colourParam(mode, true, 255, 0));
        colours.push_back(colourParam(mode, false, 1, 0xFF));
        colours.push_back(colourParam(mode, false, 128, 0x31));
        colours.push_back(colourParam(mode, false, 254, 0xE2));
    }
    return {
        {"addSaturate",
         1,
         {0},
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t) { addSaturateScalar(d, s, n); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t) { addSaturateSse2(d, s, n); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t) { addSaturateAvx2(d, s, n); }},
        {"addScaled",
         1,
         {0, 1, 100, 200, 254, 255, 256},
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t o) { addScaledScalar(d, s, n, o); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t o) { addScaledSse2(d, s, n, o); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t o) { addScaledAvx2(d, s, n, o); }},
        {"lerpBytes",
         1,
         {0, 1, 100, 128, 255, 256},
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t a) {
             // No single scalar lerp kernel is called here, so the reference form applies laneLerp
             // byte by byte. The SSE2 and AVX2 forms get d as both output and first input, so all
             // three lerp the destination in place toward s by a.
             for (int32_t i = 0; i < n; ++i) {
                 d[i] = lanes::laneLerp(d[i], s[i], uint16_t(a));
             }
         },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t a) { lerpBytesSse2(d, d, s, n, a); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t a) { lerpBytesAvx2(d, d, s, n, a); }},
        {"packRgb",
         3,
         {0},
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t) { packRgbScalar(d, s, n / 3); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t) { packRgbSse2(d, s, n / 3); },
         [](uint8_t* d, const uint8_t* s, int32_t n, int32_t) { packRgbAvx2(d, s, n / 3); }},
        {"blendColourRgb", 3, colours,
         [](uint8_t* d, const uint8_t*, int32_t n, int32_t p) {
             // The colour kernels take no source. The ColourStream is rebuilt from p on every row
             // call, so each row starts from the same state.
             blendColourRgbScalar(d, n, colourFor(p));
         },
         [](uint8_t* d, const uint8_t*, int32_t n, int32_t p) {
             blendColourRgbSse2(d, n, colourFor(p));
         },
         [](uint8_t* d, const uint8_t*, int32_t n, int32_t p) {
             blendColourRgbAvx2(d, n, colourFor(p));
         }},
    };
}

// Runs kernel over h rows of n bytes (pitch of the rows given), source rows alike.
void runRows(const RowKernel& kernel, PaddedRows& d, const PaddedRows& s, int32_t p) {
    // Each row is one kernel call, with the row's byte count as n, so the padding between rows is
    // never part of a run. Source row y is paired with destination row y even when the two run in
    // opposite directions.
    for (int32_t y = 0; y < d.rows(); ++y) {
        kernel(d.row(y), s.row(y), d.rowBytes(), p);
    }
}

TEST(StreamForms, EveryFormEqualsTheScalarFormForEveryWidthAndAlignment) {
    const bool avx2 = haveAvx2();
    for (const StreamForms& forms : streamForms()) {
        SCOPED_TRACE(forms.name);
        // Failures are capped at three per form so that a broken kernel reports a few widths and
        // alignments instead of thousands of cases.
        int failures = 0;
        for (int32_t p : forms.params) {
            // Widths in pixels of three bytes (1..64), so rows reach past two 96-byte periods.
            for (int32_t w = 1; w <= 64 && failures < 3; ++w) {
                // Unit-3 kernels get whole pixels. Unit-1 kernels get 3w + (w % 3) - 1 bytes so
                // that counts are not always multiples of three. For example, w=1 gives 3, w=2
                // gives 7, w=3 gives 8, and w=64 gives 192.
                const int32_t n = forms.unit == 3 ? 3 * w : 3 * w + (w % 3) - 1;
                for (int32_t align = 0; align < 16 && failures < 3; ++align) {
                    // Direction alternates with the parity of w + align, so every width meets both
                    // directions over the 16 alignments. The source always runs in the opposite
                    // direction to the destination.
                    const bool bottomUp = (w + align) % 2 == 0;
                    // The seed mixes width, alignment and parameter, so each case is repeatable
                    // and cases do not share data.
                    imagetest::TestRandom random(uint64_t(w) * 977 + uint64_t(align) * 13 +
                                                 uint64_t(uint32_t(p)));
                    // The source row holds four bytes for every three destination bytes, plus the
                    // remainder: n=7 gives 2*4+1 = 9 bytes. That is enough for packRgb's 32-bit
                    // input. Its alignment (align*5+3) % 16 (3, 8, 13, ... for align 0, 1, 2)
                    // moves independently of the destination's.
                    PaddedRows src(n / 3 * 4 + n % 3, 3, (align * 5 + 3) % 16, !bottomUp);
                    src.fillRandom(random);
                    // Only the scalar buffer is filled. The SSE2 and AVX2 buffers copy it, so all
                    // three start with identical destination bytes.
                    PaddedRows scalar(n, 3, align, bottomUp);
                    scalar.fillRandom(random);
                    PaddedRows sse2(n, 3, align, bottomUp);
                    sse2.copyFrom(scalar);
                    PaddedRows avx(n, 3, align, bottomUp);
                    avx.copyFrom(scalar);
                    runRows(forms.scalar, scalar, src, p);
                    runRows(forms.sse2, sse2, src, p);
                    // The source is checked too, since no kernel may write to it.
                    EXPECT_TRUE(scalar.canariesIntact());
                    EXPECT_TRUE(sse2.canariesIntact());
                    EXPECT_TRUE(src.canariesIntact());
                    // The AVX2 form is compared against SSE2 only after SSE2 has matched scalar,
                    // so a pass means all three agree. The result converts to bool and takes
                    // appended text for its message.
                    auto r = sameBytes(scalar.bytes(), sse2.bytes(), forms.unit);
                    if (r && avx2) {
                        runRows(forms.avx2, avx, src, p);
                        EXPECT_TRUE(avx.canariesIntact());
                        r = sameBytes(sse2.bytes(), avx.bytes(), forms.unit);
                        if (!r) {
                            // The tag tells a reader of the failure message which comparison
                            // failed.
                            r << " (AVX2 form)";
                        }
                    }
                    if (!r) {
                        ++failures;
                        ADD_FAILURE() << "bytes " << n << " align " << align << " param " << p
                                      << ": " << r.message();
                    }
                }
            }
        }
        // Counts of 0 and below leave the row alone.
        PaddedRows row(8, 1, 3);
        imagetest::TestRandom random(3);
        row.fillRandom(random);
        const std::vector<uint8_t> before = row.bytes();
        for (int32_t n : {0, -1, -96}) {
            forms.scalar(row.data(), row.data(), n, forms.params.back());
            forms.sse2(row.data(), row.data(), n, forms.params.back());
            if (avx2) {
                forms.avx2(row.data(), row.data(), n, forms.params.back());
            }
        }
        EXPECT_TRUE(sameBytes(before, row.bytes()));
        EXPECT_TRUE(row.canariesIntact());
    }
}

// The hand-written kernels whose rows run in AVX2 where it is allowed: with the AVX2 gate on
// and off, the bytes of their scalar twins for every width, alignment and row direction.
// A 256-entry table that differs in every entry from one parameter to the next.
std::array<uint8_t, 256> paramTable(int32_t param) {
    // The table is rebuilt from param*977 on every call. Both the fast lambda and the twin lambda
    // call this separately, so the seed alone must make their tables identical.
    std::array<uint8_t, 256> table;
    imagetest::TestRandom random(uint64_t(param) * 977);
    for (uint8_t& entry : table) {
        entry = random.byte();
    }
    return table;
}

TEST(StreamForms, Avx2RowsOfTheHandWrittenKernelsEqualTheirScalarTwins) {
    // Pairs a dispatching kernel (fast) with its scalar twin. The byte counts are pixel sizes used
    // to size the rows and the comparison unit.
    struct Case {
        const char* name;
        int32_t srcBytes;
        int32_t dstBytes;
        // The shared signature is destination, destination pitch, source, source pitch, width,
        // height, parameter. Captureless lambdas adapt kernels that lack one of these, and such
        // kernels ignore the extra arguments.
        void (*fast)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
        void (*twin)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t);
    };
    const Case cases[] = {
        {"blitRgb24Opacity", 3, 3, blitRgb24OpacityMmx, blitRgb24OpacityMmxScalar},
        {"blendArgb32OverRgb24Opacity", 4, 3, blendArgb32OverRgb24OpacityMmx,
         blendArgb32OverRgb24OpacityMmxScalar},
        {"blendArgb32OverRgb24", 4, 3,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             blendArgb32OverRgb24Mmx(d, dp, s, sp, w, h);
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             blendArgb32OverRgb24MmxScalar(d, dp, s, sp, w, h);
         }},
        // The cross-fade with its second source equal to the destination rows' copy.
        {"crossFadeRgb24", 3, 3,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t u) {
             crossFadeRgb24Mmx(d, dp, s, sp, d, dp, w, h, u);
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t u) {
             crossFadeRgb24MmxScalar(d, dp, s, sp, d, dp, w, h, u);
         }},
        // The mask mix with its second source the destination rows and its mask bytes the
        // first bytes of the source rows.
        {"maskMixRgb24", 3, 3,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             maskMixRgb24Mmx(d, dp, s, sp, d, dp, w, h, s, sp);
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             maskMixRgb24MmxScalar(d, dp, s, sp, d, dp, w, h, s, sp);
         }},
        {"compositeArgb32", 4, 4,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             compositeArgb32Mmx(d, dp, s, sp, w, h);
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             compositeArgb32MmxScalar(d, dp, s, sp, w, h);
         }},
        {"compositeArgb32Opacity", 4, 4, compositeArgb32OpacityMmx,
         compositeArgb32OpacityMmxScalar},
        // The colour fill, with the colour and its alpha taken from the parameter.
        {"blendColorRgb24", 3, 3,
         [](uint8_t* d, int32_t dp, const uint8_t*, int32_t, int32_t w, int32_t h, int32_t p) {
             // The fill colour is 0x102030 times the parameter, and the parameter is also the last
             // argument. For example, p=77 gives 0x04D9AE70 and 77, so each of the four parameters
             // fills a different colour.
             blendColorRgb24Mmx(d, dp, w, h, Argb(0x102030u * uint32_t(p)), p);
         },
         [](uint8_t* d, int32_t dp, const uint8_t*, int32_t, int32_t w, int32_t h, int32_t p) {
             blendColorRgb24MmxScalar(d, dp, w, h, Argb(0x102030u * uint32_t(p)), p);
         }},
        {"convertArgb32ToRgb24", 4, 3,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             convertArgb32ToRgb24(d, dp, s, sp, w, h);
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             convertArgb32ToRgb24Scalar(d, dp, s, sp, w, h);
         }},
        // The byte-table map with a table of its own for each parameter.
        {"byteTableGray8", 1, 1,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t p) {
             applyByteTableGray8(d, dp, s, sp, w, h, paramTable(p).data());
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t p) {
             applyByteTableGray8Scalar(d, dp, s, sp, w, h, paramTable(p).data());
         }},
        {"copyRows", 3, 3,
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             // copyRows takes a byte count, so the width in three-byte pixels is converted here.
             copyRowsMmx(d, dp, s, sp, 3 * w, h);
         },
         [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, int32_t w, int32_t h, int32_t) {
             copyRowsMmxScalar(d, dp, s, sp, 3 * w, h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        // Mid-range opacities, plus 1 and 254, which sit next to the transparent and opaque
        // extremes.
        for (int32_t param : {1, 77, 128, 254}) {
            for (int32_t w = 1; w <= 64 && failures < 3; ++w) {
                for (int32_t align = 0; align < 16 && failures < 3; ++align) {
                    // The parity is the reverse of the first test's, so a given width and
                    // alignment runs here in the other direction.
                    const bool bottomUp = (w + align) % 2 == 1;
                    imagetest::TestRandom random(uint64_t(w) * 31 + uint64_t(align) * 7 +
                                                 uint64_t(param));
                    PaddedRows src(w * c.srcBytes, 3, (align * 3 + 1) % 16, !bottomUp);
                    if (c.srcBytes == 4) {
                        src.fillRandomArgb(random);
                        // Runs of opaque and of transparent pixels, as sprites have.
                        for (int32_t x = 3; x < src.rowBytes() && w > 16; x += 4) {
                            src.row(1)[x] = x < 4 * 9 ? 255 : x < 4 * 17 ? 0 : src.row(1)[x];
                        }
                    } else {
                        src.fillRandom(random);
                    }
                    // The twin, AVX2 and SSE2 buffers all start from the same destination bytes,
                    // filled as ARGB when the destination is 32-bit.
                    PaddedRows twin(w * c.dstBytes, 3, align, bottomUp);
                    if (c.dstBytes == 4) {
                        twin.fillRandomArgb(random);
                    } else {
                        twin.fillRandom(random);
                    }
                    PaddedRows avx(w * c.dstBytes, 3, align, bottomUp);
                    avx.copyFrom(twin);
                    PaddedRows sse2(w * c.dstBytes, 3, align, bottomUp);
                    sse2.copyFrom(twin);
                    c.twin(twin.data(), twin.pitch(), src.data(), src.pitch(), w, 3, param);
                    // This run keeps whatever gate is in force, which the test treats as the AVX2
                    // path.
                    c.fast(avx.data(), avx.pitch(), src.data(), src.pitch(), w, 3, param);
                    {
                        // The AVX2 gate is held off only within this block, so the same fast call
                        // is steered to its SSE2 rows.
                        kelp::util::ScopedAvx2Gate off(false);
                        c.fast(sse2.data(), sse2.pitch(), src.data(), src.pitch(), w, 3, param);
                    }
                    EXPECT_TRUE(avx.canariesIntact());
                    EXPECT_TRUE(sse2.canariesIntact());
                    // The text is appended to the second result even when it passes; the message
                    // is only shown when r fails.
                    auto r = sameBytes(twin.bytes(), avx.bytes(), c.dstBytes);
                    if (r) {
                        r = sameBytes(twin.bytes(), sse2.bytes(), c.dstBytes) << " (SSE2 form)";
                    }
                    if (!r) {
                        ++failures;
                        ADD_FAILURE() << "w " << w << " align " << align << " param " << param
                                      << ": " << r.message();
                    }
                }
            }
        }
    }
}

TEST(StreamForms, CopiesOfContiguousAndOverlappingRows) {
    // Contiguous rows (pitch = row bytes) go in one copy, with nothing written around them.
    std::vector<uint8_t> block(12 * 10 + 64);
    imagetest::TestRandom random(4);
    random.fill(block.data(), block.size());
    std::vector<uint8_t> to(12 * 10 + 64, 0);
    copyRows(to.data() + 1, 12, block.data() + 3, 12, 12, 10);
    EXPECT_TRUE(std::equal(block.begin() + 3, block.begin() + 3 + 120, to.begin() + 1));
    EXPECT_EQ(to[0], 0);
    EXPECT_EQ(to[121], 0);
    // A block moved up by one row and 5 bytes within one buffer: rows copied top to bottom read
    // bytes no earlier row has written.
    std::vector<uint8_t> image = block;
    const std::vector<uint8_t> before = image;
    // The destination starts at byte 0 and the source at byte 21 (row 1, column 5), both at pitch
    // 16. Destination row y+1 (16y+16..16y+24) overlaps source row y (16y+21..16y+29). For
    // example, y=1 writes 16..24 over bytes 21..24, which y=0 has already read. The check compares
    // against the snapshot taken before the copy.
    copyRows(image.data(), 16, image.data() + 16 + 5, 16, 9, 6);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t i = 0; i < 9; ++i) {
            ASSERT_EQ(image[size_t(16 * y + i)], before[size_t(16 * (y + 1) + 5 + i)])
                << y << " " << i;
        }
    }
}

TEST(StreamForms, Avx2AlphaBlendEqualsTheScalarFormForEveryByteTriple) {
    // Destination and source channel bytes through every pair, each source alpha in turn.
    if (!haveAvx2()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    // One row of 65536 pixels: four bytes each in the source and three in the destinations.
    PaddedRows src(256 * 256 * 4, 1, 3);
    PaddedRows avx(256 * 256 * 3, 1, 9), twin(256 * 256 * 3, 1, 9);
    // Opacity 256 goes with the final flag true; 160 goes with it false.
    for (int32_t o : {256, 160}) {
        for (int32_t sa = 0; sa < 256; ++sa) {
            for (int32_t i = 0; i < 65536; ++i) {
                for (int c = 0; c < 3; ++c) {
                    // Channels 0 and 2 of the destination take the low byte of i and channel 1 the
                    // high byte; the source does the reverse. Every channel therefore sees every
                    // (destination, source) pair: i=0x1234 gives destination 34,12,34 and source
                    // 12,34,12. The rows are refilled for each sa because the blend writes in
                    // place.
                    avx.row(0)[3 * i + c] = twin.row(0)[3 * i + c] = uint8_t(c == 1 ? i >> 8 : i);
                    src.row(0)[4 * i + c] = uint8_t(c == 1 ? i : i >> 8);
                }
                src.row(0)[4 * i + 3] = uint8_t(sa);
            }
            RowOpsAvx2::blendArgbOverRgb(avx.row(0), src.row(0), 65536, o, o == 256);
            RowOpsScalar::blendArgbOverRgb(twin.row(0), src.row(0), 65536, o, o == 256);
            // ASSERT stops at the first mismatching source alpha and opacity instead of flooding
            // the output.
            ASSERT_TRUE(sameBytes(twin.bytes(), avx.bytes(), 3)) << "sa " << sa << " o " << o;
        }
    }
}

TEST(StreamForms, Avx2CompositeEqualsTheScalarFormForEveryAlphaPair) {
    // Every (source alpha, destination alpha) pair, with random colours, plain and at opacities.
    if (!haveAvx2()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    PaddedRows src(65536 * 4, 1, 3);
    PaddedRows avx(65536 * 4, 1, 9), twin(65536 * 4, 1, 9);
    // Opacity 0 selects plain compositeArgb, not the opacity form at zero.
    for (int32_t o : {0, 1, 100, 200, 254}) {
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            imagetest::TestRandom random(seed * 1000 + uint64_t(o));
            src.fillRandom(random);
            twin.fillRandom(random);
            // Source alpha is the low byte of i and destination alpha the high byte, so the 65536
            // pixels cover every alpha pair once. Colours stay random from the seed.
            for (int32_t i = 0; i < 65536; ++i) {
                src.row(0)[4 * i + 3] = uint8_t(i);
                twin.row(0)[4 * i + 3] = uint8_t(i >> 8);
            }
            // The copy happens after the alpha bytes are set, so both destinations are identical.
            avx.copyFrom(twin);
            if (o == 0) {
                RowOpsAvx2::compositeArgb(avx.row(0), src.row(0), 65536);
                RowOpsScalar::compositeArgb(twin.row(0), src.row(0), 65536);
            } else {
                RowOpsAvx2::compositeArgbOpacity(avx.row(0), src.row(0), 65536, o);
                RowOpsScalar::compositeArgbOpacity(twin.row(0), src.row(0), 65536, o);
            }
            ASSERT_TRUE(sameBytes(twin.bytes(), avx.bytes(), 4)) << "o " << o << " seed " << seed;
        }
    }
}

// Every (destination, source) byte pair in one row of 21846 pixels (the last two bytes spare).
constexpr int32_t kPairBytes = 65538;
// Destination byte i is the low byte of i and source byte i the high byte, so bytes 0..65535 hold
// each pair once. The two spare bytes repeat (0,0) and (1,0) and make the count a multiple of
// three for the per-pixel loop. reset must run before each opacity because the kernels overwrite
// d.
struct AllPairs {
    // The two offsets differ, so destination and source are misaligned from each other.
    PaddedRows d{kPairBytes, 1, 5};
    PaddedRows s{kPairBytes, 1, 11};
    AllPairs() { reset(); }
    void reset() {
        for (int32_t i = 0; i < kPairBytes; ++i) {
            d.row(0)[i] = uint8_t(i);
            s.row(0)[i] = uint8_t(i >> 8);
        }
    }
};

TEST(StreamForms, DivisionBy255IsExactForEverySixteenBitValue) {
    for (uint32_t x = 0; x < 65536; ++x) {
        // Every 16-bit input must match plain integer division. For example, 254 gives 0, 255
        // gives 1, and 65535 gives 257.
        ASSERT_EQ(streams::div255(x), x / 255) << x;
    }
}

TEST(StreamForms, AdditiveBytesEqualThePerPixelRuleForEveryBytePair) {
    // The 24-onto-24 additive rules: min(255, d + s) and min(255, d + ((s * o) >> 8)).
    AllPairs scalar, sse2, avx;
    const bool avx2 = haveAvx2();
    // Opacities 0..255 test the scaled rule; 256 stands for the unscaled saturating rule.
    for (int32_t o = 0; o <= 256; ++o) {
        scalar.reset();
        sse2.reset();
        avx.reset();
        uint8_t* d = scalar.d.row(0);
        const uint8_t* s = scalar.s.row(0);
        // The per-pixel functors take one three-byte pixel at a time. 65538 is divisible by three,
        // so the last pixel ends exactly at byte 65537.
        for (int32_t i = 0; i < kPairBytes; i += 3) {
            if (o == 256) {
                additive::RgbFromRgb{}(d + i, s + i);
            } else {
                additive::RgbFromRgbOpacityShift{o}(d + i, s + i);
            }
        }
        if (o == 256) {
            // The stream kernels take all 65538 bytes as one run, so their tails and main loops
            // are both compared with the per-pixel bytes.
            streams::addSaturateSse2(sse2.d.row(0), sse2.s.row(0), kPairBytes);
        } else {
            streams::addScaledSse2(sse2.d.row(0), sse2.s.row(0), kPairBytes, o);
        }
        ASSERT_TRUE(sameBytes(scalar.d.bytes(), sse2.d.bytes())) << "o " << o;
        if (avx2) {
            if (o == 256) {
                streams::addSaturateAvx2(avx.d.row(0), avx.s.row(0), kPairBytes);
            } else {
                streams::addScaledAvx2(avx.d.row(0), avx.s.row(0), kPairBytes, o);
            }
            ASSERT_TRUE(sameBytes(scalar.d.bytes(), avx.d.bytes())) << "AVX2, o " << o;
        }
    }
}

// Every destination byte in every channel, for every colour byte and alpha, against the
// per-pixel operators of the 24-bit blend-mode fills.
TEST(StreamForms, ColourBlendEqualsTheModeOperatorForEveryByteInput) {
    const bool avx2 = haveAvx2();
    // 768 bytes hold 256 pixels. Pixel v has all three channels equal to v, so each channel sees
    // every destination byte.
    PaddedRows sse2(768, 1, 7), avx(768, 1, 7);
    struct ModeCase {
        streams::ColourMode mode;
        void (*opaque)(uint8_t*, const uint8_t*);
        void (*translucent)(uint8_t*, const uint8_t*);
    };
    const ModeCase modes[] = {
        {streams::ColourMode::Multiply, functors::plain<BlendMultiply, false>,
         functors::srcAlpha<BlendMultiply, false>},
        {streams::ColourMode::Screen, functors::plain<BlendScreen, false>,
         functors::srcAlpha<BlendScreen, false>},
        {streams::ColourMode::Add, functors::plain<BlendAdd, false>,
         functors::srcAlpha<BlendAdd, false>},
    };
    std::vector<uint8_t> expected(768);
    for (const ModeCase& m : modes) {
        // Alpha runs from 1 to 255. At 255 the opaque operator and an opaque stream are used;
        // below it, the source-alpha operator and a translucent stream.
        for (int32_t a = 1; a <= 255; ++a) {
            for (int32_t s = 0; s < 256; ++s) {
                // The three channels get s, 255-s and s^0x5A, so over all s each channel meets
                // every colour byte. For example, s=0x10 gives 0x10, 0xEF and 0x4A.
                const uint8_t colour[4] = {uint8_t(s), uint8_t(255 - s), uint8_t(s ^ 0x5A),
                                           uint8_t(a)};
                for (int32_t v = 0; v < 256; ++v) {
                    uint8_t* px = expected.data() + 3 * v;
                    px[0] = px[1] = px[2] = uint8_t(v);
                    (a == 255 ? m.opaque : m.translucent)(px, colour);
                    for (int c = 0; c < 3; ++c) {
                        // The SSE2 and AVX2 rows are reset for every colour because the fills
                        // write in place.
                        sse2.row(0)[3 * v + c] = avx.row(0)[3 * v + c] = uint8_t(v);
                    }
                }
                const streams::ColourStream run(m.mode, a == 255, colour[0], colour[1], colour[2],
                                                uint8_t(a));
                streams::blendColourRgbSse2(sse2.row(0), 768, run);
                ASSERT_TRUE(sameBytes(expected, sse2.bytes(), 3))
                    << "mode " << int(m.mode) << " a " << a << " s " << s;
                if (avx2) {
                    streams::blendColourRgbAvx2(avx.row(0), 768, run);
                    ASSERT_TRUE(sameBytes(expected, avx.bytes(), 3))
                        << "AVX2, mode " << int(m.mode) << " a " << a << " s " << s;
                }
            }
        }
    }
}

// The fills and the additive draw through the drawing operations: the hand-written forms (and
// the tables of the other modes) give the bytes of the per-pixel forms, which run with the
// gates off, and write nothing outside the rectangle.
TEST(StreamForms, BlendFillsAndAdditiveDrawsMatchThePerPixelForms) {
    struct Fill {
        int32_t mode;
        Argb colour;
    };
    std::vector<Fill> fills;
    // Modes 1-12 and 20, each with five colours whose top bytes are FF, 80, 01, FE and 00.
    for (int32_t mode : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20}) {
        for (Argb colour : {Argb(0xFFE0E0F0), Argb(0x80C0A080), Argb(0x01FF00FF), Argb(0xFE000000),
                            Argb(0x00402010)}) {
            fills.push_back({mode, colour});
        }
    }
    // Small rectangles run per pixel, large ones through the tables; every width mod 96 bytes.
    const struct {
        int32_t x, y, w, h;
    } rects[] = {{0, 0, 70, 9}, {3, 1, 33, 2}, {1, 0, 5, 5}, {-4, -2, 90, 40}, {2, 3, 1, 30}};
    for (bool bottomUp : {false, true}) {
        for (const Fill& f : fills) {
            for (const auto& r : rects) {
                imagetest::CanaryImage fast(PixelFormatBRGB, 67, 21, 17, bottomUp);
                imagetest::CanaryImage slow(PixelFormatBRGB, 67, 21, 17, bottomUp);
                {
                    // With both gates off, the slow image is filled by the per-pixel path. The
                    // gates are held only inside this block, so the fast fill below uses the
                    // default gates.
                    kelp::util::ScopedKernelGates gates(false, false);
                    fillRectBlend(&slow.image(), r.x, r.y, r.w, r.h, f.colour, f.mode);
                }
                fillRectBlend(&fast.image(), r.x, r.y, r.w, r.h, f.colour, f.mode);
                // pixelsEqual compares whole images, so a stray write outside the rectangle on
                // either side also fails.
                ASSERT_TRUE(imagetest::pixelsEqual(slow.image(), fast.image()))
                    << "mode " << f.mode << " colour " << std::hex << f.colour << std::dec
                    << " rect " << r.x << "," << r.y << " " << r.w << "x" << r.h;
            }
        }
    }
    for (int32_t opacity : {1, 100, 128, 254, 255}) {
        for (const auto& r : rects) {
            // Even opacities (100, 128, 254) use bottom-up images and odd ones top-down.
            imagetest::CanaryImage fast(PixelFormatBRGB, 67, 21, 5, opacity % 2 == 0);
            imagetest::CanaryImage slow(PixelFormatBRGB, 67, 21, 5, opacity % 2 == 0);
            // The 80x30 random source is rebuilt from the same seed for each case, and both draws
            // read the same source.
            const auto source = imagetest::makeRandomImage(PixelFormatBRGB, 80, 30, 9);
            {
                kelp::util::ScopedKernelGates gates(false, false);
                drawImageAddOpacity(&slow.image(), source.get(), r.x, r.y, 2, 1, r.w, r.h, opacity);
            }
            drawImageAddOpacity(&fast.image(), source.get(), r.x, r.y, 2, 1, r.w, r.h, opacity);
            ASSERT_TRUE(imagetest::pixelsEqual(slow.image(), fast.image()))
                << "opacity " << opacity << " rect " << r.x << "," << r.y;
        }
    }
}

} // namespace
