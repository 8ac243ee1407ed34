/*
 * Tests ComponentCompositor, which paints the visible children of a source component into one
 * cached image that spans their combined extent. Group builds the source and plugs it into the
 * compositor, filled makes solid test images, and pixelAt reads a pixel back. The cases pin down
 * the cache format (24-bit only when one opaque child covers the whole extent, 32-bit with alpha
 * otherwise), repaints limited to dirty rectangles, a new image whenever extent or format changes,
 * depth cleared at each composition, and no image at all past the size cap.
 */
#include "image/draw.h"
#include "imagemodel/image.h"
#include "screen/componentcompositor.h"
#include "screen/imagedrawcomponent.h"
#include "support/logcapture.h"
#include "support/rectprint.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

using kelp::gl::Matrix4;
using kelp::image::Image;
using kelp::image::ImageBitmap;
using kelp::imagecompo::Component;
using kelp::imagecompo::ComponentCompositor;
using kelp::imagecompo::ImageDrawComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Only PixelFormatBARGB yields a 32-bit image; any other format value gives a 24-bit one.
// clearRect then fills the whole image with the given colour.
std::shared_ptr<Image> filled(int32_t format, int32_t w, int32_t h, uint32_t argb) {
    std::shared_ptr<ImageBitmap> image;
    if (format == kelp::image::PixelFormatBARGB) {
        image = kelp::image::newImageBARGB(w, h, true);
    } else {
        image = kelp::image::newImageBRGB(w, h, 1, false);
    }
    kelp::image::clearRect(image.get(), 0, 0, w, h, argb);
    return image;
}

// The cast assumes a bitmap-backed image, which holds for everything built by the newImage helpers
// used here. The x and y passed in are shifted by the image origin, as the extent tests show.
uint32_t pixelAt(const Image& image, int32_t x, int32_t y) {
    return kelp::image::getPixel(static_cast<const ImageBitmap*>(&image), x, y);
}

// A source with image children, each an image draw component placed at its position.
struct Group {
    // The source's 1000 by 1000 bounds give the children room. The compositor is handed the source
    // once; children added later are still picked up at the next compose.
    Group() {
        source->setVisible(true);
        source->setBounds(Rect{0, 0, 1000, 1000});
        compositor.setSource(source.get());
    }
    // The commit is needed because ImageDrawComponent keeps setter changes pending until
    // commitPendingChanges, so without it the child would have no image-based bounds when added.
    ImageDrawComponent* add(std::shared_ptr<Image> image, int32_t x, int32_t y) {
        Ref<ImageDrawComponent> child = makeComponent<ImageDrawComponent>();
        child->setImage(std::move(image));
        child->commitPendingChanges();
        child->setPosition(x, y);
        child->setVisible(true);
        source->addChild(child.get());
        return child.get();
    }
    // source is declared before compositor, so the compositor is destroyed first and never
    // outlives the component it points at.
    Ref<Component> source = makeComponent<Component>();
    ComponentCompositor compositor;
};

