#include "fixtures/objectgraphseeds.h"
#include "fixtures/qel5writer.h"
#include "platform/text/acpoverride.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/typemanager.h"
#include "scenario/vm/vmexception.h"
#include "scenario/vmobjects.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace drovm;
using nov::VariableManager;

TypeDesc p(std::uint8_t id) {
    return TypeDesc::primitive(id);
}

// Game {s objref, a objref, b objref, n i32, arr array 3 of i32}, Sys {count i32},
// Frame {x i32, y double}, Node {v i32, other objref}, then the extra types.
Qel5Writer scenario(const std::vector<std::pair<std::string, TypeDesc>>& extra = {}) {
    std::vector<std::pair<std::string, TypeDesc>> types = {
        {"Game", TypeDesc::record({{"s", p(kObjectRef)},
                                   {"a", p(kObjectRef)},
                                   {"b", p(kObjectRef)},
                                   {"n", p(kInt32)},
                                   {"arr", TypeDesc::array(3, p(kInt32))}})},
        {"Sys", TypeDesc::record({{"count", p(kInt32)}})},
        {"Frame", TypeDesc::record({{"x", p(kInt32)}, {"y", p(kDouble)}})},
        {"Node", TypeDesc::record({{"v", p(kInt32)}, {"other", p(kObjectRef)}})}};
    types.insert(types.end(), extra.begin(), extra.end());
    return Qel5Writer().charChunk(0, 0, 0).dtde(types).vari(0, 1);
}

class VariableManagerTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = scenario().ends().writeFile(dir_.file("v.qel5"));
        ASSERT_TRUE(reader_->read(path_));
        vm_ = std::make_unique<VariableManager>(reader_);
    }

    // A reference to the named member of a record object.
    ElementRef memberOf(Object* object, const std::string& name) {
        const auto& type = static_cast<const RecordType&>(*object->type());
        std::uint32_t index = type.findMember(name);
        ElementRef ref;
        ref.reset(object, static_cast<std::int32_t>(type.memberOffset(index)),
                  type.memberType(index).get());
        return ref;
    }
    ElementRef tracked(Object* object, const std::string& name) {
        ElementRef plain = memberOf(object, name);
        return vm_->trackReference(object, plain.offset(), plain.type());
    }
    std::int32_t intOf(Object* object, const std::string& name) {
        return loadValue<std::int32_t>(memberOf(object, name).elementInt32());
    }
    Object* objectOf(Object* object, const std::string& name) {
        return loadObjectPointer(memberOf(object, name).elementObjectSlot());
    }

    std::string save(nov::ContextHolder& holder) {
        kelp::io::ByteArrayOutputStream out;
        holder.save(out);
        return std::string(out.view());
    }

    quaven::test::LogCapture log_;
    kelp::ScopedAcpForTesting acp_{932};
    quaven::test::ScratchDir dir_;
    std::string path_;
    std::shared_ptr<nov::QelReader> reader_ = std::make_shared<nov::QelReader>();
    std::unique_ptr<VariableManager> vm_;
};

TEST_F(VariableManagerTest, StartsFromZeroedRoots) {
    ASSERT_NE(vm_->gameRoot(), nullptr);
    ASSERT_NE(vm_->systemRoot(), nullptr);
    EXPECT_EQ(vm_->gameRoot()->type(), vm_->typeManager()->typeByName("Game"));
    EXPECT_EQ(vm_->systemRoot()->type(), vm_->typeManager()->typeByName("Sys"));
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 0);
    EXPECT_EQ(vm_->topFrame(), nullptr);
    EXPECT_EQ(vm_->frameSerialCounter(), 1u);
}

