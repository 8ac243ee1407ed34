/*
 * Shapes built from fills and plots: rectangle frames, circles and anti-aliased rounded
 * rectangles. Circles up to kRowWiseRadius use the integer midpoint walk, which stops once it
 * passes the clip's reach; larger ones go row by row over the clip's visible rows with an exact
 * integer square root. Rounded corners come from buildCornerCoverage, which lists each row's
 * partly covered cells of one quarter circle with their covered area; fillRoundRect and
 * drawRoundRectFrame mirror those cells into all four corners and fill the solid runs between
 * them. Every pixel write goes through drawpixel, which clips again.
 */
#include "image/draw.h"
#include "image/drawinternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelp::image {

using drawpixel::fillLogical;
using drawpixel::plotLogical;

void drawRectFrame(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, Argb colour) {
    if (dst == nullptr) {
        return;
    }
    int64_t px = int64_t(x) + dst->originX;
    int64_t py = int64_t(y) + dst->originY;
    int64_t pw = w;
    int64_t ph = h;
    // Negative sizes are flipped so the frame extends left and up; e.g. x 10, w -4 gives columns
    // 6..9.
    if (pw < 0) {
        px += pw;
        pw = -pw;
    }
    if (ph < 0) {
        py += ph;
        ph = -ph;
    }
    // Taken before clipping so they stay the frame's real far edges.
    const int64_t rightColumn = px + pw - 1;
    const int64_t bottomRow = py + ph - 1;
    const DrawableBox box = drawableBox(*dst);
    int64_t spanX = px;
    int64_t spanW = pw;
    // The top and bottom rows share one clipped span; each is drawn only when its row lies in the
    // box.
    span64::clip(box.left, box.right, spanX, spanW);
    if (spanW > 0) {
        if (py >= box.top && py < box.bottom) {
            drawpixel::fill(*dst, spanX, py, spanW, 1, colour);
        }
        if (bottomRow >= box.top && bottomRow < box.bottom) {
            drawpixel::fill(*dst, spanX, bottomRow, spanW, 1, colour);
        }
    }
    int64_t sideY = py + 1;
    // The sides cover only the rows between top and bottom; with a height of 1 or 2 sideH is 0 or
    // less and only the horizontal edges are drawn.
    int64_t sideH = ph - 2;
    span64::clip(box.top, box.bottom, sideY, sideH);
    if (sideH <= 0) {
        return;
    }
    if (px >= box.left && px < box.right) {
        drawpixel::fill(*dst, px, sideY, 1, sideH, colour);
    }
    if (rightColumn >= box.left && rightColumn < box.right) {
        drawpixel::fill(*dst, rightColumn, sideY, 1, sideH, colour);
    }
}

