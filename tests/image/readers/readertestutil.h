#pragma once

#include "imagemodel/image.h"
#include "image/resourcemodule.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace readertest {

// A resource module over a table of (type, name) -> bytes, for the resource forms.
class MapModule final : public kelp::image::ResourceModule {
public:
    void set(const std::string& type, const std::string& name, std::string bytes) {
        resources_[{type, name}] = std::move(bytes);
    }
    std::span<const uint8_t> findResource(std::string_view type,
                                          std::string_view name) const override {
        auto it = resources_.find({std::string(type), std::string(name)});
        if (it == resources_.end()) {
            return {};
        }
        return {reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()};
    }

private:
    std::map<std::pair<std::string, std::string>, std::string> resources_;
};

// Deterministic pseudo-random bytes.
inline std::string randomBytes(size_t size, uint64_t seed) {
    std::string out(size, '\0');
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : out) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        c = char(s >> 24);
    }
    return out;
}

// The pixel bytes of a bitmap, top row first, width * bytes per pixel per row.
inline std::string tightRows(const kelp::image::Image& image) {
    std::string out;
    const size_t row = size_t(image.width) * size_t(image.bytesPerPixel());
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* p = image.pixelAddress(0, y);
        out.append(reinterpret_cast<const char*>(p), row);
    }
    return out;
}

// One pixel of a bitmap as bytes.
inline std::string pixelAt(const kelp::image::Image& image, int32_t x, int32_t y) {
    const uint8_t* p = image.pixelAddress(x, y);
    return std::string(reinterpret_cast<const char*>(p), size_t(image.bytesPerPixel()));
}

} // namespace readertest
