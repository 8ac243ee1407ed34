/*
 * Reads a saved object graph from a binary stream in three passes: a type table, then the objects,
 * then the references that pointed forward. Saved types are rebuilt as written, but a named type
 * is read into the type now registered under that name. During that read, numbers are converted
 * kind by kind, record members are paired by name, and arrays and tuples may have grown. Objects
 * are numbered in stream order, and a reference to one not yet read is recorded as a fixup and
 * patched after the last object. Afterwards objectAt and readReference hand out the loaded
 * objects, and whatever remains is released with the reader, through a cycle-aware release when a
 * back or self reference was seen.
 */
#include "scenario/vm/objectreader.h"

#include "platform/io/ioexception.h"
#include "scenario/vm/cyclecollector.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drovm {

namespace {

// The object index that marks an absent object reference in the stream.
constexpr std::uint32_t kNullIndex = 0xFFFFFFFF;

[[noreturn]] void conversionFails() {
    throw VMException("Conversion fails.");
}

// Requires the integer kinds to be numbered consecutively from kInt8 to kInt64.
bool isIntegerKind(int kind) {
    return kind >= kInt8 && kind <= kInt64;
}

// Range bounds for the integer kinds. Any other kind falls to the int64 limits, so callers pass
// only integer kinds.
std::int64_t integerMin(int kind) {
    switch (kind) {
    case kInt8:
        return std::numeric_limits<std::int8_t>::min();
    case kInt16:
        return std::numeric_limits<std::int16_t>::min();
    case kInt32:
        return std::numeric_limits<std::int32_t>::min();
    default:
        return std::numeric_limits<std::int64_t>::min();
    }
}

std::int64_t integerMax(int kind) {
    switch (kind) {
    case kInt8:
        return std::numeric_limits<std::int8_t>::max();
    case kInt16:
        return std::numeric_limits<std::int16_t>::max();
    case kInt32:
        return std::numeric_limits<std::int32_t>::max();
    default:
        return std::numeric_limits<std::int64_t>::max();
    }
}

// Writes the value at the kind's width, keeping its low bytes. Callers range-check first.
void storeInteger(std::uint8_t* at, int kind, std::int64_t value) {
    switch (kind) {
    case kInt8:
        storeValue<std::int8_t>(at, static_cast<std::int8_t>(value));
        break;
    case kInt16:
        storeValue<std::int16_t>(at, static_cast<std::int16_t>(value));
        break;
    case kInt32:
        storeValue<std::int32_t>(at, static_cast<std::int32_t>(value));
        break;
    default:
        storeValue<std::int64_t>(at, value);
        break;
    }
}

// A real value to an integer kind: it must be integral and lie in the kind's range.
std::int64_t realToInteger(double value, int kind) {
    // Infinities and NaN never convert.
    if (!std::isfinite(value)) {
        conversionFails();
    }
    // The truncated value only feeds the range test. The exactness test below compares against the
    // value as given, so 3.0 gives 3 while 3.5 fails.
    double truncated = std::trunc(value);
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) {
        conversionFails();
    }
    // The cast comes only after the range test, since casting an out-of-range double to int64 is
    // undefined.
    auto integer = static_cast<std::int64_t>(truncated);
    // 200.0 into int8 fails on the range. -0.0 gives 0, because it compares equal to 0.0.
    if (integer < integerMin(kind) || integer > integerMax(kind) ||
        static_cast<double>(integer) != value) {
        conversionFails();
    }
    return integer;
}

} // namespace

// One type-table entry as read. components holds the entry indexes this type refers to: one
// element type for an array, each member for a tuple, and for a record each member's type, paired
// by position with memberNames. An empty name marks an anonymous type, which is read as saved.
struct ObjectReader::SavedType {
    std::string name;
    int form = 0;
    int kind = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> components;
    std::vector<std::string> memberNames;
};

// Nothing is read here; readAll drives the passes.
ObjectReader::ObjectReader(ObjectReaderBinaryStream& in, const TypeManager& types)
    : in_(in), types_(types) {}

