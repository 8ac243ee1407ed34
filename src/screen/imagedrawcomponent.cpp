/*
 * Draws an image into a component through a 4x4 matrix, with opacity, blend mode, an optional
 * source clip, interpolation and an optional depth test. The setters only store pending values and
 * set bits. commitPendingChanges applies them together and then recomputes, in order, the combined
 * matrix (matrix and the image's display scale) with its inverse, the drawn rectangle that becomes
 * the owner's pending bounds, and the owner's opaque flag. Only after that does the base component
 * apply geometry and invalidate. paint draws with the committed values, and hit testing maps
 * component points back into the image through the inverse; ImageDrawComponent joins this logic to
 * InputableComponent.
 */
#include "screen/imagedrawcomponent.h"

#include "image/draw.h"
#include "raster/drawquad.h"
#include "raster/polygonclip.h"
#include "screen/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace kelp::imagecompo {

namespace {

using kelp::gl::Matrix4;
using kelp::gl::Vec4;

// Rounds half up (ceil(v - 0.5)) after saturating into the int32 range; NaN gives 0.
int32_t roundSaturated(double v) {
    const double clamped = std::clamp(v, -2147483648.0, 2147483647.0);
    return kelp::gl::saturatingCeil(clamped - 0.5);
}

// The display scale an image carries in its extra record (words 4 to 7: horizontal numerator
// and denominator, vertical numerator and denominator). A record with a zero denominator
// would scale without limit; it counts as 1:1.
bool displayScaleOf(const kelp::image::Image& image, float& sx, float& sy) {
    const kelp::image::ImageExtraRecord* record = image.extraRecord();
    if (record == nullptr) {
        return false;
    }
    // Example: words 4 to 7 of 2, 1, 1, 1 give sx 2 and sy 1; 3, 3, 5, 5 is 1:1 and returns false,
    // which leaves the matrix unscaled.
    const int32_t hn = record->words[4];
    const int32_t hd = record->words[5];
    const int32_t vn = record->words[6];
    const int32_t vd = record->words[7];
    if (hn == hd && vn == vd) {
        return false;
    }
    if (hd == 0 || vd == 0) {
        return false;
    }
    sx = float(double(hn) / double(hd));
    sy = float(double(vn) / double(vd));
    return true;
}

} // namespace

// The same origin-shifted rectangle the compositor uses: the image's pixels in drawing
// coordinates.
Rect imageRect(const kelp::image::Image& image) {
    return Rect{-image.originX, -image.originY, image.width, image.height};
}

// Inverts a row-major 3x3 matrix by cofactors over the determinant. out is written only on
// success; a zero or NaN determinant gives false.
bool invertMatrix3(const std::array<float, 9>& m, std::array<float, 9>& out) {
    const float a = m[0], b = m[1], c = m[2];
    const float d = m[3], e = m[4], f = m[5];
    const float g = m[6], h = m[7], i = m[8];
    const float c00 = e * i - f * h;
    const float c01 = f * g - d * i;
    const float c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    if (det == 0.0f || std::isnan(det)) {
        return false;
    }
    const float r = 1.0f / det;
    out[0] = c00 * r;
    out[1] = (c * h - b * i) * r;
    out[2] = (b * f - c * e) * r;
    out[3] = c01 * r;
    out[4] = (a * i - c * g) * r;
    out[5] = (c * d - a * f) * r;
    out[6] = c02 * r;
    out[7] = (b * g - a * h) * r;
    out[8] = (a * e - b * d) * r;
    return true;
}

// --- ImageDrawComponentImpl ---

ImageDrawComponentImpl::ImageDrawComponentImpl(Component* owner) : owner_(owner) {}

ImageDrawComponentImpl::~ImageDrawComponentImpl() {
    inverseValid_ = false;
    hitTestImage_.reset();
    pendingImage_.reset();
    image_.reset();
}

// Does nothing here; paint hands it the image area it is about to read, as computed by
// sourceRegionForPaint.
void ImageDrawComponentImpl::prepareSourceRegion(const Rect& /*region*/) {}

// This setter and the ones below store a value and set its pending bit; nothing drawn changes
// until commitPendingChanges.
void ImageDrawComponentImpl::setImage(std::shared_ptr<kelp::image::Image> image) {
    pendingImage_ = std::move(image);
    pendingMask_ |= kPendingImage;
}

void ImageDrawComponentImpl::setBlendMode(int32_t mode) {
    pendingBlendMode_ = mode;
    pendingMask_ |= kPendingBlendMode;
}

