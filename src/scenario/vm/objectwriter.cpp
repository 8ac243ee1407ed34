/*
 * Writes an object graph in two phases. addObject builds an indexed list of roots. finish walks
 * every reference inside the listed objects, appending each new target as it goes, so the list
 * becomes closed over reachability. collectTypes then numbers every type the objects use, and the
 * types section and objects section are written; each object entry is its type index followed by
 * its value as writeValue lays it out. writeReference encodes one reference as an object index, a
 * type index and a path of member steps ended by 0xFF. It looks up indexes built by finish, so it
 * needs finish to have run first.
 */
#include "scenario/vm/objectwriter.h"

#include "platform/io/outputstream.h"
#include "scenario/streamwriters.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <bit>

namespace drovm {

// writeValue copies numbers straight from memory, so the stored bytes are little-endian only on a
// little-endian build; any other target fails to compile here.
static_assert(std::endian::native == std::endian::little,
              "object data is stored in the byte order of the graph format");

namespace {

// Written in place of an object index when an object reference slot holds null.
constexpr std::uint32_t kNullIndex = 0xFFFFFFFF;

} // namespace

ObjectWriter::ObjectWriter(const TypeManager& types, kelp::io::OutputStream& out)
    : types_(types), out_(out) {}

// Null is never listed and yields -1. emplace keeps the first index of an object already present,
// so adding A, B, A returns 0, 1, 0 and lists two objects.
std::int32_t ObjectWriter::addObject(Object* object) {
    if (object == nullptr) {
        return -1;
    }
    auto [it, added] = objectIndex_.emplace(object, static_cast<std::uint32_t>(objects_.size()));
    if (added) {
        objects_.push_back(object);
    }
    return static_cast<std::int32_t>(it->second);
}

// Appends every non-null object pointer found in the value of the given type at this offset. Types
// that report no references are skipped whole. A primitive that reports references is read as an
// object pointer slot, which covers both object and element references.
void ObjectWriter::collectReferences(const Object* object, std::int64_t offset, const Type* type) {
    if (type == nullptr || !type->hasReferences()) {
        return;
    }
    int form = type->form();
    if (form == kFormPrimitive) {
        Object* target = loadObjectPointer(object->data() + offset);
        if (target != nullptr) {
            addObject(target);
        }
        return;
    }
    if (form == kFormArray) {
        const auto* array = static_cast<const ArrayType*>(type);
        const Type* element = array->elementType().get();
        std::int64_t step = element->size();
        for (std::int32_t i = 0; i < array->count(); ++i) {
            collectReferences(object, offset + step * i, element);
        }
        return;
    }
    if (form != kFormTuple && form != kFormRecord) {
        throw VMException("Fatal: Unknown type.");
    }
    const auto* composition = static_cast<const CompositionType*>(type);
    for (std::uint32_t i = 0; i < composition->memberCount(); ++i) {
        collectReferences(object, offset + composition->memberOffset(i),
                          composition->memberType(i).get());
    }
}

// A type already in typeIndex_ stops the recursion, so a shared member type is listed once. Types
// are keyed by pointer, so two distinct but equal type objects get separate entries. Indexes are
// given parent first, so an entry can name member types with higher indexes than its own.
void ObjectWriter::collectTypes(const Type* type) {
    if (!typeIndex_.emplace(type, static_cast<std::uint32_t>(typeList_.size())).second) {
        return;
    }
    typeList_.push_back(type);
    switch (type->form()) {
    case kFormPrimitive:
        return;
    case kFormArray:
        collectTypes(static_cast<const ArrayType*>(type)->elementType().get());
        return;
    case kFormTuple:
    case kFormRecord: {
        const auto* composition = static_cast<const CompositionType*>(type);
        for (std::uint32_t i = 0; i < composition->memberCount(); ++i) {
            collectTypes(composition->memberType(i).get());
        }
        return;
    }
    default:
        throw VMException("Fatal: Unknown type form.");
    }
}

// An object missing from the list throws; this happens if a reference is written that the walk in
// finish did not reach.
std::uint32_t ObjectWriter::findObjectIndex(const Object* object) const {
    if (object == nullptr) {
        return kNullIndex;
    }
    auto it = objectIndex_.find(object);
    if (it == objectIndex_.end()) {
        throw VMException("Fatal: Failed to find object index.");
    }
    return it->second;
}

std::uint32_t ObjectWriter::findTypeIndex(const Type* type) const {
    auto it = typeIndex_.find(type);
    if (it == typeIndex_.end()) {
        throw VMException("Fatal: Unknown type.");
    }
    return it->second;
}

// Entry layout: the scenario's name for the type, a form byte, then the primitive id byte, or
// count and element index, or member count and member type indexes, or member count with a name
// and type index per member. Every type named must already be indexed.
void ObjectWriter::writeType(const Type* type) {
    nov::writeSizedString(out_, types_.nameOf(type));
    int form = type->form();
    nov::writeU8(out_, static_cast<std::uint8_t>(form));
    switch (form) {
    case kFormPrimitive:
        nov::writeU8(out_, static_cast<std::uint8_t>(
                               static_cast<const PrimitiveType*>(type)->primitiveTypeId()));
        return;
    case kFormArray: {
        const auto* array = static_cast<const ArrayType*>(type);
        nov::writeU32(out_, static_cast<std::uint32_t>(array->count()));
        nov::writeU32(out_, findTypeIndex(array->elementType().get()));
        return;
    }
    case kFormTuple: {
        const auto* tuple = static_cast<const TupleType*>(type);
        nov::writeU32(out_, tuple->memberCount());
        for (std::uint32_t i = 0; i < tuple->memberCount(); ++i) {
            nov::writeU32(out_, findTypeIndex(tuple->memberType(i).get()));
        }
        return;
    }
    case kFormRecord: {
        const auto* record = static_cast<const RecordType*>(type);
        nov::writeU32(out_, record->memberCount());
        for (std::uint32_t i = 0; i < record->memberCount(); ++i) {
            const auto& member = record->member(i);
            nov::writeSizedString(out_, member.first);
            nov::writeU32(out_, findTypeIndex(member.second.get()));
        }
        return;
    }
    default:
        throw VMException("Fatal: Unknown type form.");
    }
}

void ObjectWriter::writeValue(const std::uint8_t* data, const Type* type) {
    if (type->size() == 0) {
        // Nothing of a type without bytes is stored, however many members or elements it
        // counts: the walk would cost time without writing anything.
        return;
    }
    int form = type->form();
    if (form == kFormPrimitive) {
        int id = static_cast<const PrimitiveType*>(type)->primitiveTypeId();
        switch (id) {
        case kInt8:
        case kInt16:
        case kInt32:
        case kInt64:
        case kFloat:
        case kDouble:
            // Plain numbers are written as their raw bytes, primitiveWidth of them.
            out_.write(data, static_cast<std::uint32_t>(primitiveWidth(id)));
            return;
        case kObjectRef:
            // Object references become the target's u32 index, or kNullIndex for null.
            nov::writeU32(out_, findObjectIndex(loadObjectPointer(data)));
            return;
        case kElementRef:
            // An element reference is written inline as a full reference record with its path.
            writeReference(loadRefValue(data));
            return;
        default:
            throw VMException("Fatal: Unknown primitive type.");
        }
    }
    if (form == kFormArray) {
        const auto* array = static_cast<const ArrayType*>(type);
        const Type* element = array->elementType().get();
        std::int64_t step = element->size();
        // Primitive elements of width zero fail this test and take the per-element loop below.
        if (element->form() == kFormPrimitive && !element->hasReferences() &&
            primitiveWidth(static_cast<const PrimitiveType*>(element)->primitiveTypeId()) > 0) {
            // Plain numbers are stored as they lie in memory: write the run at once.
            std::int64_t total = step * array->count();
            while (total > 0) {
                // The stream takes a u32 count, so the run goes out in chunks of at most 1 GiB; a
                // 2.5 GiB run writes 1 GiB, 1 GiB, then 0.5 GiB.
                auto chunk = static_cast<std::uint32_t>(std::min<std::int64_t>(total, 1 << 30));
                out_.write(data, chunk);
                data += chunk;
                total -= chunk;
            }
            return;
        }
        for (std::int32_t i = 0; i < array->count(); ++i) {
            writeValue(data + step * i, element);
        }
        return;
    }
    if (form == kFormTuple || form == kFormRecord) {
        const auto* composition = static_cast<const CompositionType*>(type);
        for (std::uint32_t i = 0; i < composition->memberCount(); ++i) {
            writeValue(data + composition->memberOffset(i), composition->memberType(i).get());
        }
        return;
    }
    throw VMException("Fatal: Unknown type form.");
}

void ObjectWriter::finish() {
    // An index loop, not iterators: collectReferences pushes onto objects_ during the loop.
    // Objects appended this way are reached by later iterations, so targets of targets are
    // collected too.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        const Object* object = objects_[i];
        collectReferences(object, 0, object->type().get());
    }
    // Types are gathered only once the object list is complete, so the type of every reachable
    // object gets an index.
    for (const Object* object : objects_) {
        collectTypes(object->type().get());
    }
    nov::writeU32(out_, static_cast<std::uint32_t>(typeList_.size()));
    for (const Type* type : typeList_) {
        writeType(type);
    }
    nov::writeU32(out_, static_cast<std::uint32_t>(objects_.size()));
    for (const Object* object : objects_) {
        nov::writeU32(out_, findTypeIndex(object->type().get()));
        writeValue(object->data(), object->type().get());
    }
}

