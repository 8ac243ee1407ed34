/*
 * Tests painting of a component tree and the mapping of points and offsets between its components.
 * Most painting tests build a tree of LoggingComponent objects that share one name log. The log
 * shows which components drew for a given clip, and in what order. findOpaqueCover is checked on
 * its own to show which opaque component a paint starts from. Other tests record the clip and
 * origin passed to paintSelf, cover unclipped children and a container that never walks its
 * children, and check resetDepthUnder. Mapping goes through HalvingComponent, whose child-space
 * hooks halve points and fail for negative ones.
 */
#include "compotest.h"
#include "imagemodel/image.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using compotest::addVisible;
using compotest::LoggingComponent;
using kelp::imagecompo::Component;
using kelp::imagecompo::MappedPoint;
using kelp::imagecompo::Point;
using kelp::screen2d::Canvas;
using ::testing::ElementsAre;

// Wraps a new w x h BRGB image in a shared_ptr, which takes ownership of it, so a Canvas can share
// it.
std::shared_ptr<kelp::image::Image> makeTarget(int32_t w, int32_t h) {
    return std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(w, h, 4, false));
}

// A root with a back child, an opaque full-area cover (with a child of its own) and a front child.
struct CoverScene {
    // Declared before root because members are built in declaration order, and root is constructed
    // with this log's address.
    std::vector<std::string> painted;
    LoggingComponent root{"root", &painted};
    LoggingComponent* cover;

    CoverScene() {
        root.setVisible(true);
        root.setBounds(Rect{0, 0, 100, 100});
        LoggingComponent* back =
            addVisible<LoggingComponent>(root, Rect{0, 0, 30, 30}, 0, 0, 10, "back", &painted);
        addVisible<LoggingComponent>(*back, Rect{0, 0, 5, 5}, 0, 0, 0, "backKid", &painted);
        addVisible<LoggingComponent>(root, Rect{0, 0, 30, 30}, 0, 0, 10, "backLeaf", &painted);
        // Covers columns 0..79 over the full height; kept so the cover tests can compare against
        // it.
        cover = addVisible<LoggingComponent>(root, Rect{0, 0, 80, 100}, 0, 0, 5, "cover", &painted);
        cover->setOpaque(true);
        addVisible<LoggingComponent>(*cover, Rect{0, 0, 10, 10}, 0, 0, 0, "coverKid", &painted);
        // Placed at (60, 60), which lies inside the cover's columns, so it is drawn after the
        // cover and is never culled by it.
        addVisible<LoggingComponent>(root, Rect{0, 0, 10, 10}, 60, 60, 0, "front", &painted);
    }
};

TEST(PaintTest, PaintingStartsAtTheOpaqueComponentThatCoversTheArea) {
    struct Case {
        Rect clip;
        std::vector<std::string> painted;
    };
    const Case cases[] = {
        // Covered by the opaque component: nothing behind it is drawn, the root included.
        {{0, 0, 80, 100}, {"cover", "coverKid", "front"}},
        {{20, 20, 10, 10}, {"cover"}}, // the others lie outside the clip
        // Sticking out of the cover: everything under the clip, back to front.
        {{70, 0, 20, 10}, {"root", "cover"}},
        {{0, 0, 100, 100}, {"root", "back", "backKid", "backLeaf", "cover", "coverKid", "front"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.clip));
        // A fresh scene per case, so the log holds only this case's paints.
        CoverScene scene;
        auto target = makeTarget(100, 100);
        target->setClipRect(c.clip);
        Canvas canvas(target, nullptr);
        scene.root.paintVisible(canvas);
        EXPECT_THAT(scene.painted, ::testing::ElementsAreArray(c.painted));
        // Painting must hand back the target with the clip and origin it had before, whatever it
        // narrowed or shifted on the way.
        EXPECT_EQ(target->clipRect(), c.clip);
        EXPECT_EQ(target->originX, 0);
        EXPECT_EQ(target->originY, 0);
    }
}