void ImageDrawComponentImpl::setOpacity(int32_t opacity) {
    pendingOpacity_ = opacity;
    pendingMask_ |= kPendingOpacity;
}

void ImageDrawComponentImpl::setMatrix(const Matrix4& matrix) {
    pendingMatrix_ = matrix;
    pendingMask_ |= kPendingMatrix;
}

void ImageDrawComponentImpl::setSourceClipEnabled(bool enabled) {
    pendingSourceClipEnabled_ = enabled;
    pendingMask_ |= kPendingSourceClipEnabled;
}

void ImageDrawComponentImpl::setSourceClipX(int32_t x) {
    pendingSourceClipX_ = x;
    pendingMask_ |= kPendingSourceClipX;
}

void ImageDrawComponentImpl::setSourceClipY(int32_t y) {
    pendingSourceClipY_ = y;
    pendingMask_ |= kPendingSourceClipY;
}

void ImageDrawComponentImpl::setSourceClipWidth(int32_t width) {
    pendingSourceClipWidth_ = width;
    pendingMask_ |= kPendingSourceClipWidth;
}

void ImageDrawComponentImpl::setSourceClipHeight(int32_t height) {
    pendingSourceClipHeight_ = height;
    pendingMask_ |= kPendingSourceClipHeight;
}

void ImageDrawComponentImpl::setInterpolationMode(int32_t mode) {
    pendingInterpolationMode_ = mode;
    pendingMask_ |= kPendingInterpolation;
}

void ImageDrawComponentImpl::setDepthTestEnabled(bool enabled) {
    pendingDepthTest_ = enabled;
    pendingMask_ |= kPendingDepthTest;
}

// Takes effect at once, unlike the pending setters; the drawn rectangle takes it into account only
// from the next updateDrawnRect.
void ImageDrawComponentImpl::setHitTestImage(std::shared_ptr<kelp::image::Image> image) {
    hitTestImage_ = std::move(image);
}

// The part of the image that is drawn, in drawing coordinates: the whole image, or its overlap
// with the source clip when the clip is enabled. It is empty without an image.
Rect ImageDrawComponentImpl::sourceRect() const {
    if (!image_) {
        return Rect{};
    }
    const Rect whole = imageRect(*image_);
    if (!sourceClipEnabled_) {
        return whole;
    }
    return Rect::makeIntersection(
        Rect{sourceClipX_, sourceClipY_, sourceClipWidth_, sourceClipHeight_}, whole);
}

// Checks combinedMatrix_, so a display scale other than 1:1 makes the answer false even when
// matrix_ equals a default Matrix4.
bool ImageDrawComponentImpl::isMatrixIdentity() const {
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i) {
        if (combinedMatrix_.m[i] != identity.m[i]) {
            return false;
        }
    }
    return true;
}

// Maps the pixel's centre through the inverse and rounds back: with an identity inverse, (3, 4)
// becomes (3.5, 4.5) and rounds to (3, 4). Fails without a valid inverse or when the homogeneous W
// is zero or NaN.
MappedPoint ImageDrawComponentImpl::componentToImagePoint(int32_t x, int32_t y) const {
    if (!inverseValid_) {
        return MappedPoint{};
    }
    const double fx = double(x) + 0.5;
    const double fy = double(y) + 0.5;
    const auto& i = inverse_;
    const double X = fx * i[0] + fy * i[3] + i[6];
    const double Y = fx * i[1] + fy * i[4] + i[7];
    const double W = fx * i[2] + fy * i[5] + i[8];
    if (W == 0.0 || std::isnan(W)) {
        return MappedPoint{};
    }
    return MappedPoint{Point{roundSaturated(X / W), roundSaturated(Y / W)}, true};
}

// The forward mapping reads rows and columns 0, 1 and 3 of the combined matrix and ignores z, so
// it works even when the inverse is invalid.
MappedPoint ImageDrawComponentImpl::imageToComponentPoint(int32_t x, int32_t y) const {
    const double fx = double(x) + 0.5;
    const double fy = double(y) + 0.5;
    const Matrix4& m = combinedMatrix_;
    const double X = fx * m.at(0, 0) + fy * m.at(1, 0) + m.at(3, 0);
    const double Y = fx * m.at(0, 1) + fy * m.at(1, 1) + m.at(3, 1);
    const double W = fx * m.at(0, 3) + fy * m.at(1, 3) + m.at(3, 3);
    if (W == 0.0 || std::isnan(W)) {
        return MappedPoint{};
    }
    return MappedPoint{Point{roundSaturated(X / W), roundSaturated(Y / W)}, true};
}

