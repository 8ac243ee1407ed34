#pragma once

#include "imagemodel/image.h"

#include <cstdint>
#include <memory>

namespace kelp::rux {

// Loads the images that style sheets name by id.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual std::shared_ptr<kelp::image::Image> load(int32_t id) = 0;
};

inline constexpr int32_t kNoImage = -1;

// Replaces the process-wide loader (null removes it).
void setImageLoader(std::shared_ptr<ImageLoader> loader);
// Empty for kNoImage or without a loader; else what the loader gives.
std::shared_ptr<kelp::image::Image> loadImage(int32_t id);

} // namespace kelp::rux
