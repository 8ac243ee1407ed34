/*
 * Provides three stateless layouts that place a container's UIComponent children inside its
 * content area, which is the container's bounds less its content insets. Each layout gathers the
 * children, then measures and places them. Absolute children always go to their own computed
 * bounds shifted by the content origin; the others flow. OverLayout gives every flowing child the
 * whole content area, GridLayout sizes each column and row to its largest child, and FlowLayout
 * fills lines along a direction and wraps them. Springs on a child's sides split spare space: a
 * positive spring adds a gap, and a negative one makes the child grow.
 */
#include "ui/stylesheet/layouts.h"

#include "ui/widgets/uicomponent.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace kelp::rux {

namespace {

using kelp::imagecompo::Ref;

// The container's UIComponent children in child order, each held while the layout works.
std::vector<Ref<UIComponent>> uiChildren(UIComponent& container) {
    std::vector<Ref<UIComponent>> list;
    for (const auto& c : container.children()) {
        if (auto* ui = dynamic_cast<UIComponent*>(c.get())) {
            list.emplace_back(ui);
        }
    }
    return list;
}

struct Content {
    Rect rect;
    Size available;
};

Content contentOf(UIComponent& container) {
    const Insets in = container.getContentInsets(container.referenceSize());
    const Rect& b = container.bounds();
    // Each side is worked out in 64 bits before clampedSum. Example: bounds at 10,10 of 200 by 100
    // with insets of 5 on every side give content at 15,15 of 190 by 90.
    const Rect r{clampedSum(int64_t(b.x) + in.left), clampedSum(int64_t(b.y) + in.top),
                 clampedSum(int64_t(b.width) - in.left - in.right),
                 clampedSum(int64_t(b.height) - in.top - in.bottom)};
    return Content{r, Size{r.width, r.height}};
}

// Sides of the share arrays.
enum Side { kLeftSide = 0, kTopSide = 1, kRightSide = 2, kBottomSide = 3 };

struct Shares {
    std::array<int64_t, 4> gap{};
    std::array<int64_t, 4> growth{};
};

// Splits free space between the springs of two opposite sides: a positive spring's share is a
// gap beside the child, any other share makes the child grow.
void splitSprings(int64_t free, int32_t spring1, int32_t spring2, Side side1, Side side2,
                  Shares& shares) {
    const int64_t a1 = std::llabs(int64_t(spring1));
    const int64_t a2 = std::llabs(int64_t(spring2));
    // Zero free space, or no spring on either side, leaves the shares unchanged.
    if (free == 0 || (a1 == 0 && a2 == 0)) {
        return;
    }
    // Example: free 30 with springs 1 and -2 gives share1 = 30*1/3 = 10 to side1's gap and share2
    // = 20 to side2's growth; any remainder of the division lands on side2, so the two shares
    // always sum to free.
    const int64_t share1 = free * a1 / (a1 + a2);
    const int64_t share2 = free - share1;
    (spring1 > 0 ? shares.gap : shares.growth)[side1] += share1;
    (spring2 > 0 ? shares.gap : shares.growth)[side2] += share2;
}

void placeAbsolute(UIComponent& child, const Content& content) {
    // computeBounds gives the child's rectangle relative to the content area; only its position is
    // shifted by the content origin.
    const Rect r = child.computeBounds(content.available);
    child.setSize(Size{r.width, r.height}, content.available);
    child.setPosition(clampedSum(int64_t(content.rect.x) + r.x),
                      clampedSum(int64_t(content.rect.y) + r.y));
}

// Alignment offset or stretch of used within the cell length.
void alignWithin(int32_t alignment, int64_t cell, int64_t used, int64_t& offset, int64_t& stretch) {
    offset = 0;
    stretch = 0;
    // The offset is free * alignment / 2. For a cell of 100 and used 60, an alignment of 1 gives
    // 20 and 2 gives 40; when used exceeds the cell, the offset turns negative.
    if (alignment >= kAlignStart && alignment <= kAlignEnd) {
        offset = (cell - used) * alignment / 2;
    } else if (alignment == kAlignStretch) {
        // Stretch never shrinks the child: if used exceeds the cell, stretch is 0. Other alignment
        // values leave both outputs at 0.
        stretch = std::max<int64_t>(0, cell - used);
    }
}

// Places a flowing child in a cell: margins widen it, gap shares only enter the alignment.
void placeAligned(UIComponent& child, Size available, int64_t cx0, int64_t cy0, int64_t cw,
                  int64_t ch, int32_t hAlign, int32_t vAlign) {
    const Rect r = child.computeBounds(available);
    const Insets m = child.getMargins(available);
    const Insets s = child.getSprings();
    const int64_t totalW = int64_t(m.left) + r.width + m.right;
    const int64_t totalH = int64_t(m.top) + r.height + m.bottom;
    Shares shares;
    // Springs share only the room the child and its margins leave in the cell. Example: cw 100,
    // totalW 40 and springs 1 and -1 give a left gap of 30 and right growth of 30, so usedW is 100
    // and the size is 70 wide.
    splitSprings(std::max<int64_t>(0, cw - totalW), s.left, s.right, kLeftSide, kRightSide, shares);
    splitSprings(std::max<int64_t>(0, ch - totalH), s.top, s.bottom, kTopSide, kBottomSide, shares);
    const int64_t usedW = totalW + shares.gap[kLeftSide] + shares.growth[kLeftSide] +
                          shares.gap[kRightSide] + shares.growth[kRightSide];
    const int64_t usedH = totalH + shares.gap[kTopSide] + shares.growth[kTopSide] +
                          shares.gap[kBottomSide] + shares.growth[kBottomSide];
    int64_t offX, stretchW, offY, stretchH;
    alignWithin(hAlign, cw, usedW, offX, stretchW);
    alignWithin(vAlign, ch, usedH, offY, stretchH);
    child.setSize(
        Size{clampedSum(totalW + shares.growth[kLeftSide] + shares.growth[kRightSide] + stretchW),
             clampedSum(totalH + shares.growth[kTopSide] + shares.growth[kBottomSide] + stretchH)},
        available);
    child.setPosition(clampedSum(cx0 + r.x + offX), clampedSum(cy0 + r.y + offY));
}

Size boxSize(const Rect& box) {
    // An empty box yields a zero size rather than its stored width and height.
    return box.isEmpty() ? Size{} : Size{box.width, box.height};
}

} // namespace

