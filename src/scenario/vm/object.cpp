#include "scenario/vm/object.h"

#include "platform/text/codepage.h"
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

std::atomic<std::int64_t> liveObjects{0};
std::atomic<std::int64_t> liveBytes{0};

// Counts size more live bytes unless that passes the budget.
bool reserveLiveBytes(std::int64_t size) {
    std::int64_t live = liveBytes.load(std::memory_order_relaxed);
    do {
        if (size > kMaxLiveObjectBytes - live) {
            return false;
        }
    } while (!liveBytes.compare_exchange_weak(live, live + size, std::memory_order_relaxed));
    return true;
}

} // namespace

// Walks the cycle candidates of this thread (below); whether any of them had objects.
bool collectThreadCandidates();

std::int64_t liveObjectCount() {
    return liveObjects.load(std::memory_order_relaxed);
}

std::int64_t liveObjectBytes() {
    return liveBytes.load(std::memory_order_relaxed);
}

ObjectPtr newObject(const TypePtr& type) {
    if (!type) {
        throw VMException("Null type pointer.");
    }
    std::int64_t size = type->size();
    if (size < 0 || size > kMaxTypeSize) {
        throw VMException("Type size too large.");
    }
    if (!reserveLiveBytes(size) && !(collectThreadCandidates() && reserveLiveBytes(size))) {
        throw VMException("Out of memory.");
    }
    void* block = ::operator new(sizeof(Object) + static_cast<std::size_t>(size), std::nothrow);
    if (block == nullptr) {
        liveBytes.fetch_sub(size, std::memory_order_relaxed);
        throw VMException("Out of memory.");
    }
    auto* object = new (block) Object(type, size);
    liveObjects.fetch_add(1, std::memory_order_relaxed);
    std::memset(object->data(), 0, static_cast<std::size_t>(size));
    return ObjectPtr::adopt(object);
}

TypePtr makeArrayType(const TypePtr& element, std::int32_t count) {
    if (!element || count < 0) {
        throw VMException("Invalid argument in ArrayType constructor.");
    }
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

namespace {

// Objects whose count reached zero while another release was freeing objects: they are
// freed by the outermost release, one after the other.
struct ReleaseQueue {
    bool draining = false;
    std::vector<Object*> pending;
};

thread_local ReleaseQueue releaseQueue;

} // namespace

void destroyObjectContents(Object* object) {
    releaseContainedReferences(object, 0, object->type_.get());
    object->type_.reset();
}

void releaseObject(Object* object) {
    if (object == nullptr) {
        return;
    }
    if (--object->count_ > 0) {
        return;
    }
    ReleaseQueue& queue = releaseQueue;
    queue.pending.push_back(object);
    if (queue.draining) {
        return;
    }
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
        const std::int64_t size = dead->size_;
        dead->~Object();
        ::operator delete(static_cast<void*>(dead));
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
        liveBytes.fetch_sub(size, std::memory_order_relaxed);
    }
    queue.draining = false;
}

// ---- whole graphs

namespace {

// The tables of a walk. A thread keeps one set for its walks, so that the small walks of frame
// pops allocate nothing once it has grown; a walk that starts while another runs has its own.
struct WalkTables {
    std::vector<Object*> barriers;
    std::vector<Object*> objects;
    std::vector<std::int64_t> inner;
    std::vector<std::uint8_t> flags;
    std::vector<std::size_t> pending;
    bool busy = false;

    void clear() {
        barriers.clear();
        objects.clear();
        inner.clear();
        flags.clear();
        pending.clear();
    }
    // Tables grown by a large walk are given back rather than kept for the thread's life.
    void trim() {
        constexpr std::size_t kKept = 4096;
        if (objects.capacity() > kKept) {
            *this = WalkTables();
        }
    }
};

thread_local WalkTables threadWalkTables;

} // namespace

// The objects reachable from some holders, each with the counts on it that the graph itself
// accounts for (references from objects of the graph, and the holders). Each object notes its
// place in the walk, so that the walk needs no table of its own; the places are cleared when the
// walk goes. A barrier notes a place that no object has: the walk stops there.
class GraphWalk {
public:
    static constexpr std::uint8_t kDiscarded = 1;
    static constexpr std::uint8_t kHeld = 2;
    static constexpr std::uint32_t kBarrier = std::numeric_limits<std::uint32_t>::max();

