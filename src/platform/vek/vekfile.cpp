/*
 * Opens an archive and maps in-archive paths to byte ranges. open checks the path, opens the file
 * and calls readDirectory. readDirectory checks the header, then reads the block table and the
 * root collection through a Reader. Sub-collections are read later by loadSubCollection, either
 * while resolve walks a path or all at once in loadAllCollections. locate takes resolve's result
 * and uses the block table, or a child's external-file properties, to produce an EntryLocation.
 * collectionBlocks_ records which blocks already hold a collection, so no block is read as a
 * collection twice.
 */
#include "platform/vek/vekfile.h"

#include "platform/text/codepage.h"
#include "platform/resources/paths.h"
#include "platform/vek/ioexception.h"
#include "platform/vek/vekmessages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vek {

// Sequential reads through a buffer, with every length checked against the file's size
// before anything is allocated for it.
class VekFile::Reader {
public:
    // Construction does not seek; every user seeks before the first read.
    Reader(BinaryFileStreamKelp& stream, std::uint64_t fileSize)
        : stream_(stream), fileSize_(fileSize) {
        if (!stream_.isOpen()) {
            throw IOException(msg::kStreamNotOpen);
        }
    }

    void seek(std::uint64_t offset) {
        stream_.seek(offset);
        pos_ = offset;
        // Discarding the buffer keeps bytes read at the old position from being returned after the
        // seek.
        buffered_ = 0;
        used_ = 0;
    }

    // fileSize_ is taken once, before reading starts; a position at or past it leaves nothing.
    std::uint64_t remaining() const { return pos_ >= fileSize_ ? 0 : fileSize_ - pos_; }

    void read(void* out, std::uint64_t count) {
        auto* dst = static_cast<char*>(out);
        while (count > 0) {
            // The buffer is refilled only when used up. fill throws at the end of the file, so
            // reading past the end fails instead of looping.
            if (used_ == buffered_) {
                fill();
            }
            // n is at most the buffered amount of 64 KiB, so the cast to size_t cannot truncate.
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, buffered_ - used_));
            std::memcpy(dst, buffer_.data() + used_, n);
            used_ += n;
            pos_ += n;
            dst += n;
            count -= n;
        }
    }

    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }

    // count bytes; a count larger than the rest of the file is a short read.
    std::string bytes(std::uint64_t count) {
        // Checking the length against the rest of the file before allocating stops a corrupt
        // length from asking for, say, 4 GiB out of a 1 KiB file.
        if (count > remaining()) {
            throw IOException(msg::kReadFailed);
        }
        std::string out(static_cast<std::size_t>(count), '\0');
        read(out.data(), count);
        return out;
    }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    std::uint64_t little(int size) {
        std::uint8_t b[8];
        read(b, static_cast<std::uint64_t>(size));
        std::uint64_t v = 0;
        // Bytes are combined last to first, so file bytes 34 12 give the u16 value 0x1234.
        for (int i = size; i-- > 0;) {
            v = (v << 8) | b[i];
        }
        return v;
    }

    void fill() {
        // Reads at most 64 KiB and never past fileSize_, so near the end the buffer holds only the
        // last bytes.
        std::uint64_t n = std::min<std::uint64_t>(kBufferSize, remaining());
        if (n == 0) {
            throw IOException(msg::kReadFailed);
        }
        // The vector keeps its full size after the first fill, so later fills do not reallocate.
        buffer_.resize(kBufferSize);
        stream_.read(buffer_.data(), n);
        buffered_ = static_cast<std::size_t>(n);
        used_ = 0;
    }

    BinaryFileStreamKelp& stream_;
    std::uint64_t fileSize_;
    std::uint64_t pos_ = 0;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
    std::size_t used_ = 0;
};

