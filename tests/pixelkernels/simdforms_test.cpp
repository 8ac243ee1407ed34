// Every hand-written kernel against its scalar twin: the same bytes for every width from 1 to
// 64, every alignment of the destination (and various of the sources), top-down and bottom-up
// rows, with nothing written outside the rows; and, for the lane arithmetic itself, every
// combination of the byte inputs that decide a channel.

#include "kernelharness.h"
#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/coloradjustkernels.h"
#include "pixelkernels/compositekernels32.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/lanemath.h"
#include "pixelkernels/twosourcekernels.h"
#include "support/image/testimages.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelp::image;
using kerneltest::PaddedRows;
using kerneltest::sameBytes;

namespace {

// Checks each hand-written kernel against its scalar twin, and for some kernels also against a
// portable form, by running them on byte-identical inputs and comparing the outputs. formPairs
// builds a table of FormPair entries, wrapping both forms behind one Kernel signature through the
// adapter macros. formsAgree fills padded source and destination rows from one seeded generator,
// gives the scalar run a copy of the destination, runs both forms, then checks canaries and
// compares bytes. Further tests sweep byte grids (PairGrid and hand-built rows) through the lane
// arithmetic and the blend, composite, hue and colourise kernels, then run the stretched kernels
// over fixed clip cases and the span kernels over windows of a random span block. Fill says how a
// buffer is randomised: RGB bytes, ARGB pixels, or coverage bytes biased towards 0 and 255.
enum class Fill { Rgb, Argb, Byte };

// Describes one source buffer: its pixel size and how it is randomised.
struct Source {
    int32_t bytesPerPixel;
    Fill fill;
};

using Kernel =
    std::function<void(uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,
                       const std::vector<int32_t>& sp, int32_t w, int32_t h, int32_t param)>;

// Describes one kernel under test: both forms behind the common Kernel signature, the
// destination's pixel size and fill, the sources in the order the kernel takes them, and the
// parameter values. Each parameter value is run as a separate pass, and a kernel without a
// parameter lists a single 0.
struct FormPair {
    std::string name;
    int32_t dstBytes;
    Fill dstFill;
    std::vector<Source> sources;
    std::vector<int32_t> params;
    Kernel simd;
    Kernel scalar;
};

// ARGB buffers use fillRandomArgb, and every other buffer starts from plain random bytes.
void fillRows(PaddedRows& rows, Fill fill, imagetest::TestRandom& random) {
    if (fill == Fill::Argb) {
        rows.fillRandomArgb(random);
        return;
    }
    rows.fillRandom(random);
    if (fill == Fill::Byte) {
        // Coverage and mask bytes: 0 and 255 as often as the rest.
        for (int32_t y = 0; y < rows.rows(); ++y) {
            for (int32_t x = 0; x < rows.rowBytes(); ++x) {
                // A kind of 0 writes 0, a kind of 1 writes 255, and any other value keeps the
                // random byte.
                const int32_t kind = random.range(0, 2);
                if (kind < 2) {
                    rows.row(y)[x] = kind == 0 ? 0 : 255;
                }
            }
        }
    }
}

// The hue/saturation/brightness triples of the colourise cases, packed into one parameter.
int32_t packHsv(int32_t hue, int32_t saturation, int32_t brightness) {
    // Hue takes bits 0 to 10, saturation bits 11 to 19, and brightness plus 256 takes bits 20 to
    // 29, so a brightness of -256 becomes a field of 0. For example, packHsv(300, 100, 90) holds
    // 300, 100 and 346.
    return hue | saturation << 11 | (brightness + 256) << 20;
}
void unpackHsv(int32_t p, int32_t& hue, int32_t& saturation, int32_t& brightness) {
    // Masks out each field and subtracts the 256 again. This inverts packHsv for hue up to 2047,
    // saturation up to 511 and brightness from -256 to 767.
    hue = p & 0x7FF;
    saturation = (p >> 11) & 0x1FF;
    brightness = ((p >> 20) & 0x3FF) - 256;
}

// Adapts a kernel with one source and no parameter to Kernel, dropping param.
#define NATIVE(fn)                                                                                 \
    [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,                               \
       const std::vector<int32_t>& sp, int32_t w, int32_t h,                                       \
       int32_t) { fn(d, dp, s[0], sp[0], w, h); }
// Works like NATIVE, but passes param as the last argument.
#define NATIVE_P(fn)                                                                               \
    [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,                               \
       const std::vector<int32_t>& sp, int32_t w, int32_t h,                                       \
       int32_t p) { fn(d, dp, s[0], sp[0], w, h, p); }
// Passes two sources, each with its pitch, then width, height and param.
#define TWO_P(fn)                                                                                  \
    [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,                               \
       const std::vector<int32_t>& sp, int32_t w, int32_t h,                                       \
       int32_t p) { fn(d, dp, s[0], sp[0], s[1], sp[1], w, h, p); }
// Passes one source, after unpacking param into hue, saturation and brightness.
#define HSV(fn)                                                                                    \
    [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,                               \
       const std::vector<int32_t>& sp, int32_t w, int32_t h, int32_t p) {                          \
        int32_t hue, sat, bright;                                                                  \
        unpackHsv(p, hue, sat, bright);                                                            \
        fn(d, dp, s[0], sp[0], w, h, hue, sat, bright);                                            \
    }

std::vector<FormPair> formPairs() {
    // The opacities stay between 1 and 254.
    const std::vector<int32_t> opacities = {1, 77, 128, 200, 254};
    // Tints and colours are ARGB values stored as int32_t, with alpha in the top byte.
    const std::vector<int32_t> tints = {int32_t(0x00123456), int32_t(0x80FF0080),
                                        int32_t(0xFF00FF00), int32_t(0x01FFFFFF)};
    const std::vector<int32_t> colours = {int32_t(0x00000000), int32_t(0x4080C0FF),
                                          int32_t(0xFE102030), int32_t(0x7FFFFFFF)};
    std::vector<FormPair> pairs;
    // copyRows takes a byte count rather than a pixel count, hence 3 * w in both forms.
    pairs.push_back({"copyRows",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}},
                     {0},
                     [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,
                        const std::vector<int32_t>& sp, int32_t w, int32_t h,
                        int32_t) { copyRowsMmx(d, dp, s[0], sp[0], 3 * w, h); },
                     [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,
                        const std::vector<int32_t>& sp, int32_t w, int32_t h,
                        int32_t) { copyRowsMmxScalar(d, dp, s[0], sp[0], 3 * w, h); }});
    pairs.push_back({"convertRgb24ToArgb32Opaque",
                     4,
                     Fill::Argb,
                     {{3, Fill::Rgb}},
                     {0},
                     NATIVE(convertRgb24ToArgb32Opaque),
                     NATIVE(convertRgb24ToArgb32OpaqueScalar)});
    pairs.push_back({"blitRgb24Opacity",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}},
                     opacities,
                     NATIVE_P(blitRgb24OpacityMmx),
                     NATIVE_P(blitRgb24OpacityMmxScalar)});
    pairs.push_back({"blendArgb32OverRgb24Opacity",
                     3,
                     Fill::Rgb,
                     {{4, Fill::Argb}},
                     opacities,
                     NATIVE_P(blendArgb32OverRgb24OpacityMmx),
                     NATIVE_P(blendArgb32OverRgb24OpacityMmxScalar)});
    pairs.push_back({"blendArgb32OverRgb24",
                     3,
                     Fill::Rgb,
                     {{4, Fill::Argb}},
                     {0},
                     NATIVE(blendArgb32OverRgb24Mmx),
                     NATIVE(blendArgb32OverRgb24MmxScalar)});
    // This kernel has no source buffers. The colour's alpha is passed on its own, shifted as
    // unsigned so 0xFE102030 yields 254 rather than a negative value, and 0x4080C0FF blends at
    // 0x40 = 64.
    pairs.push_back({"blendColorRgb24",
                     3,
                     Fill::Rgb,
                     {},
                     colours,
                     [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>&,
                        const std::vector<int32_t>&, int32_t w, int32_t h, int32_t p) {
                         blendColorRgb24Mmx(d, dp, w, h, Argb(p), int32_t(uint32_t(p) >> 24));
                     },
                     [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>&,
                        const std::vector<int32_t>&, int32_t w, int32_t h, int32_t p) {
                         blendColorRgb24MmxScalar(d, dp, w, h, Argb(p), int32_t(uint32_t(p) >> 24));
                     }});
    pairs.push_back({"tintArgb32OverRgb24",
                     3,
                     Fill::Rgb,
                     {{4, Fill::Argb}},
                     tints,
                     NATIVE_P(tintArgb32OverRgb24Mmx),
                     NATIVE_P(tintArgb32OverRgb24MmxScalar)});
    pairs.push_back({"tintRgb24",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}},
                     tints,
                     NATIVE_P(tintRgb24Mmx),
                     NATIVE_P(tintRgb24MmxScalar)});
    pairs.push_back({"glyphRgb24",
                     3,
                     Fill::Rgb,
                     {{1, Fill::Byte}},
                     colours,
                     NATIVE_P(glyphRgb24Mmx),
                     NATIVE_P(glyphRgb24MmxScalar)});
    pairs.push_back({"crossFadeRgb24",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}, {3, Fill::Rgb}},
                     opacities,
                     TWO_P(crossFadeRgb24Mmx),
                     TWO_P(crossFadeRgb24MmxScalar)});
    pairs.push_back({"crossFadeRgb24ToArgb32",
                     4,
                     Fill::Argb,
                     {{3, Fill::Rgb}, {3, Fill::Rgb}},
                     opacities,
                     TWO_P(crossFadeRgb24ToArgb32Mmx),
                     TWO_P(crossFadeRgb24ToArgb32MmxScalar)});
    // The third source is a one-byte mask filled as Fill::Byte, and the kernel takes no parameter.
    pairs.push_back({"maskMixRgb24",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}, {3, Fill::Rgb}, {1, Fill::Byte}},
                     {0},
                     [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,
                        const std::vector<int32_t>& sp, int32_t w, int32_t h, int32_t) {
                         maskMixRgb24Mmx(d, dp, s[0], sp[0], s[1], sp[1], w, h, s[2], sp[2]);
                     },
                     [](uint8_t* d, int32_t dp, const std::vector<const uint8_t*>& s,
                        const std::vector<int32_t>& sp, int32_t w, int32_t h, int32_t) {
                         maskMixRgb24MmxScalar(d, dp, s[0], sp[0], s[1], sp[1], w, h, s[2], sp[2]);
                     }});
    pairs.push_back({"crossFadeArgb32Mmx",
                     4,
                     Fill::Argb,
                     {{4, Fill::Argb}, {4, Fill::Argb}},
                     opacities,
                     TWO_P(crossFadeArgb32Mmx),
                     TWO_P(crossFadeArgb32MmxScalar)});
    pairs.push_back({"crossFadeArgb32Sse",
                     4,
                     Fill::Argb,
                     {{4, Fill::Argb}, {4, Fill::Argb}},
                     opacities,
                     TWO_P(crossFadeArgb32Sse),
                     TWO_P(crossFadeArgb32SseScalar)});
    // Each value packs a hue, saturation and brightness through packHsv, and the HSV adapter
    // unpacks it.
    pairs.push_back({"hsvRgb24",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}},
                     {packHsv(0, 256, 0), packHsv(512, 256, 0), packHsv(300, 100, 90),
                      packHsv(1535, 0, -40), packHsv(1100, 256, 256), packHsv(700, 180, -256)},
                     HSV(hsvRgb24Mmx),
                     HSV(hsvRgb24MmxScalar)});
    pairs.push_back({"colorizeRgb24",
                     3,
                     Fill::Rgb,
                     {{3, Fill::Rgb}},
                     colours,
                     NATIVE_P(colorizeRgb24Mmx),
                     NATIVE_P(colorizeRgb24MmxScalar)});
    pairs.push_back({"compositeArgb32",
                     4,
                     Fill::Argb,
                     {{4, Fill::Argb}},
                     {0},
                     NATIVE(compositeArgb32Mmx),
                     NATIVE(compositeArgb32MmxScalar)});
    pairs.push_back({"compositeArgb32Opacity",
                     4,
                     Fill::Argb,
                     {{4, Fill::Argb}},
                     opacities,
                     NATIVE_P(compositeArgb32OpacityMmx),
                     NATIVE_P(compositeArgb32OpacityMmxScalar)});
    // The destination is four-byte ARGB while the source is three-byte RGB.
    pairs.push_back({"compositeRgb24Opacity",
                     4,
                     Fill::Argb,
                     {{3, Fill::Rgb}},
                     opacities,
                     NATIVE_P(compositeRgb24OpacityMmx),
                     NATIVE_P(compositeRgb24OpacityMmxScalar)});
    return pairs;
}