TEST(PaintTest, FindOpaqueCoverTakesTheFrontmostDeepestCover) {
    CoverScene scene;
    // Placed at (10, 10) inside the cover at (0, 0), so it covers root columns and rows 10..29.
    Component* inner = addVisible(*scene.cover, Rect{0, 0, 20, 20}, 10, 10);
    inner->setOpaque(true);
    struct Case {
        Rect target;
        const Component* expected;
    };
    const Case cases[] = {
        {{12, 12, 5, 5}, inner}, // the descendant before its ancestor
        {{0, 0, 50, 50}, scene.cover}, {{0, 0, 81, 10}, nullptr}, // one column beyond the cover
        {{60, 60, 5, 5}, scene.cover},                            // the front child is not opaque
        {{0, 0, 0, 0}, scene.cover}, // an empty target inside counts as covered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.target));
        EXPECT_EQ(scene.root.findOpaqueCover(c.target, scene.root.bounds()), c.expected);
    }
    // With an empty rectangle as the second argument instead of the root's bounds, no cover is
    // found even where the cover lies.
    EXPECT_EQ(scene.root.findOpaqueCover(Rect{0, 0, 5, 5}, Rect{}), nullptr);
    // Hiding the cover's children leaves inner unreachable, so the cover itself is taken.
    scene.cover->setChildrenVisible(false);
    EXPECT_EQ(scene.root.findOpaqueCover(Rect{12, 12, 5, 5}, scene.root.bounds()), scene.cover);
    scene.cover->setVisible(false);
    EXPECT_EQ(scene.root.findOpaqueCover(Rect{12, 12, 5, 5}, scene.root.bounds()), nullptr);
    // A clipping parent limits where its children may cover.
    Component* clipper = addVisible(scene.root, Rect{0, 0, 10, 10}, 0, 0, -1);
    addVisible(*clipper, Rect{0, 0, 50, 50})->setOpaque(true);
    EXPECT_EQ(scene.root.findOpaqueCover(Rect{0, 0, 20, 20}, scene.root.bounds()), nullptr);
    clipper->setClipChildren(false);
    // Once the parent stops clipping, the child's full 50 x 50 counts and covers the target.
    EXPECT_EQ(scene.root.findOpaqueCover(Rect{0, 0, 20, 20}, scene.root.bounds()),
              clipper->children().front().get());
}

// Records the clip and origin it is painted with.
class ClipRecorder : public Component {
public:
    // Reads clip and origin off the canvas at the moment of the call, one entry per paint.
    void paintSelf(Canvas& canvas) override {
        clips.push_back(canvas.clip());
        origins.push_back(Point{canvas.originX(), canvas.originY()});
    }
    std::vector<Rect> clips;
    std::vector<Point> origins;
};

TEST(PaintTest, PaintSelfGetsTheVisiblePartOfItsBoundsAndItsOwnOrigin) {
    Component root;
    root.setVisible(true);
    root.setBounds(Rect{0, 0, 100, 100});
    Component* parent = addVisible(root, Rect{0, 0, 50, 50}, 10, 20);
    ClipRecorder* child = addVisible<ClipRecorder>(*parent, Rect{-5, -5, 100, 10}, 30, 5);
    auto target = makeTarget(100, 100);
    Canvas canvas(target, nullptr);
    root.paintVisible(canvas);
    // Bounds at (10 + 30 - 5, 20 + 5 - 5), cut by the parent at x = 60.
    EXPECT_THAT(child->clips, ElementsAre(Rect{35, 20, 25, 10}));
    // The origin is the sum of positions down the chain (10 + 30, 20 + 5); the bounds' negative
    // corner only moves the clip.
    EXPECT_THAT(child->origins, ElementsAre(Point{40, 25}));
}

TEST(PaintTest, UnclippedChildrenPaintOutsideAnInvisibleParentArea) {
    std::vector<std::string> painted;
    LoggingComponent root("root", &painted);
    root.setVisible(true);
    root.setBounds(Rect{0, 0, 100, 100});
    LoggingComponent* parent =
        addVisible<LoggingComponent>(root, Rect{0, 0, 10, 10}, 0, 0, 0, "parent", &painted);
    // The child sits at (50, 50) in a 10 x 10 parent, so its area lies entirely outside its
    // parent's.
    addVisible<LoggingComponent>(*parent, Rect{0, 0, 10, 10}, 50, 50, 0, "child", &painted);
    auto target = makeTarget(100, 100);
    target->setClipRect(Rect{50, 50, 10, 10});
    Canvas canvas(target, nullptr);

    root.paintVisible(canvas);
    // The parent's area 0..9 misses the clip 50..59, so neither it nor its clipped child draws.
    EXPECT_THAT(painted, ElementsAre("root")); // clipped away with its parent
    painted.clear();
    parent->setClipChildren(false);
    root.paintVisible(canvas);
    // The parent still does not draw, since its own area is outside the clip; only its unclipped
    // child does.
    EXPECT_THAT(painted, ElementsAre("root", "child"));
}

// A container that paints itself but never walks its children, as a component that caches its
// children's picture would: a painting start inside it is never reached by the walk.
class ChildHidingContainer : public LoggingComponent {
public:
    using LoggingComponent::LoggingComponent;
    // While the marker names a component the call belongs to a search for the start, and it draws
    // nothing. Otherwise it draws only itself, so no child is ever reached.
    void paintTree(Canvas& canvas, Component** marker) override {
        if (marker != nullptr && *marker != nullptr) {
            return;
        }
        paintSelf(canvas);
    }
};