TEST_F(VariableManagerTest, GameRecordRoundTrip) {
    // A reference taken before the game was reset is no longer tracked.
    ElementRef stale = tracked(vm_->gameRoot(), "n");
    vm_->resetGameVariables();

    Object* root = vm_->gameRoot();
    memberOf(root, "n").setInt(42);
    memberOf(root, "s").setString("\x83\x65xt", vm_->stringContext());
    // Two nodes referring to each other.
    const TypePtr& node = vm_->typeManager()->typeByName("Node");
    ObjectPtr c = newObject(node);
    ObjectPtr d = newObject(node);
    memberOf(c.get(), "v").setInt(1);
    assignObjectSlot(memberOf(c.get(), "other").elementObjectSlot(), d.get());
    assignObjectSlot(memberOf(d.get(), "other").elementObjectSlot(), c.get());
    assignObjectSlot(memberOf(root, "a").elementObjectSlot(), c.get());
    // Three frames.
    vm_->pushAutoFrame(2);
    vm_->pushAutoFrame(2);
    vm_->pushAutoFrame(2);
    memberOf(vm_->frames()[1].object.get(), "x").setInt(11);
    // References that a component holds.
    ElementRef toN = tracked(root, "n");
    ElementRef toX = tracked(vm_->frames()[1].object.get(), "x");
    ElementRef toArr = tracked(root, "arr");
    toArr.selectArrayElement(2);
    toArr.setInt(-9);
    ElementRef empty;
    std::uint64_t serialTop = vm_->frames()[2].serial;

    kelp::io::ByteArrayOutputStream out;
    vm_->gameContextHolder().save(out);
    // A component's record that follows "VarG".
    for (const ElementRef* ref : {&toX, &toN, &stale, &empty, &toArr}) {
        vm_->writeTrackedReference(*ref, out);
    }
    std::string saved(out.view());

    ASSERT_TRUE(vm_->gameContextHolder().reset());
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 0);
    kelp::io::MemoryInputStream in(saved.data(), saved.size());
    ASSERT_TRUE(vm_->gameContextHolder().load(in));
    root = vm_->gameRoot();
    EXPECT_EQ(intOf(root, "n"), 42);
    EXPECT_EQ(VariableManager::objectToAcpString(objectOf(root, "s"), 0), "\x83\x65xt");
    Object* ra = objectOf(root, "a");
    ASSERT_NE(ra, nullptr);
    Object* rb = objectOf(ra, "other");
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(objectOf(rb, "other"), ra);
    EXPECT_EQ(intOf(ra, "v"), 1);
    ASSERT_EQ(vm_->frames().size(), 3u);
    EXPECT_EQ(vm_->frames()[0].serial, 1u);
    EXPECT_EQ(vm_->frames()[2].serial, serialTop);
    EXPECT_EQ(vm_->frameSerialCounter(), serialTop + 1);
    EXPECT_EQ(intOf(vm_->frames()[1].object.get(), "x"), 11);

    // The component claims its references: the same variables, and each only once.
    ElementRef x = vm_->readTrackedReference(in);
    ElementRef n = vm_->readTrackedReference(in);
    ElementRef wasStale = vm_->readTrackedReference(in);
    ElementRef wasEmpty = vm_->readTrackedReference(in);
    ElementRef arr = vm_->readTrackedReference(in);
    EXPECT_EQ(x.object(), vm_->frames()[1].object.get());
    EXPECT_EQ(loadValue<std::int32_t>(x.elementInt32()), 11);
    EXPECT_EQ(n.object(), root);
    n.setInt(43);
    EXPECT_EQ(intOf(root, "n"), 43);
    EXPECT_EQ(loadValue<std::int32_t>(arr.elementInt32()), -9);
    EXPECT_TRUE(wasStale.empty());
    EXPECT_TRUE(wasEmpty.empty());
    // Claimed references are tracked again.
    EXPECT_EQ(vm_->trackedRing().next(), &x);

    std::string again = u8(0) + u32(1);
    kelp::io::MemoryInputStream second(again.data(), again.size());
    EXPECT_TRUE(vm_->readTrackedReference(second).empty());
    std::string beyond = u8(0) + u32(3);
    kelp::io::MemoryInputStream third(beyond.data(), beyond.size());
    EXPECT_THROW(vm_->readTrackedReference(third), kelp::io::IOFormatException);

    // A save drops the references nobody claimed.
    save(vm_->gameContextHolder());
    std::string first = u8(0) + u32(0);
    kelp::io::MemoryInputStream fourth(first.data(), first.size());
    EXPECT_THROW(vm_->readTrackedReference(fourth), kelp::io::IOFormatException);

    ObjectPtr holdA(ra), holdB(rb);
    quaven::test::cutReferences({c.get(), d.get(), holdA.get(), holdB.get()});
}

TEST_F(VariableManagerTest, ChangedTypesKeepTheValues) {
    memberOf(vm_->gameRoot(), "n").setInt(5);
    ElementRef arr = memberOf(vm_->gameRoot(), "arr");
    arr.selectArrayElement(1);
    arr.setInt(6);
    memberOf(vm_->systemRoot(), "count").setInt(3);
    std::string game = save(vm_->gameContextHolder());
    std::string system = save(vm_->systemContextHolder());

    // The recompiled scenario adds members, reorders them and lengthens the array.
    Qel5Writer()
        .charChunk(0, 0, 0)
        .dtde({{"Game", TypeDesc::record({{"added", p(kInt64)},
                                          {"arr", TypeDesc::array(5, p(kInt64))},
                                          {"n", p(kInt32)},
                                          {"s", p(kObjectRef)},
                                          {"a", p(kObjectRef)},
                                          {"b", p(kObjectRef)}})},
               {"Sys", TypeDesc::record({{"first", p(kInt8)}, {"count", p(kInt32)}})}})
        .vari(0, 1)
        .ends()
        .writeFile(path_);
    ASSERT_TRUE(reader_->reload());
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 0); // a reload resets every variable
    EXPECT_EQ(intOf(vm_->systemRoot(), "count"), 0);

    kelp::io::MemoryInputStream gameIn(game.data(), game.size());
    ASSERT_TRUE(vm_->gameContextHolder().load(gameIn));
    kelp::io::MemoryInputStream systemIn(system.data(), system.size());
    ASSERT_TRUE(vm_->systemContextHolder().load(systemIn));
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 5);
    ElementRef newArr = memberOf(vm_->gameRoot(), "arr");
    newArr.selectArrayElement(1);
    EXPECT_EQ(loadValue<std::int64_t>(newArr.elementInt64()), 6);
    EXPECT_EQ(intOf(vm_->systemRoot(), "count"), 3);
}

