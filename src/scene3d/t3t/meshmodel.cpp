/*
 * Loads a mesh model either from a resource entry or from a stream. The entry's type and storage
 * keys and both paths are checked, an archive stream is opened, and the parsed file's model is
 * converted to player space. Each failure yields an empty pointer.
 */
#include "scene3d/t3t/meshmodel.h"

#include "platform/io/ioexception.h"
#include "platform/vek/vekarchivecache.h"
#include "scenario/qelreader.h"

#include <new>

namespace kelp::gl::t3t {

std::shared_ptr<T3TModel> loadMeshModelFromStream(kelp::io::InputStream& in) {
    try {
        std::shared_ptr<T3TFile> file = loadT3TFile(in);
        convertModelToPlayerSpace(*file->model);
        return file->model;
    } catch (const kelp::io::IOException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<T3TModel> loadMeshModel(int32_t resourceIndex, const nov::QelReader& reader) {
    const nov::ResourceEntry* entry = reader.getResource(resourceIndex);
    if (entry == nullptr || entry->typeKey != "mesh3d" || entry->storageKey != "file-vek") {
        return nullptr;
    }
    const std::string filePath = entry->getFilePath(reader, "");
    const std::string archivePath = entry->getArchivePath("");
    if (filePath.empty() || archivePath.empty()) {
        return nullptr;
    }
    std::shared_ptr<kelp::io::InputStream> stream;
    try {
        stream = vek::VekArchiveCache::instance().openEntryStream(filePath, archivePath);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    }
    // openEntryStream can also report failure by returning no stream.
    if (!stream) {
        return nullptr;
    }
    return loadMeshModelFromStream(*stream);
}

} // namespace kelp::gl::t3t