namespace {

// The largest distance from the centre coordinate to a clip row (or column) of the image, in
// logical coordinates; -1 with an empty clip.
int64_t clipReach(const ImageBitmap& image, int64_t centre, bool horizontal) {
    const Rect c = image.clipRect();
    const int64_t size = horizontal ? c.width : c.height;
    if (size <= 0) {
        return -1;
    }
    // The clip's first row or column, turned back into logical coordinates by subtracting the
    // origin. Example: clip rows 0..99, origin 0, centre 150 gives max(150, 51) = 150.
    const int64_t first =
        int64_t(horizontal ? c.x : c.y) - (horizontal ? image.originX : image.originY);
    const int64_t last = first + size - 1;
    return std::max(std::llabs(first - centre), std::llabs(last - centre));
}

// Above this radius circles are drawn row by row over the clip's rows (from the exact integer
// square root) instead of by the midpoint walk, whose work grows with the radius.
constexpr int64_t kRowWiseRadius = 65536;

int64_t isqrt(int64_t v) {
    if (v <= 0) {
        return 0;
    }
    // The double estimate can be off by one for large v; the two loops correct it to the exact
    // floor, e.g. v 24 gives 4.
    auto x = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (x * x > v) {
        --x;
    }
    while ((x + 1) * (x + 1) <= v) {
        ++x;
    }
    return x;
}

// The half width of the circle's row dy rows from the centre.
int64_t halfWidth(int64_t r, int64_t dy) {
    // dy stays within -r..r, so the argument is never negative.
    return isqrt(r * r - dy * dy);
}

// The clip's rows that the circle covers, as offsets from the centre; false when none.
bool visibleRows(const ImageBitmap& image, int64_t y0, int64_t r, int64_t& first, int64_t& last) {
    const Rect c = image.clipRect();
    const int64_t top = int64_t(c.y) - image.originY;
    // Offsets are clamped to -r..r and to the clip's rows. Example: clip rows 0..99, origin 0,
    // centre 90, r 20 gives first -20, last 9.
    first = std::max(top, y0 - r) - y0;
    last = std::min(top + c.height - 1, y0 + r) - y0;
    return c.height > 0 && first <= last;
}

// Calls row(dy, half width) for each of the clip's rows that the circle covers.
template <class Row>
void eachVisibleRow(const ImageBitmap& image, int64_t y0, int64_t r, Row row) {
    int64_t first = 0;
    int64_t last = 0;
    if (visibleRows(image, y0, r, first, last)) {
        for (int64_t dy = first; dy <= last; ++dy) {
            row(dy, halfWidth(r, dy));
        }
    }
}

void fillCircleByRows(ImageBitmap& image, int64_t x0, int64_t y0, int64_t r, Argb colour) {
    eachVisibleRow(image, y0, r, [&](int64_t dy, int64_t h) {
        fillLogical(image, x0 - h, y0 + dy, 2 * h + 1, 1, colour);
    });
}

void drawCircleFrameByRows(ImageBitmap& image, int64_t x0, int64_t y0, int64_t r, Argb colour) {
    eachVisibleRow(image, y0, r, [&](int64_t dy, int64_t h) {
        // The outline covers, on each side, the columns between this row's edge and the next
        // row's edge (the row farther from the centre), at least one pixel.
        const int64_t ady = dy < 0 ? -dy : dy;
        // Example r 5, dy 4: h = isqrt(9) = 3, outer = isqrt(0) = 0, inner = min(3, 1) = 1, w 3,
        // so columns x0+1..x0+3 and x0-3..x0-1. At dy 0: h 5, outer 4, inner 5, w 1.
        const int64_t outer = ady >= r ? -1 : halfWidth(r, ady + 1);
        const int64_t inner = std::min(h, outer + 1);
        const int64_t w = h - inner + 1;
        fillLogical(image, x0 + inner, y0 + dy, w, 1, colour);
        fillLogical(image, x0 - h, y0 + dy, w, 1, colour);
    });
}

} // namespace

void fillCircle(ImageBitmap* dst, int32_t cx, int32_t cy, int32_t r, Argb colour) {
    if (dst == nullptr || argbAlpha(colour) == 0 || r <= 0) {
        return;
    }
    ImageBitmap& image = *dst;
    const int64_t x0 = cx;
    const int64_t y0 = cy;
    // Above this radius the midpoint walk is skipped in favour of the row-wise fill.
    if (r > kRowWiseRadius) {
        fillCircleByRows(image, x0, y0, r, colour);
        return;
    }
    const auto row = [&](int64_t left, int64_t rowY, int64_t width) {
        fillLogical(image, left, rowY, width, 1, colour);
    };
    // The centre row is drawn once up front; the walk's rows at y0 +- x start at x 1.
    row(x0 - r, y0, 2 * int64_t(r) + 1);
    // Once x passes the clip's farthest row from the centre, every row still to come (at y0 +- x
    // and y0 +- y, with y > x) lies outside it.
    const int64_t reach = clipReach(image, y0, false);
    int64_t x = 0;
    int64_t y = r;
    int64_t d = 1 - int64_t(r);
    int64_t dE = 3;
    int64_t dSE = 5 - 2 * int64_t(r);
    for (;;) {
        if (x > reach) {
            return;
        }
        // When d is not negative the walk is about to leave row y, so that row and its mirror are
        // drawn now with the current, widest x before y steps down; each outer row is thus drawn
        // once.
        if (d < 0) {
            d += dE;
            dE += 2;
            dSE += 2;
        } else {
            d += dSE;
            dE += 2;
            dSE += 4;
            row(x0 - x, y0 + y, 2 * x + 1);
            row(x0 - x, y0 - y, 2 * x + 1);
            --y;
        }
        ++x;
        // The rows at y0 +- x with half width y cover the part near the centre row; the loop ends
        // when they would meet the outer rows.
        if (y <= x) {
            break;
        }
        row(x0 - y, y0 + x, 2 * y + 1);
        row(x0 - y, y0 - x, 2 * y + 1);
    }
    // With x equal to y the diagonal row has been drawn by neither branch. Example r 1: only the
    // centre row plus one-pixel rows at y0 +- 1 are drawn, and this test fails (x 1, y 0).
    if (x == y) {
        row(x0 - y, y0 + x, 2 * y + 1);
        row(x0 - y, y0 - x, 2 * y + 1);
    }
}

