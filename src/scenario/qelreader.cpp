/*
 * Parses a compiled scenario file and answers queries on what it holds: options, code, types,
 * named values, labels, run-time files and resources. readInto checks the magic and the version,
 * then walks tagged chunks until the end tag: it parses known chunks into a Data record, skips
 * unknown ones and descrambles the code. Helpers in the unnamed namespace check depth, counts and
 * offsets against the input and throw on bad data, and readInto turns every such exception into
 * false. reload parses into a fresh Data, swaps it in only on success and then tells the
 * listeners.
 */
#include "scenario/qelreader.h"

#include "platform/io/fileinputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memorybufferinputstream.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "scenario/qelformat.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/type.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace nov {

namespace {

using kelp::io::InputStream;
using kelp::io::IOException;
using kelp::io::IOFormatException;

// Marked noreturn so that readTagged can end on this call without a return value.
[[noreturn]] void formatError() {
    throw IOFormatException();
}

// Only these values pass for the first three code pages of the character chunk; 0 means the text
// is taken as it is.
bool isAcceptedCodePage(std::uint32_t cp) {
    return cp == 0 || cp == 932 || cp == 950 || cp == 1200 || cp == 12000 || cp == 65001;
}

// Checks a declared size against what the stream can still deliver, before anything is set
// aside for it.
void checkAvailable(InputStream& in, std::uint64_t size) {
    // No value means the stream cannot tell what is left, and then nothing is checked. Otherwise a
    // size beyond the rest of the stream is refused before readBytes would allocate it.
    auto remaining = in.remainingSize();
    if (remaining && size > *remaining) {
        formatError();
    }
}

std::int32_t readI32(InputStream& in) {
    // Reinterprets the unsigned value as signed, so 0xFFFFFFFF reads as -1.
    return static_cast<std::int32_t>(kelp::io::readU32(in));
}

// ---- option nodes

QelOptionPtr readOptionNode(InputStream& in, int codePage, int depth) {
    // Each map or tuple level adds one to depth, which bounds the recursion on deeply nested
    // input.
    if (depth > qel::kMaxNesting) {
        formatError();
    }
    int kind = kelp::io::readU8(in);
    switch (kind) {
    case kOptionMap: {
        auto map = std::make_shared<QelOptionMap>();
        std::uint32_t count = kelp::io::readU32(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name = kelp::io::readSizedString(in, qel::kMaxStringLength);
            // Names stay raw bytes; only string values are converted. A later child with a
            // repeated name is still read, which advances the stream, but it is not kept.
            map->insert(name, readOptionNode(in, codePage, depth + 1));
        }
        return map;
    }
    case kOptionTuple: {
        auto tuple = std::make_shared<QelOptionTuple>();
        std::uint32_t count = kelp::io::readU32(in);
        for (std::uint32_t i = 0; i < count; ++i) {
            tuple->append(readOptionNode(in, codePage, depth + 1));
        }
        return tuple;
    }
    case kOptionInteger:
        return std::make_shared<QelOptionInteger>(readI32(in));
    case kOptionString: {
        std::string text = kelp::io::readSizedString(in, qel::kMaxStringLength);
        // Conversion uses the option code page in force when this chunk is read, so a character
        // chunk that comes after the options chunk has no effect here.
        return std::make_shared<QelOptionString>(kelp::decodeStringToAcp(text, codePage));
    }
    case kOptionResource:
        return std::make_shared<QelOptionResource>(readI32(in));
    case kOptionLabel:
        return std::make_shared<QelOptionLabel>(readI32(in));
    default:
        // An unknown kind throws IOException directly; readInto turns that into false as well.
        throw IOException();
    }
}

// ---- type descriptions

drovm::TypePtr readTypeDescription(InputStream& in, const drovm::TypeManager& registered,
                                   int depth) {
    if (depth > qel::kMaxNesting) {
        formatError();
    }
    int kind = kelp::io::readU8(in);
    drovm::TypePtr type;
    switch (kind) {
    case 0: {
        int id = kelp::io::readU8(in);
        // Primitive ids run from 0 to kElementRef, and anything above is refused.
        if (id > drovm::kElementRef) {
            formatError();
        }
        type = std::make_shared<drovm::PrimitiveType>(id);
        break;
    }
    case 1: {
        std::uint32_t count = kelp::io::readU32(in);
        // The count is stored as int32, so a value above INT32_MAX is refused instead of turning
        // negative.
        if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            formatError();
        }
        drovm::TypePtr element = readTypeDescription(in, registered, depth + 1);
        type = std::make_shared<drovm::ArrayType>(element, static_cast<std::int32_t>(count));
        break;
    }
    case 3: {
        std::uint32_t count = kelp::io::readU32(in);
        std::vector<drovm::RecordType::Member> members;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Member names are raw zero-terminated strings and are not converted.
            std::string name = kelp::io::readCString(in);
            drovm::TypePtr member = readTypeDescription(in, registered, depth + 1);
            members.emplace_back(std::move(name), std::move(member));
        }
        type = std::make_shared<drovm::RecordType>(std::move(members));
        break;
    }
    case 255: {
        std::uint32_t index = kelp::io::readU32(in);
        // Kind 255 refers by position to a type registered earlier in the same chunk, so a
        // description can only point backwards. The registered type is returned without the size
        // check below.
        if (index >= registered.count()) {
            formatError();
        }
        return registered.typeAt(index);
    }
    default:
        formatError();
    }
    // Values of a type are made from its size; a type too large or too deep to be used is
    // refused here rather than when the first object of it is made.
    if (type->size() > drovm::kMaxTypeSize || type->depth() > drovm::kMaxTypeDepth) {
        formatError();
    }
    return type;
}