ObjectReader::~ObjectReader() {
    // Objects still held by the reader are released with it, with cycle handling if a cycle was
    // possible.
    releaseObjects();
}

void ObjectReader::noteReference(std::uint32_t target) {
    // Objects are read in index order: a cycle needs a reference to the object being read or
    // to one read before it.
    if (target <= readingIndex_) {
        mayHoldCycles_ = true;
    }
}

void ObjectReader::releaseObjects() {
    // Without a back or self reference the graph holds no cycle, and clearing the list is enough
    // to release it.
    if (mayHoldCycles_) {
        // What the caller did not take goes, cycles included (a record referring to its own
        // member, objects referring to each other).
        releaseGraph(objects_);
    }
    objects_.clear();
    // Reset so that the next read does not inherit the previous graph's cycle mark.
    mayHoldCycles_ = false;
}

void ObjectReader::readAll() {
    // The order is required: objects need the built types, and fixups need every object in place.
    readTypes();
    readObjects();
    resolveFixups();
}

void ObjectReader::readTypes() {
    std::uint32_t count = in_.readU32();
    // The declared count is checked before any entry is allocated.
    if (count > kMaxTypes) {
        throw VMException("Type count too long.");
    }
    saved_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<SavedType>();
        // Type names and record member names are read with a limit of 1048576 passed to
        // readString.
        entry->name = in_.readString(1048576);
        entry->form = in_.readU8();
        switch (entry->form) {
        case kFormPrimitive:
            entry->kind = in_.readU8();
            // Primitive kinds run up to kElementRef, and anything larger is rejected.
            if (entry->kind > kElementRef) {
                throw VMException("Invalid primitive type id.");
            }
            break;
        case kFormArray:
            entry->count = in_.readU32();
            // The array count must fit the int32 that ArrayType takes.
            if (entry->count >
                static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
                throw VMException("Too large array size.");
            }
            entry->components.push_back(in_.readU32());
            break;
        case kFormTuple: {
            std::uint32_t members = in_.readU32();
            for (std::uint32_t m = 0; m < members; ++m) {
                entry->components.push_back(in_.readU32());
            }
            break;
        }
        case kFormRecord: {
            std::uint32_t members = in_.readU32();
            for (std::uint32_t m = 0; m < members; ++m) {
                entry->memberNames.push_back(in_.readString(1048576));
                entry->components.push_back(in_.readU32());
            }
            break;
        }
        default:
            throw VMException("Invalid type form.");
        }
        for (std::uint32_t component : entry->components) {
            // Components may point forward to entries not yet read, so here they are checked only
            // against the declared count. Cycles are caught in buildTypes.
            if (component >= count) {
                throw VMException("Invalid type id loaded.");
            }
        }
        saved_.push_back(std::move(entry));
    }
    buildTypes();
}