void drawCircleFrame(ImageBitmap* dst, int32_t cx, int32_t cy, int32_t r, Argb colour) {
    if (dst == nullptr || argbAlpha(colour) == 0 || r <= 0) {
        return;
    }
    ImageBitmap& image = *dst;
    const int64_t x0 = cx;
    const int64_t y0 = cy;
    if (r > kRowWiseRadius) {
        drawCircleFrameByRows(image, x0, y0, r, colour);
        return;
    }
    // The four axis points are plotted up front; the walk only plots points with x of at least 1.
    plotLogical(image, x0 + r, y0, colour);
    plotLogical(image, x0 - r, y0, colour);
    plotLogical(image, x0, y0 + r, colour);
    plotLogical(image, x0, y0 - r, colour);
    // Once x passes the clip's farthest row or column from the centre, every point still to
    // come lies outside it.
    const int64_t reach = std::min(clipReach(image, y0, false), clipReach(image, x0, true));
    int64_t x = 0;
    int64_t y = r;
    int64_t d = 1 - int64_t(r);
    int64_t dE = 3;
    int64_t dSE = 5 - 2 * int64_t(r);
    for (;;) {
        if (x > reach) {
            return;
        }
        // x steps first and y drops when d is not negative; d is updated after plotting from that
        // same choice.
        ++x;
        const bool negative = d < 0;
        if (!negative) {
            --y;
        }
        if (x >= y) {
            break;
        }
        // Each (x, y) in the octant gives four points and their four swaps about the diagonal.
        for (const int64_t sx : {x, -x}) {
            for (const int64_t sy : {y, -y}) {
                plotLogical(image, x0 + sx, y0 + sy, colour);
                plotLogical(image, x0 + sy, y0 + sx, colour);
            }
        }
        d += negative ? dE : dSE;
        dE += 2;
        dSE += negative ? 2 : 4;
    }
    // On the diagonal the swapped points equal the direct ones, so only four are plotted.
    if (x == y) {
        for (const int64_t sx : {x, -x}) {
            for (const int64_t sy : {y, -y}) {
                plotLogical(image, x0 + sx, y0 + sy, colour);
            }
        }
    }
}

// Row i is the strip between heights i and i + 1 of a quarter circle, h[t] = sqrt(r² - t²) its
// extent at offset t. Each row lists its crossed columns from the outermost down to lo, each with
// the area of the unit cell inside the curve; columns below lo are fully inside and not listed.
// Example r 2: row 0 gives column 1 at 0.866; row 1 gives column 1 at 0.268 then column 0 at
// 0.866.
void buildCornerCoverage(int32_t radius, std::vector<CornerCoverageCell>& cells) {
    cells.clear();
    if (radius <= 0) {
        return;
    }
    const int64_t r = radius;
    cells.reserve(size_t(3 * r));
    std::vector<float> h(size_t(r) + 1);
    for (int64_t t = 0; t <= r; ++t) {
        h[size_t(t)] = std::sqrt(float(r * r - t * t));
    }
    for (int64_t i = 0; i < r; ++i) {
        const float top = h[size_t(i)];
        const float next = h[size_t(i) + 1];
        const int64_t lo = int64_t(std::floor(next));
        const int64_t hi = int64_t(std::ceil(top));
        const float fi = float(i);
        const auto add = [&](int64_t k, float coverage) {
            cells.push_back(CornerCoverageCell{int32_t(k), int32_t(i), coverage});
        };
        // A row the curve crosses in no column gives no cell.
        if (hi - lo <= 0) {
            continue;
        }
        if (hi - lo == 1) {
            const float flo = float(lo);
            // One crossed column: the trapezoid between the two heights, averaged.
            add(lo, ((top - flo) + (next - flo)) * 0.5f);
            continue;
        }
        // The outermost column is a triangle: height h[hi-1] - i up and top - (hi - 1) across,
        // half their product.
        add(hi - 1, (h[size_t(hi - 1)] - fi) * (top - float(hi - 1)) * 0.5f);
        for (int64_t k = hi - 2; k >= lo + 1; --k) {
            // Middle columns are trapezoids between the curve's heights at their two sides.
            add(k, ((h[size_t(k)] - fi) + (h[size_t(k) + 1] - fi)) * 0.5f);
        }
        // The lo column is a full cell less the triangle the curve cuts from its outer corner.
        add(lo, 1.0f - ((fi + 1.0f) - h[size_t(lo) + 1]) * (float(lo + 1) - next) * 0.5f);
    }
}

