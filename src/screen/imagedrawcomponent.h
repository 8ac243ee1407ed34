#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "raster/rastermath.h"
#include "screen/inputablecomponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kelp::screen2d {
class Canvas;
}

namespace kelp::imagecompo {

// The drawing state of a component that shows one image through a 4x4 matrix: opacity, blend
// mode, an optional source clip, nearest or bilinear sampling and an optional depth test. Every
// change is stored as a pending value with a bit in pendingMask and takes effect at the next
// commitPendingChanges, which recomputes the combined matrix, the drawn rectangle (the owner's
// bounds) and the owner's opaque flag, and repaints.
class ImageDrawComponentImpl {
public:
    // Bits of pendingMask, applied in ascending order.
    static constexpr uint32_t kPendingImage = 0x001;
    static constexpr uint32_t kPendingBlendMode = 0x002;
    static constexpr uint32_t kPendingOpacity = 0x004;
    static constexpr uint32_t kPendingMatrix = 0x008;
    static constexpr uint32_t kPendingSourceClipEnabled = 0x010;
    static constexpr uint32_t kPendingSourceClipX = 0x020;
    static constexpr uint32_t kPendingSourceClipY = 0x040;
    static constexpr uint32_t kPendingSourceClipWidth = 0x080;
    static constexpr uint32_t kPendingSourceClipHeight = 0x100;
    static constexpr uint32_t kPendingInterpolation = 0x200;
    static constexpr uint32_t kPendingDepthTest = 0x400;

    static constexpr int32_t kInterpolationBilinear = 1;

    explicit ImageDrawComponentImpl(Component* owner);
    virtual ~ImageDrawComponentImpl();
    ImageDrawComponentImpl(const ImageDrawComponentImpl&) = delete;
    ImageDrawComponentImpl& operator=(const ImageDrawComponentImpl&) = delete;

    // Called by paint with the part of the image about to be sampled (image coordinates); image
    // layers bring a filtered image up to date over it. Nothing here.
    virtual void prepareSourceRegion(const Rect& region);

    // --- Pending setters ---
    void setImage(std::shared_ptr<kelp::image::Image> image);
    void setBlendMode(int32_t mode);
    void setOpacity(int32_t opacity);
    void setMatrix(const kelp::gl::Matrix4& matrix);
    void setSourceClipEnabled(bool enabled);
    void setSourceClipX(int32_t x);
    void setSourceClipY(int32_t y);
    void setSourceClipWidth(int32_t width);
    void setSourceClipHeight(int32_t height);
    void setInterpolationMode(int32_t mode);
    void setDepthTestEnabled(bool enabled);

    // --- Direct setters (no commit, no repaint) ---
    void setHitOpacity(int32_t opacity) { hitOpacity_ = opacity; }
    // Counts for the drawn rectangle from the next commit that recomputes it.
    void setHitTestImage(std::shared_ptr<kelp::image::Image> image);

    // --- Queries ---
    uint32_t drawPendingMask() const { return pendingMask_; }
    const std::shared_ptr<kelp::image::Image>& image() const { return image_; }
    const std::shared_ptr<kelp::image::Image>& hitTestImage() const { return hitTestImage_; }
    int32_t blendMode() const { return blendMode_; }
    int32_t opacity() const { return opacity_; }
    const kelp::gl::Matrix4& matrix() const { return matrix_; }
    bool sourceClipEnabled() const { return sourceClipEnabled_; }
    int32_t interpolationMode() const { return interpolationMode_; }
    bool depthTestEnabled() const { return depthTest_; }
    int32_t hitOpacity() const { return hitOpacity_; }
    const kelp::gl::Matrix4& combinedMatrix() const { return combinedMatrix_; }
    bool inverseValid() const { return inverseValid_; }
    const Rect& drawnRect() const { return drawnRect_; }
    bool exactRect() const { return exactRect_; }

    // The drawn part of the image in the image's own coordinates (an empty rectangle without an
    // image; the overlap with the source clip when it is enabled, which may have a negative size).
    Rect sourceRect() const;
    bool isMatrixIdentity() const;
    // Integer mapping of pixel centres between component and image coordinates; results beyond
    // the int32 range saturate.
    MappedPoint componentToImagePoint(int32_t x, int32_t y) const;
    MappedPoint imageToComponentPoint(int32_t x, int32_t y) const;
    // The alpha of the hit-test image (or else the image) under a component point; 0 without
    // either, outside the image or when the point cannot be mapped.
    int32_t hitAlphaAt(int32_t x, int32_t y) const;
    // Draws the image into the canvas target (whose origin and clip are this component's).
    void paint(kelp::screen2d::Canvas& canvas);
    // Applies the pending values; true when the owner was repainted or its area invalidated.
    bool commitPendingChanges();

    // The image area that paint samples for a target: the visible part of the drawn rectangle
    // mapped into the image, grown by 16 pixels on every side.
    Rect sourceRegionForPaint(const kelp::image::Image& target) const;

private:
    void updateCombinedMatrix();
    void updateDrawnRect();
    void updateOpaque();

    Component* owner_;
    uint32_t pendingMask_ = 0;
    std::shared_ptr<kelp::image::Image> image_;
    std::shared_ptr<kelp::image::Image> pendingImage_;
    int32_t blendMode_ = 0;
    int32_t pendingBlendMode_ = 0;
    int32_t opacity_ = 255;
    int32_t pendingOpacity_ = 0;
    kelp::gl::Matrix4 matrix_;
    kelp::gl::Matrix4 pendingMatrix_{{}};
    bool sourceClipEnabled_ = false;
    bool pendingSourceClipEnabled_ = false;
    int32_t sourceClipX_ = 0;
    int32_t pendingSourceClipX_ = 0;
    int32_t sourceClipY_ = 0;
    int32_t pendingSourceClipY_ = 0;
    int32_t sourceClipWidth_ = 0;
    int32_t pendingSourceClipWidth_ = 0;
    int32_t sourceClipHeight_ = 0;
    int32_t pendingSourceClipHeight_ = 0;
    int32_t interpolationMode_ = 0;
    int32_t pendingInterpolationMode_ = 0;
    bool depthTest_ = false;
    bool pendingDepthTest_ = false;
    int32_t hitOpacity_ = 0;
    std::shared_ptr<kelp::image::Image> hitTestImage_;
    kelp::gl::Matrix4 combinedMatrix_;
    bool inverseValid_ = true;
    std::array<float, 9> inverse_{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Rect drawnRect_;
    bool exactRect_ = false;
};

// The input-taking component that shows one image through a matrix. Its bounds follow the
// transformed image, it is opaque when it certainly covers them, and it takes the mouse where
// the image (or the hit-test image) is opaque enough.
class ImageDrawComponent : public InputableComponent, public ImageDrawComponentImpl {
public:
    ImageDrawComponent();
    ~ImageDrawComponent() override;

    bool commitPendingChanges() override;
    // Resets the depth under the clipped bounds when opaque, then draws the image.
    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    // Always with hit opacity 0 or without any image; else the alpha under the point, compared
    // unsigned with the hit opacity (so one above 255, or negative, takes nothing).
    bool acceptsMouseAt(int32_t x, int32_t y) override;
};

// The rectangle (-originX, -originY, width, height) an image covers in its own coordinates.
Rect imageRect(const kelp::image::Image& image);

} // namespace kelp::imagecompo
