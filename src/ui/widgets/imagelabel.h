#pragma once

#include "imagemodel/image.h"
#include "ui/widgets/uicomponent.h"

#include <memory>

namespace kelp::rux {

// Shows one image stretched into its content area ("image-src", "image-width",
// "image-height", "image-opacity"). Visible from the start; takes no keys.
class ImageLabel : public UIComponentWithBG {
public:
    ImageLabel(kelp::imagecompo::InputableComponent* parent, std::string id,
               std::string className);

    // Replaces the image; the caller repaints.
    void setImage(std::shared_ptr<kelp::image::Image> image) { image_ = std::move(image); }
    const std::shared_ptr<kelp::image::Image>& image() const { return image_; }

    // "image-width" in pixels, or percent of the image's width (0 without an image).
    int32_t imageWidth() const;
    int32_t imageHeight() const;
    // A plain number as it is, a percent of 255, else 255.
    int32_t imageOpacity() const;

    Size getPreferredSize() override;
    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return false; }

private:
    std::shared_ptr<kelp::image::Image> image_;
    LayoutProperty imageWidth_;
    LayoutProperty imageHeight_;
    LayoutProperty imageOpacity_;
};

} // namespace kelp::rux
