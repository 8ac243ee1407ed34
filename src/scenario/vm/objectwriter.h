#pragma once

#include "scenario/vm/object.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kelp::io {
class OutputStream;
}

namespace drovm {

class TypeManager;

// Writes a graph of objects: the roots the caller adds and every object reachable from them,
// with their types (named types by the scenario's names). Made for one record and dropped.
//
// Layout: u32 type count, the type entries, u32 object count, the object entries; every
// integer little-endian; object and element references as object indexes.
class ObjectWriter {
public:
    ObjectWriter(const TypeManager& types, kelp::io::OutputStream& out);

    // Appends the object unless it is listed already; its index, -1 for null.
    std::int32_t addObject(Object* object);
    // Closes the list over references, then writes the types and objects sections.
    void finish();
    // Writes one reference record; after finish, for references whose objects are listed.
    void writeReference(const RefValue& reference);
    void writeReference(const ElementRef& reference) { writeReference(reference.value()); }

    std::uint32_t objectCount() const { return static_cast<std::uint32_t>(objects_.size()); }

private:
    void collectReferences(const Object* object, std::int64_t offset, const Type* type);
    void collectTypes(const Type* type);
    std::uint32_t findObjectIndex(const Object* object) const;
    std::uint32_t findTypeIndex(const Type* type) const;
    void writeType(const Type* type);
    void writeValue(const std::uint8_t* data, const Type* type);

    const TypeManager& types_;
    kelp::io::OutputStream& out_;
    std::vector<Object*> objects_;
    std::unordered_map<const Object*, std::uint32_t> objectIndex_;
    std::vector<const Type*> typeList_;
    std::unordered_map<const Type*, std::uint32_t> typeIndex_;
};

} // namespace drovm
