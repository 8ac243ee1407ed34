// Objects made and changed by the virtual machine: their contents, and the reference counts
// that the stack, the variables and the objects' data hold on them.

#include "scenario/exec/vmharness.h"
#include "scenario/vmobjects.h"

#include <map>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using drovm::Object;

// Runs one expression at position 0 and keeps the evaluator (and so its stack) alive.
class Evaluation {
public:
    // The evaluator covers the whole code buffer from offset 0, and running it here lets a test
    // read results and the machine right after the halt. The stack's values hold their counts
    // until the Evaluation is destroyed, which StackValuesHoldOneCountEach checks by looking at
    // the count after its block ends.
    explicit Evaluation(VmHarness& vm)
        : evaluator_(vm.variables(), vm.code().code().data(),
                     static_cast<std::uint32_t>(vm.code().code().size()), 0) {
        evaluator_.run();
    }
    // The dereference operators forward to the evaluator, so a test can write e->integerResult()
    // or e->objectResult() just as it would on the evaluator itself.
    nov::ExpressionEvaluator& operator*() { return evaluator_; }
    nov::ExpressionEvaluator* operator->() { return &evaluator_; }
    drovm::Machine& machine() { return evaluator_.machine(); }

private:
    nov::ExpressionEvaluator evaluator_;
};

// Returns the raw pointer stored in game member m; it takes no count, so it stays valid only while
// something else still holds the object.
Object* objectIn(VmHarness& vm, std::int32_t m) {
    return drovm::loadObjectPointer(vm.member(m).elementObjectSlot());
}

// Checks that the live objects are exactly those reachable from the variables and that each
// one's count is the number of references to it (plus the variable manager's own), once the
// objects that releases left as possible cycle roots have had their pass.
void expectCountsMatchTheGraph(VmHarness& vm) {
    // The pass runs first so that garbage cycles waiting as possible roots are freed; without it
    // the live count would include them and no longer equal the reachable set.
    drovm::collectCycles();
    auto reachable = reachableObjects(vm.variables());
    // Equal sizes plus reachability mean every live object is reachable; a leaked object or a
    // missing release would make the two differ.
    EXPECT_EQ(drovm::liveObjectCount(), static_cast<std::int64_t>(reachable.size()));
    std::map<const Object*, int> expected;
    // Each root and each frame object starts at one: the count the variable manager holds itself,
    // since no data slot points at these objects.
    expected[vm.variables().gameRoot()] += 1;
    expected[vm.variables().systemRoot()] += 1;
    for (const auto& frame : vm.variables().frames()) {
        expected[frame.object.get()] += 1;
    }
    // Walks a type's layout. Records and arrays recurse into their members at each member's
    // offset. A primitive with references is read as an object pointer at that offset, so a
    // reference slot also counts its object, which is why t's expected count includes r. Types
    // without references are skipped, so plain data is never read as a pointer.
    std::function<void(const Object*, std::int64_t, const drovm::Type*)> walk =
        [&](const Object* object, std::int64_t offset, const drovm::Type* type) {
            if (type == nullptr || !type->hasReferences()) {
                return;
            }
            if (type->form() == drovm::kFormPrimitive) {
                const Object* target = drovm::loadObjectPointer(object->data() + offset);
                // A null slot holds no count.
                if (target != nullptr) {
                    expected[target] += 1;
                }
                return;
            }
            const auto* c = static_cast<const drovm::CompositionType*>(type);
            for (std::uint32_t i = 0; i < c->memberCount(); ++i) {
                walk(object, offset + c->memberOffset(i), c->memberType(i).get());
            }
        };
    for (const Object* object : reachable) {
        walk(object, 0, object->type().get());
    }
    for (const Object* object : reachable) {
        // The object's pointer is printed so that a failing object can be told apart from the
        // others.
        EXPECT_EQ(object->heldCount(), expected[object]) << object;
    }
}

