#pragma once

// Helpers of the drawing-operation tests: small images from a pixel function, pixel reads
// and snapshots.

#include "imagemodel/image.h"
#include "imagemodel/pixeltypes.h"
#include "support/image/pixelaccess.h"
#include "support/image/testimages.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace drawtest {

using imagetest::at;
using imagetest::Bitmap;
using imagetest::makeImage;
using imagetest::pixel;
using imagetest::snapshot;

// Every pixel the same bytes.
inline Bitmap makeSolid(int32_t format, int32_t width, int32_t height, std::vector<uint8_t> bytes) {
    return makeImage(format, width, height,
                     [bytes](int32_t, int32_t, int32_t c) { return bytes[size_t(c)]; });
}

inline Bitmap makeRandom(int32_t format, int32_t width, int32_t height, uint64_t seed) {
    return imagetest::makeRandomImage(format, width, height, seed);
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
