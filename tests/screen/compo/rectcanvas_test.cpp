/*
 * Tests Rect intersection, union and containment, DepthBuffer clearing and size limits, Canvas's
 * depth buffer and its clip and origin, and ImageClipScope. Most tests are tables of cases, with
 * several built around int32 edges to show that nothing overflows. depthAt, fillDepth and countFar
 * walk a DepthBuffer row by row through its byte pitch.
 */
#include "compotest.h"
#include "imagemodel/image.h"
#include "screen/canvas.h"
#include "screen/imageclipscope.h"

#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <new>

namespace {

using kelp::screen2d::Canvas;
using kelp::screen2d::clearDepthRect;
using kelp::screen2d::DepthBuffer;
using kelp::screen2d::ImageClipScope;
using kelp::screen2d::kFarDepth;

struct RectPairCase {
    Rect a;
    Rect b;
    bool intersects;
    Rect intersection;
    Rect unionRect;
};

TEST(RectTest, IntersectionUnionAndOverlapAreNeverNormalised) {
    const RectPairCase cases[] = {
        // Disjoint: the intersection keeps its negative width.
        {{0, 0, 10, 10}, {20, 0, 5, 5}, false, {20, 0, -10, 5}, {0, 0, 25, 10}},
        // Touching along an edge is no overlap.
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false, {10, 0, 0, 5}, {0, 0, 15, 10}},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, true, {2, 2, 3, 3}, {0, 0, 10, 10}},
        // An empty operand drops out of the union; two empties give the second one.
        {{0, 0, 0, 0}, {3, 4, 5, 6}, false, {3, 4, -3, -4}, {3, 4, 5, 6}},
        // The overlap test does not look at emptiness: this empty rect "overlaps".
        {{3, 4, 5, 6}, {7, 7, -2, 3}, true, {7, 7, -2, 3}, {3, 4, 5, 6}},
        {{1, 1, -5, 0}, {9, 9, 0, -3}, false, {9, 9, -13, -8}, {9, 9, 0, -3}},
        // Edges near the int32 limits do not overflow.
        {{INT32_MAX - 10, 0, 20, 10},
         {INT32_MAX - 5, 0, 20, 10},
         true,
         {INT32_MAX - 5, 0, 15, 10},
         {INT32_MAX - 10, 0, 25, 10}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {-10, -10, 5, 5},
         true,
         {-10, -10, 5, 5},
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    };
    for (const RectPairCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " " + ::testing::PrintToString(c.b));
        // Overlap is checked in both directions to show it is symmetric.
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
        // The raw intersection keeps whatever width comes out: {0, 0, 10, 10} with {20, 0, 5, 5}
        // runs from 20 to 10, a width of -10.
        EXPECT_EQ(Rect::makeIntersection(c.a, c.b), c.intersection);
        Rect u;
        // makeUnion writes its result into the first argument.
        Rect::makeUnion(u, c.a, c.b);
        EXPECT_EQ(u, c.unionRect);
    }
}

TEST(RectTest, ContainsRectAndPoint) {
    struct Case {
        Rect outer;
        Rect inner;
        bool contains;
    };
    const Case rects[] = {
        {{0, 0, 10, 10}, {9, 9, 1, 1}, true},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
        {{0, 0, 10, 10}, {5, 5, 6, 1}, false}, // one column out
        {{0, 0, 10, 10}, {-1, 0, 2, 2}, false},
        {{0, 0, 10, 10}, {4, 4, 0, 0}, true},   // an empty inner rect with its corner inside
        {{0, 0, 10, 10}, {4, 4, -1, 2}, true},  // nor is a negative width: its far edge is inside
        {{0, 0, 10, 10}, {4, 4, -5, 2}, false}, // ... unless that edge lies outside
        {{0, 0, 10, 10}, {10, 0, 0, 0}, false}, // the corner on the right edge is outside
        {{0, 0, 0, 10}, {0, 0, 0, 0}, false},   // an empty outer rect contains nothing
        {{5, 5, -3, 10}, {5, 5, 0, 0}, false},
        {{INT32_MAX - 4, 0, 4, 4}, {INT32_MAX - 1, 0, 1, 1}, true},
    };
    for (const Case& c : rects) {
        SCOPED_TRACE(::testing::PrintToString(c.outer) + " " + ::testing::PrintToString(c.inner));
        // Containment judges an inner rect by its corner and far edge, so empty or negative inner
        // rects can still be contained.
        EXPECT_EQ(c.outer.containsRect(c.inner), c.contains);
    }
    const Rect r{0, 0, 10, 10};
    EXPECT_TRUE(r.containsPoint(0, 0));
    EXPECT_TRUE(r.containsPoint(9, 9));
    EXPECT_FALSE(r.containsPoint(10, 5));
    EXPECT_FALSE(r.containsPoint(5, 10));
    EXPECT_FALSE(r.containsPoint(-1, 5));
    EXPECT_FALSE((Rect{0, 0, -3, 5}.containsPoint(0, 0)));
    // The far edge INT32_MAX - 1 + 5 does not fit in int32, yet the last column is still found
    // inside.
    EXPECT_TRUE((Rect{INT32_MAX - 1, 0, 5, 5}.containsPoint(INT32_MAX, 0)));
}

