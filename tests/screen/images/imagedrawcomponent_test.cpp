/*
 * Tests ImageDrawComponent, which draws an image through a 4x4 matrix and derives bounds from the
 * projected image corners. Setters stay pending until commitPendingChanges, so componentWith
 * commits before any check. The cases cover exact rectangles and opacity, which is only claimed
 * for an exact, fully opaque, unblended 24-bit draw without depth. They also cover saturation of
 * huge projections, mapping points both ways, scaling by the image's extra record, alpha-based hit
 * testing, and paintSelf into a Canvas whose depth buffer is cleared once per frame.
 */
#include "image/draw.h"
#include "imagemodel/image.h"
#include "raster/depthbuffer.h"
#include "screen/canvas.h"
#include "screen/imagedrawcomponent.h"
#include "support/rectprint.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

using kelp::gl::Matrix4;
using kelp::image::Image;
using kelp::imagecompo::ImageDrawComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::screen2d::Canvas;

// The origin shifts the bounds by its negative: an origin of (10,20) on a 100 by 50 image gives
// bounds (-10,-20,100,50).
std::shared_ptr<Image> brgb(int32_t w, int32_t h, int32_t ox = 0, int32_t oy = 0) {
    std::shared_ptr<Image> image = kelp::image::newImageBRGB(w, h, 1, false);
    image->originX = ox;
    image->originY = oy;
    return image;
}

std::shared_ptr<Image> bargb(int32_t w, int32_t h) {
    return kelp::image::newImageBARGB(w, h, true);
}

// Translation sits in row 3, so points are transformed as x' = sx*x + tx and y' = sy*y + ty;
// scaling a 100 by 50 image by 2 gives bounds of 200 by 100.
Matrix4 scaleTranslate(float sx, float sy, float tx, float ty) {
    Matrix4 m;
    m.at(0, 0) = sx;
    m.at(1, 1) = sy;
    m.at(3, 0) = tx;
    m.at(3, 1) = ty;
    return m;
}

Matrix4 rotate90(float tx, float ty) {
    // (x, y) -> (-y + tx, x + ty)
    Matrix4 m;
    m.at(0, 0) = 0;
    m.at(0, 1) = 1;
    m.at(1, 0) = -1;
    m.at(1, 1) = 0;
    m.at(3, 0) = tx;
    m.at(3, 1) = ty;
    return m;
}

// Committing here means bounds, exactness and opacity already reflect the image and matrix when
// the tests read them.
Ref<ImageDrawComponent> componentWith(std::shared_ptr<Image> image, const Matrix4& matrix) {
    Ref<ImageDrawComponent> c = makeComponent<ImageDrawComponent>();
    c->setVisible(true);
    c->setImage(std::move(image));
    c->setMatrix(matrix);
    c->commitPendingChanges();
    return c;
}