// Runs both forms of one pair on identical inputs and compares.
::testing::AssertionResult formsAgree(const FormPair& pair, int32_t w, int32_t h, int32_t align,
                                      bool bottomUp, int32_t param, uint64_t seed) {
    // Sources and destination all draw from one generator seeded by the caller, so a failing
    // width, alignment and parameter reproduce exactly.
    imagetest::TestRandom random(seed);
    std::vector<PaddedRows> sources;
    for (size_t i = 0; i < pair.sources.size(); ++i) {
        const Source& s = pair.sources[i];
        // Source alignments differ from the destination's and from each other: align 2 gives 13
        // for the first source and (10 + 3 + 7) % 16 = 4 for the second. Sources also run in the
        // opposite row order to the destination.
        sources.emplace_back(w * s.bytesPerPixel, h, int32_t((align * 5 + 3 + 7 * i) % 16),
                             !bottomUp);
        fillRows(sources.back(), s.fill, random);
    }
    std::vector<const uint8_t*> pointers;
    std::vector<int32_t> pitches;
    for (const PaddedRows& s : sources) {
        pointers.push_back(s.data());
        pitches.push_back(s.pitch());
    }
    PaddedRows simd(w * pair.dstBytes, h, align, bottomUp);
    fillRows(simd, pair.dstFill, random);
    // The scalar destination starts as a byte copy of the hand-written one, so any difference
    // comes from the kernels.
    PaddedRows scalar(w * pair.dstBytes, h, align, bottomUp);
    scalar.copyFrom(simd);

    pair.simd(simd.data(), simd.pitch(), pointers, pitches, w, h, param);
    pair.scalar(scalar.data(), scalar.pitch(), pointers, pitches, w, h, param);
    // Canaries are checked before the bytes, so a write beyond a row is reported together with the
    // form that made it.
    if (auto r = simd.canariesIntact(); !r) {
        return r << " (hand-written form)";
    }
    if (auto r = scalar.canariesIntact(); !r) {
        return r << " (scalar form)";
    }
    // The scalar output is passed first, as the reference.
    return sameBytes(scalar.bytes(), simd.bytes(), pair.dstBytes);
}