TEST_F(VariableManagerTest, RecordsOfferedToTheWrongHolder) {
    std::string system = save(vm_->systemContextHolder()) + "tail";
    kelp::io::MemoryInputStream in(system.data(), system.size());
    EXPECT_FALSE(vm_->gameContextHolder().load(in));
    EXPECT_EQ(in.remainingSize(), system.size() - 4);
    std::string game = save(vm_->gameContextHolder());
    kelp::io::MemoryInputStream gameIn(game.data(), game.size());
    EXPECT_FALSE(vm_->systemContextHolder().load(gameIn));
    std::string shortTag = "Va";
    kelp::io::MemoryInputStream shortIn(shortTag.data(), shortTag.size());
    EXPECT_THROW(vm_->gameContextHolder().load(shortIn), kelp::io::IOFormatException);
}

TEST_F(VariableManagerTest, FailedLoadLeavesTheGameAsItWas) {
    memberOf(vm_->gameRoot(), "n").setInt(7);
    vm_->pushAutoFrame(2);
    ElementRef held = tracked(vm_->gameRoot(), "n");
    std::string saved = save(vm_->gameContextHolder());
    memberOf(vm_->gameRoot(), "n").setInt(8);
    Object* root = vm_->gameRoot();

    for (std::size_t n = 4; n < saved.size(); ++n) {
        std::string cut = saved.substr(0, n);
        kelp::io::MemoryInputStream in(cut.data(), cut.size());
        EXPECT_THROW(vm_->gameContextHolder().load(in), kelp::io::IOException) << n;
        EXPECT_EQ(vm_->gameRoot(), root);
        EXPECT_EQ(vm_->frames().size(), 1u);
        EXPECT_EQ(intOf(root, "n"), 8);
    }
    // A scenario that no longer has the saved types: the load fails the same way.
    TypeManager empty;
    Qel5Writer()
        .dtde({{"Game", TypeDesc::record()}, {"Sys", TypeDesc::record()}})
        .vari(0, 1)
        .ends()
        .writeFile(path_);
    ASSERT_TRUE(reader_->reload());
    root = vm_->gameRoot();
    kelp::io::MemoryInputStream in(saved.data(), saved.size());
    EXPECT_THROW(vm_->gameContextHolder().load(in), kelp::io::IOException);
    EXPECT_EQ(vm_->gameRoot(), root);
}

// Variables that refer to each other (the root to itself and to one of its members, two nodes
// to each other, a frame to itself) go when a reset, a load or a pop replaces them, even while
// a component still holds a reference into the old root.
TEST_F(VariableManagerTest, ReplacedVariablesGoWithTheirCycles) {
    const std::int64_t objects = liveObjectCount();
    const std::int64_t bytes = liveObjectBytes();
    const TypePtr& node = vm_->typeManager()->typeByName("Node");
    auto fill = [&] {
        Object* root = vm_->gameRoot();
        memberOf(root, "n").setInt(5);
        assignObjectSlot(memberOf(root, "b").elementObjectSlot(), root);
        ObjectPtr c = newObject(node);
        ObjectPtr d = newObject(node);
        assignObjectSlot(memberOf(c.get(), "other").elementObjectSlot(), d.get());
        assignObjectSlot(memberOf(d.get(), "other").elementObjectSlot(), c.get());
        assignObjectSlot(memberOf(root, "a").elementObjectSlot(), c.get());
    };
    fill();
    const std::int64_t gameObjects = liveObjectCount() - objects;
    const std::int64_t gameBytes = liveObjectBytes() - bytes;
    ASSERT_EQ(gameObjects, 2);
    std::string saved = save(vm_->gameContextHolder());
    {
        // A component's reference taken before the reset: the old root stays for it, whole,
        // with what it held.
        Object* old = vm_->gameRoot();
        ElementRef leftover = tracked(old, "n");
        vm_->resetGameVariables();
        EXPECT_EQ(liveObjectCount(), objects + 1 + gameObjects);
        EXPECT_EQ(loadValue<std::int32_t>(leftover.elementInt32()), 5);
        EXPECT_EQ(objectOf(old, "b"), old);
        ASSERT_NE(objectOf(old, "a"), nullptr);
        EXPECT_EQ(objectOf(objectOf(objectOf(old, "a"), "other"), "other"), objectOf(old, "a"));
    }
    // Once it lets go, the old root and its ring are cycles: they go with the next pass.
    collectCycles();
    EXPECT_EQ(liveObjectCount(), objects);
    for (int round = 0; round < 50; ++round) {
        kelp::io::MemoryInputStream in(saved.data(), saved.size());
        ASSERT_TRUE(vm_->gameContextHolder().reset());
        ASSERT_TRUE(vm_->gameContextHolder().load(in));
        ASSERT_EQ(liveObjectCount(), objects + gameObjects) << round;
        ASSERT_EQ(liveObjectBytes(), bytes + gameBytes) << round;
    }
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 5);
    EXPECT_EQ(objectOf(vm_->gameRoot(), "b"), vm_->gameRoot());
    // A load straight over a game in progress replaces its root the same way.
    vm_->resetGameVariables();
    fill();
    kelp::io::MemoryInputStream in(saved.data(), saved.size());
    ASSERT_TRUE(vm_->gameContextHolder().load(in));
    EXPECT_EQ(liveObjectCount(), objects + gameObjects);

    // A frame that holds itself goes with the pass after it is popped.
    ObjectPtr frame = newObject(node);
    assignObjectSlot(memberOf(frame.get(), "other").elementObjectSlot(), frame.get());
    vm_->pushAutoFrameObject(frame.get());
    frame.reset();
    EXPECT_TRUE(vm_->popAutoFrame());
    // (The pop is a safe point: with a pass at every one, the frame is gone already.)
    EXPECT_EQ(liveObjectCount(), objects + gameObjects + (cyclePassAtEverySafePoint() ? 0 : 1));
    collectCycles();
    EXPECT_EQ(liveObjectCount(), objects + gameObjects);
    vm_->resetGameVariables();
    EXPECT_EQ(liveObjectCount(), objects);
}

