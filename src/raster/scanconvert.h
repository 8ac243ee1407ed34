#pragma once

// Scan conversion of a projected convex polygon into horizontal spans. A pixel is drawn when
// its centre lies inside the polygon, the top and left boundaries inclusive and the bottom and
// right ones exclusive. The span function receives, besides the pixel range, the six vertex
// values on the left and right edges at the row's centre.

#include "raster/spancontext.h"

namespace kelp::gl {

// One non-horizontal polygon edge.
struct ScanEdge {
    bool downward = false; // the polygon's vertex order runs down the screen along this edge
    const RasterVertex* top = nullptr;
    const RasterVertex* bottom = nullptr;
    RasterVertex delta; // bottom - top
    int32_t firstScanline = 0;
};

struct EdgeStepper {
    RasterVertex step;    // change from one row to the next
    RasterVertex current; // values on the edge at the current row's centre
};

// The smallest integer n with n >= v - 0.5 (v - 0.5 rounded to float first); saturating.
int32_t scanlineOf(float v);

// The edge from current to next (an edge with equal y takes next as its top).
void makeScanEdge(const RasterVertex& current, const RasterVertex& next, ScanEdge& out);
// The stepper of an edge with the given delta and top vertex, positioned at row y's centre.
void setupEdgeStep(EdgeStepper& out, const RasterVertex& delta, const RasterVertex& top, int32_t y);

// Calls spanFunction for every row the polygon covers with a non-empty pixel range. A polygon
// with a vertex position that is not finite draws nothing.
void scanConvertPolygon(const RasterVertex* vertices, int count, SpanFunction spanFunction,
                        const SpanContext& context);

} // namespace kelp::gl
