#include "platform/text/acpoverride.h"
#include "scenario/vm/cyclecollector.h"
#include "scenario/vm/vmexception.h"
#include "vmtesthelpers.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace drovm;
using quaven::test::prim;
using quaven::test::vmError;

// A record {i8 b, i32 i, i64 l, double d, objref o, elemref r, array 3 of i16 w} — every
// member after the first is unaligned.
struct Fixture {
    TypePtr record = std::make_shared<RecordType>(
        std::vector<RecordType::Member>{{"b", prim(kInt8)},
                                        {"i", prim(kInt32)},
                                        {"l", prim(kInt64)},
                                        {"d", prim(kDouble)},
                                        {"o", prim(kObjectRef)},
                                        {"r", prim(kElementRef)},
                                        {"w", std::make_shared<ArrayType>(prim(kInt16), 3)}});
    const RecordType& type() const { return static_cast<const RecordType&>(*record); }
    ElementRef member(Object* object, std::uint32_t index) const {
        ElementRef ref;
        ref.reset(object, static_cast<std::int32_t>(type().memberOffset(index)),
                  type().memberType(index).get());
        return ref;
    }
};

TEST(VmObjects, NewObjectIsZeroFilledWithOneCount) {
    Fixture f;
    ObjectPtr object = newObject(f.record);
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(object->dataSize(), f.record->size());
    for (std::int64_t i = 0; i < object->dataSize(); ++i) {
        EXPECT_EQ(object->data()[i], 0);
    }
    EXPECT_THROW(newObject(std::make_shared<ArrayType>(prim(kDouble), 0x7FFFFFFF)), VMException);
}

TEST(VmObjects, TypedAccessChecksInOrder) {
    Fixture f;
    ElementRef empty;
    for (auto access : {&ElementRef::elementInt8, &ElementRef::elementInt32,
                        &ElementRef::elementDouble, &ElementRef::elementRefSlot}) {
        EXPECT_EQ(vmError([&] { (empty.*access)(); }), "Null object reference.");
    }
    ObjectPtr object = newObject(f.record);
    ElementRef whole;
    whole.reset(object.get(), 0, f.record.get());
    EXPECT_EQ(vmError([&] { whole.elementInt8(); }), "Not primitive type.");
    EXPECT_EQ(vmError([&] { f.member(object.get(), 1).elementInt8(); }),
              "Primitive type mismatch.");
    EXPECT_EQ(vmError([&] { f.member(object.get(), 1).elementInt32(); }), "(no error)");
}

TEST(VmObjects, StoresNeverFail) {
    Fixture f;
    ObjectPtr object = newObject(f.record);
    ElementRef b = f.member(object.get(), 0);
    ElementRef i = f.member(object.get(), 1);
    ElementRef l = f.member(object.get(), 2);
    ElementRef d = f.member(object.get(), 3);

    i.setInt(-123456);
    EXPECT_EQ(loadValue<std::int32_t>(i.elementInt32()), -123456);
    b.setBool(true);
    EXPECT_EQ(loadValue<std::int8_t>(b.elementInt8()), 1);
    d.setReal(2.25);
    EXPECT_EQ(loadValue<double>(d.elementDouble()), 2.25);

    // Stores into a variable of another kind change nothing and report nothing.
    b.setInt(7);
    l.setInt(7);
    i.setBool(false);
    i.setReal(1.0);
    d.setInt(3);
    EXPECT_EQ(loadValue<std::int8_t>(b.elementInt8()), 1);
    EXPECT_EQ(loadValue<std::int64_t>(l.elementInt64()), 0);
    EXPECT_EQ(loadValue<std::int32_t>(i.elementInt32()), -123456);
    EXPECT_EQ(loadValue<double>(d.elementDouble()), 2.25);

    ElementRef empty;
    empty.setInt(1);
    empty.setString("x", StringContext{});
}