namespace {

// Limits on counts read from the file, checked before the entries are read: block counts up to
// 0xFFFFFF, fewer than 0x100000 children per collection and fewer than 1024 properties per child.
constexpr std::uint32_t kMaxBlockCount = 0xFFFFFF;
constexpr std::uint32_t kMaxChildren = 0x100000;
constexpr std::uint32_t kMaxProperties = 1024;

std::string quoted(const char* before, std::string_view path, const char* after) {
    std::string text(before);
    text.append(path);
    text.append(after);
    return text;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}
bool isPathByte(char c) {
    auto b = static_cast<unsigned char>(c);
    // Printable ASCII and 0x7F count as path bytes; control bytes and bytes above 0x7F do not.
    return b >= 0x20 && b <= 0x7F;
}

// An external file's path must stay inside the archive's directory: relative, without a
// drive and without ".." components.
bool isSafeExternalPath(std::string_view path) {
    // Refuses a path that starts with a separator, or whose second byte is ':' as in "C:x".
    if (path.empty() || isSeparator(path[0]) || (path.size() >= 2 && path[1] == ':')) {
        return false;
    }
    std::string component;
    // The extra pass at i == size checks the last component, which no separator ends.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // A lead byte and the byte after it are kept together, so a trailing byte equal to '\\' is
        // not taken for a separator.
        if (i < path.size() && kelp::isDbcsLeadByte(static_cast<unsigned char>(path[i])) &&
            i + 1 < path.size()) {
            component.append(path.substr(i, 2));
            ++i;
            continue;
        }
        if (i == path.size() || isSeparator(path[i])) {
            // Only a component that is exactly ".." is refused; "..." and "a..b" pass.
            if (component == "..") {
                return false;
            }
            component.clear();
        } else {
            component += path[i];
        }
    }
    return true;
}

} // namespace

void VekFile::open(const std::string& path) {
    // Opening an already open VekFile does nothing, even when the path differs.
    if (stream_.isOpen()) {
        return;
    }
    if (path.empty()) {
        throw IOException(msg::kFileNameEmpty);
    }
    std::string full = kelp::getFullPath(path);
    std::string directory = kelp::getFullPathDirectory(path);
    if (full.empty() || directory.empty()) {
        throw IOException(msg::kFullPathFailed);
    }
    if (!stream_.open(full, 1, 4)) {
        throw IOException(msg::kArchiveOpenFailed);
    }
    try {
        readDirectory();
    } catch (...) {
        stream_.close();
        table_.reset();
        root_.reset();
        collectionBlocks_.clear();
        throw;
    }
    // fullPath_ and directory_ change only after the directory has been read successfully.
    fullPath_ = std::move(full);
    directory_ = std::move(directory);
}

void VekFile::readDirectory() {
    fileSize_ = stream_.size();
    Reader reader(stream_, fileSize_);

    reader.seek(0);
    char magic[4];
    // Header, little-endian: a four-byte magic, version and revision (which must be 1 and 0), the
    // table offset, two 32-bit words kept unread, and the root block id.
    reader.read(magic, 4);
    if (std::memcmp(magic, "VEK ", 4) != 0) {
        throw IOException(msg::kBadMagic);
    }
    version_ = reader.u16();
    revision_ = reader.u16();
    if (version_ != 1 || revision_ != 0) {
        throw IOException(msg::kBadVersion);
    }
    tableOffset_ = reader.u64();
    headerWord16_ = reader.u32();
    headerWord20_ = reader.u32();
    rootBlockId_ = reader.u32();

    try {
        readTable(reader);
    } catch (const std::bad_alloc&) {
        throw IOException(msg::kTableReadFailed);
    }
    collectionBlocks_.clear();
    try {
        root_ = readCollection(reader, rootBlockId_, nullptr);
    } catch (const std::bad_alloc&) {
        throw IOException(msg::kRootReadFailed);
    }
    if (!root_) {
        throw IOException(msg::kRootReadFailed);
    }
    // The root's block is recorded after the root is read, so a sub-collection that names the same
    // block is later refused.
    collectionBlocks_.insert(rootBlockId_);
}

void VekFile::readTable(Reader& reader) {
    // A table that starts past the end of the file is not there.
    if (tableOffset_ >= fileSize_) {
        throw IOException(msg::kTableReadFailed);
    }
    reader.seek(tableOffset_);
    std::uint32_t count = reader.u32();
    // At least two blocks are required, and a count above 0xFFFFFF is refused before any block is
    // read.
    if (count < 2 || count > kMaxBlockCount) {
        throw IOException(msg::kBadBlockCount);
    }
    std::uint64_t storedEnd = reader.u64();
    auto table = std::make_shared<BlockAllocationTable>();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = reader.u32();
        std::uint64_t offset = reader.u64();
        std::uint64_t size = reader.u64();
        // The id kNoId marks a block without an id. addBlock refuses gaps, overlaps and duplicate
        // ids.
        if (!table->addBlock(offset, size, id != BlockAllocationTable::kNoId, id)) {
            throw IOException(msg::kBlockRegisterFailed);
        }
    }
    // The stored end must equal the sum of all block sizes, counted from offset 0.
    if (table->end() != storedEnd) {
        throw IOException(msg::kBlocksEndMismatch);
    }
    // Loading from the file is not a change, so the modified flag set by addBlock is cleared.
    table->clearModified();
    table_ = std::move(table);
}

