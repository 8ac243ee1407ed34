#include "ui/widgets/uiimages.h"

namespace kelp::rux {

namespace {

std::shared_ptr<ImageLoader>& installedLoader() {
    static std::shared_ptr<ImageLoader> loader;
    return loader;
}

} // namespace

void setImageLoader(std::shared_ptr<ImageLoader> loader) {
    installedLoader() = std::move(loader);
}

std::shared_ptr<kelp::image::Image> loadImage(int32_t id) {
    if (id == kNoImage) {
        return nullptr;
    }
    // Held while loading: a loader that replaces itself stays alive to the end of the call.
    std::shared_ptr<ImageLoader> loader = installedLoader();
    if (!loader) {
        return nullptr;
    }
    return loader->load(id);
}

} // namespace kelp::rux
