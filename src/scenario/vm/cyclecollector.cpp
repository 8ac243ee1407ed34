#include "scenario/vm/cyclecollector.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>
#include <vector>

namespace drovm {

namespace {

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

// The test programs' mode: a pass at every safe point.
std::atomic<bool> everySafePoint{false};

} // namespace

// The cycle collector of one thread: its possible cycle roots, the tables of its walks and the
// barriers its passes do not enter.
class CycleCollector {
public:
    // Each has its place here in rootPlace_; none is counted for being here.
    std::vector<Object*> possibleRoots;
    // The possible roots of the pass that runs, each counted by it (kPassHeld), kept between
    // passes for their room.
    std::vector<Object*> passing;
    std::vector<Object*> barriers;
    std::vector<Object*> unheld;
    WalkTables tables;
    std::size_t bound = kMinCyclePassBound;
    // The possible roots noted since the last pass, and the objects and slots that pass visited.
    std::size_t notedSincePass = 0;
    std::size_t lastPassVisits = 0;
    bool collecting = false;

    CycleCollector() = default;
    CycleCollector(const CycleCollector&) = delete;
    CycleCollector& operator=(const CycleCollector&) = delete;
    // The thread ends: the last passes, without barriers (whatever still holds an object keeps
    // it); releases after this note no possible roots.
    ~CycleCollector();

    std::size_t effectiveBound() const {
        return everySafePoint.load(std::memory_order_relaxed) ? 1 : bound;
    }
    // Whether nothing under way on this thread stops a pass now.
    bool canPass() const { return !collecting && !tables.busy && !releasesUnderWay(); }
    void note(Object* object);
    void forget(Object* object);
    void pass(bool withBarriers);
    bool releaseWholeGraph(std::span<ObjectPtr> holders, bool discard,
                           const GraphReleaseOptions& options, bool withPossibleRoots);
    // Takes the possible roots into the pass that starts: each is counted by it.
    void takePossibleRoots();
    // Lets go of the count that the pass holds on object, which something else holds (or an
    // extra count of the pass's own): never a new possible root for it.
    static void dropPassCount(Object* object) {
        object->mark_ &= ~Object::kPassHeld;
        if (object->count_ > 1) {
            --object->count_;
        } else {
            releaseObject(object);
        }
    }
    static void holdForPass(Object* object) {
        ++object->count_;
        object->mark_ |= Object::kPassHeld;
    }
    static bool mayHoldReferences(const Object* object) {
        return (object->mark_ & Object::kMayHoldReferences) != 0;
    }
};

namespace {

// Set once the thread's collector is destroyed (a trivial flag, readable after that).
thread_local constinit bool collectorGone = false;
// Whether the possible roots have reached the bound: a safe point runs a pass.
thread_local constinit bool passDue = false;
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
    // long chains cost no stack. Every object and every reference slot of it, null or not, is a
    // visit. False once the walk has visited more than its maximum. The count that a pass that
    // runs holds on an object counts as the graph's.
    bool walk() {
        std::vector<Object*>& objects = tables_->objects;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            Object* object = objects[i];
            visits_ += 1 + referenceSlotsOf(object);
            if (visits_ > max_) {
                return false;
            }
            if ((object->mark_ & Object::kPassHeld) != 0) {
                ++tables_->inner[i];
            }
            if (!mayHoldReferences(object)) {
                continue;
            }
            forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                Object* target = loadObjectPointer(slot);
                if (!isBarrier(target)) {
                    ++tables_->inner[place(target)];
                }
            });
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
            work += 1 + referenceSlotsOf(object);
            if (!mayHoldReferences(object)) {
                continue;
            }
            forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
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
    std::size_t visits() const { return visits_; }