TEST(VmObjects, ArrayElementSelection) {
    Fixture f;
    ObjectPtr object = newObject(f.record);
    ElementRef w = f.member(object.get(), 6);
    EXPECT_EQ(w.arrayLength(), 3);
    ElementRef second = w;
    second.selectArrayElement(2);
    EXPECT_EQ(second.offset(), w.offset() + 4);
    storeValue<std::int16_t>(second.elementInt16(), -2);
    EXPECT_EQ(loadValue<std::int16_t>(object->data() + f.type().memberOffset(6) + 4), -2);
    EXPECT_EQ(vmError([&] { w.selectArrayElement(3); }), "Array index out of range.");

    ElementRef whole;
    whole.reset(object.get(), 0, f.record.get());
    EXPECT_EQ(vmError([&] { whole.selectArrayElement(0); }), "Not composition type.");
    EXPECT_EQ(vmError([&] { whole.arrayLength(); }), "Not composition type.");
}

TEST(VmObjects, CopiesJoinTheSourceRing) {
    Fixture f;
    ObjectPtr object = newObject(f.record);
    ElementRef anchor;
    ElementRef first = f.member(object.get(), 1);
    first.insertBefore(anchor);
    ElementRef copy(first);
    EXPECT_EQ(first.next(), &copy);
    EXPECT_EQ(copy.next(), &anchor);
    EXPECT_EQ(anchor.next(), &first);
    EXPECT_EQ(object->heldCount(), 3);

    ElementRef assigned;
    assigned = first;
    EXPECT_EQ(first.next(), &assigned);
    EXPECT_EQ(assigned.next(), &copy);
    ElementRef& same = assigned;
    assigned = same; // self-assignment changes nothing
    EXPECT_EQ(first.next(), &assigned);
    { ElementRef temporary(copy); }
    EXPECT_EQ(copy.next(), &anchor);
    EXPECT_EQ(object->heldCount(), 4);

    anchor.unlink();
    EXPECT_EQ(anchor.next(), &anchor);
    EXPECT_EQ(copy.next(), &first); // the others stay linked among themselves
}

TEST(VmObjects, SlotsCountTheirObjects) {
    Fixture f;
    ObjectPtr holder = newObject(f.record);
    ObjectPtr target = newObject(prim(kInt32));
    ElementRef o = f.member(holder.get(), 4);
    assignObjectSlot(o.elementObjectSlot(), target.get());
    EXPECT_EQ(target->heldCount(), 2);
    assignRefSlot(f.member(holder.get(), 5).elementRefSlot(),
                  {target.get(), 0, target->type().get()});
    EXPECT_EQ(target->heldCount(), 3);
    // Releasing the holder releases what its data references (the references to its members
    // made it a possible cycle root: it goes with the next pass).
    o.clear();
    holder.reset();
    collectCycles();
    EXPECT_EQ(target->heldCount(), 1);
}

TEST(VmObjects, LiveObjectsShareOneMemoryBudget) {
    const std::int64_t before = liveObjectBytes();
    // Two thirds of the budget each: a second one cannot live beside the first.
    auto big = std::make_shared<ArrayType>(prim(kInt8),
                                           static_cast<std::int32_t>(kMaxLiveObjectBytes / 3 * 2));
    auto holderType =
        std::make_shared<RecordType>(std::vector<RecordType::Member>{{"o", prim(kObjectRef)}});
    ObjectPtr holder = newObject(holderType);
    {
        ObjectPtr first = newObject(big);
        assignObjectSlot(holder->data(), first.get());
    }
    EXPECT_EQ(liveObjectBytes(), before + holderType->size() + big->size());
    EXPECT_EQ(vmError([&] { newObject(big); }), "Out of memory.");
    EXPECT_EQ(liveObjectBytes(), before + holderType->size() + big->size());
    // An object freed through the one that held it gives its bytes back.
    holder.reset();
    EXPECT_EQ(liveObjectBytes(), before);
    ObjectPtr second = newObject(big);
    EXPECT_EQ(second->dataSize(), big->size());
}

TEST(VmObjects, LongChainsAreReleasedWithoutDeepRecursion) {
    auto node =
        std::make_shared<RecordType>(std::vector<RecordType::Member>{{"next", prim(kObjectRef)}});
    ObjectPtr head = newObject(node);
    Object* last = head.get();
    for (int i = 0; i < 1000000; ++i) {
        ObjectPtr next = newObject(node);
        assignObjectSlot(last->data(), next.get());
        last = next.get();
    }
    head.reset(); // would exhaust the stack if each release released the next one nested
}

