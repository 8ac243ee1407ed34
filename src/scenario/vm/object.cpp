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

// A pass over this thread's possible cycle roots (below) before an object is refused for the
// budget; whether there were any.
bool collectCyclesForBudget();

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
    if (!reserveLiveBytes(size) && !(collectCyclesForBudget() && reserveLiveBytes(size))) {
        throw VMException("Out of memory.");
    }
    void* block = ::operator new(sizeof(Object) + static_cast<std::size_t>(size), std::nothrow);
    if (block == nullptr) {
        liveBytes.fetch_sub(size, std::memory_order_relaxed);
        throw VMException("Out of memory.");
    }
    auto* object = new (block) Object(type, size);
    if (type->hasReferences()) {
        object->mark_ = Object::kMayHoldReferences;
    }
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

// The tables of a walk. A thread keeps one set for its walks, so that passes allocate nothing
// once it has grown; a walk that starts while another runs has its own.
struct WalkTables {
    std::vector<Object*> barriers;
    std::vector<Object*> objects;
    std::vector<std::int64_t> inner;
    std::vector<std::uint8_t> flags;
    std::vector<std::size_t> pending;
    bool busy = false;
    // The most objects the walks since the last look at the tables' size met, and how many
    // walks that was.
    std::size_t recentUse = 0;
    std::size_t walksSinceLook = 0;

    void clear() {
        barriers.clear();
        objects.clear();
        inner.clear();
        flags.clear();
        pending.clear();
    }
    // Tables that one large walk grew are kept for the next ones, and given back only when many
    // walks in a row have used a small part of them.
    void settle(std::size_t used) {
        constexpr std::size_t kLookEvery = 64;
        constexpr std::size_t kSmall = 4096;
        recentUse = std::max(recentUse, used);
        if (++walksSinceLook < kLookEvery) {
            return;
        }
        if (objects.capacity() > 8 * std::max(recentUse, kSmall)) {
            const std::size_t keep = std::max(recentUse, kSmall);
            barriers = {};
            objects = {};
            inner = {};
            flags = {};
            pending = {};
            objects.reserve(keep);
            inner.reserve(keep);
            flags.reserve(keep);
        }
        recentUse = 0;
        walksSinceLook = 0;
    }
};

} // namespace

// The cycle collector of one thread: its possible cycle roots, the tables of its walks and the
// barriers its passes do not enter.
struct CycleCollector {
    // Each holds one count on its object and has its kPossibleRoot bit set.
    std::vector<Object*> possibleRoots;
    // The possible roots of the pass that runs, kept between passes for their room.
    std::vector<Object*> passing;
    std::vector<Object*> barriers;
    std::vector<Object*> unheld;
    WalkTables tables;
    std::size_t bound = kMinCyclePassBound;
    bool collecting = false;

    CycleCollector() = default;
    CycleCollector(const CycleCollector&) = delete;
    CycleCollector& operator=(const CycleCollector&) = delete;
    // The thread ends: the last passes, without barriers (whatever still holds an object keeps
    // it); releases after this keep no possible roots.
    ~CycleCollector();

    static void add(Object* object);
    // Whether the possible roots have reached the bound and nothing in progress stops a pass.
    bool due() const {
        return possibleRoots.size() >= bound && !collecting && !tables.busy &&
               !releaseQueue.draining;
    }
    void pass(bool withBarriers);
    bool releaseWholeGraph(std::span<ObjectPtr> holders, bool discard,
                           const GraphReleaseOptions& options, bool withPossibleRoots);
    // Lets go of the count that the possible roots hold on object, which something else holds.
    static void dropPossibleRootCount(Object* object) {
        object->mark_ &= ~Object::kPossibleRoot;
        if (object->count_ > 1) {
            --object->count_;
        } else {
            releaseObject(object);
        }
    }
    static bool mayHoldReferences(const Object* object) {
        return (object->mark_ & Object::kMayHoldReferences) != 0;
    }
};