// Entry (x, y) of a depth buffer.
int32_t& depthAt(const DepthBuffer& d, int32_t x, int32_t y) {
    // The pitch counts bytes per row, so the row is reached through a byte pointer. ptrdiff_t
    // keeps y * pitch from overflowing int.
    return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(d.pixels) +
                                      ptrdiff_t(y) * d.pitch)[x];
}

void fillDepth(DepthBuffer& d, int32_t value) {
    for (int32_t y = 0; y < d.height; ++y) {
        for (int32_t x = 0; x < d.width; ++x) {
            depthAt(d, x, y) = value;
        }
    }
}

int32_t countFar(const DepthBuffer& d) {
    int32_t n = 0;
    for (int32_t y = 0; y < d.height; ++y) {
        for (int32_t x = 0; x < d.width; ++x) {
            n += depthAt(d, x, y) == kFarDepth ? 1 : 0;
        }
    }
    return n;
}

TEST(DepthBufferTest, ClearRectClipsToTheBuffer) {
    struct Case {
        Rect area;
        Rect cleared; // inside the 100 x 60 buffer
    };
    const Case cases[] = {
        {{-5, -5, 10, 10}, {0, 0, 5, 5}},
        {{90, 50, 100, 100}, {90, 50, 10, 10}},
        {{10, 20, 3, 4}, {10, 20, 3, 4}},
        {{100, 0, 5, 5}, {0, 0, 0, 0}},
        {{-10, 0, 10, 60}, {0, 0, 0, 0}},
        {{20, 20, -5, 5}, {0, 0, 0, 0}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 0, 0}},
        {{50, 30, INT32_MAX, INT32_MAX}, {50, 30, 50, 30}},
    };
    DepthBuffer d(100, 60);
    // 100 entries of 4 bytes each, so rows are packed with no padding.
    EXPECT_EQ(d.pitch, 400);
    EXPECT_EQ(d.pixels, d.block.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.area));
        // Refilled per case, so each case is checked against a clean 7.
        fillDepth(d, 7);
        clearDepthRect(d, c.area.x, c.area.y, c.area.width, c.area.height);
        for (int32_t y = 0; y < d.height; ++y) {
            for (int32_t x = 0; x < d.width; ++x) {
                // Every entry is checked, so a clear outside the expected area is caught too.
                ASSERT_EQ(depthAt(d, x, y), c.cleared.containsPoint(x, y) ? kFarDepth : 7)
                    << x << "," << y;
            }
        }
    }
    fillDepth(d, 3);
    d.clear();
    // clear() resets all 6000 entries.
    EXPECT_EQ(countFar(d), 100 * 60);
}

TEST(DepthBufferTest, BuffersOfFourGigabytesOrMoreCannotBeMade) {
    // Refused by the size rule before anything is allocated.
    EXPECT_THROW(DepthBuffer(32768, 32768), std::bad_alloc);
    EXPECT_THROW(DepthBuffer(65536, 16384), std::bad_alloc);
    EXPECT_THROW(DepthBuffer(-1, 10), std::bad_alloc);
    // A 0 x 0 buffer is allowed, and clearing it is harmless.
    DepthBuffer empty(0, 0);
    EXPECT_EQ(empty.width, 0);
    empty.clear();
}

std::shared_ptr<kelp::image::Image> makeCanvasTarget(int32_t w, int32_t h) {
    return std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(w, h, 4, false));
}

