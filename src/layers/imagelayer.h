#pragma once

#include "layers/imagelayerbase.h"

#include <cstdint>
#include <memory>

namespace nov {

// The plain image layer: shows the image resource its IMAGE attribute names. Type
// "ImageLayer", record "ImgL".
class ImageLayer : public ImageLayerBase {
public:
    static constexpr const char* kTypeName = "ImageLayer";

    ImageLayer(const QelReader* reader, Camera3DManager* cameras);
    ~ImageLayer() override;

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;

    const char* getTypeName() const override { return kTypeName; }
    void save(kelp::io::OutputStream& out) override;
    // Reads the record "ImgL" into this layer and applies it; kelp::io::IOFormatException for a
    // foreign tag or version, a short record or a filter sequence that cannot be read.
    void load(kelp::io::InputStream& in);

    std::int32_t imageIndex() const { return imageIndex_; }
    const std::shared_ptr<kelp::image::Image>& resourceImage() const { return image_; }

private:
    double pendingImage_ = 0.0;
    bool imagePending_ = false;
    std::int32_t imageIndex_ = -1;
    std::shared_ptr<kelp::image::Image> image_;
};

// The factory of image layers.
class ImageLayerType : public ManagedLayerType {
public:
    ImageLayerType(const QelReader* reader, Camera3DManager* cameras)
        : reader_(reader), cameras_(cameras) {}

    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return ImageLayer::kTypeName; }

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
};

} // namespace nov