    explicit GraphWalk(std::size_t maxObjects)
        : tables_(threadWalkTables.busy ? own_ : threadWalkTables), max_(maxObjects),
          barriers_(tables_.barriers), objects_(tables_.objects), inner_(tables_.inner),
          flags_(tables_.flags) {
        tables_.busy = true;
        tables_.clear();
    }
    GraphWalk(const GraphWalk&) = delete;
    GraphWalk& operator=(const GraphWalk&) = delete;
    ~GraphWalk() {
        for (Object* object : objects_) {
            object->mark_ = 0;
        }
        for (Object* barrier : barriers_) {
            barrier->mark_ = 0;
        }
        tables_.clear();
        tables_.trim();
        tables_.busy = false;
    }

    static bool isBarrier(const Object* object) { return object->mark_ == kBarrier; }

    // Walks everything reachable from the holders short of the barriers (objects held for
    // certain, which the walk does not enter), breadth first and without recursion, so that
    // long chains cost no stack. False once the walk has met more objects than its maximum.
    bool walk(std::span<Object* const> barriers, std::span<ObjectPtr> holders, bool discard) {
        barriers_.reserve(barriers.size());
        for (Object* barrier : barriers) {
            if (barrier != nullptr && barrier->mark_ == 0) {
                barriers_.push_back(barrier);
                barrier->mark_ = kBarrier;
            }
        }
        for (const ObjectPtr& holder : holders) {
            if (holder && !isBarrier(holder.get())) {
                const std::size_t at = place(holder.get());
                ++inner_[at];
                if (discard) {
                    flags_[at] |= kDiscarded;
                }
            }
        }
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (objects_.size() > max_) {
                return false;
            }
            forEachReferenceSlot(objects_[i], [this](std::uint8_t* slot, int) {
                Object* target = loadObjectPointer(slot);
                if (!isBarrier(target)) {
                    ++inner_[place(target)];
                }
            });
        }
        return objects_.size() <= max_;
    }

    // Marks as held every object with more counts than the graph accounts for (something
    // outside holds it) and everything such an object reaches. A discarded object is not asked:
    // what holds it from outside holds an object that is given up.
    void markHeld() {
        std::vector<std::size_t>& pending = tables_.pending;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (heldFromOutside(i)) {
                flags_[i] |= kHeld;
                pending.push_back(i);
            }
        }
        while (!pending.empty()) {
            Object* object = objects_[pending.back()];
            pending.pop_back();
            forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                const Object* target = loadObjectPointer(slot);
                if (isBarrier(target)) {
                    return;
                }
                const std::size_t at = target->mark_ - 1;
                if ((flags_[at] & kHeld) == 0) {
                    flags_[at] |= kHeld;
                    pending.push_back(at);
                }
            });
        }
    }

    std::vector<Object*> unheld() const {
        std::vector<Object*> list;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if ((flags_[i] & kHeld) == 0) {
                list.push_back(objects_[i]);
            }
        }
        return list;
    }

    // Counts every object that something outside holds on the list.
    void appendHeldFromOutside(std::vector<ObjectPtr>& list) const {
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (heldFromOutside(i)) {
                list.emplace_back(objects_[i]);
            }
        }
    }

    // Whether the object stays: a barrier, or an object of the walk marked held.
    bool stays(const Object* object) const {
        return isBarrier(object) ||
               (object->mark_ != 0 && (flags_[object->mark_ - 1] & kHeld) != 0);
    }

    std::size_t size() const { return objects_.size(); }

private:
    bool heldFromOutside(std::size_t i) const {
        return (flags_[i] & kDiscarded) == 0 && objects_[i]->count_ > inner_[i];
    }

    std::size_t place(Object* object) {
        if (object->mark_ == 0) {
            if (objects_.size() >= kBarrier - 1) {
                throw std::length_error("graph too large");
            }
            objects_.push_back(object);
            inner_.push_back(0);
            flags_.push_back(0);
            object->mark_ = static_cast<std::uint32_t>(objects_.size());
        }
        return object->mark_ - 1;
    }

    WalkTables own_;
    WalkTables& tables_;
    std::size_t max_;
    std::vector<Object*>& barriers_;
    std::vector<Object*>& objects_;
    std::vector<std::int64_t>& inner_;
    std::vector<std::uint8_t>& flags_;
};

