/*
 * Shows the image resource chosen by the IMAGE attribute, on top of ImageLayerBase. A new value is
 * held as pending until applyAttributes resolves it to a resource and hands that image to the base
 * as its source. save and load wrap the base's attributes and filters in an ImgL record.
 */
#include "layers/imagelayer.h"

#include "layers/imageresource.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

namespace nov {

namespace {
constexpr char kRecordTag[4] = {'I', 'm', 'g', 'L'};
constexpr std::uint32_t kRecordVersion = 0;
} // namespace

ImageLayer::ImageLayer(const QelReader* reader, Camera3DManager* cameras)
    : ImageLayerBase(reader, cameras) {}

ImageLayer::~ImageLayer() = default;

double ImageLayer::getAttribute(std::int32_t id) {
    if (id == attr::kImage) {
        // A value that is set but not yet applied is reported as given, so a read right after a
        // set sees it.
        return imagePending_ ? pendingImage_ : double(imageIndex_);
    }
    return ImageLayerBase::getAttribute(id);
}

void ImageLayer::setAttribute(std::int32_t id, double value) {
    if (id == attr::kImage) {
        pendingImage_ = value;
        imagePending_ = true;
        return;
    }
    ImageLayerBase::setAttribute(id, value);
}

void ImageLayer::applyAttributes() {
    if (imagePending_) {
        imageIndex_ = attributeFloor(pendingImage_);
        image_ = getImageResource(scenario(), imageIndex_);
        // Only a different image marks the source changed, so applying the same index again does
        // not rebuild the filtered image.
        if (image_ != sourceImage()) {
            setSourceImage(image_);
        }
        imagePending_ = false;
    }
    ImageLayerBase::applyAttributes();
}

void ImageLayer::save(kelp::io::OutputStream& out) {
    writeRecordHead(out, kRecordTag, kRecordVersion);
    writeAttributesAndFilters(out);
}

void ImageLayer::load(kelp::io::InputStream& in) {
    readRecordHead(in, kRecordTag, kRecordVersion);
    readAttributesAndFilters(in);
    // Reading only stores the attributes as pending; applying them makes the loaded values take
    // effect.
    applyAttributes();
}

std::shared_ptr<ManagedLayer> ImageLayerType::createLayer() {
    return makeComponentLayer<ImageLayer>(reader_, cameras_);
}

std::shared_ptr<ManagedLayer> ImageLayerType::createLayerFromRecord(kelp::io::InputStream& in) {
    std::shared_ptr<ImageLayer> layer = makeComponentLayer<ImageLayer>(reader_, cameras_);
    layer->load(in); // a failure drops the half-built layer on the way out
    return layer;
}

} // namespace nov
