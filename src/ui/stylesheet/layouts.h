#pragma once

#include "ui/stylesheet/layout.h"

#include <cstdint>

namespace kelp::rux {

// Alignment values of the layouts.
enum LayoutAlignment : int32_t {
    kAlignStart = 0,
    kAlignCentre = 1,
    kAlignEnd = 2,
    kAlignStretch = 3,
};

// Every child in the whole content area, aligned or stretched; margins widen the child.
class OverLayout : public Layout {
public:
    OverLayout(int32_t horizontalAlignment, int32_t verticalAlignment)
        : hAlign_(horizontalAlignment), vAlign_(verticalAlignment) {}

    Size getPreferredSize(UIComponent& container, Size available) override;
    void layoutContainer(UIComponent& container) override;
    void getFlowDirection(int32_t* dx, int32_t* dy) override;

private:
    int32_t hAlign_;
    int32_t vAlign_;
};

// The children in the cells of a grid whose columns and rows take the widest and the tallest
// child. At most 256 columns and 256 rows are measured.
class GridLayout : public Layout {
public:
    static constexpr int32_t kMaxCells = 256;

    // Negative counts are taken as 0.
    GridLayout(int32_t rows, int32_t columns, int32_t rowGap, int32_t columnGap, bool vertical,
               int32_t horizontalAlignment, int32_t verticalAlignment);

    Size getPreferredSize(UIComponent& container, Size available) override;
    void layoutContainer(UIComponent& container) override;
    void getFlowDirection(int32_t* dx, int32_t* dy) override;

    // Columns and rows for n flowing children.
    Size gridDimensions(int32_t n) const;

private:
    int32_t rows_;
    int32_t columns_;
    int32_t rowGap_;
    int32_t columnGap_;
    bool vertical_;
    int32_t hAlign_;
    int32_t vAlign_;
};

// The children one after another in lines, with gaps, optional wrapping, spring weights and
// alignment. Directions: 0 left to right, 1 top to bottom, 2 right to left, 3 bottom to top.
class FlowLayout : public Layout {
public:
    // A column alignment outside 0 to 2 is taken as 0.
    FlowLayout(int32_t columnGap, int32_t lineGap, int32_t direction, int32_t columnAlignment,
               int32_t lineAlignment, bool singleLine);

    Size getPreferredSize(UIComponent& container, Size available) override;
    void layoutContainer(UIComponent& container) override;
    void getFlowDirection(int32_t* dx, int32_t* dy) override;

    bool isHorizontal() const { return direction_ == 0 || direction_ == 2; }

private:
    int32_t columnGap_;
    int32_t lineGap_;
    int32_t direction_;
    int32_t columnAlign_;
    int32_t lineAlign_;
    bool singleLine_;
};

} // namespace kelp::rux