// Whole-graph releases, over Fixture records: member 4 "o" links to another object, member 5
// "r" refers to an element. Each case builds its graph from the objects it makes and counts
// what is left of them after the release; it starts after a pass, so that what the cases before
// it left among the possible cycle roots does not count.
struct GraphCase {
    Fixture f;
    std::int64_t before = (collectCycles(), liveObjectCount());
    ObjectPtr make() { return newObject(f.record); }
    void link(Object* from, Object* to) {
        assignObjectSlot(f.member(from, 4).elementObjectSlot(), to);
    }
    // from.r refers to member "i" of target.
    void refer(Object* from, Object* target) {
        assignRefSlot(f.member(from, 5).elementRefSlot(), f.member(target, 1).value());
    }
    Object* linked(Object* from) {
        return loadObjectPointer(f.member(from, 4).elementObjectSlot());
    }
    Object* referred(Object* from) {
        return loadRefValue(f.member(from, 5).elementRefSlot()).object;
    }
    std::int64_t left() const { return liveObjectCount() - before; }
    // What is left once the objects that the checks themselves made possible cycle roots (by
    // references to their members) have had their pass.
    std::int64_t leftAfterPass() const {
        collectCycles();
        return left();
    }
};

TEST(VmObjects, WholeGraphReleasesFreeCyclesAndKeepWhatIsHeldElsewhere) {
    {
        SCOPED_TRACE("a record referring to its own member");
        GraphCase g;
        ObjectPtr root[1] = {g.make()};
        g.refer(root[0].get(), root[0].get());
        releaseGraph(root);
        EXPECT_FALSE(root[0]);
        EXPECT_EQ(g.left(), 0);
    }
    {
        SCOPED_TRACE("two objects referring to each other, linked from a root");
        GraphCase g;
        ObjectPtr root[1] = {g.make()};
        ObjectPtr a = g.make(), b = g.make();
        g.link(root[0].get(), a.get());
        g.link(a.get(), b.get());
        g.link(b.get(), a.get());
        a.reset();
        b.reset();
        releaseGraph(root);
        EXPECT_EQ(g.left(), 0);
    }
    {
        SCOPED_TRACE("a member of a cycle held from elsewhere keeps the cycle");
        GraphCase g;
        ObjectPtr root[1] = {g.make()};
        ObjectPtr a[1] = {g.make()};
        ObjectPtr b = g.make();
        g.link(root[0].get(), a[0].get());
        g.link(a[0].get(), b.get());
        g.link(b.get(), a[0].get());
        Object* bAt = b.get();
        b.reset();
        releaseGraph(root);
        EXPECT_EQ(g.left(), 2);
        EXPECT_EQ(g.linked(a[0].get()), bAt);
        EXPECT_EQ(g.linked(bAt), a[0].get());
        releaseGraph(a);
        EXPECT_EQ(g.left(), 0);
    }
    {
        SCOPED_TRACE("a released root that a leftover reference holds stays whole");
        GraphCase g;
        ObjectPtr root[1] = {g.make()};
        ObjectPtr a = g.make();
        g.refer(root[0].get(), root[0].get());
        g.link(root[0].get(), a.get());
        g.link(a.get(), root[0].get());
        a.reset();
        Object* rootAt = root[0].get();
        ElementRef leftover = g.f.member(rootAt, 1);
        releaseGraph(root);
        EXPECT_EQ(g.left(), 2);
        EXPECT_EQ(g.referred(rootAt), rootAt);
        EXPECT_NE(g.linked(rootAt), nullptr);
        // Given up for good, the same root loses its references but not its values, and goes
        // with the last reference to it.
        ObjectPtr again[1] = {ObjectPtr(rootAt)};
        leftover.setInt(5);
        discardGraph(again);
        EXPECT_EQ(g.left(), 1);
        EXPECT_EQ(g.referred(rootAt), nullptr);
        EXPECT_EQ(g.linked(rootAt), nullptr);
        EXPECT_EQ(loadValue<std::int32_t>(leftover.elementInt32()), 5);
        leftover.clear();
        EXPECT_EQ(g.leftAfterPass(), 0);
    }
    {
        SCOPED_TRACE("a discarded root that an object held elsewhere reaches stays whole");
        GraphCase g;
        ObjectPtr root[1] = {g.make()};
        ObjectPtr shared[1] = {g.make()};
        g.link(root[0].get(), shared[0].get());
        g.link(shared[0].get(), root[0].get());
        g.refer(root[0].get(), root[0].get());
        Object* rootAt = root[0].get();
        discardGraph(root);
        EXPECT_EQ(g.left(), 2);
        EXPECT_EQ(g.referred(rootAt), rootAt);
        EXPECT_EQ(g.linked(rootAt), shared[0].get());
        releaseGraph(shared);
        EXPECT_EQ(g.leftAfterPass(), 0);
    }
    {
        SCOPED_TRACE("a cycle of half a million objects, without deep recursion");
        const std::int64_t before = liveObjectCount();
        auto node = std::make_shared<RecordType>(
            std::vector<RecordType::Member>{{"next", prim(kObjectRef)}});
        ObjectPtr head[1] = {newObject(node)};
        Object* last = head[0].get();
        for (int i = 0; i < 500000; ++i) {
            ObjectPtr next = newObject(node);
            assignObjectSlot(last->data(), next.get());
            last = next.get();
        }
        assignObjectSlot(last->data(), head[0].get());
        releaseGraph(head);
        EXPECT_EQ(liveObjectCount(), before);
    }
}

