/*
 * Implements the machine's counted objects: allocation against a process-wide live-byte budget,
 * releases that free through a per-thread queue instead of recursion, counted stores into
 * object-reference and element-reference slots, element-reference rings, and strings held as int8,
 * int16 or int32 arrays. newObject reserves bytes before it allocates. releaseObject either notes
 * a still-counted object as a possible cycle root or queues it. drainReleaseQueue frees the queued
 * objects, and the releases their contents make only append to that same queue. Once a thread's
 * collector is gone, a temporary queue on the stack of the outermost late release takes its place.
 */
#include "scenario/vm/object.h"

#include "platform/text/codepage.h"
#include "scenario/vm/cyclecollector.h"
#include "scenario/vm/vmexception.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace drovm {

// ---- objects

namespace {

// Process-wide counters with relaxed order: they only count and guard no other memory.
std::atomic<std::int64_t> liveObjects{0};
std::atomic<std::int64_t> liveBytes{0};

// Counts size more live bytes unless that passes the budget.
bool reserveLiveBytes(std::int64_t size) {
    // Compares as size > max - live so the sum cannot overflow. Example: with live at the budget
    // minus 100, a size of 200 fails. A failed exchange reloads live and checks again.
    std::int64_t live = liveBytes.load(std::memory_order_relaxed);
    do {
        if (size > kMaxLiveObjectBytes - live) {
            return false;
        }
    } while (!liveBytes.compare_exchange_weak(live, live + size, std::memory_order_relaxed));
    return true;
}

} // namespace

std::int64_t liveObjectCount() {
    return liveObjects.load(std::memory_order_relaxed);
}

std::int64_t liveObjectBytes() {
    return liveBytes.load(std::memory_order_relaxed);
}

namespace {

// The queue of the releases made once this thread's collector is gone (at the thread's or the
// process's end), while the outermost of them drains it.
thread_local constinit ReleaseQueue* lateQueue = nullptr;

} // namespace

ObjectPtr newObject(const TypePtr& type) {
    if (!type) {
        throw VMException("Null type pointer.");
    }
    // A negative or oversized type is refused before any bytes are reserved.
    std::int64_t size = type->size();
    if (size < 0 || size > kMaxTypeSize) {
        throw VMException("Type size too large.");
    }
    beforeBudgetedAllocation();
    // When the first reservation fails, a cycle pass runs, and only if it reports true is the
    // reservation tried once more.
    if (!reserveLiveBytes(size) && !(collectCyclesForBudget() && reserveLiveBytes(size))) {
        throw VMException("Out of memory.");
    }
    // The block is the header followed by the data, which is where Object::data() points. With
    // nothrow, a failed allocation can return the reserved bytes before throwing.
    void* block = ::operator new(sizeof(Object) + static_cast<std::size_t>(size), std::nothrow);
    if (block == nullptr) {
        liveBytes.fetch_sub(size, std::memory_order_relaxed);
        throw VMException("Out of memory.");
    }
    auto* object = new (block) Object(type, static_cast<std::int32_t>(size));
    // The flag is fixed here so that a later release never has to ask the type.
    if (type->hasReferences()) {
        object->mark_ = Object::kMayHoldReferences;
    }
    liveObjects.fetch_add(1, std::memory_order_relaxed);
    std::memset(object->data(), 0, static_cast<std::size_t>(size));
    // adopt takes over the count of 1 that the constructor set.
    return ObjectPtr::adopt(object);
}

TypePtr makeArrayType(const TypePtr& element, std::int32_t count) {
    if (!element || count < 0) {
        throw VMException("Invalid argument in ArrayType constructor.");
    }
    // The size and depth limits are checked on the built type, since both come from the element
    // and the count.
    auto type = std::make_shared<ArrayType>(element, count);
    if (type->size() > kMaxTypeSize) {
        throw VMException("Type size too large.");
    }
    if (type->depth() > kMaxTypeDepth) {
        throw VMException("Type nesting too deep.");
    }
    return type;
}

void retainObject(Object* object) {
    if (object != nullptr) {
        ++object->count_;
    }
}

