#pragma once

// What the filters take from the layer attributes and the image resources.

#include "imagemodel/image.h"

#include <cstdint>
#include <memory>

namespace nov {

class QelReader;

struct LayerAttributeInfo {
    const char* name;
    bool discrete;
    int32_t resourceReference;
    int32_t scale;
};

namespace imagefilter {

// The image of a scenario image resource; null for -1 or a resource that yields no image.
std::shared_ptr<kelp::image::Image> filterImageResource(const QelReader* reader, int32_t index);

} // namespace imagefilter

} // namespace nov
