#pragma once

#include "platform/io/inputstream.h"
#include "platform/vek/vekfile.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vek {

// Opened archives by full path (compared byte for byte), so that each archive's directory is
// read once. An archive enters on its first successful use and stays; a failed open adds
// nothing and is tried again next time. Failures end in empty results: the archive texts are
// dropped. The cache holds no file handle; each entry stream opens the file on its own.
class VekArchiveCache {
public:
    // The process-wide cache.
    static VekArchiveCache& instance();

    // The archive at archivePath, opened and fully loaded; null on failure.
    std::shared_ptr<VekFile> getArchive(std::string_view archivePath);
    // The entry's file, offset and size; an empty location on failure.
    EntryLocation locateEntry(std::string_view archivePath, std::string_view inArchivePath);
    // A stream over exactly the entry's bytes; null on failure.
    std::shared_ptr<kelp::io::InputStream> openEntryStream(std::string_view archivePath,
                                                           std::string_view inArchivePath);

    std::size_t size() const { return archives_.size(); }

private:
    std::map<std::string, std::shared_ptr<VekFile>, std::less<>> archives_;
};

// A stream over the bytes of a location, with a file handle of its own; null when the file
// cannot be opened or the offset cannot be reached.
std::shared_ptr<kelp::io::InputStream> openEntryLocation(const EntryLocation& location);

} // namespace vek
