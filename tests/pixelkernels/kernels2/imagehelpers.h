#pragma once

// Helpers of the second kernel test program: the shared pixel access and a pixel copy.

#include "imagemodel/image.h"
#include "support/image/pixelaccess.h"
#include "support/image/testimages.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kernels2 {

using imagetest::at;
using imagetest::Bitmap;
using imagetest::makeImage;
using imagetest::pixel;
using imagetest::snapshot;

inline void copyPixels(kelp::image::ImageBitmap& to, const kelp::image::ImageBitmap& from) {
    const size_t row = size_t(from.width) * from.bytesPerPixel();
    for (int32_t y = 0; y < from.height; ++y) {
        std::memcpy(to.pixelAddress(0, y), from.pixelAddress(0, y), row);
    }
}

} // namespace kernels2