TEST(ImageDrawComponentTest, IdentityBoundsAreExactAndOpaque) {
    auto c = componentWith(brgb(100, 50), Matrix4{});
    EXPECT_EQ(c->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_TRUE(c->exactRect());
    EXPECT_TRUE(c->isOpaque());
    EXPECT_TRUE(c->isMatrixIdentity());
    // A zero mask means no change is left pending after the commit.
    EXPECT_EQ(c->drawPendingMask(), 0u);

    auto shifted = componentWith(brgb(100, 50, 10, 20), Matrix4{});
    EXPECT_EQ(shifted->bounds(), (Rect{-10, -20, 100, 50}));
    EXPECT_TRUE(shifted->isOpaque());
}

TEST(ImageDrawComponentTest, OpaqueOnlyWhenNothingShowsThrough) {
    struct Case {
        const char* what;
        int32_t opacity;
        int32_t blend;
        bool depth;
        bool alphaImage;
    };
    // Each case departs from the opaque identity draw in exactly one way. The rectangle stays
    // exact, but none of them may call itself opaque.
    const Case cases[] = {
        {"opacity 254", 254, 0, false, false},
        {"blend mode 1", 255, 1, false, false},
        {"depth test", 255, 0, true, false},
        {"32-bit image", 255, 0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = componentWith(k.alphaImage ? bargb(100, 50) : brgb(100, 50), Matrix4{});
        c->setOpacity(k.opacity);
        c->setBlendMode(k.blend);
        c->setDepthTestEnabled(k.depth);
        c->commitPendingChanges();
        EXPECT_TRUE(c->exactRect());
        EXPECT_FALSE(c->isOpaque());
    }
}

TEST(ImageDrawComponentTest, ExactnessFollowsTheProjectedCorners) {
    struct Case {
        const char* what;
        Matrix4 matrix;
        Rect bounds;
        bool exact;
    };
    // The turn maps x to y and y to -x, so the 100 by 50 image spans x from -50 to 0 and y from 0
    // to 100. A shift of 0.4 still gives the unshifted integer rectangle and counts as exact; a
    // shift of 0.5 does not.
    const Case cases[] = {
        {"mirrored in x", scaleTranslate(-1, 1, 0, 0), {-100, 0, 100, 50}, false},
        {"turned 90 degrees", rotate90(0, 0), {-50, 0, 50, 100}, true},
        {"moved by 0.4", scaleTranslate(1, 1, 0.4f, 0), {0, 0, 100, 50}, true},
        {"moved by 0.5", scaleTranslate(1, 1, 0.5f, 0), {0, 0, 100, 50}, false},
        {"scaled by 2", scaleTranslate(2, 2, 0, 0), {0, 0, 200, 100}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = componentWith(brgb(100, 50), k.matrix);
        EXPECT_EQ(c->bounds(), k.bounds);
        EXPECT_EQ(c->exactRect(), k.exact);
        // With a plain 24-bit image and default settings, opacity tracks exactness case by case.
        EXPECT_EQ(c->isOpaque(), k.exact);
    }
}

TEST(ImageDrawComponentTest, SourceClipNarrowsTheBounds) {
    auto c = componentWith(brgb(100, 50), scaleTranslate(1, 1, 5, 5));
    c->setSourceClipEnabled(true);
    c->setSourceClipX(10);
    c->setSourceClipY(-10);
    c->setSourceClipWidth(20);
    c->setSourceClipHeight(30);
    c->commitPendingChanges();
    // The clip (10,-10,20,30) is cut down to the image (0,0,100,50), giving (10,0,20,20). The
    // translation by 5 then moves the bounds to (15,5,20,20).
    EXPECT_EQ(c->sourceRect(), (Rect{10, 0, 20, 20}));
    EXPECT_EQ(c->bounds(), (Rect{15, 5, 20, 20}));
}

TEST(ImageDrawComponentTest, HugeProjectionSaturatesInsteadOfOverflowing) {
    // w almost 0 at one corner throws the projected points far beyond the int32 range.
    Matrix4 m;
    // With this column, w = 1 - x/100, which reaches 0 at the right-hand corner of the
    // 100-pixel-wide image.
    m.at(0, 3) = -1.0f / 100.0f;
    m.at(3, 3) = 1.0f;
    auto c = componentWith(brgb(100, 50), m);
    EXPECT_FALSE(c->exactRect());
    EXPECT_GE(c->bounds().width, 0);
    EXPECT_GE(c->bounds().height, 0);
}

TEST(ImageDrawComponentTest, CornersBeyondInt32BothWaysAreNotExact) {
    // The corners land beyond the int32 range on both sides: the bounds saturate, and the
    // check whether the corners span them exactly must not overflow on the way.
    auto c = componentWith(brgb(2, 2, 1, 1), scaleTranslate(3e9f, 3e9f, 0, 0));
    EXPECT_EQ(c->bounds(), (Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
    EXPECT_FALSE(c->exactRect());
    EXPECT_FALSE(c->isOpaque());
}

TEST(ImageDrawComponentTest, BehindTheViewerHasNoBounds) {
    Matrix4 m;
    // z is -1 for every point, so no corner is in front of the near plane and the bounds are
    // empty.
    m.at(3, 2) = -1.0f; // z = -1 everywhere: behind the near plane
    auto c = componentWith(brgb(10, 10), m);
    EXPECT_EQ(c->bounds(), (Rect{}));
    EXPECT_FALSE(c->isOpaque());
}

// The tree starts painting at the topmost opaque component, so one that calls itself opaque must
// paint every pixel of its bounds: whatever was there before must not show.
TEST(ImageDrawComponentTest, AnOpaqueComponentPaintsAllOfItsBounds) {
    const struct {
        const char* what;
        std::shared_ptr<Image> image;
    } cases[] = {
        {"24-bit", brgb(6, 4)},
        {"32-bit", bargb(6, 4)},
        {"palettized", kelp::image::newImageBI(6, 4)},
        {"8-bit single channel", kelp::image::newImageBS(6, 4)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::shared_ptr<Image> target = kelp::image::newImageBRGB(6, 4, 1, false);
        for (int32_t y = 0; y < 4; ++y) {
            // Each 24-bit row is 6 * 3 bytes, so this marks every target pixel as stale.
            std::memset(target->pixelAddress(0, y), 0x5A, 6 * 3); // stale pixels
        }
        Canvas canvas(target, nullptr);
        auto c = componentWith(k.image, Matrix4{});
        c->paintSelf(canvas);
        // A 24-bit image must report opaque here; the other formats are checked only when they
        // also report opaque.
        if (k.image->pixelFormat() == kelp::image::PixelFormatBRGB) {
            EXPECT_TRUE(c->isOpaque());
        }
        if (!c->isOpaque()) {
            continue;
        }
        int stale = 0;
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                const uint8_t* p = target->pixelAddress(x, y);
                // A pixel counts as stale only while all three of its bytes still hold the marker.
                stale += p[0] == 0x5A && p[1] == 0x5A && p[2] == 0x5A;
            }
        }
        EXPECT_EQ(stale, 0);
    }
}

TEST(ImageDrawComponentTest, PointMappingRoundsPixelCentres) {
    auto identity = componentWith(brgb(10, 10), Matrix4{});
    auto p = identity->componentToImagePoint(7, 9);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.point.x, 7);
    EXPECT_EQ(p.point.y, 9);

    auto scaled = componentWith(brgb(10, 10), scaleTranslate(2, 2, 0, 0));
    auto q = scaled->imageToComponentPoint(3, 0);
    ASSERT_TRUE(q.ok);
    // Image pixel (3,0) has its centre at (3.5,0.5). Scaled by 2 that becomes (7,1).
    EXPECT_EQ(q.point.x, 7);
    EXPECT_EQ(q.point.y, 1);

    // An x scale of 0 makes the matrix singular, so there is no inverse and mapping into the image
    // reports failure.
    auto flat = componentWith(brgb(10, 10), scaleTranslate(0, 1, 0, 0));
    EXPECT_FALSE(flat->inverseValid());
    EXPECT_FALSE(flat->componentToImagePoint(1, 1).ok);
}

// A matrix whose determinant (-1) cancels out of products beyond float's 24 bits: the inverse
// exists and maps points back exactly; a single-precision determinant would come out as 0.
TEST(ImageDrawComponentTest, InverseOfAWellConditionedMatrixWithLargeProducts) {
    Matrix4 m;
    m.at(0, 0) = 8193;
    m.at(0, 1) = 8192;
    m.at(1, 0) = 8192;
    m.at(1, 1) = 8191;
    auto c = componentWith(brgb(10, 10), m);
    ASSERT_TRUE(c->inverseValid());
    const struct {
        int32_t x, y; // image pixel
    } points[] = {{0, 0}, {3, 5}, {9, 1}};
    // Each image pixel is mapped into the component and back, and must come back to the same
    // pixel.
    for (const auto& p : points) {
        const auto q = c->imageToComponentPoint(p.x, p.y);
        ASSERT_TRUE(q.ok);
        const auto back = c->componentToImagePoint(q.point.x, q.point.y);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.point.x, p.x);
        EXPECT_EQ(back.point.y, p.y);
    }
}

TEST(ImageDrawComponentTest, DisplayScaleRecordScalesTheImage) {
    struct Case {
        const char* what;
        int32_t hn, hd, vn, vd;
        Rect bounds;
    };
    const Case cases[] = {
        {"half size", 1, 2, 1, 2, {0, 0, 50, 25}},
        {"double width", 2, 1, 1, 1, {0, 0, 200, 50}},
        {"zero denominator counts as 1:1", 1, 0, 1, 2, {0, 0, 100, 50}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto image = brgb(100, 50);
        auto record = std::make_unique<kelp::image::ImageExtraRecord>();
        // Words 4 to 7 hold the horizontal and vertical numerator and denominator. Half size gives
        // 100*1/2 = 50 by 50*1/2 = 25.
        record->words[4] = k.hn;
        record->words[5] = k.hd;
        record->words[6] = k.vn;
        record->words[7] = k.vd;
        image->setExtraRecord(std::move(record));
        auto c = componentWith(image, Matrix4{});
        // In the zero-denominator case the expected bounds leave both axes unscaled, even though
        // only the horizontal denominator is 0.
        EXPECT_EQ(c->bounds(), k.bounds);
    }
}

TEST(ImageDrawComponentTest, HitTestFollowsAlpha) {
    auto image = bargb(4, 4);
    auto* bitmap = static_cast<kelp::image::ImageBitmap*>(image.get());
    // Only these two pixels have any alpha: 0x80 at (1,1) and 0x10 at (2,1). The draw is shifted
    // 10 to the right.
    kelp::image::setPixel(bitmap, 1, 1, 0x80FF0000u);
    kelp::image::setPixel(bitmap, 2, 1, 0x10FF0000u);
    auto c = componentWith(image, scaleTranslate(1, 1, 10, 0));
    EXPECT_TRUE(c->acceptsMouseAt(10, 0)); // hit opacity 0: the whole bounds
    c->setHitOpacity(0x40);
    // Component (11,1) maps to pixel (1,1), whose alpha 0x80 meets the 0x40 threshold. Pixel
    // (2,1), with 0x10, does not.
    EXPECT_TRUE(c->acceptsMouseAt(11, 1));
    EXPECT_FALSE(c->acceptsMouseAt(12, 1));
    EXPECT_FALSE(c->acceptsMouseAt(1, 1)); // outside the image after mapping
    EXPECT_EQ(c->hitAlphaAt(11, 1), 0x80);
    // Neither 256 nor -1 lets even the 0x80 pixel through.
    c->setHitOpacity(256);
    EXPECT_FALSE(c->acceptsMouseAt(11, 1));
    c->setHitOpacity(-1);
    EXPECT_FALSE(c->acceptsMouseAt(11, 1));

    // A separate hit-test image decides instead, and extends the bounds at the next commit.
    auto hit = bargb(8, 2);
    kelp::image::setPixel(static_cast<kelp::image::ImageBitmap*>(hit.get()), 6, 0, 0xFF000000u);
    c->setHitTestImage(hit);
    c->setHitOpacity(1);
    // Component (16,0) maps to hit-image pixel (6,0), the only one set there. The hit image takes
    // over at once, while the bounds wait for a commit.
    EXPECT_TRUE(c->acceptsMouseAt(16, 0));
    EXPECT_FALSE(c->acceptsMouseAt(11, 1));
    EXPECT_EQ(c->bounds(), (Rect{10, 0, 4, 4}));
    c->setImage(image);
    c->commitPendingChanges();
    // After the commit, the width grows to the hit image's 8 pixels while the height stays the
    // image's 4. The union is no longer exact.
    EXPECT_EQ(c->bounds(), (Rect{10, 0, 8, 4}));
    EXPECT_FALSE(c->exactRect());
}

TEST(ImageDrawComponentTest, CommitAppliesOnlyRealChanges) {
    auto c = componentWith(brgb(10, 10), Matrix4{});
    // Setting a value equal to the current one still marks it pending, but the commit finds no
    // real change and returns false.
    c->setOpacity(255);
    c->setMatrix(Matrix4{});
    EXPECT_NE(c->drawPendingMask(), 0u);
    EXPECT_FALSE(c->commitPendingChanges()); // nothing changed, nothing repainted
    EXPECT_EQ(c->drawPendingMask(), 0u);
    c->setOpacity(100);
    EXPECT_EQ(c->opacity(), 255); // pending until the commit
    EXPECT_TRUE(c->commitPendingChanges());
    EXPECT_EQ(c->opacity(), 100);
    c->setImage(c->image()); // the same image forces a repaint
    EXPECT_TRUE(c->commitPendingChanges());
}

std::shared_ptr<Image> patternImage(int32_t w, int32_t h) {
    auto image = kelp::image::newImageBRGB(w, h, 1, false);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            kelp::image::setPixelRgb(image.get(), x, y,
                                     uint32_t(0x010203 * (1 + x + 4 * y)) & 0xFFFFFFu);
        }
    }
    return image;
}

// Compares a.width * 3 bytes per row over a.height rows, so both images must be 24-bit and b at
// least as large as a.
bool samePixels(const Image& a, const Image& b) {
    for (int32_t y = 0; y < a.height; ++y) {
        if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), size_t(a.width) * 3) != 0) {
            return false;
        }
    }
    return true;
}

