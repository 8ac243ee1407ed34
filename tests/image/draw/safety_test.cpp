// No drawing operation writes outside its destination image: not with a clip rectangle wider
// than the image (set by a caller or left wide after a crop), not with rectangles, positions,
// origins or sizes at the ends of the int32 range. The destinations are canary images; the
// sanitizer build also reports out-of-bounds reads and undefined arithmetic.

#include "drawhelpers.h"
#include "imagemodel/imagememory.h"
#include "image/draw.h"
#include "support/image/kernelforms.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using imagetest::CanaryImage;

namespace {

// A rectangle handed to each operation. Operations also read its fields as points, line ends,
// radii, source positions and sizes, so each extreme in kBoxes reaches several kinds of parameter.
struct Box {
    int32_t x, y, w, h;
};

// Rectangles at and beyond the edges, and at the ends of the int32 range.
const Box kBoxes[] = {
    {-3, -3, 1000, 1000},
    {-2, -2, 4, 4},
    {9, 6, 5, 5},
    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {INT_MIN, 0, INT_MIN, 3},
    {0, 0, INT_MIN, INT_MIN},
    {INT_MAX, -5, INT_MIN, 40},
    {-5, INT_MAX, 40, INT_MIN},
    {INT_MIN + 1, INT_MIN + 1, INT_MAX, INT_MAX},
    {3, 2, -INT_MAX, -INT_MAX},
    {1, 1, 2, 2},
};

// runEverything sets each origin on the destination and source together with its wrapped negation,
// so INT_MIN is applied as both the origin and its negation.
const int32_t kOrigins[] = {0, 7, -7, INT_MAX, INT_MIN};

// An operation drawn at a box, with a source (or second image) and a parameter.
using Op = std::function<void(ImageBitmap* dst, const ImageBitmap* src, const Box& b, int32_t p)>;

// The name goes into SCOPED_TRACE, so a failure names the group of draw calls that broke a canary
// or changed a pixel outside the crop.
struct NamedOp {
    const char* name;
    Op op;
};

// Builds a fresh list on each call. Entries reuse box fields in other argument slots (x and y
// swapped, w and h as a position) so that extreme values reach every parameter position, not only
// the rectangle.
std::vector<NamedOp> operations() {
    return {
        {"clearRect", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                         int32_t p) { clearRect(d, b.x, b.y, b.w, b.h, Argb(p)); }},
        {"fillRect", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                        int32_t p) { fillRect(d, b.x, b.y, b.w, b.h, Argb(p) | 0x80000000u); }},
        {"fillRectBlend",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             // Each box is filled once with each of three mode values.
             for (int32_t mode : {0, 3, 20}) {
                 fillRectBlend(d, b.x, b.y, b.w, b.h, Argb(p), mode);
             }
         }},
        {"fillRectKeepAlpha",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             // ORing in 0xFF000000 makes the alpha byte full whatever p holds.
             fillRectKeepAlpha(d, b.x, b.y, b.w, b.h, Argb(p) | 0xFF000000u);
         }},
        {"plotPixel", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                         int32_t p) { plotPixel(d, b.x, b.y, Argb(p)); }},
        {"drawLine",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             // The box is read as the two end points (x, y) and (w, h), so lines run between
             // points such as (INT_MIN, 0) and (INT_MIN, 3).
             drawLine(d, b.x, b.y, b.w, b.h, Argb(p) | 0xFF000000u);
             // The additive line is drawn over the same end points right after the plain one.
             drawLineAdd(d, b.x, b.y, b.w, b.h, Argb(p) | 0x01000000u);
         }},
        {"pixelAccess",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             setPixel(d, b.x, b.y, Argb(p));
             // w and h serve as a pixel position here, so points like (INT_MIN, INT_MIN) and
             // (-INT_MAX, -INT_MAX) reach the setters and getters.
             setPixelRgb(d, b.w, b.h, Argb(p));
             // p goes in as a raw int32, so it may be negative or above 255.
             setPixelAlpha(d, b.x, b.h, p);
             (void)getPixel(d, b.x, b.y);
             (void)getPixelGrey(d, b.w, b.h);
         }},
        {"drawRectFrame", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                             int32_t p) { drawRectFrame(d, b.x, b.y, b.w, b.h, Argb(p)); }},
        {"circles",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             // Radii stay small enough to walk; the centres are the box's extremes.
             const int32_t r = b.w > 0 && b.w < 64 ? b.w : 9;
             // For {-3, -3, 1000, 1000} the radius is 9, and for {-2, -2, 4, 4} it is 4. Only the
             // centre ever takes an extreme value.
             fillCircle(d, b.x, b.y, r, Argb(p) | 0x80000000u);
             drawCircleFrame(d, b.x, b.y, r, Argb(p) | 0x80000000u);
         }},
        {"roundRects",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             fillRoundRect(d, b.x, b.y, b.w, b.h, 6, Argb(p) | 0x80000000u);
             RoundRectFrameColors colours;
             colours.fill(Argb(p) | 0xC0000000u);
             // Two frames with different pairs of small constants share the same colours and box.
             drawRoundRectFrame(d, b.x, b.y, b.w, b.h, 5, 2, colours);
             drawRoundRectFrame(d, b.x, b.y, b.w, b.h, 3, 9, colours);
         }},
        {"drawImage",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             // The box size doubles as the source position, so a source offset of INT_MIN is
             // paired with a width of INT_MIN.
             drawImage(d, s, b.x, b.y, b.w, b.h, b.w, b.h);
             // x and y are swapped for the destination, so the destination and source positions
             // differ whenever the box's coordinates do. p & 0xFF keeps the opacity in 0..255.
             drawImageOpacity(d, s, b.y, b.x, b.x, b.y, b.w, b.h, p & 0xFF);
             // A fixed destination one pixel above and left of the image, with the box as the
             // source rectangle.
             drawImageOpacity(d, s, -1, -1, b.x, b.y, b.w, b.h, 100);
         }},
        {"copyAndConvert",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             copyImage(d, s, b.x, b.y, b.x, b.y, b.w, b.h);
             // copyImageColor gets the swapped position for the source, unlike copyImage on the
             // line above.
             copyImageColor(d, s, b.x, b.y, b.y, b.x, b.w, b.h);
             convertImage(d, s, b.x, b.y, 0, 0, b.w, b.h);
             convertImageWithAlpha(d, s, b.x, b.y, 0, 0, b.w, b.h, p & 0xFF);
             // A zero alpha argument is passed as well as the masked parameter.
             convertImageWithAlpha(d, s, b.x, b.y, 0, 0, b.w, b.h, 0);
         }},
        {"colourDraws",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawImageTinted(d, s, b.x, b.y, 0, 0, b.w, b.h, Argb(p));
             drawImageColorize(d, s, b.x, b.y, 0, 0, b.w, b.h, Argb(p));
             // invertRect takes no source, so this call tests only the destination bounds.
             invertRect(d, b.x, b.y, b.w, b.h);
             drawImagePattern(d, s, b.x, b.y, 0, 0, b.w, b.h, uint32_t(p));
             drawImageByteTable(d, s, b.x, b.y, 0, 0, b.w, b.h, 3, 250, b.x, b.y);
         }},
        {"glyphs",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             // w and h are both the glyph's source position and its size.
             drawGlyph(d, b.x, b.y, b.w, b.h, b.w, b.h, Argb(p) | 0xFF000000u, s);
             drawGlyph(d, b.x, b.y, 0, 0, b.w, b.h, Argb(p) | 0x40000000u, s);
             // dynamic_cast yields null unless the source is an ImageBS, including when s is null.
             // drawImageAt therefore runs only in the passes with a one-channel glyph source.
             if (const auto* glyph = dynamic_cast<const ImageBS*>(s)) {
                 drawImageAt(d, b.x, b.y, Argb(p) | 0xFF000000u, glyph);
             }
         }},
        {"additive",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawImageAdd(d, s, b.x, b.y, 0, 0, b.w, b.h);
             drawImageAddOpacity(d, s, b.x, b.y, b.x, b.y, b.w, b.h, p & 0xFF);
         }},
        {"expanded",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t) {
             // Every box field goes into several coordinate slots. The second call keeps a fixed
             // 50 x 50 region and passes h and w in swapped order further on.
             drawImageExpanded(d, s, b.x, b.y, b.w, b.h, b.x, b.y, b.w, b.h, b.x, b.y, 2, 1, 3);
             drawImageExpanded(d, s, b.x, b.y, b.w, b.h, 0, 0, 50, 50, b.h, b.w, 1, 1, 0);
         }},
        {"stretch",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawImageStretch(d, s, b.x, b.y, b.w, b.h, b.y, b.x, 7, 5, p & 0xFF);
             // A fixed destination partly above and left of the image, with the box as the source
             // rectangle. The next pairs of calls repeat this split of box-as-destination and
             // box-as-source.
             drawImageStretch(d, s, -4, -4, 30, 3, b.x, b.y, b.w, b.h, 200);
             drawImageStretchOpaque(d, s, b.x, b.y, b.w, b.h, -2, -3, 9, 11);
             drawImageStretchOpaque(d, s, 1, 1, 3, 2, b.x, b.y, b.w, b.h);
             drawImageAddStretch(d, s, b.x, b.y, b.w, b.h, 1, 1, 3, 7, 255);
             drawImageAddStretch(d, s, 0, 0, 20, 20, b.x, b.y, b.w, b.h, p & 0xFF);
         }},
        {"transformed",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             const double nan = std::numeric_limits<double>::quiet_NaN();
             const double inf = std::numeric_limits<double>::infinity();
             // The int32 box converted to double becomes the source rectangle.
             drawImageTransformed(d, s, b.x, b.y, b.w, b.h, -1.5, 0.25, 7.5, 3.0, p & 0xFF);
             drawImageTransformed(d, s, -3.7, 2.2, 40.1, 30.3, b.x, b.y, b.w, b.h, 255);
             // A scale of 1e308 over 1e-300 is beyond the double range, and the destination
             // corners lie far outside any int32 coordinate.
             drawImageTransformed(d, s, 1e300, -1e300, 1e308, 1e308, 0, 0, 1e-300, 1e-300, 255);
             drawImageTransformed(d, s, nan, 0, 10, 10, 0, 0, 5, 5, 255);
             drawImageTransformed(d, s, 0, 0, inf, 10, 0, 0, 5, 5, 255);
             drawImageTransformed(d, s, 0, 0, 10, 10, -inf, 0, inf, 5, 255);
             // Half-pixel offsets put the rectangle edges between pixel centres.
             drawImageTransformed(d, s, -0.5, -0.5, 30.0, 30.0, -0.5, -0.5, 0.75, 0.75, 100);
         }},
        {"matrix",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             Matrix3 m;
             m.m[0] = 1.5f;
             m.m[1] = 0.25f;
             m.m[3] = -0.5f;
             m.m[4] = 2.0f;
             // float(INT_MAX) rounds to 2147483648.0f, one past INT_MAX, so the translation for
             // that box lies outside the int32 range.
             m.m[6] = float(b.x);
             m.m[7] = float(b.y);
             drawImageMatrix(d, s, m, 0, 0, b.w, b.h, p & 0xFF);
             drawImageMatrixAdd(d, s, m, b.x, b.y, 5, 5, 255);
             // m[2] becomes nonzero only for the last call; the two draws above run with its
             // default value.
             m.m[2] = 0.001f;
             drawImageMatrix(d, s, m, -1, -1, 30, 30, 255);
         }},
        {"noise",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             for (int32_t mode : {0, 5, 20}) {
                 // Each mode value from the loop reaches both noise fills. uint32_t(p) passes the
                 // parameter's bits unchanged.
                 fillNoise(d, b.x, b.y, b.w, b.h, Argb(p), 0, 8, 16, 24, uint32_t(p), mode);
                 fillNoiseAlt(d, b.x, b.y, b.w, b.h, Argb(p) | 0xFF000000u, 3, 32, 48, 56,
                              uint32_t(p), mode);
             }
         }},
        {"hsl",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             // p, p >> 8 and p >> 16 give three different values from one parameter, all negative
             // when p is.
             drawImageColorizeHsl(d, s, b.x, b.y, b.y, b.x, b.w, b.h, p, p >> 8, p >> 16);
             // Every adjustment argument is at an end of the int32 range.
             drawImageAdjustHsl(d, s, b.x, b.y, 0, 0, b.w, b.h, INT_MIN, INT_MAX, INT_MIN);
             drawImageAdjustHsl(d, s, b.x, b.y, b.x, b.y, b.w, b.h, p, 300, -17);
         }},
        {"wave",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawImageRowShifted(d, s, b.x, b.y, 0, 0, b.w, b.h, 6, 9, p, -4, 30);
             // INT_MIN as a shift parameter, with the box's x and w in the last two slots. The
             // following calls use INT_MAX and INT_MIN the same way.
             drawImageRowShifted(d, s, 2, 1, b.x, b.y, 8, 6, INT_MIN, 0, 90, b.x, b.w);
             drawImageRowShifted(d, s, -3, -3, -2, -2, 40, 40, INT_MAX, INT_MIN, INT_MAX, b.y, b.h);
             drawImageColumnShifted(d, s, b.x, b.y, 0, 0, b.w, b.h, -6, 7, p, -4, 30);
             drawImageColumnShifted(d, s, 1, 2, b.x, b.y, 6, 8, INT_MAX, 0, 90, b.y, b.h);
             drawImageColumnShifted(d, s, -3, -3, -2, -2, 40, 40, INT_MIN, INT_MIN, 7, b.x, b.w);
         }},
        {"twoSource",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t) {
             // The weights cover zero, a middle value and 255 for every two-source draw.
             for (int32_t weight : {0, 77, 255}) {
                 drawImageCrossFade(d, s, s, b.x, b.y, b.y, b.x, b.w, b.h, b.w, b.h, weight);
                 drawImageCrossFade(d, s, s, 0, 0, -3, 2, 4, -2, 30, 30, weight);
                 crossFadeImages(d, s, s, b.x, b.y, b.y, b.x, -1, -1, b.w, b.h, weight);
                 crossFadeImages(d, s, s, -1, -2, 3, -3, b.x, b.y, 40, 40, weight);
                 drawImageComposite(d, s, s, b.x, b.y, b.y, b.x, 2, 3, b.w, b.h, weight);
                 drawImageComposite(d, s, s, -2, -2, -5, 4, 6, -5, 40, 40, weight);
             }
             // The source serves as both input images and as the mask.
             drawImageThroughMask(d, s, s, b.x, b.y, b.y, b.x, 1, 1, b.w, b.h, s);
             drawImageThroughMask(d, s, s, -5, -5, 0, 0, -3, 4, 40, 40, s);
         }},
        {"masked",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             uint8_t table[300];
             for (size_t i = 0; i < sizeof table; ++i) {
                 // The byte wraps: with p = 0, table[40] is 280 mod 256 = 24.
                 table[i] = uint8_t(i * 7 + size_t(p));
             }
             drawImageMaskAlpha(d, s, b.x, b.y, b.y, b.x, b.w, b.h, s, p, b.w, b.h);
             drawImageMaskAlpha(d, s, -3, -3, -1, -1, 40, 40, s, 128, b.x, b.y);
             // The length passed, 300, is the table's full size.
             drawImageMaskAlphaTable(d, s, b.x, b.y, 0, 0, b.w, b.h, s, 9, 2, -2, table, 300);
             // The same table with a length of 3.
             drawImageMaskAlphaTable(d, s, -1, -1, 0, 0, 30, 30, s, -9, b.x, b.y, table, 3);
         }},
    };
}