TEST(ComponentCompositorTest, OneOpaqueChildCoveringAllGivesA24BitCache) {
    Group g;
    g.add(filled(kelp::image::PixelFormatBRGB, 100, 100, kRed), 0, 0);
    // The blue 32-bit child sits over part of the red 24-bit one, which alone covers the whole 100
    // by 100 extent and so allows a 24-bit cache.
    g.add(filled(kelp::image::PixelFormatBARGB, 20, 20, kBlue), 10, 10);
    g.compositor.compose();
    auto image = g.compositor.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(g.compositor.extent(), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(image->pixelFormat(), kelp::image::PixelFormatBRGB);
    EXPECT_EQ(pixelAt(*image, 0, 0), kRed);
    // The 32-bit child blends over the red (its full alpha may round the blue down by one).
    EXPECT_EQ(pixelAt(*image, 15, 15) & 0xFFFF00u, 0u);
    EXPECT_GE(pixelAt(*image, 15, 15) & 0xFFu, 0xFEu);
    // A full compose leaves nothing dirty behind.
    EXPECT_TRUE(g.compositor.dirtyRect().isEmpty());

    // A repaint of a dirty part does not clear first: what lies outside the dirty part stays,
    // inside it the children paint over whatever was there.
    auto* bitmap = static_cast<ImageBitmap*>(image.get());
    // These two pixels are painted green by hand. Only (50,50) lies inside the dirty rectangle
    // (45..54 on both axes), so only it is repainted red.
    kelp::image::setPixel(bitmap, 50, 50, 0xFF00FF00u);
    kelp::image::setPixel(bitmap, 90, 90, 0xFF00FF00u);
    g.compositor.addDirtyRect(Rect{45, 45, 10, 10});
    g.compositor.compose();
    EXPECT_EQ(g.compositor.image(), image);
    EXPECT_EQ(pixelAt(*image, 50, 50), kRed);
    EXPECT_EQ(pixelAt(*image, 90, 90), 0xFF00FF00u);
}

TEST(ComponentCompositorTest, WithoutFullOpaqueCoverTheCacheHasAlpha) {
    Group g;
    ImageDrawComponent* opaque = g.add(filled(kelp::image::PixelFormatBRGB, 100, 100, kRed), 0, 0);
    g.add(filled(kelp::image::PixelFormatBARGB, 20, 20, 0u), 10, 10);
    // With the red child hidden, nothing opaque covers the extent, which shrinks to the 20 by 20
    // child at (10,10).
    opaque->setVisible(false);
    g.compositor.compose();
    auto image = g.compositor.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(g.compositor.extent(), (Rect{10, 10, 20, 20}));
    // The origin is the negated left edge of the extent, so pixels are addressed in source
    // coordinates.
    EXPECT_EQ(image->originX, -10);
    EXPECT_EQ(image->pixelFormat(), kelp::image::PixelFormatBARGB);

    // Dirty parts are cleared to transparent before the children paint.
    auto* bitmap = static_cast<ImageBitmap*>(image.get());
    kelp::image::setPixel(bitmap, 12, 12, kBlue);
    kelp::image::setPixel(bitmap, 25, 25, kBlue);
    // The child is fully transparent, so clearing the dirty part is the only thing that can turn
    // the blue at (12,12) back to 0. The blue at (25,25) lies outside and stays.
    g.compositor.addDirtyRect(Rect{10, 10, 5, 5});
    g.compositor.compose();
    EXPECT_EQ(pixelAt(*image, 12, 12), 0u);
    EXPECT_EQ(pixelAt(*image, 25, 25), kBlue);
}

// Together the two halves cover all 100 by 100 pixels, but neither does alone, and that is not
// enough for a 24-bit cache.
TEST(ComponentCompositorTest, OpaqueChildrenSideBySideDoNotCount) {
    Group g;
    g.add(filled(kelp::image::PixelFormatBRGB, 50, 100, kRed), 0, 0);
    g.add(filled(kelp::image::PixelFormatBRGB, 50, 100, kBlue), 50, 0);
    g.compositor.compose();
    ASSERT_TRUE(g.compositor.image());
    EXPECT_EQ(g.compositor.extent(), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(g.compositor.image()->pixelFormat(), kelp::image::PixelFormatBARGB);
    EXPECT_EQ(pixelAt(*g.compositor.image(), 75, 5), kBlue);
}

TEST(ComponentCompositorTest, ChangesOfExtentOrFormatRebuildAndRepaintAll) {
    Group g;
    ImageDrawComponent* opaque = g.add(filled(kelp::image::PixelFormatBRGB, 100, 100, kRed), 0, 0);
    ImageDrawComponent* small = g.add(filled(kelp::image::PixelFormatBARGB, 20, 20, kBlue), 10, 10);
    g.compositor.compose();
    auto first = g.compositor.image();
    ASSERT_TRUE(first);

    // The opacity drops: 32-bit from the next compose, fully repainted.
    opaque->setOpacity(200);
    opaque->commitPendingChanges();
    g.compositor.addDirtyRect(Rect{0, 0, 1, 1});
    g.compositor.compose();
    auto second = g.compositor.image();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->pixelFormat(), kelp::image::PixelFormatBARGB);
    EXPECT_EQ(pixelAt(*second, 15, 15), kBlue);
    EXPECT_EQ(pixelAt(*second, 99, 99) >> 24, 200u);

    // A child moves out: a new image of the new extent, with its origin, repainted.
    small->setPosition(-30, 110);
    g.compositor.addDirtyRect(Rect{0, 0, 1, 1});
    g.compositor.compose();
    auto third = g.compositor.image();
    ASSERT_TRUE(third);
    EXPECT_NE(third, second);
    EXPECT_EQ(g.compositor.extent(), (Rect{-30, 0, 130, 130}));
    EXPECT_EQ(third->originX, 30);
    EXPECT_EQ(third->originY, 0);
    // Source point (-25,125) lies inside the moved blue child; (50,50) still shows the red child
    // with its alpha of 200.
    EXPECT_EQ(pixelAt(*third, -25, 125), kBlue);
    EXPECT_EQ(pixelAt(*third, 50, 50) >> 24, 200u);
}

TEST(ComponentCompositorTest, NothingDirtyNothingDone) {
    Group g;
    g.add(filled(kelp::image::PixelFormatBARGB, 10, 10, kBlue), 0, 0);
    // The first compose has the whole extent to paint. The second has no dirty rectangle, so the
    // hand-painted red pixel survives and the same image object is kept.
    g.compositor.compose();
    auto image = g.compositor.image();
    ASSERT_TRUE(image);
    kelp::image::setPixel(static_cast<ImageBitmap*>(image.get()), 1, 1, kRed);
    g.compositor.compose();
    EXPECT_EQ(g.compositor.image(), image);
    EXPECT_EQ(pixelAt(*image, 1, 1), kRed);
}

TEST(ComponentCompositorTest, DepthIsClearedAtEveryComposition) {
    Group g;
    ImageDrawComponent* child = g.add(filled(kelp::image::PixelFormatBARGB, 4, 4, kBlue), 0, 0);
    child->setDepthTestEnabled(true);
    child->commitPendingChanges();
    g.compositor.compose();
    // canvas() exposes the target and depth buffer that the composition used; the depth buffer
    // exists because the child enables depth testing.
    auto canvas = g.compositor.canvas();
    ASSERT_TRUE(canvas && canvas->depth);
    EXPECT_EQ(pixelAt(*canvas->target, 1, 1), kBlue);

    // Depth nearer than anything left from the previous composition must not hide the child.
    canvas->depth->row(1)[1] = -1;
    kelp::image::setPixel(static_cast<ImageBitmap*>(canvas->target.get()), 1, 1, kRed);
    g.compositor.addDirtyRect(Rect{0, 0, 4, 4});
    g.compositor.compose();
    EXPECT_EQ(pixelAt(*canvas->target, 1, 1), kBlue);
}

TEST(ComponentCompositorTest, EmptySourceGivesAnEmptyAlphaImage) {
    Group g;
    g.compositor.compose();
    ASSERT_TRUE(g.compositor.image());
    // An empty source still yields an image, with no width and in the alpha format.
    EXPECT_EQ(g.compositor.image()->width, 0);
    EXPECT_EQ(g.compositor.image()->pixelFormat(), kelp::image::PixelFormatBARGB);
}

// Children spread over an area too large to cache: no image (and a log line) instead of an
// allocation of gigabytes; once they fit again, the cache comes back.
TEST(ComponentCompositorTest, AnExtentBeyondTheCapGivesNoImage) {
    // The first two cases break one side limit. The third keeps each side within kMaxSide but goes
    // past the total pixel cap.
    const struct {
        const char* what;
        Rect bounds;
    } cases[] = {
        {"too wide", {0, 0, ComponentCompositor::kMaxSide + 1, 2}},
        {"too tall", {-5, -5, 2, ComponentCompositor::kMaxSide + 1}},
        {"too many pixels", {0, 0, ComponentCompositor::kMaxSide, 4097}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture per case, so each case checks only the log line of its own compose.
        quaven::test::LogCapture log;
        Group g;
        Ref<Component> big = makeComponent<Component>();
        big->setVisible(true);
        big->setBounds(c.bounds);
        g.source->addChild(big.get());
        g.compositor.addDirtyRect(c.bounds);
        g.compositor.compose();
        EXPECT_FALSE(g.compositor.image());
        EXPECT_TRUE(log.debugContains("too large"));

        // Shrinking the oversized child and marking its new area dirty is enough for the next
        // compose to build a 4 by 4 cache again.
        big->setBounds(Rect{0, 0, 4, 4});
        g.compositor.addDirtyRect(Rect{0, 0, 4, 4});
        g.compositor.compose();
        ASSERT_TRUE(g.compositor.image());
        EXPECT_EQ(g.compositor.image()->width, 4);
    }
}

} // namespace