    static bool mayHoldReferences(const Object* object) {
        return (object->mark_ & Object::kMayHoldReferences) != 0;
    }

private:
    // The reference slots of an object's type, null or not (zero for a type that cannot hold
    // references).
    static std::size_t referenceSlotsOf(const Object* object) {
        if (!mayHoldReferences(object) || !object->type_) {
            return 0;
        }
        return static_cast<std::size_t>(object->type_->referenceSlots());
    }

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

void CycleCollector::note(Object* object) {
    possibleRoots.push_back(object);
    object->rootPlace_ = static_cast<std::uint32_t>(possibleRoots.size());
    ++notedSincePass;
    if (possibleRoots.size() >= effectiveBound()) {
        passDue = true;
    }
}

void CycleCollector::forget(Object* object) {
    const std::size_t at = object->rootPlace_ - 1;
    Object* last = possibleRoots.back();
    possibleRoots[at] = last;
    last->rootPlace_ = static_cast<std::uint32_t>(at + 1);
    possibleRoots.pop_back();
    object->rootPlace_ = 0;
}

void CycleCollector::takePossibleRoots() {
    passing.swap(possibleRoots);
    possibleRoots.clear();
    for (Object* object : passing) {
        object->rootPlace_ = 0;
        holdForPass(object);
    }
    notedSincePass = 0;
    passDue = false;
}

CycleCollector::~CycleCollector() {
    while (!possibleRoots.empty() && !collecting) {
        pass(false);
    }
    collectorGone = true;
    passDue = false;
}

void CycleCollector::pass(bool withBarriers) {
    if (!canPass() || possibleRoots.empty()) {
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
    passDue = possibleRoots.size() >= effectiveBound();
}

// Releases the holders' counts and frees what only they, the possible cycle roots (with
// withPossibleRoots) and cycles among those hold.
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
        dead.clear();
        takePossibleRoots();
    }
    // The holders that keep their counts.
    std::vector<bool> keep;
    std::size_t held = 0;
    std::size_t visits = 0;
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
        const bool whole = walk.walk();
        visits = walk.visits();
        if (options.walked != nullptr) {
            *options.walked = walk.size();
        }
        if (!whole) {
            if (withPossibleRoots) {
                // The roots wait for the next pass, as they were (something else holds each, so
                // the pass's count is never the last).
                for (Object* object : roots) {
                    const bool held = object->count_ > 1;
                    dropPassCount(object);
                    if (held) {
                        note(object);
                    }
                }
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
        // The possible roots that stay lose the pass's count below; those that go keep it as
        // the extra count that every object that goes has while the graph is taken apart.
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
        dropPassCount(object);
    }
    roots.clear();
    // Every object that goes is counted once more while the graph is taken apart, so that none
    // goes, and none is noted as a possible root, before the end.
    for (Object* object : dead) {
        if ((object->mark_ & Object::kPassHeld) == 0) {
            holdForPass(object);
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
        // A discarded object that something outside still holds stays, emptied: it refers to
        // nothing, so it is no possible root.
        dropPassCount(object);
    }
    dead.clear();
    if (withPossibleRoots) {
        if (walked) {
            bound = std::max(kMinCyclePassBound, held);
            lastPassVisits = visits;
        }
        collecting = false;
    }
    return true;
}

void notePossibleCycleRoot(Object* object) {
    if (!collectorGone) {
        threadCollector.note(object);
    }
}

void forgetPossibleCycleRoot(Object* object) {
    if (!collectorGone) {
        threadCollector.forget(object);
    }
}

bool collectCyclesForBudget() {
    if (collectorGone) {
        return false;
    }
    CycleCollector& collector = threadCollector;
    if (collector.possibleRoots.empty() || !collector.canPass()) {
        return false;
    }
    // A pass walks about what the last one did: it is worth that only when enough possible
    // roots came since, else the object is refused at once.
    if (!everySafePoint.load(std::memory_order_relaxed) &&
        collector.notedSincePass * kBudgetPassShare < collector.lastPassVisits) {
        return false;
    }
    collector.pass(true);
    return true;
}

void collectCycles() {
    if (!collectorGone) {
        threadCollector.pass(true);
    }
}

void collectCyclesIfDue() {
    if (passDue) {
        collectCycles();
    }
}

const bool* cyclePassDueFlag() {
    return &passDue;
}

std::size_t possibleCycleRootCount() {
    return collectorGone ? 0 : threadCollector.possibleRoots.size();
}

std::size_t cyclePassBound() {
    if (everySafePoint.load(std::memory_order_relaxed)) {
        return 1;
    }
    return collectorGone ? kMinCyclePassBound : threadCollector.bound;
}

void setCyclePassAtEverySafePoint(bool on) {
    everySafePoint.store(on, std::memory_order_relaxed);
}

bool cyclePassAtEverySafePoint() {
    return everySafePoint.load(std::memory_order_relaxed);
}

namespace {

bool releaseWholeGraph(std::span<ObjectPtr> holders, bool discard,
                       const GraphReleaseOptions& options) {
    if (collectorGone) {
        // The thread's end: a collector of the moment, without possible roots.
        CycleCollector none;
        none.collecting = true;
        return none.releaseWholeGraph(holders, discard, options, false);
    }
    return threadCollector.releaseWholeGraph(holders, discard, options, true);
}

} // namespace

bool releaseGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    return releaseWholeGraph(holders, false, options);
}

bool discardGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    return releaseWholeGraph(holders, true, options);
}

std::int64_t bytesFreedByRelease(std::span<Object* const> objects,
                                 std::span<Object* const> alsoGoing,
                                 std::span<Object* const> barriers) {
    GraphWalk walk(std::numeric_limits<std::size_t>::max());
    walk.setBarriers(barriers);
    for (Object* object : objects) {
        walk.addHolder(object, false);
    }
    walk.walk();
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

} // namespace drovm