TEST(KernelForms, HandWrittenEqualsScalarForEveryWidthAndAlignment) {
    for (const FormPair& pair : formPairs()) {
        SCOPED_TRACE(pair.name);
        int failures = 0;
        for (int32_t param : pair.params) {
            // Each pair runs every parameter over widths 1 to 64 and alignments 0 to 15 at height
            // 3. After three failures in one pair, the width and alignment loops end for the rest
            // of that pair's parameters.
            for (int32_t w = 1; w <= 64 && failures < 3; ++w) {
                for (int32_t align = 0; align < 16 && failures < 3; ++align) {
                    // Rows run bottom-up when w + align is a multiple of 3, for example w 5 with
                    // align 1. The seed mixes width, alignment and parameter.
                    const auto r = formsAgree(pair, w, 3, align, (w + align) % 3 == 0, param,
                                              uint64_t(w) * 131 + uint64_t(align) * 7 +
                                                  uint64_t(uint32_t(param)));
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

TEST(KernelForms, ZeroAndNegativeSizesWriteNothing) {
    for (const FormPair& pair : formPairs()) {
        SCOPED_TRACE(pair.name);
        for (auto [w, h] : {std::pair{0, 3}, {3, 0}, {-1, 3}, {3, -5}, {0, 0}}) {
            // The destination is four pixels by three rows at alignment 1. Both forms then write
            // into this same buffer with the zero or negative size.
            PaddedRows sizing(4 * pair.dstBytes, 3, 1);
            imagetest::TestRandom random(5);
            std::vector<PaddedRows> sources;
            std::vector<const uint8_t*> pointers;
            std::vector<int32_t> pitches;
            for (const Source& s : pair.sources) {
                // Sources get plain random bytes whatever their Fill.
                sources.emplace_back(4 * s.bytesPerPixel, 3, 2);
            }
            for (PaddedRows& s : sources) {
                s.fillRandom(random);
                pointers.push_back(s.data());
                pitches.push_back(s.pitch());
            }
            sizing.fillRandom(random);
            const std::vector<uint8_t> before = sizing.bytes();
            // Only the first parameter is used.
            pair.simd(sizing.data(), sizing.pitch(), pointers, pitches, w, h, pair.params[0]);
            pair.scalar(sizing.data(), sizing.pitch(), pointers, pitches, w, h, pair.params[0]);
            EXPECT_TRUE(sizing.canariesIntact()) << w << " x " << h;
            // before is taken after every fill, so any change to the destination bytes fails, and
            // canariesIntact covers the padding around them.
            EXPECT_TRUE(sameBytes(before, sizing.bytes())) << w << " x " << h;
        }
    }
}

// ---- Every byte input of the lane arithmetic --------------------------------------------------

// Rows of 256 x 256 pixels whose channel bytes run through every (destination, source) pair.
struct PairGrid {
    // The destination and source grids use different alignments, 5 and 9.
    PaddedRows dst;
    PaddedRows src;
    PairGrid(int32_t dstBytes, int32_t srcBytes)
        : dst(256 * dstBytes, 256, 5), src(256 * srcBytes, 256, 9) {}
    // Rewrites both grids in full. Callers refill before every kernel run because the kernels
    // overwrite dst.
    void fill(int32_t dstBytes, int32_t srcBytes, int32_t dstAlpha, int32_t srcAlpha) {
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 256; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // Channels see the pairs in different orders.
                    dst.row(y)[x * dstBytes + c] = uint8_t(c == 1 ? x : y);
                    src.row(y)[x * srcBytes + c] = uint8_t(c == 1 ? y : x);
                }
                // Alpha bytes exist only for four-byte pixels and take one fixed value across the
                // grid.
                if (dstBytes == 4) {
                    dst.row(y)[x * 4 + 3] = uint8_t(dstAlpha);
                }
                if (srcBytes == 4) {
                    src.row(y)[x * 4 + 3] = uint8_t(srcAlpha);
                }
            }
        }
    }
};

TEST(KernelForms, BlendStepEqualsLaneArithmeticForEveryByteTriple) {
    // lerp(d, s, a) with an arithmetic shift equals the 16-bit lane form for all inputs.
    for (int a = 0; a < 256; ++a) {
        for (int d = 0; d < 256; ++d) {
            for (int s = 0; s < 256; ++s) {
                // FAIL ends the test at the first mismatch out of 256 * 256 * 256 = 16,777,216
                // triples.
                if (kelp::image::lanes::lerp(d, s, a) !=
                    kelp::image::lanes::laneLerp(uint8_t(d), uint8_t(s), uint16_t(a))) {
                    FAIL() << "d " << d << " s " << s << " a " << a;
                }
            }
        }
    }
}

TEST(KernelForms, OpacityBlendOverEveryByteTriple) {
    PairGrid simd(3, 3), scalar(3, 3), portable(3, 3);
    // Covers all 256 opacities, including 0 and 255, against all byte pairs. Each grid is refilled
    // before the run because the previous run changed dst.
    for (int32_t o = 0; o < 256; o += 1) {
        simd.fill(3, 3, 0, 0);
        scalar.fill(3, 3, 0, 0);
        portable.fill(3, 3, 0, 0);
        blitRgb24OpacityMmx(simd.dst.data(), simd.dst.pitch(), simd.src.data(), simd.src.pitch(),
                            256, 256, o);
        blitRgb24OpacityMmxScalar(scalar.dst.data(), scalar.dst.pitch(), scalar.src.data(),
                                  scalar.src.pitch(), 256, 256, o);
        // blitRgb24Opacity is the portable form and must match the scalar form as well.
        blitRgb24Opacity(portable.dst.data(), portable.dst.pitch(), portable.src.data(),
                         portable.src.pitch(), 256, 256, o);
        ASSERT_TRUE(sameBytes(scalar.dst.bytes(), simd.dst.bytes(), 3)) << "o " << o;
        ASSERT_TRUE(sameBytes(scalar.dst.bytes(), portable.dst.bytes(), 3)) << "o " << o;
    }
}

TEST(KernelForms, AlphaBlendOverEveryByteTriple) {
    PairGrid simd(3, 4), scalar(3, 4);
    // The destination is RGB, so its alpha argument to fill is unused, and each pass fixes one
    // source alpha.
    for (int32_t sa = 0; sa < 256; ++sa) {
        simd.fill(3, 4, 0, sa);
        scalar.fill(3, 4, 0, sa);
        blendArgb32OverRgb24Mmx(simd.dst.data(), simd.dst.pitch(), simd.src.data(),
                                simd.src.pitch(), 256, 256);
        blendArgb32OverRgb24MmxScalar(scalar.dst.data(), scalar.dst.pitch(), scalar.src.data(),
                                      scalar.src.pitch(), 256, 256);
        ASSERT_TRUE(sameBytes(scalar.dst.bytes(), simd.dst.bytes(), 3)) << "sa " << sa;
    }
}

TEST(KernelForms, CompositeOverEveryAlphaPair) {
    // Every source alpha (row) against every destination alpha (column mod 256), four random
    // colour pairs each: the special cases and the reciprocal depend on the alphas only.
    for (int32_t o : {-1, 1, 100, 200, 254}) {
        // Rows are 1,024 pixels wide, so column x carries destination alpha x mod 256. Each pair
        // of source and destination alphas appears four times per row, each time with different
        // random colours.
        PaddedRows src(4 * 1024, 256, 3), dstSimd(4 * 1024, 256, 7), dstScalar(4 * 1024, 256, 7);
        imagetest::TestRandom random{uint64_t(o + 10)};
        src.fillRandom(random);
        dstSimd.fillRandom(random);
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 1024; ++x) {
                src.row(y)[4 * x + 3] = uint8_t(y);
                dstSimd.row(y)[4 * x + 3] = uint8_t(x);
            }
        }
        dstScalar.copyFrom(dstSimd);
        // An o of -1 selects the form without an opacity argument.
        if (o < 0) {
            compositeArgb32Mmx(dstSimd.data(), dstSimd.pitch(), src.data(), src.pitch(), 1024, 256);
            compositeArgb32MmxScalar(dstScalar.data(), dstScalar.pitch(), src.data(), src.pitch(),
                                     1024, 256);
        } else {
            compositeArgb32OpacityMmx(dstSimd.data(), dstSimd.pitch(), src.data(), src.pitch(),
                                      1024, 256, o);
            compositeArgb32OpacityMmxScalar(dstScalar.data(), dstScalar.pitch(), src.data(),
                                            src.pitch(), 1024, 256, o);
        }
        ASSERT_TRUE(sameBytes(dstScalar.bytes(), dstSimd.bytes(), 4)) << "o " << o;
    }
    // The 24-bit source form over every destination alpha and every opacity.
    PaddedRows src(3 * 256, 256, 3), dstSimd(4 * 256, 256, 7), dstScalar(4 * 256, 256, 7);
    imagetest::TestRandom random(99);
    src.fillRandom(random);
    // Steps through the opacities 0, 3, 6 and so on up to 255, which is 86 values.
    for (int32_t o = 0; o < 256; o += 3) {
        dstSimd.fillRandom(random);
        for (int32_t y = 0; y < 256; ++y) {
            // Only the diagonal pixel (y, y) gets alpha y, and the rest keep random alphas.
            dstSimd.row(y)[4 * y + 3] = uint8_t(y);
        }
        dstScalar.copyFrom(dstSimd);
        compositeRgb24OpacityMmx(dstSimd.data(), dstSimd.pitch(), src.data(), src.pitch(), 256, 256,
                                 o);
        compositeRgb24OpacityMmxScalar(dstScalar.data(), dstScalar.pitch(), src.data(), src.pitch(),
                                       256, 256, o);
        ASSERT_TRUE(sameBytes(dstScalar.bytes(), dstSimd.bytes(), 4)) << "o " << o;
    }
}