// --- OverLayout ---

Size OverLayout::getPreferredSize(UIComponent& container, Size available) {
    Rect u;
    for (const auto& child : uiChildren(container)) {
        Rect r;
        if (child->isAbsolute()) {
            r = child->computeBounds(available);
        } else {
            // A flowing child counts as if it sat at the origin, at its computed size.
            const Size s = child->computeSize(available);
            r = Rect{0, 0, s.width, s.height};
        }
        Rect::makeUnion(u, u, r);
    }
    if (u.isEmpty()) {
        return Size{};
    }
    // The result is the far corner of the union, not its size, so an absolute child at x 50 and 20
    // wide asks for a width of 70.
    return Size{clampedSum(int64_t(u.x) + u.width), clampedSum(int64_t(u.y) + u.height)};
}

void OverLayout::layoutContainer(UIComponent& container) {
    const Content content = contentOf(container);
    for (const auto& child : uiChildren(container)) {
        if (child->isAbsolute()) {
            placeAbsolute(*child, content);
        } else {
            // The cell of every flowing child is the whole content area, so flowing children
            // overlap, each aligned by the layout's own alignments.
            placeAligned(*child, content.available, content.rect.x, content.rect.y,
                         content.available.width, content.available.height, hAlign_, vAlign_);
        }
    }
}

void OverLayout::getFlowDirection(int32_t* dx, int32_t* dy) {
    // Both components are zero, since the children stack rather than follow each other.
    if (dx != nullptr) {
        *dx = 0;
    }
    if (dy != nullptr) {
        *dy = 0;
    }
}

// --- GridLayout ---

GridLayout::GridLayout(int32_t rows, int32_t columns, int32_t rowGap, int32_t columnGap,
                       bool vertical, int32_t horizontalAlignment, int32_t verticalAlignment)
    : rows_(std::max(0, rows)), columns_(std::max(0, columns)), rowGap_(rowGap),
      columnGap_(columnGap), vertical_(vertical), hAlign_(horizontalAlignment),
      vAlign_(verticalAlignment) {}

Size GridLayout::gridDimensions(int32_t n) const {
    // In 64 bits: a count near the int32 limit must not wrap the rounding-up sum.
    if (columns_ > 0) {
        // Example: 7 children in 3 columns gives (7 + 2) / 3 = 3 rows. Size carries the column
        // count as width and the row count as height.
        return Size{columns_, int32_t((int64_t(n) + columns_ - 1) / columns_)};
    }
    if (rows_ > 0) {
        return Size{int32_t((int64_t(n) + rows_ - 1) / rows_), rows_};
    }
    // With neither count set, the grid is one column of n rows.
    return Size{1, n};
}

