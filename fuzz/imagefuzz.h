#pragma once

// What the image reader fuzz targets share: the fuzz input as a resource, and a walk over the
// pixels of each image read.
#include "imagemodel/image.h"
#include "image/resourcemodule.h"
#include "imagemodel/spanrows.h"
#include "image/draw.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quaven::fuzz {

// A module whose one resource, of the given type and named "FUZZ", is the fuzz input.
class FuzzModule final : public kelp::image::ResourceModule {
public:
    FuzzModule(std::string_view type, std::span<const std::uint8_t> bytes)
        : type_(type), bytes_(bytes) {}
    std::span<const std::uint8_t> findResource(std::string_view type,
                                               std::string_view name) const override {
        return type == type_ && name == "FUZZ" ? bytes_ : std::span<const std::uint8_t>{};
    }

private:
    std::string_view type_;
    std::span<const std::uint8_t> bytes_;
};

// Reads every pixel of a bitmap, and decodes a span-coded image into a 24-bit one, so that the
// sanitizers see any image whose geometry does not fit its memory.
inline unsigned touch(const kelp::image::Image& image) {
    unsigned sum = 0;
    if (image.isBitmap()) {
        const std::size_t row = std::size_t(image.width) * std::size_t(image.bytesPerPixel());
        for (int32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* p = image.pixelAddress(0, y);
            for (std::size_t i = 0; i < row; ++i) {
                sum += p[i];
            }
        }
        return sum;
    }
    if (std::int64_t(image.width) * image.height > (1 << 22)) {
        return 0;
    }
    auto target = kelp::image::newImageBRGB(image.width, image.height, 4, false);
    if (!target) {
        return 0;
    }
    target->originX = image.originX;
    target->originY = image.originY;
    if (image.pixelFormat() == kelp::image::PixelFormatCRGB) {
        kelp::image::copySpanRowsRgb(target->pixels, target->pitch(), target->width, image.pixels,
                                     image.height);
    }
    kelp::image::drawImage(target.get(), &image, 0, 0, 0, 0, image.width, image.height);
    return target->pixels != nullptr && image.height > 0 ? target->pixels[0] : 0;
}

} // namespace quaven::fuzz