// ---- tagged values of the resource table

struct TaggedValue {
    // text views the pool and stays empty when isString is false.
    bool isString = false;
    std::int32_t integer = 0;
    std::string_view text;
};

std::int32_t readTaggedInteger(InputStream& in, int lead) {
    // The low three bits give the byte count minus one, so leads 0x80–0x83 and 0x90–0x93 read 1 to
    // 4 little-endian bytes.
    int n = (lead & 7) + 1;
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        value |= static_cast<std::uint32_t>(kelp::io::readU8(in)) << (8 * i);
    }
    // Values shorter than four bytes are sign-extended from their top bit: with lead 0x81 the
    // bytes FF FF give 0xFFFF, bit 15 is set, and the result becomes 0xFFFFFFFF, that is -1, while
    // FF 7F give 32767. n of 4 is excluded because the mask would need a shift by 32, which is
    // undefined for a 32-bit value.
    if (n < 4 && (value & (1u << (8 * n - 1))) != 0) {
        value |= ~((1u << (8 * n)) - 1);
    }
    return static_cast<std::int32_t>(value);
}

TaggedValue readTagged(InputStream& in, const std::vector<char>& pool) {
    int lead = kelp::io::readU8(in);
    TaggedValue value;
    if (lead <= 0x1F) {
        // Leads up to 0x1F hold a five-bit value with 0x10 as the sign: 0x05 gives 5, 0x1F gives
        // 0x1F - 0x20 = -1, and 0x10 gives -16.
        value.integer = (lead & 0x10) ? lead - 0x20 : lead;
        return value;
    }
    if (lead >= 0x80 && lead <= 0x83) {
        value.integer = readTaggedInteger(in, lead);
        return value;
    }
    if (lead >= 0x90 && lead <= 0x93) {
        // For strings the integer is a byte offset into the pool, where a 4-byte little-endian
        // length is followed by the text bytes.
        std::int32_t offset = readTaggedInteger(in, lead);
        // Both bounds are computed in 64 bits, so offset plus length cannot wrap. For example,
        // offset 8 with a stored length of 3 needs a pool of at least 15 bytes and views bytes 12
        // to 14.
        if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > pool.size()) {
            formatError();
        }
        std::uint32_t length =
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(pool[offset])) |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(pool[offset + 1])) << 8 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(pool[offset + 2])) << 16 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(pool[offset + 3])) << 24;
        if (static_cast<std::uint64_t>(offset) + 4 + length > pool.size()) {
            formatError();
        }
        value.isString = true;
        value.text = std::string_view(pool.data() + offset + 4, length);
        return value;
    }
    // Any other lead byte has no defined form.
    formatError();
}

std::string_view readTaggedString(InputStream& in, const std::vector<char>& pool) {
    TaggedValue value = readTagged(in, pool);
    if (!value.isString) {
        formatError();
    }
    return value.text;
}