void destroyObjectContents(Object* object) {
    // References are released while the type is still held, because the walk reads it; only then
    // is the type dropped.
    releaseContainedReferences(object, 0, object->type_.get());
    object->type_.reset();
}

// Frees the queue's objects, and those that their releases add, one after the other.
void drainReleaseQueue(ReleaseQueue& queue) {
    // While draining is set, releases that destroyObjectContents causes only push, so a long chain
    // is freed by this loop and never nests.
    queue.draining = true;
    while (!queue.pending.empty()) {
        Object* dead = queue.pending.back();
        queue.pending.pop_back();
        try {
            destroyObjectContents(dead);
        } catch (...) {
            // A type that is neither primitive nor composition cannot be walked; its
            // references stay counted rather than the process ending.
        }
        // The size is read before the destructor runs, and the counters drop only after the block
        // is freed.
        const std::int64_t size = dead->size_;
        dead->~Object();
        ::operator delete(static_cast<void*>(dead));
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
        liveBytes.fetch_sub(size, std::memory_order_relaxed);
    }
    queue.draining = false;
}

namespace {

// A release that frees an object after the thread's collector, and its queue, have gone.
void releaseLate(Object* object) {
    // A late release made during another late drain only queues; the outermost call frees it.
    if (lateQueue != nullptr) {
        lateQueue->pending.push_back(object);
        return;
    }
    // The queue lives on the outermost call's stack and is unpublished once it is empty.
    ReleaseQueue queue;
    lateQueue = &queue;
    queue.pending.push_back(object);
    drainReleaseQueue(queue);
    lateQueue = nullptr;
}

} // namespace

void releaseObject(Object* object) {
    if (object == nullptr) {
        return;
    }
    // An object still counted after this release becomes a possible cycle root only when its type
    // may hold references, no running pass holds it, and it is not already noted.
    if (--object->count_ > 0) {
        if ((object->mark_ & (Object::kMayHoldReferences | Object::kPassHeld)) ==
                Object::kMayHoldReferences &&
            object->rootPlace_ == 0) {
            // Not held by a pass that runs, and not noted yet.
            notePossibleCycleRoot(object);
        }
        return;
    }
    // The object leaves the root list before it is freed, so that list never points at freed
    // memory.
    if (object->rootPlace_ != 0) {
        forgetPossibleCycleRoot(object);
    }
    // A null queue means this thread's collector is gone.
    ReleaseQueue* queue = threadReleaseQueue();
    if (queue == nullptr) {
        releaseLate(object);
        return;
    }
    queue->pending.push_back(object);
    // Only a release that is not already inside a drain starts one.
    if (!queue->draining) {
        drainReleaseQueue(*queue);
    }
}

void assignObjectSlot(std::uint8_t* slot, Object* object) {
    // Counting the new object before releasing the old one keeps an object alive when it is stored
    // over itself with a count of 1.
    retainObject(object);
    Object* old = loadObjectPointer(slot);
    storeObjectPointer(slot, object);
    releaseObject(old);
}

void releaseObjectAt(std::uint8_t* slot) {
    Object* old = loadObjectPointer(slot);
    storeObjectPointer(slot, nullptr);
    releaseObject(old);
}

// Layout: object pointer, then a 4-byte offset, then the type pointer, with no padding.
RefValue loadRefValue(const std::uint8_t* at) {
    RefValue value;
    value.object = loadValue<Object*>(at);
    value.offset = loadValue<std::int32_t>(at + sizeof(void*));
    value.type = loadValue<const Type*>(at + sizeof(void*) + 4);
    return value;
}

void storeRefValue(std::uint8_t* at, const RefValue& value) {
    storeValue<Object*>(at, value.object);
    storeValue<std::int32_t>(at + sizeof(void*), value.offset);
    storeValue<const Type*>(at + sizeof(void*) + 4, value.type);
}

void assignRefSlot(std::uint8_t* slot, const RefValue& value) {
    // Only the object is counted; the type pointer is stored uncounted.
    retainObject(value.object);
    Object* old = loadObjectPointer(slot);
    storeRefValue(slot, value);
    releaseObject(old);
}

