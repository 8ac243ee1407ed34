// The dispatchers: the opacity split, the kernel form chosen by the gates, and the memory each
// kernel is given (addresses of the job's positions, pitches, the mask at the destination's
// coordinates, the dither pattern on the destination's grid).

#include "pixelkernels/blendkernels24.h"
#include "pixelkernels/coloradjustkernels.h"
#include "pixelkernels/copykernels.h"
#include "pixelkernels/dispatch24.h"
#include "pixelkernels/stretchkernels24.h"
#include "pixelkernels/twosourcekernels.h"
#include "support/image/kernelforms.h"
#include "support/image/testimages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace kelp::image;
using imagetest::KernelForm;

namespace {

using ImagePtr = std::unique_ptr<ImageBitmap>;

// The seed fixes the pixel contents so that every run compares the same data, and bottomUp chooses
// the stored row order.
ImagePtr randomImage(int32_t format, int32_t w, int32_t h, uint64_t seed, bool bottomUp = false) {
    return imagetest::makeRandomImage(format, w, h, seed, bottomUp);
}

// Runs a dispatcher on one copy of the destination and the expected kernel on another, and
// compares.
void expectSame(const ImageBitmap& original, const std::function<void(ImageBitmap&)>& dispatch,
                const std::function<void(ImageBitmap&)>& expected) {
    // Both copies start equal, so any difference can come only from the two calls.
    const std::unique_ptr<ImageBitmap> a = original.cloneBitmap();
    const std::unique_ptr<ImageBitmap> b = original.cloneBitmap();
    dispatch(*a);
    expected(*b);
    EXPECT_TRUE(imagetest::pixelsEqual(*b, *a));
}

// Both MMX and SSE count as hand-written here; only the SSE cross-fade of 32-bit images has a
// kernel of its own.
bool handWritten(KernelForm form) {
    return form != KernelForm::Portable;
}

TEST(Dispatch24, BlitSplitsOnOpacityThenForm) {
    const ImagePtr src = randomImage(PixelFormatBRGB, 20, 9, 1, true);
    // The source is stored bottom-up, so the blit must also work when the two images keep their
    // rows in different orders.
    const ImagePtr dst = randomImage(PixelFormatBRGB, 30, 12, 2);
    imagetest::forEachKernelForm([&](KernelForm form) {
        // Opacities of 255 and above take the plain row copy, and 1 to 254 blend. The value 300
        // checks that anything over 255 is treated as opaque.
        for (int32_t opacity : {1, 128, 254, 255, 300}) {
            SCOPED_TRACE(opacity);
            expectSame(
                *dst,
                [&](ImageBitmap& d) {
                    // BlitJob arguments: destination position (4,2), source position (3,1), size
                    // 15x7, then opacity. The expected call turns the two positions into
                    // addresses.
                    dispatchBlitRgb24(BlitJob(&d, src.get(), 4, 2, 3, 1, 15, 7, opacity));
                },
                [&](ImageBitmap& d) {
                    uint8_t* p = d.pixelAddress(4, 2);
                    const uint8_t* s = src->pixelAddress(3, 1);
                    if (opacity >= 255) {
                        // copyRows takes a width in bytes: 15 pixels of 3 bytes each is 45.
                        copyRows(p, d.pitch(), s, src->pitch(), 45, 7);
                    } else {
                        blitRgb24Opacity(p, d.pitch(), s, src->pitch(), 15, 7, opacity);
                    }
                });
        }
        (void)form;
    });
}

TEST(Dispatch24, ArgbOverRgbOpaquePairAtAndAbove255) {
    // A source alpha of 255: the opaque pair copies; the opacity pair at 254 blends. The forms
    // agree here, so only the split shows.
    const ImagePtr src = randomImage(PixelFormatBARGB, 8, 4, 3);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // Byte 3 of each 32-bit pixel is its alpha. Making every pixel fully opaque means a
            // copy and a full-opacity blend cannot be told apart by alpha.
            src->pixelAddress(x, y)[3] = 255;
        }
    }
    const ImagePtr dst = randomImage(PixelFormatBRGB, 8, 4, 4);
    imagetest::forEachKernelForm([&](KernelForm) {
        for (int32_t opacity : {255, 300, 254}) {
            const std::unique_ptr<ImageBitmap> d = dst->cloneBitmap();
            // A fresh clone for each opacity keeps one opacity's result from carrying into the
            // next.
            dispatchBlendArgb32OverRgb24(BlitJob(d.get(), src.get(), 0, 0, 0, 0, 8, 4, opacity));
            bool copied = true;
            for (int32_t x = 0; x < 8; ++x) {
                // Only row 2 is checked, and only the first three bytes of each pixel, which are
                // the colour bytes a 24-bit destination holds.
                copied =
                    copied && std::memcmp(d->pixelAddress(x, 2), src->pixelAddress(x, 2), 3) == 0;
            }
            // At 254 even a fully opaque source pixel gets blended with the destination, so the
            // bytes no longer match the source.
            EXPECT_EQ(copied, opacity >= 255) << opacity;
        }
    });
}