// A game whose variables fill the memory budget to within less than the size of its root resets,
// and loads a save of itself; a record that passes the budget fails to load and leaves the
// variables as they were.
TEST_F(VariableManagerTest, ResetsAndLoadsNearTheMemoryBudget) {
    const std::int64_t rootBytes = vm_->gameRoot()->dataSize();
    const std::int64_t fill = kMaxLiveObjectBytes - liveObjectBytes() - rootBytes / 2;
    {
        ObjectPtr big = newObject(
            makeArrayType(std::make_shared<PrimitiveType>(kInt8), static_cast<std::int32_t>(fill)));
        big->data()[fill - 1] = 9;
        assignObjectSlot(memberOf(vm_->gameRoot(), "s").elementObjectSlot(), big.get());
    }
    memberOf(vm_->gameRoot(), "n").setInt(3);
    const std::int64_t full = liveObjectBytes();
    ASSERT_LT(kMaxLiveObjectBytes - full, rootBytes);
    std::string saved = save(vm_->gameContextHolder());

    ASSERT_TRUE(vm_->gameContextHolder().reset());
    kelp::io::MemoryInputStream in(saved.data(), saved.size());
    ASSERT_TRUE(vm_->gameContextHolder().load(in));
    EXPECT_EQ(liveObjectBytes(), full);
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 3);
    ASSERT_NE(objectOf(vm_->gameRoot(), "s"), nullptr);
    EXPECT_EQ(objectOf(vm_->gameRoot(), "s")->data()[fill - 1], 9);

    const std::string beyond =
        gameVariablesWithArray("Game", "s", static_cast<std::uint32_t>(kMaxLiveObjectBytes + 1));
    Object* root = vm_->gameRoot();
    kelp::io::MemoryInputStream over(beyond.data(), beyond.size());
    EXPECT_THROW(vm_->gameContextHolder().load(over), kelp::io::IOException);
    EXPECT_EQ(vm_->gameRoot(), root);
    EXPECT_EQ(intOf(root, "n"), 3);
    EXPECT_EQ(liveObjectBytes(), full);

    // After a reset the blank root is put back.
    ASSERT_TRUE(vm_->gameContextHolder().reset());
    const std::int64_t blank = liveObjectBytes();
    kelp::io::MemoryInputStream overAgain(beyond.data(), beyond.size());
    EXPECT_THROW(vm_->gameContextHolder().load(overAgain), kelp::io::IOException);
    ASSERT_NE(vm_->gameRoot(), nullptr);
    EXPECT_EQ(vm_->gameRoot()->type(), vm_->typeManager()->typeByName("Game"));
    EXPECT_EQ(liveObjectBytes(), blank);
    // The same record with a small array loads.
    const std::string small = gameVariablesWithArray("Game", "s", 16);
    kelp::io::MemoryInputStream smallIn(small.data(), small.size());
    ASSERT_TRUE(vm_->gameContextHolder().load(smallIn));
    EXPECT_EQ(byteArrayToString(objectOf(vm_->gameRoot(), "s")), std::string(16, '\x01'));
}

