// No drawing operation writes outside its destination image: not with a clip rectangle wider
// than the image (set by a caller or left wide after a crop), not with rectangles, positions,
// origins or sizes at the ends of the int32 range. The destinations are canary images; the
// sanitizer build also reports out-of-bounds reads and undefined arithmetic.

#include "drawhelpers.h"
#include "image/imagememory.h"
#include "pixelkernels/draw.h"
#include "support/image/kernelforms.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kelp::image;
using namespace drawtest;
using imagetest::CanaryImage;

namespace {

// A rectangle, or for some operations a point plus a second pair of values. The same four fields
// are fed into positions, sizes and source offsets alike.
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

// Each value goes to the view and the source with opposite signs (see below), so combined with the
// boxes the sums reach both ends of the int32 range.
const int32_t kOrigins[] = {0, 7, -7, INT_MAX, INT_MIN};

// An operation drawn at a box, with a source (or second image) and a parameter.
using Op = std::function<void(ImageBitmap* dst, const ImageBitmap* src, const Box& b, int32_t p)>;

// The name is handed to SCOPED_TRACE, so a failure reports which group of calls was running.
struct NamedOp {
    const char* name;
    Op op;
};

// Each entry may call several drawing operations. The box fields are reused as destination
// positions, source positions, sizes and even pixel coordinates, so every extreme value reaches
// every parameter. The parameter p is a colour. ORing in high bits forces an alpha where an
// operation needs a visible or a non-zero one.
std::vector<NamedOp> operations() {
    return {
        {"clearRect", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                         int32_t p) { clearRect(d, b.x, b.y, b.w, b.h, Argb(p)); }},
        {"fillRect", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                        int32_t p) { fillRect(d, b.x, b.y, b.w, b.h, Argb(p) | 0x80000000u); }},
        {"fillRectBlend",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             // Each fill is repeated for three mode values, so more than one blend path meets the
             // extreme rectangles.
             for (int32_t mode : {0, 3, 20}) {
                 fillRectBlend(d, b.x, b.y, b.w, b.h, Argb(p), mode);
             }
         }},
        {"fillRectKeepAlpha",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             // The alpha is forced to 255 so the fill always writes.
             fillRectKeepAlpha(d, b.x, b.y, b.w, b.h, Argb(p) | 0xFF000000u);
         }},
        {"plotPixel", [](ImageBitmap* d, const ImageBitmap*, const Box& b,
                         int32_t p) { plotPixel(d, b.x, b.y, Argb(p)); }},
        {"drawLine",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             drawLine(d, b.x, b.y, b.w, b.h, Argb(p) | 0xFF000000u);
             // The additive line gets an alpha of at least 1, so it is never a no-op.
             drawLineAdd(d, b.x, b.y, b.w, b.h, Argb(p) | 0x01000000u);
         }},
        {"pixelAccess",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             setPixel(d, b.x, b.y, Argb(p));
             // The box size is used here as a pixel coordinate, so INT_MIN and INT_MAX also reach
             // single-pixel addressing.
             setPixelRgb(d, b.w, b.h, Argb(p));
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
             fillCircle(d, b.x, b.y, r, Argb(p) | 0x80000000u);
             drawCircleFrame(d, b.x, b.y, r, Argb(p) | 0x80000000u);
         }},
        {"roundRects",
         [](ImageBitmap* d, const ImageBitmap*, const Box& b, int32_t p) {
             fillRoundRect(d, b.x, b.y, b.w, b.h, 6, Argb(p) | 0x80000000u);
             RoundRectFrameColors colours;
             colours.fill(Argb(p) | 0xC0000000u);
             drawRoundRectFrame(d, b.x, b.y, b.w, b.h, 5, 2, colours);
             drawRoundRectFrame(d, b.x, b.y, b.w, b.h, 3, 9, colours);
         }},
        {"drawImage",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawImage(d, s, b.x, b.y, b.w, b.h, b.w, b.h);
             // The destination position has x and y swapped, and the box corner is also used as
             // the source position. This pairs extreme destination and source offsets differently
             // from the line above.
             drawImageOpacity(d, s, b.y, b.x, b.x, b.y, b.w, b.h, p & 0xFF);
             // A fixed destination just off the corner, with an extreme source rectangle and a mid
             // opacity.
             drawImageOpacity(d, s, -1, -1, b.x, b.y, b.w, b.h, 100);
         }},
        {"copyAndConvert",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             copyImage(d, s, b.x, b.y, b.x, b.y, b.w, b.h);
             // The source position is swapped again, as in drawImage above.
             copyImageColor(d, s, b.x, b.y, b.y, b.x, b.w, b.h);
             convertImage(d, s, b.x, b.y, 0, 0, b.w, b.h);
             convertImageWithAlpha(d, s, b.x, b.y, 0, 0, b.w, b.h, p & 0xFF);
             convertImageWithAlpha(d, s, b.x, b.y, 0, 0, b.w, b.h, 0);
         }},
        {"colourDraws",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawImageTinted(d, s, b.x, b.y, 0, 0, b.w, b.h, Argb(p));
             drawImageColorize(d, s, b.x, b.y, 0, 0, b.w, b.h, Argb(p));
             invertRect(d, b.x, b.y, b.w, b.h);
             drawImagePattern(d, s, b.x, b.y, 0, 0, b.w, b.h, uint32_t(p));
             drawImageByteTable(d, s, b.x, b.y, 0, 0, b.w, b.h, 3, 250, b.x, b.y);
         }},
        {"glyphs",
         [](ImageBitmap* d, const ImageBitmap* s, const Box& b, int32_t p) {
             drawGlyph(d, b.x, b.y, b.w, b.h, b.w, b.h, Argb(p) | 0xFF000000u, s);
             drawGlyph(d, b.x, b.y, 0, 0, b.w, b.h, Argb(p) | 0x40000000u, s);
             // drawImageAt takes only an ImageBS, so it runs only when the source format is
             // PixelFormatBS. A null source gives a null cast result and skips it.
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
             // The box fills every rectangle argument, with small fixed expansion values, so the
             // extremes reach the expanded draw's source, destination and offset parameters
             // together.
             drawImageExpanded(d, s, b.x, b.y, b.w, b.h, b.x, b.y, b.w, b.h, b.x, b.y, 2, 1, 3);
             // A 50x50 source rectangle is larger than the 10x8 source, and the offsets are
             // swapped, so a too-large source rectangle meets extreme destinations.
             drawImageExpanded(d, s, b.x, b.y, b.w, b.h, 0, 0, 50, 50, b.h, b.w, 1, 1, 0);
         }},
    };
}