int32_t ImageDrawComponentImpl::hitAlphaAt(int32_t x, int32_t y) const {
    // Reads the hit-test image when one is set, else the drawn image; the result is 0 when there
    // is neither or when the point does not map.
    const kelp::image::Image* image = hitTestImage_ ? hitTestImage_.get() : image_.get();
    if (image == nullptr) {
        return 0;
    }
    const MappedPoint p = componentToImagePoint(x, y);
    if (!p.ok) {
        return 0;
    }
    if (image->isBitmap()) {
        return kelp::image::getPixelAlpha(static_cast<const kelp::image::ImageBitmap*>(image),
                                          p.point.x, p.point.y);
    }
    // Span-coded images are not addressable by pixel: inside counts as opaque.
    return imageRect(*image).containsPoint(p.point.x, p.point.y) ? 255 : 0;
}

Rect ImageDrawComponentImpl::sourceRegionForPaint(const kelp::image::Image& target) const {
    // The target's clip, moved into component coordinates by subtracting the origin and cut to
    // drawnRect_, is the area this paint can change.
    const Rect clip{target.clipX - target.originX, target.clipY - target.originY, target.clipWidth,
                    target.clipHeight};
    const Rect area = Rect::makeIntersection(clip, drawnRect_);
    if (area.isEmpty()) {
        return Rect{};
    }
    // The four corners, far edges included, are mapped back into the image, and the box around
    // them is widened by 16 on each side: x from 10 to 50 gives x -6, width 72. A corner that
    // fails to map falls back to the whole source rectangle.
    const int32_t xs[2] = {area.x, int32_t(int64_t(area.x) + area.width)};
    const int32_t ys[2] = {area.y, int32_t(int64_t(area.y) + area.height)};
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int32_t cy : ys) {
        for (int32_t cx : xs) {
            const MappedPoint p = componentToImagePoint(cx, cy);
            if (!p.ok) {
                return sourceRect();
            }
            minX = std::min<int64_t>(minX, p.point.x);
            minY = std::min<int64_t>(minY, p.point.y);
            maxX = std::max<int64_t>(maxX, p.point.x);
            maxY = std::max<int64_t>(maxY, p.point.y);
        }
    }
    auto sat = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return Rect{sat(minX - 16), sat(minY - 16), sat(maxX - minX + 32), sat(maxY - minY + 32)};
}

void ImageDrawComponentImpl::paint(kelp::screen2d::Canvas& canvas) {
    if (!image_ || !canvas.target) {
        return;
    }
    const Rect s = sourceRect();
    if (s.width < 1 || s.height < 1) {
        return;
    }
    prepareSourceRegion(sourceRegionForPaint(*canvas.target));
    const kelp::gl::DepthBuffer* depth = nullptr;
    if (depthTest_) {
        canvas.clearDepthOnce();
        depth = canvas.depthBuffer().get();
    }
    // Opacity is clamped only here; the stored value may lie outside 0..255, and updateOpaque
    // treats anything from 255 up as full.
    const int32_t opacity = std::clamp(opacity_, 0, 255);
    kelp::gl::drawImageTransformed(image_.get(), canvas.target.get(), combinedMatrix_, s.x, s.y,
                                   s.width, s.height, opacity, blendMode_,
                                   interpolationMode_ == kInterpolationBilinear, depth);
}