// Leaving a frame frees what only it held, cycles included, and leaves what the manager holds
// alone: a subroutine's frame whose parameter refers to a game variable, and whose local holds
// nodes that refer to each other, goes with its nodes and the game's chain of nodes stays. The
// frame goes with the pop; the cycles it leaves go with the next pass, however many objects of
// its own it held, and the pass does not walk the game's chain.
TEST_F(VariableManagerTest, LeavingAFrameFreesWhatOnlyItHeld) {
    // A manager of its own, whose scenario has the subroutine's frame type
    // Call {param elemref, local objref} (type 4).
    auto reader = std::make_shared<nov::QelReader>();
    ASSERT_TRUE(reader->read(scenario({{"Call", TypeDesc::record({{"param", p(kElementRef)},
                                                                  {"local", p(kObjectRef)}})}})
                                 .ends()
                                 .writeFile(dir_.file("call.qel5"))));
    const std::int64_t objects = liveObjectCount();
    auto vm = std::make_unique<VariableManager>(reader);
    const std::int64_t roots = liveObjectCount() - objects;
    const TypePtr& node = vm->typeManager()->typeByName("Node");
    auto chain = [&](int length, bool ring) {
        ObjectPtr first = newObject(node);
        Object* last = first.get();
        for (int i = 1; i < length; ++i) {
            ObjectPtr next = newObject(node);
            assignObjectSlot(memberOf(last, "other").elementObjectSlot(), next.get());
            last = next.get();
        }
        if (ring) {
            assignObjectSlot(memberOf(last, "other").elementObjectSlot(), first.get());
        }
        return first;
    };
    assignObjectSlot(memberOf(vm->gameRoot(), "a").elementObjectSlot(), chain(1000, false).get());
    const std::uint32_t call = 4;
    auto enter = [&](int privateObjects) {
        vm->pushAutoFrame(call);
        Object* frame = vm->topFrame();
        assignRefSlot(memberOf(frame, "param").elementRefSlot(),
                      memberOf(vm->gameRoot(), "n").value());
        assignObjectSlot(memberOf(frame, "local").elementObjectSlot(),
                         chain(privateObjects, true).get());
    };
    collectCycles();
    for (int own : {2, 64, 5000}) {
        SCOPED_TRACE(own);
        enter(own);
        EXPECT_EQ(liveObjectCount(), objects + roots + 1000 + 1 + own);
        ASSERT_TRUE(vm->popAutoFrame());
        collectCycles();
        EXPECT_EQ(liveObjectCount(), objects + roots + 1000);
        // The chain stays behind the game root: the pass found only the ring's possible roots.
        if (!cyclePassAtEverySafePoint()) {
            EXPECT_EQ(cyclePassBound(), kMinCyclePassBound);
        }
    }
    // A frame that nothing else holds goes with the pop itself, with what only it held.
    const std::int64_t before = liveObjectCount();
    vm->pushAutoFrame(call);
    Object* frame = vm->topFrame();
    const auto& frameType = static_cast<const RecordType&>(*frame->type());
    assignObjectSlot(frame->data() + frameType.memberOffset(1),
                     newObject(makeArrayType(std::make_shared<PrimitiveType>(kInt8), 4)).get());
    ASSERT_TRUE(vm->popAutoFrame());
    EXPECT_EQ(liveObjectCount(), before);
    vm.reset();
    EXPECT_EQ(liveObjectCount(), objects);
}

// A reset near the memory budget, as the save data resets its holders: reset on each, then
// afterReset on each. The game's root refers to a record that refers back to it, and an array
// fills the budget to within less than the size of a root, so that no new root fits beside the
// old state. The old state is held by nothing else, by a component that lets go when it is
// reset after the variables (its reference into the record), or by a reference that nothing lets
// go. The new root is made once the other holders have given the old state back; when even then
// it does not fit, the reset fails and the game keeps a usable root: the old one. Asked before
// any holder is reset (as a restart asks), the variables know which reset will fit: the tracked
// references go with their holders' resets, a reference that nothing tracks stays.
TEST_F(VariableManagerTest, ResetNearTheMemoryBudget) {
    enum class Holder { Nothing, ComponentResetAfter, NothingLetsGo };
    struct Case {
        const char* what;
        Holder holder;
        bool resets;
    };
    const Case cases[] = {
        {"nothing else holds the old state", Holder::Nothing, true},
        {"a component reset after the variables holds it", Holder::ComponentResetAfter, true},
        {"a reference that nothing lets go holds it", Holder::NothingLetsGo, false},
    };
    const TypePtr& node = vm_->typeManager()->typeByName("Node");
    const std::int64_t objects = liveObjectCount();
    const std::int64_t bytes = liveObjectBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object* root = vm_->gameRoot();
        const std::int64_t rootBytes = root->dataSize();
        ElementRef component;
        {
            ObjectPtr record = newObject(node);
            assignObjectSlot(memberOf(record.get(), "other").elementObjectSlot(), root);
            assignObjectSlot(memberOf(root, "a").elementObjectSlot(), record.get());
            if (c.holder == Holder::ComponentResetAfter) {
                component = tracked(record.get(), "v");
            } else if (c.holder == Holder::NothingLetsGo) {
                component = memberOf(record.get(), "v");
            }
            const std::int64_t fill = kMaxLiveObjectBytes - liveObjectBytes() - rootBytes / 2;
            ObjectPtr big = newObject(makeArrayType(std::make_shared<PrimitiveType>(kInt8),
                                                    static_cast<std::int32_t>(fill)));
            assignObjectSlot(memberOf(root, "s").elementObjectSlot(), big.get());
        }
        memberOf(root, "n").setInt(3);
        ASSERT_LT(kMaxLiveObjectBytes - liveObjectBytes(), rootBytes);
        const std::int64_t full = liveObjectBytes();
        EXPECT_EQ(vm_->gameContextHolder().canReset(), c.resets);
        EXPECT_EQ(liveObjectBytes(), full);
        EXPECT_EQ(intOf(root, "n"), 3);

        ASSERT_TRUE(vm_->gameContextHolder().reset());
        if (c.holder == Holder::ComponentResetAfter) {
            component.clear();
        }
        EXPECT_EQ(vm_->gameContextHolder().afterReset(), c.resets);
        ASSERT_NE(vm_->gameRoot(), nullptr);
        if (c.resets) {
            EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 0);
            EXPECT_EQ(objectOf(vm_->gameRoot(), "s"), nullptr);
            EXPECT_EQ(liveObjectCount(), objects);
            EXPECT_EQ(liveObjectBytes(), bytes);
        } else {
            // The old root, whole, with what it held: every variable still reads and writes.
            EXPECT_EQ(vm_->gameRoot(), root);
            EXPECT_EQ(intOf(root, "n"), 3);
            EXPECT_NE(objectOf(root, "s"), nullptr);
            memberOf(root, "n").setInt(4);
            EXPECT_EQ(intOf(root, "n"), 4);
        }
        component.clear();
        ASSERT_TRUE(vm_->resetGameVariables());
        EXPECT_EQ(liveObjectCount(), objects);
        EXPECT_EQ(liveObjectBytes(), bytes);
    }
}

