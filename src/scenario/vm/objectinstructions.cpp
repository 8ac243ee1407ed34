// Objects, element references, loads and stores through them, and arrays. Operands are read
// first, then the stack is tested, then type indexes are checked against the type count.
// Objects made here are held by counted pointers until they reach the stack, so that an
// instruction that fails half-way releases what it made.

#include "scenario/vm/instructiontable.h"
#include "scenario/vm/machine.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace drovm {

namespace {

// Implements the machine's object instructions: making objects from constant data in the code or
// from a type index, turning object values into element references (an object, a byte offset and a
// type), stepping those references into record, tuple and array members, loading and storing
// values through them, and making, resizing, joining and comparing arrays. Each handler rewrites
// the top stack slots in place or pushes new ones. Type operands resolve through typeAt.
// installObjectInstructions places every handler in the dispatch table under its opcode.
static_assert(std::endian::native == std::endian::little,
              "stored values and code operands are both little-endian");

// The checks written here end the instruction by throwing VMException with the message.
[[noreturn]] void fail(const char* message) {
    throw VMException(message);
}

// Called only once the type's form is known to be primitive, since the static cast itself checks
// nothing.
int primitiveIdOf(const Type* type) {
    return static_cast<const PrimitiveType*>(type)->primitiveTypeId();
}

// ---- constants read from the code

// Reads a constant value of type at offset in object's data: its primitive elements in member
// order, each stored unchanged.
void readConstant(InstructionReader& reader, Object* object, std::int64_t offset,
                  const Type* type) {
    // offset is this value's byte position within the object, growing by member offsets as the
    // recursion descends.
    std::uint8_t* at = object->data() + offset;
    switch (type->form()) {
    case kFormPrimitive:
        switch (primitiveIdOf(type)) {
        // Each primitive takes exactly its own size from the code. int32 and float share a path
        // because a float is stored as its 32-bit pattern, and int64 and double likewise share one
        // with 64 bits.
        case kInt8:
            *at = reader.readU8();
            return;
        case kInt16:
            storeValue(at, reader.readU16());
            return;
        case kInt32:
        case kFloat:
            storeValue(at, reader.readU32());
            return;
        case kInt64:
        case kDouble:
            storeValue(at, reader.readU64());
            return;
        // A constant cannot carry a reference, so reading fails at the first one met, after any
        // earlier members were already written.
        case kObjectRef:
        case kElementRef:
            fail("Cannot read a object reference from a instruction stream.");
        default:
            fail("Fatal: Unknown primitive type.");
        }
    case kFormArray: {
        const auto* array = static_cast<const ArrayType*>(type);
        const Type* element = array->elementType().get();
        // Only arrays whose elements are the numeric kinds from kInt8 to kDouble are taken in one
        // read. Other arrays fall through and are read member by member, through the composition
        // interface the array type shares.
        if (element->form() == kFormPrimitive && primitiveIdOf(element) >= kInt8 &&
            primitiveIdOf(element) <= kDouble) {
            // Packed little-endian elements are the constant's own bytes.
            reader.readBytes(at, static_cast<std::uint32_t>(array->size()));
            return;
        }
        [[fallthrough]];
    }
    case kFormTuple:
    case kFormRecord: {
        const auto* composition = static_cast<const CompositionType*>(type);
        std::uint32_t count = composition->memberCount();
        // Members are visited in index order, which is how the code lays the constant out: a
        // record of an int16 then an int32 takes 2 and then 4 bytes from the code.
        for (std::uint32_t i = 0; i < count; ++i) {
            readConstant(reader, object, offset + composition->memberOffset(i),
                         composition->memberType(i).get());
        }
        return;
    }
    default:
        fail("Fatal: Unknown type.");
    }
}

// A new object of type filled from the code. The bytes a constant without references needs
// must be in the code before the object is made.
ObjectPtr constantObject(Machine& m, const TypePtr& type) {
    // Only reference-free types are size-tested here; a type holding references is rejected by
    // readConstant when the reference is reached.
    if (!type->hasReferences() && type->size() > m.reader().left()) {
        fail("Instruction buffer overrun.");
    }
    ObjectPtr object = m.newObject(type);
    readConstant(m.reader(), object.get(), 0, type.get());
    return object;
}

// An anonymous array type for a count that came from the code or the stack.
TypePtr arrayTypeFor(const TypePtr& element, std::int64_t count) {
    // The count must fit an int32, and the total byte size must stay within kMaxTypeSize. Dividing
    // instead of multiplying keeps the test itself from overflowing: for an 8-byte element,
    // kMaxTypeSize / 8 passes and one more fails. A zero-size element skips the size test.
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max()) {
        fail("Invalid newcount range.");
    }
    std::int64_t elementSize = element->size();
    if (elementSize > 0 && count > kMaxTypeSize / elementSize) {
        fail("Invalid newcount range.");
    }
    return makeArrayType(element, static_cast<std::int32_t>(count));
}

