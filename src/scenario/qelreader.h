#pragma once

#include "scenario/qeloption.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace drovm {
class TypeManager;
}

namespace nov {

class QelReader;

// Told after a successful reload, so that users of the code and the types take the new ones.
class QelReaderEventListener {
public:
    virtual ~QelReaderEventListener() = default;
    virtual void onQelLoaded(QelReader& reader) = 0;
};

// The set of resources the player has used, one bit per entry of the resource table. The
// reader marks an entry whenever it is asked for.
class ResourceReadCheckSet {
public:
    virtual ~ResourceReadCheckSet() = default;
    virtual std::size_t size() const = 0;
    virtual void mark(std::size_t index) = 0;
};

// A value of a resource entry: an integer, or a string kept in the table's pool unconverted.
struct ResourceValue {
    bool isString = false;
    std::int32_t integer = 0;
    std::string_view text;
};

// One entry of the resource table. Its strings point into the table's pool and are valid
// while the table is (until the next read of a resource table).
class ResourceEntry {
public:
    std::string_view name;
    std::string_view typeKey;
    std::string_view storageKey;
    std::vector<std::pair<std::string_view, ResourceValue>> properties;

    // The first property with that key, or null.
    const ResourceValue* findAttribute(std::string_view key) const;
    // The property's text when it is a string.
    std::optional<std::string_view> getStringAttribute(std::string_view key) const;
    // "arc-path", or the default.
    std::string getArchivePath(const std::string& defaultPath) const;
    // The full path of the data file (scenario directory and converted "path"), or the default.
    std::string getFilePath(const QelReader& reader, const std::string& defaultPath) const;
};

// "arc-index" as an integer, or -1.
std::int32_t getArcIndex(const ResourceEntry& entry);

// Whether a pool string equals a zero-terminated text (used to test type and storage keys).
bool equalsLengthPrefixed(std::string_view poolString, const char* text);

// The resource table of one "RES2" chunk: the string pool, the entries and the name index.
struct ResourceTable {
    std::vector<char> pool;
    std::vector<ResourceEntry> entries;
    std::unordered_map<std::string_view, std::int32_t> byName;
};

// A compiled scenario file (".qel5"): code pages, option tree, code labels, named values,
// types, variable roots, code, resources and the run-time file list.
class QelReader {
public:
    using NamedValues = std::vector<std::pair<std::string, std::int32_t>>;
    using CodeBlock = std::shared_ptr<const std::vector<std::uint8_t>>;

    QelReader();
    ~QelReader();
    QelReader(const QelReader&) = delete;
    QelReader& operator=(const QelReader&) = delete;

    // Reads the file at path into this reader; false on any failure. Chunks read before a
    // failure stay in place.
    bool read(const std::string& path);
    // Reads the stored path again into a fresh set of data and takes it over only when the
    // whole file was read; then tells every listener. A failed reload leaves the reader as it
    // was and tells nobody.
    bool reload();
    void addListener(QelReaderEventListener* listener);
    void removeListener(QelReaderEventListener* listener);

    // The stored directory (ending with a separator) followed directly by name.
    std::string concatBasePath(const std::string& name) const;
    const std::string& path() const { return data_.path; }
    const std::string& directory() const { return data_.directory; }

    // Code pages of option texts, of the code's text and of string values (0 = as it is).
    int optionCodePage() const { return data_.optionCodePage; }
    int codeCodePage() const { return data_.codeCodePage; }
    int stringCodePage() const { return data_.stringCodePage; }

    // ---- options
    const QelOptionMapPtr& rootOption() const { return data_.options; }
    bool hasOptions() const { return data_.hasOptions; }
    static QelOptionMapPtr getOptionMap(const QelReader* reader, const std::string& name);
    static QelOptionTuplePtr getOptionTuple(const QelReader* reader, const std::string& name);
    static std::int32_t getOptionInt(const std::string& name, std::int32_t defaultValue,
                                     const QelReader* reader);
    // The stored text of the named top-level string option (valid while the tree lives), or
    // defaultText.
    static const char* getOptionString(const std::string& name, const QelReader* reader,
                                       const char* defaultText);

    // ---- named values and code labels
    const NamedValues& namedValues() const { return data_.namedValues; }
    bool hasNamedValues() const { return data_.hasNamedValues; }
    const NamedValues& codeLabels() const { return data_.labels; }
    bool hasCodeLabels() const { return data_.hasLabels; }

    // ---- types and variable roots
    const std::shared_ptr<drovm::TypeManager>& typeManager() const { return data_.types; }
    bool hasTypes() const { return data_.hasTypes; }
    std::int32_t gameVariableType() const { return data_.gameVariableType; }
    std::int32_t systemVariableType() const { return data_.systemVariableType; }
    bool hasVariableTypes() const { return data_.hasVariableTypes; }

    // ---- code
    const CodeBlock& code() const { return data_.code; }
    std::size_t codeLength() const { return data_.code ? data_.code->size() : 0; }
    bool hasCode() const { return data_.hasCode; }

    // ---- resources
    bool hasResources() const { return data_.hasResources; }
    std::size_t resourceCount() const;
    void attachReadCheckSet(ResourceReadCheckSet* set) { readCheck_ = set; }
    // The entry at index (marking it as used), or null.
    const ResourceEntry* getResource(std::int32_t index) const;
    // The entry's name; empty when index is out of range. Marks nothing.
    std::string getResourceName(std::int32_t index) const;
    // The entry of that name; -1 when the name is empty or unknown.
    std::int32_t findResource(std::string_view name) const;
    // Writes the entry's name (u32 length and bytes); an empty name for an index out of range.
    void writeResourceRef(kelp::io::OutputStream& out, std::int32_t index) const;
    // Reads a saved name: -1 for an empty one; kelp::io::IOFormatException for a name longer
    // than 1 MiB or one the scenario does not have.
    std::int32_t readResourceRef(kelp::io::InputStream& in) const;
    // The entry's "path" in the system code page, when it has a string "path".
    std::optional<std::string> getResourcePath(const ResourceEntry& entry) const;
    // The scenario directory followed by that path.
    std::optional<std::string> getResourceFullPath(const ResourceEntry& entry) const;

    // ---- run-time files (converted to the system code page)
    const std::vector<std::string>& runtimeFiles() const { return data_.runtimeFiles; }
    bool hasRuntimeFiles() const { return data_.hasRuntimeFiles; }

private:
    struct Data {
        std::string path;
        std::string directory;
        int optionCodePage = 0;
        int codeCodePage = 0;
        int stringCodePage = 0;
        QelOptionMapPtr options;
        bool hasOptions = false;
        NamedValues namedValues;
        bool hasNamedValues = false;
        NamedValues labels;
        bool hasLabels = false;
        std::int32_t gameVariableType = -1;
        std::int32_t systemVariableType = -1;
        bool hasVariableTypes = false;
        CodeBlock code;
        bool hasCode = false;
        std::shared_ptr<ResourceTable> resources;
        bool hasResources = false;
        std::vector<std::string> runtimeFiles;
        bool hasRuntimeFiles = false;
        std::shared_ptr<drovm::TypeManager> types;
        bool hasTypes = false;
    };

    static bool readInto(const std::string& path, Data& data);

    Data data_;
    ResourceReadCheckSet* readCheck_ = nullptr;
    std::vector<QelReaderEventListener*> listeners_;
};

} // namespace nov
