#pragma once

#include "layers/imagetransform.h"
#include "layers/layerattributes.h"
#include "layers/managedlayer.h"
#include "platform/animation/animationtarget.h"
#include "screen/imagedrawcomponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {

class QelReader;
namespace imagefilter {
class FilterSequence;
}

// What every layer that shows one image shares: the component that draws the image through a
// matrix, the animation target of attributes 0 to 71 (and of filter parameters above), and the
// managed layer. Subclasses give the source image; it passes through the filter sequence and is
// drawn through the matrix of the current transform with the layer's opacity, blend mode,
// source clip, sampling and depth test. Attribute changes wait until applyAttributes commits
// them together.
class ImageLayerBase : public kelp::imagecompo::ImageDrawComponent,
                       public kelp::animation::AnimationTargetElement,
                       public ManagedLayer {
public:
    // Transform modes of TFORM.
    static constexpr std::int32_t kTransformNone = -1;
    static constexpr std::int32_t kTransformAffine = 0;
    static constexpr std::int32_t kTransformFree = 1;
    static constexpr std::int32_t kTransform3D = 2;

    ImageLayerBase(const QelReader* reader, Camera3DManager* cameras);
    ~ImageLayerBase() override;

    // The drawing part announces the region it is about to draw: the filters bring it up to
    // date.
    void prepareSourceRegion(const Rect& region) override;

    // Animation target.
    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;

    // Managed layer (type name and record are the subclass's).
    kelp::imagecompo::Component* getComponent() override { return this; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    // The current transform's matrix (identity without one) is committed at once.
    void refreshMatrix();
    // Rebuilds the drawn image and the matrix and commits; the commit's result.
    bool refreshImageAndMatrix();
    // The rectangle the source image covers in the layer's coordinates (display ratio
    // applied); empty without a source image.
    Rect imageBounds() const;
    // The matrix of the transform that the mode number selects, computed now: the 3D one
    // without the camera's view; the identity for other numbers.
    kelp::gl::Matrix4 getTransformMatrix();
    // The larger unit step of the drawn matrix at the centre of the image bounds; 1 when the
    // matrix has no inverse.
    double matrixScaleAtCentre() const;

    // Filters.
    std::int32_t nextFilterId() const;
    // False when no filter kind has the tag.
    bool addFilterByName(const std::string& typeTag, std::int32_t filterId, std::int32_t priority,
                         std::int32_t attributeBase);
    void clearFilters();
    imagefilter::FilterSequence* filterSequence() const { return filters_.get(); }
    void setFilterSequence(std::shared_ptr<imagefilter::FilterSequence> sequence);

    // The attribute-value record for ids 0 to count - 1: resource attributes by name, every
    // other id as a double. Reading calls setAttribute for each; the caller applies.
    void writeAttributeValues(kelp::io::OutputStream& out, std::int32_t count);
    void readAttributeValues(kelp::io::InputStream& in, std::int32_t count);

    // What the records of the image layer kinds share: a head of a four-byte tag and a u32
    // version, and the attribute values of the image layer ids followed by the filter sequence.
    // Reading throws IOFormatException for a short record, another tag or version, or a bad
    // filter sequence; the caller applies the attributes.
    static void writeRecordHead(kelp::io::OutputStream& out, const char (&tag)[4],
                                std::uint32_t version);
    static void readRecordHead(kelp::io::InputStream& in, const char (&tag)[4],
                               std::uint32_t version);
    void writeAttributesAndFilters(kelp::io::OutputStream& out);
    void readAttributesAndFilters(kelp::io::InputStream& in);

    const QelReader* scenario() const { return reader_; }
    std::int32_t transformMode() const { return transformMode_; }
    ImageTransformAffine& affineTransform() { return affine_; }
    ImageTransformFree& freeTransform() { return free_; }
    ImageTransform3D& transform3D() { return transform3D_; }
    const std::shared_ptr<kelp::image::Image>& sourceImage() const { return source_; }
    std::int32_t hitImageIndex() const { return hitImageIndex_; }

protected:
    // Subclasses change the source image through this; the next applyAttributes rebuilds.
    void setSourceImage(std::shared_ptr<kelp::image::Image> image);
    bool sourceChanged() const { return sourceChanged_; }

private:
    ImageTransformBase* transformForMode(std::int32_t mode);
    kelp::gl::Matrix4 currentMatrix();

    const QelReader* reader_;
    LayerAttributeValues pending_;
    std::int32_t transformMode_ = kTransformNone;
    ImageTransformAffine affine_;
    ImageTransformFree free_;
    ImageTransform3D transform3D_;
    ImageTransformBase* current_ = nullptr;
    std::shared_ptr<kelp::image::Image> source_;
    bool sourceChanged_ = false;
    std::shared_ptr<imagefilter::FilterSequence> filters_;
    std::int32_t hitImageIndex_ = -1;
    // The committed source clip x, y, width, height (committed with every apply).
    std::array<std::int32_t, 4> sourceClip_{};
};

} // namespace nov
