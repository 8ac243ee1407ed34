/*
 * Narrows an image's clip for the life of a scope: the constructor saves the clip and sets its
 * overlap with the requested rectangle, and the destructor restores the saved clip.
 */
#include "screen/imageclipscope.h"

#include <algorithm>

namespace kelp::screen2d {

ImageClipScope::ImageClipScope(kelp::image::Image& image, int32_t x, int32_t y, int32_t w,
                               int32_t h)
    : image_(image), saved_(image.clipRect()) {
    // Adding the origin turns drawing coordinates into clip coordinates. For example, origin 10, x
    // -20 and w 50 against a clip from 0 to 100 give a clip from 0 to 40.
    const int64_t ax = int64_t(x) + image.originX;
    const int64_t ay = int64_t(y) + image.originY;
    const int64_t left = std::max<int64_t>(saved_.x, ax);
    const int64_t right = std::min<int64_t>(int64_t(saved_.x) + saved_.width, ax + w);
    const int64_t top = std::max<int64_t>(saved_.y, ay);
    const int64_t bottom = std::min<int64_t>(int64_t(saved_.y) + saved_.height, ay + h);
    if (right - left <= 0 || bottom - top <= 0) {
        image.setClipRect(Rect{});
    } else {
        // Inside the old clip, so every value fits in int32.
        image.setClipRect(
            Rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)});
    }
}

ImageClipScope::~ImageClipScope() {
    image_.setClipRect(saved_);
}

} // namespace kelp::screen2d