namespace {

inline Argb withAlpha(Argb colour, int32_t alpha) {
    // The alpha is cut to its low 8 bits before being placed in the top byte.
    return (colour & 0x00FFFFFFu) | (Argb(uint8_t(alpha)) << 24);
}

inline int32_t coverageByte(float coverage) {
    // Truncates, so coverage 0.866 gives 220 and 1.0 gives 255.
    return int32_t(double(coverage) * 255.0);
}

} // namespace

void fillRoundRect(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius,
                   Argb colour) {
    if (dst == nullptr) {
        return;
    }
    // Sizes of 1 or less or no radius fall back to the plain fillRect.
    if (w <= 1 || h <= 1 || radius <= 0) {
        fillRect(dst, x, y, w, h, colour);
        return;
    }
    ImageBitmap& image = *dst;
    // The radius is capped at half the shorter side; e.g. w 10, h 6, radius 5 gives d 3.
    const int64_t d = std::min<int64_t>(radius, std::min(w, h) / 2);
    std::vector<CornerCoverageCell> cells;
    buildCornerCoverage(int32_t(d), cells);
    const int64_t left = x;
    const int64_t top = y;
    const int64_t right = left + w;
    const int64_t bottom = top + h;
    const int32_t alpha = argbAlpha(colour);
    for (size_t n = 0; n < cells.size(); ++n) {
        const CornerCoverageCell& cell = cells[n];
        const int64_t k = cell.column;
        const int64_t i = cell.row;
        // The colour's alpha is scaled by the cell's coverage, e.g. coverage 0.866 (220) with
        // alpha 128 gives 220 * 128 / 255 = 110.
        const Argb c = withAlpha(colour, coverageByte(cell.coverage) * alpha / 255);
        // Cell (k, i) is mirrored into all four corners: the bottom-right directly, the others
        // flipped about their d-by-d corner square with k to -k - 1 and i to -i - 1.
        plotLogical(image, right - d + k, bottom - d + i, c);
        plotLogical(image, left + d - k - 1, bottom - d + i, c);
        plotLogical(image, left + d - k - 1, top + d - i - 1, c);
        plotLogical(image, right - d + k, top + d - i - 1, c);
        // A row's cells run from outermost to innermost, so its last cell is column lo; the solid
        // span runs between the mirrored lo cells, right - d + k - (left + d - k) = w - 2d + 2k
        // wide.
        const bool lastOfRow = n + 1 == cells.size() || cells[n + 1].row != cell.row;
        if (lastOfRow) {
            const int64_t width = w - 2 * d + 2 * k;
            fillLogical(image, left + d - k, top + d - i - 1, width, 1, colour);
            fillLogical(image, left + d - k, bottom - d + i, width, 1, colour);
        }
    }
    // The middle band from top + d to bottom - d, h - 2d rows tall.
    fillLogical(image, left, top + d, w, h - 2 * d, colour);
}