// ---- element references

ElementRef::ElementRef() : next_(this), previous_(this) {}

ElementRef::ElementRef(const ElementRef& source)
    : object_(source.object_), offset_(source.offset_), type_(source.type_), next_(this),
      previous_(this) {
    retainObject(object_);
    // The ring links of the source change, hence the const_cast; the copy sits directly after the
    // source.
    insertAfter(const_cast<ElementRef&>(source));
}

ElementRef& ElementRef::operator=(const ElementRef& source) {
    assign(source);
    return *this;
}

ElementRef::~ElementRef() {
    unlink();
    releaseObject(object_);
}

void ElementRef::assign(const ElementRef& source) {
    // Self-assignment returns early. Otherwise reset counts the new object before releasing the
    // old one, then the ring is rejoined after the source.
    if (&source == this) {
        return;
    }
    reset(source.object_, source.offset_, source.type_);
    insertAfter(const_cast<ElementRef&>(source));
}

void ElementRef::reset(Object* object, std::int32_t offset, const Type* type) {
    retainObject(object);
    Object* old = object_;
    object_ = object;
    offset_ = offset;
    type_ = type;
    releaseObject(old);
}

void ElementRef::unlink() {
    // On a ring of one, these lines leave the links pointing at this.
    next_->previous_ = previous_;
    previous_->next_ = next_;
    next_ = this;
    previous_ = this;
}

void ElementRef::insertAfter(ElementRef& position) {
    if (&position == this) {
        return;
    }
    // Leaving the old ring first keeps a reference in exactly one ring.
    unlink();
    next_ = position.next_;
    previous_ = &position;
    position.next_->previous_ = this;
    position.next_ = this;
}

void ElementRef::insertBefore(ElementRef& position) {
    if (&position == this) {
        return;
    }
    unlink();
    previous_ = position.previous_;
    next_ = &position;
    position.previous_->next_ = this;
    position.previous_ = this;
}

std::uint8_t* ElementRef::element(int kind) const {
    // The checks run in the documented order: null object, then non-primitive type, then the wrong
    // primitive kind.
    if (object_ == nullptr) {
        throw VMException("Null object reference.");
    }
    if (type_ == nullptr || type_->form() != kFormPrimitive) {
        throw VMException("Not primitive type.");
    }
    if (static_cast<const PrimitiveType*>(type_)->primitiveTypeId() != kind) {
        throw VMException("Primitive type mismatch.");
    }
    return object_->data() + offset_;
}

void ElementRef::selectArrayElement(std::uint32_t index) {
    if (type_ == nullptr || type_->form() != kFormArray) {
        throw VMException("Not composition type.");
    }
    const auto* array = static_cast<const ArrayType*>(type_);
    // Only the offset and the type move; the object, and so its count, stays the same.
    std::int64_t offset = offset_ + array->memberOffset(index);
    offset_ = static_cast<std::int32_t>(offset);
    type_ = array->elementType().get();
}

std::int32_t ElementRef::arrayLength() const {
    if (type_ == nullptr || type_->form() != kFormArray) {
        throw VMException("Not composition type.");
    }
    return static_cast<const ArrayType*>(type_)->count();
}

void ElementRef::setInt(std::int32_t value) {
    if (empty()) {
        return;
    }
    // A VMException from the kind check is swallowed, which is what makes this store never fail.
    try {
        storeValue<std::int32_t>(elementInt32(), value);
    } catch (const VMException&) {
    }
}

void ElementRef::setBool(bool value) {
    if (empty()) {
        return;
    }
    try {
        storeValue<std::int8_t>(elementInt8(), value ? 1 : 0);
    } catch (const VMException&) {
    }
}

void ElementRef::setReal(double value) {
    if (empty()) {
        return;
    }
    try {
        storeValue<double>(elementDouble(), value);
    } catch (const VMException&) {
    }
}