TEST(KernelForms, ArgbCrossFadeOverEveryAlphaPair) {
    // Every pair of source alphas at several weights, with random colours.
    for (int32_t t : {1, 2, 64, 128, 200, 253, 254}) {
        PaddedRows a(4 * 256, 256, 0), b(4 * 256, 256, 4);
        imagetest::TestRandom random{uint64_t(t)};
        a.fillRandom(random);
        b.fillRandom(random);
        for (int32_t y = 0; y < 256; ++y) {
            for (int32_t x = 0; x < 256; ++x) {
                // a's alpha follows the column and b's follows the row, so each pixel holds a
                // different pair of source alphas.
                a.row(y)[4 * x + 3] = uint8_t(x);
                b.row(y)[4 * x + 3] = uint8_t(y);
            }
        }
        // Form 0 is MMX and form 1 is SSE, each compared with its own scalar twin on fresh
        // destinations taken from the same generator.
        for (int form = 0; form < 2; ++form) {
            PaddedRows simd(4 * 256, 256, 8), scalar(4 * 256, 256, 8);
            simd.fillRandom(random);
            scalar.copyFrom(simd);
            if (form == 0) {
                crossFadeArgb32Mmx(simd.data(), simd.pitch(), a.data(), a.pitch(), b.data(),
                                   b.pitch(), 256, 256, t);
                crossFadeArgb32MmxScalar(scalar.data(), scalar.pitch(), a.data(), a.pitch(),
                                         b.data(), b.pitch(), 256, 256, t);
            } else {
                crossFadeArgb32Sse(simd.data(), simd.pitch(), a.data(), a.pitch(), b.data(),
                                   b.pitch(), 256, 256, t);
                crossFadeArgb32SseScalar(scalar.data(), scalar.pitch(), a.data(), a.pitch(),
                                         b.data(), b.pitch(), 256, 256, t);
            }
            ASSERT_TRUE(sameBytes(scalar.bytes(), simd.bytes(), 4))
                << (form == 0 ? "mmx" : "sse") << " t " << t;
        }
    }
}

