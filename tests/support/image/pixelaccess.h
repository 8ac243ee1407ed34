#pragma once

// Pixel access for image tests: bitmaps built from a pixel function, single pixels and byte
// snapshots.

#include "imagemodel/image.h"
#include "support/image/testimages.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace imagetest {

using Bitmap = std::unique_ptr<kelp::image::ImageBitmap>;

inline uint8_t* at(const kelp::image::ImageBitmap& image, int32_t x, int32_t y) {
    return image.pixelAddress(x, y);
}

// A bitmap whose pixel bytes come from fn(x, y, byte index).
inline Bitmap makeImage(int32_t format, int32_t width, int32_t height,
                        const std::function<uint8_t(int32_t, int32_t, int32_t)>& fn) {
    Bitmap image = makeRandomImage(format, width, height, 1);
    const int32_t bpp = image->bytesPerPixel();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < bpp; ++c) {
                at(*image, x, y)[c] = fn(x, y, c);
            }
        }
    }
    return image;
}

// All pixel bytes, row after row (no padding).
inline std::vector<uint8_t> snapshot(const kelp::image::ImageBitmap& image) {
    std::vector<uint8_t> out;
    const size_t row = size_t(image.width) * image.bytesPerPixel();
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* p = image.pixelAddress(0, y);
        out.insert(out.end(), p, p + row);
    }
    return out;
}

inline std::vector<uint8_t> pixel(const kelp::image::ImageBitmap& image, int32_t x, int32_t y) {
    const uint8_t* p = image.pixelAddress(x, y);
    return std::vector<uint8_t>(p, p + image.bytesPerPixel());
}

} // namespace imagetest