std::int32_t readTaggedInt(InputStream& in, const std::vector<char>& pool) {
    TaggedValue value = readTagged(in, pool);
    if (value.isString) {
        formatError();
    }
    return value.integer;
}

std::shared_ptr<ResourceTable> readResourceTable(InputStream& in) {
    auto table = std::make_shared<ResourceTable>();
    std::uint32_t poolSize = kelp::io::readU32(in);
    // Checked before readBytes allocates the pool.
    checkAvailable(in, poolSize);
    std::vector<std::uint8_t> pool = kelp::io::readBytes(in, poolSize);
    // The pool is copied into the table and not changed afterwards, so the views taken into it
    // below last as long as the table.
    table->pool.assign(pool.begin(), pool.end());
    std::uint32_t count = kelp::io::readU32(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        ResourceEntry entry;
        entry.name = readTaggedString(in, table->pool);
        entry.typeKey = readTaggedString(in, table->pool);
        entry.storageKey = readTaggedString(in, table->pool);
        std::int32_t properties = readTaggedInt(in, table->pool);
        // A negative property count is refused; zero gives an entry with no properties.
        if (properties < 0) {
            formatError();
        }
        for (std::int32_t p = 0; p < properties; ++p) {
            std::string_view key = readTaggedString(in, table->pool);
            TaggedValue tagged = readTagged(in, table->pool);
            ResourceValue value;
            value.isString = tagged.isString;
            value.integer = tagged.integer;
            value.text = tagged.text;
            // Repeated keys are all kept in file order.
            entry.properties.emplace_back(key, value);
        }
        table->entries.push_back(std::move(entry));
    }
    // The keys are the entries' name views, which point into the pool and not into entries, so the
    // index stays valid as long as the table.
    for (std::size_t i = 0; i < table->entries.size(); ++i) {
        // The first entry of a name keeps it.
        table->byName.emplace(table->entries[i].name, static_cast<std::int32_t>(i));
    }
    return table;
}

// ---- paths

// The directory part (with its final separator) of the full path of path; empty on failure.
// Separators are "/" and "\"; a "\" that is the second byte of a double-byte character is no
// separator.
std::string fullPathDirectory(const std::string& path) {
    // An empty path has no directory.
    if (path.empty()) {
        return {};
    }
    std::string full;
    // A path that starts with either separator is taken as already full.
    if (path[0] == '/' || path[0] == '\\') {
        full = path;
    } else {
        std::vector<char> buffer(4096);
        // getcwd fails with ERANGE while the buffer is too short, and the buffer doubles from 4096
        // bytes up to 2 MiB at most. Any other error, or a buffer still too short at 2 MiB, gives
        // an empty result.
        while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE || buffer.size() > (1u << 20)) {
                return {};
            }
            buffer.resize(buffer.size() * 2);
        }
        // The working directory is converted from UTF-8 to the system code page; an empty
        // conversion counts as a failure.
        full = kelp::utf8ToAcp(buffer.data());
        if (full.empty()) {
            return {};
        }
        if (full.back() != '/') {
            full += '/';
        }
        full += path;
    }
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < full.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(full[i]);
        // A lead byte and the byte after it are skipped together, so a trailing byte that equals
        // "\" is not taken for a separator. A lead byte in the last position is examined on its
        // own.
        if (kelp::isDbcsLeadByte(c) && i + 1 < full.size()) {
            ++i;
            continue;
        }
        if (c == '/' || c == '\\') {
            cut = i;
        }
    }
    // No separator at all gives an empty result. For "/data/game.qel5" the last cut is at index 5,
    // so the result is "/data/".
    if (cut == std::string::npos) {
        return {};
    }
    return full.substr(0, cut + 1);
}

} // namespace

// ---- reading

