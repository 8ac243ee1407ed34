#pragma once

#include "scenario/vm/object.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// Garbage that counting alone never frees: objects that refer to each other (a record holding a
// reference to one of its own members, two objects pointing at each other).
//
// Each thread keeps the objects such garbage could hang on: its possible cycle roots, the objects
// whose count a release lowered without freeing them. They are only noted (the note holds no
// count: an object whose count falls to zero goes at once, and leaves the note). A pass over them
// (trial deletion) walks what they reach, takes away the counts found inside, keeps what
// something outside holds and everything that reaches, and frees the rest. The objects that a
// CycleBarriers source names are held for certain: a pass does not enter them, so that what only
// they reach costs it nothing.
//
// A release never starts a pass: when the possible roots reach the pass bound it only notes that
// one is due. Passes run at safe points, where no object is half-way through a change: between
// the virtual machine's instructions, when an evaluation ends, at a frame pop, at a reset or a
// load, and when an object would be refused for the memory budget.
//
// The whole-graph releases below do the same for the graph of some holders at once, for the
// few places that let go of a whole graph (variable roots, a graph read from save data).
namespace drovm {

// What a whole-graph release may do besides releasing the holders' counts.
struct GraphReleaseOptions {
    // Objects that something holds for certain (the variable manager's roots and frames): the
    // walk does not enter them, so that what they reach costs nothing and stays as it is.
    std::span<Object* const> barriers;
    // A holder whose object stays (something outside holds it or reaches it) keeps its count.
    bool keepHeldHolders = false;
};

// Releases the counts that holders hold (each is left null) and frees every object reachable
// from them that, without those counts, is held only by other such objects. An object held from
// elsewhere (a variable, a reference a component keeps, a value on the stack) stays as it is,
// with everything it reaches. The thread's possible cycle roots join the walk (it is a pass as
// well).
void releaseGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options = {});

// As releaseGraph, for objects that are given up for good (the system variables that a reset or
// a load replaces): their references are cleared even when something else still holds them, so
// that a holder left over keeps a valid object whose references read as null, and nothing they
// reached stays alive through them. An object given here that is reachable from an object held
// from elsewhere is left as it is.
void discardGraph(std::span<ObjectPtr> holders, const GraphReleaseOptions& options = {});

// The data bytes that releaseGraph over objects (one count each) would free if the counts that
// the element references alsoGoing hold went as well (references that are let go with them).
// Changes nothing.
std::int64_t bytesFreedByRelease(std::span<Object* const> objects,
                                 std::span<Object* const> alsoGoing,
                                 std::span<Object* const> barriers);

// Names objects held for certain to the passes over the possible cycle roots of the thread that
// makes it, for as long as it lives.
class CycleBarriers {
public:
    // Fills the list with the objects that are held for certain at the moment of a pass.
    using Source = std::function<void(std::vector<Object*>&)>;

    explicit CycleBarriers(Source source);
    ~CycleBarriers();
    CycleBarriers(const CycleBarriers&) = delete;
    CycleBarriers& operator=(const CycleBarriers&) = delete;

private:
    friend class CycleCollector;

    Source source_;
    // The next barriers of the same thread: a list through the sources themselves, so that
    // nothing of it needs destroying at the thread's end.
    CycleBarriers* next_;
};

// A pass over the possible cycle roots of this thread, now (nothing when a release or a walk is
// under way on this thread). Only at a safe point.
void collectCycles();
// A safe point: the pass that is due, if one is.
void collectCyclesIfDue();
// The flag that tells this thread that a pass is due, for a loop that checks it often (the
// virtual machine between two instructions): valid for as long as the thread runs.
const bool* cyclePassDueFlag();
// The possible cycle roots of this thread that wait for a pass.
std::size_t possibleCycleRootCount();
// The number of possible roots at which the next pass comes due: kMinCyclePassBound, or the
// objects and reference slots that the last whole pass found held, or the barriers it named,
// when they are more, so that over a run the passes cost in proportion to the releases that
// made the possible roots, however deep the calls and however wide the objects. One in the
// mode below.
std::size_t cyclePassBound();
inline constexpr std::size_t kMinCyclePassBound = 256;

// An object refused for the budget runs a pass first, paid from a credit: the visits (objects
// and reference slots) that the possible roots noted since the last whole pass (kBudgetPassShare
// each) and the refusals since then (kRefusalCredit each) have paid for. Such a pass walks the
// possible roots one after the other, small objects before wide ones, each with what it
// reaches: first each with a few times its own visits, so that the short walks (a cut ring) go
// before a long one (a wide array, a long list that something holds) spends the credit, then
// those that did not fit with half of the visits left each (the last all of them). A root whose
// walk does not fit waits for a later pass, as it was. When some wait, the credit is kept, and
// the next pass at a refusal waits until it has doubled, so that the walks that stopped short
// cost no more than twice the credit. So garbage goes after a number of refusals in proportion
// to the walk that frees it, while a call refused where nothing can be freed costs a share of a
// walk, not a walk of everything live.
inline constexpr std::size_t kBudgetPassShare = 64;
inline constexpr std::size_t kRefusalCredit = 128;

// For the test programs and the fuzz targets: every safe point runs a pass when any possible
// root waits (the bound is one), so does every allocation that the budget could refuse (before
// it asks the budget), and every object refused for the budget runs one whatever its credit.
// Off in the player.
void setCyclePassAtEverySafePoint(bool on);
bool cyclePassAtEverySafePoint();

// The hooks of counting (object.cpp): a release left object counted (its type can hold
// references, and it is not a possible root yet); the count of a possible root fell to zero
// (before it is freed); an allocation that the budget could refuse is about to ask it; and a
// pass before an object is refused for the budget, when its credit pays for one (whether one
// ran).
void notePossibleCycleRoot(Object* object);
void forgetPossibleCycleRoot(Object* object);
void beforeBudgetedAllocation();
bool collectCyclesForBudget();

// The objects whose count reached zero while a release further up the stack was freeing
// objects: the outermost release frees them, one after the other. The queue belongs to the
// thread's collector, whose last passes at the thread's end free objects through it; null once
// the collector is gone (the releases after that bring a queue of their own).
struct ReleaseQueue {
    bool draining = false;
    std::vector<Object*> pending;
};
ReleaseQueue* threadReleaseQueue();

// ---- test seams: for the test programs only, nothing else calls them.

// Sets the number of possible roots at which the next pass comes due, until a pass sets it
// again (a test that brings a pass due at a chosen moment).
void setCyclePassBoundForTesting(std::size_t bound);
// The objects that the last whole-graph walk of this thread met (a pass's or a release's).
std::size_t objectsMetByLastWalkForTesting();

} // namespace drovm