// Null is a single 0 byte. Otherwise the path descends from the object's own type toward
// reference.type, using the byte offset to pick members. For a record {a: int32, b: int32[4]} and
// a reference to b[2] at offset 12, the record step writes tag 3 with name "b" and leaves offset
// 8. The array step then writes tag 1 with index 8/4 = 2 and leaves offset 0, where int32 matches
// and 0xFF ends the path.
void ObjectWriter::writeReference(const RefValue& reference) {
    if (reference.object == nullptr) {
        nov::writeU8(out_, 0);
        return;
    }
    nov::writeU8(out_, 1);
    nov::writeU32(out_, findObjectIndex(reference.object));
    const Type* current = reference.object->type().get();
    nov::writeU32(out_, findTypeIndex(current));
    std::int64_t offset = reference.offset;
    while (!current->equals(reference.type)) {
        int form = current->form();
        if (form == kFormPrimitive) {
            // A primitive that does not match the target type leaves no member to descend into.
            throw VMException();
        }
        const auto* composition = static_cast<const CompositionType*>(current);
        std::uint32_t index = composition->memberIndexAt(static_cast<std::int32_t>(offset));
        if (form == kFormArray) {
            nov::writeU8(out_, 1);
            nov::writeU32(out_, index);
        } else if (form == kFormTuple) {
            nov::writeU8(out_, 2);
            nov::writeU32(out_, index);
        } else if (form == kFormRecord) {
            // Record steps store the member name rather than its index.
            const auto* record = static_cast<const RecordType*>(current);
            const auto& member = record->member(index);
            nov::writeU8(out_, 3);
            nov::writeSizedString(out_, member.first);
        } else {
            throw VMException("Fatal: Unknown type form.");
        }
        // The offset becomes relative to the chosen member before descending into it.
        offset -= composition->memberOffset(index);
        current = composition->memberType(index).get();
    }
    nov::writeU8(out_, 0xFF);
}

} // namespace drovm