namespace {

void clearReferenceSlot(std::uint8_t* slot, int kind) {
    Object* target = loadObjectPointer(slot);
    if (kind == kElementRef) {
        storeRefValue(slot, RefValue{});
    } else {
        storeObjectPointer(slot, nullptr);
    }
    releaseObject(target);
}

bool releaseWholeGraph(std::span<ObjectPtr> holders, bool discard,
                       const GraphReleaseOptions& options) {
    // The objects nothing outside the graph holds, each counted once more so that none goes
    // while the graph is taken apart; and the holders that keep their counts.
    std::vector<Object*> unheld;
    std::vector<bool> keep;
    try {
        GraphWalk walk(options.maxObjects);
        const bool whole = walk.walk(options.barriers, holders, discard);
        if (options.walked != nullptr) {
            *options.walked = walk.size();
        }
        if (!whole) {
            return false;
        }
        walk.markHeld();
        unheld = walk.unheld();
        if (options.keepHeldHolders) {
            keep.reserve(holders.size());
            for (const ObjectPtr& holder : holders) {
                keep.push_back(holder && walk.stays(holder.get()));
            }
        }
        if (options.heldElsewhere != nullptr) {
            walk.appendHeldFromOutside(*options.heldElsewhere);
        }
    } catch (...) {
        // Without the room to walk the graph, the holders' counts are released as they are.
        unheld.clear();
        keep.clear();
    }
    for (Object* object : unheld) {
        retainObject(object);
    }
    // Cutting every reference of the unheld objects leaves each with its extra count alone (a
    // discarded one also with what still holds it); a held object loses only counts that the
    // graph accounted for and keeps one from outside or from another held object, so none of
    // them goes.
    for (Object* object : unheld) {
        try {
            forEachReferenceSlot(object, clearReferenceSlot);
        } catch (...) {
            // A type that cannot be walked keeps its references counted, as a release does.
        }
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i >= keep.size() || !keep[i]) {
            holders[i].reset();
        }
    }
    for (Object* object : unheld) {
        releaseObject(object);
    }
    return true;
}

// The cycle candidates of this thread, which an object that does not fit the budget walks: a
// list through the candidates themselves, so that nothing of it needs destroying at the thread's
// end.
thread_local CycleCandidates* threadCandidates = nullptr;

} // namespace

bool collectThreadCandidates() {
    bool any = false;
    for (CycleCandidates* candidates = threadCandidates; candidates != nullptr;
         candidates = candidates->next_) {
        if (candidates->size() > 0) {
            any = true;
            candidates->collect();
        }
    }
    return any;
}

bool releaseGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    return releaseWholeGraph(holders, false, options);
}

bool discardGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    return releaseWholeGraph(holders, true, options);
}

CycleCandidates::CycleCandidates(BarrierSource barriers)
    : barriers_(std::move(barriers)), next_(threadCandidates) {
    threadCandidates = this;
}

CycleCandidates::~CycleCandidates() {
    barriers_ = nullptr;
    collect();
    for (CycleCandidates** link = &threadCandidates; *link != nullptr; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

void CycleCandidates::add(ObjectPtr object) {
    if (!object) {
        return;
    }
    objects_.push_back(std::move(object));
    if (objects_.size() >= bound_) {
        collect();
    }
}

void CycleCandidates::collect() {
    if (collecting_ || objects_.empty()) {
        return;
    }
    collecting_ = true;
    std::vector<ObjectPtr> objects = std::move(objects_);
    objects_.clear();
    std::size_t walked = 0;
    std::size_t barrierCount = 0;
    try {
        std::vector<Object*> barriers;
        if (barriers_) {
            barriers_(barriers);
        }
        barrierCount = barriers.size();
        GraphReleaseOptions options;
        options.barriers = barriers;
        options.walked = &walked;
        releaseGraph(objects, options);
    } catch (...) {
        // Without the room for the barriers the candidates are released as they are.
        objects.clear();
    }
    bound_ = std::max({kMinBound, walked, barrierCount});
    collecting_ = false;
}

void assignObjectSlot(std::uint8_t* slot, Object* object) {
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
    next_->previous_ = previous_;
    previous_->next_ = next_;
    next_ = this;
    previous_ = this;
}

void ElementRef::insertAfter(ElementRef& position) {
    if (&position == this) {
        return;
    }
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
        std::uint8_t* slot = elementObjectSlot();
        std::string encoded = kelp::encodeStringFromAcp(text, context.codePage);
        ObjectPtr string = makeStringObject(encoded, context);
        assignObjectSlot(slot, string.get());
    } catch (const VMException&) {
    }
}

// ---- strings held as arrays

namespace {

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
    if (count > static_cast<std::size_t>(kMaxTypeSize)) {
        throw VMException("Type size too large.");
    }
    ObjectPtr object = newObject(makeArrayType(element, static_cast<std::int32_t>(count)));
    std::size_t bytes = static_cast<std::size_t>(object->dataSize());
    if (bytes > 0) {
        std::memcpy(object->data(), encoded.data(), bytes);
    }
    return object;
}

} // namespace drovm