namespace {

struct GridMeasure {
    // These hold the largest width per column and the largest height per row, for at most
    // kMaxCells of each.
    std::array<int64_t, GridLayout::kMaxCells> widths{};
    std::array<int64_t, GridLayout::kMaxCells> heights{};
    int32_t usedColumns = 0;
    int32_t usedRows = 0;
    Rect absoluteBox;
};

// Moves the cursor to the next cell, wrapping at the given column or row count.
void advanceCell(bool vertical, int32_t wrapColumns, int32_t wrapRows, int64_t& c, int64_t& q) {
    // Example wrapping at 3 columns: the cursor visits (0,0), (1,0), (2,0), then (0,1); vertical
    // flow does the same down the rows.
    if (!vertical) {
        if (++c == wrapColumns) {
            c = 0;
            ++q;
        }
    } else {
        if (++q == wrapRows) {
            q = 0;
            ++c;
        }
    }
}

} // namespace

void GridLayout::getFlowDirection(int32_t* dx, int32_t* dy) {
    if (dx != nullptr) {
        *dx = vertical_ ? 0 : 1;
    }
    if (dy != nullptr) {
        *dy = vertical_ ? 1 : 0;
    }
}

namespace {

GridMeasure measureGrid(const std::vector<Ref<UIComponent>>& children, Size available, Size dims,
                        bool vertical) {
    GridMeasure g;
    int64_t c = 0;
    int64_t q = 0;
    for (const auto& child : children) {
        if (child->isAbsolute()) {
            // Absolute children take no cell; their bounds only widen the box the preferred size
            // is united with.
            Rect::makeUnion(g.absoluteBox, g.absoluteBox, child->computeBounds(available));
            continue;
        }
        const Size s = child->computeSize(available);
        // Cells past kMaxCells in either direction are not measured, but the cursor still
        // advances, so later children keep their places.
        if (c >= 0 && c < GridLayout::kMaxCells && q >= 0 && q < GridLayout::kMaxCells) {
            g.widths[size_t(c)] = std::max<int64_t>(g.widths[size_t(c)], s.width);
            g.heights[size_t(q)] = std::max<int64_t>(g.heights[size_t(q)], s.height);
            g.usedColumns = std::max<int32_t>(g.usedColumns, int32_t(c) + 1);
            g.usedRows = std::max<int32_t>(g.usedRows, int32_t(q) + 1);
        }
        advanceCell(vertical, dims.width, dims.height, c, q);
    }
    return g;
}

int32_t flowingCount(const std::vector<Ref<UIComponent>>& children) {
    // Only flowing children decide the grid's shape.
    return int32_t(std::count_if(children.begin(), children.end(),
                                 [](const Ref<UIComponent>& c) { return !c->isAbsolute(); }));
}

} // namespace

Size GridLayout::getPreferredSize(UIComponent& container, Size available) {
    const auto children = uiChildren(container);
    const GridMeasure g =
        measureGrid(children, available, gridDimensions(flowingCount(children)), vertical_);
    int64_t gridW = 0;
    int64_t gridH = 0;
    for (int32_t i = 0; i < g.usedColumns; ++i) {
        gridW += g.widths[size_t(i)];
    }
    if (g.usedColumns > 0) {
        // Gaps fall only between used columns: widths 50 and 30 with a gap of 4 give 84.
        gridW += int64_t(columnGap_) * (g.usedColumns - 1);
    }
    for (int32_t i = 0; i < g.usedRows; ++i) {
        gridH += g.heights[size_t(i)];
    }
    if (g.usedRows > 0) {
        gridH += int64_t(rowGap_) * (g.usedRows - 1);
    }
    Rect box;
    // The grid box from the origin is united with the absolute children's bounds.
    Rect::makeUnion(box, Rect{0, 0, clampedSum(gridW), clampedSum(gridH)}, g.absoluteBox);
    return boxSize(box);
}