std::shared_ptr<Collection> VekFile::readCollection(Reader& reader, std::uint32_t blockId,
                                                    Collection* parent) {
    const BlockAllocationTable::Block* block = table_ ? table_->findBlock(blockId) : nullptr;
    if (!block) {
        throw IOException(msg::kCollectionBlockMissing);
    }
    reader.seek(block->offset);
    // Block layout: a skipped 32-bit word, the name table's length and bytes, another skipped word
    // and the child count. Then, per child, a property count and the properties, each as name
    // offset, value length and value.
    reader.u32();
    std::uint32_t tableLength = reader.u32();
    const std::string names = reader.bytes(tableLength);
    reader.u32();
    std::uint32_t childCount = reader.u32();
    // Because of >=, the largest count accepted is 0xFFFFF.
    if (childCount >= kMaxChildren) {
        throw IOException(msg::kTooManyChildren);
    }
    auto collection = std::make_shared<Collection>(parent, parent ? parent->depth() + 1 : 0);
    for (std::uint32_t c = 0; c < childCount; ++c) {
        std::uint32_t propertyCount = reader.u32();
        if (propertyCount >= kMaxProperties) {
            throw IOException(msg::kTooManyProperties);
        }
        PropertyMap properties;
        for (std::uint32_t p = 0; p < propertyCount; ++p) {
            std::uint32_t nameOffset = reader.u32();
            std::uint32_t valueLength = reader.u32();
            std::string value = reader.bytes(valueLength);
            // The value is read before the name offset is checked. A name table entry is a length
            // byte followed by that many name bytes.
            if (nameOffset >= names.size()) {
                throw IOException(msg::kBadPropertyName);
            }
            // For names "\x05CTYPE" and offset 0, the length is 5 and 0 + 1 + 5 = 6 fits the size
            // of 6, giving the name "CTYPE".
            auto length = static_cast<std::uint8_t>(names[nameOffset]);
            if (length == 0 || length > 127 ||
                std::uint64_t{nameOffset} + 1 + length > names.size()) {
                throw IOException(msg::kBadPropertyName);
            }
            // If a property name repeats within one child, the last value wins.
            properties.insert_or_assign(names.substr(nameOffset + 1, length), std::move(value));
        }
        if (!collection->addChild(std::move(properties))) {
            throw IOException(msg::kChildAddFailed);
        }
    }
    // addChild set the modified flag, but reading is not a change, so it is cleared.
    collection->clearModified();
    return collection;
}

void VekFile::loadSubCollection(Collection& parent, Collection::Child& child) {
    // A child that was already loaded is not read again.
    if (child.subCollection) {
        return;
    }
    auto bid = getInt32Property(child.properties, "BID");
    // -1 is refused because it would become kNoId, the id no block carries.
    if (!bid || *bid == -1) {
        throw IOException(msg::kCollectionWithoutBlock);
    }
    auto id = static_cast<std::uint32_t>(*bid);
    // A block that already holds a collection of the tree would make the directory loop (or
    // grow without end); so would nesting without limit.
    if (collectionBlocks_.count(id) != 0 || parent.depth() + 1 > kMaxDepth) {
        throw IOException(msg::kCollectionReadFailed);
    }
    // A fresh Reader is fine here, because readCollection seeks to the block first.
    Reader reader(stream_, fileSize_);
    std::shared_ptr<Collection> sub;
    try {
        sub = readCollection(reader, id, &parent);
    } catch (const std::bad_alloc&) {
        throw IOException(msg::kCollectionReadFailed);
    }
    if (!sub) {
        throw IOException(msg::kCollectionReadFailed);
    }
    // The block is recorded only after a successful read, so a failed read can be retried.
    collectionBlocks_.insert(id);
    child.subCollection = std::move(sub);
}

void VekFile::loadAllCollections() {
    if (!root_) {
        throw IOException(msg::kRootNotLoaded);
    }
    // Depth first in name order, without recursion.
    struct Frame {
        Collection* collection;
        Collection::Children::iterator next;
    };
    std::vector<Frame> stack;
    // Each frame holds an iterator into its collection's children. loadSubCollection only assigns
    // a child's subCollection and never inserts, so the iterators stay valid.
    stack.push_back({root_.get(), root_->children().begin()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.collection->children().end()) {
            stack.pop_back();
            continue;
        }
        Collection::Child& child = top.next->second;
        Collection* parent = top.collection;
        // The iterator is advanced before any push_back, because push_back may reallocate the
        // stack and leave top dangling.
        ++top.next;
        auto type = getInt32Property(child.properties, "CTYPE");
        // Children with another CTYPE, or none, are leaves and are not descended into.
        if (type && *type == kContentCollection) {
            loadSubCollection(*parent, child);
            Collection* sub = child.subCollection.get();
            stack.push_back({sub, sub->children().begin()});
        }
    }
}