// Rings of two objects that stores cut loose, a million of them, never fill the memory budget:
// the passes free them as they go, what waits for the next pass stays within one pass bound,
// and a reset leaves nothing of them.
TEST_F(VariableManagerTest, RingsCutLooseByStoresGo) {
    const TypePtr& node = vm_->typeManager()->typeByName("Node");
    const std::int64_t objects = liveObjectCount();
    const std::int64_t bytes = liveObjectBytes();
    Object* root = vm_->gameRoot();
    std::uint8_t* slot = memberOf(root, "a").elementObjectSlot();
    const std::int64_t otherAt =
        static_cast<const RecordType&>(*node).memberOffset(1);
    for (int i = 0; i < 1000000; ++i) {
        ObjectPtr c = newObject(node);
        ObjectPtr d = newObject(node);
        assignObjectSlot(c->data() + otherAt, d.get());
        assignObjectSlot(d->data() + otherAt, c.get());
        assignObjectSlot(slot, c.get());
        // The safe point that the machine's next instruction would be.
        collectCyclesIfDue();
    }
    assignObjectSlot(slot, nullptr);
    const std::int64_t ringBytes = 2 * node->size();
    EXPECT_LE(liveObjectBytes() - bytes,
              static_cast<std::int64_t>(cyclePassBound() + 1) * ringBytes);
    EXPECT_TRUE(vm_->resetGameVariables());
    EXPECT_EQ(liveObjectCount(), objects);
    EXPECT_EQ(liveObjectBytes(), bytes);
}

// A reference kept outside the variables (an event result) into a frame that is popped keeps
// the frame and what it reaches, cycles included, for as long as it holds on; once it lets go,
// the next pass frees them.
TEST_F(VariableManagerTest, WhatAReferenceKeptOfAPoppedFrameGoesOnceItLetsGo) {
    auto reader = std::make_shared<nov::QelReader>();
    ASSERT_TRUE(reader->read(
        scenario({{"Locals", TypeDesc::record({{"x", p(kObjectRef)},
                                                 {"y", p(kObjectRef)},
                                                 {"r", p(kElementRef)},
                                                 {"n", p(kInt32)}})}})
            .ends()
            .writeFile(dir_.file("locals.qel5"))));
    const std::int64_t objects = liveObjectCount();
    auto vm = std::make_unique<VariableManager>(reader);
    const std::int64_t roots = liveObjectCount() - objects;
    const TypePtr& node = vm->typeManager()->typeByName("Node");
    std::vector<ElementRef> results;
    for (int call = 0; call < 1000; ++call) {
        vm->pushAutoFrame(4);
        Object* frame = vm->topFrame();
        {
            // A pair of locals that refer to each other, and a local reference to the second.
            ObjectPtr x = newObject(node);
            ObjectPtr y = newObject(node);
            assignObjectSlot(memberOf(x.get(), "other").elementObjectSlot(), y.get());
            assignObjectSlot(memberOf(y.get(), "other").elementObjectSlot(), x.get());
            assignObjectSlot(memberOf(frame, "x").elementObjectSlot(), x.get());
            assignObjectSlot(memberOf(frame, "y").elementObjectSlot(), y.get());
            assignRefSlot(memberOf(frame, "r").elementRefSlot(), memberOf(y.get(), "v").value());
        }
        results.push_back(memberOf(frame, "n"));
        ASSERT_TRUE(vm->popAutoFrame());
    }
    collectCycles();
    EXPECT_EQ(liveObjectCount(), objects + roots + 3000);
    results.back().setInt(7);
    EXPECT_EQ(loadValue<std::int32_t>(results.back().elementInt32()), 7);
    results.clear();
    collectCycles();
    EXPECT_EQ(liveObjectCount(), objects + roots);
    vm.reset();
    EXPECT_EQ(liveObjectCount(), objects);
}