// Three formats give nine destination and source pairs per operation.
const int32_t kFormats[] = {PixelFormatBRGB, PixelFormatBARGB, PixelFormatBS};

// A second bitmap over the pixels of image (not owning them).
Bitmap viewOf(const ImageBitmap& image) {
    ImageMemoryHolder none;
    // The view's type is picked by pixel format so it reads the same pixels with the image's own
    // pitch. Any format other than BRGB and BARGB is viewed as ImageBS.
    switch (image.pixelFormat()) {
    case PixelFormatBRGB:
        return std::make_unique<ImageBRGB>(none, image.pixels, image.width, image.height, 0, 0,
                                           image.pitch());
    case PixelFormatBARGB:
        return std::make_unique<ImageBARGB>(none, image.pixels, image.width, image.height, 0, 0,
                                            image.pitch());
    default:
        return std::make_unique<ImageBS>(none, image.pixels, image.width, image.height, 0, 0,
                                         image.pitch());
    }
}

// Columns 2..8 and rows 1..6 of the 12 x 9 canary image.
const Rect kCrop{2, 1, 7, 6};

// Runs every operation over every box with destinations whose clip is wider than the image.
// With crop set the destination is a cropped view of the canary image, and the pixels of the
// full image outside the crop must stay as they were too.
void runEverything(const std::vector<NamedOp>& ops, bool crop) {
    // Each pass increments the seed, so every canary and source gets new contents. The seed also
    // sets the parameter passed to the operations.
    int64_t seed = 1;
    for (const NamedOp& op : ops) {
        SCOPED_TRACE(op.name);
        for (int32_t dstFormat : kFormats) {
            for (int32_t srcFormat : kFormats) {
                SCOPED_TRACE(std::string(imagetest::formatName(dstFormat)) + " <- " +
                             imagetest::formatName(srcFormat));
                CanaryImage canary(dstFormat, 12, 9, uint64_t(++seed));
                // Taken before any draw so the crop check can compare full-image pixels.
                const std::vector<uint8_t> before = snapshot(canary.image());
                Bitmap view = viewOf(canary.image());
                if (crop) {
                    view->crop(kCrop);
                }
                // The clip is set after the crop so that it stays wider than the view. It spans
                // -20..39 on both axes against a 12 x 9 image.
                view->setClipRect(Rect{-20, -20, 60, 60});
                // A 10 x 8 source, smaller than the destination.
                Bitmap src = makeRandom(srcFormat, 10, 8, uint64_t(++seed));
                for (int32_t origin : kOrigins) {
                    // The negation wraps, so INT_MIN stays INT_MIN.
                    const int32_t negated = int32_t(0u - uint32_t(origin));
                    // Destination and source origins get opposite signs: with origin 7, the view
                    // is at (7, -7) and the source at (-7, 7).
                    view->originX = origin;
                    view->originY = negated;
                    src->originX = negated;
                    src->originY = origin;
                    for (const Box& box : kBoxes) {
                        // The product is taken in uint32 so it wraps instead of overflowing a
                        // signed int. The seed is constant within a format pair, so every box in
                        // the pair gets the same parameter.
                        op.op(view.get(), src.get(), box, int32_t(0x9F3A17C5u * uint32_t(seed)));
                    }
                }
                // On a broken canary, ASSERT_TRUE returns from runEverything, so later operations
                // and pairs are not run.
                ASSERT_TRUE(canary.canariesIntact());
                if (crop) {
                    // changedPixels reports full-image coordinates. Each one must fall in columns
                    // 2..8 and rows 1..6.
                    for (const auto& [x, y] : changedPixels(before, canary.image())) {
                        ASSERT_TRUE(x >= kCrop.x && x < kCrop.x + kCrop.width && y >= kCrop.y &&
                                    y < kCrop.y + kCrop.height)
                            << "pixel " << x << "," << y << " outside the crop changed";
                    }
                }
            }
        }
    }
}