TEST(KernelForms, HueAndColouriseOverEveryGreyAndHue) {
    // Every pixel of a 256 x 256 grid (blue and green varying, red from both) for hues around
    // the circle, all saturations and brightnesses at the edges and inside.
    PaddedRows src(3 * 256, 256, 1);
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            src.row(y)[3 * x] = uint8_t(x);
            src.row(y)[3 * x + 1] = uint8_t(y);
            // The third channel is x XOR y, so it depends on both of the other two.
            src.row(y)[3 * x + 2] = uint8_t(x ^ y);
        }
    }
    PaddedRows simd(3 * 256, 256, 6), scalar(3 * 256, 256, 6);
    // This makes 9 hues times 5 saturations times 8 brightnesses, 360 runs over the same source.
    for (int32_t hue : {0, 255, 256, 511, 700, 1023, 1024, 1400, 1535}) {
        for (int32_t sat : {0, 1, 128, 255, 256}) {
            for (int32_t bright : {-256, -100, -1, 0, 1, 100, 255, 256}) {
                hsvRgb24Mmx(simd.data(), simd.pitch(), src.data(), src.pitch(), 256, 256, hue, sat,
                            bright);
                hsvRgb24MmxScalar(scalar.data(), scalar.pitch(), src.data(), src.pitch(), 256, 256,
                                  hue, sat, bright);
                ASSERT_TRUE(sameBytes(scalar.bytes(), simd.bytes(), 3))
                    << "hue " << hue << " sat " << sat << " bright " << bright;
            }
        }
    }
    // Colourise runs over the same grid with opaque white, all zeros and two mixed colours.
    for (Argb colour : {0xFFFFFFFFu, 0x00000000u, 0x12FE01FFu, 0x80804020u}) {
        colorizeRgb24Mmx(simd.data(), simd.pitch(), src.data(), src.pitch(), 256, 256, colour);
        colorizeRgb24MmxScalar(scalar.data(), scalar.pitch(), src.data(), src.pitch(), 256, 256,
                               colour);
        ASSERT_TRUE(sameBytes(scalar.bytes(), simd.bytes(), 3)) << std::hex << colour;
    }
}

} // namespace