// An object of the system variables pushed as a frame (command 18 takes any object) is only let
// go by a game reset and a load: its members stay as they are, while the frames that only the
// stack held are given up.
TEST_F(VariableManagerTest, ASystemRecordPushedAsAFrameKeepsItsMembers) {
    auto reader = std::make_shared<nov::QelReader>();
    ASSERT_TRUE(reader->read(
        Qel5Writer()
            .charChunk(0, 0, 0)
            .dtde({{"Game", TypeDesc::record({{"n", p(kInt32)}})},
                   {"Sys", TypeDesc::record({{"record", p(kObjectRef)}})},
                   {"Record", TypeDesc::record({{"name", p(kObjectRef)}, {"n", p(kInt32)}})}})
            .vari(0, 1)
            .ends()
            .writeFile(dir_.file("sysframe.qel5"))));
    const std::int64_t objects = liveObjectCount();
    auto vm = std::make_unique<VariableManager>(reader);
    const TypePtr& recordType = vm->typeManager()->typeByName("Record");
    {
        ObjectPtr record = newObject(recordType);
        assignObjectSlot(memberOf(record.get(), "name").elementObjectSlot(),
                         makeStringObject("kept", vm->stringContext()).get());
        memberOf(record.get(), "n").setInt(5);
        assignObjectSlot(memberOf(vm->systemRoot(), "record").elementObjectSlot(), record.get());
    }
    Object* record = objectOf(vm->systemRoot(), "record");
    auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_EQ(objectOf(vm->systemRoot(), "record"), record);
        EXPECT_EQ(intOf(record, "n"), 5);
        ASSERT_NE(objectOf(record, "name"), nullptr);
        EXPECT_EQ(byteArrayToString(objectOf(record, "name")), "kept");
    };
    vm->pushAutoFrame(2);
    vm->pushAutoFrameObject(record);
    vm->pushAutoFrame(2);
    const std::string saved = save(vm->gameContextHolder());
    ASSERT_TRUE(vm->resetGameVariables());
    EXPECT_TRUE(vm->frames().empty());
    check("a reset");
    vm->pushAutoFrameObject(record);
    ASSERT_TRUE(vm->gameContextHolder().reset());
    ASSERT_TRUE(vm->gameContextHolder().afterReset());
    kelp::io::MemoryInputStream in(saved.data(), saved.size());
    ASSERT_TRUE(vm->gameContextHolder().load(in));
    ASSERT_TRUE(vm->gameContextHolder().afterLoad());
    EXPECT_EQ(vm->frames().size(), 3u);
    check("a load");
    ASSERT_TRUE(vm->resetGameVariables());
    check("a reset after the load");
    vm.reset();
    collectCycles();
    EXPECT_EQ(liveObjectCount(), objects);
}

// Shapes of frames that the passes meet: a wide frame whose every slot names an object that
// refers back to it, a frame that refers to its own member, ten thousand nested calls whose
// reference parameters point into their callers' frames, and a popped frame that a value (on the
// stack) still holds. Each goes, with what only it reached, once nothing outside holds it.
TEST_F(VariableManagerTest, ShapesOfFramesThatPassesMeet) {
    auto reader = std::make_shared<nov::QelReader>();
    ASSERT_TRUE(reader->read(
        scenario({{"Wide", TypeDesc::record({{"slots", TypeDesc::array(2000, p(kObjectRef))}})},
                  {"Call", TypeDesc::record({{"param", p(kElementRef)}, {"n", p(kInt32)},
                                             {"local", p(kObjectRef)}})}})
            .ends()
            .writeFile(dir_.file("shapes.qel5"))));
    const std::int64_t objects = liveObjectCount();
    auto vm = std::make_unique<VariableManager>(reader);
    const std::int64_t base = liveObjectCount();
    const TypePtr& node = vm->typeManager()->typeByName("Node");
    const std::uint32_t wide = 4, call = 5;
    {
        SCOPED_TRACE("a wide frame whose objects refer back to it");
        vm->pushAutoFrame(wide);
        Object* frame = vm->topFrame();
        for (std::uint32_t i = 0; i < 2000; ++i) {
            ObjectPtr back = newObject(node);
            assignObjectSlot(memberOf(back.get(), "other").elementObjectSlot(), frame);
            assignObjectSlot(frame->data() + i * kObjectRefWidth, back.get());
        }
        ASSERT_TRUE(vm->popAutoFrame());
        collectCycles();
        EXPECT_EQ(liveObjectCount(), base);
    }
    {
        SCOPED_TRACE("a frame that refers to its own member");
        vm->pushAutoFrame(call);
        Object* frame = vm->topFrame();
        assignRefSlot(memberOf(frame, "param").elementRefSlot(), memberOf(frame, "n").value());
        ASSERT_TRUE(vm->popAutoFrame());
        collectCycles();
        EXPECT_EQ(liveObjectCount(), base);
    }
    {
        SCOPED_TRACE("nested calls whose parameters point into their callers");
        for (int depth = 0; depth < 10000; ++depth) {
            Object* caller = vm->topFrame();
            vm->pushAutoFrame(call);
            if (caller != nullptr) {
                assignRefSlot(memberOf(vm->topFrame(), "param").elementRefSlot(),
                              memberOf(caller, "n").value());
            }
        }
        while (vm->popAutoFrame()) {
        }
        collectCycles();
        EXPECT_EQ(liveObjectCount(), base);
    }
    {
        SCOPED_TRACE("a popped frame that a value still holds");
        vm->pushAutoFrame(call);
        ObjectPtr value(vm->topFrame());
        {
            ObjectPtr local = newObject(node);
            assignObjectSlot(memberOf(local.get(), "other").elementObjectSlot(), value.get());
            assignObjectSlot(memberOf(value.get(), "local").elementObjectSlot(), local.get());
        }
        ASSERT_TRUE(vm->popAutoFrame());
        collectCycles();
        EXPECT_EQ(liveObjectCount(), base + 2);
        EXPECT_NE(objectOf(value.get(), "local"), nullptr);
        value.reset();
        collectCycles();
        EXPECT_EQ(liveObjectCount(), base);
    }
    vm.reset();
    EXPECT_EQ(liveObjectCount(), objects);
}

