// Reads arbitrary bytes as an "iar " archive resource: loads the first images (with and without
// the extension record), then touches every pixel of what was built so that the sanitizers see
// any image whose geometry does not fit its memory.
#include "image/iarreader.h"
#include "image/readerdraws.h"
#include "image/spanrows.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

class FuzzModule final : public kelp::image::ResourceModule {
public:
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t> findResource(std::string_view type,
                                               std::string_view name) const override {
        return type == "IAR" && name == "FUZZ" ? bytes : std::span<const std::uint8_t>{};
    }
};

// Reads every pixel of a bitmap, and decodes a span-coded image into a 24-bit one.
unsigned touch(const kelp::image::Image& image) {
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
    kelp::image::readerdraw::drawImage(*target, image, 0, 0, 0, 0, image.width, image.height);
    return target->pixels != nullptr && image.height > 0 ? target->pixels[0] : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzModule module;
    module.bytes = {data, size};
    volatile unsigned sink = 0;
    for (int32_t n = 0; n < 4; ++n) {
        auto image = kelp::image::loadIarFromResource("FUZZ", &module, n, (n & 1) != 0);
        if (image) {
            sink = sink + touch(*image);
        }
    }
    return 0;
}