// ---- Stretched and span-coded kernels ---------------------------------------------------------

namespace {

// Gives the destination size, the source size, then the left, top, right and bottom margins of the
// destination that stay undrawn. For example, {23, 11, 7, 31, 22, 10, 0, 0} draws only pixel (22,
// 10).
struct StretchCase {
    int32_t dw, dh, sw, sh, left, top, right, bottom;
};

const StretchCase kStretchCases[] = {
    {5, 3, 2, 2, 0, 0, 0, 0},      {64, 7, 13, 5, 0, 0, 0, 0},   {37, 9, 37, 9, 3, 1, 2, 2},
    {17, 6, 40, 13, 1, 2, 0, 1},   {1, 1, 1, 1, 0, 0, 0, 0},     {50, 4, 3, 1, 7, 0, 11, 1},
    {23, 11, 7, 31, 22, 10, 0, 0}, {9, 9, 100, 100, 0, 0, 8, 8},
};

using StretchKernel =
    std::function<void(uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, const StretchCase& c)>;

struct StretchPair {
    std::string name;
    int32_t dstBytes, srcBytes;
    StretchKernel simd, scalar;
};

// Extra arguments follow c.bottom directly, so callers write them after an empty argument.
// STRETCH(fn, , 99) expands to fn(..., c.bottom , 99), while STRETCH(fn) adds nothing.
#define STRETCH(fn, ...)                                                                           \
    [](uint8_t* d, int32_t dp, const uint8_t* s, int32_t sp, const StretchCase& c) {               \
        fn(d, dp, s, sp, c.dw, c.dh, c.sw, c.sh, c.left, c.top, c.right, c.bottom __VA_ARGS__);    \
    }

} // namespace