TEST(CanvasTest, DepthBufferIsMadeOnceAtTheTargetsSizeAndClearedOncePerFrame) {
    Canvas canvas(makeCanvasTarget(40, 30), nullptr);
    EXPECT_FALSE(canvas.depth);
    EXPECT_FALSE(canvas.depthCleared);
    // depthBuffer() makes the buffer on first use, at the target's size.
    const std::shared_ptr<DepthBuffer> first = canvas.depthBuffer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 40);
    EXPECT_EQ(first->height, 30);
    EXPECT_EQ(canvas.depthBuffer(), first);

    // A new (larger) target does not resize the held buffer.
    canvas.target = makeCanvasTarget(80, 60);
    // Further calls return the same buffer, so it stays 40 x 30.
    EXPECT_EQ(canvas.depthBuffer(), first);
    EXPECT_EQ(first->width, 40);

    fillDepth(*first, 1);
    // Clears only while depthCleared is false, and then sets the flag.
    canvas.clearDepthOnce();
    EXPECT_TRUE(canvas.depthCleared);
    EXPECT_EQ(countFar(*first), 40 * 30);
    fillDepth(*first, 1);
    canvas.clearDepthOnce(); // same frame: nothing
    EXPECT_EQ(countFar(*first), 0);
    canvas.depthCleared = false; // what the screen does at a flip
    canvas.clearDepthOnce();
    EXPECT_EQ(countFar(*first), 40 * 30);
}

TEST(CanvasTest, ClearDepthOnceMakesTheBufferWhenNeeded) {
    Canvas canvas(makeCanvasTarget(8, 4), nullptr);
    canvas.clearDepthOnce();
    ASSERT_TRUE(canvas.depth);
    // 8 x 4 = 32 entries, all reset.
    EXPECT_EQ(countFar(*canvas.depth), 32);
}

TEST(CanvasTest, WithoutTargetTheClipIsEmptyAndThereIsNoBuffer) {
    Canvas canvas(nullptr, nullptr);
    EXPECT_EQ(canvas.clip(), Rect{});
    EXPECT_EQ(canvas.originX(), 0);
    EXPECT_EQ(canvas.originY(), 0);
    // Without a target no buffer can be sized, yet clearDepthOnce still marks the frame as
    // cleared.
    EXPECT_FALSE(canvas.depthBuffer());
    canvas.clearDepthOnce();
    EXPECT_TRUE(canvas.depthCleared);

    auto given = std::make_shared<DepthBuffer>(2, 2);
    Canvas withBuffer(nullptr, given);
    // A buffer given at construction is returned even without a target.
    EXPECT_EQ(withBuffer.depthBuffer(), given);
}

TEST(CanvasTest, ClipAndOriginComeFromTheTarget) {
    auto target = makeCanvasTarget(50, 40);
    target->originX = 7;
    target->originY = -3;
    target->setClipRect(Rect{1, 2, 30, 20});
    Canvas canvas(target, nullptr);
    EXPECT_EQ(canvas.clip(), (Rect{1, 2, 30, 20}));
    EXPECT_EQ(canvas.originX(), 7);
    EXPECT_EQ(canvas.originY(), -3);
}

TEST(ImageClipScopeTest, NarrowsTheClipInDrawingCoordinatesAndRestoresIt) {
    struct Case {
        Rect clip;
        int32_t originX, originY;
        Rect area;
        Rect narrowed;
    };
    const Case cases[] = {
        // (95, 0) + origin 10 = 105 lies outside the clip.
        {{0, 0, 100, 100}, 10, 0, {95, 0, 20, 20}, {0, 0, 0, 0}},
        {{0, 0, 100, 100}, 10, 0, {85, 0, 20, 20}, {95, 0, 5, 20}},
        {{10, 10, 50, 50}, 0, 0, {0, 0, 20, 30}, {10, 10, 10, 20}},
        {{10, 10, 50, 50}, -5, -5, {0, 0, 100, 100}, {10, 10, 50, 50}},
        {{0, 0, 100, 100}, 0, 0, {20, 20, -5, 10}, {0, 0, 0, 0}},
        {{0, 0, 100, 100}, 0, 0, {INT32_MAX - 1, 0, INT32_MAX, 5}, {0, 0, 0, 0}},
        {{0, 0, 100, 100}, 50, 0, {INT32_MIN, 0, INT32_MAX, 5}, {0, 0, 49, 5}},
    };
    auto image = makeCanvasTarget(200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.area));
        image->setClipRect(c.clip);
        image->originX = c.originX;
        image->originY = c.originY;
        {
            // The area is shifted by the origin into image space and intersected with the clip. A
            // result with no area becomes {0, 0, 0, 0}.
            ImageClipScope scope(*image, c.area.x, c.area.y, c.area.width, c.area.height);
            EXPECT_EQ(image->clipRect(), c.narrowed);
        }
        // The clip is restored when the scope ends.
        EXPECT_EQ(image->clipRect(), c.clip);
    }
}

} // namespace