// Every format is used both as destination and as source, giving nine pairs for each operation.
const int32_t kFormats[] = {PixelFormatBRGB, PixelFormatBARGB, PixelFormatBS};

// A second bitmap over the pixels of image (not owning them).
Bitmap viewOf(const ImageBitmap& image) {
    // The holder is empty, so the view does not own its pixels: every draw through it writes
    // straight into the canary image's buffer. Cropping the view or changing its origin leaves the
    // canary image's own geometry alone.
    ImageMemoryHolder none;
    switch (image.pixelFormat()) {
    case PixelFormatBRGB:
        return std::make_unique<ImageBRGB>(none, image.pixels, image.width, image.height, 0, 0,
                                           image.pitch());
    case PixelFormatBARGB:
        return std::make_unique<ImageBARGB>(none, image.pixels, image.width, image.height, 0, 0,
                                            image.pitch());
    // Any other format gets an ImageBS view. Only the three formats in kFormats reach this
    // function.
    default:
        return std::make_unique<ImageBS>(none, image.pixels, image.width, image.height, 0, 0,
                                         image.pitch());
    }
}

// The crop starts at 2,1 and is 7x6, so it covers x 2..8 and y 1..6 of the 12x9 canary image and
// leaves a border on every side.
const Rect kCrop{2, 1, 7, 6};