void drawRoundRectFrame(ImageBitmap* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t radius, int32_t thickness, const RoundRectFrameColors& colors) {
    // Sizes of 1 or less or no radius draw nothing; there is no square-corner fallback here.
    if (dst == nullptr || w <= 1 || h <= 1 || radius <= 0) {
        return;
    }
    // The radius is capped at half the shorter side, as in fillRoundRect.
    const int64_t R = std::min<int64_t>(radius, std::min(w, h) / 2);
    if (thickness <= 0) {
        return;
    }
    // Capping at R keeps the inner radius R - t from going negative; with t equal to R the inner
    // list is empty and each row is solid inside the outer rim.
    const int64_t t = std::min<int64_t>(thickness, R);
    ImageBitmap& image = *dst;
    std::vector<CornerCoverageCell> outer;
    std::vector<CornerCoverageCell> inner;
    buildCornerCoverage(int32_t(R), outer);
    buildCornerCoverage(int32_t(R - t), inner);
    const int64_t left = x;
    const int64_t top = y;
    const int64_t right = left + w;
    const int64_t bottom = top + h;

    // The four mirrored pixels of a rim cell at column offset k of row i.
    const auto plotCell = [&](int64_t k, int64_t i, int32_t c255) {
        const int64_t yT = top + R - 1 - i;
        const int64_t yB = bottom - R + i;
        const int64_t xL = left + R - 1 - k;
        const int64_t xR = right - R + k;
        // s picks which of a corner's two colour slots the cell takes, split along the diagonal k
        // = i; e.g. the top-left corner uses slot 11 for k < i and 10 otherwise.
        const int32_t s = k < i ? 1 : 0;
        const auto scaled = [&](int32_t index) {
            const Argb c = colors[size_t(index)];
            // Coverage scales the slot colour's own alpha, masked to 8 bits.
            return withAlpha(c, (int32_t(argbAlpha(c)) * c255) / 255 & 0xFF);
        };
        plotLogical(image, xL, yT, scaled(10 + s));
        plotLogical(image, xL, yB, scaled(8 - s));
        plotLogical(image, xR, yT, scaled(2 - s));
        plotLogical(image, xR, yB, scaled(4 + s));
    };
    // A solid run of offsets [a, b) in row i, in the four corners' colours.
    const auto solidRun = [&](int64_t a, int64_t b, int64_t i, int32_t tl, int32_t bl, int32_t tr,
                              int32_t br) {
        if (b <= a) {
            return;
        }
        const int64_t yT = top + R - 1 - i;
        const int64_t yB = bottom - R + i;
        fillLogical(image, left + R - b, yT, b - a, 1, colors[size_t(tl)]);
        fillLogical(image, left + R - b, yB, b - a, 1, colors[size_t(bl)]);
        fillLogical(image, right - R + a, yT, b - a, 1, colors[size_t(tr)]);
        fillLogical(image, right - R + a, yB, b - a, 1, colors[size_t(br)]);
    };

    // o and n walk the outer and inner lists in step; both are in row order with each row's
    // columns descending, so matching cells meet in order.
    size_t o = 0;
    size_t n = 0;
    for (int64_t i = 0; i < R; ++i) {
        int64_t lo = 0;
        bool any = false;
        for (; o < outer.size() && outer[o].row == i; ++o) {
            const CornerCoverageCell& cell = outer[o];
            int32_t c255 = coverageByte(cell.coverage);
            // A cell in both lists holds the ring between the two curves, so its coverage is outer
            // minus inner, e.g. 0.866 and 0.268 give 220 - 68 = 152.
            if (n < inner.size() && inner[n].row == cell.row && inner[n].column == cell.column) {
                c255 += int32_t(double(inner[n].coverage) * -255.0);
                ++n;
            }
            plotCell(cell.column, i, c255);
            // Columns descend, so lo ends as the row's innermost outer cell.
            lo = cell.column;
            any = true;
        }
        if (any) {
            const bool innerRow = n < inner.size() && inner[n].row == i;
            // With no inner cells in this row everything inside the outer rim is solid: offsets
            // below lo, split at the diagonal i into the two slot sets.
            if (!innerRow) {
                if (lo > 0) {
                    solidRun(0, std::min(lo, i), i, 11, 7, 1, 5);
                }
                if (i < lo) {
                    solidRun(i, lo, i, 10, 8, 2, 4);
                }
            } else {
                // With inner cells the solid band runs from m, one past the inner curve's
                // outermost cell, to lo, split at i the same way.
                const int64_t m = int64_t(inner[n].column) + 1;
                solidRun(m, std::min(i, lo), i, 11, 7, 1, 5);
                solidRun(std::max(m, i), lo, i, 10, 8, 2, 4);
            }
        }
        // Inner cells not matched by an outer cell form the ring's inside edge and take the
        // uncovered part, 1 - coverage.
        for (; n < inner.size() && inner[n].row == i; ++n) {
            const CornerCoverageCell& cell = inner[n];
            plotCell(cell.column, i, int32_t(double(1.0f - cell.coverage) * 255.0));
        }
    }
    // The straight edges between the corners: top and bottom bands t rows tall, left and right
    // bands t columns wide, in slots 0, 6, 9 and 3.
    fillLogical(image, left + R, top, w - 2 * R, t, colors[0]);
    fillLogical(image, left + R, bottom - t, w - 2 * R, t, colors[6]);
    fillLogical(image, left, top + R, t, h - 2 * R, colors[9]);
    fillLogical(image, right - t, top + R, t, h - 2 * R, colors[3]);
}

} // namespace kelp::image