TEST(KernelForms, StretchedHandWrittenEqualsScalar) {
    // scaledAddRgb24 runs twice, with parameters 128 and 300.
    const std::vector<StretchPair> pairs = {
        {"stretchRgb24Opacity", 3, 3, STRETCH(stretchRgb24OpacityMmx, , 99),
         STRETCH(stretchRgb24OpacityMmxScalar, , 99)},
        {"stretchArgb32OverRgb24Opacity", 3, 4, STRETCH(stretchArgb32OverRgb24OpacityMmx, , 170),
         STRETCH(stretchArgb32OverRgb24OpacityMmxScalar, , 170)},
        {"stretchArgb32OverRgb24", 3, 4, STRETCH(stretchArgb32OverRgb24Mmx),
         STRETCH(stretchArgb32OverRgb24MmxScalar)},
        {"scaledAddRgb24 128", 3, 3, STRETCH(scaledAddRgb24Mmx, , 128),
         STRETCH(scaledAddRgb24MmxScalar, , 128)},
        {"scaledAddRgb24 300", 3, 3, STRETCH(scaledAddRgb24Mmx, , 300),
         STRETCH(scaledAddRgb24MmxScalar, , 300)},
        {"stretchRgb24ToArgb32", 4, 3, STRETCH(stretchRgb24ToArgb32Mmx),
         STRETCH(stretchRgb24ToArgb32MmxScalar)},
        {"stretchCompositeArgb32", 4, 4, STRETCH(stretchCompositeArgb32Mmx),
         STRETCH(stretchCompositeArgb32MmxScalar)},
        {"stretchCompositeRgb24Opacity", 4, 3, STRETCH(stretchCompositeRgb24OpacityMmx, , 77),
         STRETCH(stretchCompositeRgb24OpacityMmxScalar, , 77)},
        {"stretchCompositeArgb32Opacity", 4, 4, STRETCH(stretchCompositeArgb32OpacityMmx, , 201),
         STRETCH(stretchCompositeArgb32OpacityMmxScalar, , 201)},
    };
    for (const StretchPair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        for (const StretchCase& c : kStretchCases) {
            SCOPED_TRACE(::testing::Message()
                         << c.dw << "x" << c.dh << " from " << c.sw << "x" << c.sh << " clip "
                         << c.left << "," << c.top << "," << c.right << "," << c.bottom);
            imagetest::TestRandom random(uint64_t(c.dw * 7 + c.sw));
            // The source is built with the same flag formsAgree passes as bottomUp.
            PaddedRows src(c.sw * pair.srcBytes, c.sh, 5, true);
            fillRows(src, pair.srcBytes == 4 ? Fill::Argb : Fill::Rgb, random);
            PaddedRows simd(c.dw * pair.dstBytes, c.dh, 3);
            fillRows(simd, pair.dstBytes == 4 ? Fill::Argb : Fill::Rgb, random);
            PaddedRows scalar(c.dw * pair.dstBytes, c.dh, 3);
            scalar.copyFrom(simd);
            // Snapshot of the destination before either form runs.
            const std::vector<uint8_t> before = simd.bytes();
            pair.simd(simd.data(), simd.pitch(), src.data(), src.pitch(), c);
            pair.scalar(scalar.data(), scalar.pitch(), src.data(), src.pitch(), c);
            EXPECT_TRUE(simd.canariesIntact());
            EXPECT_TRUE(sameBytes(scalar.bytes(), simd.bytes(), pair.dstBytes));
            // Nothing outside the drawn area changes.
            const std::vector<uint8_t> after = simd.bytes();
            // Treats bytes() as rows packed end to end, dw * dstBytes bytes each. For {37, 9, 37,
            // 9, 3, 1, 2, 2}, the drawn pixels are columns 3 to 34 of rows 1 to 6.
            for (int32_t y = 0; y < c.dh; ++y) {
                for (int32_t x = 0; x < c.dw; ++x) {
                    const bool drawn =
                        x >= c.left && x < c.dw - c.right && y >= c.top && y < c.dh - c.bottom;
                    const size_t at = (size_t(y) * c.dw + x) * pair.dstBytes;
                    if (!drawn) {
                        ASSERT_EQ(0, std::memcmp(&before[at], &after[at], pair.dstBytes))
                            << "pixel " << x << "," << y << " outside the drawn area";
                    }
                }
            }
        }
    }
}