void pushObject(Machine& m, ObjectPtr object) {
    Machine::setObject(m.push(), std::move(object));
}

void pushConstObject(Machine& m) {
    // Operand: a 32-bit type index. The type's size then decides how many constant bytes follow
    // it.
    std::uint32_t index = m.reader().readU32();
    const TypePtr& type = m.typeAt(index);
    pushObject(m, constantObject(m, type));
}

void pushConstArrayOf(Machine& m, std::uint32_t index, std::int64_t count) {
    const TypePtr& element = m.typeAt(index);
    TypePtr type = arrayTypeFor(element, count);
    pushObject(m, constantObject(m, type));
}

void pushConstArray(Machine& m) {
    std::uint32_t index = m.reader().readU32();
    std::uint32_t count = m.reader().readU32();
    // The count is read unsigned but narrowed to int32, so a count of 0x80000000 or above arrives
    // negative and arrayTypeFor rejects it.
    pushConstArrayOf(m, index, static_cast<std::int32_t>(count));
}

void pushConstArray8(Machine& m) {
    // One-byte operands limit this form to type indexes and counts no larger than 255.
    std::uint8_t index = m.reader().readU8();
    std::uint8_t count = m.reader().readU8();
    pushConstArrayOf(m, index, count);
}

void newObject(Machine& m) {
    std::uint32_t index = m.reader().readU32();
    // Operand: a 32-bit type index. No data is read from the code for the new object.
    pushObject(m, m.newObject(m.typeAt(index)));
}

void cloneObject(Machine& m) {
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, kTagObject);
    // A null object clones to null, and the slot is left as it is.
    Object* source = top.object;
    if (source == nullptr) {
        return;
    }
    ObjectPtr clone = m.newObject(source->type());
    // The byte copy duplicates every object pointer and reference held in the data, so each of
    // them gets an extra count before the clone replaces the source on the stack.
    std::copy_n(source->data(), source->dataSize(), clone->data());
    retainContainedReferences(clone.get(), 0, clone->type().get());
    Machine::setObject(top, std::move(clone));
}

void refObject(Machine& m) {
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, kTagObject);
    // The slot keeps its object and becomes a reference to the whole value at offset 0. A null
    // object gives a reference with no type: member steps then fail with "Not composition type.",
    // and loads and stores fail as a null reference.
    top.tag = kTagRef;
    top.offset = 0;
    top.type = top.object != nullptr ? top.object->type().get() : nullptr;
}

// The composition type of a reference, of the required form.
template <class T>
const T* compositionOf(const StackValue& ref, int form) {
    // The form must match exactly, so a reference to a tuple cannot be stepped into as a record or
    // an array.
    if (ref.type == nullptr || ref.type->form() != form) {
        fail("Not composition type.");
    }
    return static_cast<const T*>(ref.type);
}

template <class T, int Form>
void refMemberByIndex(Machine& m) {
    // Stack: a reference under an int32 member index. The reference is moved to the member in
    // place and the index is popped, leaving one slot fewer.
    m.requireDepth(2);
    Machine::expectTag(m.top(), kTagInt32);
    StackValue& left = m.under();
    Machine::expectTag(left, kTagRef);
    // The index is reinterpreted as unsigned, so a negative index becomes a large unsigned one.
    std::uint32_t index = static_cast<std::uint32_t>(m.top().i32);
    const T* type = compositionOf<T>(left, Form);
    std::int64_t offset = type->memberOffset(index);
    left.type = type->memberType(index).get();
    // Offsets add up along a path: stepping from offset 8 into a member at offset 4 gives offset
    // 12. The sum is narrowed to int32.
    left.offset = static_cast<std::int32_t>(left.offset + offset);
    m.dropTop();
}

void refRecordMember(Machine& m) {
    refMemberByIndex<RecordType, kFormRecord>(m);
}

void refTupleMember(Machine& m) {
    refMemberByIndex<TupleType, kFormTuple>(m);
}

void refArrayElement(Machine& m) {
    refMemberByIndex<ArrayType, kFormArray>(m);
}

