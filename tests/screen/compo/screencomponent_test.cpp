/*
 * Tests ScreenComponent's list of dirty rectangles and the painting and flushing built on it.
 * Covered are the initial whole-screen entry, clipping to the screen, dropping and replacing
 * contained entries, the switch to the whole screen, merging, the calls made on flush, and the
 * depth reset. Fixture pairs a RecordingScreen with a ClipRecordingRoot whose paintSelf logs each
 * clip. settle paints and flushes the initial whole-screen entry and clears both logs, so a case
 * starts from an empty list.
 */
#include "compotest.h"
#include "imagemodel/image.h"
#include "screen/screencomponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using compotest::addVisible;
using compotest::RecordingScreen;
using kelp::imagecompo::Component;
using kelp::imagecompo::ScreenComponent;
using kelp::screen2d::Canvas;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A root that records the clip of every paint of its own content.
class ClipRecordingRoot : public ScreenComponent {
public:
    using ScreenComponent::mergeDirtyRects;
    using ScreenComponent::ScreenComponent;
    // Logs the clip of each paint, which shows which rectangle each paint covered.
    void paintSelf(Canvas& canvas) override { painted.push_back(canvas.clip()); }
    std::vector<Rect> painted;
};

struct Fixture {
    explicit Fixture(int32_t w = 640, int32_t h = 480)
        : screen(std::make_shared<RecordingScreen>(w, h)), root(screen) {
        root.setVisible(true);
    }
    // Paints and flushes the initial whole-screen rectangle away.
    void settle() {
        root.paintDirtyRects();
        root.flush();
        screen->calls.clear();
        root.painted.clear();
    }
    std::shared_ptr<RecordingScreen> screen;
    ClipRecordingRoot root;
};

TEST(ScreenComponentTest, ANewRootHasTheWholeScreenDirty) {
    Fixture f(640, 480);
    EXPECT_EQ(f.root.bounds(), (Rect{0, 0, 640, 480}));
    EXPECT_THAT(f.root.dirtyRects(), ElementsAre(Rect{0, 0, 640, 480}));
    EXPECT_EQ(f.root.dirtyArea(), 640 * 480);
    EXPECT_TRUE(f.root.isWholeScreenDirty());
    f.root.invalidateRect(Rect{5, 5, 10, 10});
    f.root.invalidateRect(Rect{-100, -100, 2000, 2000});
    // While the whole screen is dirty, smaller or larger rectangles change nothing.
    EXPECT_THAT(f.root.dirtyRects(), ElementsAre(Rect{0, 0, 640, 480}));
}

TEST(ScreenComponentTest, WithoutAScreenNothingIsEverDirty) {
    ClipRecordingRoot root(nullptr);
    root.setVisible(true);
    // A root without a screen has zero size, so every invalidation is cut away to nothing.
    EXPECT_EQ(root.screenWidth(), 0);
    EXPECT_THAT(root.dirtyRects(), IsEmpty());
    root.invalidateRect(Rect{0, 0, 10, 10});
    root.paintDirtyRects();
    root.flush();
    EXPECT_THAT(root.dirtyRects(), IsEmpty());
    EXPECT_THAT(root.painted, IsEmpty());
}

struct DirtyCase {
    const char* name;
    int32_t width, height;
    std::vector<Rect> added;
    std::vector<Rect> expected;
    int64_t area;
};

TEST(ScreenComponentTest, DirtyRectanglesAreClippedDroppedReplacedOrTurnedIntoTheWholeScreen) {
    const DirtyCase cases[] = {
        {"clipped to the screen", 640, 480, {{-10, -10, 20, 20}}, {{0, 0, 10, 10}}, 100},
        {"outside", 640, 480, {{640, 0, 5, 5}, {0, -5, 10, 5}, {3, 3, 0, 9}}, {}, 0},
        {"inside an entry",
         640,
         480,
         {{0, 0, 100, 100}, {10, 10, 5, 5}},
         {{0, 0, 100, 100}},
         10000},
        {"contains an entry",
         640,
         480,
         {{10, 10, 5, 5}, {0, 0, 100, 100}},
         {{0, 0, 100, 100}},
         10000},
        {"replaces only the first contained entry",
         640,
         480,
         {{0, 0, 10, 10}, {20, 20, 10, 10}, {0, 0, 50, 50}},
         {{0, 0, 50, 50}, {20, 20, 10, 10}},
         2600},
        {"overlapping area counted twice",
         100,
         100,
         {{0, 0, 100, 60}, {0, 40, 100, 60}},
         {{0, 0, 100, 100}},
         10000},
        {"exactly the screen's area stays",
         100,
         100,
         {{0, 0, 100, 50}, {0, 50, 100, 50}},
         {{0, 0, 100, 50}, {0, 50, 100, 50}},
         10000},
        {"far edges do not overflow",
         100,
         100,
         {{INT32_MAX - 5, 0, 10, 10}, {90, 90, INT32_MAX, 5}},
         {{90, 90, 10, 5}},
         50},
    };
    for (const DirtyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.width, c.height);
        // Without settle the new root's whole-screen entry would swallow every added rectangle.
        f.settle();
        for (const Rect& r : c.added) {
            f.root.invalidateRect(r);
        }
        EXPECT_THAT(f.root.dirtyRects(), ElementsAreArray(c.expected));
        // The area is the sum over entries, overlaps included. 2500 + 100 = 2600 in the replace
        // case. Two 6000 entries exceed 100 * 100 and turn into the whole screen, while 5000 +
        // 5000 is exactly 10000 and stays.
        EXPECT_EQ(f.root.dirtyArea(), c.area);
    }
}