std::pair<Collection*, std::string> VekFile::resolve(std::string_view path) {
    if (path.empty()) {
        throw IOException(msg::kPathEmpty);
    }
    if (!isSeparator(path[0])) {
        throw IOException(msg::kPathNoLeadingSeparator);
    }
    if (!root_) {
        throw IOException(msg::kRootNotLoaded);
    }
    Collection* current = root_.get();
    // Before each step, pos points at the separator ahead of the next segment.
    std::size_t pos = 0; // on a separator
    std::string rest;
    for (;;) {
        ++pos;
        // A trailing separator ends the walk here. For "/a/", the result is collection a with an
        // empty name.
        if (pos >= path.size()) {
            return {current, ""};
        }
        std::size_t end = pos;
        while (end < path.size() && !isSeparator(path[end])) {
            if (!isPathByte(path[end])) {
                throw IOException(msg::kPathBadCharacter);
            }
            ++end;
        }
        std::string_view segment = path.substr(pos, end - pos);
        Collection::Child* child = current->findChild(segment);
        auto type = child ? getInt32Property(child->properties, "CTYPE") : std::nullopt;
        // A segment that names a collection descends into it. Anything else (no such child, a data
        // entry, an external entry) ends the walk, and the path from this segment on becomes the
        // name.
        if (child && type && *type == kContentCollection) {
            loadSubCollection(*current, *child);
            current = child->subCollection.get();
            pos = end;
            if (end >= path.size()) {
                return {current, ""};
            }
            continue;
        }
        // For "/a/b/c" where b is a data entry, the rest is "b/c", which the check below refuses
        // because it holds a separator.
        rest.assign(path.substr(pos));
        break;
    }
    // The name must be a single component made only of path bytes.
    for (char c : rest) {
        if (isSeparator(c) || !isPathByte(c)) {
            throw IOException(quoted(msg::kInvalidPathBefore, path, msg::kInvalidPathAfter));
        }
    }
    return {current, rest};
}

EntryLocation VekFile::locate(std::string_view path) {
    // resolve throws for an empty path, a path without a leading separator, and a segment with a
    // byte outside printable ASCII.
    auto [collection, name] = resolve(path);
    if (name.empty()) {
        // A path that ends on a sub-collection's name names that sub-collection, which has no
        // contents of its own; any other path without a name is not a resource name.
        if (collection != root_.get() && !isSeparator(path.back())) {
            throw IOException(quoted(msg::kNoContentsBefore, path, msg::kNoContentsAfter));
        }
        throw IOException(quoted(msg::kInvalidNameBefore, path, msg::kInvalidNameAfter));
    }
    const Collection::Child* child = collection->findChild(name);
    if (!child) {
        throw IOException(quoted(msg::kNotFoundBefore, path, msg::kNotFoundAfter));
    }
    const PropertyMap& properties = child->properties;
    // A child without a readable CTYPE is treated as data.
    std::int32_t type = getInt32Property(properties, "CTYPE").value_or(kContentData);
    if (type == kContentData) {
        // A missing BID becomes -1, which casts to kNoId, so no block is found.
        auto bid = getInt32Property(properties, "BID").value_or(-1);
        const BlockAllocationTable::Block* block =
            table_ ? table_->findBlock(static_cast<std::uint32_t>(bid)) : nullptr;
        if (!block) {
            throw IOException(msg::kBlockInfoMissing);
        }
        // A data entry lies inside the archive file itself, at its block's offset and size.
        return {fullPath_, block->offset, block->size};
    }
    if (type == kContentExternal) {
        auto external = getTextProperty(properties, "EXTF-PATH");
        auto offset = getUint64Property(properties, "EXTF-OFF");
        auto size = getUint64Property(properties, "EXTF-SIZE");
        std::string file;
        if (external) {
            // The text is cut at its first NUL, so padding after the path is dropped.
            file = external->substr(0, external->find('\0'));
        }
        // An entry without its external properties, or whose file would lie outside the
        // archive's directory, is not there.
        if (!external || !offset || !size || !isSafeExternalPath(file)) {
            throw IOException(quoted(msg::kNotFoundBefore, path, msg::kNotFoundAfter));
        }
        // The offset and size are taken as stored; this code does not check them against the
        // external file's length.
        return {directory_ + file, *offset, *size};
    }
    throw IOException(quoted(msg::kNoContentsBefore, path, msg::kNoContentsAfter));
}

} // namespace vek