void pushNull(Machine& m) {
    StackValue& slot = m.push();
    slot.tag = kTagObject;
    slot.object = nullptr;
}

std::uint8_t readPresetIndex(Machine& m) {
    std::uint8_t p = m.reader().readU8();
    // Presets are a fixed table on the machine, and the one-byte operand is checked against its
    // size.
    if (p >= Machine::kPresetCount) {
        fail("Invalid preset object index.");
    }
    return p;
}

void pushPreset(Machine& m) {
    std::uint8_t p = readPresetIndex(m);
    // There is no emptiness test here, unlike refPreset.
    pushObject(m, m.presets[p]);
}

void refPreset(Machine& m) {
    std::uint8_t p = readPresetIndex(m);
    const ObjectPtr& object = m.presets[p];
    if (!object) {
        fail("Null object reference.");
    }
    Machine::setRef(m.push(), object, 0, object->type().get());
}

void newObjectWithRef(Machine& m) {
    std::uint32_t index = m.reader().readU32();
    ObjectPtr object = m.newObject(m.typeAt(index));
    // The type is taken before the pointer is moved into the reference slot. The stack ends with
    // the object under a reference to it.
    const Type* type = object->type().get();
    pushObject(m, object);
    Machine::setRef(m.push(), std::move(object), 0, type);
}

// The record member i of the value a reference designates: its offset and type.
std::pair<std::int32_t, const Type*> recordMember(const StackValue& ref, std::uint32_t i) {
    // Shared by refMember and setMemberFlag. It fails unless the reference designates a record,
    // and it returns the member's offset within the whole object, not within the record.
    const auto* record = compositionOf<RecordType>(ref, kFormRecord);
    std::int64_t offset = record->memberOffset(i);
    return {static_cast<std::int32_t>(ref.offset + offset), record->memberType(i).get()};
}

void refMember(Machine& m) {
    // Operand: a one-byte member index. Unlike refMemberByIndex, the reference stays where it is
    // and a second reference, to the member, is pushed above it.
    std::uint8_t i = m.reader().readU8();
    m.requireDepth(1);
    Machine::expectTag(m.top(), kTagRef);
    auto [offset, type] = recordMember(m.top(), i);
    Object* object = m.top().object;
    Machine::setRef(m.push(), ObjectPtr(object), offset, type);
}

// The data of the element a reference designates, after the access checks.
std::uint8_t* elementAt(const StackValue& ref, std::int32_t offset, const Type* type, int kind) {
    // The checks run in this order, so a null object is reported before any type check.
    if (ref.object == nullptr) {
        fail("Null object reference.");
    }
    if (type == nullptr || type->form() != kFormPrimitive) {
        fail("Not primitive type.");
    }
    // Kinds must match exactly: an int16 member cannot be loaded as int32, and a float slot cannot
    // take an int32 store.
    if (primitiveIdOf(type) != kind) {
        fail("Primitive type mismatch.");
    }
    return ref.object->data() + offset;
}

std::uint8_t* elementAt(const StackValue& ref, int kind) {
    return elementAt(ref, ref.offset, ref.type, kind);
}

void setMemberFlag(Machine& m) {
    std::uint8_t i = m.reader().readU8();
    m.requireDepth(1);
    Machine::expectTag(m.top(), kTagRef);
    auto [offset, type] = recordMember(m.top(), i);
    // Writes 1 into the int8 record member i and leaves the reference on the stack.
    storeValue<std::int8_t>(elementAt(m.top(), offset, type, kInt8), 1);
}

// ---- loads

StackValue& loadTarget(Machine& m) {
    // Each load replaces the reference on top with the loaded value in the same slot, so the depth
    // is unchanged.
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, kTagRef);
    return top;
}

template <class Stored, int Kind>
void loadInt(Machine& m) {
    StackValue& top = loadTarget(m);
    Stored value = loadValue<Stored>(elementAt(top, Kind));
    // The value is read as Stored, then widened to int32. A byte 0xFF loads as -1 through the int8
    // form and as 255 through the uint8 form.
    Machine::setInt32(top, static_cast<std::int32_t>(value));
}

// Also `loadU64`.
void loadI64(Machine& m) {
    StackValue& top = loadTarget(m);
    Machine::setInt64(top, loadValue<std::int64_t>(elementAt(top, kInt64)));
}

void loadF32(Machine& m) {
    StackValue& top = loadTarget(m);
    Machine::setFloat(top, loadValue<float>(elementAt(top, kFloat)));
}

