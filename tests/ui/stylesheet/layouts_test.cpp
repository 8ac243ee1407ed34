/*
 * Places child boxes with the flow, grid and overlay layouts, then checks each child's position
 * and size and the preferred sizes the layouts report. Each test builds a container under a fixed
 * 1000 x 1000 root, adds children with fixed own sizes, sets the container's size to run the
 * layout, and reads the placements back. Table-driven tests rebuild the container for each case
 * and clear the recorded children first, so indices 0, 1 and 2 always refer to the current case.
 * The cases also pin down what the constructor arguments do: gaps, direction, alignments and
 * single-line mode for the flow; counts, gaps and fill order for the grid.
 */
#include "ui/stylesheet/layouts.h"
#include "ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace uitest;
using kelp::rux::FlowLayout;
using kelp::rux::GridLayout;
using kelp::rux::Layout;
using kelp::rux::OverLayout;

// Fixture whose holder and children are shared state: container() must run before child(), and
// each new container() replaces holder while children keeps older boxes until cleared.
class LayoutsTest : public UiTest {
protected:
    // A container of the given content size with the layout.
    Box* container(std::shared_ptr<Layout> layout) {
        // Naming the box "container" lets a rule keyed on that name reach it, as the padding rule
        // in the absolute test does.
        holder = makeComponent<Box>(&root, "container", "");
        holder->setLayout(std::move(layout));
        return holder.get();
    }
    // Adds a box under the current holder with the given own size and optional class, which
    // addRule selectors match; it is recorded in children in creation order for indexed checks.
    Box* child(Size size, const std::string& cls = "") {
        auto c = makeComponent<Box>(holder.get(), "", cls);
        c->own = size;
        children.push_back(c);
        return c.get();
    }
    // Placements are read right after this call, so setting the size is what lays the children
    // out.
    void layOut(Size size) { holder->setSize(size, size); }
    // Joins the position with the size of the bounds, so a whole placement compares in one
    // EXPECT_EQ.
    static Rect placed(const Box* c) {
        return Rect{c->x(), c->y(), c->bounds().width, c->bounds().height};
    }

    Root root{1000, 1000};
    Ref<Box> holder;
    std::vector<Ref<Box>> children;
};

TEST_F(LayoutsTest, FlowPlacesChildrenInLines) {
    struct Case {
        const char* what;
        bool singleLine;
        std::vector<Rect> expected;
    };
    // Here 5 separates children and 7 separates lines. Worked: the second child ends at 40 + 5 +
    // 40 = 85 and the third would end at 130, past 100. With wrapping it starts a new line at y =
    // 10 + 7 = 17; in single-line mode it stays at x 90 and overflows.
    const Case cases[] = {
        {"one line even when it overflows",
         true,
         {{0, 0, 40, 10}, {45, 0, 40, 10}, {90, 0, 40, 10}}},
        {"wrapping", false, {{0, 0, 40, 10}, {45, 0, 40, 10}, {0, 17, 40, 10}}},
    };
    for (const Case& c : cases) {
        children.clear();
        container(std::make_shared<FlowLayout>(5, 7, 0, 0, 0, c.singleLine));
        for (int i = 0; i < 3; ++i) {
            child(Size{40, 10});
        }
        layOut(Size{100, 100});
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(placed(children[i].get()), c.expected[i]) << c.what << " child " << i;
        }
    }
    // Preferred size of the wrapped flow: the longest line (85) and two lines with the gap.
    EXPECT_EQ(holder->getLayout()->getPreferredSize(*holder, Size{100, 100}), (Size{85, 27}));
}