TEST_F(VariableManagerTest, Frames) {
    std::string error;
    try {
        vm_->pushAutoFrame(4);
    } catch (const VMException& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Invalid type index.");
    EXPECT_TRUE(vm_->frames().empty());

    // A frame's object must be its own: the game root, another frame or null are refused.
    EXPECT_THROW(vm_->pushAutoFrameObject(vm_->gameRoot()), VMException);
    EXPECT_THROW(vm_->pushAutoFrameObject(nullptr), VMException);
    vm_->pushAutoFrame(2);
    EXPECT_THROW(vm_->pushAutoFrameObject(vm_->topFrame()), VMException);
    ASSERT_EQ(vm_->frames().size(), 1u);
    EXPECT_TRUE(vm_->popAutoFrame());
    EXPECT_FALSE(vm_->popAutoFrame());
    EXPECT_EQ(vm_->topFrame(), nullptr);
}

TEST_F(VariableManagerTest, SerialCounterEdges) {
    // A saved counter of 0 stays 0; one at the top wraps to 1.
    for (std::uint64_t counter : {std::uint64_t{0}, ~std::uint64_t{0}}) {
        vm_->resetGameVariables();
        std::string saved = save(vm_->gameContextHolder());
        // The counter follows the graph: replace it.
        std::size_t at = saved.size() - 4 - 4 - 8;
        saved.replace(at, 8, u64(counter));
        kelp::io::MemoryInputStream in(saved.data(), saved.size());
        vm_->resetGameVariables();
        ASSERT_TRUE(vm_->gameContextHolder().load(in));
        EXPECT_EQ(vm_->frameSerialCounter(), counter);
        vm_->pushAutoFrame(2);
        vm_->pushAutoFrame(2);
        EXPECT_EQ(vm_->frames()[0].serial, counter);
        EXPECT_EQ(vm_->frames()[1].serial, counter == 0 ? 0u : 1u);
    }
}

TEST_F(VariableManagerTest, ScenarioWithoutItsRootTypes) {
    auto reader = std::make_shared<nov::QelReader>();
    ASSERT_TRUE(reader->read(Qel5Writer()
                                 .dtde({{"G", TypeDesc::record()}})
                                 .vari(0, 5)
                                 .ends()
                                 .writeFile(dir_.file("bad.qel5"))));
    std::string error;
    try {
        VariableManager vm(reader);
    } catch (const VMException& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Invalid type index.");

    // A reload into such a scenario keeps the variables and tells the user.
    memberOf(vm_->gameRoot(), "n").setInt(1);
    Qel5Writer().dtde({{"G", TypeDesc::record()}}).vari(7, 0).ends().writeFile(path_);
    ASSERT_TRUE(reader_->reload());
    EXPECT_EQ(log_.boxes().size(), 1u);
    EXPECT_EQ(intOf(vm_->gameRoot(), "n"), 1);
}

TEST_F(VariableManagerTest, StringObjectsInTheSystemCodePage) {
    EXPECT_EQ(VariableManager::objectToAcpString(nullptr, 932), "");
    kelp::ScopedAcpForTesting utf8(65001);
    ObjectPtr text = makeStringObject(
        "\x83\x65", {932, std::make_shared<PrimitiveType>(kInt8), nullptr, nullptr});
    EXPECT_EQ(VariableManager::objectToAcpString(text.get(), 932), "\xE3\x83\x86");
    ObjectPtr wide =
        makeStringObject(std::string("A\0\xA2\x30", 4),
                         {1200, nullptr, std::make_shared<PrimitiveType>(kInt16), nullptr});
    EXPECT_EQ(VariableManager::objectToAcpString(wide.get(), 1200), "A\xE3\x82\xA2");
    EXPECT_EQ(VariableManager::objectToAcpString(wide.get(), 932), "");
}

} // namespace