bool ImageDrawComponentImpl::commitPendingChanges() {
    // With no bits set, only the base commit runs. The base is called by qualified name, so
    // virtual dispatch cannot lead back here through ImageDrawComponent's override.
    if (pendingMask_ == 0) {
        return owner_->Component::commitPendingChanges();
    }
    // m recomputes the combined matrix, r the drawn rectangle and o the opaque flag; p asks for a
    // repaint.
    bool m = false, r = false, o = false, p = false;
    const uint32_t mask = pendingMask_;
    pendingMask_ = 0;
    // Setting the image, even to the one already shown, recomputes everything and repaints.
    if ((mask & kPendingImage) != 0) {
        if (pendingImage_ != image_) {
            image_ = pendingImage_;
        }
        pendingImage_.reset();
        m = r = o = p = true;
    }
    // A pending value equal to the current one changes nothing. A changed source clip also
    // recomputes the drawn rectangle; the other values update only the opaque flag and ask for a
    // repaint.
    auto apply = [&](uint32_t bit, auto& current, const auto& pending, bool recomputeRect) {
        if ((mask & bit) != 0 && current != pending) {
            current = pending;
            r = r || recomputeRect;
            o = p = true;
        }
    };
    apply(kPendingBlendMode, blendMode_, pendingBlendMode_, false);
    apply(kPendingOpacity, opacity_, pendingOpacity_, false);
    if ((mask & kPendingMatrix) != 0 &&
        !std::equal(std::begin(matrix_.m), std::end(matrix_.m), std::begin(pendingMatrix_.m))) {
        matrix_ = pendingMatrix_;
        m = r = o = p = true;
    }
    apply(kPendingSourceClipEnabled, sourceClipEnabled_, pendingSourceClipEnabled_, true);
    apply(kPendingSourceClipX, sourceClipX_, pendingSourceClipX_, true);
    apply(kPendingSourceClipY, sourceClipY_, pendingSourceClipY_, true);
    apply(kPendingSourceClipWidth, sourceClipWidth_, pendingSourceClipWidth_, true);
    apply(kPendingSourceClipHeight, sourceClipHeight_, pendingSourceClipHeight_, true);
    apply(kPendingInterpolation, interpolationMode_, pendingInterpolationMode_, false);
    apply(kPendingDepthTest, depthTest_, pendingDepthTest_, false);

    // The order matters: updateDrawnRect reads combinedMatrix_, and updateOpaque reads the
    // exactRect_ that updateDrawnRect sets. updateDrawnRect also stores the owner's pending
    // bounds, which the base commit below applies.
    if (m) {
        updateCombinedMatrix();
    }
    if (m || r) {
        updateDrawnRect();
    }
    if (m || r || o) {
        updateOpaque();
    }
    const bool changed = owner_->Component::commitPendingChanges();
    // When the base commit reports no change of area but something drawn changed, the bounds are
    // repainted here and the commit still counts as a change.
    if (!changed && p) {
        owner_->repaint();
        return true;
    }
    return changed;
}

// When the image carries a display scale, the combined matrix multiplies a scale matrix built from
// it with matrix_; otherwise it equals matrix_.
void ImageDrawComponentImpl::updateCombinedMatrix() {
    float sx = 1.0f;
    float sy = 1.0f;
    if (image_ && displayScaleOf(*image_, sx, sy)) {
        Matrix4 scale;
        kelp::gl::makeScaleMatrix(scale, sx, sy, 1.0f, 1.0f);
        kelp::gl::multiplyMatrix(combinedMatrix_, scale, matrix_);
    } else {
        combinedMatrix_ = matrix_;
    }
    // The image plane has z 0 (see updateDrawnRect's corners), so only rows and columns 0, 1 and 3
    // matter. Their 3x3 inverse is kept for mapping points back; a singular one marks the inverse
    // invalid, which makes componentToImagePoint and hit tests fail.
    const Matrix4& c = combinedMatrix_;
    const std::array<float, 9> projective{c.at(0, 0), c.at(0, 1), c.at(0, 3),
                                          c.at(1, 0), c.at(1, 1), c.at(1, 3),
                                          c.at(3, 0), c.at(3, 1), c.at(3, 3)};
    std::array<float, 9> inverse{};
    if (invertMatrix3(projective, inverse)) {
        inverse_ = inverse;
        inverseValid_ = true;
    } else {
        inverseValid_ = false;
    }
}

