#pragma once

#include "platform/vek/binaryfilestreamkelp.h"
#include "platform/vek/blockallocationtable.h"
#include "platform/vek/collection.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vek {

// Where the bytes of an archive entry are: a file, an offset and a size.
struct EntryLocation {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool empty() const { return path.empty(); }
};

// A "VEK " archive, read only. open reads the header, the block allocation table and the root
// collection; loadAllCollections reads the rest of the directory, after which the file can be
// closed and entries are located in memory. Every failure is a vek::IOException.
//
// Every count, length and offset read from the file is checked against the file's size
// before it is used. A sub-collection whose block already holds a collection of the tree (its
// own, an ancestor's or another one's) is refused, and so is nesting deeper than
// kMaxDepth levels, so a looping or endless directory is an error and not a hang.
class VekFile {
public:
    static constexpr int kMaxDepth = 256;

    VekFile() = default;
    VekFile(const VekFile&) = delete;
    VekFile& operator=(const VekFile&) = delete;

    // Does nothing when the file is already open. On failure the file is closed.
    void open(const std::string& path);
    void loadAllCollections();
    // Closes the file; the loaded directory stays usable.
    void closeFile() { stream_.close(); }
    bool isOpen() const { return stream_.isOpen(); }

    // The file, offset and size of the entry at an in-archive path such as "/movies/op.mpg"
    // ("/" and "\" both separate).
    EntryLocation locate(std::string_view path);

    // The collection and the remaining name that an in-archive path leads to.
    std::pair<Collection*, std::string> resolve(std::string_view path);

    const std::string& fullPath() const { return fullPath_; }
    const std::string& directory() const { return directory_; }
    const std::shared_ptr<BlockAllocationTable>& table() const { return table_; }
    const std::shared_ptr<Collection>& root() const { return root_; }
    std::uint16_t version() const { return version_; }
    std::uint16_t revision() const { return revision_; }
    std::uint64_t tableOffset() const { return tableOffset_; }
    std::uint32_t headerWord16() const { return headerWord16_; }
    std::uint32_t headerWord20() const { return headerWord20_; }
    std::uint32_t rootBlockId() const { return rootBlockId_; }

private:
    class Reader;

    void readDirectory();
    void readTable(Reader& reader);
    std::shared_ptr<Collection> readCollection(Reader& reader, std::uint32_t blockId,
                                               Collection* parent);
    // Reads the sub-collection of a child of type 1 when it is not loaded yet.
    void loadSubCollection(Collection& parent, Collection::Child& child);

    BinaryFileStreamKelp stream_;
    std::uint64_t fileSize_ = 0;
    std::uint16_t version_ = 0;
    std::uint16_t revision_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint32_t headerWord16_ = 0;
    std::uint32_t headerWord20_ = 0;
    std::uint32_t rootBlockId_ = 0;
    std::shared_ptr<BlockAllocationTable> table_;
    std::shared_ptr<Collection> root_;
    // Blocks that hold a collection of the tree.
    std::set<std::uint32_t> collectionBlocks_;
    std::string fullPath_;
    std::string directory_;
};

} // namespace vek