bool QelReader::readInto(const std::string& path, Data& data) {
    kelp::io::FileInputStream file(path);
    if (!file.isOpen()) {
        return false;
    }
    // The file size is taken before any read. An unknown size becomes 0, which leaves only the
    // minimum limit on the variable roots below.
    const std::uint64_t fileSize = file.remainingSize().value_or(0);
    try {
        char magic[4];
        // A short read or a different magic returns false without an exception.
        if (file.read(magic, 4) != 4 || std::memcmp(magic, qel::kMagic, 4) != 0) {
            return false;
        }
        if (kelp::io::readU32(file) != qel::kVersion) {
            return false;
        }
        for (;;) {
            // Each chunk starts with a u32 tag and a u32 size; the size read with the end tag is
            // not used.
            std::uint32_t tag = kelp::io::readU32(file);
            std::uint32_t size = kelp::io::readU32(file);
            if (tag == qel::kTagEnds) {
                break;
            }
            // Checked before the chunk is stored, skipped or parsed.
            checkAvailable(file, size);
            if (tag == qel::kTagCode) {
                auto code =
                    std::make_shared<std::vector<std::uint8_t>>(kelp::io::readBytes(file, size));
                // The code is descrambled in place before it is stored. A later code chunk
                // replaces an earlier one.
                qel::unscrambleCode(code->data(), code->size());
                data.code = std::move(code);
                data.hasCode = true;
                continue;
            }
            bool known = tag == qel::kTagChar || tag == qel::kTagExpl || tag == qel::kTagOptn ||
                         tag == qel::kTagCzit || tag == qel::kTagVari || tag == qel::kTagRes2 ||
                         tag == qel::kTagRtfc || tag == qel::kTagDtde;
            if (!known) {
                // Unknown tags are passed over by their declared size.
                kelp::io::skipExactly(file, size);
                continue;
            }
            kelp::io::MemoryBufferInputStream chunk(file, size);
            if (tag == qel::kTagChar) {
                std::uint32_t pages[4];
                // Four code pages are read, but only the first three are checked and kept.
                for (auto& page : pages) {
                    page = kelp::io::readU32(chunk);
                }
                for (int i = 0; i < 3; ++i) {
                    if (!isAcceptedCodePage(pages[i])) {
                        formatError();
                    }
                }
                data.optionCodePage = static_cast<int>(pages[0]);
                data.codeCodePage = static_cast<int>(pages[1]);
                data.stringCodePage = static_cast<int>(pages[2]);
            } else if (tag == qel::kTagExpl || tag == qel::kTagCzit) {
                // Named values and labels share one layout: a u32 count, then a zero-terminated
                // name and an i32 value for each item. A repeated chunk replaces the earlier list.
                NamedValues& table = tag == qel::kTagExpl ? data.namedValues : data.labels;
                bool& present = tag == qel::kTagExpl ? data.hasNamedValues : data.hasLabels;
                table.clear();
                std::uint32_t count = kelp::io::readU32(chunk);
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::string name = kelp::io::readCString(chunk);
                    std::int32_t value = readI32(chunk);
                    table.emplace_back(std::move(name), value);
                }
                present = true;
            } else if (tag == qel::kTagOptn) {
                QelOptionPtr node = readOptionNode(chunk, data.optionCodePage, 0);
                QelOptionMapPtr root = asMap(node);
                // The options root must be a map; any other kind fails the whole read.
                if (!root) {
                    throw IOException();
                }
                data.options = std::move(root);
                data.hasOptions = true;
            } else if (tag == qel::kTagVari) {
                // These indexes are range-checked only after every chunk has been read, because
                // the type chunk may come before or after this one.
                data.gameVariableType = readI32(chunk);
                data.systemVariableType = readI32(chunk);
                data.hasVariableTypes = true;
            } else if (tag == qel::kTagRes2) {
                data.resources = readResourceTable(chunk);
                data.hasResources = true;
            } else if (tag == qel::kTagRtfc) {
                data.runtimeFiles.clear();
                std::uint32_t count = kelp::io::readU32(chunk);
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::string name = kelp::io::readCString(chunk);
                    // Names use the option code page in force when this chunk is read.
                    data.runtimeFiles.push_back(kelp::decodeStringToAcp(name, data.optionCodePage));
                }
                data.hasRuntimeFiles = true;
            } else if (tag == qel::kTagDtde) {
                auto types = std::make_shared<drovm::TypeManager>();
                std::uint32_t count = kelp::io::readU32(chunk);
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::string name = kelp::io::readCString(chunk);
                    drovm::TypePtr type = readTypeDescription(chunk, *types, 0);
                    // Each type is registered right after it is read, so later descriptions in
                    // this chunk can refer back to it by index (kind 255) but never forward.
                    types->registerType(type, name);
                }
                data.types = std::move(types);
                data.hasTypes = true;
            }
        }
        if (data.types && data.hasVariableTypes) {
            // The two variable roots together may take at most the larger of kMinRootBytes and the
            // file size times kRootBytesPerFileByte. The file size is capped at 2^40 before the
            // multiplication.
            const std::int64_t limit = std::max<std::int64_t>(
                qel::kMinRootBytes, static_cast<std::int64_t>(
                                        std::min<std::uint64_t>(fileSize, std::uint64_t{1} << 40)) *
                                        qel::kRootBytesPerFileByte);
            std::int64_t rootBytes = 0;
            for (std::int32_t index : {data.gameVariableType, data.systemVariableType}) {
                // A negative or out-of-range index adds nothing to the total.
                if (index >= 0 && static_cast<std::uint32_t>(index) < data.types->count()) {
                    rootBytes += data.types->typeAt(static_cast<std::uint32_t>(index))->size();
                }
            }
            if (rootBytes > limit) {
                formatError();
            }
        }
    } catch (const IOException&) {
        return false;
    } catch (const drovm::VMException&) {
        // A duplicated type name or a registered type given again.
        return false;
    } catch (const std::bad_alloc&) {
        // An allocation failure caused by a large declared size also ends the read with false
        // instead of escaping.
        return false;
    } catch (const std::length_error&) {
        return false;
    } catch (const std::invalid_argument&) {
        return false;
    }

    // The directory is resolved only after the whole file has parsed. If it fails, data is already
    // filled but path and directory stay unset.
    std::string directory = fullPathDirectory(path);
    if (directory.empty()) {
        kelp::core::log(2, "%s",
                        kelp::MessageCatalog::translate(
                            "Cannot get full-path name of the QEL file. An error occured in "
                            "opening the QEL file."));
        return false;
    }
    // path is stored as given, so reload opens the same text again and resolves a relative path
    // against the working directory of that time.
    data.path = path;
    data.directory = std::move(directory);
    return true;
}