TEST(ImageDrawComponentTest, IdentityDrawCopiesExactlyWithAndWithoutDepth) {
    for (bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "with depth" : "without depth");
        auto source = patternImage(4, 4);
        std::shared_ptr<Image> target = kelp::image::newImageBRGB(4, 4, 1, false);
        // The canvas starts with no depth buffer; with depth testing on, paintSelf is expected to
        // give it one, as the last check shows.
        Canvas canvas(target, nullptr);
        auto c = componentWith(source, Matrix4{});
        c->setDepthTestEnabled(depth);
        c->commitPendingChanges();
        c->paintSelf(canvas);
        EXPECT_TRUE(samePixels(*source, *target));
        EXPECT_EQ(canvas.depth != nullptr, depth);
    }
}

TEST(ImageDrawComponentTest, NarrowDepthBufferDrawsNothing) {
    auto source = patternImage(4, 4);
    std::shared_ptr<Image> target = kelp::image::newImageBRGB(4, 4, 1, false);
    // The depth buffer is one column narrower than the 4-wide target, and the draw must leave the
    // target as blank as a fresh image.
    Canvas canvas(target, std::make_shared<kelp::gl::DepthBuffer>(3, 4));
    auto c = componentWith(source, Matrix4{});
    c->setDepthTestEnabled(true);
    c->commitPendingChanges();
    c->paintSelf(canvas);
    auto blank = kelp::image::newImageBRGB(4, 4, 1, false);
    EXPECT_TRUE(samePixels(*blank, *target));
}