TEST_F(LayoutsTest, FlowSpringsShareTheFreeSpace) {
    // As the cases show, a negative spring widens the child into the free space, and positive
    // springs become empty space beside it.
    addRule({{"", "", "growR"}}, {}, {{"spring-right", LayoutProperty::number(-1)}});
    addRule({{"", "", "growL"}}, {}, {{"spring-left", LayoutProperty::number(-1)}});
    addRule({{"", "", "gaps"}}, {},
            {{"spring-left", LayoutProperty::number(1)},
             {"spring-right", LayoutProperty::number(1)}});
    struct Case {
        const char* what;
        std::vector<std::string> classes;
        int32_t lineWidth;
        std::vector<Rect> expected;
    };
    // Children 20 x 10 with a gap of 5.
    const Case cases[] = {
        {"one grows by all", {"growR", ""}, 51, {{0, 0, 26, 10}, {31, 0, 20, 10}}},
        {"two grow by half", {"growR", "growL"}, 51, {{0, 0, 23, 10}, {28, 0, 23, 10}}},
        {"gaps of 5 and 6 (free 11)", {"gaps", ""}, 56, {{5, 0, 20, 10}, {36, 0, 20, 10}}},
    };
    // Worked: two 20-wide children plus the gap of 5 use 45 of 51, leaving 6. One grower takes all
    // 6 (26 wide, so the next starts at 31); two growers take 3 each (23 and 23, second at 28).
    // With 56 the free 11 splits into 5 before and 6 after the first child, so the second starts
    // at 5 + 20 + 6 + 5 = 36.
    for (const Case& c : cases) {
        children.clear();
        container(std::make_shared<FlowLayout>(5, 0, 0, 0, 0, true));
        for (const auto& cls : c.classes) {
            child(Size{20, 10}, cls);
        }
        layOut(Size{c.lineWidth, 10});
        for (size_t i = 0; i < c.classes.size(); ++i) {
            EXPECT_EQ(placed(children[i].get()), c.expected[i]) << c.what << " child " << i;
        }
    }
}