TEST(VmObjects, WholeGraphReleasesWithBarriersAndHeldHolders) {
    {
        SCOPED_TRACE("a barrier is not entered, and what it reaches stays");
        GraphCase g;
        ObjectPtr holder[1] = {g.make()};
        ObjectPtr a = g.make(), b = g.make(), held = g.make();
        g.link(holder[0].get(), a.get());
        g.link(a.get(), b.get());
        g.link(b.get(), a.get());
        g.refer(a.get(), held.get());
        // What the barrier reaches: a chain of ten.
        Object* last = held.get();
        for (int i = 0; i < 10; ++i) {
            ObjectPtr next = g.make();
            g.link(last, next.get());
            last = next.get();
        }
        a.reset();
        b.reset();
        // What the links left among the possible cycle roots is not walked with the holder.
        collectCycles();
        Object* barriers[] = {held.get()};
        GraphReleaseOptions options;
        options.barriers = barriers;
        releaseGraph(holder, options);
        EXPECT_EQ(objectsMetByLastWalkForTesting(), 3u);
        EXPECT_EQ(g.left(), 11);
        EXPECT_EQ(held->heldCount(), 1);
    }
    {
        SCOPED_TRACE("a discarded root that a record held outside reaches stays, and goes with a "
                     "pass once the record is let go");
        GraphCase g;
        ObjectPtr root[1] = {g.make()};
        ObjectPtr record = g.make();
        g.link(root[0].get(), record.get());
        g.link(record.get(), root[0].get());
        ElementRef component = g.f.member(record.get(), 1);
        Object* rootAt = root[0].get();
        Object* recordAt = record.get();
        record.reset();
        discardGraph(root);
        // The record holds the root: both stay as they were.
        EXPECT_EQ(g.left(), 2);
        EXPECT_EQ(g.linked(recordAt), rootAt);
        EXPECT_EQ(g.linked(rootAt), recordAt);
        component.clear();
        EXPECT_EQ(g.left(), 2);
        EXPECT_EQ(g.leftAfterPass(), 0);
    }
    {
        SCOPED_TRACE("a holder whose object stays keeps its count");
        GraphCase g;
        ObjectPtr holders[2] = {g.make(), g.make()};
        ObjectPtr outside = g.make();
        g.link(outside.get(), holders[0].get());
        g.link(holders[1].get(), holders[1].get());
        Object* kept = holders[0].get();
        GraphReleaseOptions options;
        options.keepHeldHolders = true;
        releaseGraph(holders, options);
        EXPECT_EQ(holders[0].get(), kept);
        EXPECT_EQ(kept->heldCount(), 2);
        EXPECT_FALSE(holders[1]);
        EXPECT_EQ(g.left(), 2);
    }
}

