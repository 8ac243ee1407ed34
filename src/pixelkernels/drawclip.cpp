/*
 * Clips drawing rectangles to a destination's drawable box, which drawableBox computes as the
 * intersection of the image's clip rectangle and its pixel bounds. Positions are turned into pixel
 * coordinates by adding each image's origin. The arithmetic runs in 64 bits so no int32 input
 * overflows. Results are written back into the caller's references only when something remains to
 * draw; on false every reference is left untouched.
 */
#include "pixelkernels/drawclip.h"

#include "pixelkernels/drawspan.h"

#include <algorithm>

namespace kelp::image {

DrawableBox drawableBox(const Image& image) {
    DrawableBox box;
    box.left = std::max<int64_t>(image.clipX, 0);
    box.top = std::max<int64_t>(image.clipY, 0);
    // A clip rectangle reaching past the image is cut to width and height. The box can come out
    // empty or inverted, for example when clipX lies beyond the width.
    box.right = std::min<int64_t>(int64_t(image.clipX) + image.clipWidth, image.width);
    box.bottom = std::min<int64_t>(int64_t(image.clipY) + image.clipHeight, image.height);
    return box;
}

bool clipFillRect(const ImageBitmap& dst, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    const DrawableBox box = drawableBox(dst);
    int64_t px = int64_t(x) + dst.originX;
    int64_t py = int64_t(y) + dst.originY;
    int64_t pw = w;
    int64_t ph = h;
    // A negative size means the rectangle extends back from its corner: x 10 with w -4 becomes x 6
    // with w 4.
    if (pw < 0) {
        px += pw;
        pw = -pw;
    }
    if (ph < 0) {
        py += ph;
        ph = -ph;
    }
    span64::clip(box.left, box.right, px, pw);
    // Each axis is checked right after it is clipped, so an empty width returns before the
    // vertical axis is touched.
    if (pw <= 0) {
        return false;
    }
    span64::clip(box.top, box.bottom, py, ph);
    if (ph <= 0) {
        return false;
    }
    x = int32_t(px);
    y = int32_t(py);
    w = int32_t(pw);
    h = int32_t(ph);
    return true;
}

bool clipDrawRect(const ImageBitmap& dst, const Image& src, int32_t& dx, int32_t& dy, int32_t& sx,
                  int32_t& sy, int32_t& w, int32_t& h) {
    // The source coordinates stay logical while the destination is clipped and receive the source
    // origin only afterwards, whereas clipDrawRect3 adds every origin up front.
    DrawArea a{int64_t(dx) + dst.originX, int64_t(dy) + dst.originY, sx, sy, 0, 0, w, h};
    if (!clipAreaToDestination(dst, a)) {
        return false;
    }
    a.sx += src.originX;
    a.sy += src.originY;
    if (!clipAreaToSource(a, src.width, src.height)) {
        return false;
    }
    dx = int32_t(a.dx);
    dy = int32_t(a.dy);
    sx = int32_t(a.sx);
    sy = int32_t(a.sy);
    w = int32_t(a.w);
    h = int32_t(a.h);
    return true;
}

bool clipDrawRect3(const ImageBitmap& dst, const Image& src, const Image& second, int32_t& dx,
                   int32_t& dy, int32_t& sx, int32_t& sy, int32_t& mx, int32_t& my, int32_t& w,
                   int32_t& h) {
    DrawArea a{int64_t(dx) + dst.originX,
               int64_t(dy) + dst.originY,
               int64_t(sx) + src.originX,
               int64_t(sy) + src.originY,
               int64_t(mx) + second.originX,
               int64_t(my) + second.originY,
               w,
               h};
    if (!clipAreaToDestination(dst, a)) {
        return false;
    }
    // No clipping against either source's size happens here; positions that no longer fit int32
    // after destination clipping are refused instead.
    if (!span64::fitsInt32(a.sx) || !span64::fitsInt32(a.sy) || !span64::fitsInt32(a.mx) ||
        !span64::fitsInt32(a.my)) {
        return false;
    }
    dx = int32_t(a.dx);
    dy = int32_t(a.dy);
    sx = int32_t(a.sx);
    sy = int32_t(a.sy);
    mx = int32_t(a.mx);
    my = int32_t(a.my);
    w = int32_t(a.w);
    h = int32_t(a.h);
    return true;
}

namespace {

// The skips of one axis: destination pixels before (lead) and after (trail) the drawn run.
bool stretchSkips(int64_t d, int64_t dSize, int64_t s, int64_t sSize, int64_t sourceSize,
                  int64_t boxLow, int64_t boxHigh, int64_t& lead, int64_t& trail) {
    // For a source starting before its first pixel, lead counts the destination pixels that would
    // sample before it, rounded up. With s -3, sSize 10 and dSize 20, that is (10 + 60 - 1) / 10 =
    // 6, because each source pixel spans two destination pixels.
    lead = s < 0 ? (sSize - dSize * s - 1) / sSize : 0;
    // The destination box's low edge can require a larger skip; the larger of the two wins.
    if (d + lead < boxLow) {
        lead = boxLow - d;
    }
    // A lead that covers the whole run leaves nothing to draw.
    if (lead >= dSize) {
        return false;
    }
    // s + sSize - sourceSize < 2^32 and dSize < 2^31: the product stays inside int64.
    trail = sourceSize < s + sSize ? (dSize * (s + sSize - sourceSize) + sSize - 1) / sSize : 0;
    // With s 0, sSize 10, sourceSize 8 and dSize 20, the source is two pixels short, which gives
    // (40 + 9) / 10 = 4 trailing pixels. The box's high edge can raise the trail further.
    trail = std::max(trail, d + dSize - boxHigh);
    // Together, the two skips must leave at least one destination pixel.
    return trail < dSize && dSize - lead - trail > 0;
}

} // namespace

bool clipStretchRect(const ImageBitmap& dst, const Image& src, int32_t& dx, int32_t& dy, int32_t dw,
                     int32_t dh, int32_t& sx, int32_t& sy, int32_t sw, int32_t sh,
                     int32_t& skipLeft, int32_t& skipTop, int32_t& skipRight, int32_t& skipBottom) {
    // A size of zero or below on either side draws nothing; a negative stretch size is not taken
    // as a mirror.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) {
        return false;
    }
    const DrawableBox box = drawableBox(dst);
    const int64_t px = int64_t(dx) + dst.originX;
    const int64_t py = int64_t(dy) + dst.originY;
    const int64_t qx = int64_t(sx) + src.originX;
    const int64_t qy = int64_t(sy) + src.originY;
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (!stretchSkips(px, dw, qx, sw, src.width, box.left, box.right, left, right)) {
        return false;
    }
    if (!stretchSkips(py, dh, qy, sh, src.height, box.top, box.bottom, top, bottom)) {
        return false;
    }
    // Something is drawn, so every value below lies inside its image or the rectangle.
    dx = int32_t(px);
    dy = int32_t(py);
    sx = int32_t(qx);
    sy = int32_t(qy);
    skipLeft = int32_t(left);
    skipTop = int32_t(top);
    skipRight = int32_t(right);
    skipBottom = int32_t(bottom);
    return true;
}

} // namespace kelp::image
