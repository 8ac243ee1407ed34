/*
 * Checks that geometry and visibility changes on a component report the areas needing repaint to
 * its root, in root coordinates and in order. RecordingRoot collects each report, and addVisible
 * adds a visible child with the given bounds and position. The cases cover direct setters, pending
 * changes applied by one commit, the paint extent of unclipped children, clipping by parents, and
 * reports dropped under opaque content in front. Every case builds a fresh root and clears the
 * reports left by setup, so only the change under test is checked.
 */
#include "compotest.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using compotest::addVisible;
using compotest::RecordingRoot;
using kelp::imagecompo::Component;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One direct-change case: a label for the trace, the change applied to the child, and the reports
// the root must receive, in order.
struct GeometryCase {
    const char* name;
    std::function<void(Component&)> change;
    std::vector<Rect> reports; // in the root's coordinates
};

// A visible child with bounds {0, 0, 10, 10} at (0, 0) under a recording root; each case changes
// it once.
TEST(InvalidationTest, DirectChangesReportTheAreasTheyTouch) {
    // Old and new areas that overlap are reported as their union: moving to x 5 spans 0 to 15,
    // giving {0, 0, 15, 10}. Areas that only share an edge, as at x 10, or lie apart are reported
    // separately, old first. Setting the same value still reports once, while showing a shown
    // child or changing z reports nothing.
    const GeometryCase cases[] = {
        {"move overlapping", [](Component& c) { c.setPosition(5, 0); }, {{0, 0, 15, 10}}},
        {"move apart",
         [](Component& c) { c.setPosition(50, 0); },
         {{0, 0, 10, 10}, {50, 0, 10, 10}}},
        {"move touching",
         [](Component& c) { c.setPosition(10, 0); },
         {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"same position", [](Component& c) { c.setPosition(0, 0); }, {{0, 0, 10, 10}}},
        {"show shown", [](Component& c) { c.setVisible(true); }, {}},
        {"hide", [](Component& c) { c.setVisible(false); }, {{0, 0, 10, 10}}},
        {"hide hidden",
         [](Component& c) {
             // Only the first hide reports; the second finds the child already hidden.
             c.setVisible(false);
             c.setVisible(false);
         },
         {{0, 0, 10, 10}}},
        {"grow bounds",
         [](Component& c) {
             // Width 20 and height 5 united with the old 10 by 10 give {0, 0, 20, 10}.
             c.setBounds(Rect{0, 0, 20, 5});
         },
         {{0, 0, 20, 10}}},
        {"bounds apart",
         [](Component& c) {
             c.setBounds(Rect{30, 0, 5, 5});
         },
         {{0, 0, 10, 10}, {30, 0, 5, 5}}},
        {"same bounds",
         [](Component& c) {
             c.setBounds(Rect{0, 0, 10, 10});
         },
         {{0, 0, 10, 10}}},
        {"empty bounds",
         [](Component& c) {
             // A zero-width area adds nothing, so only the old area is reported.
             c.setBounds(Rect{0, 0, 0, 10});
         },
         {{0, 0, 10, 10}}},
        // Enlarging moves first (at the old size), then resizes.
        {"enlarge and move",
         [](Component& c) { c.setSizeAndPosition(20, 20, 100, 0); },
         {{0, 0, 10, 10}, {100, 0, 10, 10}, {100, 0, 20, 20}}},
        // Shrinking (or keeping the area) resizes first, then moves at the new size.
        {"shrink and move",
         [](Component& c) { c.setSizeAndPosition(5, 5, 100, 0); },
         {{0, 0, 10, 10}, {0, 0, 5, 5}, {100, 0, 5, 5}}},
        {"same area",
         [](Component& c) { c.setSizeAndPosition(5, 20, 100, 0); },
         {{0, 0, 10, 20}, {0, 0, 5, 20}, {100, 0, 5, 20}}},
        {"hide children (clipped)",
         [](Component& c) { c.setChildrenVisible(false); },
         {{0, 0, 10, 10}}},
        {"z change", [](Component& c) { c.setZ(3); }, {}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root and child per case keep earlier changes out of the result.
        RecordingRoot root;
        Component* child = addVisible(root, Rect{0, 0, 10, 10});
        // Clears what adding the child reported, so only the change itself is checked.
        root.reports.clear();
        c.change(*child);
        EXPECT_THAT(root.reports, ElementsAreArray(c.reports));
    }
}

TEST(InvalidationTest, HiddenOrDetachedComponentsReportNothing) {
    RecordingRoot root;
    // A component with no parent has no root to report to, even while it is visible.
    Ref<Component> loose = makeComponent<Component>();
    loose->setVisible(true);
    loose->setBounds(Rect{0, 0, 10, 10});
    loose->setPosition(4, 4);
    Component* hidden = addVisible(root, Rect{0, 0, 10, 10});
    hidden->setVisible(false);
    // The hide's own report is cleared, so the check covers only the changes made while hidden.
    root.reports.clear();
    hidden->setPosition(20, 20);
    hidden->setBounds(Rect{0, 0, 30, 30});
    hidden->repaint();
    hidden->invalidate();
    EXPECT_THAT(root.reports, IsEmpty());
}

TEST(InvalidationTest, ExtentOfUnclippedChildrenIsPartOfTheParentsArea) {
    RecordingRoot root;
    Component* parent = addVisible(root, Rect{0, 0, 10, 10}, 100, 100);
    parent->setClipChildren(false);
    Component* child = addVisible(*parent, Rect{0, 0, 5, 5}, 20, -10);
    addVisible(*parent, Rect{0, 0, 0, 0}, 500, 500); // an empty extent drops out
    // The child at (20, -10) adds {20, -10, 5, 5} to the parent's {0, 0, 10, 10}, giving {0, -10,
    // 25, 20}; the zero-size child at (500, 500) is left out.
    EXPECT_EQ(parent->paintExtent(), (Rect{0, -10, 25, 20}));
    child->setVisible(false);
    // Hiding that child, or all the children, shrinks the extent back to the parent's own bounds.
    EXPECT_EQ(parent->paintExtent(), (Rect{0, 0, 10, 10}));
    child->setVisible(true);
    parent->setChildrenVisible(false);
    EXPECT_EQ(parent->paintExtent(), (Rect{0, 0, 10, 10}));
    parent->setChildrenVisible(true);
    root.reports.clear();
    // Moving the parent reports its children's area too (old and new, which do not overlap).
    parent->setPosition(100, 150);
    // The extent moves with the parent: y runs from 90 to 110 at (100, 100) and from 140 to 160 at
    // (100, 150). The two areas are apart, so they are reported separately.
    EXPECT_THAT(root.reports, ElementsAre(Rect{100, 90, 25, 20}, Rect{100, 140, 25, 20}));
    // Hiding the children reports their area while they are still shown.
    root.reports.clear();
    parent->setChildrenVisible(false);
    EXPECT_THAT(root.reports, ElementsAre(Rect{100, 140, 25, 20}));
    root.reports.clear();
    parent->setChildrenVisible(true);
    EXPECT_THAT(root.reports, ElementsAre(Rect{100, 140, 25, 20}));

    Component* hiddenParent = addVisible(root, Rect{0, 0, 10, 10});
    hiddenParent->setVisible(false);
    // A hidden component's extent is the empty Rect.
    EXPECT_EQ(hiddenParent->paintExtent(), Rect{});
}

// result is what commitPendingChanges must return, and visibleAfter the visibility once the commit
// is done.
struct PendingCase {
    const char* name;
    std::function<void(Component&)> record;
    bool result;
    std::vector<Rect> reports;
    bool visibleAfter;
};

TEST(InvalidationTest, CommittedPendingChangesReportOnceAndSayWhetherOwnAreaChanged) {
    // Pending values equal to the current ones report nothing and return false. Only the cases
    // that set new bounds or hide children expect true; moves and a plain hide expect false yet
    // still report. In "move and bounds" the new area {0, 5, 10, 20} unites with {0, 0, 10, 10}
    // into {0, 0, 10, 25}.
    const PendingCase cases[] = {
        {"nothing pending", [](Component&) {}, false, {}, true},
        {"all equal",
         [](Component& c) {
             c.setPendingPosition(0, 0);
             c.setPendingBounds(Rect{0, 0, 10, 10});
             c.setPendingVisible(true);
             c.setPendingChildrenVisible(true);
         },
         false,
         {},
         true},
        {"hide", [](Component& c) { c.setPendingVisible(false); }, false, {{0, 0, 10, 10}}, false},
        {"bounds",
         [](Component& c) {
             c.setPendingBounds(Rect{0, 0, 20, 10});
         },
         true,
         {{0, 0, 20, 10}},
         true},
        {"bounds apart",
         [](Component& c) {
             c.setPendingBounds(Rect{40, 0, 5, 5});
         },
         true,
         {{0, 0, 10, 10}, {40, 0, 5, 5}},
         true},
        {"move", [](Component& c) { c.setPendingX(5); }, false, {{0, 0, 15, 10}}, true},
        {"move apart",
         [](Component& c) { c.setPendingPosition(50, 60); },
         false,
         {{0, 0, 10, 10}, {50, 60, 10, 10}},
         true},
        {"move and bounds",
         [](Component& c) {
             c.setPendingY(5);
             c.setPendingBounds(Rect{0, 0, 10, 20});
         },
         true,
         {{0, 0, 10, 25}},
         true},
        {"hide with new bounds",
         [](Component& c) {
             // The hide and the new bounds are reported as one area, the union of old and new
             // bounds, even though the child ends hidden.
             c.setPendingVisible(false);
             c.setPendingBounds(Rect{0, 0, 30, 10});
         },
         true,
         {{0, 0, 30, 10}},
         false},
        {"hide children",
         [](Component& c) { c.setPendingChildrenVisible(false); },
         true,
         {{0, 0, 10, 10}},
         true},
    };
    for (const PendingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRoot root;
        Component* child = addVisible(root, Rect{0, 0, 10, 10});
        root.reports.clear();
        c.record(*child);
        EXPECT_EQ(child->commitPendingChanges(), c.result);
        EXPECT_THAT(root.reports, ElementsAreArray(c.reports));
        EXPECT_EQ(child->isVisible(), c.visibleAfter);
        // Every commit, whatever it changed, leaves no pending flag behind.
        EXPECT_EQ(child->pendingMask(), 0);
    }
}

// Records, for each report, whether the reporting child was visible at that moment.
class VisibilityWatchingRoot : public RecordingRoot {
public:
    // Reads visibility before passing the report on, so each flag reflects the moment of its
    // report.
    void childInvalidated(const Rect& rect, Component* child) override {
        visibleAtReport.push_back(child->isVisible());
        RecordingRoot::childInvalidated(rect, child);
    }
    std::vector<bool> visibleAtReport;
};

TEST(InvalidationTest, PendingShowAndHideReportWhileTheComponentIsVisible) {
    VisibilityWatchingRoot root;
    Component* child = addVisible(root, Rect{0, 0, 10, 10});
    root.reports.clear();
    child->setPendingVisible(false);
    child->setPendingPosition(40, 0);
    // Hiding and moving together report the old area and the new one at x 40, and both reports are
    // made while the child is still visible.
    EXPECT_FALSE(child->commitPendingChanges());
    EXPECT_THAT(root.reports, ElementsAre(Rect{0, 0, 10, 10}, Rect{40, 0, 10, 10}));
    child->setPendingVisible(true);
    child->setPendingBounds(Rect{0, 0, 5, 5});
    // Showing with new bounds reports the 5 by 5 area at x 40 once the child is visible again.
    EXPECT_TRUE(child->commitPendingChanges());
    EXPECT_THAT(root.reports.back(), (Rect{40, 0, 5, 5}));
    EXPECT_THAT(root.visibleAtReport, ::testing::Each(true));
}

// reaches says whether the changing child's repaint must arrive at the root.
struct CoverCase {
    const char* name;
    std::function<void(Component& front)> arrange;
    bool reaches;
};

// A child of {10, 10, 20, 20} in the root changes; a sibling of {0, 0, 50, 50} lies in front of
// it unless the case says otherwise.
TEST(InvalidationTest, OpaqueContentInFrontDropsReports) {
    const CoverCase cases[] = {
        {"opaque in front", [](Component& f) { f.setOpaque(true); }, false},
        {"translucent in front", [](Component&) {}, true},
        {"opaque but hidden",
         [](Component& f) {
             f.setOpaque(true);
             f.setVisible(false);
         },
         true},
        {"opaque behind",
         [](Component& f) {
             f.setOpaque(true);
             f.setZ(10);
         },
         true},
        {"opaque, partly covering",
         [](Component& f) {
             f.setOpaque(true);
             // A width of 25 covers x 0 to 25 but not 25 to 30, so the report still arrives whole.
             f.setBounds(Rect{0, 0, 25, 50});
         },
         true},
        {"opaque grandchild of the front sibling",
         [](Component& f) {
             addVisible(f, Rect{0, 0, 40, 40})->setOpaque(true);
         },
         false},
        {"opaque grandchild with its children hidden",
         [](Component& f) {
             addVisible(f, Rect{0, 0, 40, 40})->setOpaque(true);
             f.setChildrenVisible(false);
         },
         true},
        {"opaque grandchild sticking out of a clipping front sibling",
         [](Component& f) {
             f.setBounds(Rect{0, 0, 15, 15});
             // The 15 by 15 front sibling clips its 40 by 40 grandchild to 15 by 15, which no
             // longer covers the change.
             addVisible(f, Rect{0, 0, 40, 40})->setOpaque(true);
         },
         true},
        {"opaque grandchild outside an unclipped front sibling",
         [](Component& f) {
             f.setBounds(Rect{0, 0, 15, 15});
             // Without clipping, the grandchild's full 40 by 40 covers 10 to 30, so the report is
             // dropped.
             f.setClipChildren(false);
             addVisible(f, Rect{0, 0, 40, 40})->setOpaque(true);
         },
         false},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRoot root;
        // The changing child covers {10, 10, 20, 20} at z 5, and the front sibling at z 0 lies in
        // front of it; moving that sibling to z 10 puts it behind. The report is dropped only when
        // opaque content in front covers 10 to 30 on both axes.
        Component* changing = addVisible(root, Rect{0, 0, 20, 20}, 10, 10, 5);
        Component* front = addVisible(root, Rect{0, 0, 50, 50}, 0, 0, 0);
        c.arrange(*front);
        root.reports.clear();
        changing->repaint();
        EXPECT_EQ(root.reports.size(), c.reaches ? 1u : 0u);
        if (c.reaches) {
            EXPECT_EQ(root.reports.front(), (Rect{10, 10, 20, 20}));
        }
    }
}

TEST(InvalidationTest, ClippingParentsCutReportsAndHiddenChildrenDropThem) {
    RecordingRoot root;
    Component* parent = addVisible(root, Rect{0, 0, 10, 10}, 100, 0);
    Component* child = addVisible(*parent, Rect{0, 0, 10, 10}, 5, 5);
    root.reports.clear();
    child->repaint();
    // The child's area {105, 5, 10, 10} in root coordinates is cut to the parent's {100, 0, 10,
    // 10}, leaving {105, 5, 5, 5}.
    EXPECT_THAT(root.reports, ElementsAre(Rect{105, 5, 5, 5}));

    parent->setClipChildren(false);
    root.reports.clear();
    child->repaint();
    EXPECT_THAT(root.reports, ElementsAre(Rect{105, 5, 10, 10}));

    parent->setClipChildren(true);
    child->setPosition(20, 0); // wholly outside: the report becomes empty
    root.reports.clear();
    child->repaint();
    EXPECT_THAT(root.reports, IsEmpty());

    child->setPosition(0, 0);
    parent->setChildrenVisible(false);
    root.reports.clear();
    child->repaint();
    child->setPosition(2, 2);
    // With the children hidden, neither the repaint nor the move is reported.
    EXPECT_THAT(root.reports, IsEmpty());
}

TEST(InvalidationTest, RepaintKeepsToTheBoundsAndSkipsWhatOwnChildrenCover) {
    RecordingRoot root;
    Component* c = addVisible(root, Rect{0, 0, 20, 20}, 10, 10);
    root.reports.clear();
    c->repaint(Rect{-5, 15, 10, 10});
    // Clipped to the 20 by 20 bounds the area is {0, 15, 5, 5}, which position (10, 10) puts at
    // {10, 25, 5, 5}. The next area, {30, 0, 5, 5}, lies wholly outside and reports nothing.
    EXPECT_THAT(root.reports, ElementsAre(Rect{10, 25, 5, 5}));
    root.reports.clear();
    c->repaint(Rect{30, 0, 5, 5});
    EXPECT_THAT(root.reports, IsEmpty());

    addVisible(*c, Rect{0, 0, 10, 10})->setOpaque(true);
    root.reports.clear();
    c->repaint(Rect{2, 2, 5, 5});   // under the opaque child
    c->repaint(Rect{5, 5, 10, 10}); // partly outside it
    // Only the partly uncovered area is reported, whole rather than trimmed to the uncovered part.
    EXPECT_THAT(root.reports, ElementsAre(Rect{15, 15, 10, 10}));
}

} // namespace
