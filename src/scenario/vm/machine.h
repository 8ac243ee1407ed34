#pragma once

#include "scenario/vm/instructionreader.h"
#include "scenario/vm/object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace drovm {

class TypeManager;

// Tags of the values on the value stack.
enum ValueTag : std::int32_t {
    kTagInt32 = 0, // also every boolean: 0 or 1
    kTagInt64 = 1,
    kTagFloat = 2,
    kTagDouble = 3,
    kTagObject = 4, // counted object pointer, null allowed
    kTagRef = 5,    // counted object pointer, byte offset, type pointer (not counted)
};

// One slot of the value stack. A new slot is all zero: tag 0, value 0. A slot of tag 4 or 5
// holds one count on its object.
struct StackValue {
    std::int32_t tag = kTagInt32;
    std::int32_t offset = 0;
    union {
        std::int32_t i32;
        std::int64_t i64 = 0;
        float f32;
        double f64;
        Object* object;
    };
    const Type* type = nullptr;

    bool holdsObject() const { return tag >= kTagObject; }
};

// The deepest value stack one evaluation may build, and the most object bytes it may create;
// beyond either the evaluation fails instead of exhausting the machine's memory. An argument's
// code is at most 64 KiB, and its compiler pushes a value for each operand, local and return
// position it needs at once: a real argument stays far below 16 Ki values. Those hold 384 KiB
// (576 KiB while the stack moves to its last size), so that code which pushes without end fails
// within some milliseconds, most of them the first touch of the stack's memory.
inline constexpr std::uint32_t kMaxStackDepth = 1u << 14;
inline constexpr std::int64_t kMaxCreatedBytes = std::int64_t{1} << 30;

// The state the instructions work on: value stack, scenario types, instruction reader, preset
// objects, frame base and stop flag.
class Machine {
public:
    // storage: a stack buffer to reuse (cleared first), so that evaluations need not allocate.
    Machine(std::shared_ptr<TypeManager> types, InstructionReader& reader,
            std::vector<StackValue> storage = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Empties the stack and gives its buffer back for another machine.
    std::vector<StackValue> releaseStorage();

    InstructionReader& reader() { return reader_; }
    const TypeManager& types() const { return *types_; }
    const std::shared_ptr<TypeManager>& typeManager() const { return types_; }
    // The type at a scenario type index; "Invalid type index." beyond the count.
    const TypePtr& typeAt(std::uint32_t index) const;

    // ---- stack
    std::uint32_t depth() const { return static_cast<std::uint32_t>(stack_.size()); }
    // The most bytes the stack's storage has held at once: while it grows, the old storage and
    // the new one are both held.
    std::size_t peakStackBytes() const { return peakStackBytes_; }
    StackValue& top() { return stack_.back(); }
    const StackValue* topOrNull() const { return stack_.empty() ? nullptr : &stack_.back(); }
    StackValue& under() { return stack_[stack_.size() - 2]; }
    StackValue& at(std::uint32_t index) { return stack_[index]; }

    // Adds one zero slot on top; the caller sets its tag and payload.
    StackValue& push() {
        if (stack_.size() == stack_.capacity()) {
            grow();
        }
        return stack_.emplace_back();
    }
    // Releases the top slot's object and removes it; "Stack empty." on an empty stack.
    void pop() {
        if (stack_.empty()) {
            throwStackEmpty();
        }
        dropTop();
    }
    // "Short stack size." when fewer than n values are on the stack.
    void requireDepth(std::uint32_t n) const {
        if (stack_.size() < n) {
            throwShortStack();
        }
    }
    // "Out of stack index range." when index is not below the depth.
    void checkIndex(std::uint32_t index) const {
        if (index >= stack_.size()) {
            throwIndexRange();
        }
    }
    // "Type mismatch." when the slot's tag differs.
    static void expectTag(const StackValue& value, std::int32_t tag) {
        if (value.tag != tag) {
            throwTypeMismatch();
        }
    }
    void pushCopyOf(std::uint32_t index);
    void popValues(std::uint32_t n);
    void clear();
    void enterFrame();
    void leaveFrame();

    // The top slot without the checks (the caller has made them). Releases its object once the
    // slot is gone.
    void dropTop() {
        StackValue old = stack_.back();
        stack_.pop_back();
        release(old);
    }
    // Releases the object a slot holds, if any; the slot keeps its stale fields.
    static void release(StackValue& value) {
        if (value.holdsObject()) {
            releaseObject(value.object);
        }
    }
    // Copies source into target with the counting rules: the source's object is counted, then
    // the target's old object released.
    static void assign(StackValue& target, const StackValue& source);
    // Replaces a slot's content with a scalar or a counted object the caller hands over. The
    // new content is in place before the old object is released.
    static void setInt32(StackValue& slot, std::int32_t value) {
        StackValue old = slot;
        slot.tag = kTagInt32;
        slot.i64 = 0;
        slot.i32 = value;
        release(old);
    }
    static void setInt64(StackValue& slot, std::int64_t value) {
        StackValue old = slot;
        slot.tag = kTagInt64;
        slot.i64 = value;
        release(old);
    }
    static void setFloat(StackValue& slot, float value) {
        StackValue old = slot;
        slot.tag = kTagFloat;
        slot.i64 = 0;
        slot.f32 = value;
        release(old);
    }
    static void setDouble(StackValue& slot, double value) {
        StackValue old = slot;
        slot.tag = kTagDouble;
        slot.f64 = value;
        release(old);
    }
    // Takes over the count of object.
    static void setObject(StackValue& slot, ObjectPtr object) {
        StackValue old = slot;
        slot.tag = kTagObject;
        slot.object = object.detach();
        slot.offset = 0;
        slot.type = nullptr;
        release(old);
    }
    // Takes over the count of object.
    static void setRef(StackValue& slot, ObjectPtr object, std::int32_t offset, const Type* type) {
        StackValue old = slot;
        slot.tag = kTagRef;
        slot.object = object.detach();
        slot.offset = offset;
        slot.type = type;
        release(old);
    }

    // A new zero-filled object of the type, counted against the evaluation's allocation limit.
    ObjectPtr newObject(const TypePtr& type);

    // ---- preset objects: 0 game variables, 1 system variables, 2 top auto-variable frame
    static constexpr std::uint32_t kPresetCount = 4;
    ObjectPtr presets[kPresetCount];

    std::uint32_t frameBase = 0;
    std::uint8_t stop = 0;

    [[noreturn]] static void throwStackEmpty();
    [[noreturn]] static void throwShortStack();
    [[noreturn]] static void throwIndexRange();
    [[noreturn]] static void throwTypeMismatch();

private:
    void grow();

    std::shared_ptr<TypeManager> types_;
    InstructionReader& reader_;
    std::vector<StackValue> stack_;
    std::size_t peakStackBytes_ = 0;
    std::int64_t createdBytes_ = 0;
};

} // namespace drovm