QelReader::QelReader() = default;
QelReader::~QelReader() = default;

bool QelReader::read(const std::string& path) {
    // Unlike reload, this parses straight into data_, so fields from an earlier read that the new
    // file does not supply keep their old values.
    return readInto(path, data_);
}

bool QelReader::reload() {
    // fresh starts from default values, so chunks missing from the new file come back empty
    // instead of being kept from the old data.
    Data fresh;
    if (!readInto(data_.path, fresh)) {
        return false;
    }
    // After the swap the old data sits in fresh and is released when reload returns.
    std::swap(data_, fresh);
    // A listener may add or remove listeners while it is told: go over a copy.
    std::vector<QelReaderEventListener*> listeners = listeners_;
    for (QelReaderEventListener* listener : listeners) {
        // A listener removed by an earlier listener during this pass is skipped, and one added
        // during the pass is not told this time.
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
            listener->onQelLoaded(*this);
        }
    }
    return true;
}

void QelReader::addListener(QelReaderEventListener* listener) {
    addUniqueListener(listeners_, listener);
}

void QelReader::removeListener(QelReaderEventListener* listener) {
    // Removes every occurrence; a pointer that is not in the list changes nothing.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::string QelReader::concatBasePath(const std::string& name) const {
    // No separator is inserted: directory already ends with one after a successful read and is
    // empty before one.
    return data_.directory + name;
}

// ---- options

QelOptionMapPtr QelReader::getOptionMap(const QelReader* reader, const std::string& name) {
    // Only the root map's direct children are searched; a null reader or a missing root gives
    // null.
    return reader ? asMap(QelOptionMap::find(name, reader->data_.options)) : nullptr;
}

QelOptionTuplePtr QelReader::getOptionTuple(const QelReader* reader, const std::string& name) {
    return reader ? asTuple(QelOptionMap::find(name, reader->data_.options)) : nullptr;
}

std::int32_t QelReader::getOptionInt(const std::string& name, std::int32_t defaultValue,
                                     const QelReader* reader) {
    return reader ? QelOptionMap::getInt(name, reader->data_.options, defaultValue) : defaultValue;
}

