#include "raster/scanconvert.h"

#include "imagemodel/imagememory.h"
#include "platform/frame/parallelbands.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelp::gl {

namespace {

void addInto(RasterVertex& v, const RasterVertex& d) {
    v.x += d.x;
    v.y += d.y;
    v.z += d.z;
    v.w += d.w;
    v.u += d.u;
    v.v += d.v;
}

// x of the edge at height y (float), slope 0 for a horizontal delta.
float edgeXAt(const ScanEdge& e, float y) {
    const float slope = e.delta.y == 0.0f ? 0.0f : e.delta.x / e.delta.y;
    const float dy = y - e.top->y;
    const float product = dy * slope;
    return e.top->x + product;
}

// One row's span, recorded by the edge walk and drawn afterwards.
struct SpanCall {
    int32_t y;
    int32_t xStart;
    int32_t xEnd;
    RasterVertex left;
    RasterVertex right;
};

// Draws with fewer pixels than this stay on the calling thread: handing out bands costs more
// than it saves.
constexpr int64_t kParallelPixels = 32 * 1024;
// Bands per thread: small enough to even out rows of different widths and costs.
constexpr int kBandsPerThread = 4;

void drawSpans(const std::vector<SpanCall>& calls, int64_t pixels, SpanFunction spanFunction,
               const SpanContext& context) {
    const int count = int(calls.size());
    // Rows drawn on several threads must not read what other rows write.
    if (pixels < kParallelPixels || count <= 1 ||
        kelp::image::pixelRowsMayOverlap(context.dstPixels, context.dstPitch, context.dstHeight,
                                         context.srcPixels, context.srcPitch,
                                         context.srcHeight)) {
        for (const SpanCall& c : calls) {
            spanFunction(context, c.y, c.xStart, c.xEnd, c.left, c.right);
        }
        return;
    }
    kelp::core::ParallelBands& pool = kelp::core::ParallelBands::shared();
    const int bands = std::min(count, pool.threadCount() * kBandsPerThread);
    pool.run(bands, [&](int band) {
        const int first = int(int64_t(count) * band / bands);
        const int last = int(int64_t(count) * (band + 1) / bands);
        for (int i = first; i < last; ++i) {
            const SpanCall& c = calls[size_t(i)];
            spanFunction(context, c.y, c.xStart, c.xEnd, c.left, c.right);
        }
    });
}

} // namespace

int32_t scanlineOf(float v) {
    const float shifted = v - 0.5f;
    return saturatingCeil(double(shifted));
}

void makeScanEdge(const RasterVertex& current, const RasterVertex& next, ScanEdge& out) {
    out.downward = current.y < next.y;
    out.top = out.downward ? &current : &next;
    out.bottom = out.downward ? &next : &current;
    vertexDifference(out.delta, *out.bottom, *out.top);
    out.firstScanline = scanlineOf(out.top->y);
}

void setupEdgeStep(EdgeStepper& out, const RasterVertex& delta, const RasterVertex& top,
                   int32_t y) {
    const float inverse = 1.0f / delta.y;
    out.step = RasterVertex{delta.x * inverse, delta.y * inverse, delta.z * inverse,
                            delta.w * inverse, delta.u * inverse, delta.v * inverse};
    const float t = float((double(y) + 0.5) - double(top.y));
    auto at = [t](float value, float step) {
        const float product = step * t;
        return value + product;
    };
    out.current = RasterVertex{at(top.x, out.step.x), at(top.y, out.step.y), at(top.z, out.step.z),
                               at(top.w, out.step.w), at(top.u, out.step.u), at(top.v, out.step.v)};
}

void scanConvertPolygon(const RasterVertex* vertices, int count, SpanFunction spanFunction,
                        const SpanContext& context) {
    if (vertices == nullptr || count < 3 || spanFunction == nullptr) {
        return;
    }
    // Positions that are not finite have no scanlines (and could not be sorted).
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y)) {
            return;
        }
    }
    ScanEdge fixed[10];
    std::vector<ScanEdge> heap;
    ScanEdge* edges = fixed;
    if (count > 10) {
        heap.resize(size_t(count));
        edges = heap.data();
    }
    int n = 0;
    for (int i = 1; i <= count; ++i) {
        ScanEdge e;
        makeScanEdge(vertices[i - 1], vertices[i == count ? 0 : i], e);
        if (e.top->y == e.bottom->y) {
            continue; // horizontal (a NaN y is dropped here as well)
        }
        edges[n++] = e;
    }
    std::stable_sort(edges, edges + n,
                     [](const ScanEdge& a, const ScanEdge& b) { return a.top->y < b.top->y; });
    if (n < 2 || edges[0].top->y != edges[1].top->y || edges[0].downward == edges[1].downward) {
        return;
    }
    const int32_t yStart = edges[0].firstScanline;
    const int32_t yEnd = scanlineOf(edges[n - 1].bottom->y);
    if (yStart >= yEnd) {
        return;
    }
    const ScanEdge& first = edges[0];
    const ScanEdge& second = edges[1];
    const float mid = (second.bottom->y + second.top->y + first.top->y + first.bottom->y) * 0.25f;
    const ScanEdge* leftEdge = &first;
    const ScanEdge* rightEdge = &second;
    if (edgeXAt(first, mid) > edgeXAt(second, mid)) {
        std::swap(leftEdge, rightEdge);
    }
    EdgeStepper left;
    EdgeStepper right;
    setupEdgeStep(left, leftEdge->delta, *leftEdge->top, yStart);
    setupEdgeStep(right, rightEdge->delta, *rightEdge->top, yStart);
    bool leftDownward = leftEdge->downward;
    int pending = 2;
    // The edge walk runs first and records each row's span; the rows are then drawn, on
    // several threads when there are enough pixels. A span depends only on its own arguments,
    // so the pixels are the same either way.
    thread_local std::vector<SpanCall> calls;
    calls.clear();
    int64_t pixels = 0;
    for (int32_t y = yStart; y < yEnd; ++y) {
        while (pending < n && edges[pending].firstScanline <= y) {
            const ScanEdge& e = edges[pending];
            if (scanlineOf(e.bottom->y) > y) {
                if (e.downward == leftDownward) {
                    setupEdgeStep(left, e.delta, *e.top, y);
                    leftDownward = e.downward;
                } else {
                    setupEdgeStep(right, e.delta, *e.top, y);
                }
            }
            ++pending;
        }
        const int32_t xStart = scanlineOf(left.current.x);
        const int32_t xEnd = scanlineOf(right.current.x);
        if (xStart < xEnd) {
            calls.push_back(SpanCall{y, xStart, xEnd, left.current, right.current});
            pixels += int64_t(xEnd) - xStart;
        }
        addInto(left.current, left.step);
        addInto(right.current, right.step);
    }
    drawSpans(calls, pixels, spanFunction, context);
}

} // namespace kelp::gl
