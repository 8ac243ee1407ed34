#pragma once

#include "scenario/vm/object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drovm {

class TypeManager;

// The byte source of the graph reader. Every read is exact: a short read raises
// kelp::io::IOFormatException.
class ObjectReaderBinaryStream {
public:
    virtual ~ObjectReaderBinaryStream() = default;
    virtual std::uint8_t readU8() = 0;
    virtual std::uint32_t readU32() = 0;
    virtual std::uint64_t readU64() = 0;
    virtual void readBytes(void* buffer, std::uint64_t count) = 0;
    // A u32 length and that many bytes; a length above maximum is a format error.
    virtual std::string readString(std::uint32_t maximum) = 0;
    // How many bytes are left to read, when the source knows it.
    virtual std::optional<std::uint64_t> bytesLeft() const { return std::nullopt; }
};

// Reads a graph written by ObjectWriter into the scenario's current types: named types are
// matched by name and the data is converted element by element. Made for one record and
// dropped; its objects are released with it unless the caller takes them (objects that refer to
// each other included).
//
// Inconsistent data raises VMException, short data kelp::io::IOFormatException.
class ObjectReader {
public:
    static constexpr std::uint32_t kMaxTypes = 262144;
    static constexpr std::uint32_t kMaxObjects = 10485760;
    // Objects of one graph may take at most this many bytes together (data and bookkeeping).
    static constexpr std::int64_t kMaxTotalObjectBytes = std::int64_t{512} * 1024 * 1024;

    // A reference read after the graph: the object (counted), byte offset and element type.
    struct Reference {
        ObjectPtr object;
        std::int32_t offset = 0;
        const Type* type = nullptr;
    };

    ObjectReader(ObjectReaderBinaryStream& in, const TypeManager& types);
    ~ObjectReader();

    void readAll();
    void readTypes();
    void readObjects();
    void resolveFixups();

    // The object read at index (counted), or null when the index is not below the count.
    ObjectPtr objectAt(std::uint32_t index) const;
    std::uint32_t objectCount() const { return static_cast<std::uint32_t>(objects_.size()); }
    // Reads one reference record following the graph. A present record whose object index
    // names no object, or whose type index is not that object's, raises VMException with an
    // empty message.
    Reference readReference();

private:
    struct SavedType;
    struct Fixup {
        std::uint32_t holder;    // index of the object whose data holds the slot
        std::int64_t offset;     // byte offset of the slot in that data
        std::uint32_t target;    // index of the referenced object
        std::uint32_t typeIndex; // for element references: the saved type index named
        bool elementRef;
    };
    struct PathResult {
        bool present = false;
        std::uint32_t objectIndex = 0;
        std::uint32_t typeIndex = 0;
        std::int64_t offset = 0;
        const Type* type = nullptr;
    };

    const TypePtr& savedTypeAt(std::uint32_t index) const;
    const TypePtr& currentTypeFor(std::uint32_t index) const;
    void buildTypes();
    void readConverted(const Type* saved, const Type* current, std::int64_t offset, int depth);
    void readPrimitive(int savedKind, int currentKind, std::int64_t offset);
    PathResult readReferencePath();
    const std::vector<std::uint32_t>& memberMap(const Type* saved, const Type* current);
    // The fewest bytes any encoding of a value of the saved type takes (saturating).
    std::uint64_t minimalEncodedSize(const Type* saved, int depth);
    // Notes a reference from the object being read to the object with that index.
    void noteReference(std::uint32_t target);
    // Releases the objects read (and not taken by the caller).
    void releaseObjects();

    ObjectReaderBinaryStream& in_;
    const TypeManager& types_;

    std::vector<std::unique_ptr<SavedType>> saved_;
    std::vector<TypePtr> savedTypes_;
    std::vector<TypePtr> currentTypes_;
    std::uint32_t declaredObjects_ = 0;

    std::vector<ObjectPtr> objects_;
    std::vector<std::uint32_t> objectTypeIndex_;
    std::vector<Fixup> fixups_;
    std::int64_t totalBytes_ = 0;
    // Whether an object refers to itself or to one read before it, without which the objects
    // cannot refer to each other in a cycle.
    bool mayHoldCycles_ = false;

    // The object being read and its index.
    Object* reading_ = nullptr;
    std::uint32_t readingIndex_ = 0;

    // Record member matching, once per pair of saved and current record types.
    std::map<std::pair<const Type*, const Type*>, std::vector<std::uint32_t>> memberMaps_;
    std::unordered_map<const Type*, std::uint64_t> minimalSizes_;
};

} // namespace drovm