namespace {

// Set once the thread's collector is destroyed (a trivial flag, readable after that).
thread_local constinit bool collectorGone = false;
thread_local constinit CycleBarriers* threadBarriers = nullptr;
thread_local CycleCollector threadCollector;

// The tables a new walk uses: the thread's own while it has them and no other walk does.
WalkTables* sharedWalkTables() {
    if (collectorGone) {
        return nullptr;
    }
    WalkTables& tables = threadCollector.tables;
    return tables.busy ? nullptr : &tables;
}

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
        if ((object->mark_ & (Object::kMayHoldReferences | Object::kPossibleRoot)) ==
            Object::kMayHoldReferences) {
            CycleCollector::add(object);
        }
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
    // A pass that came due while the objects were freed.
    if (!collectorGone && threadCollector.due()) {
        threadCollector.pass(true);
    }
}

// ---- whole graphs

// The objects reachable from some holders, each with the counts on it that the graph itself
// accounts for (references from objects of the graph, and the holders). Each object notes its
// place in the walk, so that the walk needs no table of its own; the places are cleared when the
// walk goes. A barrier notes a place that no object has: the walk stops there.
class GraphWalk {
public:
    static constexpr std::uint8_t kDiscarded = 1;
    static constexpr std::uint8_t kHeld = 2;
    static constexpr std::uint32_t kBarrier = Object::kPlaceMask;

    explicit GraphWalk(std::size_t maxVisits) : max_(maxVisits) {
        WalkTables* shared = sharedWalkTables();
        tables_ = shared != nullptr ? shared : &own_;
        tables_->busy = true;
        tables_->clear();
    }
    GraphWalk(const GraphWalk&) = delete;
    GraphWalk& operator=(const GraphWalk&) = delete;
    ~GraphWalk() {
        for (Object* object : tables_->objects) {
            object->mark_ &= ~Object::kPlaceMask;
        }
        for (Object* barrier : tables_->barriers) {
            barrier->mark_ &= ~Object::kPlaceMask;
        }
        const std::size_t used = tables_->objects.size();
        tables_->clear();
        tables_->settle(used);
        tables_->busy = false;
    }

    static std::uint32_t placeOf(const Object* object) { return object->mark_ & Object::kPlaceMask; }
    static bool isBarrier(const Object* object) { return placeOf(object) == kBarrier; }

    void setBarriers(std::span<Object* const> barriers) {
        tables_->barriers.reserve(barriers.size());
        for (Object* barrier : barriers) {
            if (barrier != nullptr && placeOf(barrier) == 0) {
                tables_->barriers.push_back(barrier);
                barrier->mark_ |= kBarrier;
            }
        }
    }

    // One count on object that the graph accounts for (a holder's); false for a barrier.
    bool addHolder(Object* object, bool discard) {
        if (object == nullptr || isBarrier(object)) {
            return false;
        }
        const std::size_t at = place(object);
        ++tables_->inner[at];
        if (discard) {
            tables_->flags[at] |= kDiscarded;
        }
        return true;
    }
    // An object to walk from, none of whose counts the graph accounts for yet.
    void addObject(Object* object) {
        if (object != nullptr && !isBarrier(object)) {
            place(object);
        }
    }
    // One count on object that the graph accounts for when the walk met the object.
    void addInnerIfMet(const Object* object) {
        if (object != nullptr && placeOf(object) != 0 && !isBarrier(object)) {
            ++tables_->inner[placeOf(object) - 1];
        }
    }