// s becomes "abcd", and t becomes a clone of s resized to 6 bytes. Node's next member gets a
// two-element object array: element 0 holds s, and element 1 holds the concatenation of null and
// "xyz". r refers to element 2 of t. A string and the clone of a three-Node array are left on the
// stack at the halt.
TEST(ObjectCountsTest, LiveObjectsAreThoseReachableAfterArrayWork) {
    VmHarness vm(Script().expr(
        Expr()
            // s = "ab" + "cd"
            .presetMember(0, gS)
            .pushString(kI8, "ab")
            .pushString(kI8, "cd")
            .concatArrays()
            .storeObject()
            // t = resize(clone(s), 6)
            .presetMember(0, gT)
            .presetMember(0, gS)
            .loadObject()
            .cloneObject()
            .pushI32(6)
            .resizeArray()
            .storeObject()
            // node.next = an array of two objects holding s and a concatenation with null
            .presetMember(0, gNode)
            .pushI32(1)
            .refRecordMember()
            .pushI32(2)
            .newArray(kObj)
            .dup()
            .refObject()
            .pushI32(0)
            .refArrayElement()
            .presetMember(0, gS)
            .loadObject()
            .storeObject()
            .dup()
            .refObject()
            .pushI32(1)
            .refArrayElement()
            .pushNull()
            .pushString(kI8, "xyz")
            .concatArrays()
            .storeObject()
            .storeObject()
            // r = a reference into t
            .presetMember(0, gR)
            .presetMember(0, gT)
            .loadObject()
            .refObject()
            .pushI32(2)
            .refArrayElement()
            .storeRef()
            // Objects left on the stack and dropped.
            .pushString(kI8, "left over")
            .pushI32(3)
            .newArray(kNode)
            .cloneObject()
            .halt()));
    // evaluateVoid discards the result, and the two objects left on the stack must be released
    // with it, which the live count in expectCountsMatchTheGraph would show.
    vm.code().evaluateVoid(0);
    EXPECT_TRUE(vm.errors().empty());

    EXPECT_EQ(drovm::byteArrayToString(objectIn(vm, gS)), "abcd");
    // The resize keeps the four bytes and adds two zero bytes, giving 6.
    EXPECT_EQ(drovm::byteArrayToString(objectIn(vm, gT)), std::string("abcd\0\0", 6));
    drovm::RefValue r = drovm::loadRefValue(vm.member(gR).elementRefSlot());
    EXPECT_EQ(r.object, objectIn(vm, gT));
    EXPECT_EQ(r.offset, 2);
    expectCountsMatchTheGraph(vm);
    // The count is 2, not 3, because t holds a separate clone of s rather than s itself.
    EXPECT_EQ(objectIn(vm, gS)->heldCount(), 2); // the game record and the array
    EXPECT_EQ(objectIn(vm, gT)->heldCount(), 2); // the game record and the reference r
}

// s is never stored in this script, so resizeArray gets a null object and logs the one error. The
// objects made before it ("abc", "abcabc" and the array of four) must all be released.
TEST(ObjectCountsTest, ObjectsOfAFailedExpressionAreReleased) {
    VmHarness vm(Script().expr(Expr()
                                   .pushString(kI8, "abc")
                                   .dup()
                                   .concatArrays()
                                   .pushI32(4)
                                   .newArray(kObj)
                                   .presetMember(0, gS)
                                   .loadObject()
                                   .pushI32(9)
                                   .resizeArray() // "Null object reference"
                                   .halt()));
    // The count is taken after the harness has loaded, so only the objects the evaluation made are
    // compared.
    std::int64_t before = drovm::liveObjectCount();
    vm.code().evaluateVoid(0);
    EXPECT_EQ(vm.errors().size(), 1u);
    EXPECT_EQ(drovm::liveObjectCount(), before);
    expectCountsMatchTheGraph(vm);
}

TEST(ObjectCountsTest, StackValuesHoldOneCountEach) {
    // The stack goes game, then game and 1, then 1 and game after the swap, then 1, game and game
    // after the dup. That is depth 3, with two stack values holding the game record.
    VmHarness vm(Script().expr(Expr().pushPreset(0).pushI32(1).swap().dup().halt()));
    Object* game = vm.game();
    {
        Evaluation e(vm);
        // The manager, the preset slot and two stack values.
        EXPECT_EQ(game->heldCount(), 4);
        EXPECT_EQ(e.machine().depth(), 3u);
    }
    // The count drops from 4 to 1 once the Evaluation is destroyed, so the two stack values and
    // the preset slot's count all belonged to it.
    EXPECT_EQ(game->heldCount(), 1);
}