void ElementRef::setString(std::string_view text, const StringContext& context) {
    if (empty()) {
        return;
    }
    try {
        // The slot is checked first, so no string object is made for a variable of another kind.
        std::uint8_t* slot = elementObjectSlot();
        // The text is turned from the system code page into the scenario's one, then stored as a
        // new counted string object.
        std::string encoded = kelp::encodeStringFromAcp(text, context.codePage);
        ObjectPtr string = makeStringObject(encoded, context);
        assignObjectSlot(slot, string.get());
    } catch (const VMException&) {
    }
}

// ---- strings held as arrays

namespace {

// Gives the whole data of an array whose element is the requested primitive kind. A null object,
// an untyped object, a non-array or another element kind all give an empty span.
std::span<const std::uint8_t> arrayRange(const Object* object, int kind) {
    if (object == nullptr || !object->type() || object->type()->form() != kFormArray) {
        return {};
    }
    const auto* array = static_cast<const ArrayType*>(object->type().get());
    const Type* element = array->elementType().get();
    if (element->form() != kFormPrimitive ||
        static_cast<const PrimitiveType*>(element)->primitiveTypeId() != kind) {
        return {};
    }
    return {object->data(), static_cast<std::size_t>(array->size())};
}

} // namespace

std::span<const std::uint8_t> byteArrayRange(const Object* object) {
    return arrayRange(object, kInt8);
}

std::span<const std::uint8_t> int16ArrayRange(const Object* object) {
    return arrayRange(object, kInt16);
}

std::span<const std::uint8_t> int32ArrayRange(const Object* object) {
    return arrayRange(object, kInt32);
}

std::string byteArrayToString(const Object* object) {
    // An empty range gives an empty string.
    auto range = byteArrayRange(object);
    return {reinterpret_cast<const char*>(range.data()), range.size()};
}

std::string int16ArrayToString(const Object* object) {
    auto range = int16ArrayRange(object);
    return {reinterpret_cast<const char*>(range.data()), range.size()};
}

std::string int32ArrayToString(const Object* object) {
    auto range = int32ArrayRange(object);
    return {reinterpret_cast<const char*>(range.data()), range.size()};
}

namespace {

void copyUnits(Object* object, std::string_view text, int kind, std::size_t unit) {
    auto range = arrayRange(object, kind);
    // Example: 7 text bytes, unit 2, array of 4 bytes gives min(3, 2) = 2 units, so 4 bytes are
    // copied. A mismatched array gives an empty range and copies nothing, and bytes past the copy
    // keep their old values.
    std::size_t units = std::min(text.size() / unit, range.size() / unit);
    // The stored form is little-endian, as the text is.
    std::memcpy(object->data(), text.data(), units * unit);
}

} // namespace

void copyToInt16Array(Object* object, std::string_view text) {
    copyUnits(object, text, kInt16, 2);
}

void copyToInt32Array(Object* object, std::string_view text) {
    copyUnits(object, text, kInt32, 4);
}

ObjectPtr makeStringObject(std::string_view encoded, const StringContext& context) {
    TypePtr element;
    std::size_t count;
    // The element type and count in units follow the code page. Trailing bytes that make no whole
    // unit are dropped: 5 UTF-16 bytes give 2 elements.
    if (context.codePage == kelp::kCodePageUtf16Le) {
        element = context.int16Type;
        count = encoded.size() / 2;
    } else if (context.codePage == kelp::kCodePageUtf32Le) {
        element = context.int32Type;
        count = encoded.size() / 4;
    } else {
        element = context.int8Type;
        count = encoded.size();
    }
    if (!element) {
        throw VMException("Null type pointer.");
    }
    // The count is checked before it is narrowed to int32 for the array type.
    if (count > static_cast<std::size_t>(kMaxTypeSize)) {
        throw VMException("Type size too large.");
    }
    ObjectPtr object = newObject(makeArrayType(element, static_cast<std::int32_t>(count)));
    // Only the object's data size is copied, so a partial last unit is left out.
    std::size_t bytes = static_cast<std::size_t>(object->dataSize());
    if (bytes > 0) {
        std::memcpy(object->data(), encoded.data(), bytes);
    }
    return object;
}

} // namespace drovm