TEST(Dispatch24, FormsWhereTheyDiffer) {
    // Tint at full source alpha and the opaque 32-bit stretch differ between the forms; the
    // dispatchers give the portable result with the gate off and the hand-written one with it on.
    const ImagePtr src = randomImage(PixelFormatBARGB, 16, 6, 5);
    const ImagePtr dst = randomImage(PixelFormatBRGB, 20, 8, 6);
    imagetest::forEachKernelForm([&](KernelForm form) {
        // The top byte, 0x80, is the tint's alpha, as argbAlpha reads it.
        const Argb tint = 0x80FF4000u;
        expectSame(
            *dst,
            [&](ImageBitmap& d) {
                // The tint job reads the source from (0,0), so the expected call passes
                // src->pixels directly.
                dispatchTintArgb32OverRgb24(TintJob(&d, src.get(), 2, 1, 0, 0, 16, 6, tint));
            },
            [&](ImageBitmap& d) {
                (handWritten(form) ? tintArgb32OverRgb24Mmx : tintArgb32OverRgb24)(
                    d.pixelAddress(2, 1), d.pitch(), src->pixels, src->pitch(), 16, 6, tint);
            });
        // StretchJob arguments: destination (1,1) with size 18x7, source (2,1) with size 10x4,
        // then opacity 255. The clips are assigned afterwards because the constructor leaves them
        // zero.
        StretchJob stretch(nullptr, src.get(), 1, 1, 18, 7, 2, 1, 10, 4, 255);
        stretch.clipLeft = 2;
        stretch.clipBottom = 1;
        // The clips reach the kernel unchanged as its last four arguments, in left, top, right,
        // bottom order: 2, 0, 0, 1.
        expectSame(
            *dst,
            [&](ImageBitmap& d) {
                // The job is copied so that each destination clone gets its own destination
                // pointer while sharing the same clips.
                StretchJob job = stretch;
                job.destination = &d;
                dispatchStretchArgb32OverRgb24(job);
            },
            [&](ImageBitmap& d) {
                (handWritten(form) ? stretchArgb32OverRgb24Mmx : stretchArgb32OverRgb24)(
                    d.pixelAddress(1, 1), d.pitch(), src->pixelAddress(2, 1), src->pitch(), 18, 7,
                    10, 4, 2, 0, 0, 1);
            });
        const ImagePtr src24 = randomImage(PixelFormatBRGB, 16, 6, 7);
        expectSame(
            *dst,
            [&](ImageBitmap& d) {
                // The three trailing job values reach the kernel in the same order, unchanged.
                dispatchHsvRgb24(HslJob(&d, src24.get(), 0, 0, 0, 0, 16, 6, 900, 180, 120));
            },
            [&](ImageBitmap& d) {
                (handWritten(form) ? hsvRgb24Mmx : hsvRgb24)(d.pixels, d.pitch(), src24->pixels,
                                                             src24->pitch(), 16, 6, 900, 180, 120);
            });
    });
}

