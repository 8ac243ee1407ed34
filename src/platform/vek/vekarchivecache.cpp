/*
 * Keeps fully loaded archives by full path and turns a path inside an archive into a byte range of
 * a file. getArchive opens and loads an archive once, then closes its file. locateEntry asks the
 * cached archive where an entry lies. openEntryLocation opens a fresh file stream, seeks to the
 * entry and wraps the stream so it ends after the entry's size. Every vek::IOException is caught
 * and becomes a null or empty result.
 */
#include "platform/vek/vekarchivecache.h"

#include "platform/resources/paths.h"
#include "platform/io/fileinputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/limitedsizeinputstream.h"
#include "platform/vek/ioexception.h"

#include <limits>

namespace vek {

VekArchiveCache& VekArchiveCache::instance() {
    // A function-local static, constructed on first call; this code puts no lock around archives_.
    static VekArchiveCache cache;
    return cache;
}

std::shared_ptr<VekFile> VekArchiveCache::getArchive(std::string_view archivePath) {
    if (archivePath.empty()) {
        return nullptr;
    }
    // Keyed by full path, so differently written paths to one file share one entry.
    std::string full = kelp::getFullPath(archivePath);
    if (full.empty()) {
        return nullptr;
    }
    if (auto it = archives_.find(full); it != archives_.end()) {
        return it->second;
    }
    auto archive = std::make_shared<VekFile>();
    try {
        archive->open(full);
        // Every sub-collection is read now, while the file is still open, because the file is
        // closed right after and later lookups need no reads.
        archive->loadAllCollections();
    } catch (const IOException&) {
        // Nothing is cached on failure, so the next call opens the archive again.
        return nullptr;
    }
    archive->closeFile();
    archives_.emplace(std::move(full), archive);
    return archive;
}

EntryLocation VekArchiveCache::locateEntry(std::string_view archivePath,
                                           std::string_view inArchivePath) {
    auto archive = getArchive(archivePath);
    if (!archive) {
        return {};
    }
    try {
        return archive->locate(inArchivePath);
    } catch (const IOException&) {
        return {};
    }
}

std::shared_ptr<kelp::io::InputStream>
VekArchiveCache::openEntryStream(std::string_view archivePath, std::string_view inArchivePath) {
    return openEntryLocation(locateEntry(archivePath, inArchivePath));
}

std::shared_ptr<kelp::io::InputStream> openEntryLocation(const EntryLocation& location) {
    if (location.empty() ||
        location.offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return nullptr;
    }
    auto file = std::make_shared<kelp::io::FileInputStream>(location.path);
    if (!file->isOpen()) {
        return nullptr;
    }
    try {
        file->seek(static_cast<std::int64_t>(location.offset), 0);
    } catch (const kelp::io::IOException&) {
        return nullptr;
    }
    // The limited stream takes the file stream and stops after location.size bytes.
    return std::make_shared<kelp::io::LimitedSizeInputStream>(std::move(file), location.size);
}

} // namespace vek