// Runs every operation over every box with destinations whose clip is wider than the image.
// With crop set the destination is a cropped view of the canary image, and the pixels of the
// full image outside the crop must stay as they were too.
void runEverything(const std::vector<NamedOp>& ops, bool crop) {
    // The seed is incremented before each use, so every canary and every source image gets a
    // different pattern.
    int64_t seed = 1;
    for (const NamedOp& op : ops) {
        SCOPED_TRACE(op.name);
        for (int32_t dstFormat : kFormats) {
            for (int32_t srcFormat : kFormats) {
                SCOPED_TRACE(std::string(imagetest::formatName(dstFormat)) + " <- " +
                             imagetest::formatName(srcFormat));
                CanaryImage canary(dstFormat, 12, 9, uint64_t(++seed));
                // This snapshot is taken before any draw, so with a crop every later change can be
                // checked against the crop.
                const std::vector<uint8_t> before = snapshot(canary.image());
                Bitmap view = viewOf(canary.image());
                if (crop) {
                    // The crop comes before setClipRect, so the clip set below is wider than the
                    // cropped view, as a clip left wide after a crop would be.
                    view->crop(kCrop);
                }
                // The clip runs from -20 to 40 on both axes and reaches well past the 12x9 canary
                // on every side, so only the draws' own bounds checks keep them inside.
                view->setClipRect(Rect{-20, -20, 60, 60});
                Bitmap src = makeRandom(srcFormat, 10, 8, uint64_t(++seed));
                for (int32_t origin : kOrigins) {
                    // The negation wraps, so INT_MIN stays INT_MIN.
                    const int32_t negated = int32_t(0u - uint32_t(origin));
                    // The view and the source get opposite signs on each axis, so their origins
                    // pull in opposite directions. INT_MIN appears on both, because its negation
                    // wraps back to INT_MIN.
                    view->originX = origin;
                    view->originY = negated;
                    src->originX = negated;
                    src->originY = origin;
                    for (const Box& box : kBoxes) {
                        // The colour is a product of a fixed constant and the seed, wrapping in 32
                        // bits. It stays the same for every origin and box of this format pair.
                        op.op(view.get(), src.get(), box, int32_t(0x9F3A17C5u * uint32_t(seed)));
                    }
                }
                // ASSERT stops this run at the first overwritten canary, before the pixel check,
                // which could be misleading after memory outside the image has been written.
                ASSERT_TRUE(canary.canariesIntact());
                if (crop) {
                    // changedPixels reports coordinates in the full canary image. With kCrop each
                    // change must fall within x 2..8 and y 1..6.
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
    // Only this test walks every kernel form. The cropped test below runs under whichever form is
    // current.
    imagetest::forEachKernelForm([](imagetest::KernelForm) { runEverything(operations(), false); });
}

TEST(DrawSafety, ACroppedImageWithAWideClipKeepsItsDrawsInside) {
    runEverything(operations(), true);
}

// Only the absence of a crash is checked for the null destinations. No image is written through
// them.
TEST(DrawSafety, NullImagesDoNothing) {
    Bitmap image = makeRandom(PixelFormatBARGB, 4, 4, 1);
    for (const NamedOp& op : operations()) {
        // Both a real source and a null source are paired with the null destination, so each
        // operation's null check on the destination is hit on its own.
        op.op(nullptr, image.get(), Box{0, 0, 4, 4}, -1);
        op.op(nullptr, nullptr, Box{0, 0, 4, 4}, -1);
    }
    const auto before = snapshot(*image);
    // A null source or a null glyph drawn onto a real image must leave every byte as it was.
    drawImage(image.get(), nullptr, 0, 0, 0, 0, 4, 4);
    drawGlyph(image.get(), 0, 0, 0, 0, 4, 4, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(snapshot(*image), before);
}

} // namespace
