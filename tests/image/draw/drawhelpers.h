#pragma once

// Helpers of the drawing-operation tests: small images from a pixel function, pixel reads
// and snapshots.

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "support/image/testimages.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace drawtest {

using Bitmap = std::unique_ptr<kelp::image::ImageBitmap>;

inline uint8_t* at(const kelp::image::ImageBitmap& image, int32_t x, int32_t y) {
    return image.pixelAddress(x, y);
}

// A bitmap whose pixel bytes come from fn(x, y, byte index).
inline Bitmap makeImage(int32_t format, int32_t width, int32_t height,
                        const std::function<uint8_t(int32_t, int32_t, int32_t)>& fn) {
    Bitmap image = imagetest::makeRandomImage(format, width, height, 1);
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

// Every pixel the same bytes.
inline Bitmap makeSolid(int32_t format, int32_t width, int32_t height, std::vector<uint8_t> bytes) {
    return makeImage(format, width, height,
                     [bytes](int32_t, int32_t, int32_t c) { return bytes[size_t(c)]; });
}

inline Bitmap makeRandom(int32_t format, int32_t width, int32_t height, uint64_t seed) {
    return imagetest::makeRandomImage(format, width, height, seed);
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

inline Bitmap clone(const kelp::image::ImageBitmap& image) {
    return image.cloneBitmap();
}

// The pixels (x, y) whose bytes differ between two snapshots of the same image.
inline std::vector<std::pair<int32_t, int32_t>>
changedPixels(const std::vector<uint8_t>& before, const kelp::image::ImageBitmap& after) {
    std::vector<std::pair<int32_t, int32_t>> out;
    const std::vector<uint8_t> now = snapshot(after);
    const int32_t bpp = after.bytesPerPixel();
    for (int32_t y = 0; y < after.height; ++y) {
        for (int32_t x = 0; x < after.width; ++x) {
            const size_t i = (size_t(y) * after.width + x) * bpp;
            if (std::memcmp(&before[i], &now[i], size_t(bpp)) != 0) {
                out.emplace_back(x, y);
            }
        }
    }
    return out;
}

} // namespace drawtest
