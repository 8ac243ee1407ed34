#pragma once

#include "scenario/vm/type.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Objects of the virtual machine and typed references to their elements.
//
// An object is one heap block: its type, a plain reference count and its data, laid out by
// the type (packed, so elements are often unaligned: element data is always read and written
// through the load and store helpers below, never through a cast pointer).
namespace drovm {

class ObjectPtr;
struct ReleaseQueue;

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const TypePtr& type() const { return type_; }
    std::int32_t refCount() const { return count_; }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    std::int64_t dataSize() const { return size_; }
    // Whether the object waits among its thread's possible cycle roots (which hold no count on
    // it).
    bool isPossibleCycleRoot() const { return rootPlace_ != 0; }
    // The counts that something holds besides a pass over the possible cycle roots that runs.
    std::int32_t heldCount() const { return count_ - ((mark_ & kPassHeld) != 0 ? 1 : 0); }
    // Whether its type can hold references at all.
    bool mayHoldReferences() const { return (mark_ & kMayHoldReferences) != 0; }

private:
    friend class ObjectPtr;
    friend ObjectPtr newObject(const TypePtr& type);
    friend void retainObject(Object* object);
    friend void releaseObject(Object* object);
    friend void destroyObjectContents(Object* object);
    friend void drainReleaseQueue(ReleaseQueue& queue);
    friend class GraphWalk;
    friend class CycleCollector;

    // The bits of mark_: the object's place in a whole-graph walk while one runs (from 1; 0
    // otherwise; all ones for an object the walk does not enter), whether a pass over the
    // possible cycle roots that runs holds a count on it, and whether its type can hold
    // references at all (fixed when it is made, so that a release asks no type).
    static constexpr std::uint32_t kPlaceMask = (std::uint32_t{1} << 30) - 1;
    static constexpr std::uint32_t kPassHeld = std::uint32_t{1} << 30;
    static constexpr std::uint32_t kMayHoldReferences = std::uint32_t{1} << 31;

    Object(TypePtr type, std::int32_t size) : type_(std::move(type)), count_(1), size_(size) {}
    ~Object() = default;

    TypePtr type_;
    std::int32_t count_;
    std::uint32_t mark_ = 0;
    // No type is larger than kMaxTypeSize, which 31 bits hold.
    std::int32_t size_;
    // The object's place among its thread's possible cycle roots, from 1; 0 when it is not one.
    std::uint32_t rootPlace_ = 0;
};

// Counting. Releasing frees the object when its count is no longer positive, a possible cycle
// root as well; releases that this causes run one after the other, not nested, so long chains of
// objects do not exhaust the stack. A release that leaves an object whose type can hold
// references still counted makes it a possible cycle root (see cyclecollector.h); it never
// walks anything itself.
void retainObject(Object* object);
void releaseObject(Object* object);
// Releases every object the data references, then the object's type.
void destroyObjectContents(Object* object);
// The number of objects made and not yet freed, in the whole process (for leak checks).
std::int64_t liveObjectCount();

// The budget of the virtual machine's memory: the data of every live object (the variable
// roots, auto-variable frames, and every array, string, tuple and record the scenario makes or
// a save file brings) together may not pass 8 MiB. A real scenario keeps some kilobytes of
// variables and strings (the demo's variables are a record of three members and a short
// greeting), so the budget only stops code that asks for absurd amounts, before the memory it
// fills costs more time than an evaluation may take.
inline constexpr std::int64_t kMaxLiveObjectBytes = std::int64_t{8} << 20;
// The data bytes of the objects made and not yet freed, in the whole process.
std::int64_t liveObjectBytes();