TEST(ScreenComponentTest, The129thRectangleMakesTheWholeScreenDirty) {
    Fixture f(640, 480);
    f.settle();
    for (int32_t i = 0; i < 128; ++i) {
        // 2 x 2 squares 20 apart, at x up to 620 and y up to 60, so none overlap or contain
        // another.
        f.root.invalidateRect(Rect{(i % 32) * 20, (i / 32) * 20, 2, 2});
    }
    EXPECT_EQ(f.root.dirtyRects().size(), 128u);
    EXPECT_EQ(f.root.dirtyArea(), 128 * 4);
    // A 129th entry turns the list into the whole screen.
    f.root.invalidateRect(Rect{600, 400, 2, 2});
    EXPECT_TRUE(f.root.isWholeScreenDirty());
    EXPECT_EQ(f.root.dirtyArea(), 640 * 480);
}

struct MergeCase {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> merged;
};

TEST(ScreenComponentTest, OverlappingRectanglesMergeWhenItCostsNoExtraPainting) {
    const MergeCase cases[] = {
        {"overlap", {{0, 0, 10, 10}, {5, 0, 10, 10}}, {{0, 0, 15, 10}}},
        {"touching", {{0, 0, 100, 50}, {0, 50, 100, 50}}, {{0, 0, 100, 50}, {0, 50, 100, 50}}},
        {"union larger than both",
         {{0, 0, 10, 10}, {9, 9, 10, 10}},
         {{0, 0, 10, 10}, {9, 9, 10, 10}}},
        // The grown first entry meets the third one on the second pass.
        {"chain", {{0, 0, 10, 10}, {5, 0, 10, 10}, {12, 0, 10, 10}}, {{0, 0, 22, 10}}},
        // The best partner is the one with the smallest union; the grown entry is compared
        // with all others again.
        {"best partner",
         {{0, 0, 10, 10}, {0, 8, 10, 10}, {300, 300, 5, 5}, {0, 1, 10, 10}},
         {{0, 0, 10, 18}, {300, 300, 5, 5}}},
        // The grown second entry now overlaps the first one, which is removed with the order of
        // the others kept.
        {"earlier partner",
         {{10, 0, 2, 2}, {0, 0, 10, 10}, {200, 200, 4, 4}, {2, 2, 10, 10}},
         {{0, 0, 12, 12}, {200, 200, 4, 4}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(640, 480);
        f.settle();
        for (const Rect& r : c.added) {
            f.root.invalidateRect(r);
        }
        // In these cases an overlapping pair merges when its union is no larger than the two areas
        // summed. 15 x 10 = 150 against 200 merges; 19 x 19 = 361 against 200 does not. Touching
        // rects never overlap, so they never merge.
        f.root.mergeDirtyRects();
        EXPECT_THAT(f.root.dirtyRects(), ElementsAreArray(c.merged));
        int64_t area = 0;
        for (const Rect& r : f.root.dirtyRects()) {
            area += int64_t(r.width) * r.height;
        }
        // After merging, the stored area still equals the sum over the entries.
        EXPECT_EQ(f.root.dirtyArea(), area);
    }
}

TEST(ScreenComponentTest, RectanglesWithDifferentOpaqueCoversAreNotMerged) {
    Fixture f(640, 480);
    addVisible(f.root, Rect{0, 0, 10, 10})->setOpaque(true);
    f.settle();
    f.root.invalidateRect(Rect{0, 0, 10, 10}); // starts at the opaque child
    f.root.invalidateRect(Rect{5, 0, 10, 10}); // starts at the root
    f.root.mergeDirtyRects();
    // They overlap and their union 150 is under 200, yet they stay apart because they start
    // painting from different components.
    EXPECT_THAT(f.root.dirtyRects(), ElementsAre(Rect{0, 0, 10, 10}, Rect{5, 0, 10, 10}));
}

struct FlushCase {
    const char* name;
    std::vector<Rect> added;
    bool fullRedraw;
    bool partial;
    std::vector<std::string> calls;
};

TEST(ScreenComponentTest, FlushAnnouncesThePaintedRectanglesOrTheWholeScreen) {
    const FlushCase cases[] = {
        {"three rectangles",
         {{0, 0, 1, 1}, {10, 10, 2, 2}, {5, 5, 3, 3}},
         false,
         true,
         {"updateRect 0,0,1,1", "updateRect 10,10,2,2", "updateRect 5,5,3,3", "endUpdate"}},
        {"full redraw asked",
         {{0, 0, 1, 1}, {10, 10, 2, 2}},
         true,
         true,
         {"updateAll", "endUpdate"}},
        {"no partial updates", {{0, 0, 1, 1}}, false, false, {"updateAll", "endUpdate"}},
        {"whole screen", {{0, 0, 640, 480}}, false, true, {"updateAll", "endUpdate"}},
        {"nothing", {}, false, true, {}},
        // Nothing dirty: the back buffer is still current and is presented again.
        {"only a full redraw", {}, true, true, {"updateAll", "endUpdate"}},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(640, 480);
        f.settle();
        for (const Rect& r : c.added) {
            f.root.invalidateRect(r);
        }
        f.screen->fullRedraw = c.fullRedraw;
        f.screen->partial = c.partial;
        f.root.paintDirtyRects();
        f.root.flush();
        // Each rectangle is announced in list order, followed by endUpdate. A full redraw, no
        // partial updates or a whole-screen entry give updateAll instead, and nothing at all is
        // announced when nothing is dirty and no full redraw was asked.
        EXPECT_THAT(f.screen->calls, ElementsAreArray(c.calls));
        // Flush empties the list and its area.
        EXPECT_THAT(f.root.dirtyRects(), IsEmpty());
        EXPECT_EQ(f.root.dirtyArea(), 0);
    }
}

TEST(ScreenComponentTest, EachDirtyRectangleIsPaintedOnceUnderItsOwnClip) {
    Fixture f(64, 48);
    auto image = std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(64, 48, 4, false));
    image->setClipRect(Rect{1, 2, 3, 4});
    Canvas canvas(image, nullptr);
    f.screen->canvasPtr = &canvas;
    f.root.paintDirtyRects();
    // The target's own clip {1, 2, 3, 4} is replaced by each dirty rectangle, not intersected with
    // it.
    EXPECT_THAT(f.root.painted, ElementsAre(Rect{0, 0, 64, 48}));
    f.root.flush();
    f.root.painted.clear();

    f.root.invalidateRect(Rect{0, 0, 4, 4});
    f.root.invalidateRect(Rect{10, 10, 4, 4});
    f.root.paintDirtyRects();
    EXPECT_THAT(f.root.painted, ElementsAre(Rect{0, 0, 4, 4}, Rect{10, 10, 4, 4}));
    // The clip set on the image before painting is restored afterwards.
    EXPECT_EQ(image->clipRect(), (Rect{1, 2, 3, 4}));
    // Painting leaves the list for flush.
    EXPECT_EQ(f.root.dirtyRects().size(), 2u);

    f.screen->canvasPtr = nullptr;
    f.root.painted.clear();
    // Without a canvas from the screen, painting does nothing.
    f.root.paintDirtyRects();
    EXPECT_THAT(f.root.painted, IsEmpty());
}

TEST(ScreenComponentTest, DepthIsResetUnderEachDirtyRectangleOnceTheFrameHasClearedIt) {
    for (bool clearedThisFrame : {true, false}) {
        SCOPED_TRACE(clearedThisFrame);
        Fixture f(20, 10);
        auto image =
            std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(20, 10, 4, false));
        Canvas canvas(image, nullptr);
        f.screen->canvasPtr = &canvas;
        f.settle();
        // Same buffer the canvas made, or makes here, at the 20 x 10 size, read as 200 entries in
        // rows of 20.
        int32_t* depth = canvas.depthBuffer()->pixels;
        std::fill(depth, depth + 200, 5);
        canvas.depthCleared = clearedThisFrame;
        f.root.invalidateRect(Rect{2, 2, 3, 3});
        f.root.invalidateRect(Rect{10, 5, 20, 20});
        f.root.paintDirtyRects();
        const int64_t far = std::count(depth, depth + 200, kelp::screen2d::kFarDepth);
        // {2, 2, 3, 3} resets 9 entries. {10, 5, 20, 20} is cut to the screen as {10, 5, 10, 5}
        // and resets 50. When the frame has not cleared depth, nothing is reset.
        EXPECT_EQ(far, clearedThisFrame ? 9 + 50 : 0);
        EXPECT_EQ(depth[3 * 20 + 3], clearedThisFrame ? kelp::screen2d::kFarDepth : 5);
        // (3, 3) lies inside the first rectangle and (0, 0) outside both.
        EXPECT_EQ(depth[0], 5);
    }
}

} // namespace