void GridLayout::layoutContainer(UIComponent& container) {
    const Content content = contentOf(container);
    const auto children = uiChildren(container);
    const GridMeasure g =
        measureGrid(children, content.available, gridDimensions(flowingCount(children)), vertical_);
    // Positions of the measured columns and rows; later ones add only their gaps.
    std::array<int64_t, kMaxCells + 1> columnStart{};
    std::array<int64_t, kMaxCells + 1> rowStart{};
    // Unmeasured columns and rows have zero length, so their starts differ by the gap alone.
    for (int32_t i = 0; i < kMaxCells; ++i) {
        columnStart[size_t(i) + 1] = columnStart[size_t(i)] + g.widths[size_t(i)] + columnGap_;
        rowStart[size_t(i) + 1] = rowStart[size_t(i)] + g.heights[size_t(i)] + rowGap_;
    }
    auto startOf = [](const std::array<int64_t, kMaxCells + 1>& starts, int64_t index,
                      int32_t gap) {
        if (index <= kMaxCells) {
            return starts[size_t(index)];
        }
        return starts[kMaxCells] + (index - kMaxCells) * int64_t(gap);
    };
    int64_t c = 0;
    int64_t q = 0;
    for (const auto& child : children) {
        if (child->isAbsolute()) {
            placeAbsolute(*child, content);
            continue;
        }
        // A cell past the measured ones has zero length, so the child is aligned against nothing
        // but its own size.
        const int64_t cw = c < g.usedColumns ? g.widths[size_t(c)] : 0;
        const int64_t ch = q < g.usedRows ? g.heights[size_t(q)] : 0;
        const int64_t cx0 = content.rect.x + startOf(columnStart, c, columnGap_);
        const int64_t cy0 = content.rect.y + startOf(rowStart, q, rowGap_);
        placeAligned(*child, content.available, cx0, cy0, cw, ch, hAlign_, vAlign_);
        advanceCell(vertical_, g.usedColumns, g.usedRows, c, q);
    }
}

// --- FlowLayout ---

FlowLayout::FlowLayout(int32_t columnGap, int32_t lineGap, int32_t direction,
                       int32_t columnAlignment, int32_t lineAlignment, bool singleLine)
    : columnGap_(columnGap), lineGap_(lineGap), direction_(direction),
      columnAlign_(columnAlignment >= kAlignStart && columnAlignment <= kAlignEnd ? columnAlignment
                                                                                  : kAlignStart),
      lineAlign_(lineAlignment), singleLine_(singleLine) {}

void FlowLayout::getFlowDirection(int32_t* dx, int32_t* dy) {
    int32_t x = 1;
    int32_t y = 0;
    // Direction 1 runs down, 2 runs left and 3 runs up; 0 and any other value run right.
    switch (direction_) {
    case 1:
        x = 0;
        y = 1;
        break;
    case 2:
        x = -1;
        break;
    case 3:
        x = 0;
        y = -1;
        break;
    default:
        break;
    }
    if (dx != nullptr) {
        *dx = x;
    }
    if (dy != nullptr) {
        *dy = y;
    }
}

namespace {

// r, m and s are the child's computed bounds, margins and springs, read once per pass; shares
// collects the spring space the child is given.
struct LayoutItem {
    UIComponent* child = nullptr;
    Rect r;
    Insets m;
    Insets s;
    Shares shares;
};

// mainLength is the sum of the main extents with gaps between them, and crossSize is the largest
// cross extent. finalMainLength becomes the whole available length once main springs fill the
// line.
struct FlowLine {
    std::vector<LayoutItem> items;
    int64_t mainLength = 0;
    int64_t crossSize = 0;
    int64_t finalMainLength = 0;
};

struct FlowCollection {
    std::vector<FlowLine> lines;
    std::vector<LayoutItem> absolutes;
};

int64_t mainExtent(const LayoutItem& item, bool horizontal) {
    // Extents include the margins but not any spring shares.
    return horizontal ? int64_t(item.r.width) + item.m.left + item.m.right
                      : int64_t(item.r.height) + item.m.top + item.m.bottom;
}

int64_t crossExtent(const LayoutItem& item, bool horizontal) {
    return mainExtent(item, !horizontal);
}

FlowCollection collectFlow(const std::vector<Ref<UIComponent>>& children, Size available,
                           bool horizontal, bool singleLine, int32_t columnGap) {
    FlowCollection f;
    const int64_t mainAvailable = horizontal ? available.width : available.height;
    for (const auto& child : children) {
        LayoutItem item;
        item.child = child.get();
        // Bounds, margins and springs are also read for absolute children; their bounds feed the
        // preferred size.
        item.r = child->computeBounds(available);
        item.m = child->getMargins(available);
        item.s = child->getSprings();
        if (child->isAbsolute()) {
            f.absolutes.push_back(item);
            continue;
        }
        const int64_t extent = mainExtent(item, horizontal);
        if (f.lines.empty()) {
            f.lines.emplace_back();
        }
        // A non-empty line breaks when the gap plus this child would pass the available length.
        // Example: with available 100, gap 10 and extents 40, 40, 30, the line grows to 40, then
        // 90, and 130 > 100 starts a second line holding 30. A child longer than the available
        // length still gets a line to itself, and singleLine never breaks.
        if (!singleLine && !f.lines.back().items.empty() &&
            mainAvailable < f.lines.back().mainLength + columnGap + extent) {
            f.lines.emplace_back();
        }
        FlowLine& line = f.lines.back();
        if (!line.items.empty()) {
            line.mainLength += columnGap;
        }
        line.mainLength += extent;
        line.crossSize = std::max(line.crossSize, crossExtent(item, horizontal));
        line.finalMainLength = line.mainLength;
        line.items.push_back(item);
    }
    return f;
}

} // namespace