TEST(Dispatch24, CrossFadeDitherOrMix) {
    const ImagePtr a = randomImage(PixelFormatBRGB, 16, 8, 8);
    const ImagePtr b = randomImage(PixelFormatBRGB, 16, 8, 9);
    // Each cross-fade runs into a 24-bit and a 32-bit destination, each through its own
    // dispatcher.
    const ImagePtr dst = randomImage(PixelFormatBRGB, 24, 12, 10);
    const ImagePtr dst32 = randomImage(PixelFormatBARGB, 24, 12, 11);
    imagetest::forEachKernelForm([&](KernelForm form) {
        // t goes past both ends of 0..255 to exercise the clamp. For t = -20, 290/16 = 18, clamped
        // to 16. For t = 128, 142/16 = 8. For t = 300, -30/16 truncates to -1, clamped to 0.
        for (int32_t t : {-20, 0, 1, 128, 254, 255, 300}) {
            SCOPED_TRACE(t);
            // (270 - t) / 16, truncated, kept within the table.
            const int32_t k = std::clamp((270 - t) / 16, 0, 16);
            for (const ImageBitmap* target : {dst.get(), dst32.get()}) {
                const bool to32 = target->pixelFormat() == PixelFormatBARGB;
                expectSame(
                    *target,
                    [&](ImageBitmap& d) {
                        // TwoSourceJob arguments: destination (5,3), first source at (1,2), second
                        // source at (0,0), size 10x6, then t.
                        const TwoSourceJob job(&d, a.get(), b.get(), 5, 3, 1, 2, 0, 0, 10, 6, t);
                        (to32 ? dispatchCrossFadeRgb24ToArgb32 : dispatchCrossFadeRgb24)(job);
                    },
                    [&](ImageBitmap& d) {
                        uint8_t* p = d.pixelAddress(5, 3);
                        const uint8_t* pa = a->pixelAddress(1, 2);
                        // The hand-written forms take the weight 255 - t directly. The portable
                        // form instead dithers between the two images with pattern k, aligned to
                        // the destination position (5,3) so the pattern stays on the destination's
                        // grid.
                        if (handWritten(form)) {
                            (to32 ? crossFadeRgb24ToArgb32Mmx
                                  : crossFadeRgb24Mmx)(p, d.pitch(), pa, a->pitch(), b->pixels,
                                                       b->pitch(), 10, 6, 255 - t);
                        } else {
                            (to32 ? ditherCrossFadeRgb24ToArgb32 : ditherCrossFadeRgb24)(
                                p, d.pitch(), pa, a->pitch(), b->pixels, b->pitch(), 10, 6,
                                kDitherPatterns[size_t(k)], 5, 3);
                        }
                    });
            }
        }
    });
}

TEST(Dispatch24, ArgbCrossFadeThreeForms) {
    const ImagePtr a = randomImage(PixelFormatBARGB, 12, 5, 12);
    const ImagePtr b = randomImage(PixelFormatBARGB, 12, 5, 13);
    const ImagePtr dst = randomImage(PixelFormatBARGB, 12, 5, 14);
    imagetest::forEachKernelForm([&](KernelForm form) {
        expectSame(
            *dst,
            [&](ImageBitmap& d) {
                dispatchCrossFadeArgb32(
                    TwoSourceJob(&d, a.get(), b.get(), 0, 0, 0, 0, 0, 0, 12, 5, 100));
            },
            [&](ImageBitmap& d) {
                // Here the gates choose among three kernels: SSE, MMX or portable.
                auto kernel = form == KernelForm::Sse   ? crossFadeArgb32Sse
                              : form == KernelForm::Mmx ? crossFadeArgb32Mmx
                                                        : crossFadeArgb32;
                kernel(d.pixels, d.pitch(), a->pixels, a->pitch(), b->pixels, b->pitch(), 12, 5,
                       100);
            });
    });
    // The forms really differ on these images.
    std::unique_ptr<ImageBitmap> results[3];
    // The results are stored in the order forEachKernelForm visits the forms: portable, MMX, SSE.
    int i = 0;
    imagetest::forEachKernelForm([&](KernelForm) {
        results[i] = dst->cloneBitmap();
        dispatchCrossFadeArgb32(
            TwoSourceJob(results[i].get(), a.get(), b.get(), 0, 0, 0, 0, 0, 0, 12, 5, 100));
        ++i;
    });
    // Neighbouring forms must give different pixels, so the first half of this test really does
    // tell the three kernels apart.
    EXPECT_FALSE(imagetest::pixelsEqual(*results[0], *results[1]));
    EXPECT_FALSE(imagetest::pixelsEqual(*results[1], *results[2]));
}

