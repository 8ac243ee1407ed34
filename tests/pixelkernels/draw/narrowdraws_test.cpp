// The image readers and the text painter carry narrow draws of their own; the drawing
// operations give the same pixels, so they can take their place.

#include "drawhelpers.h"
#include "image/glyphpaint.h"
#include "image/readerdraws.h"
#include "pixelkernels/draw.h"
#include "support/image/kernelforms.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace kelp::image;
using namespace drawtest;

namespace {

// One placement as handed, field by field in this order, to both draws of each compared pair.
// Negative values and sizes larger than either image are included on purpose, so the clipping
// paths are compared as well as the plain copy.
struct Placement {
    int32_t dx, dy, sx, sy, w, h;
};
// The first placement covers the whole 9x7 source from the corner. The others start inside, start
// before the top-left edges, or reach past the far edges of the 10x8 destination.
const Placement kPlacements[] = {
    {0, 0, 0, 0, 9, 7},
    {2, 1, 1, 2, 6, 5},
    {-3, -2, 0, 0, 12, 12},
    {5, 4, -2, -1, 9, 9},
};

TEST(NarrowDraws, ReaderCopyAndDrawMatchTheDrawingOperations) {
    // The kernel form is pinned to the portable one while this object lives, so both paths run the
    // same kernels and any difference comes from the draws themselves.
    imagetest::ScopedKernelForm form(imagetest::KernelForm::Portable);
    for (int32_t dstFormat : {PixelFormatBRGB, PixelFormatBARGB}) {
        for (int32_t srcFormat :
             {PixelFormatBRGB, PixelFormatBARGB, PixelFormatBS, PixelFormatBI}) {
            Bitmap src = makeRandom(srcFormat, 9, 7, 3);
            // A non-zero source origin, and a destination origin of -1 below, make both paths
            // apply image origins. A mismatch in how they offset positions would show up as
            // shifted pixels.
            src->originX = 1;
            for (const Placement& p : kPlacements) {
                Bitmap a = makeRandom(dstFormat, 10, 8, 4);
                a->originY = -1;
                // The two destinations start byte for byte the same, so any difference in their
                // snapshots comes from the draw.
                Bitmap b = clone(*a);
                readerdraw::drawImage(*a, *src, p.dx, p.dy, p.sx, p.sy, p.w, p.h);
                drawImage(b.get(), src.get(), p.dx, p.dy, p.sx, p.sy, p.w, p.h);
                EXPECT_EQ(snapshot(*a), snapshot(*b)) << dstFormat << " <- " << srcFormat;
                // The copy is compared only for the two colour source formats. It runs on a and b
                // as the draw left them, so a mismatch from the draw carries into this comparison
                // too.
                if (srcFormat == PixelFormatBRGB || srcFormat == PixelFormatBARGB) {
                    readerdraw::copyImage(*a, *src, p.dx, p.dy, p.sx, p.sy, p.w, p.h);
                    copyImage(b.get(), src.get(), p.dx, p.dy, p.sx, p.sy, p.w, p.h);
                    EXPECT_EQ(snapshot(*a), snapshot(*b)) << dstFormat << " <- " << srcFormat;
                }
            }
        }
    }
}

TEST(NarrowDraws, InPlaceMaskAlphaMatchesTheMaskedCopy) {
    Bitmap mask = makeRandom(PixelFormatBS, 5, 4, 6);
    for (const Placement& p : kPlacements) {
        Bitmap a = makeRandom(PixelFormatBARGB, 10, 8, 7);
        Bitmap b = clone(*a);
        readerdraw::maskAlphaInPlace(*a, p.dx, p.dy, p.w, p.h, *mask, p.sx, p.sy);
        // The drawing operation takes b as both destination and source at the same position, with
        // opacity 255. Masking an image onto itself is the result that the in-place form must
        // reproduce.
        drawImageMaskAlpha(b.get(), b.get(), p.dx, p.dy, p.dx, p.dy, p.w, p.h, mask.get(), 255,
                           p.sx, p.sy);
        EXPECT_EQ(snapshot(*a), snapshot(*b));
    }
}

TEST(NarrowDraws, GlyphPaintingMatchesTheGlyphDrawsAndFills) {
    Bitmap glyph = makeRandom(PixelFormatBS, 7, 9, 8);
    glyph->originX = 2;
    glyph->originY = 7;
    // The cast relies on makeRandom building an ImageBS for PixelFormatBS.
    const auto* bs = static_cast<const ImageBS*>(glyph.get());
    // The body runs once under each kernel form, so each form is held to the same pixels.
    imagetest::forEachKernelForm([&](imagetest::KernelForm) {
        for (int32_t format : {PixelFormatBRGB, PixelFormatBARGB}) {
            // The colours are opaque, half-transparent and fully transparent, which reach the
            // full, partial and no-effect paths of the blend.
            for (Argb colour : {0xFFFFEEDDu, 0x80102030u, 0x00FFFFFFu}) {
                for (const Placement& p : kPlacements) {
                    Bitmap a = makeRandom(format, 12, 12, 9);
                    Bitmap b = clone(*a);
                    paintGlyphCoverage(*a, p.dx, p.dy, p.sx, p.sy, p.w, p.h, colour, *glyph);
                    drawGlyph(b.get(), p.dx, p.dy, p.sx, p.sy, p.w, p.h, colour, glyph.get());
                    EXPECT_EQ(snapshot(*a), snapshot(*b));
                    paintGlyphAt(*a, p.dx + 3, p.dy + 8, colour, *bs);
                    drawImageAt(b.get(), p.dx + 3, p.dy + 8, colour, bs);
                    EXPECT_EQ(snapshot(*a), snapshot(*b));
                    // Both calls get a negative width, so the text-bar fill must treat a reversed
                    // rectangle exactly as fillRect does.
                    fillTextBar(*a, p.dx, p.dy, -p.w, p.h, colour);
                    fillRect(b.get(), p.dx, p.dy, -p.w, p.h, colour);
                    EXPECT_EQ(snapshot(*a), snapshot(*b));
                }
            }
        }
    });
}

TEST(NarrowDraws, ThickenedCoverageIsTheBoxWindowDraw) {
    Bitmap glyph = makeRandom(PixelFormatBS, 7, 9, 10);
    const auto* bs = static_cast<const ImageBS*>(glyph.get());
    for (auto [ex, ey, strength] :
         {std::tuple{1, 1, 3}, std::tuple{2, 0, 1}, std::tuple{3, 2, 40}}) {
        const std::unique_ptr<ImageBS> expected = expandGlyphCoverage(*bs, ex, ey, strength);
        // The target is the glyph grown by ex on each side and ey on each side, zero-filled. For
        // ex = 1 and ey = 1 that is 9x11. The source offset of -ex, -ey below keeps the glyph
        // centred in it.
        Bitmap actual = makeSolid(PixelFormatBS, 7 + 2 * ex, 9 + 2 * ey, {0});
        drawImageExpanded(actual.get(), bs, 0, 0, actual->width, actual->height, 0, 0, 7, 9, -ex,
                          -ey, ex, ey, strength);
        EXPECT_EQ(snapshot(*actual), snapshot(*expected)) << ex << "," << ey << " " << strength;
    }
}

} // namespace
