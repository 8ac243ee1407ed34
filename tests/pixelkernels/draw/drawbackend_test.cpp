// The image readers and the text painter draw through the operations installed at start-up;
// each entry must reach the drawing operation it stands for, and using them before they are
// installed must fail loudly.

#include "drawhelpers.h"
#include "image/drawbackend.h"
#include "pixelkernels/draw.h"
#include "pixelkernels/drawbackendinstall.h"
#include "support/logcapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace kelp::image;
using namespace drawtest;

namespace {

struct Placement {
    int32_t dx, dy, sx, sy, w, h;
};
const Placement kPlacements[] = {
    {0, 0, 0, 0, 9, 7},
    {2, 1, 1, 2, 6, 5},
    {-3, -2, 0, 0, 12, 12},
    {5, 4, -2, -1, 9, 9},
};

// One entry: the call through the installed table and the drawing operation it must equal,
// both applied to equal destinations.
struct Route {
    const char* name;
    std::function<void(ImageBitmap&, const Placement&)> viaBackend;
    std::function<void(ImageBitmap*, const Placement&)> direct;
};

TEST(DrawBackend, EachEntryDrawsLikeItsDrawingOperation) {
    installDrawBackend();
    Bitmap rgb = makeRandom(PixelFormatBRGB, 9, 7, 3);
    Bitmap argb = makeRandom(PixelFormatBARGB, 9, 7, 4);
    argb->originX = 1;
    Bitmap glyph = makeRandom(PixelFormatBS, 7, 9, 8);
    glyph->originX = 2;
    glyph->originY = 7;
    const auto& bs = static_cast<const ImageBS&>(*glyph);
    const Argb colour = 0x80102030u;
    const DrawBackend& d = drawBackend();

    const Route routes[] = {
        {"copyImage",
         [&](ImageBitmap& a, const Placement& p) {
             d.copyImage(a, *argb, p.dx, p.dy, p.sx, p.sy, p.w, p.h);
         },
         [&](ImageBitmap* b, const Placement& p) {
             copyImage(b, argb.get(), p.dx, p.dy, p.sx, p.sy, p.w, p.h);
         }},
        {"drawImage 24",
         [&](ImageBitmap& a, const Placement& p) {
             d.drawImage(a, *rgb, p.dx, p.dy, p.sx, p.sy, p.w, p.h);
         },
         [&](ImageBitmap* b, const Placement& p) {
             drawImage(b, rgb.get(), p.dx, p.dy, p.sx, p.sy, p.w, p.h);
         }},
        {"drawImage 32",
         [&](ImageBitmap& a, const Placement& p) {
             d.drawImage(a, *argb, p.dx, p.dy, p.sx, p.sy, p.w, p.h);
         },
         [&](ImageBitmap* b, const Placement& p) {
             drawImage(b, argb.get(), p.dx, p.dy, p.sx, p.sy, p.w, p.h);
         }},
        {"maskAlphaInPlace",
         [&](ImageBitmap& a, const Placement& p) {
             d.maskAlphaInPlace(a, p.dx, p.dy, p.w, p.h, *glyph, p.sx, p.sy);
         },
         [&](ImageBitmap* b, const Placement& p) {
             drawImageMaskAlpha(b, b, p.dx, p.dy, p.dx, p.dy, p.w, p.h, glyph.get(), 255, p.sx,
                                p.sy);
         }},
        {"drawGlyph",
         [&](ImageBitmap& a, const Placement& p) {
             d.drawGlyph(a, p.dx, p.dy, p.sx, p.sy, p.w, p.h, colour, *glyph);
         },
         [&](ImageBitmap* b, const Placement& p) {
             drawGlyph(b, p.dx, p.dy, p.sx, p.sy, p.w, p.h, colour, glyph.get());
         }},
        {"drawGlyphAt",
         [&](ImageBitmap& a, const Placement& p) { d.drawGlyphAt(a, p.dx, p.dy, colour, bs); },
         [&](ImageBitmap* b, const Placement& p) { drawImageAt(b, p.dx, p.dy, colour, &bs); }},
        {"fillRect",
         [&](ImageBitmap& a, const Placement& p) { d.fillRect(a, p.dx, p.dy, -p.w, p.h, colour); },
         [&](ImageBitmap* b, const Placement& p) { fillRect(b, p.dx, p.dy, -p.w, p.h, colour); }},
    };
    for (const Route& route : routes) {
        for (const Placement& p : kPlacements) {
            Bitmap a = makeRandom(PixelFormatBARGB, 10, 8, 7);
            a->originY = -1;
            Bitmap b = clone(*a);
            route.viaBackend(*a, p);
            route.direct(b.get(), p);
            EXPECT_EQ(snapshot(*a), snapshot(*b)) << route.name << " at " << p.dx << "," << p.dy;
        }
    }
}

// The thickened coverage is the box-window draw into a larger image whose origin keeps the
// pen in place, also for a glyph whose origin is not (0, 0).
TEST(DrawBackend, ExpandedCoverageIsTheBoxWindowDraw) {
    installDrawBackend();
    Bitmap plain = makeRandom(PixelFormatBS, 7, 9, 10);
    Bitmap glyph = clone(*plain);
    glyph->originX = 2;
    glyph->originY = 7;
    for (auto [ex, ey, strength] :
         {std::tuple{1, 1, 3}, std::tuple{2, 0, 1}, std::tuple{3, 2, 40}, std::tuple{0, 0, 1}}) {
        Bitmap expected = makeSolid(PixelFormatBS, 7 + 2 * ex, 9 + 2 * ey, {0});
        drawImageExpanded(expected.get(), plain.get(), 0, 0, expected->width, expected->height, 0,
                          0, 7, 9, -ex, -ey, ex, ey, strength);
        const std::unique_ptr<ImageBS> actual =
            drawBackend().expandCoverage(static_cast<const ImageBS&>(*glyph), ex, ey, strength);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(snapshot(*actual), snapshot(*expected)) << ex << "," << ey << " " << strength;
        EXPECT_EQ(actual->originX, 2 + ex);
        EXPECT_EQ(actual->originY, 7 + ey);
    }
}

// A program that forgot to install the operations is stopped at the first use, and the error
// is reported once, not on every draw.
TEST(DrawBackend, UseBeforeInstallThrowsAndReportsOnce) {
    quaven::test::LogCapture log;
    struct Reinstall {
        ~Reinstall() { installDrawBackend(); }
    } reinstall;
    setDrawBackend(nullptr);
    EXPECT_THROW(drawBackend(), std::logic_error);
    EXPECT_THROW(drawBackend(), std::logic_error);
    EXPECT_LE(log.boxes().size(), 1u);
    installDrawBackend();
    installDrawBackend(); // a second install changes nothing
    EXPECT_NO_THROW(drawBackend());
    EXPECT_NE(drawBackend().drawImage, nullptr);
}

} // namespace