    // Walks everything reachable from the holders short of the barriers (objects held for
    // certain, which the walk does not enter), breadth first and without recursion, so that
    // long chains cost no stack. False once the walk has visited more objects and reference
    // slots together than its maximum. With possibleRoots, the count that the thread's possible
    // cycle roots hold on an object counts as the graph's.
    bool walk(bool possibleRoots) {
        std::vector<Object*>& objects = tables_->objects;
        std::vector<std::int64_t>& inner = tables_->inner;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (++visits_ > max_) {
                return false;
            }
            Object* object = objects[i];
            if (possibleRoots && object->isPossibleCycleRoot()) {
                ++inner[i];
            }
            if (!CycleCollector::mayHoldReferences(object)) {
                continue;
            }
            bool over = false;
            forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                if (++visits_ > max_) {
                    over = true;
                    return;
                }
                Object* target = loadObjectPointer(slot);
                if (!isBarrier(target)) {
                    ++tables_->inner[place(target)];
                }
            });
            if (over) {
                return false;
            }
        }
        return true;
    }

    // Marks as held every object with more counts than the graph accounts for (something
    // outside holds it) and everything such an object reaches. A discarded object is not asked:
    // what holds it from outside holds an object that is given up. Returns the objects and
    // reference slots found held.
    std::size_t markHeld() {
        std::vector<std::size_t>& pending = tables_->pending;
        std::vector<std::uint8_t>& flags = tables_->flags;
        std::size_t work = 0;
        for (std::size_t i = 0; i < tables_->objects.size(); ++i) {
            if (heldFromOutside(i)) {
                flags[i] |= kHeld;
                pending.push_back(i);
            }
        }
        while (!pending.empty()) {
            Object* object = tables_->objects[pending.back()];
            pending.pop_back();
            ++work;
            if (!CycleCollector::mayHoldReferences(object)) {
                continue;
            }
            forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                ++work;
                const Object* target = loadObjectPointer(slot);
                if (isBarrier(target)) {
                    return;
                }
                const std::size_t at = placeOf(target) - 1;
                if ((flags[at] & kHeld) == 0) {
                    flags[at] |= kHeld;
                    pending.push_back(at);
                }
            });
        }
        return work;
    }

    void appendUnheld(std::vector<Object*>& list) const {
        for (std::size_t i = 0; i < tables_->objects.size(); ++i) {
            if ((tables_->flags[i] & kHeld) == 0) {
                list.push_back(tables_->objects[i]);
            }
        }
    }

    // The data bytes of the objects that go: those not held, less the discarded ones that
    // something outside keeps (they stay, emptied).
    std::int64_t unheldBytes() const {
        std::int64_t bytes = 0;
        for (std::size_t i = 0; i < tables_->objects.size(); ++i) {
            const Object* object = tables_->objects[i];
            if ((tables_->flags[i] & kHeld) == 0 && object->count_ <= tables_->inner[i]) {
                bytes += object->size_;
            }
        }
        return bytes;
    }

    // Counts every object that something outside holds on the list.
    void appendHeldFromOutside(std::vector<ObjectPtr>& list) const {
        for (std::size_t i = 0; i < tables_->objects.size(); ++i) {
            if (heldFromOutside(i)) {
                list.emplace_back(tables_->objects[i]);
            }
        }
    }

    // Whether the object stays: a barrier, or an object of the walk marked held.
    bool stays(const Object* object) const {
        return isBarrier(object) ||
               (placeOf(object) != 0 && (tables_->flags[placeOf(object) - 1] & kHeld) != 0);
    }

    std::size_t size() const { return tables_->objects.size(); }

private:
    bool heldFromOutside(std::size_t i) const {
        return (tables_->flags[i] & kDiscarded) == 0 &&
               tables_->objects[i]->count_ > tables_->inner[i];
    }

    std::size_t place(Object* object) {
        if (placeOf(object) == 0) {
            if (tables_->objects.size() >= kBarrier - 1) {
                throw std::length_error("graph too large");
            }
            tables_->objects.push_back(object);
            tables_->inner.push_back(0);
            tables_->flags.push_back(0);
            object->mark_ |= static_cast<std::uint32_t>(tables_->objects.size());
        }
        return placeOf(object) - 1;
    }

    WalkTables own_;
    WalkTables* tables_;
    std::size_t max_;
    std::size_t visits_ = 0;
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

} // namespace