TEST_F(LayoutsTest, FlowLineAlignment) {
    struct Case {
        int32_t lineAlign;
        Rect shortChild;
    };
    const Case cases[] = {
        {0, {25, 0, 20, 10}}, {1, {25, 5, 20, 10}}, {2, {25, 10, 20, 10}},
        {3, {25, 0, 20, 20}}, {7, {25, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        children.clear();
        container(std::make_shared<FlowLayout>(5, 0, 0, 0, c.lineAlign, true));
        child(Size{20, 20});
        child(Size{20, 10});
        layOut(Size{100, 100});
        EXPECT_EQ(placed(children[1].get()), c.shortChild) << c.lineAlign;
    }
}

TEST_F(LayoutsTest, FlowDirections) {
    struct Case {
        int32_t direction;
        bool singleLine;
        std::vector<Rect> expected;
    };
    // Three children 40 x 10 in a 100 x 100 area, gap 5, line gap 7.
    const Case cases[] = {
        {2, true, {{60, 0, 40, 10}, {15, 0, 40, 10}, {-30, 0, 40, 10}}},
        {1, true, {{0, 0, 40, 10}, {0, 15, 40, 10}, {0, 30, 40, 10}}},
        {3, true, {{0, 90, 40, 10}, {0, 75, 40, 10}, {0, 60, 40, 10}}},
        {4, true, {{0, 0, 40, 10}, {0, 0, 40, 10}, {0, 0, 40, 10}}},
    };
    // Direction 2 runs right to left from 100 - 40 = 60 in steps of 45, so the third child lands
    // at -30 because single-line mode never wraps. Direction 1 runs down in steps of 15, direction
    // 3 runs up from 90, and direction 4 leaves every child at the origin.
    for (const Case& c : cases) {
        children.clear();
        container(std::make_shared<FlowLayout>(5, 7, c.direction, 0, 0, c.singleLine));
        for (int i = 0; i < 3; ++i) {
            child(Size{40, 10});
        }
        layOut(Size{100, 100});
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(placed(children[i].get()), c.expected[i])
                << "direction " << c.direction << " child " << i;
        }
    }
}

TEST_F(LayoutsTest, VerticalFlowStacksLinesFromTheLeft) {
    // Direction 3 with wrapping: children go up from y 60 to y 15. The third would need y -30, so
    // it opens a new column at x = 10 + 7 = 17, back at y 60.
    container(std::make_shared<FlowLayout>(5, 7, 3, 0, 0, false));
    for (int i = 0; i < 3; ++i) {
        child(Size{10, 40});
    }
    layOut(Size{100, 100});
    EXPECT_EQ(placed(children[0].get()), (Rect{0, 60, 10, 40}));
    EXPECT_EQ(placed(children[1].get()), (Rect{0, 15, 10, 40}));
    EXPECT_EQ(placed(children[2].get()), (Rect{17, 60, 10, 40}));
}

TEST_F(LayoutsTest, ColumnAlignmentCentresTheLine) {
    // The fourth argument 1 centres the line: (100 - 40) / 2 = 30.
    container(std::make_shared<FlowLayout>(0, 0, 0, 1, 0, true));
    child(Size{40, 10});
    layOut(Size{100, 10});
    EXPECT_EQ(placed(children[0].get()).x, 30);
    // An alignment without meaning counts as the start.
    children.clear();
    container(std::make_shared<FlowLayout>(0, 0, 0, 9, 0, true));
    child(Size{40, 10});
    layOut(Size{100, 10});
    EXPECT_EQ(placed(children[0].get()).x, 0);
}

TEST_F(LayoutsTest, GridRowsAndColumns) {
    // The third argument 3 is the gap between rows and the fourth, 2, the gap between columns,
    // which gives the 3 * 2 and + 3 below. Child 4 opens row 2 at 50 + 3 = 53 and child 5 starts
    // at 15 + 2 = 17. Children keep their own size inside larger cells.
    container(std::make_shared<GridLayout>(0, 4, 3, 2, false, 0, 0));
    const int widths[] = {10, 20, 30, 40, 15, 5};
    for (int w : widths) {
        child(Size{w, 10 + w});
    }
    // Columns 15, 20, 30, 40 wide; rows 50 and 25 high.
    EXPECT_EQ(holder->getLayout()->getPreferredSize(*holder, Size{500, 500}),
              (Size{15 + 20 + 30 + 40 + 3 * 2, 50 + 25 + 3}));
    layOut(Size{500, 500});
    EXPECT_EQ(placed(children[0].get()), (Rect{0, 0, 10, 20}));
    EXPECT_EQ(placed(children[3].get()), (Rect{15 + 20 + 30 + 6, 0, 40, 50}));
    EXPECT_EQ(placed(children[4].get()), (Rect{0, 53, 15, 25}));
    EXPECT_EQ(placed(children[5].get()), (Rect{17, 53, 5, 15}));
}

TEST_F(LayoutsTest, VerticalGridFillsColumnsFirst) {
    // The first argument sets 3 rows, and true fills column by column. Child 2 ends column 0 at y
    // 20, child 3 opens column 1 at x 10, and getFlowDirection reports (0, 1).
    container(std::make_shared<GridLayout>(3, 0, 0, 0, true, 0, 0));
    for (int i = 0; i < 4; ++i) {
        child(Size{10, 10});
    }
    layOut(Size{100, 100});
    EXPECT_EQ(placed(children[2].get()), (Rect{0, 20, 10, 10}));
    EXPECT_EQ(placed(children[3].get()), (Rect{10, 0, 10, 10}));
    int32_t dx = -1, dy = -1;
    holder->getLayout()->getFlowDirection(&dx, &dy);
    EXPECT_EQ((std::pair{dx, dy}), (std::pair{0, 1}));
}

TEST_F(LayoutsTest, GridStretchFillsTheCellLessTheGaps) {
    addRule({{"", "", "m"}}, {},
            {{"margin-left", LayoutProperty::pixels(2)},
             {"spring-right", LayoutProperty::number(1)},
             {"spring-left", LayoutProperty::number(-1)}});
    // With the last two arguments at 3, the 10 x 10 child comes out 30 high, the height of the row
    // set by the 30 x 30 child. It starts at x 30, where column 0 ends.
    container(std::make_shared<GridLayout>(0, 2, 0, 0, false, 3, 3));
    child(Size{30, 30});
    child(Size{10, 10}, "m");
    layOut(Size{100, 100});
    // Column 1 is 14 wide (10 + margin 2 ... measured without margins: 10); cell 10 x 30.
    EXPECT_EQ(placed(children[0].get()), (Rect{0, 0, 30, 30}));
    EXPECT_EQ(placed(children[1].get()), (Rect{30, 0, 12, 30}));
}

TEST_F(LayoutsTest, NegativeGridCountsMeanNone) {
    // Negative row and column counts are treated as unset: 5 children measure as 1 column of 5
    // rows, so the second child sits under the first.
    auto grid = std::make_shared<GridLayout>(-3, -2, 0, 0, false, 0, 0);
    EXPECT_EQ(grid->gridDimensions(5), (Size{1, 5}));
    container(grid);
    child(Size{10, 10});
    child(Size{10, 10});
    layOut(Size{100, 100});
    EXPECT_EQ(placed(children[1].get()), (Rect{0, 10, 10, 10}));
}

TEST_F(LayoutsTest, GridMeasuresAtMost256Columns) {
    // 300 columns are requested, but the preferred width counts only 256 of them.
    container(std::make_shared<GridLayout>(0, 300, 0, 0, false, 0, 0));
    for (int i = 0; i < 300; ++i) {
        child(Size{5, 5});
    }
    EXPECT_EQ(holder->getLayout()->getPreferredSize(*holder, Size{5000, 100}),
              (Size{256 * 5, 5}));
    // No expectation follows; laying out more columns than were measured only has to complete.
    layOut(Size{5000, 100});
}

TEST_F(LayoutsTest, OverLayoutAlignsAndWidensByMargins) {
    addRule({{"", "", "m"}}, {},
            {{"margin-left", LayoutProperty::pixels(10)}, {"left", LayoutProperty::pixels(3)}});
    struct Case {
        int32_t h, v;
        Rect expected;
    };
    // The child's width of 20 plus its margin of 10 gives 30. Horizontal 1 centres it at (100 -
    // 30) / 2 + 3 = 38, vertical 2 puts it at 100 - 20 = 80, and 3 fills 100 x 100 while keeping
    // the left offset of 3.
    const Case cases[] = {
        {0, 0, {3, 0, 30, 20}},
        {1, 2, {38, 80, 30, 20}},
        {3, 3, {3, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        children.clear();
        container(std::make_shared<OverLayout>(c.h, c.v));
        child(Size{20, 20}, "m");
        layOut(Size{100, 100});
        EXPECT_EQ(placed(children[0].get()), c.expected) << c.h << "," << c.v;
    }
    // The preferred size is the child's own 20 x 20, without its margin.
    EXPECT_EQ(holder->getLayout()->getPreferredSize(*holder, Size{100, 100}), (Size{20, 20}));
}

TEST_F(LayoutsTest, AbsoluteChildrenIgnoreTheFlowInEveryLayout) {
    addRule({{"", "", "abs"}}, {},
            {{"position", LayoutProperty::position(LayoutProperty::kAbsolute)},
             {"left", LayoutProperty::pixels(7)},
             {"top", LayoutProperty::pixels(9)},
             {"width", LayoutProperty::pixels(11)},
             {"height", LayoutProperty::percent(10)},
             {"margin-left", LayoutProperty::pixels(50)},
             {"spring-left", LayoutProperty::number(-1)}});
    addRule({{"", "container", ""}}, {}, {{"padding-left", LayoutProperty::pixels(4)}});
    // The OverLayout comes last, so it is the layout left in holder for the preferred-size check
    // after the loop: 18 = left 7 + width 11 and 19 = top 9 + height 10.
    const std::shared_ptr<Layout> layouts[] = {
        std::make_shared<FlowLayout>(5, 5, 2, 1, 3, false),
        std::make_shared<GridLayout>(0, 2, 5, 5, false, 3, 3),
        std::make_shared<OverLayout>(3, 3),
    };
    for (const auto& layout : layouts) {
        children.clear();
        container(layout);
        child(Size{10, 10});
        Box* abs = child(Size{99, 99}, "abs");
        layOut(Size{104, 100});
        // Worked: content starts after padding 4, so x = 4 + 7. The height is 10% of the 100
        // height, so 10. The own size of 99, the margin and the spring play no part.
        EXPECT_EQ(placed(abs), (Rect{4 + 7, 9, 11, 10}));
    }
    // The absolute box counts in the preferred size.
    EXPECT_EQ(holder->getLayout()->getPreferredSize(*holder, Size{100, 100}), (Size{18, 19}));
}

} // namespace
