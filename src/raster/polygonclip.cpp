/*
 * Clips homogeneous polygons one plane at a time with a shared Sutherland-Hodgman pass. The pass
 * is parameterised by a plane type, which supplies a signed value and an edge intersection, and by
 * an equality test that suppresses duplicate vertices. clipPolygon chains the near, four side and
 * far passes, ping-ponging between two scratch buffers, and stops once fewer than three vertices
 * remain. Intersections are interpolated in long double and rounded back to float.
 */
#include "raster/polygonclip.h"

namespace kelp::gl {

namespace {

using L = long double;

// One pass: Plane has value(v) and intersect(prev, cur); Point has equals(a, b).
template <typename Point, typename Plane, typename Equal>
Point* clipPass(const Point* inBegin, const Point* inEnd, Point* out, Point* outEnd,
                const Plane& plane, Equal equal) {
    // Returning out itself means zero vertices were written.
    if (inBegin == inEnd || out >= outEnd) {
        return out;
    }
    // Starting with the last vertex as prev makes the closing edge, from last to first, the first
    // one examined, so each edge of the closed polygon is visited once.
    const Point* prev = inEnd - 1;
    bool prevInside = plane.value(*prev) >= 0.0f;
    for (const Point* cur = inBegin; cur != inEnd; ++cur) {
        const bool curInside = plane.value(*cur) >= 0.0f;
        if (curInside) {
            // On an entering edge the crossing is written before the inside vertex. It is skipped
            // when it equals cur, for example when cur lies exactly on the plane, so no vertex is
            // doubled.
            if (!prevInside) {
                const Point i = plane.intersect(*prev, *cur);
                if (!equal(i, *cur)) {
                    *out++ = i;
                    // Each write checks for a full buffer and returns at once, so a too-small
                    // output truncates the polygon instead of running past outEnd.
                    if (out == outEnd) {
                        return out;
                    }
                }
            }
            *out++ = *cur;
            if (out == outEnd) {
                return out;
            }
        } else if (prevInside) {
            // On a leaving edge only the crossing is written, and not when it equals prev, which
            // the previous step already wrote.
            const Point i = plane.intersect(*prev, *cur);
            if (!equal(i, *prev)) {
                *out++ = i;
                if (out == outEnd) {
                    return out;
                }
            }
        }
        prev = cur;
        prevInside = curInside;
    }
    return out;
}

struct NearPlane {
    float value(const RasterVertex& v) const { return v.z + 0.0f + 0.0f; }
    RasterVertex intersect(const RasterVertex& a, const RasterVertex& b) const {
        return intersectNear(a, b);
    }
};

struct SidePlane {
    ClipPlane p;
    float value(const RasterVertex& v) const {
        // The four products are summed in long double and rounded once to float, so the sign test
        // sees a single rounding.
        return float(L(p.py) * v.y + L(p.px) * v.x + L(p.pz) * v.z + L(p.pw) * v.w);
    }
    RasterVertex intersect(const RasterVertex& a, const RasterVertex& b) const {
        return intersectPlane(p, a, b);
    }
};

struct FarPlane {
    // The value is w - z, negative beyond the far plane: z = 2 and w = 1 give -1, which is
    // outside.
    float value(const RasterVertex& v) const { return (0.0f - v.z) + v.w; }
    RasterVertex intersect(const RasterVertex& a, const RasterVertex& b) const {
        return intersectFar(a, b);
    }
};

struct ZeroZPlane {
    float value(const Vec4& v) const { return v.z; }
    Vec4 intersect(const Vec4& a, const Vec4& b) const {
        const float num = -(a.z + 0.0f + 0.0f);
        const float den = (b.z - a.z) + 0.0f + 0.0f;
        // The crossing is where z reaches 0: a.z = -1 and b.z = 3 give t = 0.25.
        const float t = num / den;
        auto mix = [t](float p, float q) { return float(L(p) + L(t) * (L(q) - L(p))); };
        return Vec4{mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z), mix(a.w, b.w)};
    }
};

bool sameVertex(const RasterVertex& a, const RasterVertex& b) {
    return vertexEquals(a, b);
}
bool samePoint(const Vec4& a, const Vec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

bool isInsidePlane(const RasterVertex& v, ClipPlane plane) {
    return SidePlane{plane}.value(v) >= 0.0f;
}

// t is the fraction at which z reaches 0: a.z = -2 and b.z = 2 give t = 0.5.
RasterVertex intersectNear(const RasterVertex& a, const RasterVertex& b) {
    const float num = -a.z;
    const float den = b.z - a.z;
    const float t = num / den;
    RasterVertex out;
    return lerpVertex(out, a, b, t);
}

// t is -value(a) divided by the change in value along the edge. With the left plane (1, 0, 0,
// -10), a at x = 5 and b at x = 15, both with w = 1: num = 5, den = 10, t = 0.5, so x = 10.
RasterVertex intersectPlane(ClipPlane p, const RasterVertex& a, const RasterVertex& b) {
    const float num = -SidePlane{p}.value(a);
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    const float dw = b.w - a.w;
    const float den = float(L(p.py) * dy + L(p.px) * dx + L(p.pz) * dz + L(p.pw) * dw);
    const float t = num / den;
    RasterVertex out;
    return lerpVertex(out, a, b, t);
}

RasterVertex intersectFar(const RasterVertex& a, const RasterVertex& b) {
    // For a with z = 0, w = 1 and b with z = 3, w = 1: num = -1 and den = 0 - 3, so t = 1/3 and
    // the result has z = w = 1.
    const float num = -(a.w - a.z);
    const float dw = b.w - a.w;
    const float dz = b.z - a.z;
    const float den = dw - dz;
    const float t = num / den;
    RasterVertex out;
    return lerpVertex(out, a, b, t);
}

RasterVertex* clipPolygonNear(const RasterVertex* inBegin, const RasterVertex* inEnd,
                              RasterVertex* out, RasterVertex* outEnd) {
    return clipPass(inBegin, inEnd, out, outEnd, NearPlane{}, sameVertex);
}

RasterVertex* clipPolygonPlane(const RasterVertex* inBegin, const RasterVertex* inEnd,
                               RasterVertex* out, RasterVertex* outEnd, ClipPlane plane) {
    return clipPass(inBegin, inEnd, out, outEnd, SidePlane{plane}, sameVertex);
}

RasterVertex* clipPolygonFar(const RasterVertex* inBegin, const RasterVertex* inEnd,
                             RasterVertex* out, RasterVertex* outEnd) {
    return clipPass(inBegin, inEnd, out, outEnd, FarPlane{}, sameVertex);
}

Vec4* clipPolygonByPlane(const Vec4* inBegin, const Vec4* inEnd, Vec4* out, Vec4* outEnd) {
    return clipPass(inBegin, inEnd, out, outEnd, ZeroZPlane{}, samePoint);
}

int clipPolygon(const RasterVertex* in, int count, RasterVertex* a, RasterVertex* b,
                int scratchCapacity, RasterVertex* out, int outCapacity, float left, float top,
                float right, float bottom) {
    // Fewer than three vertices, or a buffer without room, gives 0 before any pass runs.
    if (count < 3 || scratchCapacity <= 0 || outCapacity <= 0) {
        return 0;
    }
    RasterVertex* const aEnd = a + scratchCapacity;
    RasterVertex* const bEnd = b + scratchCapacity;
    RasterVertex* end = clipPolygonNear(in, in + count, b, bEnd);
    if (end - b < 3) {
        return 0;
    }
    // This plane's value is x - left·w, which keeps x >= left·w. The next three keep x <= right·w,
    // y >= top·w and y <= bottom·w.
    end = clipPolygonPlane(b, end, a, aEnd, ClipPlane{1, 0, 0, -left});
    if (end - a < 3) {
        return 0;
    }
    end = clipPolygonPlane(a, end, b, bEnd, ClipPlane{-1, 0, 0, right});
    if (end - b < 3) {
        return 0;
    }
    end = clipPolygonPlane(b, end, a, aEnd, ClipPlane{0, 1, 0, -top});
    if (end - a < 3) {
        return 0;
    }
    end = clipPolygonPlane(a, end, b, bEnd, ClipPlane{0, -1, 0, bottom});
    if (end - b < 3) {
        return 0;
    }
    // Only the far stage writes into out; the scratch buffers hold only the intermediate polygons.
    end = clipPolygonFar(b, end, out, out + outCapacity);
    const int n = int(end - out);
    return n < 3 ? 0 : n;
}

} // namespace kelp::gl
