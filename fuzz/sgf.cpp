// Reads arbitrary bytes as an "SGF0" container resource (the first images) and as one record,
// then touches every pixel of what was built so that the sanitizers see any image whose
// geometry does not fit its memory.
#include "image/readerdraws.h"
#include "image/sgfreader.h"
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
        return type == "SGF" && name == "FUZZ" ? bytes : std::span<const std::uint8_t>{};
    }
};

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
    if (image.pixelFormat() == kelp::image::PixelFormatCRGB) {
        kelp::image::copySpanRowsRgb(target->pixels, target->pitch(), target->width, image.pixels,
                                     image.height);
    }
    target->originX = image.originX;
    target->originY = image.originY;
    kelp::image::readerdraw::drawImage(*target, image, 0, 0, 0, 0, image.width, image.height);
    return target->pixels != nullptr && image.height > 0 ? target->pixels[0] : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzModule module;
    module.bytes = {data, size};
    volatile unsigned sink = 0;
    for (int32_t n = 0; n < 4; ++n) {
        if (auto image = kelp::image::loadSgfFromResource("FUZZ", &module, n)) {
            sink = sink + touch(*image);
        }
    }
    if (auto image = kelp::image::createImageFromSgfRecord(data, size)) {
        sink = sink + touch(*image);
    }
    return 0;
}