// isZeroObject replaces the game record on the stack with 0, and isNonZeroRef gives 1 for the
// reference, so the sum is 1. The stack values that were replaced must have released their counts.
TEST(ObjectCountsTest, ReplacingAnObjectValueReleasesIt) {
    VmHarness vm(Script().expr(Expr()
                                   .pushPreset(0)
                                   .isZeroObject()
                                   .pushPreset(0)
                                   .refObject()
                                   .isNonZeroRef()
                                   .addI32()
                                   .halt()));
    Evaluation e(vm);
    EXPECT_EQ(e->integerResult(), 1);
    EXPECT_EQ(vm.game()->heldCount(), 2); // the manager and the preset slot
}

// s's own object is loaded and stored back into s. If the old value were released before the new
// one was held, the string could be freed in between; its count of 1 shows it keeps exactly its
// one holder.
TEST(ObjectCountsTest, StoringTheHeldObjectAgainKeepsItsCount) {
    VmHarness vm(Script().expr(Expr()
                                   .presetMember(0, gS)
                                   .pushString(kI8, "s")
                                   .storeObject()
                                   .presetMember(0, gS)
                                   .presetMember(0, gS)
                                   .loadObject()
                                   .storeObject()
                                   .halt()));
    vm.code().evaluateVoid(0);
    ASSERT_NE(objectIn(vm, gS), nullptr);
    EXPECT_EQ(objectIn(vm, gS)->heldCount(), 1);
    expectCountsMatchTheGraph(vm);
}

TEST(ObjectCountsTest, CloneCountsTheReferencesInside) {
    // An array of two objects, both the string s; then a clone of the array left on the stack.
    VmHarness vm(Script().expr(Expr()
                                   .presetMember(0, gS)
                                   .pushString(kI8, "s")
                                   .storeObject()
                                   .pushI32(2)
                                   .newArray(kObj)
                                   .dup()
                                   .refObject()
                                   .pushI32(1)
                                   .refArrayElement()
                                   .presetMember(0, gS)
                                   .loadObject()
                                   .storeObject()
                                   .cloneObject()
                                   .halt()));
    {
        // The clone is left on the stack, so it stays alive only while e exists.
        Evaluation e(vm);
        drovm::ObjectPtr clone = e->objectResult();
        ASSERT_TRUE(clone);
        // Elements of an object array are pointer-sized, so element 1 starts at sizeof(void*); the
        // clone's element 1 points at the same s as the original.
        EXPECT_EQ(drovm::loadObjectPointer(clone->data() + sizeof(void*)), objectIn(vm, gS));
        // The game record and the clone; the original array is gone (with the pass that the
        // releases of the evaluation's stack made it wait for).
        drovm::collectCycles();
        EXPECT_EQ(objectIn(vm, gS)->heldCount(), 2);
    }
    drovm::collectCycles();
    // After the block the clone goes too, leaving the game record as s's only holder.
    EXPECT_EQ(objectIn(vm, gS)->heldCount(), 1);
    expectCountsMatchTheGraph(vm);
}

// The new Node gets v 7 and next "n", and storeBlock copies the whole value, next included, into
// the game's node member.
TEST(ObjectCountsTest, StoreBlockCopiesAValueWithItsReferences) {
    // node = a new Node {v 7, next "n"}.
    VmHarness vm(Script().expr(Expr()
                                   .presetMember(0, gNode)
                                   .newObjectWithRef(kNode)
                                   .refMember(0)
                                   .pushI32(7)
                                   .storeI32()
                                   .refMember(1)
                                   .pushString(kI8, "n")
                                   .storeObject()
                                   .swap()
                                   .pop()
                                   .storeBlock()
                                   .halt()));
    vm.code().evaluateVoid(0);
    EXPECT_TRUE(vm.errors().empty());
    std::int32_t node = vm.member(gNode).offset();
    EXPECT_EQ(drovm::loadValue<std::int32_t>(vm.game()->data() + node), 7);
    // v is an i32 at the node's offset, so next is read 4 bytes further on inside the game
    // record's own data.
    Object* next = drovm::loadObjectPointer(vm.game()->data() + node + 4);
    EXPECT_EQ(drovm::byteArrayToString(next), "n");
    // The node the evaluation made waits for a pass with its copy of the reference.
    drovm::collectCycles();
    // Until the pass frees the Node the evaluation made, the string has two holders; afterwards
    // only the game's copy holds it.
    EXPECT_EQ(next->heldCount(), 1);
    expectCountsMatchTheGraph(vm);
}

