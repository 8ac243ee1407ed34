#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"

#include <cstdint>

namespace kelp::screen2d {

// Narrows an image's clip rectangle for the length of a block: the clip becomes its overlap with
// (x, y, w, h), given in the image's drawing coordinates (its origin applied), or (0, 0, 0, 0)
// when they do not overlap. The destructor puts the saved clip back.
class ImageClipScope {
public:
    ImageClipScope(kelp::image::Image& image, int32_t x, int32_t y, int32_t w, int32_t h);
    ~ImageClipScope();
    ImageClipScope(const ImageClipScope&) = delete;
    ImageClipScope& operator=(const ImageClipScope&) = delete;

private:
    kelp::image::Image& image_;
    Rect saved_;
};

} // namespace kelp::screen2d