void loadF64(Machine& m) {
    StackValue& top = loadTarget(m);
    Machine::setDouble(top, loadValue<double>(elementAt(top, kDouble)));
}

void loadObject(Machine& m) {
    StackValue& top = loadTarget(m);
    Object* object = loadObjectPointer(elementAt(top, kObjectRef));
    Machine::setObject(top, ObjectPtr(object));
}

void loadRef(Machine& m) {
    StackValue& top = loadTarget(m);
    RefValue value = loadRefValue(elementAt(top, kElementRef));
    Machine::setRef(top, ObjectPtr(value.object), value.offset, value.type);
}

// ---- stores

// The element the value under the top designates, after the tag and access checks.
std::uint8_t* storeTarget(Machine& m, std::int32_t rightTag, int kind) {
    // Stack: a reference under the value. The value's tag must agree with the kind of the element
    // being written.
    m.requireDepth(2);
    Machine::expectTag(m.top(), rightTag);
    Machine::expectTag(m.under(), kTagRef);
    return elementAt(m.under(), kind);
}

void popBoth(Machine& m) {
    m.dropTop();
    m.dropTop();
}

template <class Stored, int Kind>
void storeInt(Machine& m) {
    std::uint8_t* at = storeTarget(m, kTagInt32, Kind);
    // The int32 keeps only its low bits, so storing 300 through the int8 form writes 44.
    storeValue<Stored>(at, static_cast<Stored>(m.top().i32));
    popBoth(m);
}

void storeI64(Machine& m) {
    std::uint8_t* at = storeTarget(m, kTagInt64, kInt64);
    storeValue<std::int64_t>(at, m.top().i64);
    popBoth(m);
}

void storeF32(Machine& m) {
    std::uint8_t* at = storeTarget(m, kTagFloat, kFloat);
    storeValue<float>(at, m.top().f32);
    popBoth(m);
}

void storeF64(Machine& m) {
    std::uint8_t* at = storeTarget(m, kTagDouble, kDouble);
    storeValue<double>(at, m.top().f64);
    popBoth(m);
}

void storeObject(Machine& m) {
    std::uint8_t* at = storeTarget(m, kTagObject, kObjectRef);
    assignObjectSlot(at, m.top().object);
    popBoth(m);
}

void storeRef(Machine& m) {
    std::uint8_t* at = storeTarget(m, kTagRef, kElementRef);
    const StackValue& right = m.top();
    assignRefSlot(at, {right.object, right.offset, right.type});
    popBoth(m);
}

// The old references of a block store, kept between stores for their room.
thread_local std::vector<Object*> blockStoreScratch;

// Copies a whole value from the reference on top into the reference beneath it, then pops both.
// The copy happens only when both objects and both types are present and the types are equal. In
// any other case both references are popped, nothing is written, and no error is raised.
void storeBlock(Machine& m) {
    m.requireDepth(2);
    const StackValue& right = m.top();
    Machine::expectTag(right, kTagRef);
    const StackValue& left = m.under();
    Machine::expectTag(left, kTagRef);
    if (left.object != nullptr && right.object != nullptr && left.type != nullptr &&
        right.type != nullptr && left.type->equals(right.type)) {
        // The new contents are written before the old references are released, so that no
        // slot names an object those releases free.
        std::vector<Object*> old = std::move(blockStoreScratch);
        old.clear();
        // Reference-free types need no counting, and their bytes are simply copied.
        if (left.type->hasReferences()) {
            collectContainedReferences(left.object, left.offset, left.type, old);
            // When a reference is present both before and after the copy, it is retained here
            // before it is released below, so its count never drops to zero in between.
            retainContainedReferences(right.object, right.offset, right.type);
        }
        std::uint8_t* to = left.object->data() + left.offset;
        const std::uint8_t* from = right.object->data() + right.offset;
        std::size_t size = static_cast<std::size_t>(right.type->size());
        // memmove rather than memcpy, because the two references may cover overlapping bytes of
        // one object. Identical addresses or a zero size need no copy.
        if (to != from && size > 0) {
            std::memmove(to, from, size);
        }
        for (Object* object : old) {
            releaseObject(object);
        }
        old.clear();
        blockStoreScratch = std::move(old);
    }
    popBoth(m);
}

// ---- arrays

const ArrayType* arrayTypeOf(const Object* object) {
    // Callers pass non-null objects. This form test is what rejects an operand that is not an
    // array.
    if (object->type()->form() != kFormArray) {
        fail("Operand is not a array type.");
    }
    return static_cast<const ArrayType*>(object->type().get());
}