TEST(ImageDrawComponentTest, DepthBufferIsClearedOncePerFrame) {
    std::shared_ptr<Image> target = kelp::image::newImageBRGB(8, 8, 1, false);
    Canvas canvas(target, std::make_shared<kelp::gl::DepthBuffer>(8, 8));
    auto first = componentWith(patternImage(4, 4), Matrix4{});
    first->setDepthTestEnabled(true);
    first->commitPendingChanges();
    auto second = componentWith(patternImage(4, 4), scaleTranslate(1, 1, 4, 4));
    second->setDepthTestEnabled(true);
    second->commitPendingChanges();

    // The first draw of a frame clears the whole depth buffer and sets depthCleared, so this value
    // at (7,7) is replaced by kFarDepth.
    canvas.depth->row(7)[7] = 5; // a stale value the first draw must clear
    first->paintSelf(canvas);
    EXPECT_TRUE(canvas.depthCleared);
    EXPECT_EQ(canvas.depth->row(7)[7], kelp::screen2d::kFarDepth);
    canvas.depth->row(7)[7] = 5; // left from earlier drawing of this frame: kept
    // The second component covers (4..7, 4..7). It stores depth at (6,6), while (0,7) lies outside
    // it and keeps the far value.
    second->paintSelf(canvas);
    EXPECT_NE(canvas.depth->row(6)[6], kelp::screen2d::kFarDepth); // drawn, depth stored
    EXPECT_EQ(canvas.depth->row(0)[7], kelp::screen2d::kFarDepth);
    // Resetting the flag starts a new frame, so the next draw clears the buffer again.
    canvas.depthCleared = false; // the next frame
    canvas.depth->row(0)[7] = 5;
    first->paintSelf(canvas);
    EXPECT_EQ(canvas.depth->row(0)[7], kelp::screen2d::kFarDepth);
}

} // namespace
