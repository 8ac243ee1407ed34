/*
 * Describes the VM's value types: primitives of fixed width, arrays of one element type and count,
 * and tuples and records whose members lie back to back without padding. Constructors compute
 * size, reference-slot count and whether references occur once, with saturating arithmetic that
 * sticks at kSizeOverflow. Depth is one more than the deepest member, with member depth capped by
 * kDepthSaturation. equals compares structure, and records also compare member names in order. The
 * reference walks at the end visit each non-null reference slot inside a value to retain, release,
 * collect or visit it.
 */
#include "scenario/vm/type.h"

#include "scenario/vm/object.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <stdexcept>

namespace drovm {

namespace {

std::int64_t addSize(std::int64_t a, std::int64_t b) {
    // Sums that would reach kSizeOverflow return it instead, so a saturated size stays saturated
    // through later additions.
    return (a >= kSizeOverflow - b) ? kSizeOverflow : a + b;
}

std::int64_t mulSize(std::int64_t a, std::int64_t b) {
    // Zero is tested first: it avoids dividing by zero, and a zero count gives size 0 even for an
    // element whose size has saturated.
    if (a == 0 || b == 0) {
        return 0;
    }
    return (a > kSizeOverflow / b) ? kSizeOverflow : a * b;
}

} // namespace

// Byte width of a primitive id; unknown ids give 0, which keeps them out of the raw-copy path in
// writeValue.
std::int64_t primitiveWidth(int id) {
    switch (id) {
    case kInt8:
        return 1;
    case kInt16:
        return 2;
    case kInt32:
    case kFloat:
        return 4;
    case kInt64:
    case kDouble:
        return 8;
    case kObjectRef:
        return kObjectRefWidth;
    case kElementRef:
        return kElementRefWidth;
    default:
        return 0;
    }
}

// Primitives are equal exactly when their ids match.
bool PrimitiveType::equals(const Type* other) const {
    if (other == nullptr || other->form() != kFormPrimitive) {
        return false;
    }
    return static_cast<const PrimitiveType*>(other)->id_ == id_;
}

// ---- ArrayType

ArrayType::ArrayType(TypePtr element, std::int32_t count)
    : CompositionType(element ? std::min(element->depth(), kDepthSaturation) + 1 : 1),
      element_(std::move(element)), count_(count), size_(0), referenceSlots_(0),
      hasReferences_(false) {
    // The base depth was computed before this check and gives a null element depth 1, but the type
    // is still refused here.
    if (!element_ || count_ < 0) {
        throw std::invalid_argument("Invalid argument in ArrayType constructor.");
    }
    // Both totals saturate, so a huge count cannot wrap the size.
    size_ = mulSize(element_->size(), count_);
    referenceSlots_ = mulSize(element_->referenceSlots(), count_);
    hasReferences_ = element_->hasReferences();
}

bool ArrayType::equals(const Type* other) const {
    if (other == this) {
        return true;
    }
    if (other == nullptr || other->form() != kFormArray) {
        return false;
    }
    const auto* array = static_cast<const ArrayType*>(other);
    // Element types compare structurally, so two separately built int32[4] types are equal.
    return element_->equals(array->element_.get()) && count_ == array->count_;
}

std::int64_t ArrayType::memberOffset(std::uint32_t index) const {
    if (index >= static_cast<std::uint32_t>(count_)) {
        throw VMException("Array index out of range.");
    }
    return static_cast<std::int64_t>(index) * element_->size();
}

const TypePtr& ArrayType::memberType(std::uint32_t index) const {
    if (index >= static_cast<std::uint32_t>(count_)) {
        throw VMException("Array index out of range.");
    }
    return element_;
}

// The offset is divided by the element size without a range check, so an 8-byte element at offset
// 20 gives index 2, and an offset past the end gives an index not below count. Zero-sized elements
// map every offset to 0.
std::uint32_t ArrayType::memberIndexAt(std::int32_t offset) const {
    std::int64_t elementSize = element_->size();
    if (elementSize <= 0) {
        return 0;
    }
    std::uint64_t index =
        static_cast<std::uint32_t>(offset) / static_cast<std::uint64_t>(elementSize);
    return static_cast<std::uint32_t>(index);
}

// ---- PackedType (tuples and records)

int PackedType::depthOf(const std::vector<const Type*>& members) {
    // An empty member list gives depth 1.
    int depth = 0;
    for (const Type* member : members) {
        depth = std::max(depth, member->depth());
    }
    return std::min(depth, kDepthSaturation) + 1;
}

PackedType::PackedType(const std::vector<const Type*>& members, const char* indexError)
    : CompositionType(depthOf(members)), indexError_(indexError) {
    offsets_.reserve(members.size());
    for (const Type* member : members) {
        // Each member starts where the previous one ended. For int8, int32, int16 this gives
        // offsets 0, 1, 5 and size 7.
        offsets_.push_back(size_);
        size_ = addSize(size_, member->size());
        referenceSlots_ = addSize(referenceSlots_, member->referenceSlots());
        hasReferences_ = hasReferences_ || member->hasReferences();
    }
}

// The message is the one the tuple or record constructor chose.
void PackedType::checkIndex(std::uint32_t index) const {
    if (index >= offsets_.size()) {
        throw VMException(indexError_);
    }
}

std::int64_t PackedType::memberOffset(std::uint32_t index) const {
    checkIndex(index);
    return offsets_[index];
}

std::uint32_t PackedType::memberIndexAt(std::int32_t offset) const {
    // memberCount() serves as the "no member" answer for offsets at or past the end.
    if (offset >= size_) {
        return memberCount();
    }
    // upper_bound finds the first member starting after the offset, and the one before it holds
    // the offset. With offsets 0, 1, 5, offset 3 lands on index 1. With a zero-sized first member
    // (offsets 0, 0, 4), offset 0 lands on index 1, the member that has bytes.
    auto it = std::upper_bound(offsets_.begin(), offsets_.end(), static_cast<std::int64_t>(offset));
    // Only offsets below the first member's start reach here.
    if (it == offsets_.begin()) {
        return 0;
    }
    return static_cast<std::uint32_t>(it - offsets_.begin() - 1);
}

// ---- TupleType

std::vector<const Type*> TupleType::check(const std::vector<TypePtr>& members) {
    // Runs inside the base-class initializer, before members_ is set, so null members are refused
    // before PackedType reads their sizes.
    std::vector<const Type*> raw;
    raw.reserve(members.size());
    for (const TypePtr& member : members) {
        if (!member) {
            throw std::invalid_argument("Invalid argument in TupleType constructor.");
        }
        raw.push_back(member.get());
    }
    return raw;
}

// check reads members before they are moved into members_, because the base class is initialized
// first.
TupleType::TupleType(std::vector<TypePtr> members)
    : PackedType(check(members), "Tuple index out of range."), members_(std::move(members)) {}

// Tuples are equal when member counts match and members are equal pair by pair.
bool TupleType::equals(const Type* other) const {
    if (other == this) {
        return true;
    }
    if (other == nullptr || other->form() != kFormTuple) {
        return false;
    }
    const auto* tuple = static_cast<const TupleType*>(other);
    if (tuple->members_.size() != members_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (!members_[i]->equals(tuple->members_[i].get())) {
            return false;
        }
    }
    return true;
}

const TypePtr& TupleType::memberType(std::uint32_t index) const {
    checkIndex(index);
    return members_[index];
}

// ---- RecordType

std::vector<const Type*> RecordType::check(const std::vector<Member>& members) {
    // Same null check as for tuples, run before the base class reads member sizes.
    std::vector<const Type*> raw;
    raw.reserve(members.size());
    for (const Member& member : members) {
        if (!member.second) {
            throw std::invalid_argument("Invalid argument in RecordType constructor.");
        }
        raw.push_back(member.second.get());
    }
    return raw;
}

RecordType::RecordType(std::vector<Member> members)
    : PackedType(check(members), "Invalid member index."), members_(std::move(members)) {}

// Names and types must match position by position, so the same members in another order make an
// unequal record.
bool RecordType::equals(const Type* other) const {
    if (other == this) {
        return true;
    }
    if (other == nullptr || other->form() != kFormRecord) {
        return false;
    }
    const auto* record = static_cast<const RecordType*>(other);
    if (record->members_.size() != members_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].first != record->members_[i].first ||
            !members_[i].second->equals(record->members_[i].second.get())) {
            return false;
        }
    }
    return true;
}

