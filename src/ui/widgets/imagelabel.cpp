/*
 * Draws one image from the style, stretched over the content area on top of the background. The
 * preferred size is the image size given by the style properties, plus the insets.
 */
#include "ui/widgets/imagelabel.h"

#include "image/draw.h"
#include "screen/canvas.h"
#include "ui/widgets/uiimages.h"

namespace kelp::rux {

ImageLabel::ImageLabel(kelp::imagecompo::InputableComponent* parent, std::string id,
                       std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ImageLabel") {
    image_ = loadImage(getStyleValue<int32_t>(this, "image-src", kNoImage));
    // Width, height and opacity default to 100 percent, so without style values the label takes
    // the image's own size and full opacity.
    imageWidth_ = getLayoutPropertyValue(this, "image-width", LayoutProperty::percent(100));
    imageHeight_ = getLayoutPropertyValue(this, "image-height", LayoutProperty::percent(100));
    imageOpacity_ = getLayoutPropertyValue(this, "image-opacity", LayoutProperty::percent(100));
    setVisible(true);
}

namespace {

// Pixel values are used as given, even with no image. Percents scale the image's dimension, and
// any other kind yields 0.
int32_t imageLength(const LayoutProperty& p, const kelp::image::Image* image, bool horizontal) {
    if (p.kind == LayoutProperty::kPixels) {
        return p.value;
    }
    if (p.kind == LayoutProperty::kPercent) {
        if (image == nullptr) {
            return 0;
        }
        return p.toPixels(horizontal ? image->width : image->height);
    }
    return 0;
}

} // namespace

int32_t ImageLabel::imageWidth() const {
    return imageLength(imageWidth_, image_.get(), true);
}

int32_t ImageLabel::imageHeight() const {
    return imageLength(imageHeight_, image_.get(), false);
}

int32_t ImageLabel::imageOpacity() const {
    if (imageOpacity_.kind == LayoutProperty::kNumber) {
        return imageOpacity_.value;
    }
    if (imageOpacity_.kind == LayoutProperty::kPercent) {
        return imageOpacity_.toPixels(255);
    }
    return 255;
}

Size ImageLabel::getPreferredSize() {
    return sizeWithInsets(imageWidth(), imageHeight());
}

void ImageLabel::paintSelf(kelp::screen2d::Canvas& canvas) {
    UIComponentWithBG::paintSelf(canvas);
    if (!image_) {
        return;
    }
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    const Rect r = contentRect();
    // The source rectangle covers the whole image, offset by its origin, so all of it is scaled
    // into the content rect at imageOpacity.
    kelp::image::drawImageStretch(target, image_.get(), r.x, r.y, r.width, r.height,
                                  -image_->originX, -image_->originY, image_->width,
                                  image_->height, imageOpacity());
}

} // namespace kelp::rux