TEST(Dispatch24, MaskIsReadAtTheDestinationPosition) {
    const ImagePtr a = randomImage(PixelFormatBRGB, 8, 4, 15);
    const ImagePtr b = randomImage(PixelFormatBRGB, 8, 4, 16);
    // The mask is as large as the destination, so reading 8x4 pixels at (7,5) stays inside it: 7+8
    // = 15 ≤ 20 and 5+4 = 9 ≤ 10.
    const ImagePtr mask = randomImage(PixelFormatBS, 20, 10, 17);
    const ImagePtr dst = randomImage(PixelFormatBRGB, 20, 10, 18);
    imagetest::forEachKernelForm([&](KernelForm) {
        expectSame(
            *dst,
            [&](ImageBitmap& d) {
                // Both source positions are (0,0), and the mask has no position of its own; the
                // expected call reads it at the destination's (7,5).
                dispatchMaskMixRgb24(
                    TwoSourceJob(&d, a.get(), b.get(), 7, 5, 0, 0, 0, 0, 8, 4, mask.get()));
            },
            [&](ImageBitmap& d) {
                maskMixRgb24(d.pixelAddress(7, 5), d.pitch(), a->pixels, a->pitch(), b->pixels,
                             b->pitch(), 8, 4, mask->pixelAddress(7, 5), mask->pitch());
            });
    });
}

TEST(Dispatch24, Fills) {
    const ImagePtr dst = randomImage(PixelFormatBRGB, 10, 6, 19);
    imagetest::forEachKernelForm([&](KernelForm form) {
        // Alpha 255 fills plainly whatever the gates; lower alphas blend.
        for (Argb colour : {0xFF102030u, 0x80102030u, 0x00102030u}) {
            expectSame(
                *dst,
                [&](ImageBitmap& d) { dispatchFillBlendRgb24(FillJob(&d, 1, 2, 7, 3, colour)); },
                [&](ImageBitmap& d) {
                    // The alpha decides between a plain fill and a blend. 0x00 still takes the
                    // blend path rather than being skipped.
                    if (argbAlpha(colour) == 255) {
                        fillRgb24(d.pixelAddress(1, 2), d.pitch(), 7, 3, colour);
                    } else {
                        (handWritten(form) ? blendColorRgb24Mmx : blendColorRgb24)(
                            d.pixelAddress(1, 2), d.pitch(), 7, 3, colour, argbAlpha(colour));
                    }
                });
        }
    });
    // The grey fill uses (B + 2 R + 4 G) / 7: opaque red is 72, green 145.
    const ImagePtr grey = randomImage(PixelFormatBS, 5, 3, 20);
    // Pure red has R = 255: 2*255/7 = 510/7 = 72.86, truncated to 72. Pure green gives 4*255/7 =
    // 1020/7, truncated to 145.
    dispatchFillGray8(FillJob(grey.get(), 0, 0, 5, 3, 0xFFFF0000u));
    EXPECT_EQ(grey->pixelAddress(4, 2)[0], 72);
    // This 1x1 fill at (1,1) changes only that pixel; its neighbour (0,1) keeps the red value.
    dispatchFillGray8(FillJob(grey.get(), 1, 1, 1, 1, 0xFF00FF00u));
    EXPECT_EQ(grey->pixelAddress(1, 1)[0], 145);
    EXPECT_EQ(grey->pixelAddress(0, 1)[0], 72);
    // Inversion of a rectangle.
    const ImagePtr inv = randomImage(PixelFormatBRGB, 4, 4, 21);
    const uint8_t before = inv->pixelAddress(2, 2)[1];
    // Each byte inside the 2x2 rectangle from (1,1) is complemented, and (2,2) lies inside it.
    dispatchInvertRgb24(FillJob(inv.get(), 1, 1, 2, 2, 0));
    EXPECT_EQ(inv->pixelAddress(2, 2)[1], uint8_t(~before));
}

TEST(Dispatch24, ByteTableRamp) {
    // The source row is a ramp where each pixel equals its x, so output pixel x shows the mapping
    // of input value x.
    const ImagePtr src = imagetest::makeRandomImage(PixelFormatBS, 256, 1, 22);
    for (int32_t x = 0; x < 256; ++x) {
        src->pixelAddress(x, 0)[0] = uint8_t(x);
    }
    const ImagePtr dst = randomImage(PixelFormatBS, 256, 1, 23);
    // With 0, 255, 99, 200 the output is 0 up to 99 and 255 from 200. Between them it is (x - 99)
    // * 255 / 101, truncated; for example, x = 199 gives 25500 / 101 = 252.
    dispatchByteTableGray8(ByteTableJob(dst.get(), src.get(), 0, 0, 0, 0, 256, 1, 0, 255, 99, 200));
    const uint8_t* d = dst->pixels;
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[99], 0);
    EXPECT_EQ(d[150], 128); // 51 * 255 / 101
    EXPECT_EQ(d[199], 252);
    EXPECT_EQ(d[200], 255);
    EXPECT_EQ(d[255], 255);
}