// A release that leaves an object that can hold references still counted makes it a possible
// cycle root, once, without a count of its own; a pass frees the cycles among them and forgets
// the rest. Passes run when asked, at the safe point after the possible roots reach the bound
// (which then follows the objects and reference slots, null ones too, that the pass found held,
// barriers not entered), and before an object is refused for the memory budget as far as the
// credit of the possible roots and refusals since the last pass pays for the walk.
TEST(VmObjects, PossibleCycleRootsArePassedOver) {
    if (cyclePassAtEverySafePoint()) {
        GTEST_SKIP() << "the bound and the budget's share are those of a pass at every safe point";
    }
    collectCycles();
    GraphCase g;
    const std::int64_t bytes = liveObjectBytes();
    std::vector<Object*> barriers;
    CycleBarriers heldForCertain([&](std::vector<Object*>& list) {
        list.insert(list.end(), barriers.begin(), barriers.end());
    });
    auto pair = [&] {
        ObjectPtr a = g.make(), b = g.make();
        g.link(a.get(), b.get());
        g.link(b.get(), a.get());
        return a;
    };
    pair();
    ObjectPtr outside = g.make();
    {
        ObjectPtr again = outside;
        ObjectPtr twice = outside;
    }
    EXPECT_TRUE(outside->isPossibleCycleRoot());
    EXPECT_EQ(outside->refCount(), 1);
    EXPECT_EQ(outside->heldCount(), 1);
    EXPECT_EQ(g.left(), 3);
    collectCycles();
    EXPECT_EQ(possibleCycleRootCount(), 0u);
    EXPECT_EQ(g.left(), 1);
    EXPECT_FALSE(outside->isPossibleCycleRoot());
    EXPECT_EQ(outside->refCount(), 1);
    // An object whose type holds no references never is one.
    ObjectPtr bytesOnly = newObject(std::make_shared<ArrayType>(prim(kInt8), 4));
    { ObjectPtr copy = bytesOnly; }
    EXPECT_FALSE(bytesOnly->isPossibleCycleRoot());
    EXPECT_EQ(possibleCycleRootCount(), 0u);

    // The bound: a pass of its own once it is reached. A chain of a thousand objects behind a
    // barrier costs the passes nothing; without the barrier the next bound follows what the
    // pass found held.
    ObjectPtr chain = g.make();
    for (int i = 0; i < 1000; ++i) {
        ObjectPtr next = g.make();
        g.link(next.get(), chain.get());
        chain = next;
    }
    collectCycles();
    auto intoChain = [&] {
        ObjectPtr a = pair();
        g.refer(a.get(), chain.get());
    };
    barriers = {chain.get()};
    for (std::size_t i = 0; i < kMinCyclePassBound; ++i) {
        intoChain();
        ASSERT_NE(possibleCycleRootCount(), 0u);
    }
    // Up to the bound that the pass over the chain left: a release only notes that a pass is
    // due, and the next safe point runs it.
    while (!*cyclePassDueFlag()) {
        intoChain();
        ASSERT_LE(possibleCycleRootCount(), cyclePassBound());
    }
    const std::size_t waiting = possibleCycleRootCount();
    EXPECT_EQ(waiting, cyclePassBound());
    intoChain();
    EXPECT_GT(possibleCycleRootCount(), waiting);
    collectCyclesIfDue();
    EXPECT_FALSE(*cyclePassDueFlag());
    // Left: the chain, whose count the pairs lowered as they went.
    EXPECT_EQ(possibleCycleRootCount(), 1u);
    EXPECT_TRUE(chain->isPossibleCycleRoot());
    EXPECT_EQ(cyclePassBound(), kMinCyclePassBound);
    collectCycles();
    // The chain, the object held outside and the bytes.
    EXPECT_EQ(g.left(), 1003);
    barriers.clear();
    { ObjectPtr copy = chain; }
    collectCycles();
    // A thousand and one objects and their two reference slots each, null or not.
    EXPECT_EQ(cyclePassBound(), 3003u);
    EXPECT_EQ(g.left(), 1003);
    // A wide object counts its reference slots.
    {
        auto wide = std::make_shared<ArrayType>(prim(kObjectRef), 3000);
        ObjectPtr array = newObject(wide);
        for (std::uint32_t i = 0; i < 3000; ++i) {
            assignObjectSlot(array->data() + wide->memberOffset(i), outside.get());
        }
        ObjectPtr copy = array;
        copy.reset();
        collectCycles();
        // The array, its slots, and the object they all name with its own two.
        EXPECT_EQ(cyclePassBound(), 1u + 3000u + 1u + 2u);
    }
    collectCycles();

    // A new object that does not fit beside what the possible roots keep runs a pass first,
    // paid from the credit of the possible roots and refusals since the last pass: a pair that
    // holds 3 MiB of bytes is a short walk, and goes at the first refusal.
    const TypePtr int8 = prim(kInt8);
    const TypePtr bytesType = std::make_shared<ArrayType>(int8, 3 << 20);
    auto pairHoldingBytes = [&] {
        ObjectPtr a = pair();
        ObjectPtr fill = newObject(bytesType);
        assignRefSlot(g.f.member(a.get(), 5).elementRefSlot(), {fill.get(), 0, int8.get()});
    };
    pairHoldingBytes();
    ObjectPtr second = newObject(bytesType);
    EXPECT_NE(possibleCycleRootCount(), 0u);
    ObjectPtr third;
    EXPECT_NO_THROW(third = newObject(bytesType));
    EXPECT_EQ(possibleCycleRootCount(), 0u);
    EXPECT_THROW(newObject(bytesType), VMException);
    third.reset();
    // Beside a possible root that reaches the chain, a walk the credit does not pay for, the
    // pair still goes at the first refusal: the chain's walk stops short, and the chain waits.
    { ObjectPtr copy = chain; }
    pairHoldingBytes();
    EXPECT_NO_THROW(third = newObject(bytesType));
    EXPECT_TRUE(chain->isPossibleCycleRoot());
    third.reset();
    collectCycles();
    // Where nothing can be freed, the refusals that follow pay for the chain's walk bit by bit:
    // it waits, as it was, until the credit covers it, and then a pass walks it all.
    ObjectPtr fourth = newObject(bytesType);
    { ObjectPtr copy = chain; }
    std::size_t refusals = 0;
    const std::int64_t live = g.left();
    while (chain->isPossibleCycleRoot()) {
        ASSERT_LT(refusals, 3003 * 2 / kRefusalCredit + 2) << "the chain's pass never came";
        EXPECT_THROW(newObject(bytesType), VMException);
        EXPECT_EQ(g.left(), live);
        ++refusals;
    }
    EXPECT_GT(refusals, 1u);
    // The chain, the object held outside, the bytes and the two arrays of bytes.
    EXPECT_EQ(g.left(), 1005);
    EXPECT_EQ(chain->refCount(), 1);
    fourth.reset();
    second.reset();
    third.reset();
    chain.reset();
    outside.reset();
    bytesOnly.reset();
    collectCycles();
    EXPECT_EQ(g.left(), 0);
    EXPECT_EQ(liveObjectBytes(), bytes);
}