// The first storeBlock pairs the i32 a with the i8 b, and the second uses a reference to null.
// Neither may write, so a stays 5 and nothing is logged.
TEST(ObjectCountsTest, StoreBlockOfUnequalTypesOrNullsStoresNothing) {
    VmHarness vm(Script().expr(Expr()
                                   .presetMember(0, gA)
                                   .pushI32(5)
                                   .storeI32()
                                   .presetMember(0, gA)
                                   .presetMember(0, gB)
                                   .storeBlock()
                                   .presetMember(0, gA)
                                   .pushNull()
                                   .refObject()
                                   .storeBlock()
                                   .presetMember(0, gA)
                                   .loadI32()
                                   .halt()));
    EXPECT_EQ(vm.code().evaluateInt(0), 5);
    EXPECT_TRUE(vm.errors().empty());
}

TEST(ObjectInstructionsTest, ConstantsArraysAndPresets) {
    struct Case {
        const char* name;
        Expr program;
        std::string bytes; // the data of the object on top
    };
    std::vector<Case> cases = {
        {"constant string", Expr().pushConstArray8(kI8, 3, "abc"), "abc"},
        {"constant record", Expr().pushConstObject(kSys, i32(-2)), i32(-2)},
        {"constant int16 array", Expr().pushString(kI16, u16(0x141) + u16(0x42), 2),
         u16(0x141) + u16(0x42)},
        {"constant of a named array type",
         Expr().pushConstObject(kTriple, i32(1) + i32(2) + i32(3)), i32(1) + i32(2) + i32(3)},
        {"new array is zero-filled", Expr().pushI32(2).newArray(kI16), std::string(4, '\0')},
        {"resize to more keeps and adds zeros",
         Expr().pushString(kI8, "abc").pushI32(5).resizeArray(), std::string("abc\0\0", 5)},
        {"resize to fewer", Expr().pushString(kI8, "abc").pushI32(1).resizeArray(), "a"},
        {"resize to 0 is an empty array", Expr().pushString(kI8, "abc").pushI32(0).resizeArray(),
         ""},
        {"concat with null left copies", Expr().pushNull().pushString(kI8, "xy").concatArrays(),
         "xy"},
        {"concat with null right copies", Expr().pushString(kI8, "xy").pushNull().concatArrays(),
         "xy"},
        {"concat of int16 arrays",
         Expr().pushString(kI16, u16(1), 2).pushString(kI16, u16(2), 2).concatArrays(),
         u16(1) + u16(2)},
        {"member flag", Expr().newObjectWithRef(kGame).setMemberFlag(gFlag).pop(), ""},
    };
    for (const Case& c : cases) {
        VmHarness vm(Script().expr(Expr(c.program).halt()));
        Evaluation e(vm);
        EXPECT_TRUE(vm.errors().empty()) << c.name;
        drovm::ObjectPtr object = e->objectResult();
        ASSERT_TRUE(object) << c.name;
        // The record holds more than the flag, so only the flag's byte is checked instead of the
        // whole data.
        if (std::string(c.name) == "member flag") {
            const auto& game = static_cast<const drovm::RecordType&>(*object->type());
            EXPECT_EQ(object->data()[game.memberOffset(gFlag)], 1);
            continue;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->data()),
                              static_cast<std::size_t>(object->dataSize())),
                  c.bytes)
            << c.name;
    }
}