// Builds every entry after its components, walking the component links depth first with an
// explicit stack; meeting an entry that is still being built means the types form a cycle.
void ObjectReader::buildTypes() {
    std::size_t count = saved_.size();
    // savedTypes_ is filled by index as each entry finishes building.
    savedTypes_.assign(count, nullptr);
    currentTypes_.assign(count, nullptr);
    enum : std::uint8_t { kNew, kBuilding, kBuilt };
    // kBuilding marks the entries on the walk's current path, so a component in that state closes
    // a cycle: a tuple that contains itself fails at once.
    std::vector<std::uint8_t> state(count, kNew);
    std::vector<std::pair<std::uint32_t, std::size_t>> stack; // entry, next component
    for (std::uint32_t root = 0; root < count; ++root) {
        if (state[root] != kNew) {
            continue;
        }
        state[root] = kBuilding;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            // These are references into the stack's back element. Every branch that pushes ends
            // with continue, so they are never used after the vector may have grown.
            auto& [index, next] = stack.back();
            const SavedType& entry = *saved_[index];
            if (next < entry.components.size()) {
                // Each stack element remembers which component to visit next, so a parent resumes
                // where it stopped. If entry 0 is an array of entry 1, a primitive: entry 1 is
                // pushed, built and popped, and then entry 0 is built from it.
                std::uint32_t component = entry.components[next++];
                if (state[component] == kBuilding) {
                    throw VMException("Failed to read types.");
                }
                // An entry that is already built is shared rather than rebuilt, so a type used by
                // several entries is a single object.
                if (state[component] == kNew) {
                    state[component] = kBuilding;
                    stack.emplace_back(component, 0);
                }
                continue;
            }
            TypePtr type;
            switch (entry.form) {
            case kFormPrimitive:
                type = std::make_shared<PrimitiveType>(entry.kind);
                break;
            case kFormArray:
                type = std::make_shared<ArrayType>(savedTypes_[entry.components[0]],
                                                   static_cast<std::int32_t>(entry.count));
                break;
            case kFormTuple: {
                std::vector<TypePtr> members;
                members.reserve(entry.components.size());
                for (std::uint32_t component : entry.components) {
                    members.push_back(savedTypes_[component]);
                }
                type = std::make_shared<TupleType>(std::move(members));
                break;
            }
            default: {
                std::vector<RecordType::Member> members;
                members.reserve(entry.components.size());
                for (std::size_t m = 0; m < entry.components.size(); ++m) {
                    members.emplace_back(entry.memberNames[m], savedTypes_[entry.components[m]]);
                }
                type = std::make_shared<RecordType>(std::move(members));
                break;
            }
            }
            // Depth and size are checked as each type is built, so an oversized type fails before
            // any other type builds on it.
            if (type->depth() > kMaxTypeDepth) {
                throw VMException("Type nesting too deep.");
            }
            if (type->size() > kMaxTypeSize) {
                throw VMException("Type size too large.");
            }
            savedTypes_[index] = std::move(type);
            state[index] = kBuilt;
            stack.pop_back();
        }
    }
}

const TypePtr& ObjectReader::savedTypeAt(std::uint32_t index) const {
    // Bounds-checked because type indexes also come from object headers and reference paths in the
    // stream.
    if (index >= savedTypes_.size()) {
        throw VMException("Invalid type id loaded.");
    }
    return savedTypes_[index];
}

const TypePtr& ObjectReader::currentTypeFor(std::uint32_t index) const {
    const TypePtr& saved = savedTypeAt(index);
    const std::string& name = saved_[index]->name;
    // An anonymous type is used as saved. A named type resolves to the type manager's current
    // definition, and readConverted bridges the saved and current layouts.
    if (name.empty()) {
        return saved;
    }
    return types_.typeByName(name);
}

void ObjectReader::readObjects() {
    std::uint32_t count = in_.readU32();
    // The count is checked before anything is allocated. declaredObjects_ lets references name
    // objects that appear later in the stream.
    if (count > kMaxObjects) {
        throw VMException("Object count too long.");
    }
    declaredObjects_ = count;
    // Objects from an earlier read are released before the new ones are made.
    releaseObjects();
    objectTypeIndex_.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t typeIndex = in_.readU32();
        const TypePtr& saved = savedTypeAt(typeIndex);
        const TypePtr& current = currentTypeFor(typeIndex);
        // The size comes from the current type, since that is what is allocated. totalBytes_
        // accumulates across objects and is not reset here.
        std::int64_t size = current->size();
        // Each object also costs its header and its place in the lists.
        std::int64_t cost = size + static_cast<std::int64_t>(sizeof(Object)) + 32;
        if (size > kMaxTypeSize || totalBytes_ + cost > kMaxTotalObjectBytes) {
            throw VMException("Object data too large.");
        }
        // Data that cannot be in the stream fails before its object is made: a few bytes
        // naming a large saved type must not cost the allocation and the walk of it.
        if (std::optional<std::uint64_t> left = in_.bytesLeft();
            left && minimalEncodedSize(saved.get(), 0) > *left) {
            throw kelp::io::IOFormatException();
        }
        totalBytes_ += cost;
        ObjectPtr object = newObject(current);
        // reading_ and readingIndex_ tell readPrimitive which object receives the values and which
        // holder a fixup names. noteReference compares against readingIndex_.
        reading_ = object.get();
        readingIndex_ = i;
        readConverted(saved.get(), current.get(), 0, 0);
        reading_ = nullptr;
        // The object is appended only after it is read, so while it is read its own index equals
        // objects_.size(), and a reference to itself becomes a fixup.
        objects_.push_back(std::move(object));
        // Keeps each object's saved type index, which element reference paths must match.
        objectTypeIndex_.push_back(typeIndex);
    }
}