TEST(PaintTest, AnAreaWhoseStartIsNeverReachedIsPaintedWhole) {
    std::vector<std::string> painted;
    LoggingComponent root("root", &painted);
    root.setVisible(true);
    root.setBounds(Rect{0, 0, 100, 100});
    ChildHidingContainer* container = addVisible<ChildHidingContainer>(
        root, Rect{0, 0, 100, 100}, 0, 0, 0, "container", &painted);
    // The clip {10, 10, 10, 10} lies inside this child's 50 x 50, so the child would be the
    // painting start. It is never drawn because its container does not walk it.
    addVisible<LoggingComponent>(*container, Rect{0, 0, 50, 50}, 0, 0, 0, "opaque", &painted)
        ->setOpaque(true);
    auto target = makeTarget(100, 100);
    target->setClipRect(Rect{10, 10, 10, 10});
    Canvas canvas(target, nullptr);
    root.paintVisible(canvas);
    // Two walks looking for the start paint nothing; the area is then painted from the root.
    EXPECT_THAT(painted, ElementsAre("root", "container"));
}

TEST(PaintTest, ResetDepthUnderClearsOnlyAHeldBufferUnderTheClipOfAnOpaqueComponent) {
    auto target = makeTarget(20, 10);
    target->setClipRect(Rect{2, 3, 4, 5});
    Canvas canvas(target, nullptr);
    Component c;
    c.setOpaque(true);
    // No depth buffer exists yet, and resetting does not create one.
    c.resetDepthUnder(canvas);
    EXPECT_FALSE(canvas.depth); // never made here

    // Creates the buffer at the target's 20 x 10 size. The test then reads it as 200 entries in
    // rows of 20.
    canvas.depthBuffer();
    int32_t* entries = canvas.depth->pixels;
    std::fill(entries, entries + 200, 9);
    c.setOpaque(false);
    // A non-opaque component resets nothing.
    c.resetDepthUnder(canvas);
    EXPECT_EQ(std::count(entries, entries + 200, kelp::screen2d::kFarDepth), 0);
    c.setOpaque(true);
    c.resetDepthUnder(canvas);
    // The clip is 4 x 5 = 20 entries. (2, 3) is its top-left corner, (5, 7) its bottom-right, and
    // row 8 lies just below it.
    EXPECT_EQ(std::count(entries, entries + 200, kelp::screen2d::kFarDepth), 20);
    EXPECT_EQ(entries[3 * 20 + 2], kelp::screen2d::kFarDepth);
    EXPECT_EQ(entries[7 * 20 + 5], kelp::screen2d::kFarDepth);
    EXPECT_EQ(entries[8 * 20 + 5], 9);
}

// Maps its children's space by halving (and fails for negative points).
class HalvingComponent : public Component {
public:
    // Integer division truncates toward zero. A negative input still returns the halved point,
    // with ok false: (-2, 4) gives (-1, 2).
    MappedPoint mapToChildSpace(Point p) const override {
        if (p.x < 0 || p.y < 0) {
            return MappedPoint{Point{p.x / 2, p.y / 2}, false};
        }
        return MappedPoint{Point{p.x / 2, p.y / 2}, true};
    }
    MappedPoint mapFromChildSpace(Point p) const override {
        return MappedPoint{Point{p.x * 2, p.y * 2}, true};
    }
};