void CycleCollector::add(Object* object) {
    if (collectorGone) {
        return;
    }
    CycleCollector& collector = threadCollector;
    ++object->count_;
    object->mark_ |= Object::kPossibleRoot;
    collector.possibleRoots.push_back(object);
    if (collector.due()) {
        collector.pass(true);
    }
}

CycleCollector::~CycleCollector() {
    while (!possibleRoots.empty() && !collecting) {
        pass(false);
    }
    collectorGone = true;
}

void CycleCollector::pass(bool withBarriers) {
    if (collecting || possibleRoots.empty()) {
        return;
    }
    GraphReleaseOptions options;
    barriers.clear();
    if (withBarriers) {
        try {
            for (CycleBarriers* source = threadBarriers; source != nullptr; source = source->next_) {
                if (source->source_) {
                    source->source_(barriers);
                }
            }
        } catch (...) {
            // Without the room for the barriers the pass enters everything.
            barriers.clear();
        }
    }
    options.barriers = barriers;
    releaseWholeGraph({}, false, options, true);
    // Naming the barriers is part of every pass's cost (a deep call stack has a frame each): the
    // next pass waits for at least as many possible roots as there were barriers.
    bound = std::max(bound, barriers.size());
}

// Releases the holders' counts and frees what only they, the possible cycle roots (with
// withPossibleRoots) and cycles among those hold; the possible roots that stay lose their count.
bool CycleCollector::releaseWholeGraph(std::span<ObjectPtr> holders, bool discard,
                                       const GraphReleaseOptions& options,
                                       bool withPossibleRoots) {
    withPossibleRoots = withPossibleRoots && !collecting;
    std::vector<Object*> ownPassing;
    std::vector<Object*> ownUnheld;
    std::vector<Object*>& roots = withPossibleRoots ? passing : ownPassing;
    std::vector<Object*>& dead = withPossibleRoots ? unheld : ownUnheld;
    if (withPossibleRoots) {
        collecting = true;
        roots.swap(possibleRoots);
        possibleRoots.clear();
        dead.clear();
        // What only the possible roots hold goes as any release: no walk needed.
        std::size_t kept = 0;
        for (Object* object : roots) {
            if (object->count_ == 1) {
                object->mark_ &= ~Object::kPossibleRoot;
                releaseObject(object);
            } else {
                roots[kept++] = object;
            }
        }
        roots.resize(kept);
        // What those releases made possible roots joins this pass.
        roots.insert(roots.end(), possibleRoots.begin(), possibleRoots.end());
        possibleRoots.clear();
    }
    // The holders that keep their counts.
    std::vector<bool> keep;
    std::size_t held = 0;
    bool walked = false;
    try {
        GraphWalk walk(options.maxVisits);
        walk.setBarriers(options.barriers);
        for (const ObjectPtr& holder : holders) {
            walk.addHolder(holder.get(), discard);
        }
        for (Object* object : roots) {
            walk.addObject(object);
        }
        const bool whole = walk.walk(withPossibleRoots);
        if (options.walked != nullptr) {
            *options.walked = walk.size();
        }
        if (!whole) {
            if (withPossibleRoots) {
                possibleRoots.insert(possibleRoots.end(), roots.begin(), roots.end());
                roots.clear();
                collecting = false;
            }
            return false;
        }
        held = walk.markHeld();
        walk.appendUnheld(dead);
        if (options.keepHeldHolders) {
            keep.reserve(holders.size());
            for (const ObjectPtr& holder : holders) {
                keep.push_back(holder && walk.stays(holder.get()));
            }
        }
        if (options.heldElsewhere != nullptr) {
            walk.appendHeldFromOutside(*options.heldElsewhere);
        }
        // The possible roots that stay lose their count below; those that go keep it as the
        // extra count that every object that goes has while the graph is taken apart.
        std::size_t kept = 0;
        for (Object* object : roots) {
            if (walk.stays(object)) {
                roots[kept++] = object;
            }
        }
        roots.resize(kept);
        walked = true;
    } catch (...) {
        // Without the room to walk the graph (or for a type that cannot be walked), the counts
        // are released as they are.
        dead.clear();
        keep.clear();
    }
    for (Object* object : roots) {
        dropPossibleRootCount(object);
    }
    roots.clear();
    // Every object that goes is counted once more and marked as a possible root while the graph
    // is taken apart, so that none goes, and none is kept, before the end.
    for (Object* object : dead) {
        if (!object->isPossibleCycleRoot()) {
            ++object->count_;
            object->mark_ |= Object::kPossibleRoot;
        }
    }
    // Cutting every reference of the objects that go leaves each with its extra count alone (a
    // discarded one also with what still holds it); a held object loses only counts that the
    // graph accounted for and keeps one from outside or from another held object, so none of
    // them goes.
    for (Object* object : dead) {
        if (mayHoldReferences(object)) {
            try {
                forEachReferenceSlot(object, clearReferenceSlot);
            } catch (...) {
                // A type that cannot be walked keeps its references counted, as a release does.
            }
        }
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (i >= keep.size() || !keep[i]) {
            holders[i].reset();
        }
    }
    for (Object* object : dead) {
        // A discarded object that something outside still holds stays, emptied: it is not a
        // possible root any more (it refers to nothing).
        object->mark_ &= ~Object::kPossibleRoot;
        if (object->count_ > 1) {
            --object->count_;
        } else {
            releaseObject(object);
        }
    }
    dead.clear();
    if (withPossibleRoots) {
        if (walked) {
            bound = std::max(kMinCyclePassBound, held);
        }
        collecting = false;
    }
    return true;
}