// Maps each saved record member to the current member with the same name: for saved {x, y} and
// current {y, z, x} the map is [2, 0]. A saved member missing from the current record fails, and
// if the current record repeats a name the first one wins. Maps are cached per (saved, current)
// pair.
const std::vector<std::uint32_t>& ObjectReader::memberMap(const Type* saved, const Type* current) {
    auto key = std::make_pair(saved, current);
    auto it = memberMaps_.find(key);
    if (it != memberMaps_.end()) {
        return it->second;
    }
    const auto* from = static_cast<const RecordType*>(saved);
    const auto* to = static_cast<const RecordType*>(current);
    std::unordered_map<std::string_view, std::uint32_t> firstByName;
    for (std::uint32_t i = 0; i < to->memberCount(); ++i) {
        firstByName.emplace(to->member(i).first, i);
    }
    std::vector<std::uint32_t> map;
    map.reserve(from->memberCount());
    for (std::uint32_t i = 0; i < from->memberCount(); ++i) {
        auto found = firstByName.find(from->member(i).first);
        if (found == firstByName.end()) {
            throw VMException("Record member not found.");
        }
        map.push_back(found->second);
    }
    return memberMaps_.emplace(key, std::move(map)).first->second;
}

// A lower bound on the stream bytes that a value of the saved type takes. Results are cached per
// type, and sums saturate at the uint64 maximum instead of wrapping. A tuple of an int32 and an
// array of 10 int16 gives 4 + 20 = 24.
std::uint64_t ObjectReader::minimalEncodedSize(const Type* saved, int depth) {
    if (saved == nullptr || depth > kMaxTypeDepth) {
        throw VMException("Fatal: Unknown type form.");
    }
    auto known = minimalSizes_.find(saved);
    if (known != minimalSizes_.end()) {
        return known->second;
    }
    constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
    auto add = [](std::uint64_t a, std::uint64_t b) { return a > kUnbounded - b ? kUnbounded : a + b; };
    std::uint64_t size = 0;
    switch (saved->form()) {
    case kFormPrimitive:
        switch (static_cast<const PrimitiveType*>(saved)->primitiveTypeId()) {
        case kInt8:
            size = 1;
            break;
        case kInt16:
            size = 2;
            break;
        case kInt32:
        case kFloat:
        // An object reference is always a 4-byte index, null included.
        case kObjectRef:
            size = 4;
            break;
        case kInt64:
        case kDouble:
            size = 8;
            break;
        case kElementRef:
            size = 1; // an absent reference is its flag alone
            break;
        default:
            size = 0; // the read itself rejects it
            break;
        }
        break;
    case kFormArray: {
        const auto* array = static_cast<const ArrayType*>(saved);
        std::uint64_t element = minimalEncodedSize(array->elementType().get(), depth + 1);
        // A negative count counts as 0.
        auto count = static_cast<std::uint64_t>(std::max<std::int32_t>(array->count(), 0));
        // The product saturates instead of overflowing, so a huge count gives the unbounded value,
        // which no stream can satisfy.
        size = element != 0 && count > kUnbounded / element ? kUnbounded : element * count;
        break;
    }
    case kFormTuple:
    case kFormRecord: {
        const auto* composition = static_cast<const CompositionType*>(saved);
        for (std::uint32_t i = 0; i < composition->memberCount(); ++i) {
            size = add(size, minimalEncodedSize(composition->memberType(i).get(), depth + 1));
        }
        break;
    }
    default:
        break;
    }
    minimalSizes_.emplace(saved, size);
    return size;
}