// A pass at a refusal whose walk from one possible root stops short forgets what that walk met,
// the counts it found on objects that other roots' walks had met included: a ring that the
// stopped walk reaches stays, whole, with everything else.
TEST(VmObjects, APassAtARefusalThatStopsShortLeavesWhatItMetAsItWas) {
    if (cyclePassAtEverySafePoint()) {
        GTEST_SKIP() << "a pass at every refusal is not paid from a credit";
    }
    collectCycles();
    GraphCase g;
    // A ring of two, cut loose from everything but the head below.
    ObjectPtr a1 = g.make(), a2 = g.make();
    g.link(a1.get(), a2.get());
    g.link(a2.get(), a1.get());
    // The head of a long chain that something outside holds, linked to the ring.
    ObjectPtr keep = g.make();
    Object* head = keep.get();
    g.link(head, a1.get());
    Object* last = head;
    for (int i = 0; i < 2000; ++i) {
        ObjectPtr next = g.make();
        g.refer(last, next.get());
        last = next.get();
    }
    collectCycles();
    Object* ring[] = {a1.get(), a2.get()};
    a1.reset();
    a2.reset();
    { ObjectPtr read = keep; }
    ASSERT_TRUE(ring[0]->isPossibleCycleRoot());
    ASSERT_TRUE(head->isPossibleCycleRoot());
    // The budget full but for a few bytes.
    const std::int64_t room = 8;
    ObjectPtr fill = newObject(std::make_shared<ArrayType>(
        prim(kInt8), static_cast<std::int32_t>(kMaxLiveObjectBytes - liveObjectBytes() - room)));
    const std::int64_t live = g.left();
    EXPECT_THROW(newObject(std::make_shared<ArrayType>(prim(kInt8), 2 * room)), VMException);
    // The ring's walk fitted, the chain's did not: the ring stays, as the chain holds it.
    EXPECT_TRUE(head->isPossibleCycleRoot());
    EXPECT_FALSE(ring[0]->isPossibleCycleRoot());
    EXPECT_EQ(g.left(), live);
    EXPECT_EQ(g.linked(head), ring[0]);
    EXPECT_EQ(g.linked(ring[0]), ring[1]);
    EXPECT_EQ(g.linked(ring[1]), ring[0]);
    EXPECT_EQ(ring[0]->heldCount(), 2);
    fill.reset();
    keep.reset();
    EXPECT_EQ(g.leftAfterPass(), 0);
}