TEST(KernelForms, SpanRowsHandWrittenEqualsScalarAndPortable) {
    const imagetest::SpanBlock block = imagetest::makeRandomSpanBlock(70, 9, true, 41);
    // Windows into the 70 x 9 block: the whole block, an interior part, the right part ending at
    // column 69, one pixel on the last row, and the last column for four rows.
    for (auto [sx, sy, w, h] :
         {std::array{0, 0, 70, 9}, std::array{5, 2, 40, 6}, std::array{33, 0, 37, 9},
          std::array{0, 8, 1, 1}, std::array{69, 3, 1, 4}}) {
        for (int32_t o : {-1, 1, 128, 254}) {
            SCOPED_TRACE(::testing::Message()
                         << "sx " << sx << " sy " << sy << " w " << w << " h " << h << " o " << o);
            imagetest::TestRandom random(uint64_t(sx + sy + w + o));
            PaddedRows simd(3 * w, h, 7), scalar(3 * w, h, 7), portable(3 * w, h, 7);
            simd.fillRandom(random);
            scalar.copyFrom(simd);
            portable.copyFrom(simd);
            // An o of -1 selects the forms without opacity. Otherwise all three forms run at the
            // same opacity, and the portable output must also equal the scalar output.
            if (o < 0) {
                blendSpansOverRgb24Mmx(simd.data(), simd.pitch(), block.data.data(), sx, sy, w, h);
                blendSpansOverRgb24MmxScalar(scalar.data(), scalar.pitch(), block.data.data(), sx,
                                             sy, w, h);
                blendSpansOverRgb24(portable.data(), portable.pitch(), block.data.data(), sx, sy, w,
                                    h);
            } else {
                blendSpansOverRgb24OpacityMmx(simd.data(), simd.pitch(), block.data.data(), sx, sy,
                                              w, h, o);
                blendSpansOverRgb24OpacityMmxScalar(scalar.data(), scalar.pitch(),
                                                    block.data.data(), sx, sy, w, h, o);
                blendSpansOverRgb24Opacity(portable.data(), portable.pitch(), block.data.data(), sx,
                                           sy, w, h, o);
            }
            EXPECT_TRUE(simd.canariesIntact());
            EXPECT_TRUE(portable.canariesIntact());
            EXPECT_TRUE(sameBytes(scalar.bytes(), simd.bytes(), 3));
            EXPECT_TRUE(sameBytes(scalar.bytes(), portable.bytes(), 3));
        }
    }
}