// Reads one saved value into the current object at offset, as the current type. Forms must match.
// Arrays and tuples may have grown, and their extra trailing elements or members are not written.
// Records pair their members by name. depth bounds the recursion.
void ObjectReader::readConverted(const Type* saved, const Type* current, std::int64_t offset,
                                 int depth) {
    if (saved == nullptr || current == nullptr || depth > kMaxTypeDepth) {
        throw VMException("Fatal: Unknown type form.");
    }
    switch (saved->form()) {
    case kFormPrimitive:
        if (current->form() != kFormPrimitive) {
            throw VMException("Type mismatch.");
        }
        readPrimitive(static_cast<const PrimitiveType*>(saved)->primitiveTypeId(),
                      static_cast<const PrimitiveType*>(current)->primitiveTypeId(), offset);
        return;
    case kFormArray: {
        if (current->form() != kFormArray) {
            throw VMException("Type mismatch.");
        }
        const auto* from = static_cast<const ArrayType*>(saved);
        const auto* to = static_cast<const ArrayType*>(current);
        if (to->count() < from->count()) {
            throw VMException("Too short array size.");
        }
        const Type* fromElement = from->elementType().get();
        const Type* toElement = to->elementType().get();
        // Elements are placed by the current element size, which can differ from the saved one
        // after conversion.
        std::int64_t step = toElement->size();
        std::int32_t count = from->count();
        if (count == 0) {
            return;
        }
        if (fromElement->size() == 0) {
            // Elements that take no bytes read nothing and change nothing: one conversion
            // checks them all.
            readConverted(fromElement, toElement, offset, depth + 1);
            return;
        }
        // A bulk read happens only for numeric elements of the same kind, so int32[100] becomes a
        // single 400-byte read.
        if (fromElement->form() == kFormPrimitive && toElement->form() == kFormPrimitive &&
            !fromElement->hasReferences() &&
            static_cast<const PrimitiveType*>(fromElement)->primitiveTypeId() ==
                static_cast<const PrimitiveType*>(toElement)->primitiveTypeId()) {
            // The same plain numbers: the stored run is the memory layout.
            in_.readBytes(reading_->data() + offset, static_cast<std::uint64_t>(step) * count);
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            readConverted(fromElement, toElement, offset + step * i, depth + 1);
        }
        return;
    }
    case kFormTuple: {
        if (current->form() != kFormTuple) {
            throw VMException("Type mismatch.");
        }
        const auto* from = static_cast<const TupleType*>(saved);
        const auto* to = static_cast<const TupleType*>(current);
        if (to->memberCount() < from->memberCount()) {
            throw VMException("Too short tuple size.");
        }
        for (std::uint32_t i = 0; i < from->memberCount(); ++i) {
            // Tuples pair members by position, and the offsets come from the current layout.
            readConverted(from->memberType(i).get(), to->memberType(i).get(),
                          offset + to->memberOffset(i), depth + 1);
        }
        return;
    }
    case kFormRecord: {
        if (current->form() != kFormRecord) {
            throw VMException("Type mismatch.");
        }
        const auto* from = static_cast<const RecordType*>(saved);
        const auto* to = static_cast<const RecordType*>(current);
        if (to->memberCount() < from->memberCount()) {
            throw VMException("Too short record size.");
        }
        const std::vector<std::uint32_t>& map = memberMap(saved, current);
        for (std::uint32_t i = 0; i < from->memberCount(); ++i) {
            // Through the name map, a member keeps its value even when the current record has
            // moved it.
            std::uint32_t target = map[i];
            readConverted(from->memberType(i).get(), to->memberType(target).get(),
                          offset + to->memberOffset(target), depth + 1);
        }
        return;
    }
    default:
        throw VMException("Fatal: Unknown type form.");
    }
}