void ImageDrawComponentImpl::updateDrawnRect() {
    // The source rectangle is grown to take in the hit-test image when that reaches further, which
    // rules out an exact result. It is then projected through the combined matrix to give the
    // owner's bounds.
    Rect s = sourceRect();
    bool extended = false;
    if (hitTestImage_) {
        const Rect h = imageRect(*hitTestImage_);
        if (!s.containsRect(h)) {
            Rect::makeUnion(s, s, h);
            extended = true;
        }
    }
    Rect result;
    bool exact = false;
    if (!s.isEmpty()) {
        const float x0 = float(s.x);
        const float y0 = float(s.y);
        const float x1 = float(int64_t(s.x) + s.width);
        const float y1 = float(int64_t(s.y) + s.height);
        const Vec4 corners[4] = {{x0, y0, 0, 1}, {x1, y0, 0, 1}, {x1, y1, 0, 1}, {x0, y1, 0, 1}};
        Vec4 transformed[4];
        for (int i = 0; i < 4; ++i) {
            kelp::gl::transformVector(transformed[i], combinedMatrix_, corners[i]);
        }
        // Clipping a four-sided polygon by one plane leaves at most five vertices; fewer than
        // three leave the rectangle empty.
        Vec4 clipped[5];
        Vec4* end =
            kelp::gl::clipPolygonByPlane(transformed, transformed + 4, clipped, clipped + 5);
        const int count = int(end - clipped);
        if (count >= 3) {
            Point q[5];
            float fMinX = INFINITY, fMinY = INFINITY, fMaxX = -INFINITY, fMaxY = -INFINITY;
            int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
            for (int i = 0; i < count; ++i) {
                Vec4& v = clipped[i];
                // Each vertex is divided by its w and rounded to whole pixels. The integer box
                // becomes the result, and the unrounded extremes are kept for the exactness check.
                const float rw = 1.0f / v.w;
                v.x *= rw;
                v.y *= rw;
                v.z *= rw;
                v.w = 1.0f;
                q[i] = Point{roundSaturated(v.x), roundSaturated(v.y)};
                minX = std::min(minX, q[i].x);
                minY = std::min(minY, q[i].y);
                maxX = std::max(maxX, q[i].x);
                maxY = std::max(maxY, q[i].y);
                fMinX = std::min(fMinX, v.x);
                fMinY = std::min(fMinY, v.y);
                fMaxX = std::max(fMaxX, v.x);
                fMaxY = std::max(fMaxY, v.y);
            }
            result = Rect{minX, minY, int32_t(std::min<int64_t>(int64_t(maxX) - minX, INT32_MAX)),
                          int32_t(std::min<int64_t>(int64_t(maxY) - minY, INT32_MAX))};
            // The corners are checked to span the rectangle exactly only when its extents fit
            // int32 (a clamped extent is never exact); the cross products then fit 64 bits.
            const bool fits =
                int64_t(maxX) - minX <= INT32_MAX && int64_t(maxY) - minY <= INT32_MAX;
            // Exactness needs both cross products of consecutive corners to equal the box's area,
            // and the unrounded extremes to lie within 0.499 of the box's edges. With an identity
            // matrix and a 10x8 image at (0, 0), both products are 10 * 8 = 80, the area, so the
            // result is exact; a 45-degree rotation gives a box larger than its quad and is not
            // exact.
            if (!result.isEmpty() && count == 4 && fits) {
                const int64_t area = int64_t(result.width) * result.height;
                auto cross = [&](const Point& a, const Point& b, const Point& c) {
                    return (int64_t(b.x) - a.x) * (int64_t(c.y) - b.y) -
                           (int64_t(b.y) - a.y) * (int64_t(c.x) - b.x);
                };
                const double rx = result.x;
                const double ry = result.y;
                const double rr = double(result.x) + result.width;
                const double rb = double(result.y) + result.height;
                exact = cross(q[0], q[1], q[2]) == area && cross(q[1], q[2], q[3]) == area &&
                        std::fabs(double(fMinX) - rx) < 0.499 &&
                        std::fabs(double(fMinY) - ry) < 0.499 &&
                        std::fabs(double(fMaxX) - rr) < 0.499 &&
                        std::fabs(double(fMaxY) - rb) < 0.499;
            }
        }
    }
    drawnRect_ = result;
    exactRect_ = exact && !extended;
    owner_->setPendingBounds(result);
}

void ImageDrawComponentImpl::updateOpaque() {
    // Opaque needs full opacity, blend mode 0, an exact drawn rectangle, an image, no depth test
    // and one of the three formats listed. setOpaque is a plain store, so no repaint follows from
    // it.
    bool opaque = opacity_ >= 255 && blendMode_ == 0 && exactRect_ && image_ && !depthTest_;
    if (opaque) {
        const int32_t format = image_->pixelFormat();
        opaque = format == kelp::image::PixelFormatBRGB || format == kelp::image::PixelFormatBI ||
                 format == kelp::image::PixelFormatBS;
    }
    owner_->setOpaque(opaque);
}

// --- ImageDrawComponent ---

ImageDrawComponent::ImageDrawComponent() : InputableComponent(), ImageDrawComponentImpl(this) {}

ImageDrawComponent::~ImageDrawComponent() = default;

bool ImageDrawComponent::commitPendingChanges() {
    return ImageDrawComponentImpl::commitPendingChanges();
}

void ImageDrawComponent::paintSelf(kelp::screen2d::Canvas& canvas) {
    resetDepthUnder(canvas);
    paint(canvas);
}

// Accepts everywhere when hitOpacity is 0 or no image is set; otherwise only where the alpha
// reaches hitOpacity. For example, 128 turns away a pixel of alpha 100 and a point outside a
// span-coded image.
bool ImageDrawComponent::acceptsMouseAt(int32_t x, int32_t y) {
    if (hitOpacity() == 0 || (!image() && !hitTestImage())) {
        return true;
    }
    return uint32_t(hitAlphaAt(x, y)) >= uint32_t(hitOpacity());
}

} // namespace kelp::imagecompo