bool collectCyclesForBudget() {
    if (collectorGone) {
        return false;
    }
    CycleCollector& collector = threadCollector;
    if (collector.possibleRoots.empty() || collector.collecting || collector.tables.busy) {
        return false;
    }
    collector.pass(true);
    return true;
}

void collectCycles() {
    if (!collectorGone && !threadCollector.tables.busy) {
        threadCollector.pass(true);
    }
}

std::size_t possibleCycleRootCount() {
    return collectorGone ? 0 : threadCollector.possibleRoots.size();
}

std::size_t cyclePassBound() {
    return collectorGone ? kMinCyclePassBound : threadCollector.bound;
}

bool releaseGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    if (collectorGone) {
        CycleCollector none;
        none.collecting = true;
        return none.releaseWholeGraph(holders, false, options, false);
    }
    return threadCollector.releaseWholeGraph(holders, false, options, true);
}

bool discardGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    if (collectorGone) {
        CycleCollector none;
        none.collecting = true;
        return none.releaseWholeGraph(holders, true, options, false);
    }
    return threadCollector.releaseWholeGraph(holders, true, options, true);
}

std::int64_t bytesFreedByDiscard(std::span<Object* const> objects,
                                 std::span<Object* const> alsoGoing,
                                 std::span<Object* const> barriers) {
    GraphWalk walk(std::numeric_limits<std::size_t>::max());
    walk.setBarriers(barriers);
    for (Object* object : objects) {
        walk.addHolder(object, true);
    }
    walk.walk(true);
    for (Object* object : alsoGoing) {
        walk.addInnerIfMet(object);
    }
    walk.markHeld();
    return walk.unheldBytes();
}

CycleBarriers::CycleBarriers(Source source) : source_(std::move(source)), next_(threadBarriers) {
    threadBarriers = this;
}

CycleBarriers::~CycleBarriers() {
    for (CycleBarriers** link = &threadBarriers; *link != nullptr; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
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