// Reads one saved primitive and stores it as the current kind. References must keep their exact
// kind. A real value converts only when it survives unchanged. Integers must fit the target
// integer kind, while integers going to float or double are cast without an exactness check.
void ObjectReader::readPrimitive(int savedKind, int currentKind, std::int64_t offset) {
    std::uint8_t* at = reading_->data() + offset;
    bool savedRef = savedKind == kObjectRef || savedKind == kElementRef;
    bool currentRef = currentKind == kObjectRef || currentKind == kElementRef;
    if (savedRef || currentRef) {
        if (savedKind != currentKind) {
            conversionFails();
        }
        if (savedKind == kObjectRef) {
            std::uint32_t index = in_.readU32();
            // The null marker leaves the slot as newObject made it.
            if (index == kNullIndex) {
                return;
            }
            // An index past the declared count could never be resolved, so it fails now.
            if (index >= declaredObjects_) {
                throw VMException("Invalid object index.");
            }
            noteReference(index);
            // An earlier object is linked at once. The current object or a later one is recorded
            // as a fixup giving the holder, the byte offset and the target.
            if (index < objects_.size()) {
                assignObjectSlot(at, objects_[index].get());
            } else {
                fixups_.push_back({readingIndex_, offset, index, 0, false});
            }
            return;
        }
        PathResult path = readReferencePath();
        if (!path.present) {
            return;
        }
        if (path.objectIndex >= declaredObjects_) {
            throw VMException("Invalid object index.");
        }
        noteReference(path.objectIndex);
        // The offset and type come from the path. The object is filled in now if it is already
        // read, and otherwise by resolveFixups.
        RefValue value{nullptr, static_cast<std::int32_t>(path.offset), path.type};
        if (path.objectIndex < objects_.size()) {
            // The path's type index must be the one the target object was saved with.
            if (objectTypeIndex_[path.objectIndex] != path.typeIndex) {
                throw VMException();
            }
            value.object = objects_[path.objectIndex].get();
            assignRefSlot(at, value);
        } else {
            // A forward element reference is stored with a null object now, so the slot already
            // holds its offset and type when the fixup fills in the object.
            storeRefValue(at, value);
            fixups_.push_back({readingIndex_, offset, path.objectIndex, path.typeIndex, true});
        }
        return;
    }

    if (savedKind == kFloat || savedKind == kDouble) {
        double value;
        // Both real widths are carried in a double, which holds every float exactly.
        bool isFloat = savedKind == kFloat;
        if (isFloat) {
            float f;
            in_.readBytes(&f, 4);
            value = f;
        } else {
            in_.readBytes(&value, 8);
        }
        if (currentKind == savedKind) {
            if (isFloat) {
                storeValue<float>(at, static_cast<float>(value));
            } else {
                storeValue<double>(at, value);
            }
            return;
        }
        if (isIntegerKind(currentKind)) {
            storeInteger(at, currentKind, realToInteger(value, currentKind));
            return;
        }
        // Only float to double is left here, and NaN is rejected on this path too.
        if (currentKind == kDouble) { // float widened
            if (std::isnan(value)) {
                conversionFails();
            }
            storeValue<double>(at, value);
            return;
        }
        // double to float: only values that a single holds exactly (checked against the range
        // first: narrowing a value beyond it is undefined).
        if (std::isnan(value) || (std::isfinite(value) &&
                                  std::fabs(value) > double(std::numeric_limits<float>::max()))) {
            conversionFails();
        }
        // Only an exact narrowing is accepted: 0.5 converts, while 0.1 fails because the nearest
        // float differs from it. Infinities pass, since they convert exactly.
        auto single = static_cast<float>(value);
        if (static_cast<double>(single) != value) {
            conversionFails();
        }
        storeValue<float>(at, single);
        return;
    }

    // An integer kind.
    std::int64_t value;
    // Integers are read at their saved width and sign-extended into int64 before conversion.
    switch (savedKind) {
    case kInt8: {
        std::int8_t v;
        in_.readBytes(&v, 1);
        value = v;
        break;
    }
    case kInt16: {
        std::int16_t v;
        in_.readBytes(&v, 2);
        value = v;
        break;
    }
    case kInt32: {
        std::int32_t v;
        in_.readBytes(&v, 4);
        value = v;
        break;
    }
    case kInt64: {
        std::int64_t v;
        in_.readBytes(&v, 8);
        value = v;
        break;
    }
    default:
        throw VMException("Fatal: Unknown primitive type.");
    }
    if (isIntegerKind(currentKind)) {
        // Narrowing is allowed only within range: a saved int32 of 300 fails going into int8,
        // while 100 is stored.
        if (value < integerMin(currentKind) || value > integerMax(currentKind)) {
            conversionFails();
        }
        storeInteger(at, currentKind, value);
    } else if (currentKind == kFloat) {
        storeValue<float>(at, static_cast<float>(value));
    } else if (currentKind == kDouble) {
        storeValue<double>(at, static_cast<double>(value));
    } else {
        throw VMException("Fatal: Unknown primitive type.");
    }
}

