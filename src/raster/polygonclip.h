#pragma once

// Clipping of convex polygons in homogeneous coordinates against the view volume: the near
// plane (z >= 0), the four sides of the destination clip rectangle and the far plane (z <= w).
// Every stage is one Sutherland-Hodgman pass over one plane in which an intersection equal to
// the neighbouring kept vertex is not written twice and writing stops when the output is full.
// A vertex whose plane value is not a number counts as outside.

#include "raster/rastermath.h"

namespace kelp::gl {

// A plane (px, py, pz, pw); its value at a vertex is px x + py y + pz z + pw w.
struct ClipPlane {
    float px = 0;
    float py = 0;
    float pz = 0;
    float pw = 0;
};

// Each stage reads [inBegin, inEnd), writes from out up to outEnd and returns the end of what
// it wrote (out when the input is empty or there is no room).
RasterVertex* clipPolygonNear(const RasterVertex* inBegin, const RasterVertex* inEnd,
                              RasterVertex* out, RasterVertex* outEnd);
RasterVertex* clipPolygonPlane(const RasterVertex* inBegin, const RasterVertex* inEnd,
                               RasterVertex* out, RasterVertex* outEnd, ClipPlane plane);
RasterVertex* clipPolygonFar(const RasterVertex* inBegin, const RasterVertex* inEnd,
                             RasterVertex* out, RasterVertex* outEnd);
// The near pass over four-float points (keeps z >= 0).
Vec4* clipPolygonByPlane(const Vec4* inBegin, const Vec4* inEnd, Vec4* out, Vec4* outEnd);

// py y + px x + pz z + pw w, rounded to float, is 0 or more.
bool isInsidePlane(const RasterVertex& v, ClipPlane plane);
RasterVertex intersectNear(const RasterVertex& a, const RasterVertex& b);
RasterVertex intersectPlane(ClipPlane plane, const RasterVertex& a, const RasterVertex& b);
RasterVertex intersectFar(const RasterVertex& a, const RasterVertex& b);

// Clips the polygon [in, in + count) through the six stages near, left (1, 0, 0, -left),
// right (-1, 0, 0, right), top (0, 1, 0, -top), bottom (0, -1, 0, bottom) and far, ping-ponging
// between the scratch buffers a and b (each of scratchCapacity vertices) and writing the last
// stage into out (outCapacity vertices). Returns the vertex count in out, 0 as soon as a stage
// leaves fewer than 3 vertices. Buffers of count + 6 vertices never truncate a convex polygon.
int clipPolygon(const RasterVertex* in, int count, RasterVertex* a, RasterVertex* b,
                int scratchCapacity, RasterVertex* out, int outCapacity, float left, float top,
                float right, float bottom);

} // namespace kelp::gl
