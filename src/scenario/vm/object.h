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

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const TypePtr& type() const { return type_; }
    std::int32_t refCount() const { return count_; }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
    std::int64_t dataSize() const { return size_; }

private:
    friend class ObjectPtr;
    friend ObjectPtr newObject(const TypePtr& type);
    friend void retainObject(Object* object);
    friend void releaseObject(Object* object);
    friend void destroyObjectContents(Object* object);
    friend class GraphWalk;

    Object(TypePtr type, std::int64_t size) : type_(std::move(type)), count_(1), size_(size) {}
    ~Object() = default;

    TypePtr type_;
    std::int32_t count_;
    // Used by a whole-graph release while it runs (the object's place in its walk, from 1);
    // 0 otherwise. It fills the room before size_, so objects are no larger for it.
    std::uint32_t mark_ = 0;
    std::int64_t size_;
};

// Counting. Releasing frees the object when its count is no longer positive; releases that
// this causes run one after the other, not nested, so long chains of objects do not exhaust
// the stack.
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

// ---- whole graphs
//
// Counting alone never frees objects that refer to each other: a record holding a reference to
// one of its own members, or two objects pointing at each other. The two releases below walk
// everything reachable from the objects given and free what nothing else holds, cycles
// included. They take time in proportion to what they reach, so they are for the few places
// that let go of a whole graph at once (variable roots, a graph read from save data), or they
// are given objects that are held for certain, whose graphs the walk then does not enter.

// What a whole-graph release may do besides releasing the holders' counts.
struct GraphReleaseOptions {
    // Objects that something holds for certain (the variable manager's roots and frames): the
    // walk does not enter them, so that what they reach costs nothing and stays as it is.
    std::span<Object* const> barriers;
    // The most objects the walk may meet. Past it the release gives up before it changes
    // anything (the holders keep their counts) and returns false.
    std::size_t maxObjects = std::numeric_limits<std::size_t>::max();
    // When set, receives a count on every object of the graph that something outside holds
    // (the objects a discard was given excepted), so that a later release can free them with
    // what they reach once their holders have let go.
    std::vector<ObjectPtr>* heldElsewhere = nullptr;
    // A holder whose object stays (something outside holds it or reaches it) keeps its count.
    bool keepHeldHolders = false;
    // When set, receives the number of objects the walk met.
    std::size_t* walked = nullptr;
};

// Releases the counts that holders hold (each is left null) and frees every object reachable
// from them that, without those counts, is held only by other such objects. An object held from
// elsewhere (a variable, a reference a component keeps, a value on the stack) stays as it is,
// with everything it reaches. False, with nothing changed, when the walk passed the options'
// maxObjects.
bool releaseGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options = {});

// As releaseGraph, for objects that are given up for good (the variable roots that a reset or a
// load replaces): their references are cleared even when something else still holds them, so
// that a holder left over keeps a valid object whose references read as null, and nothing they
// reached stays alive through them. An object given here that is reachable from an object held
// from elsewhere is left as it is.
bool discardGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options = {});

// Objects whose release waits for one walk over all of them: what a release within a bound could
// not search at once. The walk (releaseGraph over all of them, not entering the barriers) frees
// what only they and cycles among them hold and lets go of the rest. It runs when asked, when
// their number passes a bound, and when an object cannot be made within the memory budget. The
// bound grows with the size of the last walk and with the number of barriers it had, so that
// over many additions the walks cost in proportion to what was added, however much the barriers
// hold and however many there are.
class CycleCandidates {
public:
    // Fills the list with the objects that are held for certain at the moment of a walk.
    using BarrierSource = std::function<void(std::vector<Object*>&)>;
    // The bound below which candidates are not walked on their own account.
    static constexpr std::size_t kMinBound = 256;

    explicit CycleCandidates(BarrierSource barriers = {});
    // Walks one last time, without barriers.
    ~CycleCandidates();
    CycleCandidates(const CycleCandidates&) = delete;
    CycleCandidates& operator=(const CycleCandidates&) = delete;

    // Takes over a count on the object (null is ignored); walks when the bound is passed.
    void add(ObjectPtr object);
    // Walks now.
    void collect();
    std::size_t size() const { return objects_.size(); }
    std::size_t bound() const { return bound_; }

private:
    friend bool collectThreadCandidates();

    BarrierSource barriers_;
    std::vector<ObjectPtr> objects_;
    std::size_t bound_ = kMinBound;
    bool collecting_ = false;
    // The next candidates of the same thread.
    CycleCandidates* next_;
};

// A new object of the type's size, count 1, data zero-filled. VMException when the type is
// null or larger than kMaxTypeSize, and "Out of memory." when the live objects and this one
// together would pass kMaxLiveObjectBytes even after the cycle candidates of this thread were
// walked.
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