// A reference path is a presence byte, then the target's object and type indexes, then steps up to
// a 0xFF byte. Step 1 is an array index, step 2 a tuple index and step 3 a record member name.
// Each step adds that member's offset and moves on to the member's type.
ObjectReader::PathResult ObjectReader::readReferencePath() {
    PathResult result;
    if (in_.readU8() == 0) {
        return result;
    }
    result.present = true;
    result.objectIndex = in_.readU32();
    result.typeIndex = in_.readU32();
    // The path is walked over the current type for the saved index, so its offsets match the
    // objects as they were read.
    const Type* type = currentTypeFor(result.typeIndex).get();
    std::int64_t offset = 0;
    for (;;) {
        int step = in_.readU8();
        if (step == 0xFF) {
            break;
        }
        const CompositionType* composition = nullptr;
        std::uint32_t index = 0;
        if (step == 1 || step == 2) {
            index = in_.readU32();
            int form = step == 1 ? kFormArray : kFormTuple;
            if (type->form() != form) {
                throw VMException();
            }
            composition = static_cast<const CompositionType*>(type);
        } else if (step == 3) {
            std::string name = in_.readString(1048576);
            if (type->form() != kFormRecord) {
                throw VMException();
            }
            const auto* record = static_cast<const RecordType*>(type);
            index = record->findMember(name);
            composition = record;
        } else {
            throw VMException();
        }
        // Each step's index is checked against the member count before its offset is used.
        if (index >= composition->memberCount()) {
            throw VMException();
        }
        offset += composition->memberOffset(index);
        type = composition->memberType(index).get();
    }
    result.offset = offset;
    result.type = type;
    return result;
}

// Runs after all objects are read; indexes are still bounds-checked.
void ObjectReader::resolveFixups() {
    for (const Fixup& fixup : fixups_) {
        if (fixup.target >= objects_.size() || fixup.holder >= objects_.size()) {
            throw VMException("Invalid object index.");
        }
        Object* target = objects_[fixup.target].get();
        std::uint8_t* slot = objects_[fixup.holder]->data() + fixup.offset;
        if (fixup.elementRef) {
            // The type check for a forward element reference, deferred from reading because the
            // target's type index was not known then.
            if (objectTypeIndex_[fixup.target] != fixup.typeIndex) {
                throw VMException();
            }
            // The slot holds the offset and type already; its object is still null.
            retainObject(target);
            storeObjectPointer(slot, target);
        } else {
            assignObjectSlot(slot, target);
        }
    }
    // Cleared so that a later read starts with no pending fixups.
    fixups_.clear();
}

ObjectPtr ObjectReader::objectAt(std::uint32_t index) const {
    // An index past the objects read gives an empty pointer, not an exception.
    return index < objects_.size() ? objects_[index] : ObjectPtr();
}

// Reads one more reference path from the stream and resolves it against the loaded objects. Unlike
// readPrimitive, a target not yet read fails, because nothing would patch it later. An absent
// reference returns a default Reference.
ObjectReader::Reference ObjectReader::readReference() {
    PathResult path = readReferencePath();
    Reference reference;
    if (!path.present) {
        return reference;
    }
    if (path.objectIndex >= objects_.size() ||
        objectTypeIndex_[path.objectIndex] != path.typeIndex) {
        throw VMException();
    }
    reference.object = objects_[path.objectIndex];
    reference.offset = static_cast<std::int32_t>(path.offset);
    reference.type = path.type;
    return reference;
}

} // namespace drovm
