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
    // The places of objects met before a walk's checkpoint whose inner count the walk has
    // raised since (so that a rollback can lower them again).
    std::vector<std::size_t> undo;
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
        undo.clear();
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
            undo = {};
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

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
// The first round of a pass with a limit gives each possible root this many times its own
// visits.
constexpr std::size_t kCheapWalkFactor = 4;
// The possible roots of at most these visits of their own come first in a pass with a limit, in
// no particular order; wider ones come after them, the smallest first.
constexpr std::size_t kSmallRootVisits = 16;

// How a whole-graph release takes its holders: releasing their counts, or giving their objects
// up for good (see discardGraph).
enum class HolderRelease { Release, Discard };
// Whether the thread's possible cycle roots join a whole-graph walk (a pass), or the walk takes
// the holders alone (a collector without possible roots, after the thread's has gone).
enum class PossibleRoots { Join, Leave };
// Whether a pass asks the CycleBarriers sources of the thread.
enum class Barriers { Named, None };

} // namespace

// The cycle collector of one thread: its possible cycle roots, the tables of its walks, the
// barriers its passes do not enter, and the queue through which its releases free objects.
class CycleCollector {
public:
    // Each has its place here in rootPlace_; none is counted for being here.
    std::vector<Object*> possibleRoots;
    // The possible roots of the pass that runs, each counted by it (kPassHeld), kept between
    // passes for their room.
    std::vector<Object*> passing;
    // Those that a pass left for a later one.
    std::vector<Object*> waiting;
    // For a pass with a limit: the roots whose walks did not fit its first round.
    std::vector<Object*> retry;
    std::vector<Object*> barriers;
    std::vector<Object*> unheld;
    WalkTables tables;
    ReleaseQueue releases;
    std::size_t bound = kMinCyclePassBound;
    // The visits that a pass at a refusal may cost, and the credit at which the last one stopped
    // short (the next waits for twice as much).
    std::size_t credit = 0;
    std::size_t creditAtStop = 0;
    bool collecting = false;
    std::size_t lastWalkObjects = 0;

    CycleCollector() = default;
    CycleCollector(const CycleCollector&) = delete;
    CycleCollector& operator=(const CycleCollector&) = delete;
    // The thread ends: the last passes, without barriers (whatever still holds an object keeps
    // it); releases after this note no possible roots. The release queue is a member, so that
    // it outlives them.
    ~CycleCollector();

    std::size_t effectiveBound() const {
        return everySafePoint.load(std::memory_order_relaxed) ? 1 : bound;
    }
    // Whether nothing under way on this thread stops a pass now.
    bool canPass() const { return !collecting && !tables.busy && !releases.draining; }
    void note(Object* object);
    void forget(Object* object);
    // A pass over the possible roots that costs at most maxVisits visits; false when it left
    // some of them for a later pass.
    bool pass(Barriers named, std::size_t maxVisits = kUnlimited);
    // A pass before an object is refused for the budget, when the credit pays for one.
    bool passForBudget();
    // Releases the holders' counts and frees what only they, the possible roots (when they
    // join) and cycles among those hold; false when maxVisits left possible roots out (a walk
    // with a limit takes no holders).
    bool releaseGraphOf(std::span<ObjectPtr> holders, HolderRelease how,
                        const GraphReleaseOptions& options, PossibleRoots roots,
                        std::size_t maxVisits = kUnlimited);

private:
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
    // Notes object again without a credit of its own (a root that a pass left for later).
    void putBack(Object* object);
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