// A counted object pointer.
class ObjectPtr {
public:
    ObjectPtr() = default;
    ObjectPtr(std::nullptr_t) {}
    // Counts the object.
    explicit ObjectPtr(Object* object) : object_(object) { retainObject(object_); }
    ObjectPtr(const ObjectPtr& other) : object_(other.object_) { retainObject(object_); }
    ObjectPtr(ObjectPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~ObjectPtr() { releaseObject(object_); }

    ObjectPtr& operator=(const ObjectPtr& other) {
        reset(other.object_);
        return *this;
    }
    ObjectPtr& operator=(ObjectPtr&& other) noexcept {
        if (this != &other) {
            Object* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            releaseObject(old);
        }
        return *this;
    }

    // Takes over a count that the caller already holds.
    static ObjectPtr adopt(Object* object) {
        ObjectPtr p;
        p.object_ = object;
        return p;
    }
    // Gives up the count without releasing it.
    Object* detach() {
        Object* o = object_;
        object_ = nullptr;
        return o;
    }
    // Counts the new object before releasing the old one.
    void reset(Object* object = nullptr) {
        retainObject(object);
        Object* old = object_;
        object_ = object;
        releaseObject(old);
    }

    Object* get() const { return object_; }
    Object* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    friend bool operator==(const ObjectPtr& a, const ObjectPtr& b) {
        return a.object_ == b.object_;
    }

private:
    Object* object_ = nullptr;
};

// A new object of the type's size, count 1, data zero-filled. VMException when the type is
// null or larger than kMaxTypeSize, and "Out of memory." when the live objects and this one
// together would pass kMaxLiveObjectBytes (after a pass over the possible cycle roots of this
// thread as far as its credit pays for one: see cyclecollector.h).
ObjectPtr newObject(const TypePtr& type);

// A new anonymous array type. VMException when it would be larger than kMaxTypeSize, nest
// deeper than kMaxTypeDepth, or the count is negative.
TypePtr makeArrayType(const TypePtr& element, std::int32_t count);

// ---- element data access (little-endian, unaligned)

template <class T>
T loadValue(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
void storeValue(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

// The object pointer at the start of an object-reference or element-reference element.
inline Object* loadObjectPointer(const std::uint8_t* at) {
    return loadValue<Object*>(at);
}
inline void storeObjectPointer(std::uint8_t* at, Object* object) {
    storeValue<Object*>(at, object);
}

// Stores object into an object-reference slot: counts it, then releases the one that was there.
void assignObjectSlot(std::uint8_t* slot, Object* object);
// Releases the object stored in a slot, if any, and clears the slot.
void releaseObjectAt(std::uint8_t* slot);

// An element-reference value as stored in object data (no ring links).
struct RefValue {
    Object* object = nullptr;
    std::int32_t offset = 0;
    const Type* type = nullptr;
};

RefValue loadRefValue(const std::uint8_t* at);
// Stores the fields as they are (no counting).
void storeRefValue(std::uint8_t* at, const RefValue& value);
// Stores value, counting its object and releasing the object that was there.
void assignRefSlot(std::uint8_t* slot, const RefValue& value);

// ---- element references

struct StringContext;

// A typed reference to one element of an object. It always belongs to a ring: a new
// reference is a ring of one; a copy joins its source's ring directly after the source.
class ElementRef {
public:
    ElementRef();
    ElementRef(const ElementRef& source);
    ElementRef& operator=(const ElementRef& source);
    ~ElementRef();

    // Takes source's object, offset and type and joins its ring after it.
    void assign(const ElementRef& source);
    // Points this reference at another element, staying in its ring. Counts object.
    void reset(Object* object, std::int32_t offset, const Type* type);
    void clear() { reset(nullptr, 0, nullptr); }

    Object* object() const { return object_; }
    std::int32_t offset() const { return offset_; }
    const Type* type() const { return type_; }
    bool empty() const { return object_ == nullptr; }
    RefValue value() const { return {object_, offset_, type_}; }

    // Ring links.
    ElementRef* next() const { return next_; }
    ElementRef* previous() const { return previous_; }
    // Leaves the ring, becoming a ring of one.
    void unlink();
    // Leaves its ring and joins the ring of position, directly after it.
    void insertAfter(ElementRef& position);
    // Leaves its ring and joins the ring of position, directly before it.
    void insertBefore(ElementRef& position);

    // Address of the element's data after the checks: "Null object reference.", then
    // "Not primitive type.", then "Primitive type mismatch.".
    std::uint8_t* elementInt8() const { return element(kInt8); }
    std::uint8_t* elementInt16() const { return element(kInt16); }
    std::uint8_t* elementInt32() const { return element(kInt32); }
    std::uint8_t* elementInt64() const { return element(kInt64); }
    std::uint8_t* elementFloat() const { return element(kFloat); }
    std::uint8_t* elementDouble() const { return element(kDouble); }
    std::uint8_t* elementObjectSlot() const { return element(kObjectRef); }
    std::uint8_t* elementRefSlot() const { return element(kElementRef); }

    // Moves to element index of the array this reference designates.
    void selectArrayElement(std::uint32_t index);
    // Element count of the array this reference designates.
    std::int32_t arrayLength() const;

    // Stores that never fail: nothing happens on an empty reference or a variable of
    // another kind.
    void setInt(std::int32_t value);
    void setBool(bool value);
    void setReal(double value);
    // text is in the system code page; stored as a new string object in the scenario's
    // string value code page.
    void setString(std::string_view text, const StringContext& context);

private:
    std::uint8_t* element(int kind) const;

    Object* object_ = nullptr;
    std::int32_t offset_ = 0;
    const Type* type_ = nullptr;
    ElementRef* next_;
    ElementRef* previous_;
};

// ---- strings held as arrays

// What a string store needs: the scenario's string value code page and the shared primitive
// element types of the three string forms.
struct StringContext {
    int codePage = 0;
    TypePtr int8Type;
    TypePtr int16Type;
    TypePtr int32Type;
};

// The bytes of an array of int8, int16 or int32 (the whole data); empty for anything else.
std::span<const std::uint8_t> byteArrayRange(const Object* object);
std::span<const std::uint8_t> int16ArrayRange(const Object* object);
std::span<const std::uint8_t> int32ArrayRange(const Object* object);

std::string byteArrayToString(const Object* object);
std::string int16ArrayToString(const Object* object);
std::string int32ArrayToString(const Object* object);

// Copy min(text bytes / unit, element count) units of text into the array.
void copyToInt16Array(Object* object, std::string_view text);
void copyToInt32Array(Object* object, std::string_view text);

// Makes a string object of text (already in the target code page's bytes) as the context's
// code page lays it out.
ObjectPtr makeStringObject(std::string_view encoded, const StringContext& context);

} // namespace drovm
