/*
 * Loads the image resources of a scenario and shares them through one process-wide cache keyed by
 * resource index. The cache holds weak pointers, so an image stays cached only while some caller
 * still owns it. After that, the next request loads it again and adds to the load count.
 */
#include "layers/imageresource.h"

#include "image/iarreader.h"
#include "image/sgfreader.h"
#include "scenario/qelreader.h"

#include <map>

namespace nov {

namespace {

struct ImageCache {
    std::map<std::int32_t, std::weak_ptr<kelp::image::Image>> entries;
    // Counts the loads made by getImageResource, failed ones included.
    std::uint64_t loads = 0;
};

ImageCache& cache() {
    static ImageCache instance;
    return instance;
}

} // namespace

std::shared_ptr<kelp::image::Image> getImageResource(const QelReader* reader, std::int32_t index) {
    // Index -1 returns null without touching the cache.
    if (index == -1) {
        return nullptr;
    }
    ImageCache& c = cache();
    // The key is the index alone, so the reader matters only when a load happens.
    auto it = c.entries.find(index);
    if (it != c.entries.end()) {
        if (std::shared_ptr<kelp::image::Image> image = it->second.lock()) {
            return image;
        }
    }
    ++c.loads;
    std::shared_ptr<kelp::image::Image> image = loadImageResource(index, reader);
    // A failed load stores an empty pointer, so the next request for that index tries to load
    // again.
    if (it != c.entries.end()) {
        it->second = image;
    } else {
        c.entries.emplace(index, image);
    }
    return image;
}

// Returns null unless the entry has type "image", storage "file-sgf" or "file-iar", a non-empty
// file path and a non-negative archive number.
std::unique_ptr<kelp::image::Image> loadImageResource(std::int32_t index, const QelReader* reader) {
    if (reader == nullptr) {
        return nullptr;
    }
    const ResourceEntry* entry = reader->getResource(index);
    if (entry == nullptr || !equalsLengthPrefixed(entry->typeKey, "image")) {
        return nullptr;
    }
    const bool sgf = equalsLengthPrefixed(entry->storageKey, "file-sgf");
    const bool iar = equalsLengthPrefixed(entry->storageKey, "file-iar");
    if (!sgf && !iar) {
        return nullptr;
    }
    const std::string path = entry->getFilePath(*reader, std::string());
    const std::int32_t number = getArcIndex(*entry);
    if (path.empty() || number < 0) {
        return nullptr;
    }
    if (sgf) {
        return kelp::image::loadSgf(path, number);
    }
    return kelp::image::loadIar(path, number, true);
}

std::uint64_t imageResourceLoadCount() {
    return cache().loads;
}

} // namespace nov