TEST(MappingTest, PointsMapDownThroughPositionsAndChildSpaceHooks) {
    Component root;
    HalvingComponent* halver = addVisible<HalvingComponent>(root, Rect{0, 0, 100, 100}, 10, 10);
    Component* inner = addVisible(*halver, Rect{0, 0, 10, 10}, 3, 4);
    Component* leaf = addVisible(*inner, Rect{0, 0, 5, 5}, 1, 1);

    // The root has no hook, so only the halver's position is subtracted: (30, 50) - (10, 10) =
    // (20, 40).
    const MappedPoint m = root.mapPointIntoChild(halver, Point{30, 50});
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(m.point, (Point{20, 40}));
    // The parent's hook applies first and then the child's position: (20, 40) / 2 = (10, 20),
    // minus (3, 4) gives (7, 16).
    EXPECT_EQ(halver->mapPointIntoChild(inner, Point{20, 40}).point, (Point{7, 16}));
    const MappedPoint failed = halver->mapPointIntoChild(inner, Point{-2, 4});
    EXPECT_FALSE(failed.ok);
    // After a failed hook the child's position is not subtracted.
    EXPECT_EQ(failed.point, (Point{-1, 2}));

    const MappedPoint deep = root.mapFromAncestor(leaf, Point{30, 50});
    EXPECT_TRUE(deep.ok);
    // (30, 50) becomes (20, 40) in the halver, (7, 16) in inner, and (6, 15) after subtracting
    // leaf's (1, 1).
    EXPECT_EQ(deep.point, (Point{6, 15}));
    const MappedPoint partly = root.mapFromAncestor(leaf, Point{0, 0});
    EXPECT_FALSE(partly.ok);
    // (0, 0) becomes (-10, -10), and halving that gives (-5, -5) with a failure, so the walk stops
    // there.
    EXPECT_EQ(partly.point, (Point{-5, -5})); // as far as it got: into the halver
    EXPECT_TRUE(root.mapFromAncestor(&root, Point{1, 2}).ok);
    EXPECT_FALSE(root.mapFromAncestor(nullptr, Point{1, 2}).ok);
    Component stranger;
    EXPECT_FALSE(root.mapFromAncestor(&stranger, Point{1, 2}).ok);
    EXPECT_FALSE(leaf->mapFromAncestor(halver, Point{1, 2}).ok); // not an ancestor of it
}

TEST(MappingTest, OffsetBetweenCountsPositionsOnlyAndOnlyWithinOneTree) {
    Component root;
    HalvingComponent* halver = addVisible<HalvingComponent>(root, Rect{0, 0, 100, 100}, 10, 10);
    Component* a = addVisible(*halver, Rect{0, 0, 10, 10}, 3, 4);
    Component* b = addVisible(root, Rect{0, 0, 10, 10}, 100, 200);
    int32_t dx = 1;
    int32_t dy = 1;
    // The halving hook is ignored: a sits at 10 + 3 = 13, 10 + 4 = 14 and b at (100, 200). The
    // difference is added to the existing dx and dy.
    EXPECT_TRUE(Component::offsetBetween(a, b, dx, dy));
    EXPECT_EQ(dx, 1 + 13 - 100);
    EXPECT_EQ(dy, 1 + 14 - 200);
    dx = dy = 0;
    EXPECT_TRUE(Component::offsetBetween(&root, a, dx, dy));
    // From the root to a: 0 - 13.
    EXPECT_EQ(dx, -13);
    Component otherRoot;
    Component* c = addVisible(otherRoot, Rect{0, 0, 1, 1}, 5, 5);
    dx = dy = 7;
    // Components in different trees give false and leave dx and dy untouched.
    EXPECT_FALSE(Component::offsetBetween(a, c, dx, dy));
    EXPECT_EQ(dx, 7);
    EXPECT_EQ(dy, 7);
    // A component to itself succeeds and adds zero.
    EXPECT_TRUE(Component::offsetBetween(c, c, dx, dy));
    EXPECT_EQ(dx, 7);
}

TEST(MappingTest, VisibleRectInSelfIsCutByClippingAncestors) {
    Component root;
    root.setVisible(true);
    root.setBounds(Rect{0, 0, 100, 100});
    Component* parent = addVisible(root, Rect{0, 0, 50, 50}, 80, 0);
    // In the parent it spans columns -10..29 and rows 45..54; the parent sits at root x = 80.
    Component* child = addVisible(*parent, Rect{-10, 0, 40, 10}, 0, 45);
    // Cut by the parent (rows 45..49) and by the root (columns up to 100 = 20 in the parent).
    EXPECT_EQ(child->visibleRectInSelf(), (Rect{0, 0, 20, 5}));
    parent->setClipChildren(false);
    // Without the parent's clip only the root's cut remains: parent columns below 20, so -10..19.
    // Rows 45..54 fit in the root.
    EXPECT_EQ(child->visibleRectInSelf(), (Rect{-10, 0, 30, 10}));
    parent->setChildrenVisible(false);
    // Hidden children give exactly the empty Rect, not merely an empty one.
    EXPECT_EQ(child->visibleRectInSelf(), Rect{});
    parent->setChildrenVisible(true);
    root.setVisible(false); // the root's own visibility counts
    EXPECT_EQ(child->visibleRectInSelf(), Rect{});
    root.setVisible(true);
    child->setPosition(0, 200);
    parent->setClipChildren(true);
    // At row 200 the child lies outside its clipping parent. Only emptiness is checked here, not
    // the exact value.
    EXPECT_TRUE(child->visibleRectInSelf().isEmpty());
    child->setVisible(false);
    EXPECT_EQ(child->visibleRectInSelf(), Rect{});
}

} // namespace