    // The state of a walk that a rollback returns to.
    struct Checkpoint {
        std::size_t objects = 0;
        std::size_t undo = 0;
    };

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
    bool addHolder(Object* object, HolderRelease how) {
        if (object == nullptr || isBarrier(object)) {
            return false;
        }
        const std::size_t at = place(object);
        ++tables_->inner[at];
        if (how == HolderRelease::Discard) {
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

    // Walks everything reachable from what was added and not walked yet, short of the barriers
    // (objects held for certain, which the walk does not enter), breadth first and without
    // recursion, so that long chains cost no stack. Every object and every reference slot of it,
    // null or not, is a visit. False when an object would take the walk past its maximum visits
    // (what it met by then is only good for a rollback; the visits it made are counted). The
    // count that a pass that runs holds on an object counts as the graph's.
    bool walk() {
        std::vector<Object*>& objects = tables_->objects;
        for (; next_ < objects.size(); ++next_) {
            Object* object = objects[next_];
            const std::size_t cost = 1 + referenceSlotsOf(object);
            if (cost > max_ - std::min(visits_, max_)) {
                return false;
            }
            visits_ += cost;
            if ((object->mark_ & Object::kPassHeld) != 0) {
                ++tables_->inner[next_];
            }
            if (!object->mayHoldReferences()) {
                continue;
            }
            forEachReferenceSlot(object, [&](std::uint8_t* slot, int) {
                Object* target = loadObjectPointer(slot);
                if (!isBarrier(target)) {
                    const std::size_t at = place(target);
                    if (at < checkpoint_) {
                        tables_->undo.push_back(at);
                    }
                    ++tables_->inner[at];
                }
            });
        }
        return true;
    }

    // The state to roll back to: what the walk has met and walked so far.
    Checkpoint checkpoint() {
        checkpoint_ = tables_->objects.size();
        return {checkpoint_, tables_->undo.size()};
    }
    // Forgets everything met since the checkpoint, and the counts found on what was met before
    // it since then, as if it had not been added. The visits stay spent.
    void rollBack(const Checkpoint& to) {
        for (std::size_t i = to.objects; i < tables_->objects.size(); ++i) {
            tables_->objects[i]->mark_ &= ~Object::kPlaceMask;
        }
        tables_->objects.resize(to.objects);
        tables_->inner.resize(to.objects);
        tables_->flags.resize(to.objects);
        for (std::size_t i = to.undo; i < tables_->undo.size(); ++i) {
            --tables_->inner[tables_->undo[i]];
        }
        tables_->undo.resize(to.undo);
        next_ = to.objects;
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
            if (!object->mayHoldReferences()) {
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

    // Whether the walk met the object (a barrier is not met).
    static bool met(const Object* object) {
        return placeOf(object) != 0 && !isBarrier(object);
    }
    // Whether the object stays: a barrier, or an object of the walk marked held.
    bool stays(const Object* object) const {
        return isBarrier(object) ||
               (placeOf(object) != 0 && (tables_->flags[placeOf(object) - 1] & kHeld) != 0);
    }

    std::size_t size() const { return tables_->objects.size(); }
    std::size_t visits() const { return visits_; }
    void setMaxVisits(std::size_t maxVisits) { max_ = maxVisits; }

    // The visits that an object costs a walk: itself and its reference slots, null or not.
    static std::size_t visitsOf(const Object* object) { return 1 + referenceSlotsOf(object); }

private:
    // The reference slots of an object's type, null or not (zero for a type that cannot hold
    // references).
    static std::size_t referenceSlotsOf(const Object* object) {
        if (!object->mayHoldReferences() || !object->type_) {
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
    // The next object to walk, and the objects met before the last checkpoint.
    std::size_t next_ = 0;
    std::size_t checkpoint_ = 0;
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
    credit += kBudgetPassShare;
    if (possibleRoots.size() >= effectiveBound()) {
        passDue = true;
    }
}

void CycleCollector::putBack(Object* object) {
    possibleRoots.push_back(object);
    object->rootPlace_ = static_cast<std::uint32_t>(possibleRoots.size());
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
    passDue = false;
}

CycleCollector::~CycleCollector() {
    while (!possibleRoots.empty() && canPass()) {
        pass(Barriers::None);
    }
    collectorGone = true;
    passDue = false;
}

bool CycleCollector::pass(Barriers named, std::size_t maxVisits) {
    if (!canPass() || possibleRoots.empty()) {
        return true;
    }
    GraphReleaseOptions options;
    barriers.clear();
    if (named == Barriers::Named) {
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
    const bool whole = releaseGraphOf({}, HolderRelease::Release, options, PossibleRoots::Join,
                                      maxVisits);
    // Naming the barriers is part of every pass's cost (a deep call stack has a frame each): the
    // next pass waits for at least as many possible roots as there were barriers.
    bound = std::max(bound, barriers.size());
    passDue = possibleRoots.size() >= effectiveBound();
    return whole;
}

bool CycleCollector::passForBudget() {
    if (possibleRoots.empty() || !canPass()) {
        return false;
    }
    if (everySafePoint.load(std::memory_order_relaxed)) {
        pass(Barriers::Named);
        return true;
    }
    credit += kRefusalCredit;
    if (credit < 2 * creditAtStop) {
        return false;
    }
    if (!pass(Barriers::Named, credit)) {
        creditAtStop = credit;
    }
    return true;
}

bool CycleCollector::releaseGraphOf(std::span<ObjectPtr> holders, HolderRelease how,
                                    const GraphReleaseOptions& options, PossibleRoots joining,
                                    std::size_t maxVisits) {
    const bool withPossibleRoots = joining == PossibleRoots::Join && !collecting;
    std::vector<Object*> ownPassing;
    std::vector<Object*> ownUnheld;
    std::vector<Object*>& roots = withPossibleRoots ? passing : ownPassing;
    std::vector<Object*>& dead = withPossibleRoots ? unheld : ownUnheld;
    if (withPossibleRoots) {
        collecting = true;
        dead.clear();
        waiting.clear();
        takePossibleRoots();
    }
    // The holders that keep their counts.
    std::vector<bool> keep;
    std::size_t held = 0;
    bool walked = false;
    bool whole = true;
    try {
        GraphWalk walk(maxVisits);
        walk.setBarriers(options.barriers);
        for (const ObjectPtr& holder : holders) {
            walk.addHolder(holder.get(), how);
        }
        walk.walk();
        // The possible roots with what they reach. With a limit, one after the other: the
        // barriers first (they cost nothing), then the small objects, then the wide ones, the
        // smallest first, so that a wide one that something holds does not keep the garbage of
        // a cut ring waiting. A first round gives each root a few times its own visits (at most
        // half of those left), so that the roots whose walks are short go before a long one
        // spends the visits; a second gives those that did not fit half of the visits left each
        // (the last all of them). A root that does not fit is forgotten with what only it met,
        // and waits for a later pass.
        if (maxVisits == kUnlimited) {
            for (Object* object : roots) {
                walk.addObject(object);
            }
            walk.walk();
        } else {
            const std::size_t limit = maxVisits;
            const auto small = std::partition(roots.begin(), roots.end(), GraphWalk::isBarrier);
            const auto wide = std::partition(small, roots.end(), [](const Object* object) {
                return GraphWalk::visitsOf(object) <= kSmallRootVisits;
            });
            std::sort(wide, roots.end(), [](const Object* a, const Object* b) {
                return GraphWalk::visitsOf(a) < GraphWalk::visitsOf(b);
            });
            // Walks from one root with at most share of the visits left; false when it did not
            // fit (or no visits are left).
            auto walkFrom = [&](Object* object, auto share) {
                const std::size_t spent = walk.visits();
                if (spent >= limit) {
                    return false;
                }
                walk.setMaxVisits(spent + share(limit - spent));
                const GraphWalk::Checkpoint before = walk.checkpoint();
                walk.addObject(object);
                if (walk.walk()) {
                    return true;
                }
                walk.rollBack(before);
                return false;
            };
            std::vector<Object*>& again = retry;
            again.clear();
            for (Object* object : roots) {
                const std::size_t few = kCheapWalkFactor * GraphWalk::visitsOf(object);
                if (!walkFrom(object, [&](std::size_t left) { return std::min(left / 2, few); })) {
                    again.push_back(object);
                }
            }
            for (std::size_t i = 0; i < again.size(); ++i) {
                const bool last = i + 1 == again.size();
                if (!walkFrom(again[i], [&](std::size_t left) {
                        return last ? left : (left + 1) / 2;
                    })) {
                    whole = false;
                }
            }
            again.clear();
        }
        lastWalkObjects = walk.size();
        held = walk.markHeld();
        walk.appendUnheld(dead);
        if (options.keepHeldHolders) {
            keep.reserve(holders.size());
            for (const ObjectPtr& holder : holders) {
                keep.push_back(holder && walk.stays(holder.get()));
            }
        }
        // The possible roots that stay lose the pass's count below, and those that the walk did
        // not meet are noted again; those that go keep it as the extra count that every object
        // that goes has while the graph is taken apart.
        std::size_t kept = 0;
        for (Object* object : roots) {
            if (walk.stays(object)) {
                roots[kept++] = object;
            } else if (!GraphWalk::met(object)) {
                waiting.push_back(object);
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
        if (object->mayHoldReferences()) {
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
        // Nothing that the walk met reaches a root it did not meet, so the objects that went
        // held no count on these: each keeps one from outside besides the pass's.
        for (Object* object : waiting) {
            dropPassCount(object);
            putBack(object);
        }
        waiting.clear();
        if (whole) {
            if (walked) {
                bound = std::max(kMinCyclePassBound, held);
            }
            credit = 0;
            creditAtStop = 0;
        }
        collecting = false;
    }
    return whole;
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

void beforeBudgetedAllocation() {
    if (everySafePoint.load(std::memory_order_relaxed)) {
        collectCycles();
    }
}

bool collectCyclesForBudget() {
    return !collectorGone && threadCollector.passForBudget();
}

ReleaseQueue* threadReleaseQueue() {
    return collectorGone ? nullptr : &threadCollector.releases;
}

void collectCycles() {
    if (!collectorGone) {
        threadCollector.pass(Barriers::Named);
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

// A whole-graph release through the thread's collector, or, once it is gone (the thread's
// end), through a collector of the moment without possible roots.
void releaseGraphThroughCollector(std::span<ObjectPtr> holders, HolderRelease how,
                                  const GraphReleaseOptions& options) {
    if (collectorGone) {
        CycleCollector late;
        late.releaseGraphOf(holders, how, options, PossibleRoots::Leave);
        return;
    }
    threadCollector.releaseGraphOf(holders, how, options, PossibleRoots::Join);
}

} // namespace

void releaseGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    releaseGraphThroughCollector(holders, HolderRelease::Release, options);
}

void discardGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options) {
    releaseGraphThroughCollector(holders, HolderRelease::Discard, options);
}

std::int64_t bytesFreedByRelease(std::span<Object* const> objects,
                                 std::span<Object* const> alsoGoing,
                                 std::span<Object* const> barriers) {
    GraphWalk walk(kUnlimited);
    walk.setBarriers(barriers);
    for (Object* object : objects) {
        walk.addHolder(object, HolderRelease::Release);
    }
    walk.walk();
    for (Object* object : alsoGoing) {
        walk.addInnerIfMet(object);
    }
    walk.markHeld();
    return walk.unheldBytes();
}

void setCyclePassBoundForTesting(std::size_t bound) {
    if (!collectorGone) {
        threadCollector.bound = bound;
        passDue = threadCollector.possibleRoots.size() >= threadCollector.effectiveBound();
    }
}

std::size_t objectsMetByLastWalkForTesting() {
    return collectorGone ? 0 : threadCollector.lastWalkObjects;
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