TEST(Dispatch24, CopiesConversionsSpansAndMissingImages) {
    const ImagePtr rgb = randomImage(PixelFormatBRGB, 9, 5, 24, true);
    const ImagePtr argb = randomImage(PixelFormatBARGB, 9, 5, 25);
    const ImagePtr grey = randomImage(PixelFormatBS, 9, 5, 26);
    imagetest::forEachKernelForm([&](KernelForm) {
        for (const ImageBitmap* image : {rgb.get(), argb.get(), grey.get()}) {
            const ImagePtr target = randomImage(image->pixelFormat(), 9, 5, 27);
            const BlitJob job(target.get(), image, 0, 0, 0, 0, 9, 5);
            // Each format has its own copy dispatcher, and the default branch takes the 8-bit grey
            // image.
            switch (image->pixelFormat()) {
            case PixelFormatBRGB:
                dispatchCopyRgb24(job);
                break;
            case PixelFormatBARGB:
                dispatchCopyArgb32(job);
                break;
            default:
                dispatchCopyGray8(job);
                break;
            }
            EXPECT_TRUE(imagetest::pixelsEqual(*image, *target));
        }
        // 24 into 32 keeps the alpha; 32 into 24 drops it.
        const std::unique_ptr<ImageBitmap> to32 = argb->cloneBitmap();
        // The target starts as a clone of the ARGB image, so its alpha byte 3 must survive while
        // the colour bytes come from the RGB source.
        dispatchConvertRgb24ToArgb32(BlitJob(to32.get(), rgb.get(), 0, 0, 0, 0, 9, 5));
        EXPECT_EQ(to32->pixelAddress(3, 3)[3], argb->pixelAddress(3, 3)[3]);
        EXPECT_EQ(to32->pixelAddress(3, 3)[1], rgb->pixelAddress(3, 3)[1]);
    });
    // The span dispatcher hands the source's block over with the job's source position.
    const imagetest::SpanBlock block = imagetest::makeRandomSpanBlock(12, 6, true, 28);
    const std::unique_ptr<Image> spans = imagetest::makeSpanImage(block, 12, 6, true);
    const ImagePtr dst = randomImage(PixelFormatBRGB, 12, 6, 29);
    imagetest::forEachKernelForm([&](KernelForm form) {
        for (int32_t opacity : {255, 90}) {
            expectSame(
                *dst,
                [&](ImageBitmap& d) {
                    // The source position (2,3) is not turned into an address; the span kernels
                    // receive the span data together with the position itself.
                    dispatchBlendSpansOverRgb24(
                        BlitJob(&d, spans.get(), 1, 0, 2, 3, 9, 3, opacity));
                },
                [&](ImageBitmap& d) {
                    uint8_t* p = d.pixelAddress(1, 0);
                    // Opacity 255 takes the span kernel with no opacity argument, and 90 takes the
                    // opacity variant.
                    if (opacity == 255) {
                        (handWritten(form) ? blendSpansOverRgb24Mmx : blendSpansOverRgb24)(
                            p, d.pitch(), spans->pixels, 2, 3, 9, 3);
                    } else {
                        (handWritten(form) ? blendSpansOverRgb24OpacityMmx
                                           : blendSpansOverRgb24Opacity)(
                            p, d.pitch(), spans->pixels, 2, 3, 9, 3, opacity);
                    }
                });
        }
    });
    // A job without an image draws nothing.
    const std::unique_ptr<ImageBitmap> untouched = dst->cloneBitmap();
    // A missing source, a missing second source and a missing mask each leave the destination
    // unchanged; the final comparison covers all three calls.
    dispatchBlitRgb24(BlitJob(untouched.get(), nullptr, 0, 0, 0, 0, 4, 4));
    dispatchCrossFadeRgb24(
        TwoSourceJob(untouched.get(), rgb.get(), nullptr, 0, 0, 0, 0, 0, 0, 4, 4, 9));
    // The cast makes the null pick the constructor overload that takes a mask image.
    dispatchMaskMixRgb24(TwoSourceJob(untouched.get(), rgb.get(), rgb.get(), 0, 0, 0, 0, 0, 0, 4, 4,
                                      static_cast<const Image*>(nullptr)));
    EXPECT_TRUE(imagetest::pixelsEqual(*dst, *untouched));
}

} // namespace