// Leaves a ring of two among the possible cycle roots of this thread, after its collector and
// then its release queue have been made (a pass at the thread's end frees through the queue).
void leaveACycleAmongThePossibleRoots() {
    auto node =
        std::make_shared<RecordType>(std::vector<RecordType::Member>{{"next", prim(kObjectRef)}});
    ObjectPtr freed = newObject(node);
    {
        ObjectPtr a = newObject(node), b = newObject(node);
        assignObjectSlot(a->data(), b.get());
        assignObjectSlot(b->data(), a.get());
    }
    // Freed after the ring was noted (and made no allocation since, which would be a safe point
    // in the mode with a pass at every safe point).
    freed.reset();
}

// A thread that ends, and a process that ends, with a garbage cycle among the possible roots:
// the collector's last passes free it through a release queue that is still there.
TEST(VmObjects, CyclesLeftAtTheEndOfAThreadOrTheProcessGo) {
    const std::int64_t before = liveObjectCount();
    std::thread([] {
        leaveACycleAmongThePossibleRoots();
        EXPECT_NE(possibleCycleRootCount(), 0u);
    }).join();
    EXPECT_EQ(liveObjectCount(), before);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        leaveACycleAmongThePossibleRoots();
        // The program's end: the main thread's collector goes with its thread-locals.
        std::exit(possibleCycleRootCount() != 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(VmObjects, StringsAsArrays) {
    kelp::ScopedAcpForTesting acp(932);
    StringContext context{0, prim(kInt8), prim(kInt16), prim(kInt32)};
    Fixture f;
    ObjectPtr holder = newObject(f.record);
    ElementRef o = f.member(holder.get(), 4);

    o.setString("", context);
    Object* empty = loadObjectPointer(o.elementObjectSlot());
    ASSERT_NE(empty, nullptr); // an empty text is a zero-length array, not null
    EXPECT_EQ(static_cast<const ArrayType*>(empty->type().get())->count(), 0);

    o.setString("abc", context);
    Object* bytes = loadObjectPointer(o.elementObjectSlot());
    EXPECT_EQ(byteArrayToString(bytes), "abc");
    EXPECT_EQ(int16ArrayToString(bytes), "");
    EXPECT_EQ(byteArrayRange(bytes).size(), 3u);
    EXPECT_TRUE(int32ArrayRange(bytes).empty());

    context.codePage = 1200;
    o.setString("ab", context);
    Object* wide = loadObjectPointer(o.elementObjectSlot());
    EXPECT_EQ(static_cast<const ArrayType*>(wide->type().get())->count(), 2);
    EXPECT_EQ(int16ArrayToString(wide), std::string("a\0b\0", 4));
    EXPECT_EQ(byteArrayToString(wide), "");

    context.codePage = 12000;
    o.setString("a", context);
    Object* utf32 = loadObjectPointer(o.elementObjectSlot());
    EXPECT_EQ(int32ArrayToString(utf32), std::string("a\0\0\0", 4));

    // A string store into a number variable changes nothing.
    ElementRef i = f.member(holder.get(), 1);
    i.setString("zz", context);
    EXPECT_EQ(loadValue<std::int32_t>(i.elementInt32()), 0);

    ObjectPtr array16 = newObject(makeArrayType(prim(kInt16), 2));
    copyToInt16Array(array16.get(), std::string("\x01\x02\x03\x04\x05\x06", 6));
    EXPECT_EQ(int16ArrayToString(array16.get()), std::string("\x01\x02\x03\x04", 4));
    ObjectPtr array32 = newObject(makeArrayType(prim(kInt32), 2));
    copyToInt32Array(array32.get(), std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(int32ArrayToString(array32.get()), std::string("\x01\x02\x03\x04\0\0\0\0", 8));
}

} // namespace
