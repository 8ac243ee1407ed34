#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The types of the virtual machine: primitive values and the packed layouts of arrays,
// tuples and records built from them. Members follow each other with no gaps and no
// alignment; sizes, offsets and the references flag are computed once, when a type is made.
namespace drovm {

class Object;

// Type forms.
inline constexpr int kFormPrimitive = 0;
inline constexpr int kFormArray = 1;
inline constexpr int kFormTuple = 2;
inline constexpr int kFormRecord = 3;

// Primitive type ids.
enum PrimitiveId : int {
    kInt8 = 0,
    kInt16 = 1,
    kInt32 = 2,
    kInt64 = 3,
    kFloat = 4,
    kDouble = 5,
    kObjectRef = 6,
    kElementRef = 7,
};

// In-memory widths of the two reference kinds: an object pointer, and an element reference
// value (object pointer, 32-bit byte offset, type pointer). Nothing stored depends on them.
inline constexpr std::int64_t kObjectRefWidth = sizeof(void*);
inline constexpr std::int64_t kElementRefWidth = 2 * sizeof(void*) + 4;

// The largest value a type may describe that the readers and the object factory accept, and
// the deepest nesting of component types they accept.
inline constexpr std::int64_t kMaxTypeSize = std::int64_t{256} * 1024 * 1024;
inline constexpr int kMaxTypeDepth = 256;

// Sizes are computed in 64 bits and saturate here, so that no arithmetic on them overflows.
inline constexpr std::int64_t kSizeOverflow = std::int64_t{1} << 62;
// Depths saturate here for the same reason.
inline constexpr int kDepthSaturation = 1 << 20;

// Width in bytes of a primitive id; 0 for an unknown id.
std::int64_t primitiveWidth(int id);

class Type {
public:
    virtual ~Type() = default;
    virtual int form() const = 0;
    virtual std::int64_t size() const = 0;
    // Structural equality with other (which may be null).
    virtual bool equals(const Type* other) const = 0;
    virtual bool hasReferences() const = 0;
    // The object and element reference slots a value of the type holds (saturating at
    // kSizeOverflow).
    virtual std::int64_t referenceSlots() const = 0;

    // Nesting depth: 1 for a primitive, one more than the deepest component otherwise.
    int depth() const { return depth_; }

protected:
    explicit Type(int depth) : depth_(depth) {}

private:
    int depth_;
};

using TypePtr = std::shared_ptr<Type>;

class PrimitiveType final : public Type {
public:
    explicit PrimitiveType(int id) : Type(1), id_(id) {}

    int form() const override { return kFormPrimitive; }
    std::int64_t size() const override { return primitiveWidth(id_); }
    bool equals(const Type* other) const override;
    bool hasReferences() const override { return id_ == kObjectRef || id_ == kElementRef; }
    std::int64_t referenceSlots() const override { return hasReferences() ? 1 : 0; }

    int primitiveTypeId() const { return id_; }

private:
    int id_;
};

class CompositionType : public Type {
public:
    virtual std::uint32_t memberCount() const = 0;
    // Byte offset of member index; VMException with the class's index error when out of range.
    virtual std::int64_t memberOffset(std::uint32_t index) const = 0;
    virtual const TypePtr& memberType(std::uint32_t index) const = 0;
    // Index of the member that contains the byte offset; never throws.
    virtual std::uint32_t memberIndexAt(std::int32_t offset) const = 0;

protected:
    using Type::Type;
};

class ArrayType final : public CompositionType {
public:
    // std::invalid_argument when the element type is null or the count is negative.
    ArrayType(TypePtr element, std::int32_t count);

    int form() const override { return kFormArray; }
    std::int64_t size() const override { return size_; }
    bool equals(const Type* other) const override;
    bool hasReferences() const override { return hasReferences_; }
    std::int64_t referenceSlots() const override { return referenceSlots_; }

    std::uint32_t memberCount() const override { return static_cast<std::uint32_t>(count_); }
    std::int64_t memberOffset(std::uint32_t index) const override;
    const TypePtr& memberType(std::uint32_t index) const override;
    std::uint32_t memberIndexAt(std::int32_t offset) const override;

    const TypePtr& elementType() const { return element_; }
    std::int32_t count() const { return count_; }

private:
    TypePtr element_;
    std::int32_t count_;
    std::int64_t size_;
    std::int64_t referenceSlots_;
    bool hasReferences_;
};

// Shared part of tuples and records: member types, offset table, total size.
class PackedType : public CompositionType {
public:
    std::int64_t size() const override { return size_; }
    bool hasReferences() const override { return hasReferences_; }
    std::int64_t referenceSlots() const override { return referenceSlots_; }
    std::uint32_t memberCount() const override {
        return static_cast<std::uint32_t>(offsets_.size());
    }
    std::int64_t memberOffset(std::uint32_t index) const override;
    std::uint32_t memberIndexAt(std::int32_t offset) const override;

protected:
    PackedType(const std::vector<const Type*>& members, const char* indexError);
    void checkIndex(std::uint32_t index) const;

private:
    static int depthOf(const std::vector<const Type*>& members);

    std::vector<std::int64_t> offsets_;
    std::int64_t size_ = 0;
    std::int64_t referenceSlots_ = 0;
    bool hasReferences_ = false;
    const char* indexError_;
};

class TupleType final : public PackedType {
public:
    // std::invalid_argument when a member type is null.
    explicit TupleType(std::vector<TypePtr> members);

    int form() const override { return kFormTuple; }
    bool equals(const Type* other) const override;
    const TypePtr& memberType(std::uint32_t index) const override;

private:
    static std::vector<const Type*> check(const std::vector<TypePtr>& members);
    std::vector<TypePtr> members_;
};

class RecordType final : public PackedType {
public:
    using Member = std::pair<std::string, TypePtr>;

    // std::invalid_argument when a member type is null.
    explicit RecordType(std::vector<Member> members);

    int form() const override { return kFormRecord; }
    bool equals(const Type* other) const override;
    const TypePtr& memberType(std::uint32_t index) const override;

    // VMException "Invalid member index." when index is not below the member count.
    const Member& member(std::uint32_t index) const;
    // Index of the first member of that name; the member count when there is none.
    std::uint32_t findMember(const std::string& name) const;

private:
    static std::vector<const Type*> check(const std::vector<Member>& members);
    std::vector<Member> members_;
};

// Reference walks over the value of type at byte offset in the object's data: retain or
// release every object that an object or element reference inside it points to.
void retainContainedReferences(Object* object, std::int64_t offset, const Type* type);
void releaseContainedReferences(Object* object, std::int64_t offset, const Type* type);
// Appends the object every reference inside the value points to (null ones left out), counts
// unchanged: for a change that writes a whole value and releases the old references only once
// the new ones are in place.
void collectContainedReferences(Object* object, std::int64_t offset, const Type* type,
                                std::vector<Object*>& objects);
// Calls visit(slot, kind) for every reference in the object's data whose object pointer is not
// null: slot is the element's address, kind kObjectRef or kElementRef (the object pointer
// stands first in both).
using ReferenceSlotVisitor = std::function<void(std::uint8_t* slot, int kind)>;
void forEachReferenceSlot(Object* object, const ReferenceSlotVisitor& visit);

} // namespace drovm