void newArray(Machine& m) {
    // Operand: a 32-bit element type index. The count is the int32 on top, and the new array
    // replaces it.
    std::uint32_t index = m.reader().readU32();
    m.requireDepth(1);
    StackValue& top = m.top();
    Machine::expectTag(top, kTagInt32);
    const TypePtr& element = m.typeAt(index);
    TypePtr type = arrayTypeFor(element, top.i32);
    Machine::setObject(top, m.newObject(type));
}

void concatArrays(Machine& m) {
    m.requireDepth(2);
    Machine::expectTag(m.top(), kTagObject);
    Machine::expectTag(m.under(), kTagObject);
    // Stack: the left array under the right array. The result replaces the left one and the right
    // one is popped.
    Object* left = m.under().object;
    Object* right = m.top().object;
    // Two nulls join to null. A single null acts as an empty array, so [1,2] joined with null
    // gives a new two-element array rather than the same object.
    if (left == nullptr && right == nullptr) {
        m.dropTop();
        return;
    }
    const ArrayType* leftType = left != nullptr ? arrayTypeOf(left) : nullptr;
    const ArrayType* rightType = right != nullptr ? arrayTypeOf(right) : nullptr;
    // Element types match when they are the same pointer or are structurally equal.
    if (leftType != nullptr && rightType != nullptr &&
        leftType->elementType() != rightType->elementType() &&
        !leftType->elementType()->equals(rightType->elementType().get())) {
        fail("Element type mismatched.");
    }
    const TypePtr& element =
        leftType != nullptr ? leftType->elementType() : rightType->elementType();
    std::int64_t leftCount = leftType != nullptr ? leftType->count() : 0;
    std::int64_t rightCount = rightType != nullptr ? rightType->count() : 0;
    // Two counts each below 2^31 add without overflow in int64, and arrayTypeFor then rejects a
    // total past int32 or past kMaxTypeSize.
    TypePtr type = arrayTypeFor(element, leftCount + rightCount);
    ObjectPtr result = m.newObject(type);
    std::int64_t leftBytes = 0;
    if (left != nullptr) {
        leftBytes = left->dataSize();
        std::copy_n(left->data(), leftBytes, result->data());
    }
    if (right != nullptr) {
        // The right array's bytes start after the left array's elements: for int32 arrays of 3 and
        // 2 elements, the right two land at byte 12 of the 20-byte result.
        std::copy_n(right->data(), right->dataSize(), result->data() + leftCount * element->size());
    }
    // The raw copies duplicated any object pointers and references, so each one contained in the
    // new array is retained.
    retainContainedReferences(result.get(), 0, type.get());
    Machine::setObject(m.under(), std::move(result));
    m.dropTop();
}

void resizeArray(Machine& m) {
    m.requireDepth(2);
    Machine::expectTag(m.top(), kTagInt32);
    Machine::expectTag(m.under(), kTagObject);
    std::int32_t n = m.top().i32;
    if (n < 0) {
        fail("Invalid newcount range.");
    }
    Object* left = m.under().object;
    if (left == nullptr) {
        fail("Null object reference");
    }
    const ArrayType* leftType = arrayTypeOf(left);
    TypePtr type = arrayTypeFor(leftType->elementType(), n);
    ObjectPtr result = m.newObject(type);
    // Growing copies all of the old bytes, and shrinking keeps the leading ones: an int16 array of
    // 4 resized to 2 copies 4 bytes.
    std::int64_t bytes = std::min(left->dataSize(), result->dataSize());
    std::copy_n(left->data(), bytes, result->data());
    retainContainedReferences(result.get(), 0, type.get());
    Machine::setObject(m.under(), std::move(result));
    m.dropTop();
}

template <class T>
int compareElements(const Object* left, std::int32_t leftCount, const Object* right,
                    std::int32_t rightCount) {
    // Lexicographic order: the first differing element decides, and otherwise the shorter array is
    // less. [1,2] against [1,2,3] gives -1, and [2] against [1,9] gives 1. A null side has count
    // 0, so its data is never read.
    std::int32_t common = std::min(leftCount, rightCount);
    for (std::int32_t i = 0; i < common; ++i) {
        T a = loadValue<T>(left->data() + std::size_t(i) * sizeof(T));
        T b = loadValue<T>(right->data() + std::size_t(i) * sizeof(T));
        // An unordered pair (a NaN) counts as equal.
        if (a < b) {
            return -1;
        }
        if (a > b) {
            return 1;
        }
    }
    return leftCount < rightCount ? -1 : leftCount > rightCount ? 1 : 0;
}