Size FlowLayout::getPreferredSize(UIComponent& container, Size available) {
    const bool horizontal = isHorizontal();
    const FlowCollection f =
        collectFlow(uiChildren(container), available, horizontal, singleLine_, columnGap_);
    int64_t main = 0;
    int64_t cross = 0;
    for (const FlowLine& line : f.lines) {
        // Main is the longest line, and cross is the sum of the line cross sizes plus the gaps
        // between lines; the two swap into width and height for vertical flow.
        main = std::max(main, line.mainLength);
        cross += line.crossSize;
    }
    if (!f.lines.empty()) {
        cross += int64_t(lineGap_) * int64_t(f.lines.size() - 1);
    }
    const Size s = horizontal ? Size{clampedSum(main), clampedSum(cross)}
                              : Size{clampedSum(cross), clampedSum(main)};
    Rect box{0, 0, s.width, s.height};
    for (const LayoutItem& item : f.absolutes) {
        Rect::makeUnion(box, box, item.r);
    }
    return boxSize(box);
}

void FlowLayout::layoutContainer(UIComponent& container) {
    const Content content = contentOf(container);
    const Size A = content.available;
    const bool horizontal = isHorizontal();
    const auto children = uiChildren(container);
    FlowCollection f = collectFlow(children, A, horizontal, singleLine_, columnGap_);
    const int64_t mainAvailable = horizontal ? A.width : A.height;

    // Leading and trailing sides along the main axis, and the two cross sides.
    Side lead = kLeftSide, trail = kRightSide;
    // Direction 1 leads from the top, 2 from the right and 3 from the bottom; any other value
    // leads from the left, or from the top when the flow is not horizontal.
    switch (direction_) {
    case 1:
        lead = kTopSide;
        trail = kBottomSide;
        break;
    case 2:
        lead = kRightSide;
        trail = kLeftSide;
        break;
    case 3:
        lead = kBottomSide;
        trail = kTopSide;
        break;
    default:
        if (!horizontal) {
            lead = kTopSide;
            trail = kBottomSide;
        }
        break;
    }
    auto springOf = [](const Insets& s, Side side) {
        switch (side) {
        case kLeftSide:
            return s.left;
        case kTopSide:
            return s.top;
        case kRightSide:
            return s.right;
        default:
            return s.bottom;
        }
    };
    const Side cross1 = horizontal ? kTopSide : kLeftSide;
    const Side cross2 = horizontal ? kBottomSide : kRightSide;
    const Side main1 = horizontal ? kLeftSide : kTopSide;
    const Side main2 = horizontal ? kRightSide : kBottomSide;

    for (FlowLine& line : f.lines) {
        for (LayoutItem& item : line.items) {
            // Each item's own cross springs split the room its line leaves beside it, so a short
            // item in a tall line can gap or grow across the line.
            const int64_t free = line.crossSize - crossExtent(item, horizontal);
            if (free > 0) {
                splitSprings(free, springOf(item.s, cross1), springOf(item.s, cross2), cross1,
                             cross2, item.shares);
            }
        }
        const int64_t free = mainAvailable - line.mainLength;
        int64_t total = 0;
        for (const LayoutItem& item : line.items) {
            // total sums the absolute lead and trail springs of every item in the line; with no
            // springs, no free space or an overfull line, the line keeps its length and is aligned
            // instead.
            total += std::llabs(int64_t(springOf(item.s, lead))) +
                     std::llabs(int64_t(springOf(item.s, trail)));
        }
        if (free > 0 && !line.items.empty() && total != 0) {
            int64_t acc = 0;
            for (LayoutItem& item : line.items) {
                for (Side side : {lead, trail}) {
                    const int32_t spring = springOf(item.s, side);
                    // The remainder carried in acc makes the shares sum exactly to free: 10 over
                    // three springs of 1 gives 3, 3 and 4. A zero spring takes no share, since acc
                    // is below total before nothing is added to it.
                    acc += free * std::llabs(int64_t(spring));
                    const int64_t share = acc / total;
                    acc %= total;
                    if (spring > 0) {
                        item.shares.gap[side] += share;
                    } else if (spring < 0) {
                        item.shares.growth[side] += share;
                    }
                }
            }
            // A filled line has no room left, so the column alignment offset below comes out as
            // zero.
            line.finalMainLength = mainAvailable;
        }
    }

    int64_t p = 0;
    for (FlowLine& line : f.lines) {
        const int64_t mainOffset =
            int64_t(columnAlign_) * (mainAvailable - line.finalMainLength) / 2;
        int64_t b = mainOffset;
        for (LayoutItem& item : line.items) {
            const Shares& sh = item.shares;
            const int64_t crossUsed = crossExtent(item, horizontal) + sh.gap[cross1] +
                                      sh.growth[cross1] + sh.gap[cross2] + sh.growth[cross2];
            int64_t crossOffset = 0;
            int64_t crossStretch = 0;
            // lineAlign_ places or stretches each item within its line's cross size; the stretch
            // goes to the height in horizontal flow and to the width in vertical flow.
            alignWithin(lineAlign_, line.crossSize, crossUsed, crossOffset, crossStretch);
            // The size is the bounds plus growth; unlike placeAligned, it includes neither margins
            // nor gaps.
            int64_t w = int64_t(item.r.width) + sh.growth[kLeftSide] + sh.growth[kRightSide];
            int64_t h = int64_t(item.r.height) + sh.growth[kTopSide] + sh.growth[kBottomSide];
            (horizontal ? h : w) += crossStretch;
            item.child->setSize(Size{clampedSum(w), clampedSum(h)}, A);

            int64_t mainPos = 0;
            int64_t crossPos = 0;
            switch (direction_) {
            case 0:
            case 1:
                mainPos = b;
                crossPos = p + crossOffset;
                break;
            case 2:
                // This mirrors from the right edge by taking the item's full width, with margins,
                // gaps and growth, off the available width before subtracting b. Example:
                // available 100, an item 20 wide with nothing else and b 0 give 80.
                mainPos = int64_t(A.width) -
                          (sh.gap[kRightSide] + sh.gap[kLeftSide] + item.m.right + item.m.left +
                           sh.growth[kLeftSide] + item.r.width + sh.growth[kRightSide]) -
                          b;
                crossPos = p + crossOffset;
                break;
            case 3:
                // Direction 3 mirrors the same way from the bottom edge, using heights.
                mainPos = int64_t(A.height) -
                          (sh.gap[kBottomSide] + sh.gap[kTopSide] + item.m.bottom + item.m.top +
                           item.r.height + sh.growth[kBottomSide] + sh.growth[kTopSide]) -
                          b;
                crossPos = p + crossOffset;
                break;
            default:
                break;
            }
            const int64_t X = horizontal ? mainPos : crossPos;
            const int64_t Y = horizontal ? crossPos : mainPos;
            // The child's own offset, its left or top margin and its gap come on top of the flow
            // position and the content origin.
            item.child->setPosition(
                clampedSum(int64_t(content.rect.x) + item.r.x + item.m.left + sh.gap[kLeftSide] +
                           X),
                clampedSum(int64_t(content.rect.y) + item.r.y + item.m.top + sh.gap[kTopSide] + Y));
            // b moves past the whole item, including its margins and its main-axis gaps and
            // growth, plus the column gap.
            b += columnGap_ + mainExtent(item, horizontal) + sh.gap[main1] + sh.growth[main1] +
                 sh.gap[main2] + sh.growth[main2];
        }
        // Lines stack along the cross axis, each starting its cross size plus the line gap after
        // the last.
        p += line.crossSize + lineGap_;
    }
    // Absolute children are placed after all the flowing ones, at their own bounds.
    for (const LayoutItem& item : f.absolutes) {
        placeAbsolute(*item.child, content);
    }
}

} // namespace kelp::rux
