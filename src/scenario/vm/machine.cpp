/*
 * Runs the machine's value stack, whose object values each carry a count: copies retain,
 * assignments retain before releasing, drops release. Frames chain through an int32 slot that
 * saves the previous base. Each sized object creation is charged against a byte total. The storage
 * can be handed in and taken back out, empty, for the next machine.
 */
#include "scenario/vm/machine.h"

#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>

namespace drovm {

Machine::Machine(std::shared_ptr<TypeManager> types, InstructionReader& reader,
                 std::vector<StackValue> storage)
    : types_(std::move(types)), reader_(reader), stack_(std::move(storage)),
      peakStackBytes_(stack_.capacity() * sizeof(StackValue)) {
    // Only the capacity of the given storage is reused, and peakStackBytes_ already counts it.
    stack_.clear();
}

Machine::~Machine() {
    clear();
}

std::vector<StackValue> Machine::releaseStorage() {
    // Every value is dropped first, so the storage handed back holds no counts.
    clear();
    return std::move(stack_);
}

const TypePtr& Machine::typeAt(std::uint32_t index) const {
    // A machine without a type manager rejects every index as if it were out of range.
    if (!types_ || index >= types_->count()) {
        throw VMException("Invalid type index.");
    }
    return types_->types()[index];
}

void Machine::grow() {
    const std::size_t capacity = stack_.capacity();
    if (capacity >= kMaxStackDepth) {
        throw VMException("Stack overflow.");
    }
    std::vector<StackValue> larger;
    // Doubles, at least 64 and never past kMaxStackDepth: 0 slots become 64, 100 become 200.
    larger.reserve(std::min<std::size_t>(std::max<std::size_t>(64, capacity * 2), kMaxStackDepth));
    // The values move with their counts.
    larger.assign(stack_.begin(), stack_.end());
    // Both buffers exist during the copy, so going from 64 to 128 slots records 192 slots' bytes.
    peakStackBytes_ =
        std::max(peakStackBytes_, (capacity + larger.capacity()) * sizeof(StackValue));
    stack_.swap(larger);
}

void Machine::assign(StackValue& target, const StackValue& source) {
    // Retaining before releasing old keeps the object alive when a slot is assigned a value it
    // already holds.
    if (source.holdsObject()) {
        retainObject(source.object);
    }
    StackValue old = target;
    target = source;
    release(old);
}

void Machine::pushCopyOf(std::uint32_t index) {
    checkIndex(index);
    StackValue& slot = push();
    // push may have moved the stack.
    const StackValue& source = stack_[index];
    slot = source;
    if (slot.holdsObject()) {
        retainObject(slot.object);
    }
}

void Machine::popValues(std::uint32_t n) {
    requireDepth(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        dropTop();
    }
}

void Machine::clear() {
    while (!stack_.empty()) {
        dropTop();
    }
}

void Machine::enterFrame() {
    std::uint32_t d = depth();
    StackValue& saved = push();
    saved.tag = kTagInt32;
    // With depth 5 and base 2, slot 5 saves 2 and the base becomes 5.
    saved.i32 = static_cast<std::int32_t>(frameBase);
    frameBase = d;
}

void Machine::leaveFrame() {
    // Widened so that frameBase + 1 cannot wrap at the 32-bit maximum.
    if (stack_.size() < std::uint64_t{frameBase} + 1) {
        throw VMException("Local Frame Underflow.");
    }
    while (stack_.size() > std::uint64_t{frameBase} + 1) {
        dropTop();
    }
    // The slot at frameBase must still be the int32 that enterFrame saved.
    expectTag(top(), kTagInt32);
    frameBase = static_cast<std::uint32_t>(top().i32);
    dropTop();
}

ObjectPtr Machine::newObject(const TypePtr& type) {
    if (type) {
        std::int64_t size = type->size();
        if (size >= 0 && size <= kMaxTypeSize) {
            // A subtraction, so the sum cannot overflow: with 90 of 100 bytes used, 11 is refused
            // and 10 fits.
            if (size > kMaxCreatedBytes - createdBytes_) {
                throw VMException("Out of memory.");
            }
            createdBytes_ += size;
        }
    }
    return drovm::newObject(type);
}

// Error helpers, each raising its fixed message.
void Machine::throwStackEmpty() {
    throw VMException("Stack empty.");
}

void Machine::throwShortStack() {
    throw VMException("Short stack size.");
}

void Machine::throwIndexRange() {
    throw VMException("Out of stack index range.");
}

void Machine::throwTypeMismatch() {
    throw VMException("Type mismatch.");
}

} // namespace drovm