// The expressions are laid out one after another. Each evaluateObject with &at moves at past the
// expression it ran, so the calls walk through them in order.
TEST(ObjectInstructionsTest, NullResultsAndPresets) {
    VmHarness vm(Script()
                     .expr(Expr().pushNull().pushNull().concatArrays().halt())
                     .label("clone")
                     .expr(Expr().pushNull().cloneObject().halt())
                     .label("preset3")
                     .expr(Expr().pushPreset(3).halt())
                     .label("game")
                     .expr(Expr().pushPreset(0).halt())
                     .label("frame")
                     .expr(Expr().pushPreset(2).halt()));
    nov::CodeReader& code = vm.code();
    EXPECT_FALSE(code.evaluateObject(0));
    std::int32_t at = 0;
    // The first expression is run again only to learn where it ends.
    code.evaluateVoid(0, &at);
    EXPECT_FALSE(code.evaluateObject(at, &at));
    EXPECT_FALSE(code.evaluateObject(at, &at));
    // Preset 0 is the game record, while presets 3 and, until a frame is pushed, 2 give null.
    EXPECT_EQ(code.evaluateObject(at, &at).get(), vm.game());
    // The position is saved because evaluating with &at would move at, and this expression is run
    // twice.
    std::int32_t framePosition = at;
    EXPECT_FALSE(code.evaluateObject(framePosition));
    vm.variables().pushAutoFrame(kSys);
    // Once an auto frame is pushed, preset 2 gives the top frame.
    EXPECT_EQ(code.evaluateObject(framePosition).get(), vm.variables().topFrame());
    EXPECT_TRUE(vm.errors().empty());
}

TEST(ObjectInstructionsTest, ReferenceComparisons) {
    struct Case {
        const char* name;
        Expr program;
        std::int32_t expected;
    };
    // Two null references compare equal, and references at the same object and offset still differ
    // when their types differ, as in the same-offset case.
    std::vector<Case> cases = {
        {"eqObject same", Expr().pushPreset(0).pushPreset(0).eqObject(), 1},
        {"eqObject two nulls", Expr().pushNull().pushNull().eqObject(), 1},
        {"neObject", Expr().pushPreset(0).pushPreset(1).neObject(), 1},
        {"eqRef same member", Expr().presetMember(0, gA).presetMember(0, gA).eqRef(), 1},
        {"eqRef other member", Expr().presetMember(0, gA).presetMember(0, gB).eqRef(), 0},
        {"eqRef of null objects", Expr().pushNull().refObject().pushNull().refObject().eqRef(), 1},
        // Two references at offset 0 of the game record: the record and its first member.
        {"eqRef same offset, other type", Expr().refPreset(0).presetMember(0, gA).eqRef(), 0},
        {"neRef", Expr().refPreset(0).refPreset(1).neRef(), 1},
        {"isZeroRef of null", Expr().pushNull().refObject().isZeroRef(), 1},
        {"isNonZeroObject", Expr().pushPreset(1).isNonZeroObject(), 1},
    };
    for (const Case& c : cases) {
        VmHarness vm(Script().expr(Expr(c.program).halt()));
        EXPECT_EQ(vm.code().evaluateInt(0), c.expected) << c.name;
        EXPECT_TRUE(vm.errors().empty()) << c.name;
    }
}

// Element types are compared by value, not by pointer. Two separately made int32 types count as
// equal, and int16 does not.
TEST(ObjectInstructionsTest, EqualButDistinctElementTypesCompareEqual) {
    VmHarness vm(Script().expr(Expr().eqRef().halt()));
    auto first = std::make_shared<drovm::PrimitiveType>(drovm::kInt32);
    auto second = std::make_shared<drovm::PrimitiveType>(drovm::kInt32);
    auto other = std::make_shared<drovm::PrimitiveType>(drovm::kInt16);
    drovm::ObjectPtr triple = drovm::newObject(vm.scenario().typeManager()->typeAt(kTriple));
    const auto& code = vm.code().code();
    // Each run gets a fresh evaluator because each one pushes its own two references onto its own
    // stack.
    for (auto [type, expected] : {std::pair{second.get(), 1}, {other.get(), 0}}) {
        nov::ExpressionEvaluator e(vm.variables(), code.data(),
                                   static_cast<std::uint32_t>(code.size()), 0);
        // Both references point at offset 4 of triple, which is element 1 of three i32s.
        drovm::Machine::setRef(e.machine().push(), triple, 4, first.get());
        drovm::Machine::setRef(e.machine().push(), triple, 4, type);
        e.run();
        EXPECT_EQ(e.integerResult(), expected);
    }
    // Only the local ObjectPtr still holds triple, so the references pushed by setRef were
    // released when each evaluator was destroyed.
    EXPECT_EQ(triple->heldCount(), 1);
}

} // namespace