TEST(DrawSafety, AClipWiderThanTheImageNeverLetsADrawOutside) {
    // The full sweep without a crop runs once per kernel form.
    imagetest::forEachKernelForm([](imagetest::KernelForm) { runEverything(operations(), false); });
}

TEST(DrawSafety, ACroppedImageWithAWideClipKeepsItsDrawsInside) {
    // Runs once, without iterating the kernel forms.
    runEverything(operations(), true);
}

TEST(DrawSafety, NullImagesDoNothing) {
    Bitmap image = makeRandom(PixelFormatBARGB, 4, 4, 1);
    for (const NamedOp& op : operations()) {
        // No assertion follows these calls; they only have to return without touching memory,
        // first with a real source and then with no images at all.
        op.op(nullptr, image.get(), Box{0, 0, 4, 4}, -1);
        op.op(nullptr, nullptr, Box{0, 0, 4, 4}, -1);
    }
    // Taken after the null-destination loop; those calls use image only as a source.
    const auto before = snapshot(*image);
    drawImage(image.get(), nullptr, 0, 0, 0, 0, 4, 4);
    drawGlyph(image.get(), 0, 0, 0, 0, 4, 4, 0xFFFFFFFF, nullptr);
    // A null source or glyph must leave the real destination untouched.
    EXPECT_EQ(snapshot(*image), before);
}

} // namespace