const TypePtr& RecordType::memberType(std::uint32_t index) const {
    checkIndex(index);
    return members_[index].second;
}

const RecordType::Member& RecordType::member(std::uint32_t index) const {
    checkIndex(index);
    return members_[index];
}

// A linear search; the first of duplicate names wins, and a missing name returns the member count.
std::uint32_t RecordType::findMember(const std::string& name) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].first == name) {
            return static_cast<std::uint32_t>(i);
        }
    }
    return static_cast<std::uint32_t>(members_.size());
}

// ---- reference walks

namespace {

// Calls action(slot, kind) for every object or element reference inside the value whose object
// pointer is not null.
template <class Action>
void walkReferences(Object* object, std::int64_t offset, const Type* type, Action& action) {
    // Types without references are skipped whole, which keeps walks over plain data cheap.
    if (type == nullptr || object == nullptr || !type->hasReferences()) {
        return;
    }
    if (type->form() == kFormPrimitive) {
        int id = static_cast<const PrimitiveType*>(type)->primitiveTypeId();
        if (id == kObjectRef || id == kElementRef) {
            std::uint8_t* slot = object->data() + offset;
            // Null slots never reach the action.
            if (loadObjectPointer(slot) != nullptr) {
                action(slot, id);
            }
        }
        return;
    }
    // Every non-primitive type must be a composition; anything else throws.
    const auto* composition = dynamic_cast<const CompositionType*>(type);
    if (composition == nullptr) {
        throw VMException("Fatal: Unknown type.");
    }
    if (type->form() == kFormArray) {
        // Every element has the same type: skip the lookups per element.
        const auto* array = static_cast<const ArrayType*>(type);
        const Type* element = array->elementType().get();
        std::int64_t step = element->size();
        if (element->form() == kFormPrimitive) {
            // An array of references: a look at each slot, the action for those not null.
            const int id = static_cast<const PrimitiveType*>(element)->primitiveTypeId();
            std::uint8_t* slot = object->data() + offset;
            for (std::int32_t i = 0; i < array->count(); ++i, slot += step) {
                if (loadObjectPointer(slot) != nullptr) {
                    action(slot, id);
                }
            }
            return;
        }
        for (std::int32_t i = 0; i < array->count(); ++i) {
            walkReferences(object, offset + step * i, element, action);
        }
        return;
    }
    // Tuples and records walk each member at its own offset.
    std::uint32_t count = composition->memberCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        walkReferences(object, offset + composition->memberOffset(i),
                       composition->memberType(i).get(), action);
    }
}

} // namespace

// Counts once per slot, so an object referenced from two slots is retained twice.
void retainContainedReferences(Object* object, std::int64_t offset, const Type* type) {
    auto retain = [](std::uint8_t* slot, int) { retainObject(loadObjectPointer(slot)); };
    walkReferences(object, offset, type, retain);
}

// The counterpart of retainContainedReferences, releasing once per non-null slot.
void releaseContainedReferences(Object* object, std::int64_t offset, const Type* type) {
    auto release = [](std::uint8_t* slot, int) { releaseObject(loadObjectPointer(slot)); };
    walkReferences(object, offset, type, release);
}

// Appends one entry per slot; duplicates are kept.
void collectContainedReferences(Object* object, std::int64_t offset, const Type* type,
                                std::vector<Object*>& objects) {
    auto collect = [&objects](std::uint8_t* slot, int) {
        objects.push_back(loadObjectPointer(slot));
    };
    walkReferences(object, offset, type, collect);
}

// Walks the whole object from offset 0 under its own type; a null object is ignored.
void forEachReferenceSlot(Object* object, const ReferenceSlotVisitor& visit) {
    if (object != nullptr) {
        walkReferences(object, 0, object->type().get(), visit);
    }
}

} // namespace drovm