const char* QelReader::getOptionString(const std::string& name, const QelReader* reader,
                                       const char* defaultText) {
    if (!reader) {
        return defaultText;
    }
    auto value = asString(QelOptionMap::find(name, reader->data_.options));
    // The pointer is the node's own text, not a copy.
    return value ? value->text().c_str() : defaultText;
}

// ---- resources

const ResourceValue* ResourceEntry::findAttribute(std::string_view key) const {
    // A linear search in file order, with exact byte comparison of keys.
    for (const auto& property : properties) {
        if (property.first == key) {
            return &property.second;
        }
    }
    return nullptr;
}

std::optional<std::string_view> ResourceEntry::getStringAttribute(std::string_view key) const {
    const ResourceValue* value = findAttribute(key);
    if (value == nullptr || !value->isString) {
        return std::nullopt;
    }
    return value->text;
}

std::string ResourceEntry::getArchivePath(const std::string& defaultPath) const {
    auto path = getStringAttribute("arc-path");
    // A non-string "arc-path" counts as missing; the view is copied into a new string.
    return path ? std::string(*path) : defaultPath;
}

std::string ResourceEntry::getFilePath(const QelReader& reader,
                                       const std::string& defaultPath) const {
    auto path = reader.getResourceFullPath(*this);
    return path ? *path : defaultPath;
}

std::int32_t getArcIndex(const ResourceEntry& entry) {
    const ResourceValue* value = entry.findAttribute("arc-index");
    // An "arc-index" stored as a string counts as missing.
    return (value != nullptr && !value->isString) ? value->integer : -1;
}

bool equalsLengthPrefixed(std::string_view poolString, const char* text) {
    // Compares length and bytes. A null text never matches, and an empty pool string matches only
    // an empty text.
    return text != nullptr && poolString == std::string_view(text);
}

std::size_t QelReader::resourceCount() const {
    return data_.resources ? data_.resources->entries.size() : 0;
}

const ResourceEntry* QelReader::getResource(std::int32_t index) const {
    // A negative index or one past the end gives null and marks nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= resourceCount()) {
        return nullptr;
    }
    // Only indexes below the check set's size are marked, so a set smaller than the table leaves
    // the rest unmarked.
    if (readCheck_ != nullptr && static_cast<std::size_t>(index) < readCheck_->size()) {
        readCheck_->mark(static_cast<std::size_t>(index));
    }
    // The pointer stays valid until the resource table is replaced by a later read or a successful
    // reload.
    return &data_.resources->entries[static_cast<std::size_t>(index)];
}

std::string QelReader::getResourceName(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= resourceCount()) {
        return {};
    }
    return std::string(data_.resources->entries[static_cast<std::size_t>(index)].name);
}

std::int32_t QelReader::findResource(std::string_view name) const {
    // An empty name is never looked up, even when some entry has an empty name.
    if (name.empty() || !data_.resources) {
        return -1;
    }
    // A repeated name resolves to its first entry, because the index kept only that one.
    auto it = data_.resources->byName.find(name);
    return it == data_.resources->byName.end() ? -1 : it->second;
}

void QelReader::writeResourceRef(kelp::io::OutputStream& out, std::int32_t index) const {
    // Pairs with readResourceRef: an out-of-range index writes an empty name, which reads back as
    // -1.
    writeSizedString(out, getResourceName(index));
}

std::int32_t QelReader::readResourceRef(kelp::io::InputStream& in) const {
    std::string name = kelp::io::readSizedString(in, qel::kMaxStringLength);
    if (name.empty()) {
        return -1;
    }
    std::int32_t index = findResource(name);
    if (index < 0) {
        // An unknown non-empty name is a format error, unlike the -1 returned for an empty name.
        throw IOFormatException();
    }
    return index;
}

std::optional<std::string> QelReader::getResourcePath(const ResourceEntry& entry) const {
    auto path = entry.getStringAttribute("path");
    if (!path) {
        return std::nullopt;
    }
    // The path stays raw in the pool and is converted from the option code page on every call.
    return kelp::decodeStringToAcp(*path, data_.optionCodePage);
}

std::optional<std::string> QelReader::getResourceFullPath(const ResourceEntry& entry) const {
    auto path = getResourcePath(entry);
    if (!path) {
        return std::nullopt;
    }
    // The path is appended to the stored directory as it is, so an absolute "path" is still
    // prefixed with the directory.
    return concatBasePath(*path);
}

} // namespace nov