void compareArrays(Machine& m) {
    m.requireDepth(2);
    Machine::expectTag(m.top(), kTagObject);
    Machine::expectTag(m.under(), kTagObject);
    const Object* left = m.under().object;
    const Object* right = m.top().object;
    int result = 0;
    // Two nulls compare equal (0). Otherwise a null side counts as an empty array of the other
    // side's element kind, so null against a non-empty array gives -1 or 1 depending on which side
    // is null.
    if (left != nullptr || right != nullptr) {
        auto elementIdOf = [](const Object* object) {
            const Type* element = arrayTypeOf(object)->elementType().get();
            if (element->form() != kFormPrimitive) {
                fail("Element of array is not a primitive type.");
            }
            return primitiveIdOf(element);
        };
        int leftId = left != nullptr ? elementIdOf(left) : -1;
        int rightId = right != nullptr ? elementIdOf(right) : -1;
        // Both element kinds must be the same primitive; composite elements were already rejected
        // in elementIdOf.
        if (left != nullptr && right != nullptr && leftId != rightId) {
            fail("Compared types mismatched.");
        }
        int id = left != nullptr ? leftId : rightId;
        std::int32_t leftCount = left != nullptr ? arrayTypeOf(left)->count() : 0;
        std::int32_t rightCount = right != nullptr ? arrayTypeOf(right)->count() : 0;
        switch (id) {
        case kInt8:
            result = compareElements<std::int8_t>(left, leftCount, right, rightCount);
            break;
        case kInt16:
            result = compareElements<std::int16_t>(left, leftCount, right, rightCount);
            break;
        case kInt32:
            result = compareElements<std::int32_t>(left, leftCount, right, rightCount);
            break;
        case kInt64:
            result = compareElements<std::int64_t>(left, leftCount, right, rightCount);
            break;
        case kFloat:
            result = compareElements<float>(left, leftCount, right, rightCount);
            break;
        case kDouble:
            result = compareElements<double>(left, leftCount, right, rightCount);
            break;
        default:
            // Object and element references are primitive kinds as well, but they have no order
            // here.
            fail("Uncomparable primitive type.");
        }
    }
    // The int32 result replaces the left array and the right one is popped.
    Machine::setInt32(m.under(), result);
    m.dropTop();
}

} // namespace

// The 0x36 and 0x37 entries reuse the signed 32-bit and 64-bit loaders, because a stack value of
// that width keeps the unsigned bits unchanged.
void installObjectInstructions(DispatchTable& t) {
    t[0x1d] = pushConstObject;
    t[0x1e] = pushConstArray;
    t[0x20] = newObject;
    t[0x21] = cloneObject;
    t[0x23] = refObject;
    t[0x24] = refRecordMember;
    t[0x25] = refTupleMember;
    t[0x26] = refArrayElement;
    t[0x28] = pushNull;
    t[0x29] = pushPreset;
    t[0x2a] = refPreset;
    t[0x30] = loadInt<std::int8_t, kInt8>;
    t[0x31] = loadInt<std::int16_t, kInt16>;
    t[0x32] = loadInt<std::int32_t, kInt32>;
    t[0x33] = loadI64;
    t[0x34] = loadInt<std::uint8_t, kInt8>;
    t[0x35] = loadInt<std::uint16_t, kInt16>;
    t[0x36] = loadInt<std::int32_t, kInt32>; // loadU32
    t[0x37] = loadI64;                       // loadU64
    t[0x38] = loadF32;
    t[0x39] = loadF64;
    t[0x3a] = loadObject;
    t[0x3b] = loadRef;
    t[0x3c] = storeInt<std::int8_t, kInt8>;
    t[0x3d] = storeInt<std::int16_t, kInt16>;
    t[0x3e] = storeInt<std::int32_t, kInt32>;
    t[0x3f] = storeI64;
    t[0x40] = storeF32;
    t[0x41] = storeF64;
    t[0x42] = storeObject;
    t[0x43] = storeRef;
    t[0x44] = storeBlock;
    t[0x5a] = newArray;
    t[0x5b] = concatArrays;
    t[0x5c] = resizeArray;
    t[0x5d] = compareArrays;
    t[0x78] = newObjectWithRef;
    t[0x79] = refMember;
    t[0x7a] = pushConstArray8;
    t[0x7b] = setMemberFlag;
}

} // namespace drovm
